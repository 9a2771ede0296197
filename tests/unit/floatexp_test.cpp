// Host extended-exponent numbers: conversions from and to doubles and MPFR at
// the edges of the double range and far beyond it.
#include <float.h>
#include <math.h>

#include <gtest/gtest.h>

#include "floatexp.h"

TEST(Floatexp, DoublesConvertExactlyIncludingSubnormalsAndZero)
{
    const double values[] = {0.0, 1.0, -1.0, 0.75, 3.0e300, -DBL_MAX, DBL_MIN, 4.9e-324,
                             -1.5e-310, 123.456};
    for (double d : values)
    {
        floatexp x = fe_from_double(d);
        EXPECT_EQ(d, fe_to_double(x)) << d;
        if (d == 0)
        {
            EXPECT_EQ(0.0, x.m);
            EXPECT_EQ(fe_zero_exponent, x.e);
        }
        else
        {
            EXPECT_GE(fabs(x.m), 0.5) << d;
            EXPECT_LT(fabs(x.m), 1.0) << d;
        }
    }
}

TEST(Floatexp, MpfrRoundTripsFarOutsideTheDoubleRange)
{
    struct
    {
        const char *text;
        long exponent; // of two, frexp convention
    } cases[] = {{"1e-10000", -33219}, {"-3.7e-4000", -13285}, {"1e300", 997},
                 {"9.99e5000", 16613}, {"0.5", 0},            {"1", 1}};
    mpfr_t x, y, d;
    mpfr_inits2(200, x, y, d, (mpfr_ptr)0);
    for (const auto &c : cases)
    {
        mpfr_set_str(x, c.text, 10, MPFR_RNDN);
        floatexp f = fe_from_mpfr(x);
        EXPECT_EQ(c.exponent, f.e) << c.text;
        fe_to_mpfr(y, f);
        // one rounding to 53 bits
        mpfr_sub(d, y, x, MPFR_RNDN);
        mpfr_div(d, d, x, MPFR_RNDN);
        EXPECT_LE(fabs(mpfr_get_d(d, MPFR_RNDN)), ldexp(1.0, -53)) << c.text;
    }
    // a mantissa that rounds up to 1 is renormalised
    mpfr_set_ui(x, 1, MPFR_RNDN);
    mpfr_nextbelow(x);
    mpfr_nextbelow(x); // 1 - 2^-199: nearest double is 1
    floatexp f = fe_from_mpfr(x);
    EXPECT_EQ(0.5, f.m);
    EXPECT_EQ(1, f.e);
    mpfr_set_zero(x, 1);
    f = fe_from_mpfr(x);
    EXPECT_EQ(fe_zero_exponent, f.e);
    fe_to_mpfr(y, f);
    EXPECT_TRUE(mpfr_zero_p(y));
    mpfr_clears(x, y, d, (mpfr_ptr)0);
}

TEST(Floatexp, ComplexNumbersShareTheLargerExponent)
{
    fecomplex z = fec_from_doubles(3.0, -1e-300);
    EXPECT_EQ(0.75, z.x);
    EXPECT_EQ(2, z.e);
    EXPECT_EQ(-1e-300, ldexp(z.y, z.e));
    // a part more than 64 octaves below the other vanishes
    z = fec_from_floatexp(fe_from_double(1.0), fe_ldexp(fe_from_double(1.0), -70));
    EXPECT_EQ(0.0, z.y);
    z = fec_from_doubles(0.0, 0.0);
    EXPECT_EQ(fe_zero_exponent, z.e);
    // |3 + 4i| = 5, also 2^-40000 deep
    fecomplex w = fec_make(3.0, 4.0, -40000);
    floatexp a = fec_abs(w);
    EXPECT_EQ(0.625, a.m);
    EXPECT_EQ(-40000 + 3, a.e);
    floatexp n = fec_norm(w);
    EXPECT_EQ(25.0 / 32.0, n.m);
    EXPECT_EQ(-80000 + 5, n.e);
}
