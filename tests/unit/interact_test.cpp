// View navigation: zooming about the pointer, recentring, panning, settings
// keys and the precision that follows the zoom depth.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "interact.h"

namespace {

const int W = 1280, H = 720;

// Starts navigation in a W x H window on the given view and ends it after the test.
struct navigation
{
    navigation(const char *cx, const char *cy, const char *r, mpfr_prec_t prec = 53,
               double weight = 0, bool show_glitches = false)
    {
        mpfr_t x, y, rr;
        mpfr_inits2(prec, x, y, (mpfr_ptr)0);
        mpfr_init2(rr, 53);
        mpfr_set_str(x, cx, 10, MPFR_RNDN);
        mpfr_set_str(y, cy, 10, MPFR_RNDN);
        mpfr_set_str(rr, r, 10, MPFR_RNDN);
        interact_begin(W, H, x, y, rr, weight, show_glitches);
        mpfr_clears(x, y, rr, (mpfr_ptr)0);
    }
    ~navigation()
    {
        interact_end();
    }
};

// Copy of the current view at a generous precision.
struct snapshot
{
    mpfr_t x, y, r;
    snapshot()
    {
        mpfr_inits2(400, x, y, r, (mpfr_ptr)0);
        mpfr_set(x, interact.centerx, MPFR_RNDN);
        mpfr_set(y, interact.centery, MPFR_RNDN);
        mpfr_set(r, interact.radius, MPFR_RNDN);
    }
    ~snapshot()
    {
        mpfr_clears(x, y, r, (mpfr_ptr)0);
    }
    // The plane point at window position (px, py) of this view, written out
    // independently: one pixel is 2r/H, y grows downwards in the window.
    void point(mpfr_t px_out, mpfr_t py_out, double px, double py) const
    {
        mpfr_t s;
        mpfr_init2(s, 400);
        mpfr_mul_d(s, r, 2.0 / H, MPFR_RNDN);
        mpfr_mul_d(px_out, s, px - W / 2.0, MPFR_RNDN);
        mpfr_add(px_out, px_out, x, MPFR_RNDN);
        mpfr_mul_d(py_out, s, H / 2.0 - py, MPFR_RNDN);
        mpfr_add(py_out, py_out, y, MPFR_RNDN);
        mpfr_clear(s);
    }
    // One window pixel in the plane, as a double.
    double pixel() const
    {
        return 2 * mpfr_get_d(r, MPFR_RNDN) / H;
    }
};

// (a - b) / unit as a double, the difference taken at high precision.
double diff_in(const mpfr_t a, const mpfr_t b, double unit)
{
    mpfr_t d;
    mpfr_init2(d, 400);
    mpfr_sub(d, a, b, MPFR_RNDN);
    double r = mpfr_get_d(d, MPFR_RNDN) / unit;
    mpfr_clear(d);
    return r;
}

double radius_ratio(const snapshot &before)
{
    mpfr_t q;
    mpfr_init2(q, 53);
    mpfr_div(q, interact.radius, before.r, MPFR_RNDN);
    double r = mpfr_get_d(q, MPFR_RNDN);
    mpfr_clear(q);
    return r;
}

// log2 of the radius rounded down, read from the exponent (radius = m 2^e, m in [0.5, 1)).
long floor_log2(const mpfr_t r)
{
    return (long)mpfr_get_exp(r) - 1;
}

} // namespace

TEST(Interact, BeginCopiesTheViewAtItsPrecision)
{
    navigation nav("-1.74909702035202014165084919850187458", "0.0000000000000000123", "1e-12", 160,
                   -2, true);
    EXPECT_EQ(160, mpfr_get_prec(interact.centerx));
    EXPECT_EQ(160, mpfr_get_prec(interact.centery));
    EXPECT_EQ(53, mpfr_get_prec(interact.radius));
    mpfr_t x;
    mpfr_init2(x, 160);
    mpfr_set_str(x, "-1.74909702035202014165084919850187458", 10, MPFR_RNDN);
    EXPECT_TRUE(mpfr_equal_p(x, interact.centerx));
    mpfr_clear(x);
    EXPECT_EQ(0, mpfr_cmp_d(interact.radius, 1e-12));
    EXPECT_EQ(-2, interact.weight);
    EXPECT_TRUE(interact.show_glitches);
    EXPECT_FALSE(interact.updated || interact.quit || interact.save_screenshot);
    EXPECT_EQ(W, interact.width);
    EXPECT_EQ(H, interact.height);
}

