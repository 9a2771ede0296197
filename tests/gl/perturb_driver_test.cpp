// The perturbation driver and its seeding stage on a real context: the first
// reference, the trackers of a pass and across passes, and which pixels a
// later pass computes again.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "logging.h"
#include "direct_helpers.h"
#include "perturb_helpers.h"

namespace {

const int W = 64;
const int H = 36;

class PerturbDriver : public testing::Test {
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

// The real nucleus of period 3, the root of c^3 + 2c^2 + c + 1 near -1.75,
// by Newton's method here.
void period3_nucleus(mpfr_t c)
{
    mpfr_t f, d, t;
    mpfr_inits2(mpfr_get_prec(c), f, d, t, (mpfr_ptr)0);
    mpfr_set_d(c, -1.75, MPFR_RNDN);
    for (int k = 0; k < 20; ++k)
    {
        // f = ((c + 2) c + 1) c + 1, d = (3c + 4) c + 1
        mpfr_add_ui(f, c, 2, MPFR_RNDN);
        mpfr_mul(f, f, c, MPFR_RNDN);
        mpfr_add_ui(f, f, 1, MPFR_RNDN);
        mpfr_mul(f, f, c, MPFR_RNDN);
        mpfr_add_ui(f, f, 1, MPFR_RNDN);
        mpfr_mul_ui(d, c, 3, MPFR_RNDN);
        mpfr_add_ui(d, d, 4, MPFR_RNDN);
        mpfr_mul(d, d, c, MPFR_RNDN);
        mpfr_add_ui(d, d, 1, MPFR_RNDN);
        mpfr_div(t, f, d, MPFR_RNDN);
        mpfr_sub(c, c, t, MPFR_RNDN);
    }
    mpfr_clears(f, d, t, (mpfr_ptr)0);
}

double distance(const mpfr_t a, const mpfr_t b)
{
    mpfr_t t;
    mpfr_init2(t, 256);
    mpfr_sub(t, a, b, MPFR_RNDN);
    double d = fabs(mpfr_get_d(t, MPFR_RNDN));
    mpfr_clear(t);
    return d;
}

TEST_F(PerturbDriver, FirstReferenceIsTheNucleusInTheBox)
{
    mpfr_t nucleus;
    mpfr_init2(nucleus, 256);
    period3_nucleus(nucleus);
    // the view centre is a third of the radius off the nucleus
    char cx[128];
    mpfr_snprintf(cx, sizeof(cx), "%.60Rf", nucleus);
    std::string centre = std::string(cx) + "000000000000000000003";
    const pert_view view = {"near nucleus", centre.c_str(), "1e-20", "1e-19"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    pert_start_pass(&s);
    ASSERT_TRUE(s.refs && s.refs->head);
    EXPECT_EQ(s.refs->head->next, nullptr);
    EXPECT_LT(distance(s.refs->head->x, nucleus), 1e-24);
    EXPECT_LT(fabs(mpfr_get_d(s.refs->head->y, MPFR_RNDN)), 1e-24);
    pert_close(&s);
    mpfr_clear(nucleus);
}

TEST_F(PerturbDriver, FirstReferenceFallsBackToTheCentrePixel)
{
    // the box escapes at once: no period
    const pert_view view = {"outside", "2", "2", "1e-20"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    pert_start_pass(&s);
    ASSERT_TRUE(s.refs && s.refs->head);
    // centre of pixel (W/2, H/2): one half pixel right of and below the centre
    mpfr_t x, y;
    mpfr_inits2(200, x, y, (mpfr_ptr)0);
    mpfr_set_str(x, "1e-20", 10, MPFR_RNDN);
    mpfr_div_ui(x, x, H, MPFR_RNDN);
    mpfr_ui_sub(y, 2, x, MPFR_RNDN);
    mpfr_add_ui(x, x, 2, MPFR_RNDN);
    EXPECT_LT(distance(s.refs->head->x, x), 1e-4 * 2e-20 / H);
    EXPECT_LT(distance(s.refs->head->y, y), 1e-4 * 2e-20 / H);
    mpfr_clears(x, y, (mpfr_ptr)0);
    pert_close(&s);
}

TEST_F(PerturbDriver, TrackersAcrossPasses)
{
    const pert_view view = {"outside", "2", "2", "1e-20"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    pert_start_pass(&s);
    EXPECT_EQ(s.last_active_count, W * H);
    EXPECT_EQ(s.completion2.iteration_target, 4);
    EXPECT_EQ(s.completion.iteration_target, 1);
    EXPECT_FALSE(s.all_done);
    int steps = pert_run_steps(&s);
    EXPECT_GE(steps, 1);
    EXPECT_EQ(s.idle.f, nullptr);
    EXPECT_TRUE(s.done);
    // every pixel escaped clean: a later pass seeds nothing, which ends the
    // image, and its first step ends the pass
    std::vector<float> r = pert_read_result(W, H);
    int clean = 0;
    for (size_t p = 0; p < r.size(); p += 4)
    {
        clean += r[p] > 0 && r[p + 3] == 0;
    }
    ASSERT_EQ(clean, W * H);
    s.pass = 1;
    pert_start_pass(&s);
    EXPECT_EQ(s.active_count, 0u);
    EXPECT_TRUE(s.all_done);
    EXPECT_EQ(s.last_active_count, 0);
    EXPECT_EQ(pert_run_steps(&s), 1);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(s.idle.f, nullptr);
    pert_close(&s);
}

TEST_F(PerturbDriver, FirstPassMarksEveryPixel)
{
    const pert_view view = {"i", "0", "1", "1e-20"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    pert_start_pass(&s);
    EXPECT_EQ(s.active_count, (GLuint)(W * H));
    std::vector<float> r = pert_read_result(W, H);
    int marked = 0;
    for (size_t p = 0; p < r.size(); p += 4)
    {
        marked += r[p] == -1 && r[p + 1] == 0 && r[p + 2] == 0 && r[p + 3] == 0;
    }
    EXPECT_EQ(marked, W * H);
    pert_close(&s);
}

struct seed_case
{
    const char *name;
    float iters, de, angle, error; // the pixel before the pass
    bool chosen;
    float after_iters; // iteration value right after seeding
};

const seed_case seed_cases[] = {
    {"escaped and glitched", 12.5f, 3, 1, 2, true, -12.5f},
    {"escaped, NaN glitch count", 7.25f, 3, 1, NAN, true, -7.25f},
    {"escaped clean", 9.5f, 3, 1, 0, false, 9.5f},
    {"not escaped, glitched", -4, 0, 0, 2, false, -4},
    {"iteration value 0, glitched", 0, 0, 0, 1, false, 0},
};

TEST_F(PerturbDriver, LaterPassSeedsTheEscapedGlitchedPixels)
{
    const pert_view view = {"i", "0", "1", "1e-20"};
    struct render s;
    pert_open(&s, true, W, H, view, true, 0.02);
    // a result texture where pixel k of the table sits in row k from the top,
    // column 3 + k; every other pixel escaped clean
    std::vector<float> data((size_t)W * H * 4, 0.0f);
    for (size_t p = 0; p < data.size(); p += 4)
    {
        data[p] = 20;
    }
    const int n = sizeof(seed_cases) / sizeof(seed_cases[0]);
    int expected = 0;
    for (int k = 0; k < n; ++k)
    {
        float *t = &data[((size_t)(H - 1 - k) * W + 3 + k) * 4];
        t[0] = seed_cases[k].iters;
        t[1] = seed_cases[k].de;
        t[2] = seed_cases[k].angle;
        t[3] = seed_cases[k].error;
        expected += seed_cases[k].chosen;
    }
    glActiveTexture(GL_TEXTURE1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGBA, GL_FLOAT, data.data());
    const struct render_options *o = &s.options;
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, W, H, 1);
    GLuint count = 0;
    // without the approximation every chosen point starts at z = d, its
    // parameter offset from the reference
    mpfr_t zx, zy, dzx, dzy;
    mpfr_inits2(53, zx, zy, dzx, dzy, (mpfr_ptr)0);
    fpxx_approx_do(&s.fpxx_approx, zx, zy, dzx, dzy, 1, H, o->radius, o->centerx, o->centery,
                   false);
    mpfr_clears(zx, zy, dzx, dzy, (mpfr_ptr)0);
    fpxx_init_do(&s.fpxx_init, &s.points, &s.fpxx_approx, &count, s.fbo, 1, false, W, H, o->centerx,
                 o->centery, o->radius, o->centerx, o->centery);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(count, (GLuint)expected);
    std::vector<float> r = pert_read_result(W, H);
    for (int k = 0; k < n; ++k)
    {
        SCOPED_TRACE(seed_cases[k].name);
        const float *t = &r[((size_t)(H - 1 - k) * W + 3 + k) * 4];
        EXPECT_EQ(t[0], seed_cases[k].after_iters);
        if (seed_cases[k].chosen)
        {
            EXPECT_EQ(t[1], 0);
            EXPECT_EQ(t[2], 0);
            EXPECT_EQ(t[3], 0);
        }
    }
    // the states carry the offsets of the chosen pixels from the reference
    // (here the view centre); the others are not part of the pass
    std::vector<point_state> state = read_state(&s, s.points.current, true);
    double r0 = 1e-20;
    int matched = 0;
    for (int k = 0; k < n; ++k)
    {
        const point_state &q = state[(size_t)(H - 1 - k) * W + 3 + k];
        if (!seed_cases[k].chosen)
        {
            EXPECT_EQ(status_idle, (int)q.status) << seed_cases[k].name;
            continue;
        }
        EXPECT_EQ(status_live, (int)q.status) << seed_cases[k].name;
        EXPECT_EQ(1u, q.n);
        double x = r0 * (2 * (3 + k + 0.5) - W) / H;
        double y = r0 * (H - 2 * (k + 0.5)) / H;
        double tol = 1e-3 * r0 / H;
        matched += fabs(q.z[0] - x) < tol && fabs(q.z[1] - y) < tol;
    }
    EXPECT_EQ(matched, expected);
    pert_close(&s);
}

} // namespace
