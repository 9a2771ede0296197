// Iteration stage of the perturbation method: advances the reference orbit in
// MPFR by one chunk, uploads it as an integer texture, and iterates every live
// point's double-precision deviation through the same chunk on the GPU.
#include "fpxx_step.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "glsl.h"
#include "logging.h"
#include "shader.h"
#include "stopwatch.h"

const GLchar *const fpxx_step_varyings[3] = {"cne", "zdz", "err"};

void fpxx_step_begin(struct fpxx_step *s)
{
    s->program = compile_step_program("fpxx_step",
                                      "#define PERIODICITY_REAL double\n"
                                      "#define PERIODICITY_COMPLEX dvec2\n",
                                      fpxx_step_vert, 3,
                                      const_cast<const GLchar **>(fpxx_step_varyings));
    s->escaped = glGetUniformLocation(s->program, "escaped");
    GL_CHECK();
    s->er2 = glGetUniformLocation(s->program, "er2");
    GL_CHECK();
    s->period = glGetUniformLocation(s->program, "period");
    GL_CHECK();
    s->periodic_from = glGetUniformLocation(s->program, "periodic_from");
    GL_CHECK();
    s->eps = glGetUniformLocation(s->program, "eps");
    GL_CHECK();
    s->real_axis = glGetUniformLocation(s->program, "real_axis");
    GL_CHECK();
    s->real_offsets = glGetUniformLocation(s->program, "real_offsets");
    GL_CHECK();
    s->zdz0s = glGetUniformLocation(s->program, "zdz0s");
    GL_CHECK();
    s->cne0 = glGetAttribLocation(s->program, "cne0");
    GL_CHECK();
    s->zdz0 = glGetAttribLocation(s->program, "zdz0");
    GL_CHECK();
    s->err0 = glGetAttribLocation(s->program, "err0");
    GL_CHECK();
    glGenTextures(1, &s->zdz0t);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE3);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->zdz0t);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, 256, DE ? 2 : 1, 0, GL_RGBA_INTEGER,
                 GL_UNSIGNED_INT, NULL);
    GL_CHECK();
    mpfr_inits2(53, s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
                (mpfr_ptr)0);
    s->numbers = true;
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fpxx_step_end(struct fpxx_step *s)
{
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->zdz0t)
    {
        glDeleteTextures(1, &s->zdz0t);
        GL_CHECK();
        s->zdz0t = 0;
    }
    if (s->numbers)
    {
        mpfr_clears(s->cx, s->cy, s->zx, s->zy, s->dzx, s->dzy, s->t1, s->t2, s->t3, s->t4,
                    (mpfr_ptr)0);
        s->numbers = false;
    }
    if (s->vao)
    {
        glDeleteVertexArrays(1, &s->vao);
        GL_CHECK();
        s->vao = 0;
    }
}

void fpxx_step_describe_record(GLuint vbo, GLint cne0, GLint zdz0, GLint err0)
{
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GL_CHECK();
    GLsizei stride = (DE ? 9 : 7) * sizeof(GLdouble);
    glVertexAttribLPointer(cne0, 4, GL_DOUBLE, stride, (const GLvoid *)0);
    GL_CHECK();
    glVertexAttribLPointer(zdz0, DE ? 4 : 2, GL_DOUBLE, stride,
                           (const GLvoid *)(4 * sizeof(GLdouble)));
    GL_CHECK();
    glVertexAttribLPointer(err0, 1, GL_DOUBLE, stride,
                           (const GLvoid *)((DE ? 8 : 6) * sizeof(GLdouble)));
    GL_CHECK();
    glEnableVertexAttribArray(cne0);
    GL_CHECK();
    glEnableVertexAttribArray(zdz0);
    GL_CHECK();
    glEnableVertexAttribArray(err0);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
}

