// The series approximation on a real context: how far it skips on deep views,
// which evaluation path it takes, and that skipping changes no pixel that
// matters.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "gl_context.h"
#include "logging.h"
#include "direct_helpers.h"
#include "direct_helpers.h"
#include "perturb_helpers.h"

namespace {

const int W = 64;
const int H = 36;

class PerturbApprox : public testing::Test {
  protected:
    int errors_before = 0;
    void SetUp() override
    {
        ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
        errors_before = opengl_error_printout_count;
    }
    void TearDown() override
    {
        EXPECT_EQ(opengl_error_printout_count, errors_before);
    }
};

// The log lines written at DEBUG while `f` runs.
template <typename F> std::vector<std::string> debug_lines(F f)
{
    std::string text = capture_log(LOG_DEBUG, f);
    std::vector<std::string> lines;
    const char *p = text.c_str();
    while (*p)
    {
        const char *e = strchr(p, '\n');
        size_t n = e ? (size_t)(e - p + 1) : strlen(p);
        lines.push_back(std::string(p, n));
        p += n;
    }
    return lines;
}

bool has_line(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines)
    {
        if (l == line)
        {
            return true;
        }
    }
    return false;
}

// The skip reported by the "approx skip" line, or -1 when there is none.
int skip_of(const std::vector<std::string> &lines)
{
    for (const std::string &l : lines)
    {
        int n = 0;
        char rest[4] = "";
        if (sscanf(l.c_str(), "DEBUG\tapprox skip: %d%1[\n]", &n, rest) == 2)
        {
            EXPECT_EQ(l, "DEBUG\tapprox skip: " + std::to_string(n) + "\n");
            return n;
        }
    }
    return -1;
}

struct path_case
{
    pert_view view;
    bool series;
    int min_skip, max_skip; // the skip expected
    const char *path;       // the evaluation path's line
};

const path_case path_cases[] = {
    {{"i_1e-20", "0", "1", "1e-20"}, true, 2, 1000, "DEBUG\tapprox GPU\n"},
    {{"i_1e-200", "0", "1", "1e-200"}, true, 2, 10000, "DEBUG\tapprox GPU (scaled)\n"},
    {{"i_1e-20_off", "0", "1", "1e-20"}, false, 0, 0, "DEBUG\tapprox GPU\n"},
    // the reference's next iterate 2 + 10i is beyond |z|^2 = 5: the first
    // candidate fails
    {{"outside", "2", "2", "1e-20"}, true, 1, 1, "DEBUG\tapprox GPU\n"},
};

TEST_F(PerturbApprox, SkipAndPathOfTheFirstPass)
{
    for (const path_case &k : path_cases)
    {
        SCOPED_TRACE(k.view.name);
        struct render s;
        pert_open(&s, true, W, H, k.view, k.series, 0.02);
        std::vector<std::string> lines = debug_lines([&] { pert_start_pass(&s); });
        int skip = skip_of(lines);
        EXPECT_GE(skip, k.min_skip);
        EXPECT_LE(skip, k.max_skip);
        EXPECT_TRUE(has_line(lines, k.path));
        EXPECT_EQ(s.active_count, (GLuint)(W * H));
        EXPECT_FALSE(s.fpxx_approx.too_deep);
        pert_close(&s);
    }
}

