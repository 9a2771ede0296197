// Colouring stage, shared by all methods: turns the result texture into the
// colour image and draws that into the window.
#pragma once

#include <GL/glew.h>

struct fp32_colour
{
    GLuint program;
    GLint ida0; // uniform locations of the colouring program
    GLint update;
    GLint errs;
    GLint thickness;
    GLint pt; // attribute location of the quad vertices
    GLuint vao;
    GLuint program2; // draws the colour image into the window
    GLint rgb2;      // location of its uniform "rgb"
    GLint pt2;
    GLuint vao2;
    GLuint vbo; // the quad, shared by both programs
    GLuint fbo; // framebuffer with the colour image attached
};

// Creates the quad and the framebuffer on `rgb_tex`; both programs are built
// by the first colouring.
void fp32_colour_begin(struct fp32_colour *s, GLuint rgb_tex);
// Deletes both programs, both VAOs, the quad buffer and the framebuffer; safe
// on a zeroed record.
void fp32_colour_end(struct fp32_colour *s);
// Colours the width x height result texture into the colour image (pixels not
// yet escaped only when `update`; glitches highlighted when `errs`). Leaves
// the colour image's framebuffer bound and the viewport at the image size.
void fp32_colour_image(struct fp32_colour *s, int width, int height, bool update, GLuint errs,
                       float thickness);
// Builds the colour image's mipmaps when the window is smaller than it, so
// that it can be drawn at the window's size; leaves unit 0 active.
void fp32_colour_mipmaps(int win_width, int win_height, int width, int height);
// Colours the width x height result texture into the colour image (pixels not
// yet escaped only when `update`; glitches highlighted when `errs`), builds its
// mipmaps and draws it into the window's back buffer. Leaves the viewport at
// the image size; the caller swaps the buffers.
void fp32_colour_do(struct fp32_colour *s, int win_width, int win_height, int width, int height,
                    bool update, GLuint errs, float thickness);
