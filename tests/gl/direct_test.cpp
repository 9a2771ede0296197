// The direct render methods on a real context: every program links, the
// stages do what their records say, and whole passes agree with a CPU loop.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "direct_helpers.h"
#include "gl_context.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

namespace
{

GLint link_status(GLuint program)
{
    GLint linked = 0;
    if (program)
    {
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    return linked;
}

// Every test must leave the GL error counter where it found it.
class DirectTest : public testing::Test
{
  protected:
    int errors_before = 0;
    void SetUp() override
    {
        errors_before = opengl_error_printout_count;
    }
    void TearDown() override
    {
        EXPECT_EQ(errors_before, opengl_error_printout_count) << "OpenGL errors were logged";
    }
};

class Core33Fp32Programs : public DirectTest
{
};
class Fp64Programs : public DirectTest
{
};

// Every program of a direct pass links and has the names the host looks up;
// programs are built when a pass first needs them.
void expect_programs(enum render_method_t method)
{
    int p = method == render_method_fp64 ? 1 : 0;
    for (bool de : {true, false})
    {
        SCOPED_TRACE(de ? "DE on" : "DE off");
        captured_log log(LOG_WARN);
        struct render s;
        engine_open(&s, de, 16, 8, "0", "0", "1", method);
        EXPECT_EQ(0u, s.direct_step[p].program); // not built before it is needed
        engine_run_pass(&s);
        fp32_colour_do(&s.fp32_colour, 16, 8, 16, 8, true, 0, 1.0f);
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_fillc.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_colour.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_colour.program2));
        EXPECT_EQ(GL_TRUE, link_status(s.direct_init[p].program));
        EXPECT_EQ(GL_TRUE, link_status(s.direct_step[p].program));
        EXPECT_EQ(GL_TRUE, link_status(s.points.tiles_program));
        // every name the host looks up exists in its program
        EXPECT_GE(s.direct_init[p].radius, 0);
        EXPECT_GE(s.direct_init[p].center, 0);
        EXPECT_GE(s.direct_step[p].radius, 0);
        EXPECT_GE(s.direct_step[p].center, 0);
        EXPECT_GE(s.direct_step[p].er2, 0);
        EXPECT_GE(s.direct_step[p].loger2, 0);
        EXPECT_EQ(de, s.direct_step[p].pxs >= 0); // only the distance estimate uses it
        EXPECT_GE(s.direct_step[p].iters, 0);
        EXPECT_GE(s.direct_step[p].step, 0);
        EXPECT_GE(s.points.tiles_size, 0);
        EXPECT_GE(s.fp32_fillc.aspect, 0);
        EXPECT_GE(s.fp32_fillc.ida0, 0);
        EXPECT_GE(s.fp32_fillc.p, 0);
        EXPECT_GE(s.fp32_colour.ida0, 0);
        EXPECT_GE(s.fp32_colour.update, 0);
        EXPECT_GE(s.fp32_colour.errs, 0);
        EXPECT_GE(s.fp32_colour.thickness, 0);
        EXPECT_GE(s.fp32_colour.pt, 0);
        EXPECT_GE(s.fp32_colour.rgb2, 0);
        EXPECT_GE(s.fp32_colour.pt2, 0);
        // the other precision's programs were never built
        EXPECT_EQ(0u, s.direct_step[1 - p].program);
        engine_close(&s);
        EXPECT_EQ("", log.str());
    }
}

TEST_F(Core33Fp32Programs, EverySinglePrecisionProgramLinksWithAndWithoutDe)
{
    expect_programs(render_method_fp32);
}

TEST_F(Fp64Programs, EveryDoublePrecisionProgramLinksWithAndWithoutDe)
{
    ASSERT_TRUE(FP64) << "no 4.1 context with double precision";
    expect_programs(render_method_fp64);
}

struct view_case
{
    const char *name;
    const char *cx, *cy, *r;
    enum render_method_t method;
};

// How far one pass over a 128 x 72 view is from the CPU loop.
struct comparison
{
    int pixels = 0;
    int steps = 0;
    int escaped_gpu = 0;
    int class_mismatch = 0;  // escaped on one side only
    int escaped_both = 0;
    int stable = 0;          // escaped pixels insensitive to rounding
    int iters_off = 0;       // smooth count differs by more than 1e-3
    int de_off = 0;          // distance estimate off by more than 1 %
    int de_nonzero = 0;      // distance channel not 0 with DE off
    int interior_drawn = 0;  // cardioid or period-2 pixel marked escaped
    int interior_pixels = 0;
};

