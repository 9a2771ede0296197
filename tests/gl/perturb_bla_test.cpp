// The GPU loop of rebasing and bilinear steps (perturb_bla.glsl) in a
// fragment shader over a small image of deep minibrot views, against the
// independent long double perturbation of the oracle and the host's table
// iteration: classification and smooth counts agree, with the table and
// rebasing on and off.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../oracle/perturb_oracle.h"
#include "bla.h"
#include "gl_context.h"
#include "glsl.h"
#include "shader.h"
#include "test_texture.h"
#include "utility.h"

namespace
{

const char *pb_test_frag = "uniform dvec2 t_c0;\n"
                           "uniform double t_step;\n"
                           "uniform double t_scale;\n"
                           "uniform int t_maxn;\n"
                           "uniform int t_turns;\n"
                           "out vec4 o;\n"
                           "void main()\n"
                           "{\n"
                           "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                           "  dvec2 c = t_c0 + dvec2(p) * t_step;\n"
                           "  pb_state s = pb_state(dvec2(0.0), dvec2(0.0), 0, 0, 0, false,\n"
                           "                        false, dvec2(0.0));\n"
                           "  pb_iterate(s, c, t_scale, t_maxn, t_turns);\n"
                           "  float f = 0.0;\n"
                           "  if (s.escaped)\n"
                           "  {\n"
                           "    f = log2(log(float(cmag2(s.w))) / log(float(pb_er2)));\n"
                           "  }\n"
                           "  o = vec4(s.escaped ? float(s.n) : -1.0, f, float(s.steps),\n"
                           "           s.ended ? 1.0 : 0.0);\n"
                           "}\n";

struct pb_view
{
    const char *name;
    const char *cx, *cy, *r; // the centre is the reference (a nucleus)
    int period;
    int maxiter;
};

// bench/views/minibrot-p5796.olq: up to 345 k iterations
const pb_view minibrot_5796 = {"minibrot 5796",
                               "-1.759817130804847916624063153713826443789721384653219471392e+00",
                               "1.259331079974965731708170654906450725939286720659579155972e-02",
                               "1.041e-35", 5796, 400000};

// Loop turns per draw: llvmpipe ends a fragment shader's loop after 32768
// turns, so one draw must stay below that (the engine splits the work into
// draws anyway).
const int pb_turns = 30000;

struct pb_pixel
{
    bool escaped;
    int n;
    double smooth;
    int steps;
};

// Runs the GPU loop over a width x height image of the view.
std::vector<pb_pixel> pb_gpu(const oracle::orbit &o, const bla_table *t, bool rebase,
                             double c0x, double c0y, double step, double scale, int maxn,
                             int width, int height)
{
    // the orbit, 4096 values a row
    int rows = (o.length + 1 + 4095) / 4096;
    std::vector<uint32_t> orbit((size_t)rows * 4096 * 4, 0);
    for (int m = 0; m <= o.length; ++m)
    {
        memcpy(&orbit[(size_t)m * 4], &o.zd[2 * (size_t)m], 16);
    }
    GLuint orbit_tex = test_texture(GL_TEXTURE5, GL_RGBA32UI, 4096, rows, GL_RGBA_INTEGER,
                                    GL_UNSIGNED_INT, orbit.data());
    int trows = t ? bla_texture_rows(t) : 1;
    std::vector<uint32_t> ab((size_t)trows * 2048 * 8, 0), r((size_t)trows * 2048 * 2, 0);
    if (t)
    {
        bla_pack(t, ab.data(), r.data());
    }
    GLuint ab_tex = test_texture(GL_TEXTURE6, GL_RGBA32UI, 4096, trows, GL_RGBA_INTEGER,
                                 GL_UNSIGNED_INT, ab.data());
    GLuint r_tex = test_texture(GL_TEXTURE7, GL_RG32UI, 2048, trows, GL_RG_INTEGER,
                                GL_UNSIGNED_INT, r.data());
    GLuint target = test_texture(GL_TEXTURE8, GL_RGBA32F, width, height, GL_RGBA, GL_FLOAT, NULL);
    std::string frag = std::string(perturb_bla) + pb_test_frag;
    GLint program = compile_program("perturb_bla_test", test_fullscreen_vert, NULL, frag.c_str());
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "pb_orbit"), 5);
    glUniform1i(glGetUniformLocation(program, "pb_ab"), 6);
    glUniform1i(glGetUniformLocation(program, "pb_r"), 7);
    glUniform1i(glGetUniformLocation(program, "pb_orbit_length"), o.length);
    glUniform1i(glGetUniformLocation(program, "pb_levels"), t ? t->levels : 0);
    glUniform1i(glGetUniformLocation(program, "pb_first_level"), t ? t->first_level : 0);
    GLint offset[BLA_MAX_LEVELS] = {0}, count[BLA_MAX_LEVELS] = {0};
    for (int k = 0; t && k < t->levels; ++k)
    {
        offset[k] = (GLint)t->offset[k];
        count[k] = (GLint)t->count[k];
    }
    glUniform1iv(glGetUniformLocation(program, "pb_offset"), BLA_MAX_LEVELS, offset);
    glUniform1iv(glGetUniformLocation(program, "pb_count"), BLA_MAX_LEVELS, count);
    glUniform1i(glGetUniformLocation(program, "pb_rebase"), rebase ? 1 : 0);
    glUniform1d(glGetUniformLocation(program, "pb_er2"), oracle::er2);
    glUniform2d(glGetUniformLocation(program, "t_c0"), c0x, c0y);
    glUniform1d(glGetUniformLocation(program, "t_step"), step);
    glUniform1d(glGetUniformLocation(program, "t_scale"), scale);
    glUniform1i(glGetUniformLocation(program, "t_maxn"), maxn);
    glUniform1i(glGetUniformLocation(program, "t_turns"), pb_turns);
    std::vector<float> out((size_t)width * height * 4);
    test_draw_into(target, width, height, GL_RGBA, GL_FLOAT, out.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    GLuint textures[4] = {orbit_tex, ab_tex, r_tex, target};
    glDeleteTextures(4, textures);
    glActiveTexture(GL_TEXTURE0);
    glDeleteProgram(program);
    std::vector<pb_pixel> image((size_t)width * height);
    for (size_t q = 0; q < image.size(); ++q)
    {
        const float *g = &out[q * 4];
        double f = g[1] < 0.00001 ? 0.00001 : g[1] > 0.99999 ? 0.99999 : g[1];
        image[q] = pb_pixel{g[0] >= 0, (int)g[0], g[0] + 1 - f, (int)g[2]};
    }
    return image;
}

} // namespace

