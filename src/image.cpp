// Analysis of the result texture read back from the GPU: verdict, shares of
// exterior, interior and glitched pixels, and the glitched pixels worst first.
#include "image.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <GL/glew.h>

#include "allocation.h"
#include "logging.h"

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

// Bytes of one strip of the result texture read back at a time: a whole
// image's read-back (16 bytes a pixel) costs more in fresh pages than in
// copying.
static const size_t strip_bytes = 1 << 20;

// Reads the result texture on unit 1, strips of `rows` rows into `strip`
// through a framebuffer of its own, and adds up what the result line tells.
// The texture is read as RGBA: a core profile has no GL_ALPHA pixel format,
// and not every driver accepts it for read-backs.
static void count_strips(int width, int height, int rows, float *strip, float *most, double *out,
                         double *in, double *bad)
{
    GLint texture = 0, read_fbo = 0, alignment = 4, pack_buffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           (GLuint)texture, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int y = 0; y < height; y += rows)
    {
        int n = height - y < rows ? height - y : rows;
        glReadPixels(0, y, width, n, GL_RGBA, GL_FLOAT, strip);
        for (size_t k = 0; k < (size_t)width * (size_t)n; ++k)
        {
            float r = strip[4 * k + 0];
            float a = strip[4 * k + 3];
            float m = fabsf(r);
            if (m > *most)
            {
                *most = m;
            }
            if (r > 0)
            {
                *out += 1;
            }
            if (r <= 0)
            {
                *in += 1;
            }
            if (a != 0) // true for NaN as well
            {
                *bad += 1;
            }
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack_buffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read_fbo);
    glDeleteFramebuffers(1, &fbo);
}

enum result_t image_result(int width, int height, double *iterations, double *exterior,
                           double *interior, double *glitch)
{
    *iterations = 0;
    *exterior = 0;
    *interior = 0;
    *glitch = 0;
    double scale = 100.0 / ((double)width * (double)height);
    glActiveTexture(GL_TEXTURE1);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    size_t per_strip = strip_bytes / (4 * sizeof(float) * (size_t)(width > 0 ? width : 1));
    int rows = per_strip < 1 ? 1 : per_strip < (size_t)height ? (int)per_strip : height;
    float *strip = NULL;
    if (tw != width || th != height)
    {
        log_message(LOG_ERROR, "couldn't read the result: texture is %dx%d, expected %dx%d\n", tw,
                    th, width, height);
    }
    else
    {
        strip = (float *)allocation_array((size_t)width * (size_t)rows * 4, sizeof(float),
                                          "the result read-back");
    }
    if (!strip)
    {
        // Nothing could be checked: no pixel counts as good.
        *glitch = 100;
        return result_glitch;
    }
    float most = 0;
    double out = 0, in = 0, bad = 0;
    count_strips(width, height, rows, strip, &most, &out, &in, &bad);
    free(strip);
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
