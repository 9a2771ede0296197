// Escape partition, second half, perturbation method: draws the escaped
// points of a chunk into the result texture with their glitch counts.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

struct fpxx_escaped
{
    GLuint program;
    GLint center; // uniform locations
    GLint radius;
    GLint aspect;
    GLint loger2;
    GLint pxs;
    GLint cne0; // attribute locations
    GLint zdz0;
    GLint err0;
    GLuint vao;
};

// Builds the program, looks up its uniforms and attributes, creates the VAO.
void fpxx_escaped_begin(struct fpxx_escaped *s);
// Deletes the program and the VAO; safe on a zeroed record.
void fpxx_escaped_end(struct fpxx_escaped *s);
// Attaches `tex` to `fbo`, sets the uniforms for the view and the reference,
// and points the VAO at `vbo` (the buffer the step writes).
void fpxx_escaped_start(struct fpxx_escaped *s, GLuint tex, GLuint fbo, GLuint vbo,
                        double escaperadius2, int width, int height, const mpfr_t centerx0,
                        const mpfr_t centery0, const mpfr_t radius0, const mpfr_t refx,
                        const mpfr_t refy);
// Draws the escaped ones among the first active_count points into the
// framebuffer that is bound (fbo, viewport at the image size); *escaped
// receives their number, counted by `query`.
void fpxx_escaped_do(struct fpxx_escaped *s, GLuint active_count, GLuint query,
                      GLuint *escaped);
