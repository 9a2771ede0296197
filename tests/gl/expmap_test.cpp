// Strips of the exponential map, the keyframes of films, on a real context:
// every render method and number type puts each pixel at its point of the
// map and gives its distance estimate in the strip's own pixels, against the
// independent long double perturbation of the oracle; and keyframes that share
// one reference and its orbit render exactly as they do alone.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../oracle/perturb_oracle.h"
#include "../unit/capture.h"
#include "gl_context.h"
#include "perturb.h"
#include "poll.h"
#include "ref_set.h"
#include "render.h"
#include "shader.h"
#include "utility.h"

namespace
{

const int W = 64; // a whole number of quarter turns
const int H = 7;  // about W ln 2 / 2 pi: square pixels

struct strip_case
{
    const char *name;
    const char *cx, *cy;
    const char *r0; // inner radius of the strip
    enum render_method_t method;
    bool rebase;
    bool fe; // floatexp deviations on the rebasing path
    int maxiter;
};

const strip_case strip_cases[] = {
    {"fp32", "-0.16", "1.04", "0.02", render_method_fp32, true, false, 20000},
    {"fp64", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
     "1e-9", render_method_fp64, true, false, 20000},
    {"fpxx", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
     "1e-20", render_method_fpxx, true, false, 50000},
    {"fpxx_no_rebase", "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "1e-20", render_method_fpxx, false, false, 50000},
    {"fpxx_floatexp", "0", "1", "1e-400", render_method_fpxx, true, true, 50000},
};

// The engine's options for the strip of inner radius r0 about (cx, cy), the
// centre read at `prec` bits (0: what the strip's radius needs).
void strip_options(struct render_options *o, const strip_case &k, bool rebase, mpfr_prec_t prec = 0)
{
    render_options_init(o);
    o->calculate_de = o->show_de = true;
    o->series_approx = true;
    o->rebase = rebase;
    o->bla = true;
    o->max_glitch = 0.02;
    o->sharpness = 0.01;
    o->width = o->win_width = W;
    o->height = o->win_height = H;
    o->expmap = true;
    mpfr_t x, y, r;
    mpfr_init2(r, 53);
    mpfr_set_str(r, k.r0, 10, MPFR_RNDN);
    mpfr_div_d(r, r, expmap_scale(W, H), MPFR_RNDN);
    mpfr_inits2(prec ? prec : precision_for_radius(r), x, y, (mpfr_ptr)0);
    mpfr_set_str(x, k.cx, 10, MPFR_RNDN);
    mpfr_set_str(y, k.cy, 10, MPFR_RNDN);
    render_options_set_location(o, x, y, r);
    mpfr_clears(x, y, r, (mpfr_ptr)0);
}

// One whole image through the pass control; returns the result texture,
// bottom row first.
std::vector<float> render_strip(struct render *s, struct render_options *o,
                                struct shared_reference *shared = NULL)
{
    s->shared = shared;
    glfwSetWindowShouldClose(gl_test_window, GL_FALSE);
    struct poll *poll = poll_new(&gl_test_context, false, o, 0.1, 1.0, NULL, NULL);
    std::string out = capture_stdout([&] { render_do(s, o, poll); });
    poll_delete(poll);
    std::vector<float> result((size_t)W * H * 4);
    glActiveTexture(GL_TEXTURE1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, result.data());
    s->shared = NULL;
    return result;
}

void open_engine(struct render *s)
{
    DE = true;
    memset(s, 0, sizeof(*s));
    render_begin(s);
}

void close_engine(struct render *s)
{
    if (s->refs)
    {
        ref_set_delete(s->refs);
        s->refs = NULL;
    }
    render_end(s);
}

TEST(Expmap, MapAtQuarterTurnsAndScale)
{
    // the bottom row is the inner ring, in units of the strip's radius
    double ux, uy;
    double scale = expmap_scale(W, H);
    expmap_unit(W, H, 0, 0, &ux, &uy);
    EXPECT_EQ(scale, ux);
    EXPECT_EQ(0.0, uy);
    expmap_unit(W, H, W / 4, 0, &ux, &uy);
    EXPECT_EQ(0.0, ux);
    EXPECT_EQ(scale, uy);
    expmap_unit(W, H, W / 2, H, &ux, &uy);
    EXPECT_EQ(-2 * scale, ux);
    EXPECT_EQ(0.0, uy);
    expmap_unit(W, H, 3 * W / 4 + 1, 3, &ux, &uy);
    double a = 2 * M_PI * (3 * W / 4 + 1) / W, f = scale * exp2(3.0 / H);
    EXPECT_NEAR(f * cos(a), ux, 1e-14);
    EXPECT_NEAR(f * sin(a), uy, 1e-14);
    EXPECT_EQ(2 * scale, expmap_reach(W, H));
}

TEST(Expmap, StripsOfEveryMethodMatchLongDoublePerturbation)
{
    int errors_before = opengl_error_printout_count;
    for (const strip_case &k : strip_cases)
    {
        SCOPED_TRACE(k.name);
        if (k.method != render_method_fp32 && !FP64)
        {
            continue;
        }
        struct render s;
        open_engine(&s);
        struct render_options o;
        strip_options(&o, k, k.rebase);
        ASSERT_EQ(k.method, o.method);
        std::vector<float> gpu = render_strip(&s, &o);
        // the seeds: every pixel's point of the map in float, from which the
        // direct methods and the perturbation without rebasing take theirs
        // (the rebasing path forms them in double)
        std::vector<float> seeds((size_t)W * H * 4);
        glActiveTexture(GL_TEXTURE2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, seeds.data());
        bool exact = k.rebase && k.method == render_method_fpxx;
        if (k.rebase && k.method == render_method_fpxx)
        {
            EXPECT_EQ(k.fe, s.fpxx_bla.fe);
        }
        // the oracle, around the view's centre (rounded to double, as the
        // direct methods hold it)
        mpfr_prec_t prec = mpfr_get_prec(o.centerx) + 32;
        mpfr_t ox, oy;
        mpfr_inits2(prec, ox, oy, (mpfr_ptr)0);
        mpfr_set(ox, o.centerx, MPFR_RNDN);
        mpfr_set(oy, o.centery, MPFR_RNDN);
        if (k.method != render_method_fpxx)
        {
            mpfr_set_d(ox, mpfr_get_d(o.centerx, MPFR_RNDN), MPFR_RNDN);
            mpfr_set_d(oy, mpfr_get_d(o.centery, MPFR_RNDN), MPFR_RNDN);
        }
        oracle::orbit orbit = oracle::reference(ox, oy, prec, k.maxiter);
        mpfr_clears(ox, oy, (mpfr_ptr)0);
        long e = 0;
        double rm = mpfr_get_d_2exp(&e, o.radius, MPFR_RNDN);
        long double scale = scalbnl(1.0L, (int)e);
        int escaped = 0, class_mismatch = 0, close = 0, de_checked = 0, de_close = 0;
        for (int y = 0; y < H; ++y)
        {
            for (int x = 0; x < W; ++x)
            {
                double ux, uy;
                expmap_unit(W, H, x, y, &ux, &uy);
                const float *seed = &seeds[((size_t)y * W + x) * 4];
                EXPECT_NEAR(ux, seed[0], 1e-6 * expmap_reach(W, H));
                EXPECT_NEAR(uy, seed[1], 1e-6 * expmap_reach(W, H));
                if (!exact)
                {
                    ux = seed[0];
                    uy = seed[1];
                }
                oracle::pixel p =
                    oracle::plain(orbit, scalbnl(rm * ux, (int)e), scalbnl(rm * uy, (int)e),
                                  k.maxiter, true, scale);
                const float *g = &gpu[((size_t)y * W + x) * 4];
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
                close += fabs(g[0] - p.smooth) <= 1e-3 * p.smooth;
                // pixels per unit of the plane at row y: the spacing grows
                // by 2^(1 / H) a row from 2 pi r0 / W = 2 radius / H (the
                // oracle's estimate is in units of 2^e)
                double de = (double)p.de * H / (2 * rm) * exp2(-(double)y / H);
                // far below a pixel from the set the estimate is as chaotic
                // as the orbit
                if (de > 0.01)
                {
                    de_checked += 1;
                    de_close += fabs(g[1] - de) <= 1e-2 * de;
                }
            }
        }
        fprintf(stderr, "%s: escaped %d of %d, class %d, close %d, de %d of %d\n", k.name,
                escaped, W * H, class_mismatch, close, de_close, de_checked);
        EXPECT_LE(class_mismatch, W * H / 50);
        EXPECT_GT(escaped, W * H / 4);
        EXPECT_GE(close * 20, escaped * 19);
        EXPECT_GT(de_checked, W * H / 4);
        EXPECT_GE(de_close * 20, de_checked * 19);
        render_options_end(&o);
        close_engine(&s);
    }
    EXPECT_EQ(opengl_error_printout_count, errors_before);
}

// Keyframes of one film share the reference found in the film's deepest view
// and its orbit; each renders bit for bit as it does with the same reference
// in an engine that rendered nothing before, in whatever order.
TEST(Expmap, SharedReferenceKeyframesRenderAsAlone)
{
    ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
    const char *cx = "-0.743643887037158704752191506114774";
    const char *cy = "0.131825904205311970493132056385139";
    strip_case deep = {"deep", cx, cy, "1e-24", render_method_fpxx, true, false, 0};
    strip_case shallow = {"shallow", cx, cy, "1e-17", render_method_fpxx, true, false, 0};
    mpfr_t vx, vy, vr;
    mpfr_init2(vr, 53);
    mpfr_set_str(vr, "1e-24", 10, MPFR_RNDN);
    mpfr_inits2(precision_for_radius(vr), vx, vy, (mpfr_ptr)0);
    mpfr_set_str(vx, cx, 10, MPFR_RNDN);
    mpfr_set_str(vy, cy, 10, MPFR_RNDN);
    floatexp spacing = fe_mul(fe_from_mpfr(vr), fe_from_double(2 * M_PI / W));

    // together: the shallow keyframe first (its orbit the shorter), then the deep
    struct shared_reference shared;
    shared_reference_begin(&shared, vx, vy, vr, 32, 32, spacing);
    struct render s;
    open_engine(&s);
    struct render_options o;
    strip_options(&o, shallow, true, mpfr_get_prec(vx));
    std::vector<float> shallow_shared = render_strip(&s, &o, &shared);
    int64_t computed = s.fpxx_bla.orbit.length;
    render_options_end(&o);
    strip_options(&o, deep, true, mpfr_get_prec(vx));
    std::vector<float> deep_shared = render_strip(&s, &o, &shared);
    EXPECT_TRUE(s.fpxx_bla.kept);
    EXPECT_GE(s.fpxx_bla.orbit.length, computed);
    render_options_end(&o);
    // the shallow one again, after the longer orbit: the same as before
    strip_options(&o, shallow, true, mpfr_get_prec(vx));
    std::vector<float> shallow_again = render_strip(&s, &o, &shared);
    render_options_end(&o);
    close_engine(&s);
    ASSERT_TRUE(shared.found);

    // each alone in a fresh engine, with the reference already found
    for (int which = 0; which < 2; ++which)
    {
        struct shared_reference alone;
        shared_reference_begin(&alone, vx, vy, vr, 32, 32, spacing);
        alone.found = true;
        number_copy(alone.x, shared.x);
        number_copy(alone.y, shared.y);
        alone.period = shared.period;
        alone.nucleus = shared.nucleus;
        open_engine(&s);
        strip_options(&o, which ? deep : shallow, true, mpfr_get_prec(vx));
        std::vector<float> fresh = render_strip(&s, &o, &alone);
        render_options_end(&o);
        close_engine(&s);
        shared_reference_end(&alone);
        const std::vector<float> &together = which ? deep_shared : shallow_shared;
        int escaped = 0;
        for (size_t q = 0; q < fresh.size(); q += 4)
        {
            escaped += fresh[q] > 0;
        }
        EXPECT_GT(escaped, W * H / 2) << which;
        EXPECT_EQ(0, memcmp(fresh.data(), together.data(), fresh.size() * sizeof(float)))
            << which;
    }
    EXPECT_EQ(0, memcmp(shallow_shared.data(), shallow_again.data(),
                        shallow_shared.size() * sizeof(float)));
    shared_reference_end(&shared);
    mpfr_clears(vx, vy, vr, (mpfr_ptr)0);
}

} // namespace
