// Colouring stored raw data again without rendering: a result texture filled
// from memory (an EXR's raw channels) coloured through the one colouring
// stage, and the --recolour run that writes the image of an EXR file anew.
#pragma once

#include <GL/glew.h>

#include "fp32_colour.h"

struct options;

struct recolour
{
    GLuint rgb_tex; // colour image, 8-bit RGBA (unit 0)
    GLuint tex;     // result texture, RGBA float (unit 1)
    struct fp32_colour colour;
    int width, height;
};

// Creates the two textures of a width x height image and the colouring stage
// on the current context. The colouring shader is compiled with DE as it is
// when first used, so set DE (the raw data's calc.distanceestimate) before.
// False after an ERROR line; the record is then ended.
bool recolour_begin(struct recolour *r, int width, int height);
// Releases the textures and the stage; safe on a zeroed record.
void recolour_end(struct recolour *r);
// Uploads `result` (4 floats a pixel: iters, de, angle, glitch; bottom row
// first) and colours every pixel in the look `c` with boundary weight
// `weight` and glitches highlighted when `show_glitches`. The colour image
// stays bound on unit 0 (as record_do reads it, the result on unit 1); with
// `rgb` non-null it is also read into it, 3 bytes a pixel, bottom row first.
void recolour_do(struct recolour *r, const float *result, const struct colour *c, double weight,
                 bool show_glitches, unsigned char *rgb);

// The --recolour run: reads options->recolour (an EXR this program wrote),
// takes its colouring from its metadata where the command line gave none,
// colours it on a headless context and writes it in options->format as
// PREFIX.EXT (--output) or the EXR's name with EXT for its extension, never
// over an existing file without --overwrite. Returns the exit status: 0, or 1
// after an ERROR line.
int recolour_run(const struct options *options);