// Without the approximation every point starts from its first iterate: the
// deviation is its offset, the derivative deviation 0, the count 1, and the
// step starts from Z = P, dZ = 1.
TEST_F(PerturbApprox, WithoutSeriesPointsStartAtTheirFirstIterate)
{
    const pert_view view = {"i_1e-20", "0", "1", "1e-20"};
    struct render s;
    pert_open(&s, true, W, H, view, false, 0.02);
    pert_start_pass(&s);
    ASSERT_EQ(s.active_count, (GLuint)(W * H));
    std::vector<point_state> state = read_state(&s, s.points.current, true);
    std::vector<float> seeds = read_seeds(W, H);
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(s.options.centerx));
    mpfr_sub(t, s.options.centerx, s.refs->head->x, MPFR_RNDN);
    double ox = mpfr_get_d(t, MPFR_RNDN);
    mpfr_sub(t, s.options.centery, s.refs->head->y, MPFR_RNDN);
    double oy = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    double r = 1e-20;
    int wrong = 0;
    for (int p = 0; p < W * H; ++p)
    {
        const point_state &q = state[(size_t)p];
        double x = r * seeds[4 * (size_t)p] + ox, y = r * seeds[4 * (size_t)p + 1] + oy;
        wrong += !(fabs(q.z[0] - x) <= 1e-12 * r && fabs(q.z[1] - y) <= 1e-12 * r && q.n == 1 &&
                   q.status == status_live && q.dz[0] == 0 && q.dz[1] == 0 && q.glitches == 0 &&
                   q.reference == 0);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(mpfr_equal_p(s.fpxx_step.zx, s.refs->head->x));
    EXPECT_TRUE(mpfr_equal_p(s.fpxx_step.zy, s.refs->head->y));
    EXPECT_EQ(mpfr_cmp_ui(s.fpxx_step.dzx, 1), 0);
    EXPECT_EQ(mpfr_cmp_ui(s.fpxx_step.dzy, 0), 0);
    pert_close(&s);
}

// With the approximation on, the coefficients keep u = 2b and v = 3c.
TEST_F(PerturbApprox, DerivativeSeriesFollowsTheValueSeries)
{
    const pert_view view = {"i_1e-60", "0", "1", "1e-60"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    pert_start_pass(&s);
    // the values are mantissas with binary exponents when they leave the
    // double range: compare them on the exponent of the value series
    const double(*v)[2] = s.fpxx_approx.values;
    const int *e = s.fpxx_approx.exponents;
    for (int l = 0; l < 2; ++l)
    {
        double u = ldexp(v[3][l], e[3] - e[1]), w = ldexp(v[4][l], e[4] - e[2]);
        EXPECT_NEAR(u, 2 * v[1][l], 1e-12 * fabs(u) + 1e-300);
        EXPECT_NEAR(w, 3 * v[2][l], 1e-12 * fabs(w) + 1e-300);
    }
    pert_close(&s);
}

const pert_view same_views[] = {
    {"i_1e-20", "0", "1", "1e-20"},
    {"i_1e-60", "0", "1", "1e-60"},
    {"i_1e-200", "0", "1", "1e-200"},
};

TEST_F(PerturbApprox, SkippingChangesNoImage)
{
    for (const pert_view &v : same_views)
    {
        SCOPED_TRACE(v.name);
        std::vector<float> images[2];
        for (int k = 0; k < 2; ++k)
        {
            struct render s;
            pert_open(&s, true, W, H, v, k == 1, 0.02);
            enum find_ref_t outcome;
            pert_run_image(&s, &outcome);
            images[k] = pert_read_result(W, H);
            pert_close(&s);
        }
        int different = 0;
        for (size_t p = 0; p < images[0].size(); p += 4)
        {
            float a = images[0][p], b = images[1][p];
            bool same = (a > 0) == (b > 0) && (!(a > 0) || fabs(a - b) <= 1e-3);
            different += !same;
        }
        EXPECT_LE(different, W * H / 100);
    }
}

} // namespace

