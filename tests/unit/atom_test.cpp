// Box period search and Newton nucleus refinement, checked against known
// components and against orbits recomputed here at higher precision.
#include <math.h>

#include <gtest/gtest.h>

#include "../oracle/newton_oracle.h"
#include "atom.h"
#include "stopwatch.h"

namespace
{

struct number
{
    mpfr_t x;
    explicit number(const char *s, mpfr_prec_t bits = 53)
    {
        mpfr_init2(x, bits);
        mpfr_set_str(x, s, 10, MPFR_RNDN);
    }
    ~number()
    {
        mpfr_clear(x);
    }
};

// For real c: iterates from 0 until the orbit settles and tells whether it is
// attracted by a cycle of exactly `period` (and not by a multiple of it).
bool settles_with_period(double c, int period)
{
    double z = 0;
    for (int i = 0; i < 4000000; ++i)
    {
        z = z * z + c;
    }
    double w = z;
    for (int i = 0; i < period; ++i)
    {
        w = w * w + c;
    }
    return fabs(w - z) < 1e-6;
}

} // namespace

TEST(Atom, CrossesPositiveRealAxis)
{
    struct
    {
        const char *ax, *ay, *bx, *by;
        int crosses;
    } cases[] = {
        {"1", "-1", "1", "1", 1},    // upwards through +1
        {"1", "1", "1", "-1", 1},    // downwards through +1
        {"-1", "-1", "-1", "1", 0},  // through -1
        {"3", "-1", "-1", "1", 1},   // slanted, meets the axis at +1
        {"1", "-1", "-3", "1", 0},   // slanted, meets the axis at -1
        {"1", "1", "2", "3", 0},     // stays above
        {"-1", "-1", "1", "1", 0},   // exactly through the origin
        {"1", "0", "1", "1", 1},     // starts on the positive axis
        {"1", "-1", "1", "0", 1},    // ends on the positive axis
        {"-1", "0", "-1", "1", 0},   // starts on the negative axis
        {"0", "0", "1", "1", 0},     // starts at the origin
        {"1", "0", "2", "0", 0},     // runs along the axis
    };
    for (auto &c : cases)
    {
        number ax(c.ax), ay(c.ay), bx(c.bx), by(c.by);
        EXPECT_EQ(c.crosses, crosses_positive_real_axis(ax.x, ay.x, bx.x, by.x))
            << "(" << c.ax << ", " << c.ay << ") -> (" << c.bx << ", " << c.by << ")";
    }
}

TEST(Atom, SurroundsOrigin)
{
    struct
    {
        const char *p[8];
        int surrounds;
    } cases[] = {
        {{"-1", "-1", "1", "-1", "1", "1", "-1", "1"}, 1},     // square around 0
        {{"-1", "1", "1", "1", "1", "-1", "-1", "-1"}, 1},     // clockwise
        {{"2", "-1", "3", "-1", "3", "1", "2", "1"}, 0},       // off to the right
        {{"-3", "-1", "-2", "-1", "-2", "1", "-3", "1"}, 0},   // off to the left
        {{"-1", "-1", "1", "-1", "-1", "1", "1", "1"}, 0},     // bow tie, winds 0
        {{"2", "-1", "-1", "1", "-1", "-1", "2", "1"}, 1},     // self-crossing, winds once
        // A corner exactly on the positive axis counts for both of its edges,
        // so this diamond around 0 is not seen as surrounding it.
        {{"1", "0", "0", "1", "-1", "0", "0", "-1"}, 0},
    };
    for (auto &c : cases)
    {
        number ax(c.p[0]), ay(c.p[1]), bx(c.p[2]), by(c.p[3]);
        number cx(c.p[4]), cy(c.p[5]), dx(c.p[6]), dy(c.p[7]);
        EXPECT_EQ(c.surrounds,
                  surrounds_origin(ax.x, ay.x, bx.x, by.x, cx.x, cy.x, dx.x, dy.x))
            << c.p[0] << "," << c.p[1] << " " << c.p[2] << "," << c.p[3] << " " << c.p[4] << ","
            << c.p[5] << " " << c.p[6] << "," << c.p[7];
    }
}

TEST(Atom, DidEscaped)
{
    struct
    {
        const char *x, *y;
        int escaped;
    } cases[] = {
        {"0", "0", 0},     {"-0", "0", 0},      {"1023.99", "-1023.99", 0},
        {"1024", "0", 1},  {"0", "-1024", 1},   {"1e300", "0", 1},
        {"@NaN@", "0", 1}, {"0", "@Inf@", 1},   {"-@Inf@", "0", 1},
        {"1e-300", "1e-300", 0},
    };
    for (auto &c : cases)
    {
        number x(c.x), y(c.y);
        EXPECT_EQ(c.escaped, did_escaped(x.x, y.x)) << c.x << ", " << c.y;
    }
}

