// Analysis of the result texture read back from the GPU: verdict, shares of
// exterior, interior and glitched pixels, and the glitched pixels worst first.
#include "image.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <GL/glew.h>

#include "allocation.h"

// One channel (0 red .. 3 alpha) of the result texture on unit 1, rows
// flipped to top first. The texture is read as RGBA: a core profile has no
// GL_ALPHA pixel format, and not every driver accepts it for read-backs.
static float *get_channel(int width, int height, int channel)
{
    size_t w = (size_t)width;
    size_t h = (size_t)height;
    float *raw = (float *)allocation_array(w * h * 4, sizeof(float), "the result read-back");
    float *result = (float *)allocation_array(w * h, sizeof(float), "an image channel");
    if (!raw || !result)
    {
        free(raw);
        free(result);
        return NULL;
    }
    glActiveTexture(GL_TEXTURE1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, raw);
    for (size_t j = 0; j < h; ++j)
    {
        const float *row = raw + (h - 1 - j) * w * 4;
        for (size_t i = 0; i < w; ++i)
        {
            result[j * w + i] = row[i * 4 + channel];
        }
    }
    free(raw);
    return result;
}

float *image_get_glitched(int width, int height)
{
    return get_channel(width, height, 3);
}

float *image_get_iterations(int width, int height)
{
    return get_channel(width, height, 0);
}

int cmp_pixel(const void *a, const void *b)
{
    const struct pixel *p = (const struct pixel *)a;
    const struct pixel *q = (const struct pixel *)b;
    if (p->e > q->e)
    {
        return -1;
    }
    if (p->e < q->e)
    {
        return 1;
    }
    if (p->n > q->n)
    {
        return -1;
    }
    if (p->n < q->n)
    {
        return 1;
    }
    return 0;
}

struct pixel *image_find_peak_glitches(const float *glitched, const float *iterations, int width,
                                       int height, int *count)
{
    size_t w = (size_t)width;
    size_t h = (size_t)height;
    *count = 0;
    struct pixel *pixels =
        (struct pixel *)allocation_array(w * h, sizeof(struct pixel), "the glitched pixels");
    if (!pixels)
    {
        return NULL;
    }
    for (size_t j = 0; j < h; ++j)
    {
        for (size_t i = 0; i < w; ++i)
        {
            size_t k = j * w + i;
            // zero, negative and NaN values are no candidates
            if (glitched[k] > 0)
            {
                struct pixel *p = &pixels[*count];
                p->e = glitched[k];
                p->n = iterations[k];
                p->i = (int)i;
                p->j = (int)j;
                *count += 1;
            }
        }
    }
    if (*count)
    {
        qsort(pixels, (size_t)*count, sizeof(struct pixel), cmp_pixel);
    }
    return pixels;
}

enum result_t image_result(int width, int height, double *iterations, double *exterior,
                           double *interior, double *glitch)
{
    *iterations = 0;
    *exterior = 0;
    *interior = 0;
    *glitch = 0;
    double scale = 100.0 / ((double)width * (double)height);
    size_t n = (size_t)width * (size_t)height;
    float *raw = (float *)allocation_array(n * 4, sizeof(float), "the result read-back");
    if (!raw)
    {
        // Nothing could be checked: no pixel counts as good.
        *glitch = 100;
        return result_glitch;
    }
    glActiveTexture(GL_TEXTURE1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, raw);
    float most = 0;
    double out = 0, in = 0, bad = 0;
    for (size_t k = 0; k < n; ++k)
    {
        float r = raw[4 * k + 0];
        float a = raw[4 * k + 3];
        float m = fabsf(r);
        if (m > most)
        {
            most = m;
        }
        if (r > 0)
        {
            out += 1;
        }
        if (r <= 0)
        {
            in += 1;
        }
        if (a != 0) // true for NaN as well
        {
            bad += 1;
        }
    }
    free(raw);
    *iterations = most;
    *exterior = out * scale;
    *interior = in * scale;
    *glitch = bad * scale;
    if (!(*glitch < 0.02))
    {
        return result_glitch;
    }
    return result_ok;
}
