// Fill stage, shared by all methods: clears the result texture on the first
// pass and writes one seed record per pixel into the seed texture.
#pragma once

#include <GL/glew.h>

struct fp32_fillc
{
    GLuint program;
    GLint aspect; // uniform locations
    GLint ida0;
    GLint jitter;
    GLint p; // attribute location of the quad vertices
    float jitter_x, jitter_y; // sub-pixel offset of every seed, in pixels
    GLuint vao;
    GLuint vbo; // the fill quad
};

// Creates the VAO and the quad buffer; the program is built (and its uniforms
// and attribute looked up) by the first fill.
void fp32_fillc_begin(struct fp32_fillc *s);
// Deletes the program, the quad buffer and the VAO; safe on a zeroed record.
void fp32_fillc_end(struct fp32_fillc *s);
// Offsets every following seed by (dx, dy) pixels (right, up), for the
// jittered samples of anti-aliasing; (0, 0) is the pixel centre.
void fp32_fillc_jitter(struct fp32_fillc *s, float dx, float dy);
// Clears `tex` to (-1, 0, 0, 0) when pass is 0, then stores the seed records
// (pixel centre in view units, previous iters and error) of every pixel into
// `tex2`, drawing through `fbo`, and leaves `tex` attached to `fbo` with a
// viewport of the image size. An empty image gets no seeds and leaves
// framebuffer 0 bound.
void fp32_fillc_do(struct fp32_fillc *s, GLuint fbo, GLuint tex, GLuint tex2, int width,
                   int height, int pass);