TEST(Atom, BoxPeriod)
{
    struct
    {
        const char *cx, *cy, *r;
        unsigned maxperiod, period;
    } cases[] = {
        {"0", "0", "0.1", 100, 1},
        {"-1", "0", "0.01", 100, 2},
        {"10", "0", "0.1", 100, 0},                                   // escapes
        {"0", "0", "0.1", 0, 0},                                      // no steps allowed
        {"-1.7548776662466927", "0", "1e-6", 100, 3},                 // real period 3
        {"-0.12256116687665362", "0.74486176661974424", "1e-6", 100, 3}, // upper bulb
        {"-0.1565201668337550", "1.032247108922831", "1e-6", 100, 4},  // top of the 1/4 bulb
        {"0.2", "0.1", "0.01", 1000, 0}, // inside the cardioid, nucleus outside the box
        {"0.5", "0.3", "0.2", 1000, 0},  // the first corner to escape ends the search
    };
    for (auto &c : cases)
    {
        number cx(c.cx), cy(c.cy), r(c.r);
        EXPECT_EQ(c.period, boxperiod(cx.x, cy.x, r.x, c.maxperiod))
            << c.cx << " " << c.cy << " " << c.r << " " << c.maxperiod;
    }
}

TEST(Atom, MuatomKnownComponents)
{
    struct
    {
        int period;
        const char *gx, *gy;
        double nx, ny, size;
    } cases[] = {
        {1, "0.01", "0.02", 0, 0, 0.75},
        {1, "-0.1", "0", 0, 0, 0.75},
        {2, "-0.98", "0.01", -1, 0, 0.25},
        {2, "-1.05", "-0.02", -1, 0, 0.25},
    };
    for (auto &c : cases)
    {
        number x(c.gx, 64), y(c.gy, 64), z("0", 53);
        EXPECT_EQ(1, muatom(c.period, x.x, y.x, z.x)) << c.period << " " << c.gx;
        EXPECT_NEAR(c.nx, mpfr_get_d(x.x, MPFR_RNDN), 1e-18) << c.period << " " << c.gx;
        EXPECT_NEAR(c.ny, mpfr_get_d(y.x, MPFR_RNDN), 1e-18) << c.period << " " << c.gx;
        EXPECT_NEAR(c.size, mpfr_get_d(z.x, MPFR_RNDN), 1e-15) << c.period << " " << c.gx;
        EXPECT_EQ(53, mpfr_get_prec(z.x));
        // The working precision had to grow until it resolves the size.
        EXPECT_GE(mpfr_get_prec(x.x), 53 + 32);
        EXPECT_EQ(mpfr_get_prec(x.x), mpfr_get_prec(y.x));
    }
}

TEST(Atom, MuatomRealPeriodThreeBond)
{
    // The real period-3 component: its bond point, where the 3-cycle gives
    // way to a 6-cycle, lies one size to the left of the nucleus.
    number x("-1.75", 64), y("0", 64), z("0", 53);
    EXPECT_EQ(1, muatom(3, x.x, y.x, z.x));
    double nucleus = mpfr_get_d(x.x, MPFR_RNDN);
    double size = mpfr_get_d(z.x, MPFR_RNDN);
    EXPECT_LT(fe_to_double(newton_left(x.x, y.x, 3, 256)), 1e-18);
    EXPECT_EQ(0.0, mpfr_get_d(y.x, MPFR_RNDN));
    double bond = nucleus - size;
    EXPECT_TRUE(settles_with_period(bond + 1e-5, 3)) << bond;
    EXPECT_FALSE(settles_with_period(bond - 1e-5, 3)) << bond;
    EXPECT_TRUE(settles_with_period(bond - 1e-5, 6)) << bond;
}

TEST(Atom, MuatomDeepMinibrot)
{
    // A deep spot in the seahorse valley: the box search finds a long period
    // and the refined point must be a nucleus to the working precision.
    const mpfr_prec_t bits = 128;
    number x("-0.743643887037158704752191506114774", bits);
    number y("0.131825904205311970493132056385139", bits);
    number r("1e-20");
    unsigned period = boxperiod(x.x, y.x, r.x, 100000);
    ASSERT_GT(period, 1000u);
    number cx("0", bits), cy("0", bits);
    mpfr_set(cx.x, x.x, MPFR_RNDN);
    mpfr_set(cy.x, y.x, MPFR_RNDN);
    EXPECT_EQ(1, muatom((int)period, x.x, y.x, r.x));
    ASSERT_TRUE(mpfr_number_p(x.x) && mpfr_number_p(y.x));
    double size = mpfr_get_d(r.x, MPFR_RNDN);
    EXPECT_GT(size, 0);
    EXPECT_LT(size, 1e-20);
    // The last round worked at half the returned precision.
    mpfr_prec_t working = mpfr_get_prec(x.x) / 2;
    double residual = fe_to_double(newton_left(x.x, y.x, (int)period, 4 * mpfr_get_prec(x.x)));
    EXPECT_LT(residual, ldexp(1.0, -(int)(working - 16))) << residual;
    EXPECT_LT(residual, size * 1e-4) << residual;
    // The nucleus lies in the searched box.
    mpfr_sub(cx.x, cx.x, x.x, MPFR_RNDN);
    mpfr_sub(cy.x, cy.x, y.x, MPFR_RNDN);
    EXPECT_LE(fabs(mpfr_get_d(cx.x, MPFR_RNDN)), 1e-20);
    EXPECT_LE(fabs(mpfr_get_d(cy.x, MPFR_RNDN)), 1e-20);
}

