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

TEST_F(Core33Fp32Programs, EverySinglePrecisionProgramLinksWithAndWithoutDe)
{
    for (bool de : {true, false})
    {
        SCOPED_TRACE(de ? "DE on" : "DE off");
        captured_log log(LOG_WARN);
        struct render s;
        engine_open(&s, de, 16, 8, "0", "0", "1", render_method_fp32);
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_fillc.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_colour.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_colour.program2));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_init.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_step.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_unescaped.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp32_escaped.program));
        // every name the host looks up exists in its program
        EXPECT_GE(s.fp32_init.radius, 0);
        EXPECT_GE(s.fp32_init.center, 0);
        EXPECT_GE(s.fp32_init.c, 0);
        EXPECT_GE(s.fp32_step.er2, 0);
        EXPECT_GE(s.fp32_step.cne0, 0);
        EXPECT_GE(s.fp32_step.zdz0, 0);
        EXPECT_GE(s.fp32_unescaped.cne0, 0);
        EXPECT_GE(s.fp32_unescaped.zdz0, 0);
        EXPECT_GE(s.fp32_escaped.center, 0);
        EXPECT_GE(s.fp32_escaped.radius, 0);
        EXPECT_GE(s.fp32_escaped.aspect, 0);
        EXPECT_GE(s.fp32_escaped.loger2, 0);
        EXPECT_EQ(de, s.fp32_escaped.pxs >= 0); // only the distance estimate uses it
        EXPECT_GE(s.fp32_escaped.cne0, 0);
        EXPECT_GE(s.fp32_escaped.zdz0, 0);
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
        if (!FP64)
        {
            // without double precision the double stages are never built
            EXPECT_EQ(0u, s.fp64_step.program);
        }
        engine_close(&s);
        EXPECT_EQ("", log.str());
    }
}

