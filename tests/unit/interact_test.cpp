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

namespace {

// A view as text with every digit of its numbers, and the centre's precisions.
std::string view_text(const mpfr_t x, const mpfr_t y, const mpfr_t r)
{
    char *s = NULL;
    mpfr_asprintf(&s, "%Re %Re %Re %ld %ld", x, y, r, (long)mpfr_get_prec(x),
                  (long)mpfr_get_prec(y));
    std::string t = s;
    mpfr_free_str(s);
    return t;
}

std::string view_text()
{
    return view_text(interact.centerx, interact.centery, interact.radius);
}

// The view shown on screen, as the poller holds it, at its precisions.
struct shown_view
{
    mpfr_t x, y, r;
    shown_view()
    {
        mpfr_inits2(mpfr_get_prec(interact.centerx), x, (mpfr_ptr)0);
        mpfr_inits2(mpfr_get_prec(interact.centery), y, (mpfr_ptr)0);
        mpfr_inits2(mpfr_get_prec(interact.radius), r, (mpfr_ptr)0);
        copy();
    }
    ~shown_view()
    {
        mpfr_clears(x, y, r, (mpfr_ptr)0);
    }
    void copy()
    {
        mpfr_set_prec(x, mpfr_get_prec(interact.centerx));
        mpfr_set_prec(y, mpfr_get_prec(interact.centery));
        mpfr_set_prec(r, mpfr_get_prec(interact.radius));
        mpfr_set(x, interact.centerx, MPFR_RNDN);
        mpfr_set(y, interact.centery, MPFR_RNDN);
        mpfr_set(r, interact.radius, MPFR_RNDN);
    }
};

// What the poller does with a change of view: the view shown before a new
// gesture goes into the history (and, as text, into `seen`).
void take(shown_view &shown, unsigned &kept, std::vector<std::string> &seen)
{
    if (interact.updated)
    {
        if (!interact.from_history && interact.gesture != kept)
        {
            seen.push_back(view_text(shown.x, shown.y, shown.r));
            history_push(&interact.history, shown.x, shown.y, shown.r);
            kept = interact.gesture;
        }
        interact.from_history = false;
        interact.updated = false;
        shown.copy();
    }
}

} // namespace

TEST(Interact, BackGoesThroughTheHistoryExactly)
{
    navigation nav("-0.75", "0.1", "1.5");
    // five changes of view, one of them deep enough for more bits
    shown_view shown;
    unsigned kept = 0;
    std::vector<std::string> seen;
    interact_mouse(b_left, 100, 200, false, true);
    take(shown, kept, seen);
    interact_keyboard(k_right, true, false);
    take(shown, kept, seen);
    for (int k = 0; k < 12; ++k)
    {
        interact_mouse(b_left, 700.25, 300.5, true, true);
    }
    // twelve clicks between two looks of the poller: one view shown
    take(shown, kept, seen);
    interact_mouse(b_middle, 10, 10, false, false);
    take(shown, kept, seen);
    interact_mouse(b_down, 640, 360, false, false);
    take(shown, kept, seen);
    ASSERT_EQ(5u, seen.size());
    ASSERT_GT(mpfr_get_prec(interact.centerx), 53);
    for (int k = (int)seen.size() - 1; k >= 0; --k)
    {
        interact_keyboard(k_back, false, false);
        EXPECT_TRUE(interact.updated);
        take(shown, kept, seen);
        EXPECT_EQ(seen[(size_t)k], view_text()) << k;
    }
    std::string log = capture_log(LOG_NOTICE, [] { interact_keyboard(k_back, false, false); });
    EXPECT_EQ("NOTICE\tno earlier view\n", log);
    EXPECT_FALSE(interact.updated);
    EXPECT_EQ("-7.5000000000000000e-01 1.0000000000000001e-01 1.5000000000000000e+00 53 53",
              view_text());
}

TEST(Interact, AHeldButtonZoomsOnAtASteadySpeedAfterTheClick)
{
    navigation nav("0", "0", "1");
    snapshot before;
    double t = 100;
    interact_motion(320, 180);
    interact_press(b_left, 320, 180, false, false, false, t);
    // the click's step at once
    EXPECT_NEAR(0.7071067811865476, radius_ratio(before), 1e-15);
    interact.updated = false;
    // nothing more before the hold delay
    interact_tick(t + 0.2, 0);
    EXPECT_FALSE(interact.updated);
    EXPECT_TRUE(interact_animating());
    // then 4 steps a second, at frames of any length
    for (double s = 0.25; s <= 1.25 + 1e-9; s += 0.03125)
    {
        interact_tick(t + s, 0);
    }
    EXPECT_TRUE(interact.updated);
    EXPECT_NEAR(pow(0.7071067811865476, 1 + 4), radius_ratio(before), 1e-9);
    // the point under the pointer stays put
    mpfr_t x, y, bx, by;
    mpfr_inits2(200, x, y, bx, by, (mpfr_ptr)0);
    interact_coord(x, y, 320, 180);
    before.point(bx, by, 320, 180);
    EXPECT_NEAR(0, diff_in(x, bx, before.pixel()), 1e-6);
    EXPECT_NEAR(0, diff_in(y, by, before.pixel()), 1e-6);
    mpfr_clears(x, y, bx, by, (mpfr_ptr)0);
    // Ctrl and Shift multiply the speed; the right button zooms out
    interact_release(b_left, 320, 180);
    EXPECT_FALSE(interact_animating());
    snapshot held;
    interact_press(b_right, 320, 180, true, true, false, t + 2);
    for (double s = 0.25; s <= 0.5 + 1e-9; s += 0.03125)
    {
        interact_tick(t + 2 + s, 0);
    }
    EXPECT_NEAR(1, radius_ratio(held) / pow(0.7071067811865476, -50 * (1 + 4 * 0.25)), 1e-9);
    interact_release(b_right, 320, 180);
    // after the release nothing moves
    snapshot released;
    interact.updated = false;
    interact_tick(t + 5, 0);
    EXPECT_FALSE(interact.updated);
}