TEST(Atom, MuatomFailuresReturn)
{
    struct
    {
        const char *name;
        int period;
        const char *gx, *gy;
        mpfr_prec_t bits;
    } cases[] = {
        {"NaN guess", 3, "@NaN@", "0", 64},
        {"infinite guess", 2, "@Inf@", "1", 64},
        {"period 0", 0, "0.1", "0", 64},
        {"guess too narrow for the comparisons", 1, "0.1", "0", 33},
    };
    for (auto &c : cases)
    {
        number x(c.gx, c.bits), y(c.gy, c.bits), z("0.5");
        EXPECT_EQ(0, muatom(c.period, x.x, y.x, z.x)) << c.name;
        EXPECT_TRUE(mpfr_nan_p(z.x)) << c.name;
    }
}

TEST(Atom, MuatomPrecisionGrowthIsCapped)
{
    // A size asked for at far more bits than the guess carries needs a working
    // precision beyond the cap: the refinement gives up, keeping the results
    // of its last completed round.
    struct
    {
        mpfr_prec_t guess_bits, size_bits;
        int converged;
    } cases[] = {
        {34, 4300, 1},
        {34, 4400, 0},
        {64, 8000, 1},
        {64, 8200, 0},
    };
    for (auto &c : cases)
    {
        number x("0.01", c.guess_bits), y("0", c.guess_bits), z("0", c.size_bits);
        EXPECT_EQ(c.converged, muatom(1, x.x, y.x, z.x)) << c.guess_bits << " " << c.size_bits;
        EXPECT_TRUE(mpfr_zero_p(x.x) && mpfr_zero_p(y.x)) << c.guess_bits << " " << c.size_bits;
        // -3/4 is the exact bond; the size carries many more bits than a double.
        number error("0.75", c.size_bits);
        mpfr_sub(error.x, error.x, z.x, MPFR_RNDN);
        EXPECT_TRUE(mpfr_zero_p(error.x) || mpfr_get_exp(error.x) < -1000)
            << c.guess_bits << " " << c.size_bits;
    }
}

namespace
{

double seconds_since(int64_t t0)
{
    return (double)(counter_now() - t0) / (double)counter_frequency();
}

} // namespace

TEST(Atom, BoxPeriodGivesUpAtTheDeadline)
{
    // Inside the main cardioid the corners settle near the attracting fixed
    // point -0.0916: they neither escape nor surround 0, so the search would
    // run through all 10^8 steps at 2000 bits (many minutes).
    number cx("-0.1", 2000), cy("0", 2000), r("1e-6", 2000);
    bool late = false;
    int64_t t0 = counter_now();
    unsigned p = boxperiod_until(cx.x, cy.x, r.x, 100000000, t0 + counter_frequency() / 20, &late);
    EXPECT_EQ(0u, p);
    EXPECT_TRUE(late);
    EXPECT_LT(seconds_since(t0), 10.0);

    // A deadline already gone stops before the first step; none never stops.
    number zero("0"), tenth("0.1");
    EXPECT_EQ(0u, boxperiod_until(zero.x, zero.x, tenth.x, 100, 1, &late));
    EXPECT_TRUE(late);
    EXPECT_EQ(1u, boxperiod_until(zero.x, zero.x, tenth.x, 100, 0, &late));
    EXPECT_FALSE(late);
}

TEST(Atom, MuatomGivesUpAtTheDeadline)
{
    // One Newton step of period 10^6 at 1000 bits takes seconds: the clock
    // is read within the step, and the guess is left as it was.
    number x("-0.1", 1000), y("0.01", 1000), z("0");
    int64_t t0 = counter_now();
    EXPECT_EQ(-1, muatom_until(1000000, x.x, y.x, z.x, t0 + counter_frequency() / 20));
    EXPECT_LT(seconds_since(t0), 10.0);
    EXPECT_EQ(0, mpfr_cmp(x.x, number("-0.1", 1000).x));
    EXPECT_EQ(0, mpfr_cmp(y.x, number("0.01", 1000).x));
    EXPECT_EQ(1000, mpfr_get_prec(x.x));
    EXPECT_TRUE(mpfr_nan_p(z.x));

    // Without a deadline the same call as muatom: period 1 from near 0.
    number a("0.01", 64), b("0.01", 64), size("0");
    EXPECT_EQ(1, muatom_until(1, a.x, b.x, size.x, 0));
    EXPECT_NEAR(0.75, mpfr_get_d(size.x, MPFR_RNDN), 1e-12);
}
