// Whole images of the rebasing path on a real context, below the double
// range (floatexp deviations at 0 + 1i at 1e-400, 1e-1000 and 1e-4000) and
// at a deep minibrot with up to 345 k iterations (double deviations), with
// and without bilinear steps, against the independent long double
// perturbation of the oracle with its own reference: classification, smooth
// counts and distance estimates agree, in one pass.
#include <math.h>
#include <stdio.h>

#include <vector>

#include <gtest/gtest.h>

#include "../oracle/perturb_oracle.h"
#include "gl_context.h"
#include "perturb_helpers.h"
#include "points.h"
#include "shader.h"

namespace {

struct rebase_case
{
    pert_view view;
    int period;  // of the nucleus at the centre, the oracle's reference; 0: the
                 // centre is a Misiurewicz point, whose orbit never escapes
    int maxiter; // of the oracle
    bool fe;     // the view needs floatexp deviations
    // agreement of a pixel's smooth count and distance estimate, relative to
    // their size (long double and double orbits part a little at chaotic
    // pixels near the minibrot)
    double count_tol, de_tol;
};

const rebase_case rebase_cases[] = {
    {{"i_1e-400", "0", "1", "1e-400"}, 0, 20000, true, 1e-6, 1e-3},
    {{"i_1e-1000", "0", "1", "1e-1000"}, 0, 20000, true, 1e-6, 1e-3},
    {{"i_1e-4000", "0", "1", "1e-4000"}, 0, 40000, true, 1e-6, 1e-3},
    // bench/views/minibrot-p5796.olq
    {{"minibrot_5796", "-1.759817130804847916624063153713826443789721384653219471392e+00",
      "1.259331079974965731708170654906450725939286720659579155972e-02", "1.041e-35"},
     5796,
     1000000,
     false,
     1e-6,
     1e-3},
};

const int W = 32;
const int H = 18;

// The oracle's image of the view (cx, cy, r) with the reference (ox, oy),
// whose orbit is computed for `length` iterations.
std::vector<oracle::pixel> oracle_image(const mpfr_t ox, const mpfr_t oy, const mpfr_t cx,
                                        const mpfr_t cy, const mpfr_t r, int length, int maxiter,
                                        long double scale)
{
    mpfr_prec_t prec =
        mpfr_get_prec(ox) > mpfr_get_prec(cx) ? mpfr_get_prec(ox) : mpfr_get_prec(cx);
    oracle::orbit o = oracle::reference(ox, oy, prec, length);
    // The pixel centre's offset from the reference, a double in units of
    // 2^E (the radius's binary exponent): (r / 2^E) u + (centre - reference)
    // / 2^E, u the pixel centre in view units.
    long e = 0;
    double rm = mpfr_get_d_2exp(&e, r, MPFR_RNDN);
    mpfr_t x, y;
    mpfr_inits2(prec, x, y, (mpfr_ptr)0);
    mpfr_sub(x, cx, ox, MPFR_RNDN);
    mpfr_sub(y, cy, oy, MPFR_RNDN);
    mpfr_mul_2si(x, x, -e, MPFR_RNDN);
    mpfr_mul_2si(y, y, -e, MPFR_RNDN);
    double dx = mpfr_get_d(x, MPFR_RNDN), dy = mpfr_get_d(y, MPFR_RNDN);
    std::vector<oracle::pixel> want((size_t)W * H);
    for (int j = 0; j < H; ++j)
    {
        for (int i = 0; i < W; ++i)
        {
            double ux = (2.0 * (i + 0.5) - W) / H, uy = (2.0 * (H - j - 0.5) - H) / H;
            long double px = scalbnl(rm * ux + dx, (int)e), py = scalbnl(rm * uy + dy, (int)e);
            want[(size_t)j * W + i] = oracle::plain(o, px, py, maxiter, true, scale);
        }
    }
    mpfr_clears(x, y, (mpfr_ptr)0);
    return want;
}

TEST(PerturbRebase, DeepImagesMatchLongDoublePerturbation)
{
    ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
    int errors_before = opengl_error_printout_count;
    for (const rebase_case &k : rebase_cases)
    {
        SCOPED_TRACE(k.view.name);
        mpfr_t r, cx, cy, x, y, ox, oy;
        mpfr_init2(r, 53);
        mpfr_set_str(r, k.view.r, 10, MPFR_RNDN);
        mpfr_prec_t prec = precision_for_radius(r) + 32;
        mpfr_inits2(prec, cx, cy, x, y, ox, oy, (mpfr_ptr)0);
        mpfr_set_str(cx, k.view.cx, 10, MPFR_RNDN);
        mpfr_set_str(cy, k.view.cy, 10, MPFR_RNDN);
        long double scale = scalbnl(1.0L, (int)mpfr_get_exp(r));
        long double pxs = H / (2 * mpfr_get_ld(r, MPFR_RNDN));
        std::vector<oracle::pixel> want;
        for (bool bla : {true, false})
        {
            SCOPED_TRACE(bla ? "bla" : "no bla");
            struct render s;
            pert_open(&s, true, W, H, k.view, true, 0.02, true, bla);
            enum find_ref_t outcome;
            int passes = pert_run_image(&s, &outcome);
            if (want.empty())
            {
                // The oracle's reference: the centre, a Misiurewicz point, or
                // the nucleus the engine refined from the centre (a nucleus
                // to a few more digits than the view's centre string).
                if (k.period)
                {
                    mpfr_set_prec(ox, mpfr_get_prec(s.refs->head->x));
                    mpfr_set_prec(oy, mpfr_get_prec(s.refs->head->x));
                    mpfr_set(ox, s.refs->head->x, MPFR_RNDN);
                    mpfr_set(oy, s.refs->head->y, MPFR_RNDN);
                }
                else
                {
                    mpfr_set(ox, cx, MPFR_RNDN);
                    mpfr_set(oy, cy, MPFR_RNDN);
                }
                // the view as the engine holds it (its centre rounded to the
                // precision the radius needs)
                want = oracle_image(ox, oy, s.options.centerx, s.options.centery, r,
                                    k.period ? k.period : k.maxiter, k.maxiter, scale);
            }
            EXPECT_EQ(1, passes);
            EXPECT_EQ(find_ref_complete, outcome);
            EXPECT_EQ(k.fe, s.fpxx_bla.fe);
            EXPECT_FALSE(s.fpxx_bla.too_deep);
            // the exponent textures and those of the periodicity test's kept
            // values are what the memory report says they add
            int64_t exps_bytes = 0;
            for (int e = 0; e < 2; ++e)
            {
                ASSERT_EQ(e < s.points.sets, s.fpxx_bla.exps[e] != 0) << e;
                ASSERT_EQ(e < s.points.sets, s.fpxx_bla.saved[e] != 0) << e;
                const GLuint textures[2] = {s.fpxx_bla.exps[e], s.fpxx_bla.saved[e]};
                const GLint formats[2] = {GL_RGBA32I, GL_RGBA32UI};
                for (int k = 0; k < 2 && textures[0]; ++k)
                {
                    GLint w = 0, h = 0, format = 0;
                    glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_e);
                    glBindTexture(GL_TEXTURE_2D, textures[k]);
                    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
                    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
                    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
                    glBindTexture(GL_TEXTURE_2D, 0);
                    EXPECT_EQ(formats[k], format);
                    exps_bytes += 16 * (int64_t)w * h;
                }
            }
            EXPECT_EQ(points_deep_bytes(W, H, IN_PLACE ? 1 : 2), exps_bytes);
            std::vector<float> gpu = pert_read_result(W, H);
            int escaped = 0, class_mismatch = 0, close = 0, far = 0, de_close = 0, glitched = 0;
            for (int j = 0; j < H; ++j)
            {
                for (int i = 0; i < W; ++i)
                {
                    const float *g = &gpu[((size_t)(H - 1 - j) * W + i) * 4];
                    const oracle::pixel &p = want[(size_t)j * W + i];
                    glitched += g[3] != 0;
                    if ((g[0] > 0) != p.escaped)
                    {
                        class_mismatch += 1;
                        continue;
                    }
                    if (!p.escaped)
                    {
                        continue;
                    }
                    escaped += 1;
                    double d = fabs(g[0] - p.smooth);
                    close += d <= k.count_tol * p.smooth;
                    far += !(d <= 10 * k.count_tol * p.smooth);
                    double de = (double)(p.de * scale * pxs);
                    de_close += fabs(g[1] - de) <= k.de_tol * de;
                }
            }
            fprintf(stderr, "%s %s: escaped %d, class %d, close %d, far %d, de %d\n", k.view.name,
                    bla ? "bla" : "no bla", escaped, class_mismatch, close, far, de_close);
            // the tracker may stop a pass before the last boundary pixels escape
            EXPECT_LE(class_mismatch, W * H / 100);
            EXPECT_GT(escaped, W * H / 2);
            EXPECT_EQ(0, glitched);
            EXPECT_LE(far, 2);
            EXPECT_GE(close * 20, escaped * 19);
            EXPECT_GE(de_close * 20, escaped * 19);
            pert_close(&s);
        }
        mpfr_clears(r, cx, cy, x, y, ox, oy, (mpfr_ptr)0);
    }
    EXPECT_EQ(opengl_error_printout_count, errors_before);
}

} // namespace
