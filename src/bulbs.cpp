// Whole views inside the main cardioid or the period-2 disc (bulbs.h).
//
// A view deep inside the interior has nothing that escapes and, on the
// perturbation paths, no cycle test that catches it soon: without this test
// its pass would iterate until the orbit texture is full. The test bounds
// the view by the disc around its centre through its corners and asks that
// the function whose sign decides membership stays negative over all of it:
// its value at the centre, plus the largest change over the disc (gradient
// at the centre and a bound of the second derivatives), plus a margin for
// the rounding of the evaluation in long double.
#include "bulbs.h"

#include <float.h>
#include <math.h>

// Views wider than this are left to the tests per pixel.
static const long double widest = 1e-6L;
// Covers the rounding of the centre to long double and of the evaluation.
static const long double rounding = 1e-15L;

// Negative exactly inside the main cardioid: with x' = x - 1/4 and
// q = x'^2 + y^2, q (q + x') - y^2 / 4. Its second derivatives stay below
// 1000 in norm where |x'|, |y| <= 4.
static bool disc_in_cardioid(long double x, long double y, long double r)
{
    long double xp = x - 0.25L;
    if (fabsl(xp) > 3 || fabsl(y) > 3)
    {
        return false;
    }
    long double q = xp * xp + y * y;
    long double f = q * (q + xp) - y * y / 4;
    long double fx = 2 * xp * (q + xp) + q * (2 * xp + 1);
    long double fy = 2 * y * (2 * q + xp) - y / 2;
    long double gradient = sqrtl(fx * fx + fy * fy) + 1000 * r;
    return f + gradient * r + rounding < 0;
}

// Negative exactly inside the period-2 disc: (x + 1)^2 + y^2 - 1/16, whose
// second derivatives are 2.
static bool disc_in_disc2(long double x, long double y, long double r)
{
    long double u = x + 1;
    long double g = u * u + y * y - 0.0625L;
    long double gradient = 2 * sqrtl(u * u + y * y) + 2 * r;
    return g + gradient * r + rounding < 0;
}

bool view_inside_bulbs(mpfr_srcptr cx, mpfr_srcptr cy, mpfr_srcptr radius, int width, int height)
{
    if (mpfr_sgn(radius) <= 0 || width <= 0 || height <= 0)
    {
        return false;
    }
    // in long double, whose range holds radii far below that of doubles;
    // one below even that is taken as its smallest positive number
    long double radius_ld = mpfr_get_ld(radius, MPFR_RNDU);
    if (!(radius_ld > 0))
    {
        radius_ld = LDBL_TRUE_MIN;
    }
    long double aspect = (long double)width / height;
    long double r = radius_ld * sqrtl(1 + aspect * aspect);
    if (!(r <= widest))
    {
        return false;
    }
    long double x = mpfr_get_ld(cx, MPFR_RNDN), y = mpfr_get_ld(cy, MPFR_RNDN);
    return disc_in_cardioid(x, y, r) || disc_in_disc2(x, y, r);
}
