// Escape partition, first half, perturbation method: compacts the points that
// have not escaped back into the live buffer for the next chunk.
#pragma once

#include <GL/glew.h>

struct fpxx_unescaped
{
    GLuint program;
    GLint cne0; // attribute locations
    GLint zdz0;
    GLint err0;
    GLuint vao;
};

// Transform-feedback outputs of the partition program, in record order.
extern const GLchar *const fpxx_unescaped_varyings[3];

// Builds the program, looks up its attributes, creates the VAO.
void fpxx_unescaped_begin(struct fpxx_unescaped *s);
// Deletes the program and the VAO; safe on a zeroed record.
void fpxx_unescaped_end(struct fpxx_unescaped *s);
// Points the VAO at the buffer the step writes (vbo[1]).
void fpxx_unescaped_start(struct fpxx_unescaped *s, GLuint vbo);
// Copies the live ones among the first active_count points into `vbo`, in
// order, and stores their number in *unescaped.
void fpxx_unescaped_do(struct fpxx_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query);
