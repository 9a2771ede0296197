// Zoom frames: halving radii from 128 about a fixed centre, and their log lines.
#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "zoom.h"

TEST(Zoom, ThreeFramesHalveFrom128AndKeepTheCentre)
{
    mpfr_t cx, cy;
    mpfr_init2(cx, 300);
    mpfr_init2(cy, 300);
    // Forty significant digits need about 133 bits, more than a double holds, so a centre passed
    // through double would fail the equality checks below.
    mpfr_set_str(cx, "-1.7490970203520201416508491985018745883", 10, MPFR_RNDN);
    mpfr_set_str(cy, "0.0000000000000000000000000000013", 10, MPFR_RNDN);
    struct zoom z;
    zoom_begin(&z, 3, cx, cy);
    // The frame index starts one before the first, so the first zoom_next moves it to 0.
    EXPECT_EQ(-1, z.frame);
    double radii[] = {128, 64, 32};
    std::string log = capture_log(LOG_INFO, [&] {
        for (int k = 0; k < 3; ++k)
        {
            // A failed ASSERT here returns from the lambda only; the checks after capture_log
            // still run.
            ASSERT_TRUE(zoom_next(&z));
            EXPECT_EQ(k, z.frame);
            EXPECT_EQ(radii[k], mpfr_get_d(z.radius, MPFR_RNDN));
            EXPECT_EQ(300, mpfr_get_prec(z.centerx));
            EXPECT_TRUE(mpfr_equal_p(cx, z.centerx));
            EXPECT_TRUE(mpfr_equal_p(cy, z.centery));
        }
        EXPECT_FALSE(zoom_next(&z));
        // Asking again after the end must still give false, leave the radius at 32 and log nothing
        // more.
        EXPECT_FALSE(zoom_next(&z));
    });
    EXPECT_EQ(32, mpfr_get_d(z.radius, MPFR_RNDN));
    EXPECT_EQ("INFO\tzoom    1/3\nINFO\tzoom    2/3\nINFO\tzoom    3/3\n", log);
    zoom_end(&z);
    zoom_end(&z);
    mpfr_clear(cx);
    mpfr_clear(cy);
}

TEST(Zoom, DeepFramesStayExactPowersOfTwo)
{
    mpfr_t c;
    mpfr_init2(c, 53);
    mpfr_set_d(c, 0.25, MPFR_RNDN);
    struct zoom z;
    zoom_begin(&z, 1100, c, c);
    int frames = 0;
    while (zoom_next(&z))
    {
        ++frames;
    }
    EXPECT_EQ(1100, frames);
    // Frame k has radius 2^(7 - k); frame 1099 is 2^-1092, below double range.
    EXPECT_EQ(0, mpfr_cmp_ui_2exp(z.radius, 1, -1092));
    zoom_end(&z);
    mpfr_clear(c);
}

TEST(Zoom, NoFramesMeansNoNext)
{
    mpfr_t c;
    mpfr_init2(c, 53);
    mpfr_set_d(c, 0, MPFR_RNDN);
    // Zeroed because zoom_end runs before any zoom_begin.
    struct zoom z = {};
    zoom_end(&z);
    zoom_begin(&z, 0, c, c);
    EXPECT_FALSE(zoom_next(&z));
    // The starting radius is twice 128, so the first halving would yield 128.
    EXPECT_EQ(256, mpfr_get_d(z.radius, MPFR_RNDN));
    zoom_end(&z);
    mpfr_clear(c);
}
