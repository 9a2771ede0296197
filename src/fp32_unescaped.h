// Escape partition, first half, single precision: copies the points of a chunk
// that have not escaped back into the live list and counts them.
#pragma once

#include <GL/glew.h>

struct fp32_unescaped
{
    GLuint program;
    GLint cne0; // attribute locations of the input record
    GLint zdz0;
    GLuint vao;
};

// Transform-feedback outputs of the filter program, in record order.
extern const GLchar *const fp32_unescaped_varyings[2];

// Builds the program, looks up its attributes, creates the VAO.
void fp32_unescaped_begin(struct fp32_unescaped *s);
// Deletes the program and the VAO; safe on a zeroed record.
void fp32_unescaped_end(struct fp32_unescaped *s);
// Once per pass: reads the points from `vbo`.
void fp32_unescaped_start(struct fp32_unescaped *s, GLuint vbo);
// Filters the active_count input points into `vbo`; *unescaped receives the
// number kept.
void fp32_unescaped_do(struct fp32_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query);