const int test_width = 128;
const int test_height = 72;

comparison compare_pass(const view_case &v, bool de)
{
    const int cap = 300000; // beyond the 262144 iterations of 512 single steps
    comparison k;
    struct render s;
    engine_open(&s, de, test_width, test_height, v.cx, v.cy, v.r, v.method);
    k.steps = engine_run_pass(&s);
    EXPECT_TRUE(s.done);
    std::vector<float> res = read_result(test_width, test_height);
    std::vector<float> seeds = read_seeds(test_width, test_height);
    double r = mpfr_get_d(s.options.radius, MPFR_RNDN);
    double cx = mpfr_get_d(s.options.centerx, MPFR_RNDN);
    double cy = mpfr_get_d(s.options.centery, MPFR_RNDN);
    double pxs = test_height / (2 * r);
    for (int j = 0; j < test_height; ++j)
    {
        for (int i = 0; i < test_width; ++i)
        {
            // the points are those of the seeds the fill stage really wrote,
            // which may differ from the ideal centres in the last float bit
            const float *seed = &seeds[((size_t)j * test_width + i) * 4];
            float sx = seed[0];
            float sy = seed[1];
            EXPECT_NEAR(seed_x(i, test_width, test_height), sx, 1e-6);
            EXPECT_NEAR(seed_y(j, test_height), sy, 1e-6);
            double x, y;
            if (v.method == render_method_fp32)
            {
                // the single-precision seeding rounds the view to float
                x = (float)((float)r * sx + (float)cx);
                y = (float)((float)r * sy + (float)cy);
            }
            else
            {
                x = r * (double)sx + cx;
                y = r * (double)sy + cy;
            }
            cpu_pixel p = cpu_iterate(x, y, cap, pxs);
            const float *g = &res[((size_t)j * test_width + i) * 4];
            bool escaped = g[0] > 0;
            k.pixels += 1;
            k.escaped_gpu += escaped;
            if (cpu_interior(x, y))
            {
                k.interior_pixels += 1;
                k.interior_drawn += escaped;
            }
            if (escaped != p.escaped)
            {
                k.class_mismatch += 1;
                continue;
            }
            if (!escaped)
            {
                continue;
            }
            k.escaped_both += 1;
            EXPECT_EQ(0.0f, g[3]); // direct methods never mark glitches
            // Near the boundary the last bit of rounding decides the count.
            // Judge only pixels whose count does not move when c moves by a
            // few units in the last place of the GPU's precision.
            double ulp = v.method == render_method_fp32 ? 6e-8 : 1.2e-16;
            double dx = 8 * ulp * fmax(fabs(x), fabs(y));
            cpu_pixel q1 = cpu_iterate(x + dx, y - dx, cap, pxs);
            cpu_pixel q2 = cpu_iterate(x - dx, y + dx, cap, pxs);
            if (!q1.escaped || !q2.escaped || fabs(q1.iters - p.iters) > 1e-3 ||
                fabs(q2.iters - p.iters) > 1e-3)
            {
                continue;
            }
            k.stable += 1;
            if (fabs(g[0] - p.iters) > 1e-3)
            {
                k.iters_off += 1;
            }
            else if (de && !(fabs(g[1] - p.de) <= 0.01 * p.de))
            {
                k.de_off += 1;
            }
            if (!de && g[1] != 0)
            {
                k.de_nonzero += 1;
            }
        }
    }
    engine_close(&s);
    return k;
}

// All but a few boundary pixels agree with the CPU loop.
void expect_agreement(const view_case &v, bool de)
{
    SCOPED_TRACE(testing::Message() << v.name << (de ? ", DE on" : ", DE off"));
    comparison k = compare_pass(v, de);
    EXPECT_EQ(test_width * test_height, k.pixels);
    EXPECT_LE(k.class_mismatch, k.pixels / 500);
    EXPECT_GT(k.escaped_both, k.pixels / 2);
    // enough pixels left to judge the counts by
    EXPECT_GT(k.stable, k.escaped_both / 4);
    EXPECT_LE(k.iters_off, k.stable / 500);
    EXPECT_LE(k.de_off, k.stable / 500);
    EXPECT_EQ(0, k.de_nonzero);
    EXPECT_EQ(0, k.interior_drawn);
}

