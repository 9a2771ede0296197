// Points proven interior by the perturbation method, judged by a long double
// loop iterated far beyond the pass's budget: at a deep minibrot, whose
// nucleus is the reference, and across the boundary of a bulb whose nucleus
// lies outside the view, where the reference is only caught by its cycle.
#include <math.h>
#include <stdio.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "direct_helpers.h"
#include "perturb_helpers.h"

namespace
{

// Whether c = ref + d escapes within `cap` iterations of a long double loop.
bool escapes_long(long double cx, long double cy, long cap)
{
    long double zx = 0, zy = 0;
    for (long n = 0; n < cap; ++n)
    {
        long double x2 = zx * zx, y2 = zy * zy;
        if (x2 + y2 > (long double)pert_er2)
        {
            return true;
        }
        zy = 2 * zx * zy + cy;
        zx = x2 - y2 + cx;
    }
    return false;
}

// escapes_long for the points ref + offsets[k], on a few threads.
std::vector<char> escapes_all(long double rx, long double ry,
                              const std::vector<std::vector<double>> &offsets, long cap)
{
    std::vector<char> out(offsets.size(), 0);
    const size_t threads = 6;
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
    {
        pool.emplace_back([&, t]() {
            for (size_t k = t; k < offsets.size(); k += threads)
            {
                out[k] = escapes_long(rx + offsets[k][0], ry + offsets[k][1], cap);
            }
        });
    }
    for (std::thread &t : pool)
    {
        t.join();
    }
    return out;
}

// A view, the period of the cycle its reference repeats with, whether that
// reference is a nucleus (else it is only caught by the cycle), and the least
// share of its interior the pass proves.
struct periodic_view
{
    pert_view view;
    int period;
    bool nucleus;
    double share;
};

// One pass at the view, on the path with one reference a pass or on the
// rebasing one, whose reference orbit ends at the nucleus's period or with
// a lasso where it has closed its cycle.
void expect_proven_points_never_escape(const periodic_view &v, bool rebase)
{
    int errors_before = opengl_error_printout_count;
    const pert_view &view = v.view;
    const int W = 128, H = 72;
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02, rebase);
    pert_start_pass(&s);
    if (v.nucleus || !rebase)
    {
        ASSERT_EQ(v.period, s.reference_period);
    }
    int steps = 0;
    while (s.idle.f && steps < 20000)
    {
        s.idle.f(&s);
        steps += 1;
    }
    EXPECT_TRUE(s.done);
    if (rebase)
    {
        EXPECT_TRUE(s.fpxx_bla.orbit.final);
        EXPECT_EQ(!v.nucleus, s.fpxx_bla.orbit.lasso);
        EXPECT_EQ(v.period, s.fpxx_bla.orbit.length - s.fpxx_bla.orbit.wrap);
    }
    // the offsets from the reference of the pixels proven interior and of
    // those still live, from the seeds the stages read
    std::vector<point_state> state = read_state(&s, s.points.current, true);
    std::vector<float> seeds = read_seeds(W, H);
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(s.options.centerx));
    mpfr_sub(t, s.options.centerx, s.refs->head->x, MPFR_RNDN);
    double ox = mpfr_get_d(t, MPFR_RNDN);
    mpfr_sub(t, s.options.centery, s.refs->head->y, MPFR_RNDN);
    double oy = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    double r = mpfr_get_d(s.options.radius, MPFR_RNDN);
    std::vector<std::vector<double>> proven, left;
    for (size_t k = 0; k < state.size(); ++k)
    {
        std::vector<double> d = {r * (double)seeds[4 * k] + ox, r * (double)seeds[4 * k + 1] + oy};
        if (state[k].status == status_interior)
        {
            proven.push_back(d);
        }
        else if (state[k].status == status_live)
        {
            left.push_back(d);
        }
    }
    EXPECT_EQ(proven.size(), (size_t)s.proven_interior);
    EXPECT_EQ(left.size(), (size_t)s.active_count);
    long double rx = mpfr_get_ld(s.refs->head->x, MPFR_RNDN);
    long double ry = mpfr_get_ld(s.refs->head->y, MPFR_RNDN);
    pert_close(&s);
    EXPECT_GT(proven.size(), 300u);
    const long cap = 1L << 20;
    std::vector<char> esc = escapes_all(rx, ry, proven, cap);
    int wrong = 0;
    for (size_t k = 0; k < proven.size(); ++k)
    {
        if (esc[k])
        {
            wrong += 1;
            ADD_FAILURE() << "point proven interior escapes: offset " << proven[k][0] << " + "
                          << proven[k][1] << " i";
        }
    }
    EXPECT_EQ(0, wrong);
    std::vector<char> left_esc = escapes_all(rx, ry, left, cap);
    size_t interior_left = 0;
    for (char e : left_esc)
    {
        interior_left += !e;
    }
    double share = (double)proven.size() / (double)(proven.size() + interior_left);
    printf("view %s: %zu proven interior, %zu interior left unproven: %.1f %% proven\n",
           view.name, proven.size(), interior_left, 100 * share);
    EXPECT_GT(share, v.share);
    EXPECT_EQ(opengl_error_printout_count, errors_before);
}

TEST(PerturbPeriodicity, PointsProvenInteriorNeverEscape)
{
    ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
    const periodic_view views[] = {
        // the minibrot of period 14 on the real axis near -2, about 1e-15
        // across; long double resolves its pixels (spacing 4e-17) to about
        // 1e-19
        {{"period 14", "-1.999999944849281454176", "0", "1.5e-15"}, 14, true, 0.8},
        // the period-3 bulb where it meets the exterior, its nucleus 0.08
        // away: the centre lies 0.006 inside the boundary (the search's
        // square of half-side 0.005 around it surrounds no nucleus), the
        // right edge 0.003 beyond it
        {{"period 3 edge", "-0.03944389368964010379692", "0.7675253936617597974826", "5e-3"}, 3,
         false, 0.5},
    };
    for (const periodic_view &v : views)
    {
        for (bool rebase : {false, true})
        {
            SCOPED_TRACE(std::string(v.view.name) +
                         (rebase ? ", rebasing" : ", one reference a pass"));
            expect_proven_points_never_escape(v, rebase);
        }
    }
}

} // namespace
