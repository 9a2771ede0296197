// Tile views of a big image, their order and their log lines.
#include <math.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "tiling.h"

namespace {

// Checks that a tiling cuts one big view into tiles with the right order, centres, radius,
// precision and log lines. Each test builds a view, which owns three MPFR numbers from constructor
// to destructor, and passes them to tiling_begin. tiling_next then moves the record to the next
// tile, updating column, row, centre and radius, and returns false once the grid is used up;
// tiling_end closes the run. Expected positions are worked out here from pixel offsets in the big
// image.
struct view
{
    mpfr_t x, y, r;
    view(const char *cx, const char *cy, const char *radius, mpfr_prec_t prec = 53)
    {
        mpfr_init2(x, prec);
        mpfr_init2(y, prec);
        mpfr_init2(r, 53);
        mpfr_set_str(x, cx, 10, MPFR_RNDN);
        mpfr_set_str(y, cy, 10, MPFR_RNDN);
        mpfr_set_str(r, radius, 10, MPFR_RNDN);
    }
    ~view()
    {
        mpfr_clear(x);
        mpfr_clear(y);
        mpfr_clear(r);
    }
};

} // namespace

TEST(Tiling, TwoByTwoOverUnitDisc)
{
    view v("0", "0", "1");
    struct tiling t;
    tiling_begin(&t, 2, 2, 640, 480, v.x, v.y, v.r);
    // The big image is 1280x960 with radius 1, so a pixel spans 2/960. Tile centres lie 320 pixels
    // across and 240 pixels up or down from the middle, which gives 2/3 and 0.5.
    struct
    {
        int col, row;
        double x, y;
    } tiles[] = {
        {0, 0, -2.0 / 3, 0.5},
        {1, 0, 2.0 / 3, 0.5},
        {0, 1, -2.0 / 3, -0.5},
        {1, 1, 2.0 / 3, -0.5},
    };
    for (auto &e : tiles)
    {
        ASSERT_TRUE(tiling_next(&t));
        EXPECT_EQ(e.col, t.col);
        EXPECT_EQ(e.row, t.row);
        EXPECT_NEAR(e.x, mpfr_get_d(t.centerx, MPFR_RNDN), 1e-15);
        EXPECT_NEAR(e.y, mpfr_get_d(t.centery, MPFR_RNDN), 1e-15);
        EXPECT_EQ(0.5, mpfr_get_d(t.radius, MPFR_RNDN));
    }
    EXPECT_FALSE(tiling_next(&t));
    EXPECT_FALSE(tiling_next(&t));
    tiling_end(&t);
}

TEST(Tiling, GridsCoverTheBigImageRowByRow)
{
    struct
    {
        int cols, rows, width, height;
    } grids[] = {
        {1, 1, 128, 72}, {3, 2, 128, 72}, {1, 3, 100, 50}, {4, 1, 33, 77}, {2, 5, 7, 3},
    };
    // Centre given with more bits than a double: tile centres keep them.
    view v("-0.7500000000000000000000000000001", "0.1", "1.5", 120);
    for (auto &g : grids)
    {
        struct tiling t;
        tiling_begin(&t, g.cols, g.rows, g.width, g.height, v.x, v.y, v.r);
        double W = (double)g.width * g.cols, H = (double)g.height * g.rows;
        // The radius is half the view's height, so the 1.5 must match the one given to v. For the
        // 3x2 grid H is 144 and a pixel spans 1/48.
        double spacing = 2 * 1.5 / H;
        for (int row = 0; row < g.rows; ++row)
        {
            for (int col = 0; col < g.cols; ++col)
            {
                ASSERT_TRUE(tiling_next(&t)) << g.cols << "x" << g.rows;
                EXPECT_EQ(col, t.col);
                EXPECT_EQ(row, t.row);
                // Offset of the tile centre from the big centre, in pixels of the big image.
                double ox = (col + 0.5) * g.width - W / 2;
                // Rows grow downwards but y grows upwards, hence the reversed sign: row 0 of the
                // 3x2 grid gives 72 - 36 = 36 pixels, or 0.75 above the centre.
                double oy = H / 2 - (row + 0.5) * g.height;
                mpfr_t d;
                mpfr_init2(d, 200);
                // Subtracting in MPFR before rounding to double keeps cancellation error out of
                // the difference.
                mpfr_sub(d, t.centerx, v.x, MPFR_RNDN);
                EXPECT_NEAR(ox * spacing, mpfr_get_d(d, MPFR_RNDN), 1e-13);
                mpfr_sub(d, t.centery, v.y, MPFR_RNDN);
                EXPECT_NEAR(oy * spacing, mpfr_get_d(d, MPFR_RNDN), 1e-13);
                mpfr_clear(d);
                EXPECT_EQ(128, mpfr_get_prec(t.centerx));
                EXPECT_EQ(128, mpfr_get_prec(t.centery));
                // Same pixel spacing as the big image.
                EXPECT_NEAR(spacing, 2 * mpfr_get_d(t.radius, MPFR_RNDN) / g.height, 1e-16);
            }
        }
        EXPECT_FALSE(tiling_next(&t)) << g.cols << "x" << g.rows;
        EXPECT_FALSE(tiling_next(&t)) << g.cols << "x" << g.rows;
        tiling_end(&t);
    }
}