const view_case fp32_views[] = {
    {"whole set", "-0.75", "0", "1.5", render_method_fp32},
    {"seahorse valley", "-0.7436", "0.1318", "0.004", render_method_fp32},
};

const view_case fp64_views[] = {
    {"whole set", "-0.75", "0", "1.5", render_method_fp64},
    {"deep", "-0.7436438870371587", "0.1318259042053119", "1e-9", render_method_fp64},
};

class Core33Fp32Render : public DirectTest
{
};
class Fp64Render : public DirectTest
{
};

TEST_F(Core33Fp32Render, PassAgreesWithCpuLoop)
{
    for (const view_case &v : fp32_views)
    {
        for (bool de : {true, false})
        {
            expect_agreement(v, de);
        }
    }
}

TEST_F(Fp64Render, PassAgreesWithCpuLoop)
{
    ASSERT_TRUE(FP64);
    for (const view_case &v : fp64_views)
    {
        for (bool de : {true, false})
        {
            expect_agreement(v, de);
        }
    }
}

bool is_fp64(enum render_method_t m)
{
    return m == render_method_fp64;
}

// After a pass over the whole set, the live points are exactly the interior
// pixels: cardioid and period-2 points marked interior, never iterated, and
// slow points of other components iterated.
void expect_live_points(enum render_method_t method)
{
    struct render s;
    engine_open(&s, true, test_width, test_height, "-0.75", "0", "1.5", method);
    engine_run_pass(&s);
    ASSERT_TRUE(s.done);
    std::vector<point_state> state = read_state(&s, s.points.current, is_fp64(method));
    std::vector<float> seeds = read_seeds(test_width, test_height);
    std::vector<float> res = read_result(test_width, test_height);
    double r = 1.5, cx = -0.75;
    int expected_marked = 0, marked = 0, disagreeing = 0, live = 0;
    for (int k = 0; k < test_width * test_height; ++k)
    {
        double x = r * seeds[4 * k] + cx, y = r * seeds[4 * k + 1];
        bool interior = cpu_interior(x, y);
        expected_marked += interior;
        const point_state &p = state[(size_t)k];
        if (p.status == status_interior)
        {
            marked += 1;
            // never iterated: n, z and dz stay 0
            EXPECT_EQ(0u, p.n);
            EXPECT_EQ(0, p.z[0]);
            EXPECT_EQ(0, p.z[1]);
            EXPECT_EQ(0, p.dz[0]);
            EXPECT_EQ(0, p.dz[1]);
        }
        else if (p.status == status_live)
        {
            EXPECT_GT(p.n, 0u);
            EXPECT_LE(p.z[0] * p.z[0] + p.z[1] * p.z[1], test_er2);
        }
        live += p.status != status_escaped;
        disagreeing += interior != (p.status == status_interior);
        // live and interior pixels are never drawn
        EXPECT_EQ(p.status == status_escaped, res[4 * k] > 0) << k;
    }
    EXPECT_EQ((int)s.active_count, live);
    EXPECT_GT(expected_marked, 500);
    // the GPU's test runs in its own precision; allow a rounding case or two
    EXPECT_LE(disagreeing, 2);
    EXPECT_NEAR(expected_marked, marked, 2);
    engine_close(&s);
}

TEST_F(Core33Fp32Render, InteriorPointsStayLiveAndMarked)
{
    expect_live_points(render_method_fp32);
}

TEST_F(Fp64Render, InteriorPointsStayLiveAndMarked)
{
    ASSERT_TRUE(FP64);
    expect_live_points(render_method_fp64);
}

// Puts c of each of the 8 pixels of a 4 x 2 image (bottom row first) into the
// seed texture, with the view at 0 @ 1, so that the stages see exactly these.
void upload_seeds(const double (*c)[2], int count)
{
    std::vector<float> seeds((size_t)count * 4, 0.0f);
    for (int k = 0; k < count; ++k)
    {
        seeds[4 * (size_t)k] = (float)c[k][0];
        seeds[4 * (size_t)k + 1] = (float)c[k][1];
        seeds[4 * (size_t)k + 2] = -1.0f;
    }
    glActiveTexture(GL_TEXTURE2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_FLOAT, seeds.data());
}

