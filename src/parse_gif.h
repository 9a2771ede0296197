// Reader for the view in the parameter record that Fractint stores in an
// application extension ("fractint001") of its GIF images.
#pragma once

#include <mpfr.h>

// Searches the `length` bytes at `source` for Fractint records of a
// Mandelbrot type and accepts the first whose corners give a positive, finite
// radius and a finite centre; the centre gets 53 bits.
bool parse_gif(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);
