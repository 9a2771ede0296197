// The direct render methods on a real context: every program links, the
// stages do what their records say, and whole passes agree with a CPU loop.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <thread>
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

// A pass over the whole set: the cardioid and period-2 points are marked
// interior by the seeding without being iterated, and leave the live points
// with every other point proven interior; none of them is drawn, and the
// tracker still counts them as unescaped.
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
    int expected_marked = 0, marked = 0, disagreeing = 0, live = 0, interior = 0;
    for (int k = 0; k < test_width * test_height; ++k)
    {
        double x = r * seeds[4 * k] + cx, y = r * seeds[4 * k + 1];
        bool inside = cpu_interior(x, y);
        expected_marked += inside;
        const point_state &p = state[(size_t)k];
        bool seeded_interior = p.status == status_interior && p.n == 0;
        if (seeded_interior)
        {
            marked += 1;
            // never iterated: z and dz stay 0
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
        live += p.status == status_live;
        interior += p.status == status_interior;
        disagreeing += inside != seeded_interior;
        // live and interior pixels are never drawn
        EXPECT_EQ(p.status == status_escaped, res[4 * k] > 0) << k;
    }
    EXPECT_EQ((int)s.active_count, live);
    EXPECT_EQ(interior, (int)s.proven_interior);
    EXPECT_EQ((int)(s.active_count + s.proven_interior), s.completion.unescaped);
    EXPECT_GT(expected_marked, 500);
    // the GPU's test runs in its own precision; allow a rounding case or two
    EXPECT_LE(disagreeing, 2);
    EXPECT_NEAR(expected_marked, marked, 2);
    engine_close(&s);
}

TEST_F(Core33Fp32Render, InteriorPointsAreMarkedAndLeaveTheLiveList)
{
    expect_live_points(render_method_fp32);
}

TEST_F(Fp64Render, InteriorPointsAreMarkedAndLeaveTheLiveList)
{
    ASSERT_TRUE(FP64);
    expect_live_points(render_method_fp64);
}

// A point of the plane, c in v[0] and v[1].
struct point
{
    double v[8];
};

// Whether c escapes within `cap` iterations of a long double loop with the
// engine's escape radius: the independent judge of points proven interior.
bool cpu_escapes_long(long double cx, long double cy, long cap)
{
    long double zx = 0, zy = 0;
    for (long n = 0; n < cap; ++n)
    {
        long double x2 = zx * zx, y2 = zy * zy;
        if (x2 + y2 > (long double)test_er2)
        {
            return true;
        }
        zy = 2 * zx * zy + cy;
        zx = x2 - y2 + cx;
    }
    return false;
}

// cpu_escapes_long for every point, on a few threads.
std::vector<char> cpu_escapes_all(const std::vector<point> &points, long cap)
{
    std::vector<char> out(points.size(), 0);
    const size_t threads = 6;
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
    {
        pool.emplace_back([&, t]() {
            for (size_t k = t; k < points.size(); k += threads)
            {
                out[k] = cpu_escapes_long(points[k].v[0], points[k].v[1], cap);
            }
        });
    }
    for (std::thread &t : pool)
    {
        t.join();
    }
    return out;
}

struct interior_view
{
    const char *cx, *cy, *r;
    enum render_method_t method;
};

