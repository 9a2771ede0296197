// Numbers with an extended exponent: conversions from and to MPFR.
#include "floatexp.h"

floatexp fe_from_mpfr(const mpfr_t x)
{
    if (mpfr_zero_p(x))
    {
        return floatexp{0.0, fe_zero_exponent};
    }
    if (!mpfr_number_p(x))
    {
        return floatexp{mpfr_get_d(x, MPFR_RNDN), 0};
    }
    long e = 0;
    double m = mpfr_get_d_2exp(&e, x, MPFR_RNDN);
    // rounding the mantissa up can reach 1: renormalise
    return fe_make(m, e);
}

void fe_to_mpfr(mpfr_t x, floatexp a)
{
    mpfr_set_d(x, a.m, MPFR_RNDN);
    if (a.m != 0)
    {
        mpfr_mul_2si(x, x, a.e, MPFR_RNDN);
    }
}

fecomplex fec_from_mpfr(const mpfr_t x, const mpfr_t y)
{
    return fec_from_floatexp(fe_from_mpfr(x), fe_from_mpfr(y));
}

void fec_to_mpfr(mpfr_t x, mpfr_t y, fecomplex a)
{
    fe_to_mpfr(x, fe_make(a.x, a.e));
    fe_to_mpfr(y, fe_make(a.y, a.e));
}