void fpxx_step_start(struct fpxx_step *s, GLuint vbo, double escaperadius2, const mpfr_t zx,
                     const mpfr_t zy, const mpfr_t dzx, const mpfr_t dzy, const mpfr_t refx,
                     const mpfr_t refy)
{
    mpfr_prec_t p = mpfr_get_prec(refx);
    mpfr_set_prec(s->cx, p);
    mpfr_set_prec(s->cy, p);
    mpfr_set_prec(s->zx, p);
    mpfr_set_prec(s->zy, p);
    mpfr_set_prec(s->dzx, p);
    mpfr_set_prec(s->dzy, p);
    mpfr_set(s->cx, refx, MPFR_RNDN);
    mpfr_set(s->cy, refy, MPFR_RNDN);
    mpfr_set(s->zx, zx, MPFR_RNDN);
    mpfr_set(s->zy, zy, MPFR_RNDN);
    mpfr_set(s->dzx, dzx, MPFR_RNDN);
    mpfr_set(s->dzy, dzy, MPFR_RNDN);
    mpfr_set_prec(s->t1, p);
    mpfr_set_prec(s->t2, p);
    mpfr_set_prec(s->t3, p);
    mpfr_set_prec(s->t4, p);
    s->escaperadius2 = escaperadius2;
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1d(s->er2, escaperadius2);
    GL_CHECK();
    glUniform1i(s->zdz0s, 3);
    GL_CHECK();
    glUniform1i(s->period, 0);
    GL_CHECK();
    glUniform1i(s->real_axis, 0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    fpxx_step_describe_record(vbo, s->cne0, s->zdz0, s->err0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO step: %d -> ?\n", (int)vbo);
}

void fpxx_step_periodicity(struct fpxx_step *s, int period, double from, double eps)
{
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->period, period);
    GL_CHECK();
    glUniform1d(s->periodic_from, from);
    GL_CHECK();
    glUniform1d(s->eps, eps);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fpxx_step_real_axis(struct fpxx_step *s, const mpfr_t refx, double radius)
{
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(refx) + 8);
    // lowest offset: -2 - refx rounded up, highest: 1/4 - refx rounded down,
    // each moved inwards, so that rounding in the pixel offsets cannot carry a
    // point past an end
    mpfr_si_sub(t, -2, refx, MPFR_RNDU);
    double lo = mpfr_get_d(t, MPFR_RNDU);
    mpfr_d_sub(t, 0.25, refx, MPFR_RNDD);
    double hi = mpfr_get_d(t, MPFR_RNDD);
    mpfr_clear(t);
    // the offsets are rounded relative to the view's size and their own
    double margin = ldexp(radius, -40);
    lo += margin + ldexp(fabs(lo), -48);
    hi -= margin + ldexp(fabs(hi), -48);
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->real_axis, 1);
    GL_CHECK();
    glUniform2d(s->real_offsets, lo, hi);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fpxx_u2(GLuint *o, const mpfr_t i)
{
    double d = mpfr_get_d(i, MPFR_RNDN);
    // through the bit pattern rather than doubleint's words, so that the word
    // order does not depend on the host's byte order
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    o[0] = (GLuint)(bits & 0xFFFFFFFFu);
    o[1] = (GLuint)(bits >> 32);
}

// Squared modulus of the current reference value, in double; NaN stays NaN.
static double reference_modulus2(const struct fpxx_step *s)
{
    double x = mpfr_get_d(s->zx, MPFR_RNDN);
    double y = mpfr_get_d(s->zy, MPFR_RNDN);
    return x * x + y * y;
}

void fpxx_step_do(struct fpxx_step *s, GLuint *active_count, GLuint vbo, GLuint query)
{
    int64_t t0 = counter_now();
    // Once the reference has escaped, its later values are meaningless for
    // the perturbed points still live: the step finishes them as glitched.
    double m2 = reference_modulus2(s);
    bool escaped = !(m2 <= s->escaperadius2);
    for (int i = 0; i < 256; ++i)
    {
        fpxx_u2(&s->buffer[0][i][0], s->zx);
        fpxx_u2(&s->buffer[0][i][2], s->zy);
        if (DE)
        {
            fpxx_u2(&s->buffer[1][i][0], s->dzx);
            fpxx_u2(&s->buffer[1][i][2], s->dzy);
            mpfr_mul(s->t1, s->zx, s->dzx, MPFR_RNDN);
            mpfr_mul(s->t2, s->zy, s->dzy, MPFR_RNDN);
            mpfr_sub(s->t3, s->t1, s->t2, MPFR_RNDN);
            mpfr_mul(s->t1, s->zx, s->dzy, MPFR_RNDN);
            mpfr_mul(s->t2, s->zy, s->dzx, MPFR_RNDN);
            mpfr_mul_2ui(s->dzx, s->t3, 1, MPFR_RNDN);
            mpfr_add_ui(s->dzx, s->dzx, 1, MPFR_RNDN);
            mpfr_add(s->dzy, s->t1, s->t2, MPFR_RNDN);
            mpfr_mul_2ui(s->dzy, s->dzy, 1, MPFR_RNDN);
        }
        mpfr_sqr(s->t1, s->zx, MPFR_RNDN);
        mpfr_sqr(s->t2, s->zy, MPFR_RNDN);
        mpfr_mul(s->zy, s->zx, s->zy, MPFR_RNDN);
        mpfr_mul_2ui(s->zy, s->zy, 1, MPFR_RNDN);
        mpfr_add(s->zy, s->zy, s->cy, MPFR_RNDN);
        mpfr_sub(s->zx, s->t1, s->t2, MPFR_RNDN);
        mpfr_add(s->zx, s->zx, s->cx, MPFR_RNDN);
    }
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    s->reference_seconds += time_difference(&t1, &t0, &ticks);
    glActiveTexture(GL_TEXTURE3);
    GL_CHECK();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, DE ? 2 : 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                    &s->buffer[0][0][0]);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->escaped, escaped ? 1 : 0);
    GL_CHECK();
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    GLuint before = *active_count;
    feedback_points(vbo, query, *active_count, active_count);
    log_message(LOG_DEBUG, "step active_count: %d -> %d\n", (int)before, (int)*active_count);
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO step: ? -> %d\n", (int)vbo);
}