TEST_F(Fp64Programs, EveryDoublePrecisionProgramLinksWithAndWithoutDe)
{
    ASSERT_TRUE(FP64) << "no 4.1 context with double precision";
    for (bool de : {true, false})
    {
        SCOPED_TRACE(de ? "DE on" : "DE off");
        captured_log log(LOG_WARN);
        struct render s;
        engine_open(&s, de, 16, 8, "0", "0", "1", render_method_fp64);
        EXPECT_EQ(GL_TRUE, link_status(s.fp64_init.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp64_step.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp64_unescaped.program));
        EXPECT_EQ(GL_TRUE, link_status(s.fp64_escaped.program));
        EXPECT_GE(s.fp64_init.radius, 0);
        EXPECT_GE(s.fp64_init.center, 0);
        EXPECT_GE(s.fp64_init.c, 0);
        EXPECT_GE(s.fp64_step.er2, 0);
        EXPECT_GE(s.fp64_step.cne0, 0);
        EXPECT_GE(s.fp64_step.zdz0, 0);
        EXPECT_GE(s.fp64_unescaped.cne0, 0);
        EXPECT_GE(s.fp64_unescaped.zdz0, 0);
        EXPECT_GE(s.fp64_escaped.center, 0);
        EXPECT_GE(s.fp64_escaped.radius, 0);
        EXPECT_GE(s.fp64_escaped.aspect, 0);
        EXPECT_GE(s.fp64_escaped.loger2, 0);
        EXPECT_EQ(de, s.fp64_escaped.pxs >= 0);
        EXPECT_GE(s.fp64_escaped.cne0, 0);
        EXPECT_GE(s.fp64_escaped.zdz0, 0);
        engine_close(&s);
        EXPECT_EQ("", log.str());
    }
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

// Point records of either precision, unpacked into doubles: (cx, cy, n, e,
// zx, zy[, dzx, dzy]).
struct point
{
    double v[8];
};

int record_values()
{
    return DE ? 8 : 6;
}

void write_points(GLuint vbo, const std::vector<point> &points, bool fp64)
{
    int nv = record_values();
    std::vector<float> f;
    std::vector<double> d;
    for (const point &p : points)
    {
        for (int k = 0; k < nv; ++k)
        {
            f.push_back((float)p.v[k]);
            d.push_back(p.v[k]);
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (fp64)
    {
        glBufferSubData(GL_ARRAY_BUFFER, 0, d.size() * sizeof(double), d.data());
    }
    else
    {
        glBufferSubData(GL_ARRAY_BUFFER, 0, f.size() * sizeof(float), f.data());
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::vector<point> read_points(GLuint vbo, size_t count, bool fp64)
{
    int nv = record_values();
    std::vector<point> points(count);
    std::vector<float> f(count * nv);
    std::vector<double> d(count * nv);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    if (fp64)
    {
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, d.size() * sizeof(double), d.data());
    }
    else
    {
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, f.size() * sizeof(float), f.data());
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (size_t i = 0; i < count; ++i)
    {
        for (int k = 0; k < 8; ++k)
        {
            points[i].v[k] = k < nv ? (fp64 ? d[i * nv + k] : f[i * nv + k]) : 0;
        }
    }
    return points;
}

bool is_fp64(enum render_method_t m)
{
    return m == render_method_fp64;
}

// A pass over the whole set: the cardioid and period-2 points are marked
// n = -1 in their first chunk without being iterated, and leave the live list
// with every other point proven interior; none of them is drawn.
void expect_live_list(enum render_method_t method)
{
    struct render s;
    engine_open(&s, true, test_width, test_height, "-0.75", "0", "1.5", method);
    engine_start_pass(&s);
    // the first chunk's step output, before the partition drops the marked ones
    GLuint seeded = s.active_count;
    s.idle.f(&s);
    std::vector<point> first = read_points(s.vbo[1], seeded, is_fp64(method));
    std::vector<float> seeds = read_seeds(test_width, test_height);
    double r = 1.5, cx = -0.75;
    int expected_marked = 0;
    for (int k = 0; k < test_width * test_height; ++k)
    {
        double x = r * seeds[4 * k] + cx, y = r * seeds[4 * k + 1];
        expected_marked += cpu_interior(x, y);
    }
    int marked = 0, disagreeing = 0;
    for (const point &p : first)
    {
        bool interior = cpu_interior(p.v[0], p.v[1]);
        if (p.v[2] == -1 && p.v[4] == 0 && p.v[5] == 0)
        {
            marked += 1;
            // never iterated: z, dz and e stay 0
            EXPECT_EQ(0, p.v[3]);
            EXPECT_EQ(0, p.v[6]);
        }
        disagreeing += interior != (p.v[2] == -1 && p.v[4] == 0 && p.v[5] == 0);
    }
    EXPECT_GT(expected_marked, 500);
    // the GPU's test runs in its own precision; allow a rounding case or two
    EXPECT_LE(disagreeing, 2);
    EXPECT_NEAR(expected_marked, marked, 2);
    // the tracker still counts them as unescaped
    EXPECT_EQ((int)(s.active_count + s.proven_interior), s.completion.unescaped);
    EXPECT_GE((int)s.proven_interior, marked);
    int steps = 1;
    while (s.idle.f && steps < 100000)
    {
        s.idle.f(&s);
        steps += 1;
    }
    ASSERT_TRUE(s.done);
    std::vector<point> live = read_points(s.vbo[0], s.active_count, is_fp64(method));
    for (const point &p : live)
    {
        EXPECT_GE(p.v[2], 0);
        EXPECT_LE(p.v[3], 0);
    }
    std::vector<float> res = read_result(test_width, test_height);
    for (int k = 0; k < test_width * test_height; ++k)
    {
        double x = r * seeds[4 * k] + cx, y = r * seeds[4 * k + 1];
        if (cpu_interior(x, y))
        {
            EXPECT_LE(res[4 * k], 0);
        }
    }
    engine_close(&s);
}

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
    engine_start_pass(&s);
    std::vector<point> proven;
    int steps = 0;
    while (s.idle.f && steps < 100000)
    {
        GLuint before = s.active_count;
        s.idle.f(&s);
        steps += 1;
        if (before != 0)
        {
            // the chunk's step output, before the partition drops the marked
            for (const point &p : read_points(s.vbo[1], before, fp64))
            {
                if (p.v[2] == -1)
                {
                    proven.push_back(p);
                }
            }
        }
    }
    EXPECT_TRUE(s.done);
    EXPECT_EQ(proven.size(), (size_t)s.proven_interior);
    std::vector<point> left = read_points(s.vbo[0], s.active_count, fp64);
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

TEST_F(Core33Fp32Render, InteriorPointsAreMarkedAndLeaveTheLiveList)
{
    expect_live_list(render_method_fp32);
}

TEST_F(Fp64Render, InteriorPointsAreMarkedAndLeaveTheLiveList)
{
    ASSERT_TRUE(FP64);
    expect_live_list(render_method_fp64);
}

// One chunk of the iteration stage on hand-made records.
void expect_step_cases(enum render_method_t method)
{
    bool fp64 = is_fp64(method);
    double iters = fp64 ? 1024 : 512;
    struct render s;
    engine_open(&s, true, 4, 2, "0", "0", "1", method);
    std::vector<point> in = {
        {{0, 0, 0, 0, 0, 0, 0, 0}},       // cardioid
        {{-1, 0, 0, 0, 0, 0, 0, 0}},      // period-2 disc
        {{0.25, 0, 0, 0, 0, 0, 0, 0}},    // cusp: not caught, iterated
        {{-0.75, 0, 0, 0, 0, 0, 0, 0}},   // contact point: iterated too
        {{2, 0, 0, 0, 0, 0, 0, 0}},       // escapes at the fourth iteration
        {{2, 0, 7, 5, 100, 0, 3, 0}},     // already escaped: passes through
        {{0, 0, -1, 0, 0, 0, 0, 0}},      // already marked interior
    };
    write_points(s.vbo[0], in, fp64);
    GLuint count = (GLuint)in.size();
    if (fp64)
    {
        fp64_step_start(&s.fp64_step, s.vbo[0], s.escaperadius2, 1e-30);
        fp64_step_do(&s.fp64_step, &count, s.vbo[1], s.query);
    }
    else
    {
        fp32_step_start(&s.fp32_step, s.vbo[0], s.escaperadius2, 1e-30);
        fp32_step_do(&s.fp32_step, &count, s.vbo[1], s.query);
    }
    ASSERT_EQ(in.size(), count);
    std::vector<point> out = read_points(s.vbo[1], count, fp64);
    EXPECT_EQ(-1, out[0].v[2]);
    EXPECT_EQ(0, out[0].v[3]);
    EXPECT_EQ(-1, out[1].v[2]);
    EXPECT_EQ(0, out[1].v[3]);
    EXPECT_EQ(iters, out[2].v[2]);
    EXPECT_LE(out[2].v[3], 0);
    EXPECT_EQ(iters, out[3].v[2]);
    EXPECT_LE(out[3].v[3], 0);
    // z: 2, 6, 38, 1446; dz: 1, 5, 61, 4637
    EXPECT_EQ(4, out[4].v[2]);
    EXPECT_NEAR(1446.0 * 1446.0 - test_er2, out[4].v[3], fp64 ? 1e-6 : 0.25);
    EXPECT_EQ(1446, out[4].v[4]);
    EXPECT_EQ(0, out[4].v[5]);
    EXPECT_EQ(4637, out[4].v[6]);
    EXPECT_EQ(0, out[4].v[7]);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(in[5].v[k], out[5].v[k]) << k;
        EXPECT_EQ(in[6].v[k], out[6].v[k]) << k;
    }
    // an empty chunk draws nothing
    count = 0;
    if (fp64)
    {
        fp64_step_do(&s.fp64_step, &count, s.vbo[1], s.query);
    }
    else
    {
        fp32_step_do(&s.fp32_step, &count, s.vbo[1], s.query);
    }
    EXPECT_EQ(0u, count);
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

// Seeding of small images: record 0 is the bottom-left pixel, c = radius *
// seed + centre, and every fresh record is zero apart from c.
void expect_seeds(enum render_method_t method, int width, int height)
{
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    bool fp64 = is_fp64(method);
    struct render s;
    engine_open(&s, true, width, height, "0.25", "-0.5", "2", method);
    fp32_fillc_do(&s.fp32_fillc, s.vbo[1], s.fbo, s.tex, s.tex2, width, height, 0);
    GLuint count = 0;
    if (fp64)
    {
        fp64_init_do(&s.fp64_init, &count, s.vbo, s.query, width, height, s.options.centerx,
                     s.options.centery, s.options.radius);
    }
    else
    {
        fp32_init_do(&s.fp32_init, &count, s.vbo, s.query, width, height, s.options.centerx,
                     s.options.centery, s.options.radius);
    }
    ASSERT_EQ((GLuint)(width * height), count);
    std::vector<point> out = read_points(s.vbo[0], count, fp64);
    for (int j = 0; j < height; ++j)
    {
        for (int i = 0; i < width; ++i)
        {
            const point &p = out[(size_t)j * width + i];
            EXPECT_NEAR(0.25 + 2 * (2.0 * i + 1 - width) / height, p.v[0], 1e-6);
            EXPECT_NEAR(-0.5 + 2 * (2.0 * j + 1 - height) / height, p.v[1], 1e-6);
            for (int k = 2; k < 8; ++k)
            {
                EXPECT_EQ(0, p.v[k]);
            }
        }
    }
    engine_close(&s);
}

TEST_F(Core33Fp32Stages, SeedsOfSmallImages)
{
    expect_seeds(render_method_fp32, 1, 1);
    expect_seeds(render_method_fp32, 4, 2);
    expect_seeds(render_method_fp32, 3, 2);
}

TEST_F(Fp64Stages, SeedsOfSmallImages)
{
    ASSERT_TRUE(FP64);
    expect_seeds(render_method_fp64, 1, 1);
    expect_seeds(render_method_fp64, 4, 2);
}

// The partition of one chunk: the filter keeps e <= 0 unless the point is
// proven interior (n < 0), the draw puts every point with e not <= 0 (NaN
// included) into its own pixel with the escape values and counts them.
void expect_partition(enum render_method_t method)
{
    bool fp64 = is_fp64(method);
    const int w = 4, h = 2;
    const double r = 0.5, cx = -1, cy = 0.25;
    struct render s;
    engine_open(&s, true, w, h, "-1", "0.25", "0.5", method);
    fp32_fillc_do(&s.fp32_fillc, s.vbo[1], s.fbo, s.tex, s.tex2, w, h, 0);
    auto c_of = [&](int i, int j, int k) {
        return k == 0 ? cx + r * (2.0 * i + 1 - w) / h : cy + r * (2.0 * j + 1 - h) / h;
    };
    double nan = NAN;
    // (pixel i, j), then n, e, z, dz
    struct
    {
        int i, j;
        double n, e, zx, zy, dzx, dzy;
    } cases[] = {
        {3, 1, 1, 700.0 * 700.0 - test_er2, 700, 0, 10, 0}, // right edge: escaped at n = 1
        {0, 0, 5, nan, 1, 1, 2, 0},                          // NaN counts as escaped
        {1, 0, 0, 0, 0, 0, 0, 0},                            // fresh: stays live
        {2, 1, -1, 0, 0, 0, 0, 0},                           // interior: finished
        {2, 0, 30, 1.0e6, 0, 1000, 0, 1.0e5},                // escaped upwards
    };
    std::vector<point> in;
    for (auto &k : cases)
    {
        in.push_back({{c_of(k.i, k.j, 0), c_of(k.i, k.j, 1), k.n, k.e, k.zx, k.zy, k.dzx, k.dzy}});
    }
    write_points(s.vbo[1], in, fp64);
    GLuint unescaped = 0;
    GLuint escaped = 0;
    if (fp64)
    {
        fp64_escaped_start(&s.fp64_escaped, s.tex, s.fbo, s.vbo[1], s.escaperadius2, w, h,
                           s.options.centerx, s.options.centery, s.options.radius);
        fp64_unescaped_start(&s.fp64_unescaped, s.vbo[1]);
        glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        fp64_unescaped_do(&s.fp64_unescaped, &unescaped, (GLuint)in.size(), s.vbo[0], s.query);
        fp64_escaped_do(&s.fp64_escaped, (GLuint)in.size(), s.drawn_query, &escaped);
    }
    else
    {
        fp32_escaped_start(&s.fp32_escaped, s.tex, s.fbo, s.vbo[1], s.escaperadius2, w, h,
                           s.options.centerx, s.options.centery, s.options.radius);
        fp32_unescaped_start(&s.fp32_unescaped, s.vbo[1]);
        glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
        fp32_unescaped_do(&s.fp32_unescaped, &unescaped, (GLuint)in.size(), s.vbo[0], s.query);
        fp32_escaped_do(&s.fp32_escaped, (GLuint)in.size(), s.drawn_query, &escaped);
    }
    ASSERT_EQ(1u, unescaped);
    EXPECT_EQ(3u, escaped);
    std::vector<point> kept = read_points(s.vbo[0], unescaped, fp64);
    EXPECT_EQ(0, kept[0].v[2]);
    std::vector<float> res = read_result(w, h);
    double loger2 = log(test_er2);
    double pxs = h / (2 * r);
    for (auto &k : cases)
    {
        SCOPED_TRACE(testing::Message() << "pixel " << k.i << ", " << k.j);
        const float *g = &res[((size_t)k.j * w + k.i) * 4];
        if (k.e <= 0)
        {
            EXPECT_EQ(-1, g[0]); // untouched since the clear
            continue;
        }
        double z2 = k.zx * k.zx + k.zy * k.zy;
        double f = log2(log(z2) / loger2);
        f = f < 0.00001 ? 0.00001 : f > 0.99999 ? 0.99999 : f;
        double de = log(z2) * sqrt(z2 / (k.dzx * k.dzx + k.dzy * k.dzy)) * pxs;
        EXPECT_NEAR(1 + k.n - f, g[0], 1e-4);
        EXPECT_GT(g[0], k.n);
        EXPECT_LT(g[0], k.n + 1);
        EXPECT_NEAR(de, g[1], 1e-4 * de);
        EXPECT_NEAR(atan2(k.zy, k.zx), g[2], 1e-5);
        EXPECT_EQ(0, g[3]);
    }
    // every other pixel is still cleared
    EXPECT_EQ(-1, res[(0 * w + 3) * 4]);
    EXPECT_EQ(-1, res[(1 * w + 0) * 4]);
    EXPECT_EQ(-1, res[(1 * w + 1) * 4]);
    engine_close(&s);
}

TEST_F(Core33Fp32Stages, PartitionKeepsLivePointsAndDrawsEscapedOnes)
{
    expect_partition(render_method_fp32);
}

TEST_F(Fp64Stages, PartitionKeepsLivePointsAndDrawsEscapedOnes)
{
    ASSERT_TRUE(FP64);
    expect_partition(render_method_fp64);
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
    fp32_fillc_do(&s.fp32_fillc, s.vbo[1], s.fbo, s.tex, s.tex2, 4, 2, 0);
    fp32_start(&s);
    char want[2000];
    mpfr_snprintf(want, sizeof(want),
                  "DEBUG\tfp32_fillc_do(%p, %d, %d, %d, %d, 4, 2, 0)\n"
                  "DEBUG\tVBO fillc: ? -> %d\n"
                  "NOTICE\t%Re +\nNOTICE\t%Re i\nNOTICE\t%Re @\nNOTICE\tfp32 rendering\n"
                  "DEBUG\tVBO init: %d -> %d\n"
                  "DEBUG\tcompletion_start(): 8 0 0 0 \n"
                  "DEBUG\tVBO step: %d -> ?\n"
                  "DEBUG\tVBO escaped: %d -> ?\n"
                  "DEBUG\tVBO unescaped: %d -> ?\n",
                  (void *)&s.fp32_fillc, (int)s.vbo[1], (int)s.fbo, (int)s.tex, (int)s.tex2,
                  (int)s.vbo[1], s.options.centerx, s.options.centery, s.options.radius,
                  (int)s.vbo[1], (int)s.vbo[0], (int)s.vbo[0], (int)s.vbo[1], (int)s.vbo[1]);
    EXPECT_EQ(want, log.str());
    engine_close(&s);
}

} // namespace