// One pass over an interior-rich view, collecting every point the step stage
// marks interior. None may escape in a long double loop of 2^20 iterations,
// many times the pass's budget; returns the share of the pixels that do not
// escape there which were proven interior during the pass.
double expect_proven_points_never_escape(const interior_view &v)
{
    bool fp64 = is_fp64(v.method);
    struct render s;
    engine_open(&s, true, test_width, test_height, v.cx, v.cy, v.r, v.method);
    engine_run_pass(&s);
    EXPECT_TRUE(s.done);
    std::vector<point_state> state = read_state(&s, s.points.current, fp64);
    std::vector<float> seeds = read_seeds(test_width, test_height);
    double r = mpfr_get_d(s.options.radius, MPFR_RNDN);
    double cx = mpfr_get_d(s.options.centerx, MPFR_RNDN);
    double cy = mpfr_get_d(s.options.centery, MPFR_RNDN);
    std::vector<point> proven, left;
    for (size_t k = 0; k < state.size(); ++k)
    {
        point p = {{0, 0, 0, 0, 0, 0, 0, 0}};
        if (fp64)
        {
            p.v[0] = r * (double)seeds[4 * k] + cx;
            p.v[1] = r * (double)seeds[4 * k + 1] + cy;
        }
        else
        {
            p.v[0] = (float)((float)r * seeds[4 * k] + (float)cx);
            p.v[1] = (float)((float)r * seeds[4 * k + 1] + (float)cy);
        }
        if (state[k].status == status_interior)
        {
            proven.push_back(p);
        }
        else if (state[k].status == status_live)
        {
            left.push_back(p);
        }
    }
    EXPECT_EQ(proven.size(), (size_t)s.proven_interior);
    EXPECT_EQ(left.size(), (size_t)s.active_count);
    engine_close(&s);
    const long cap = 1L << 20;
    std::vector<char> escapes = cpu_escapes_all(proven, cap);
    int wrong = 0;
    for (size_t k = 0; k < proven.size(); ++k)
    {
        if (escapes[k])
        {
            wrong += 1;
            ADD_FAILURE() << "point proven interior escapes: " << proven[k].v[0] << " + "
                          << proven[k].v[1] << " i";
        }
    }
    EXPECT_EQ(0, wrong);
    std::vector<char> left_escapes = cpu_escapes_all(left, cap);
    size_t interior_left = 0;
    for (char e : left_escapes)
    {
        interior_left += !e;
    }
    double share = (double)proven.size() / (double)(proven.size() + interior_left);
    printf("view %s %s %s: %zu proven interior, %zu interior left unproven: %.1f %% proven\n",
           v.cx, v.cy, v.r, proven.size(), interior_left, 100 * share);
    return share;
}

TEST_F(Fp64Render, PointsProvenInteriorNeverEscape)
{
    ASSERT_TRUE(FP64);
    const interior_view views[] = {
        // seahorse valley, 59 % interior in components of periods 39 and up
        {"-0.7436438870371587", "0.1318259042053119", "1e-7", render_method_fp64},
        // the period-3 bulb and its boundary
        {"-0.1225611668766536", "0.7448617666197442", "0.12", render_method_fp64},
    };
    for (const interior_view &v : views)
    {
        SCOPED_TRACE(v.cx);
        EXPECT_GT(expect_proven_points_never_escape(v), 0.8);
    }
}

TEST_F(Core33Fp32Render, PointsProvenInteriorNeverEscape)
{
    interior_view v = {"-0.1225611668766536", "0.7448617666197442", "0.12", render_method_fp32};
    EXPECT_GT(expect_proven_points_never_escape(v), 0.9);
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
    EXPECT_EQ(IN_PLACE ? 1 : 2, s.points.sets);
    for (int k = 0; k < s.points.sets; ++k)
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
    for (int k = 0; k < s.points.sets; ++k)
    {
        write_state(&s, k, in, fp64);
    }
    direct_step_start(&s.direct_step[p], s.escaperadius2, 2, 1e-60, s.options.centerx, s.options.centery,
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
    // With two sets the next step copies the escaped points once, with the
    // same result, so that both sets agree; in place they are left as they
    // are. The live ones go on.
    one_step(&s, p, 1);
    std::vector<point_state> again = read_state(&s, s.points.current, fp64);
    EXPECT_EQ(iters + 1, again[2].n);
    for (int k = 0; k < s.points.sets; ++k)
    {
        std::vector<point_state> set = read_state(&s, k, fp64);
        for (int i : {4, 5})
        {
            EXPECT_EQ(out[i].n, set[i].n) << k;
            EXPECT_EQ(status_escaped, (int)set[i].status) << k;
        }
        EXPECT_EQ(out[4].z[0], set[4].z[0]) << k; // the other is NaN
    }
    EXPECT_EQ(res[4 * 4], read_result(4, 2)[4 * 4]);
    // from then on every step leaves them alone, and their result stays
    one_step(&s, p, 1);
    std::vector<point_state> later = read_state(&s, s.points.current, fp64);
    EXPECT_EQ(iters + 2, later[2].n);
    for (int i : {4, 5})
    {
        EXPECT_EQ(again[i].n, later[i].n);
        EXPECT_EQ(status_escaped, (int)later[i].status);
    }
    EXPECT_EQ(again[4].z[0], later[4].z[0]);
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
