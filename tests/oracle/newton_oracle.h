// The Newton step still left to a nucleus, iterated in MPFR independently of
// the search code it checks.
#pragma once

#include <mpfr.h>

#include "floatexp.h"

// |f^p(0)| / |df^p(0)/dc| at (x, y) in MPFR at `bits`: the Newton step still
// left to the nucleus of period p.
inline floatexp newton_left(const mpfr_t x, const mpfr_t y, int p, mpfr_prec_t bits)
{
    mpfr_t zx, zy, dx, dy, t, u;
    mpfr_inits2(bits, zx, zy, dx, dy, t, u, (mpfr_ptr)0);
    mpfr_set_zero(zx, 1);
    mpfr_set_zero(zy, 1);
    mpfr_set_zero(dx, 1);
    mpfr_set_zero(dy, 1);
    for (int i = 0; i < p; ++i)
    {
        // d = 2 z d + 1, z = z^2 + c
        mpfr_mul(t, zx, dx, MPFR_RNDN);
        mpfr_mul(u, zy, dy, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(u, zx, dy, MPFR_RNDN);
        mpfr_fma(u, zy, dx, u, MPFR_RNDN);
        mpfr_mul_2ui(dx, t, 1, MPFR_RNDN);
        mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
        mpfr_mul_2ui(dy, u, 1, MPFR_RNDN);
        mpfr_sqr(t, zx, MPFR_RNDN);
        mpfr_sqr(u, zy, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(zy, zx, zy, MPFR_RNDN);
        mpfr_mul_2ui(zy, zy, 1, MPFR_RNDN);
        mpfr_add(zy, zy, y, MPFR_RNDN);
        mpfr_add(zx, t, x, MPFR_RNDN);
    }
    mpfr_hypot(t, zx, zy, MPFR_RNDN);
    mpfr_hypot(u, dx, dy, MPFR_RNDN);
    mpfr_div(t, t, u, MPFR_RNDN);
    floatexp left = fe_from_mpfr(t);
    mpfr_clears(zx, zy, dx, dy, t, u, (mpfr_ptr)0);
    return left;
}
