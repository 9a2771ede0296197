// Escape partition, second half, double precision: draws the escaped points of
// a chunk into the result texture, one pixel each.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

struct fp64_escaped
{
    GLuint program;
    GLint center; // uniform locations
    GLint radius;
    GLint aspect;
    GLint loger2;
    GLint pxs;
    GLint cne0; // attribute locations of the input record
    GLint zdz0;
    GLuint vao;
};

// Builds the program, looks up its uniforms and attributes, creates the VAO.
void fp64_escaped_begin(struct fp64_escaped *s);
// Deletes the program and the VAO; safe on a zeroed record.
void fp64_escaped_end(struct fp64_escaped *s);
// Once per pass: attaches `tex` to `fbo`, sets the view uniforms and reads the
// points from `vbo`. Leaves framebuffer 0 bound.
void fp64_escaped_start(struct fp64_escaped *s, GLuint tex, GLuint fbo, GLuint vbo,
                        double escaperadius2, int width, int height, const mpfr_t centerx0,
                        const mpfr_t centery0, const mpfr_t radius0);
// Draws the active_count input points; only escaped ones reach the texture,
// and *escaped receives their number, counted by `query`. Needs the caller's
// framebuffer (tex attached) and viewport (image size).
void fp64_escaped_do(struct fp64_escaped *s, GLuint active_count, GLuint query,
                      GLuint *escaped);
