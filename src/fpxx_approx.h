// Series approximation of the perturbation method: skips the first iterations
// of every point of a pass at once by a cubic polynomial in its parameter
// offset, evaluated on the GPU, or in MPFR on the CPU when the coefficients
// are too large for doubles.
#pragma once

#include <stdint.h>

#include <GL/glew.h>
#include <mpfr.h>

// A complex number of two MPFR reals.
struct fpxx_complex
{
    mpfr_t x, y;
};

struct fpxx_approx
{
    GLuint program;
    GLint iters;  // uniform location of the starting iteration count
    GLint c0;     // attribute location of the parameter offset
    GLint abcuvw; // uniform location of the coefficient array
    GLuint vao;
    double values[6][2];                            // a, b, c, u, v, w as sent to the GPU
    struct fpxx_complex p;                          // reference parameter P
    struct fpxx_complex z;                          // reference value at the current iteration
    struct fpxx_complex a, b, c;                    // deviation series coefficients
    struct fpxx_complex u, v, w;                    // derivative deviation series (with DE)
    struct fpxx_complex z2, a2, b2, c2, u2, v2, w2; // one iteration later
    struct fpxx_complex t1, t2, t3, t4, t5, t6;     // scratch
    mpfr_t delta4;                                  // radius^4
    bool too_deep;                                  // the first point's offset is zero in doubles
    bool numbers;                                   // the MPFR numbers are initialised
    double approx_seconds; // time spent here since begin (coefficients and CPU path)
    int64_t deadline;      // counter reading after which the work is cut short (0: none)
    bool failed;           // the last call left points out (no memory, or out of time)
};

// Transform-feedback outputs of the approximation program, in record order.
extern const GLchar *const fpxx_approx_varyings[3];

// Builds the program, looks up its locations, creates the VAO and the MPFR
// numbers (53 bits).
void fpxx_approx_begin(struct fpxx_approx *s);
// Releases the program, the VAO and the numbers; safe on a zeroed record.
void fpxx_approx_end(struct fpxx_approx *s);
// Computes the coefficients for the view around (refx, refy), then writes the
// starting records of the *active_count points seeded in vbo[1] into vbo[0]
// (*active_count receives their number). Returns in (zx, zy) and (dzx, dzy)
// the reference value and derivative at the starting iteration. With
// series_approx false no iteration is skipped.
void fpxx_approx_do(struct fpxx_approx *s, GLuint *active_count, const GLuint vbo[2], GLuint query,
                    mpfr_t zx, mpfr_t zy, mpfr_t dzx, mpfr_t dzy, int pass, int width, int height,
                    const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius,
                    const mpfr_t refx, const mpfr_t refy, bool series_approx);