namespace {

// Below the double range the offsets of the pixels round to zero: the
// approximation warns and flags the view as too deep, in the first pass only.
TEST_F(PerturbApprox, OffsetsBelowTheDoubleRangeAreTooDeep)
{
    const pert_view view = {"i_1e-330", "0", "1", "1e-330"};
    struct render s;
    pert_open(&s, true, 8, 4, view, true, 0.02);
    EXPECT_EQ(capture_log(LOG_WARN, [&] { pert_start_pass(&s); }),
              "WARN\tapprox delta(z)_0 == 0, rendering will probably fail\n");
    EXPECT_TRUE(s.fpxx_approx.too_deep);
    pert_run_steps(&s);
    // a later pass clears the flag whatever it finds
    s.pass = 1;
    std::vector<float> glitched((size_t)8 * 4 * 4, 0.0f);
    for (size_t p = 0; p < glitched.size(); p += 4)
    {
        glitched[p] = 5;
        glitched[p + 3] = 1;
    }
    glActiveTexture(GL_TEXTURE1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 4, GL_RGBA, GL_FLOAT, glitched.data());
    pert_start_pass(&s);
    EXPECT_EQ(s.active_count, 32u);
    EXPECT_FALSE(s.fpxx_approx.too_deep);
    pert_close(&s);
}

} // namespace

namespace {

// The scaled series (coefficients beyond the double range, as mantissas and
// binary exponents) seeds every point with a d + b d^2 + c d^3 at its offset
// d, also where a part of d is zero: with the centre pixel of an odd-sized
// image as reference, the middle row has d.y = 0, the middle column d.x = 0.
// Checked against the series in long double from the same coefficients.
TEST_F(PerturbApprox, ScaledSeriesSeedsOffsetsWithAZeroPart)
{
    const int w = 15, h = 9;
    const pert_view view = {"i_1e-200", "0", "1", "1e-200"};
    struct render s;
    pert_open(&s, true, w, h, view, true, 0.02);
    // the centre pixel as reference: its offset is exactly 0
    s.refs = ref_set_new();
    ref_set_insert(s.refs, s.options.centerx, s.options.centery);
    pert_start_pass(&s);
    ASSERT_TRUE(s.fpxx_approx.scaled);
    ASSERT_GT(s.fpxx_approx.iters, 1);
    std::vector<point_state> state = read_state(&s, s.points.current, true);
    std::vector<float> seeds = read_seeds(w, h);
    typedef long double ld;
    auto coefficient = [&](int k, ld *x, ld *y) {
        *x = ldexpl(s.fpxx_approx.values[k][0], s.fpxx_approx.exponents[k]);
        *y = ldexpl(s.fpxx_approx.values[k][1], s.fpxx_approx.exponents[k]);
    };
    int wrong = 0, zero_parts = 0;
    for (int p = 0; p < w * h; ++p)
    {
        ld dx = 1e-200L * seeds[4 * (size_t)p], dy = 1e-200L * seeds[4 * (size_t)p + 1];
        zero_parts += dx == 0 || dy == 0;
        // a d + b d^2 + c d^3, and u d + v d^2 + w d^3 for the derivative
        for (int series = 0; series < 2; ++series)
        {
            ld zx = 0, zy = 0, px = dx, py = dy;
            for (int k = 0; k < 3; ++k)
            {
                ld cx, cy;
                coefficient(3 * series + k, &cx, &cy);
                zx += cx * px - cy * py;
                zy += cx * py + cy * px;
                ld nx = px * dx - py * dy;
                py = px * dy + py * dx;
                px = nx;
            }
            const double *got = series == 0 ? state[(size_t)p].z : state[(size_t)p].dz;
            ld tolerance = 1e-12L * (fabsl(zx) + fabsl(zy)) + 1e-300L * 1e-300L;
            bool close = fabsl(got[0] - zx) <= tolerance && fabsl(got[1] - zy) <= tolerance;
            if (!close && wrong < 5)
            {
                ADD_FAILURE() << "pixel " << p % w << "," << p / w << " d = " << (double)dx << ", "
                              << (double)dy << (series ? " dz " : " z ") << got[0] << ", "
                              << got[1] << " want " << (double)zx << ", " << (double)zy;
            }
            wrong += !close;
        }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_GE(zero_parts, w);
    pert_close(&s);
}

} // namespace