TEST(Interact, ClickAtTheWindowCentreScalesTheRadius)
{
    struct
    {
        enum button b;
        bool shift, ctrl;
        double ratio;
    } cases[] = {
        {b_left, false, false, 0.7071067811865476},
        {b_right, false, false, 1 / 0.7071067811865476},
        {b_up, false, false, 0.7071067811865476},
        {b_down, false, false, 1 / 0.7071067811865476},
        {b_left, true, false, pow(2, -2.5)},
        {b_left, false, true, 1.0 / 32},
        {b_up, false, true, 1.0 / 32},
        {b_left, true, true, pow(2, -25)},
        {b_right, true, true, pow(2, 25)},
        {b_down, true, false, pow(2, 2.5)},
    };
    for (auto &c : cases)
    {
        navigation nav("-0.75", "0.1", "1.5");
        snapshot before;
        interact_mouse(c.b, W / 2.0, H / 2.0, c.shift, c.ctrl);
        EXPECT_NEAR(c.ratio, radius_ratio(before), c.ratio * 1e-13)
            << c.b << " " << c.shift << c.ctrl;
        // The centre stays, to a tiny fraction of the new pixel spacing.
        snapshot after;
        EXPECT_NEAR(0, diff_in(after.x, before.x, after.pixel()), 1e-6);
        EXPECT_NEAR(0, diff_in(after.y, before.y, after.pixel()), 1e-6);
        EXPECT_TRUE(interact.updated);
    }
}

TEST(Interact, ZoomKeepsThePointUnderThePointer)
{
    struct
    {
        enum button b;
        bool shift, ctrl;
        double px, py;
    } cases[] = {
        {b_left, false, false, 0, 0},       {b_left, false, false, W, 0},
        {b_left, false, true, 0, H},        {b_left, true, true, W, H},
        {b_right, false, false, 0, 0},      {b_down, false, true, W, H},
        {b_up, true, false, 100.5, 600.25},
    };
    for (auto &c : cases)
    {
        navigation nav("-0.75", "0.1", "1.5");
        snapshot before;
        mpfr_t bx, by, ax, ay;
        mpfr_inits2(400, bx, by, ax, ay, (mpfr_ptr)0);
        before.point(bx, by, c.px, c.py);
        interact_mouse(c.b, c.px, c.py, c.shift, c.ctrl);
        snapshot after;
        after.point(ax, ay, c.px, c.py);
        // Within rounding: a 53-bit centre seen through pixels 2^25 times smaller.
        EXPECT_NEAR(0, diff_in(ax, bx, after.pixel()), 1e-4) << c.px << "," << c.py;
        EXPECT_NEAR(0, diff_in(ay, by, after.pixel()), 1e-4) << c.px << "," << c.py;
        // The view really moved: the centre is not where it was.
        EXPECT_GT(fabs(diff_in(after.x, before.x, after.pixel())) +
                      fabs(diff_in(after.y, before.y, after.pixel())),
                  1.0);
        mpfr_clears(bx, by, ax, ay, (mpfr_ptr)0);
    }
}

TEST(Interact, MiddleClickRecentresOnThePointer)
{
    struct
    {
        double px, py;
    } cases[] = {{320, 180}, {0, 0}, {W, H}, {1000.5, 17.25}};
    for (auto &c : cases)
    {
        navigation nav("-0.75", "0.1", "1.5");
        snapshot before;
        mpfr_t bx, by;
        mpfr_inits2(400, bx, by, (mpfr_ptr)0);
        before.point(bx, by, c.px, c.py);
        interact_mouse(b_middle, c.px, c.py, true, true);
        EXPECT_NEAR(0, diff_in(interact.centerx, bx, before.pixel()), 1e-6);
        EXPECT_NEAR(0, diff_in(interact.centery, by, before.pixel()), 1e-6);
        EXPECT_TRUE(mpfr_equal_p(before.r, interact.radius));
        EXPECT_TRUE(interact.updated);
        mpfr_clears(bx, by, (mpfr_ptr)0);
    }
}

TEST(Interact, ArrowKeysPanByWindowPixels)
{
    struct
    {
        enum key k;
        bool shift, ctrl;
        double dx, dy; // expected move in window pixels, dy towards larger imaginary part
    } cases[] = {
        {k_left, false, false, -10, 0}, {k_right, false, false, 10, 0},
        {k_up, false, false, 0, 10},    {k_down, false, false, 0, -10},
        {k_up, false, true, 0, 100},    {k_left, false, true, -100, 0},
        {k_right, true, false, 50, 0},  {k_down, true, true, 0, -500},
    };
    for (auto &c : cases)
    {
        navigation nav("-0.75", "0.1", "1.5");
        snapshot before;
        interact_keyboard(c.k, c.shift, c.ctrl);
        EXPECT_NEAR(c.dx, diff_in(interact.centerx, before.x, before.pixel()), 1e-6) << c.k;
        EXPECT_NEAR(c.dy, diff_in(interact.centery, before.y, before.pixel()), 1e-6) << c.k;
        EXPECT_TRUE(mpfr_equal_p(before.r, interact.radius));
        EXPECT_TRUE(interact.updated);
    }
}

