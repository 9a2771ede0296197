// Series approximation of the perturbation method: skips the first iterations
// of every point of a pass at once by a cubic polynomial in its parameter
// offset. The coefficients are computed here in MPFR; the seeding stage
// evaluates the polynomial for every pixel on the GPU, in doubles, or with
// separate binary exponents when the coefficients are beyond doubles.
#pragma once

#include <stdint.h>

#include <mpfr.h>

// A complex number of two MPFR reals.
struct fpxx_complex
{
    mpfr_t x, y;
};

struct fpxx_approx
{
    int iters;                                      // starting iteration count of the points
    bool scaled;                                    // values are mantissas, see exponents
    double values[6][2];                            // a, b, c, u, v, w as sent to the GPU
    int exponents[6];                               // binary exponents of scaled values
    int dexp;                                       // binary exponent of the radius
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

// Creates the MPFR numbers (53 bits).
void fpxx_approx_begin(struct fpxx_approx *s);
// Releases the numbers; safe on a zeroed record.
void fpxx_approx_end(struct fpxx_approx *s);
// Computes the coefficients for the view around (refx, refy) and the values
// the seeding stage evaluates them from. Returns in (zx, zy) and (dzx, dzy)
// the reference value and derivative at the starting iteration. With
// series_approx false no iteration is skipped.
void fpxx_approx_do(struct fpxx_approx *s, mpfr_t zx, mpfr_t zy, mpfr_t dzx, mpfr_t dzy, int pass,
                    int height, const mpfr_t radius, const mpfr_t refx, const mpfr_t refy,
                    bool series_approx);
