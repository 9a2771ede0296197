// Seeding stage of the perturbation method: chooses the pixels of a pass,
// marks them not escaped in the result texture and emits one point record per
// chosen pixel with its parameter offset from the reference.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

struct fpxx_init
{
    GLuint program;
    GLint radius; // uniform locations
    GLint center;
    GLint aspect;
    GLint pass;
    GLint c; // attribute location of the seed record
    GLuint vao;
};

// Transform-feedback outputs of the seeding program, in record order.
extern const GLchar *const fpxx_init_varyings[3];

// Builds the program, looks up its uniforms and attribute, creates the VAO.
void fpxx_init_begin(struct fpxx_init *s);
// Deletes the VAO and the program; safe on a zeroed record.
void fpxx_init_end(struct fpxx_init *s);
// Reads width x height seed records from vbo[0] and writes the records of the
// pixels chosen for `pass` into vbo[1] (*active_count receives their number),
// drawing their not-escaped marks through the bound framebuffer.
void fpxx_init_do(struct fpxx_init *s, GLuint *active_count, const GLuint vbo[2], GLuint query,
                  int pass, int width, int height, const mpfr_t centerx, const mpfr_t centery,
                  const mpfr_t radius, const mpfr_t refx, const mpfr_t refy);