TEST(PerturbBla, GpuLoopAgreesWithLongDoublePerturbationAtADeepMinibrot)
{
    ASSERT_TRUE(FP64) << "double deviations need a 4.1 context";
    const pb_view &v = minibrot_5796;
    const int W = 16, H = 9;
    mpfr_t cx, cy, r;
    mpfr_init2(r, 53);
    mpfr_set_str(r, v.r, 10, MPFR_RNDN);
    mpfr_prec_t prec = precision_for_radius(r) + 32;
    mpfr_inits2(prec, cx, cy, (mpfr_ptr)0);
    mpfr_set_str(cx, v.cx, 10, MPFR_RNDN);
    mpfr_set_str(cy, v.cy, 10, MPFR_RNDN);
    oracle::orbit o = oracle::reference(cx, cy, prec, v.period);
    double radius = mpfr_get_d(r, MPFR_RNDN);
    double step = 2 * radius / H;
    double c0x = (-W / 2 + 0.5) * step, c0y = (-H / 2 + 0.5) * step;
    double scale = ldexp(1.0, (int)mpfr_get_exp(r));
    bla_table t;
    ASSERT_TRUE(bla_build_double(&t, o.zd.data(), o.length, radius * 2.1, true, 0, 0));
    // the independent answer: long double perturbation with rebasing
    std::vector<oracle::pixel> want((size_t)W * H);
    for (int j = 0; j < H; ++j)
    {
        for (int i = 0; i < W; ++i)
        {
            want[(size_t)j * W + i] = oracle::plain(o, c0x + i * step, c0y + j * step, v.maxiter,
                                                    true, scale);
        }
    }
    // the host's table iteration in doubles: the same arithmetic
    std::vector<oracle::pixel> host((size_t)W * H);
    for (int j = 0; j < H; ++j)
    {
        for (int i = 0; i < W; ++i)
        {
            host[(size_t)j * W + i] =
                oracle::with_table(o, &t, oracle::dc{c0x + i * step, c0y + j * step}, v.maxiter,
                                   true, oracle::dc{scale, 0});
        }
    }
    struct
    {
        bool table, rebase;
    } modes[] = {{true, true}, {false, true}, {true, false}};
    for (const auto &mode : modes)
    {
        std::vector<pb_pixel> got = pb_gpu(o, mode.table ? &t : NULL, mode.rebase, c0x, c0y, step,
                                           scale, v.maxiter, W, H);
        int finished = 0, escaped = 0, close = 0;
        long long turns = 0, iterations = 0;
        for (size_t q = 0; q < got.size(); ++q)
        {
            if (!mode.rebase)
            {
                // without rebasing one period of orbit cannot carry the
                // pixels on: they end at its end unless they escape before
                EXPECT_TRUE(!got[q].escaped || got[q].n <= v.period) << q;
                continue;
            }
            if (got[q].steps >= pb_turns)
            {
                // not finished within one draw: only the interior may be so
                // with the table
                EXPECT_TRUE(!mode.table || !want[q].escaped) << "pixel " << q;
                continue;
            }
            finished += 1;
            EXPECT_EQ(want[q].escaped, got[q].escaped) << "pixel " << q;
            if (want[q].escaped && got[q].escaped)
            {
                escaped += 1;
                // long double and double part at chaotic pixels by a few
                // hundredths; most agree to a thousandth
                EXPECT_NEAR(want[q].smooth, got[q].smooth, 0.1) << "pixel " << q;
                close += fabs(want[q].smooth - got[q].smooth) < 1e-3;
                if (mode.table)
                {
                    EXPECT_NEAR(host[q].smooth, got[q].smooth, 1e-2) << "pixel " << q;
                }
                turns += got[q].steps;
                iterations += got[q].n;
            }
        }
        if (mode.rebase)
        {
            EXPECT_GT(escaped, mode.table ? W * H / 2 : 8);
            EXPECT_GE(close * 20, escaped * 19);
            if (mode.table)
            {
                // the table carries the iteration
                EXPECT_LT(turns * 5, iterations);
            }
        }
    }
    bla_table_end(&t);
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
}