// One chunk of `iters` iterations over the whole covered area.
void one_step(struct render *s, int p, int iters)
{
    s->points.step += 1;
    direct_step_do(&s->direct_step[p], &s->points, iters, 0, points_rects(&s->points));
    points_flip(&s->points);
}

// Seeding and steps on hand-made points: interior marking, the escape of
// c = 2 at its fourth iteration with its result texel, full chunks for the
// cusp and the contact point, NaN escaping, and stopped points untouched.
void expect_step_cases(enum render_method_t method)
{
    bool fp64 = is_fp64(method);
    unsigned iters = fp64 ? 1024 : 512;
    int p = fp64 ? 1 : 0;
    struct render s;
    engine_open(&s, true, 4, 2, "0", "0", "1", method);
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, 4, 2, 0);
    const double c[8][2] = {
        {0, 0},     // cardioid
        {-1, 0},    // period-2 disc
        {0.25, 0},  // cusp: not caught, iterated
        {-0.75, 0}, // contact point: iterated too
        {2, 0},     // escapes at the fourth iteration
        {NAN, 0},   // NaN counts as escaped at once
        {1, 1},     // set below: already escaped
        {0.5, 0.5}, // set below: stopped, not part of the pass
    };
    upload_seeds(c, 8);
    GLuint active = 0;
    direct_init_do(&s.direct_init[p], &s.points, &active, 4, 2, s.options.centerx,
                   s.options.centery, s.options.radius);
    EXPECT_EQ(8u, active);
    for (int k = 0; k < 2; ++k)
    {
        std::vector<point_state> seeded = read_state(&s, k, fp64);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ(i < 2 ? status_interior : status_live, (int)seeded[i].status) << i;
            EXPECT_EQ(0u, seeded[i].n);
            EXPECT_EQ(0, seeded[i].z[0]);
            EXPECT_EQ(0, seeded[i].dz[0]);
        }
    }
    std::vector<point_state> in = read_state(&s, s.points.current, fp64);
    in[6] = {{7, 8}, {9, 10}, 11, status_escaped, 0, 0};
    in[7] = {{1, 2}, {3, 4}, 5, status_idle, 0, 0};
    for (int k = 0; k < 2; ++k)
    {
        write_state(&s, k, in, fp64);
    }
    direct_step_start(&s.direct_step[p], s.escaperadius2, 2, s.options.centerx, s.options.centery,
                      s.options.radius);
    one_step(&s, p, (int)iters);
    std::vector<point_state> out = read_state(&s, s.points.current, fp64);
    for (int i : {0, 1, 6, 7})
    {
        EXPECT_EQ(in[i].status, out[i].status) << i;
        EXPECT_EQ(in[i].n, out[i].n) << i;
        EXPECT_EQ(in[i].z[0], out[i].z[0]) << i;
        EXPECT_EQ(in[i].dz[1], out[i].dz[1]) << i;
    }
    EXPECT_EQ(iters, out[2].n);
    EXPECT_EQ(status_live, (int)out[2].status);
    EXPECT_EQ(iters, out[3].n);
    EXPECT_EQ(status_live, (int)out[3].status);
    // z: 2, 6, 38, 1446; dz: 1, 5, 61, 4637
    EXPECT_EQ(4u, out[4].n);
    EXPECT_EQ(status_escaped, (int)out[4].status);
    EXPECT_EQ(1446, out[4].z[0]);
    EXPECT_EQ(0, out[4].z[1]);
    EXPECT_EQ(4637, out[4].dz[0]);
    EXPECT_EQ(0, out[4].dz[1]);
    EXPECT_EQ(1u, out[5].n);
    EXPECT_EQ(status_escaped, (int)out[5].status);
    std::vector<float> res = read_result(4, 2);
    double z2 = 1446.0 * 1446.0;
    double f = log2(log(z2) / log(test_er2));
    double de = log(z2) * sqrt(z2 / (4637.0 * 4637.0)) * 1.0;
    EXPECT_NEAR(1 + 4 - f, res[4 * 4], 1e-4);
    EXPECT_NEAR(de, res[4 * 4 + 1], 1e-4 * de);
    EXPECT_NEAR(0, res[4 * 4 + 2], 1e-6);
    EXPECT_EQ(0, res[4 * 4 + 3]);
    EXPECT_GT(res[4 * 5], 1); // NaN escaped in its first iteration
    EXPECT_LT(res[4 * 5], 2);
    for (int i : {0, 1, 2, 3, 6, 7})
    {
        EXPECT_EQ(-1, res[4 * i]) << i; // untouched since the clear, or the mark
    }
    // the next step copies the escaped points once, with the same result, so
    // that both sets agree; the live ones go on
    one_step(&s, p, 1);
    std::vector<point_state> again = read_state(&s, s.points.current, fp64);
    std::vector<point_state> other = read_state(&s, 1 - s.points.current, fp64);
    EXPECT_EQ(iters + 1, again[2].n);
    for (int i : {4, 5})
    {
        EXPECT_EQ(other[i].n, again[i].n);
        EXPECT_EQ(status_escaped, (int)again[i].status);
        EXPECT_EQ(status_escaped, (int)other[i].status);
    }
    EXPECT_EQ(res[4 * 4], read_result(4, 2)[4 * 4]);
    engine_close(&s);
}