TEST(Interact, PageKeysZoomAboutTheCentre)
{
    struct
    {
        enum key k;
        bool shift, ctrl;
        double ratio;
    } cases[] = {
        {k_zoom_in, false, false, 0.7071067811865476},
        {k_zoom_out, false, false, 1 / 0.7071067811865476},
        {k_zoom_in, false, true, 1.0 / 32},
        {k_zoom_out, true, false, pow(2, 2.5)},
    };
    for (auto &c : cases)
    {
        navigation nav("0.2501", "-0.0000123", "0.001");
        snapshot before;
        interact_keyboard(c.k, c.shift, c.ctrl);
        snapshot after;
        EXPECT_NEAR(c.ratio, radius_ratio(before), c.ratio * 1e-13) << c.k;
        EXPECT_NEAR(0, diff_in(after.x, before.x, after.pixel()), 1e-6);
        EXPECT_NEAR(0, diff_in(after.y, before.y, after.pixel()), 1e-6);
        EXPECT_TRUE(interact.updated);
    }
}

TEST(Interact, DigitKeysChooseTheWeight)
{
    struct
    {
        enum key k;
        double weight;
    } cases[] = {
        {k_weight_0, 5}, {k_weight_1, -4}, {k_weight_2, -3}, {k_weight_3, -2}, {k_weight_4, -1},
        {k_weight_5, 0}, {k_weight_6, 1},  {k_weight_7, 2},  {k_weight_8, 3},  {k_weight_9, 4},
    };
    for (auto &c : cases)
    {
        navigation nav("0", "0", "2", 53, 0.5);
        snapshot before;
        interact_keyboard(c.k, true, true);
        EXPECT_EQ(c.weight, interact.weight) << c.k;
        // Recolouring only: the view is untouched.
        EXPECT_FALSE(interact.updated);
        EXPECT_TRUE(mpfr_equal_p(before.r, interact.radius));
    }
}

TEST(Interact, RequestsAreRaisedByKeysAndClearedByReset)
{
    navigation nav("0", "0", "2", 53, 1.5, true);
    interact_keyboard(k_quit, false, false);
    EXPECT_TRUE(interact.quit);
    EXPECT_FALSE(interact.save_screenshot);
    interact_keyboard(k_save_screenshot, false, false);
    EXPECT_TRUE(interact.save_screenshot);
    EXPECT_FALSE(interact.updated);
    interact_keyboard(k_zoom_in, false, false);
    EXPECT_TRUE(interact.updated);
    interact_reset();
    EXPECT_FALSE(interact.quit || interact.save_screenshot || interact.updated);
    // Settings are not requests: reset keeps them.
    EXPECT_EQ(1.5, interact.weight);
    EXPECT_TRUE(interact.show_glitches);
}

TEST(Interact, GlitchToggleLogsTheNewState)
{
    navigation nav("0", "0", "2");
    std::string log = capture_log(LOG_NOTICE, [] {
        interact_keyboard(k_show_glitches, false, false);
        EXPECT_TRUE(interact.show_glitches);
        interact_keyboard(k_show_glitches, true, false);
        EXPECT_FALSE(interact.show_glitches);
    });
    EXPECT_EQ("NOTICE\tshow glitches: yes\nNOTICE\tshow glitches: no\n", log);
    EXPECT_FALSE(interact.updated);
}

TEST(Interact, CentrePrecisionFollowsTheZoomDepth)
{
    navigation nav("-0.75", "0.1", "1.5");
    // Ctrl-clicks a little off centre, so the centre needs its new bits.
    while (mpfr_cmp_d(interact.radius, 1e-30) > 0)
    {
        interact_mouse(b_left, W / 2.0 + 3.25, H / 2.0 - 7.5, false, true);
    }
    // Bits to tell the 720 rows apart: 2 + ceil(log2 720) - floor(log2 radius).
    long expected = 2 + 10 - floor_log2(interact.radius);
    ASSERT_GT(expected, 53);
    EXPECT_EQ(expected, mpfr_get_prec(interact.centerx));
    EXPECT_EQ(expected, mpfr_get_prec(interact.centery));

    // At that depth a pan still moves by its pixels' worth, to the resolution
    // the precision gives: one unit in the last place is under a tenth of a pixel.
    snapshot before;
    interact_keyboard(k_right, false, false);
    EXPECT_NEAR(10, diff_in(interact.centerx, before.x, before.pixel()), 0.1);
    EXPECT_NEAR(0, diff_in(interact.centery, before.y, before.pixel()), 0.1);
    interact_mouse(b_middle, 0, 0, false, false);
    EXPECT_EQ(expected, mpfr_get_prec(interact.centerx));

    // Zooming back out gives the bits back, down to 53.
    while (mpfr_cmp_d(interact.radius, 1) < 0)
    {
        interact_mouse(b_right, W / 2.0, H / 2.0, true, true);
    }
    EXPECT_EQ(53, mpfr_get_prec(interact.centerx));
    EXPECT_EQ(53, mpfr_get_prec(interact.centery));
}

TEST(Interact, EndIsSafeBeforeBeginAndTwice)
{
    memset(&interact, 0, sizeof(interact));
    interact_end();
    navigation nav("0", "0", "2");
    interact_end();
    EXPECT_EQ(0, mpfr_get_prec(interact.radius));
    // The navigation's own end then runs on the cleared record.
}
