// Iteration stage of the single-precision method: advances every live point
// by one chunk of FP32_STEP_ITERS iterations on the GPU.
#pragma once

#include <GL/glew.h>

struct fp32_step
{
    GLuint program;
    GLint er2;  // uniform location of the squared escape radius
    GLint eps2; // uniform location of the squared periodicity threshold
    GLint cne0; // attribute locations of the input record
    GLint zdz0;
    GLuint vao;
};

// Transform-feedback outputs of the iteration program, in record order.
extern const GLchar *const fp32_step_varyings[2];

// Builds the program, looks up its uniform and attributes, creates the VAO.
void fp32_step_begin(struct fp32_step *s);
// Deletes the program and the VAO; safe on a zeroed record.
void fp32_step_end(struct fp32_step *s);
// Once per pass: sets the escape threshold, the periodicity threshold for a
// pixel spacing of `spacing`, and reads the points from `vbo`.
void fp32_step_start(struct fp32_step *s, GLuint vbo, double escaperadius2, double spacing);
// Iterates the *active_count input points by one chunk into `vbo`;
// *active_count receives the number of records written.
void fp32_step_do(struct fp32_step *s, GLuint *active_count, GLuint vbo, GLuint query);

// Describes the point record attributes of the bound VAO as floats read from
// `vbo` (stride 32 with DE, 24 without) and enables them; the unescaped and
// escaped stages read the same records.
void fp32_step_describe_record(GLuint vbo, GLint cne0, GLint zdz0);