TEST(Interact, MiddleOrSpaceLeftButtonDragsOrRecentresOnRelease)
{
    navigation nav("-0.5", "0.25", "0.5");
    snapshot before;
    mpfr_t px, py;
    mpfr_inits2(200, px, py, (mpfr_ptr)0);
    before.point(px, py, 200, 100);
    interact_press(b_middle, 200, 100, false, false, false, 10);
    EXPECT_FALSE(interact.updated);
    // the point pressed follows the pointer
    interact_motion(260, 140);
    interact_tick(11, 0);
    EXPECT_TRUE(interact.updated);
    mpfr_t x, y;
    mpfr_inits2(200, x, y, (mpfr_ptr)0);
    interact_coord(x, y, 260, 140);
    EXPECT_NEAR(0, diff_in(x, px, before.pixel()), 1e-9);
    EXPECT_NEAR(0, diff_in(y, py, before.pixel()), 1e-9);
    EXPECT_TRUE(mpfr_equal_p(before.r, interact.radius));
    interact_release(b_middle, 260, 140);
    EXPECT_FALSE(interact_animating());
    // a press and release without motion recentres on the point pressed
    snapshot dragged;
    mpfr_t qx, qy;
    mpfr_inits2(200, qx, qy, (mpfr_ptr)0);
    dragged.point(qx, qy, 1000, 600);
    interact.updated = false;
    interact_press(b_middle, 1000, 600, false, false, false, 12);
    interact_motion(1001, 601);
    interact_release(b_middle, 1001, 601);
    EXPECT_TRUE(interact.updated);
    EXPECT_NEAR(0, diff_in(interact.centerx, qx, dragged.pixel()), 1e-9);
    EXPECT_NEAR(0, diff_in(interact.centery, qy, dragged.pixel()), 1e-9);

    // the left button with Space held drags the same way, and does not zoom
    snapshot recentred;
    interact_press(b_left, 100, 100, false, false, true, 13);
    EXPECT_TRUE(mpfr_equal_p(recentred.r, interact.radius));
    interact_motion(90, 120);
    interact_tick(14, 0);
    interact_release(b_left, 90, 120);
    EXPECT_FALSE(interact_animating());
    EXPECT_NEAR(10, diff_in(interact.centerx, recentred.x, recentred.pixel()), 1e-9);
    EXPECT_NEAR(20, diff_in(interact.centery, recentred.y, recentred.pixel()), 1e-9);
    EXPECT_TRUE(mpfr_equal_p(recentred.r, interact.radius));
    mpfr_clears(px, py, x, y, qx, qy, (mpfr_ptr)0);
}

TEST(Interact, NearestMinibrotFliesThereInASecondAndCanBeCancelled)
{
    // the pointer on the period-4 island of the real axis
    navigation nav("-1.94", "0", "0.01");
    interact_motion(611.2, H / 2.0);
    std::string log = capture_log(LOG_NOTICE, [] {
        interact_keyboard(k_find_minibrot, false, false);
        double t = 50;
        for (int k = 0; k < 200 && (interact_animating() || k == 0); ++k, t += 0.02)
        {
            interact_tick(t, 0);
        }
        EXPECT_LT(t, 50 + 1.2);
    });
    EXPECT_EQ(0u, log.find("NOTICE\tlooking for the minibrot nearest the pointer\n"
                           "NOTICE\tnearest minibrot: period 4, size 9.9163e-04\n"
                           "NOTICE\tarrived at the minibrot of period 4\n"))
        << log;
    EXPECT_NEAR(-1.9407998065294847, mpfr_get_d(interact.centerx, MPFR_RNDN), 1e-15);
    EXPECT_EQ(0, mpfr_cmp_d(interact.centery, 0));
    EXPECT_NEAR(4 * 9.91628e-4, mpfr_get_d(interact.radius, MPFR_RNDN), 1e-8);

    // Space stops the search before anything moves
    snapshot there;
    interact.updated = false;
    interact_motion(10, 10);
    log = capture_log(LOG_NOTICE, [] {
        interact_keyboard(k_find_minibrot, false, false);
        interact_keyboard(k_cancel, false, false);
        interact_tick(100, 0);
    });
    EXPECT_EQ("NOTICE\tminibrot search cancelled\n", log);
    EXPECT_FALSE(interact.updated);
    EXPECT_FALSE(interact_animating());
    EXPECT_TRUE(mpfr_equal_p(there.x, interact.centerx));
}

TEST(Interact, NoMinibrotInTheViewMovesNothing)
{
    navigation nav("1.5", "1.5", "0.1");
    snapshot before;
    std::string log = capture_log(LOG_NOTICE, [] {
        interact_keyboard(k_find_minibrot, false, false);
        for (int k = 0; k < 100 && interact_animating(); ++k)
        {
            interact_tick(k * 0.02, 0);
        }
    });
    EXPECT_EQ("NOTICE\tlooking for the minibrot nearest the pointer\n"
              "NOTICE\tno minibrot found in the view\n",
              log);
    EXPECT_FALSE(interact.updated);
    EXPECT_TRUE(mpfr_equal_p(before.x, interact.centerx));
    EXPECT_TRUE(mpfr_equal_p(before.r, interact.radius));
}
