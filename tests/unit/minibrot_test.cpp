// The sliced search for the nearest minibrot, checked against an MPFR Newton
// iteration written out in the test: the period, the nucleus to a small
// fraction of the minibrot's size and the size itself, from views at
// several depths; views without a minibrot find none.
#include <math.h>

#include <gtest/gtest.h>

#include "../oracle/nucleus_oracle.h"
#include "minibrot.h"
#include "stopwatch.h"
#include "utility.h"

namespace
{

const int W = 128, H = 72;

// A search around the window position (px, py) of a view.
struct search
{
    mpfr_t cx, cy, r, x, y;
    struct minibrot m;
    search(const char *sx, const char *sy, const char *sr, double px, double py)
    {
        mpfr_inits2(200, cx, cy, x, y, (mpfr_ptr)0);
        mpfr_init2(r, 53);
        mpfr_set_str(cx, sx, 10, MPFR_RNDN);
        mpfr_set_str(cy, sy, 10, MPFR_RNDN);
        mpfr_set_str(r, sr, 10, MPFR_RNDN);
        pixel_coordinate(x, y, W, H, cx, cy, r, px, py);
        minibrot_begin(&m, x, y, cx, cy, r, W, H, 100000);
    }
    ~search()
    {
        minibrot_end(&m);
        mpfr_clears(cx, cy, r, x, y, (mpfr_ptr)0);
    }
    // Runs it to the end in slices of `seconds`; counts the calls.
    enum minibrot_status run(double seconds, int *calls)
    {
        enum minibrot_status s = minibrot_working;
        for (*calls = 0; s == minibrot_working; ++*calls)
        {
            s = minibrot_run(&m, counter_now() + (int64_t)(seconds * counter_frequency()));
        }
        return s;
    }
};

const char *const seahorse_x = "-0.743643887037158704752191506114774";
const char *const seahorse_y = "0.131825904205311970493132056385139";

} // namespace

TEST(Minibrot, FindsTheNucleusAndSizeOfTheNearestMinibrot)
{
    struct
    {
        const char *what, *x, *y, *r;
        unsigned period;
    } cases[] = {
        {"period-4 island at 1e-2", "-1.94", "0", "0.01", 4},
        {"seahorse valley at 1e-12", seahorse_x, seahorse_y, "1e-12", 998},
        {"seahorse valley at 1e-30 (perturbation)", seahorse_x, seahorse_y, "1e-30", 8007},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        search s(c.x, c.y, c.r, W / 2.0, H / 2.0);
        int calls = 0;
        ASSERT_EQ(minibrot_found, s.run(1, &calls));
        EXPECT_EQ(c.period, s.m.period);
        // The oracle starts where the search did, at four times its precision.
        char *x0 = NULL, *y0 = NULL;
        mpfr_asprintf(&x0, "%Re", s.x);
        mpfr_asprintf(&y0, "%Re", s.y);
        oracle::nucleus n;
        oracle::find_nucleus(n, x0, y0, c.period, 4 * s.m.prec);
        mpfr_free_str(x0);
        mpfr_free_str(y0);
        ASSERT_TRUE(n.converged);
        EXPECT_LT(oracle::distance_in_sizes(n, s.m.nx, s.m.ny), 1e-3);
        EXPECT_NEAR(1, mpfr_get_d(s.m.size, MPFR_RNDN) / mpfr_get_d(n.size, MPFR_RNDN), 1e-6);
        // precise enough for a view a few times that size
        EXPECT_GE(s.m.prec, view_bits(n.x, n.y, n.size, H) + 16);
        oracle::clear_nucleus(n);
    }
}

TEST(Minibrot, SlicesGiveTheSameResultAsOneRun)
{
    search whole(seahorse_x, seahorse_y, "1e-30", W / 2.0, H / 2.0);
    search sliced(seahorse_x, seahorse_y, "1e-30", W / 2.0, H / 2.0);
    int calls = 0;
    ASSERT_EQ(minibrot_found, whole.run(100, &calls));
    ASSERT_EQ(minibrot_found, sliced.run(0.0002, &calls));
    EXPECT_GT(calls, 10);
    EXPECT_EQ(whole.m.period, sliced.m.period);
    EXPECT_TRUE(mpfr_equal_p(whole.m.nx, sliced.m.nx));
    EXPECT_TRUE(mpfr_equal_p(whole.m.ny, sliced.m.ny));
    EXPECT_TRUE(mpfr_equal_p(whole.m.size, sliced.m.size));
    // A deadline already passed lets no work through.
    search late(seahorse_x, seahorse_y, "1e-30", W / 2.0, H / 2.0);
    EXPECT_EQ(minibrot_working, minibrot_run(&late.m, 1));
    EXPECT_EQ(0, late.m.m);
}

TEST(Minibrot, ViewsWithoutAMinibrotFindNone)
{
    struct
    {
        const char *what, *x, *y, *r;
    } cases[] = {
        {"far exterior", "1.5", "1.5", "0.1"},
        // the point's component is the main cardioid, whose nucleus 0 is
        // outside the view
        {"inside the main cardioid", "-0.2", "0", "0.01"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        search s(c.x, c.y, c.r, W / 2.0, H / 2.0);
        int calls = 0;
        EXPECT_EQ(minibrot_none, s.run(1, &calls));
    }
}

TEST(Minibrot, SizeEstimateOfKnownComponents)
{
    // The whole set (period 1) has size 1 by this measure; the period-3
    // island about 0.019.
    search s("-1.7548776662466927", "0", "0.05", W / 2.0, H / 2.0);
    int calls = 0;
    ASSERT_EQ(minibrot_found, s.run(1, &calls));
    EXPECT_EQ(3u, s.m.period);
    EXPECT_NEAR(0.019035515913132, mpfr_get_d(s.m.size, MPFR_RNDN), 1e-9);
    EXPECT_EQ(1, fe_to_double(minibrot_size_estimate(fec_from_doubles(1, 0),
                                                     fec_from_doubles(1, 0))));
}

TEST(Minibrot, EndIsSafeOnAZeroedRecordAndTwice)
{
    struct minibrot m;
    memset(&m, 0, sizeof(m));
    minibrot_end(&m);
    search s("-1.94", "0", "0.01", W / 2.0, H / 2.0);
    minibrot_end(&s.m);
    // the search's own end then runs on the cleared record
}
