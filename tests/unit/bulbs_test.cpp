// Whole views inside the main cardioid or the period-2 disc: the verdicts on
// views inside, across and outside the two components, and, for every view
// found inside, an independent check of points spread over the circle that
// bounds it.
#include <complex>
#include <math.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "bulbs.h"

namespace
{

// Membership by the textbook tests, evaluated where the point is.
bool inside_cardioid_or_disc(long double x, long double y)
{
    long double xp = x - 0.25L;
    long double q = xp * xp + y * y;
    bool cardioid = q * (q + xp) < y * y / 4;
    bool disc = (x + 1) * (x + 1) + y * y < 0.0625L;
    return cardioid || disc;
}

bool inside(long double x, long double y, const char *radius, int width = 128, int height = 72)
{
    mpfr_t cx, cy, r;
    mpfr_init2(cx, 128);
    mpfr_init2(cy, 128);
    mpfr_init2(r, 53);
    mpfr_set_ld(cx, x, MPFR_RNDN);
    mpfr_set_ld(cy, y, MPFR_RNDN);
    mpfr_set_str(r, radius, 10, MPFR_RNDN);
    bool in = view_inside_bulbs(cx, cy, r, width, height);
    mpfr_clear(cx);
    mpfr_clear(cy);
    mpfr_clear(r);
    return in;
}

// A point of the cardioid's boundary (parameter t), moved by `inward`
// towards the cardioid's centre 0.
std::complex<long double> near_boundary(long double t, long double inward)
{
    std::complex<long double> u(cosl(t), sinl(t));
    std::complex<long double> b = u / 2.0L - u * u / 4.0L;
    return b - inward * b / std::abs(b);
}

TEST(Bulbs, WholeViews)
{
    std::complex<long double> close = near_boundary(1.0L, 1e-9L);
    struct
    {
        const char *name;
        long double x, y;
        const char *radius;
        bool inside;
    } cases[] = {
        {"deep in the cardioid", -0.1L, 0, "1e-20", true},
        {"deep in the period-2 disc", -1, 0, "1e-10", true},
        {"off the axis in the cardioid", 0.1L, 0.3L, "1e-30", true},
        {"1e-9 inside the cardioid, far smaller view", close.real(), close.imag(), "1e-12", true},
        {"1e-9 inside the cardioid, view across the boundary", close.real(), close.imag(), "1e-8",
         false},
        {"where cardioid and disc touch", -0.75L, 0, "1e-20", false},
        {"the cusp", 0.25L, 0, "1e-20", false},
        {"seahorse valley", -0.7436438870371587L, 0.1318259042053119L, "1e-20", false},
        {"outside", 0.3L, 0, "1e-20", false},
        {"the tip", -2, 0, "1e-20", false},
        {"inside, but wide enough for the test per pixel", -0.1L, 0, "1e-3", false},
        {"deep in the disc, beyond the range of doubles", -1.01L, 0.02L, "1e-400", true},
        {"a zero radius", -0.1L, 0, "0", false},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(inside(c.x, c.y, c.radius), c.inside) << c.name;
    }
}

TEST(Bulbs, EveryPointOfAViewFoundInsideIsInside)
{
    // centres across both components, each with views from wide to tiny
    int checked = 0;
    for (int k = 0; k < 400; ++k)
    {
        long double x = -1.3L + 1.6L * (k % 20) / 19, y = 0.6L * (k / 20) / 19;
        for (const char *radius : {"1e-7", "1e-9", "1e-12"})
        {
            if (!inside(x, y, radius))
            {
                continue;
            }
            // the circle through the view's corners, at 16 : 9
            long double r = strtold(radius, NULL) * sqrtl(1 + (128.0L / 72) * (128.0L / 72));
            for (int j = 0; j < 64; ++j)
            {
                long double a = 2 * M_PI * j / 64;
                EXPECT_TRUE(inside_cardioid_or_disc(x + r * cosl(a), y + r * sinl(a)))
                    << x << " " << y << " " << radius;
            }
            checked += 1;
        }
    }
    // most of the centres lie inside one of the two components
    EXPECT_GT(checked, 300);
}

} // namespace
