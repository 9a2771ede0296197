// Seeding stage of the single-precision method: turns the seed buffer into one
// fresh point record per pixel, the live list of a pass.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

struct fp32_init
{
    GLuint program;
    GLint radius; // uniform locations
    GLint center;
    GLint c; // attribute location of the seed
    GLuint vao;
};

// Transform-feedback outputs of the seeding program, in record order.
extern const GLchar *const fp32_init_varyings[2];

// Builds the program, looks up its uniforms and attribute, creates the VAO.
void fp32_init_begin(struct fp32_init *s);
// Deletes the program and the VAO; safe on a zeroed record.
void fp32_init_end(struct fp32_init *s);
// Seeds vbo[0] from the width x height seed records in vbo[1] for the given
// view; *active_count receives the number of records written.
void fp32_init_do(struct fp32_init *s, GLuint *active_count, GLuint *vbo, GLuint query, int width,
                  int height, const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius);
