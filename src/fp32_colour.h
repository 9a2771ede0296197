// Colouring stage, shared by all methods: turns the result texture into the
// colour image and draws that into the window. It is the one colouring path:
// the window, saved images, --recolour and film assembly all colour here.
#pragma once

#include <GL/glew.h>

#include "colour.h"

enum
{
    fp32_colour_unit_palette = 12, // texture unit of the palette ramp
    fp32_colour_unit_accum = 13    // texture unit of the samples' accumulator
};

// Uniform locations of a colouring program.
struct fp32_colour_locations
{
    GLint ida0, update, errs, thickness;
    GLint palette; // the ramp's sampler
    GLint method, transfer, density, offset, de_strength, slope, light, interior; // the look
};

struct fp32_colour
{
    GLuint program; // colours, masking glitched pixels by their neighbours
    GLint ida0;     // uniform locations of the colouring program
    GLint update;
    GLint errs;
    GLint thickness;
    GLint pt; // attribute location of the quad vertices
    struct fp32_colour_locations at; // all of them, for `program`
    GLuint program_plain;            // the same without masking: images without glitches
    struct fp32_colour_locations at_plain;
    GLuint vao_plain;
    bool masking;                    // glitched pixels may occur (default; false for the
                                     // direct methods, whose images have none)
    GLuint vao;
    GLuint program2; // draws the colour image into the window
    GLint rgb2;      // location of its uniform "rgb"
    GLint pt2;
    GLuint vao2;
    GLuint vbo; // the quad, shared by both programs
    GLuint fbo; // framebuffer with the colour image attached
    GLuint program3;          // accumulates samples in linear light, and resolves them
    GLint source3, resolve3, count3, pt3;
    GLuint vao3;
    GLuint accum_tex;         // linear-light sum of the samples (RGBA float), 0 until needed
    GLuint accum_fbo;
    int accum_width, accum_height;
    GLuint palette_tex;       // palette_texels x 1 RGBA float ramp (unit 12)
    bool palette_current;     // palette_tex holds look.palette
    struct colour look;       // the colouring of every following call
};

// Creates the quad, the framebuffer on `rgb_tex` and the palette texture,
// with the default look; each program is built when first used.
void fp32_colour_begin(struct fp32_colour *s, GLuint rgb_tex);
// Deletes both programs, both VAOs, the quad buffer, the framebuffer and the
// palette texture; safe on a zeroed record.
void fp32_colour_end(struct fp32_colour *s);
// Sets the look of the following colourings; the palette is sampled and
// uploaded again only when it changed.
void fp32_colour_set(struct fp32_colour *s, const struct colour *c);
// Whether glitched pixels may occur in the following images (true after
// begin): without them a program without the glitch masking colours, which a
// software rasteriser runs in about half the time.
void fp32_colour_masking(struct fp32_colour *s, bool masking);
// Colours the width x height result texture on unit 1 into the colour image
// (pixels not yet escaped only when `update`; glitches highlighted when
// `errs`; `thickness` = 0.5^weight), in the current look. Leaves the colour
// image's framebuffer bound and the viewport at the image size.
void fp32_colour_image(struct fp32_colour *s, int width, int height, bool update, bool errs,
                       float thickness);
// Builds the colour image's mipmaps when the window is smaller than it, so
// that it can be drawn at the window's size; leaves unit 0 active.
void fp32_colour_mipmaps(int win_width, int win_height, int width, int height);
// Builds the colour image's mipmaps when the window is smaller and draws it
// into the window's back buffer; leaves the viewport at the image size.
void fp32_colour_present(struct fp32_colour *s, int win_width, int win_height, int width,
                         int height);
// Anti-aliasing in linear light: adds the colour image into the accumulator
// (made at the image size when first needed, cleared first when `first`), or
// with `resolve` writes the mean of `count` accumulated samples into the
// colour image. The accumulator is one float image, whatever the count.
void fp32_colour_accumulate(struct fp32_colour *s, int width, int height, bool first);
void fp32_colour_resolve(struct fp32_colour *s, int width, int height, int count);
// Releases the accumulator (the image size changed or sampling ended).
void fp32_colour_accum_free(struct fp32_colour *s);
// fp32_colour_image then fp32_colour_present. The caller swaps the buffers.
void fp32_colour_do(struct fp32_colour *s, int win_width, int win_height, int width, int height,
                    bool update, GLuint errs, float thickness);
