// View geometry and precision: bit counts, pixel-to-plane mapping, radius rule.
#include <math.h>

#include <gtest/gtest.h>

#include "utility.h"

namespace
{

// Checks the numeric rules behind a view: how many bits a radius calls for, which radii are valid,
// and where a pixel lands in the plane. The number struct owns one MPFR value parsed from decimal
// text, 53 bits wide unless told otherwise, and supplies the radii and centres. Tests that need
// exact powers of two, special values or output slots initialise and clear raw mpfr_t variables
// themselves.
struct number
{
    mpfr_t x;
    number(const char *s, mpfr_prec_t bits = 53)
    {
        mpfr_init2(x, bits);
        mpfr_set_str(x, s, 10, MPFR_RNDN);
    }
    ~number()
    {
        mpfr_clear(x);
    }
};

} // namespace

TEST(Utility, PxbitsFigures)
{
    // At height 1080 the expected figure is 14 minus the radius's MPFR exponent: 1e-10 has
    // exponent -33 and gives 47, while 1e10 has 34 and gives -20, so negative results are
    // legitimate.
    struct
    {
        const char *radius;
        double height;
        int bits;
    } cases[] = {
        {"2", 1080, 12},   {"1", 1080, 13},       {"2", 720, 11},
        {"1e-10", 1080, 47}, {"1e-300", 1080, 1010}, {"1e10", 1080, -20},
    };
    for (auto &c : cases)
    {
        number r(c.radius);
        EXPECT_EQ(c.bits, pxbits(r.x, c.height)) << c.radius << " " << c.height;
    }
}

TEST(Utility, PrecisionForRadius)
{
    struct
    {
        const char *radius;
        mpfr_prec_t bits;
    } cases[] = {
        {"2", 53}, {"1", 53}, {"1e-12", 56}, {"1e-100", 349},
    };
    for (auto &c : cases)
    {
        number r(c.radius);
        EXPECT_EQ(c.bits, precision_for_radius(r.x)) << c.radius;
    }
    mpfr_t r;
    mpfr_init2(r, 53);
    // The expected values follow 17 minus the exponent, with a floor of 53. MPFR mantissas start
    // at 0.5, so 2^-37 has exponent -36 and just meets the floor; halving it needs one more bit.
    mpfr_set_ui_2exp(r, 1, -37, MPFR_RNDN);
    EXPECT_EQ(53, precision_for_radius(r));
    mpfr_set_ui_2exp(r, 1, -38, MPFR_RNDN);
    EXPECT_EQ(54, precision_for_radius(r));
    mpfr_clear(r);
}

TEST(UtilityDeathTest, PrecisionForInvalidRadiusAsserts)
{
    number zero("0");
    // The pattern is a regular expression matched against the dying child's error output, hence
    // the escaped parentheses.
    EXPECT_DEATH(precision_for_radius(zero.x), "radius_is_valid\\(radius\\)");
}

TEST(Utility, RadiusIsValid)
{
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_set_zero(r, 1);
    EXPECT_FALSE(radius_is_valid(r));
    mpfr_set_zero(r, -1);
    EXPECT_FALSE(radius_is_valid(r));
    mpfr_set_d(r, -1e-300, MPFR_RNDN);
    EXPECT_FALSE(radius_is_valid(r));
    mpfr_set_inf(r, 1);
    EXPECT_FALSE(radius_is_valid(r));
    mpfr_set_nan(r);
    EXPECT_FALSE(radius_is_valid(r));
    mpfr_set_ui_2exp(r, 1, mpfr_get_emin() - 1, MPFR_RNDN); // smallest positive number
    EXPECT_TRUE(mpfr_number_p(r) && mpfr_sgn(r) > 0);
    EXPECT_TRUE(radius_is_valid(r));
    mpfr_clear(r);
}

TEST(Utility, PixelCoordinateCentreAndCorner)
{
    number cx("-0.75", 100), cy("0.125", 90), r("1.5");
    mpfr_t x, y;
    mpfr_init2(x, 53);
    mpfr_init2(y, 53);
    pixel_coordinate(x, y, 128, 72, cx.x, cy.x, r.x, 64, 36);
    // The outputs went in with 53 bits; each comes back with 8 more than its own centre, 100 and
    // 90.
    EXPECT_EQ(108, mpfr_get_prec(x));
    EXPECT_EQ(98, mpfr_get_prec(y));
    EXPECT_EQ(0, mpfr_cmp(x, cx.x));
    EXPECT_EQ(0, mpfr_cmp(y, cy.x));
    pixel_coordinate(x, y, 128, 72, cx.x, cy.x, r.x, 0, 0);
    // Top-left corner: centre - radius * width / height, centre + radius.
    EXPECT_EQ(-0.75 - 1.5 * 128.0 / 72.0, mpfr_get_d(x, MPFR_RNDN));
    EXPECT_EQ(0.125 + 1.5, mpfr_get_d(y, MPFR_RNDN));
    // The bottom-right pixel centre: row grows downwards, imaginary part up.
    pixel_coordinate(x, y, 128, 72, cx.x, cy.x, r.x, 127.5, 71.5);
    // Column 127.5 lies 63.5 pixels right of the middle, and 63.5 * 3 / 72 is about 2.646.
    EXPECT_NEAR(-0.75 + 1.5 * (255.0 - 128) / 72, mpfr_get_d(x, MPFR_RNDN), 1e-15);
    EXPECT_NEAR(0.125 + 1.5 * (72 - 143.0) / 72, mpfr_get_d(y, MPFR_RNDN), 1e-15);
    mpfr_clear(x);
    mpfr_clear(y);
}

TEST(Utility, MaxOfTwo)
{
    EXPECT_EQ(53, max(53, 12));
    EXPECT_EQ(60, max(53, 60));
    EXPECT_EQ(-1, max(-1, -1));
}