TEST(Tiling, OneByOneIsTheBigView)
{
    view v("-1.25", "0.375", "0.0625");
    // Zeroed because tiling_end runs on it before tiling_begin does; the other tests begin first
    // and leave the record uninitialised.
    struct tiling t = {};
    tiling_end(&t); // teardown of a record that was never begun
    tiling_begin(&t, 1, 1, 128, 72, v.x, v.y, v.r);
    ASSERT_TRUE(tiling_next(&t));
    // The three inputs are exact in binary, so a single tile has to match them without any
    // tolerance.
    EXPECT_TRUE(mpfr_equal_p(v.x, t.centerx));
    EXPECT_TRUE(mpfr_equal_p(v.y, t.centery));
    EXPECT_TRUE(mpfr_equal_p(v.r, t.radius));
    EXPECT_FALSE(tiling_next(&t));
    tiling_end(&t);
    tiling_end(&t);
}

TEST(Tiling, LogsNumberedTiles)
{
    view v("0", "0", "2");
    struct tiling t;
    tiling_begin(&t, 3, 2, 128, 72, v.x, v.y, v.r);
    std::string log = capture_log(LOG_INFO, [&] {
        // Seven calls give six lines: the last one returns false and logs nothing.
        while (tiling_next(&t))
        {
        }
    });
    EXPECT_EQ("INFO\ttile    1/6\nINFO\ttile    2/6\nINFO\ttile    3/6\n"
              "INFO\ttile    4/6\nINFO\ttile    5/6\nINFO\ttile    6/6\n",
              log);
    tiling_end(&t);
}

TEST(Tiling, HugeGridsCountAndPlaceTilesWithoutOverflow)
{
    // 100000 x 100000 tiles: more tiles, and a wider big image, than int holds.
    view v("0", "0", "1");
    struct tiling t;
    tiling_begin(&t, 100000, 100000, 128000, 72, v.x, v.y, v.r);
    std::string log = capture_log(LOG_INFO, [&] { ASSERT_TRUE(tiling_next(&t)); });
    EXPECT_EQ("INFO\ttile    1/10000000000\n", log);
    // Top left tile: half a tile in from the big image's left and top edges.
    double W = 128000.0 * 100000, H = 72.0 * 100000;
    // This comes to -1777.76 and the y value below to 0.99999; the larger magnitude gets the wider
    // tolerance.
    EXPECT_NEAR(2 * (64000 - W / 2) / H, mpfr_get_d(t.centerx, MPFR_RNDN), 1e-6);
    EXPECT_NEAR(2 * (H / 2 - 36) / H, mpfr_get_d(t.centery, MPFR_RNDN), 1e-12);
    EXPECT_EQ(1e-5, mpfr_get_d(t.radius, MPFR_RNDN));
    tiling_end(&t);
}