class Core33Fp32Stages : public DirectTest
{
};
class Fp64Stages : public DirectTest
{
};

TEST_F(Core33Fp32Stages, StepChunkEdgeCases)
{
    expect_step_cases(render_method_fp32);
}

TEST_F(Fp64Stages, StepChunkEdgeCases)
{
    ASSERT_TRUE(FP64);
    expect_step_cases(render_method_fp64);
}

TEST_F(Core33Fp32Render, PassEndsAtOnceWhenNothingIsLeft)
{
    // far outside the set every point escapes in the first chunk, and that
    // chunk ends the pass
    struct render s;
    engine_open(&s, true, 16, 8, "10", "0", "1", render_method_fp32);
    EXPECT_EQ(1, engine_run_pass(&s));
    EXPECT_TRUE(s.done);
    EXPECT_EQ(0u, s.active_count);
    std::vector<float> res = read_result(16, 8);
    for (int k = 0; k < 16 * 8; ++k)
    {
        EXPECT_GT(res[4 * k], 1);
        EXPECT_LT(res[4 * k], 5);
    }
    engine_close(&s);

    // an empty image seeds nothing; its first step ends the pass
    struct render e;
    memset(&e, 0, sizeof(e));
    render_begin(&e);
    EXPECT_FALSE(render_reshape(&e, 0, 0));
    mpfr_set_d(e.options.centerx, 0, MPFR_RNDN);
    mpfr_set_d(e.options.centery, 0, MPFR_RNDN);
    mpfr_set_d(e.options.radius, 1, MPFR_RNDN);
    e.options.sharpness = 0.01;
    EXPECT_EQ(1, engine_run_pass(&e));
    EXPECT_TRUE(e.done);
    EXPECT_EQ(0u, e.active_count);
    render_end(&e);
}

TEST_F(Core33Fp32Render, StartLogsEachStage)
{
    struct render s;
    engine_open(&s, true, 4, 2, "-0.5", "0.25", "2", render_method_fp32);
    captured_log log(LOG_WARN);
    log_level = LOG_DEBUG;
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, 4, 2, 0);
    fp32_start(&s);
    char want[2000];
    mpfr_snprintf(want, sizeof(want),
                  "DEBUG\tfp32_fillc_do(%p, %d, %d, %d, 4, 2, 0)\n"
                  "NOTICE\t%Re +\nNOTICE\t%Re i\nNOTICE\t%Re @\nNOTICE\tfp32 rendering\n"
                  "DEBUG\tpoints init: 8\n"
                  "DEBUG\tcompletion_start(): 8 0 0 0 \n"
                  "DEBUG\tpoints cover: 8 live, 8 pixels in 1 rectangles\n",
                  (void *)&s.fp32_fillc, (int)s.fbo, (int)s.tex, (int)s.tex2, s.options.centerx,
                  s.options.centery, s.options.radius);
    EXPECT_EQ(want, log.str());
    engine_close(&s);
}

} // namespace
