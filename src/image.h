// Analysis of the result texture read back from the GPU: verdict, shares of
// exterior, interior and glitched pixels, and the glitched pixels worst first.
#pragma once

#include "logging.h"

// One glitched pixel.
struct pixel
{
    float e; // glitch count (alpha channel)
    float n; // smooth iteration count (red channel)
    int i;   // column, 0 at the left
    int j;   // row, 0 at the top
};

// New width x height array (top row first) of the glitch channel of the result
// texture bound on unit 1; the caller releases it. Null (after an ERROR line)
// when the memory cannot be allocated.
float *image_get_glitched(int width, int height);
// New width x height array (top row first) of the iteration channel; null as
// above.
float *image_get_iterations(int width, int height);
// New array with room for width x height records, of which the first *count
// hold every pixel with a glitch value > 0, worst first. Null (with *count 0,
// after an ERROR line) when the memory cannot be allocated.
struct pixel *image_find_peak_glitches(const float *glitched, const float *iterations, int width,
                                       int height, int *count);
// qsort order of glitched pixels: larger e first, then larger n.
int cmp_pixel(const void *a, const void *b);
// Fills the largest iteration count and the exterior, interior and glitched
// percentages; returns result_glitch at 0.02 % glitched or more, else result_ok.
// When the read-back cannot be allocated (an ERROR line) the image counts as
// 100 % glitched: result_glitch.
enum result_t image_result(int width, int height, double *iterations, double *exterior,
                           double *interior, double *glitch);
