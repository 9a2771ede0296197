// An MPFR oracle for minibrots, independent of the program's search: Newton's
// method for the nucleus of a given period, f^p(0) = 0 in c, and the size
// estimate 1 / |b l^2| along its orbit, everything in plain MPFR numbers at a
// precision chosen by the test.
#pragma once

#include <mpfr.h>

namespace oracle {

struct nucleus
{
    mpfr_t x, y;  // the nucleus
    mpfr_t size;  // the size estimate
    bool converged;
};

// (rx, ry) = (ax, ay) (bx, by); r must not alias a or b.
inline void complex_mul(mpfr_t rx, mpfr_t ry, const mpfr_t ax, const mpfr_t ay, const mpfr_t bx,
                        const mpfr_t by, mpfr_t t)
{
    mpfr_mul(rx, ax, bx, MPFR_RNDN);
    mpfr_mul(t, ay, by, MPFR_RNDN);
    mpfr_sub(rx, rx, t, MPFR_RNDN);
    mpfr_mul(ry, ax, by, MPFR_RNDN);
    mpfr_mul(t, ay, bx, MPFR_RNDN);
    mpfr_add(ry, ry, t, MPFR_RNDN);
}

// (rx, ry) = 1 / (ax, ay); r must not alias a.
inline void complex_inverse(mpfr_t rx, mpfr_t ry, const mpfr_t ax, const mpfr_t ay, mpfr_t t)
{
    mpfr_hypot(t, ax, ay, MPFR_RNDN);
    mpfr_sqr(t, t, MPFR_RNDN);
    mpfr_div(rx, ax, t, MPFR_RNDN);
    mpfr_div(ry, ay, t, MPFR_RNDN);
    mpfr_neg(ry, ry, MPFR_RNDN);
}

// Newton's method from (x0, y0) for a nucleus of `period` at `bits`, until a
// step is below 2^-(bits - 24) or 200 steps have run; then the size estimate.
inline void find_nucleus(nucleus &n, const char *x0, const char *y0, unsigned period,
                         mpfr_prec_t bits)
{
    mpfr_inits2(bits, n.x, n.y, n.size, (mpfr_ptr)0);
    mpfr_set_str(n.x, x0, 10, MPFR_RNDN);
    mpfr_set_str(n.y, y0, 10, MPFR_RNDN);
    mpfr_t zx, zy, dx, dy, sx, sy, t;
    mpfr_inits2(bits, zx, zy, dx, dy, sx, sy, t, (mpfr_ptr)0);
    n.converged = false;
    for (int step = 0; step < 200 && !n.converged; ++step)
    {
        mpfr_set_zero(zx, 1);
        mpfr_set_zero(zy, 1);
        mpfr_set_zero(dx, 1);
        mpfr_set_zero(dy, 1);
        for (unsigned i = 0; i < period; ++i)
        {
            // d = 2 z d + 1, then z = z^2 + c
            complex_mul(sx, sy, zx, zy, dx, dy, t);
            mpfr_mul_2ui(dx, sx, 1, MPFR_RNDN);
            mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
            mpfr_mul_2ui(dy, sy, 1, MPFR_RNDN);
            complex_mul(sx, sy, zx, zy, zx, zy, t);
            mpfr_add(zx, sx, n.x, MPFR_RNDN);
            mpfr_add(zy, sy, n.y, MPFR_RNDN);
        }
        // step = z / d
        complex_inverse(sx, sy, dx, dy, t);
        complex_mul(dx, dy, zx, zy, sx, sy, t);
        mpfr_sub(n.x, n.x, dx, MPFR_RNDN);
        mpfr_sub(n.y, n.y, dy, MPFR_RNDN);
        mpfr_hypot(t, dx, dy, MPFR_RNDN);
        n.converged = mpfr_zero_p(t) || mpfr_get_exp(t) < -(long)(bits - 24);
    }
    // l = prod 2 z_j, b = 1 + sum 1 / prod_{k <= j} 2 z_k, j = 1 .. p - 1
    mpfr_t lx, ly, bx, by;
    mpfr_inits2(bits, lx, ly, bx, by, (mpfr_ptr)0);
    mpfr_set_ui(lx, 1, MPFR_RNDN);
    mpfr_set_zero(ly, 1);
    mpfr_set_ui(bx, 1, MPFR_RNDN);
    mpfr_set_zero(by, 1);
    mpfr_set_zero(zx, 1);
    mpfr_set_zero(zy, 1);
    for (unsigned j = 1; j < period; ++j)
    {
        complex_mul(sx, sy, zx, zy, zx, zy, t);
        mpfr_add(zx, sx, n.x, MPFR_RNDN);
        mpfr_add(zy, sy, n.y, MPFR_RNDN);
        mpfr_mul_2ui(sx, zx, 1, MPFR_RNDN);
        mpfr_mul_2ui(sy, zy, 1, MPFR_RNDN);
        complex_mul(dx, dy, lx, ly, sx, sy, t);
        mpfr_set(lx, dx, MPFR_RNDN);
        mpfr_set(ly, dy, MPFR_RNDN);
        complex_inverse(sx, sy, lx, ly, t);
        mpfr_add(bx, bx, sx, MPFR_RNDN);
        mpfr_add(by, by, sy, MPFR_RNDN);
    }
    // size = 1 / |b l^2|
    complex_mul(sx, sy, lx, ly, lx, ly, t);
    complex_mul(dx, dy, bx, by, sx, sy, t);
    mpfr_hypot(t, dx, dy, MPFR_RNDN);
    mpfr_ui_div(n.size, 1, t, MPFR_RNDN);
    mpfr_clears(zx, zy, dx, dy, sx, sy, t, lx, ly, bx, by, (mpfr_ptr)0);
}

inline void clear_nucleus(nucleus &n)
{
    mpfr_clears(n.x, n.y, n.size, (mpfr_ptr)0);
}

// |(x, y) - nucleus| / size, for a point given at any precision.
inline double distance_in_sizes(const nucleus &n, const mpfr_t x, const mpfr_t y)
{
    mpfr_t dx, dy;
    mpfr_inits2(mpfr_get_prec(n.x), dx, dy, (mpfr_ptr)0);
    mpfr_sub(dx, x, n.x, MPFR_RNDN);
    mpfr_sub(dy, y, n.y, MPFR_RNDN);
    mpfr_hypot(dx, dx, dy, MPFR_RNDN);
    mpfr_div(dx, dx, n.size, MPFR_RNDN);
    double d = mpfr_get_d(dx, MPFR_RNDN);
    mpfr_clears(dx, dy, (mpfr_ptr)0);
    return d;
}

} // namespace oracle
