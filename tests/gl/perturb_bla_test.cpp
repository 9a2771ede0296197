// The GPU loop of rebasing and bilinear steps (perturb_bla.glsl) in a
// fragment shader over small images of a deep minibrot (double deviations),
// of 0 + 1i at 1e-400, 1e-1000 and 1e-4000 (floatexp deviations) and across
// the boundary of the period-3 bulb with a reference inside it, whose orbit
// ends where it has closed the bulb's cycle (both number types), against the
// independent long double perturbation of the oracle (which rebases onto the
// start at every end) and the host's table iteration: classification and
// smooth counts agree, with the table and rebasing on and off.
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../oracle/perturb_oracle.h"
#include "atom.h"
#include "bla.h"
#include "gl_context.h"
#include "glsl.h"
#include "shader.h"
#include "test_texture.h"
#include "utility.h"

namespace {

// Pixel (i, j) has the offset t_c0 + (i, j) t_step from the reference, in
// units of 2^t_e; the derivative's scale is 2^t_scale_e.
const char *pb_test_frag = "uniform dvec2 t_c0;\n"
                           "uniform double t_step;\n"
                           "uniform int t_e;\n"
                           "uniform int t_scale_e;\n"
                           "uniform int t_maxn;\n"
                           "uniform int t_turns;\n"
                           "out vec4 o;\n"
                           "void main()\n"
                           "{\n"
                           "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                           "  dvec2 cm = t_c0 + dvec2(p) * t_step;\n"
                           "#ifdef PB_FLOATEXP\n"
                           "  pbc c = fec_make(cm.x, cm.y, t_e);\n"
                           "  pbc scale = fecomplex(0.5, 0.0, t_scale_e + 1);\n"
                           "#else\n"
                           "  pbc c = cm * ldexp(1.0LF, t_e);\n"
                           "  pbc scale = dvec2(ldexp(1.0LF, t_scale_e), 0.0);\n"
                           "#endif\n"
                           "  pb_state s = pb_start();\n"
                           "  pb_iterate(s, c, scale, t_maxn, t_turns);\n"
                           "  float f = 0.0;\n"
                           "  if (s.escaped)\n"
                           "  {\n"
                           "    f = log2(log(float(cmag2(s.w))) / log(float(pb_er2)));\n"
                           "  }\n"
                           "  // |W| / |J scale| at escape, for the distance estimate\n"
                           "  float r = s.escaped ? float(sqrt(cmag2(s.w)) / pb_abs(s.j)) : 0.0;\n"
                           "  o = vec4(s.escaped ? float(s.n) : -1.0, f, float(s.steps), r);\n"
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
                               "1.041e-35",
                               5796,
                               400000};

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
    double ratio; // |W| / |J scale| at escape
};

// The image: pixel (i, j) has the offset (c0x + i step, c0y + j step) 2^e
// from the reference; the derivative is scaled by 2^scale_e.
struct pb_grid
{
    double c0x, c0y, step;
    int e, scale_e;
    int width, height;
};

// Where a point at the end of the orbit goes on: at index `wrap`, its
// deviation plus Z_M - Z_wrap (as doubles and as a floatexp number).
struct pb_wrap
{
    int wrap;
    double d[2];
    fecomplex fe;
};

// The plain rebase onto Z_0 = 0 at the end: the correction Z_M itself.
pb_wrap wrap_to_start(const oracle::orbit &o)
{
    return pb_wrap{0, {o.zd[2 * (size_t)o.length], o.zd[2 * (size_t)o.length + 1]},
                   o.zfe[(size_t)o.length]};
}

// Cuts the orbit of c (long enough) at the first M = n + 3 with both parts of
// Z_M - Z_n below tol, and returns the wrap to n with that difference,
// computed in MPFR.
pb_wrap lasso_of_period_3(oracle::orbit &o, const mpfr_t cx, const mpfr_t cy, mpfr_prec_t prec,
                          long double tol)
{
    int m = 3;
    while (m < o.length && !(fabsl(o.x[m] - o.x[m - 3]) < tol && fabsl(o.y[m] - o.y[m - 3]) < tol))
    {
        m += 1;
    }
    EXPECT_LT(m, o.length) << "the reference did not settle on its cycle";
    mpfr_t x, y, x2, y2, nx, ny;
    mpfr_inits2(prec, x, y, x2, y2, nx, ny, (mpfr_ptr)0);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    for (int k = 1; k <= m; ++k)
    {
        square_add(x, y, cx, cy, x2, y2);
        if (k == m - 3)
        {
            mpfr_set(nx, x, MPFR_RNDN);
            mpfr_set(ny, y, MPFR_RNDN);
        }
    }
    mpfr_sub(x, x, nx, MPFR_RNDN);
    mpfr_sub(y, y, ny, MPFR_RNDN);
    pb_wrap w = {m - 3, {mpfr_get_d(x, MPFR_RNDN), mpfr_get_d(y, MPFR_RNDN)}, fec_from_mpfr(x, y)};
    mpfr_clears(x, y, x2, y2, nx, ny, (mpfr_ptr)0);
    o.length = m;
    o.x.resize((size_t)m + 1);
    o.y.resize((size_t)m + 1);
    o.zd.resize(2 * (size_t)m + 2);
    o.zfe.resize((size_t)m + 1);
    return w;
}

// Runs the GPU loop over the image, with floatexp deviations when `fe`.
std::vector<pb_pixel> pb_gpu(const oracle::orbit &o, const pb_wrap &wrap, const bla_table *t,
                             bool rebase, bool fe, const pb_grid &g, int maxn)
{
    // the orbit, 4096 values a row (mantissas and exponents for floatexp)
    int rows = (o.length + 1 + 4095) / 4096;
    std::vector<uint32_t> orbit((size_t)rows * 4096 * 4, 0);
    std::vector<int32_t> orbit_e((size_t)rows * 4096, 0);
    for (int m = 0; m <= o.length; ++m)
    {
        if (fe)
        {
            memcpy(&orbit[(size_t)m * 4], &o.zfe[(size_t)m].x, 8);
            memcpy(&orbit[(size_t)m * 4 + 2], &o.zfe[(size_t)m].y, 8);
            orbit_e[(size_t)m] = o.zfe[(size_t)m].e;
        }
        else
        {
            memcpy(&orbit[(size_t)m * 4], &o.zd[2 * (size_t)m], 16);
        }
    }
    GLuint orbit_tex = test_texture(GL_TEXTURE5, GL_RGBA32UI, 4096, rows, GL_RGBA_INTEGER,
                                    GL_UNSIGNED_INT, orbit.data());
    GLuint orbit_e_tex =
        test_texture(GL_TEXTURE9, GL_R32I, 4096, rows, GL_RED_INTEGER, GL_INT, orbit_e.data());
    int trows = t ? bla_texture_rows(t) : 1;
    int rwords = fe ? 4 : 2;
    std::vector<uint32_t> ab((size_t)trows * 2048 * 8, 0), r((size_t)trows * 2048 * rwords, 0);
    if (t)
    {
        bla_pack(t, ab.data(), r.data());
    }
    GLuint ab_tex = test_texture(GL_TEXTURE6, GL_RGBA32UI, 4096, trows, GL_RGBA_INTEGER,
                                 GL_UNSIGNED_INT, ab.data());
    GLuint r_tex = fe ? test_texture(GL_TEXTURE7, GL_RGBA32UI, 2048, trows, GL_RGBA_INTEGER,
                                     GL_UNSIGNED_INT, r.data())
                      : test_texture(GL_TEXTURE7, GL_RG32UI, 2048, trows, GL_RG_INTEGER,
                                     GL_UNSIGNED_INT, r.data());
    GLuint target =
        test_texture(GL_TEXTURE8, GL_RGBA32F, g.width, g.height, GL_RGBA, GL_FLOAT, NULL);
    // the engine's program for an orbit that ends with a lasso wraps onto a
    // later index; the others only onto 0, with the full value
    std::string head = wrap.wrap > 0 ? "#define PB_WRAP 1\n" : "";
    std::string frag =
        fe ? head + floatexp_fp64 + floatexp_ops + perturb_bla_fetch + perturb_bla_floatexp +
                 perturb_bla + "#define PB_FLOATEXP 1\n" + pb_test_frag
           : head + perturb_bla_fetch + perturb_bla_fp64 + perturb_bla + pb_test_frag;
    GLint program = compile_program("perturb_bla_test", test_fullscreen_vert, NULL, frag.c_str());
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "pb_orbit"), 5);
    glUniform1i(glGetUniformLocation(program, "pb_orbit_e"), 9);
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
    // the orbits end at a nucleus's period, on a cycle or at the limit: safe
    // to go on from the wrap index
    glUniform1i(glGetUniformLocation(program, "pb_final"), 1);
    glUniform1i(glGetUniformLocation(program, "pb_wrap"), wrap.wrap);
    const size_t n = (size_t)wrap.wrap;
    if (fe)
    {
        glUniform2d(glGetUniformLocation(program, "pb_correction_m"), wrap.fe.x, wrap.fe.y);
        glUniform1i(glGetUniformLocation(program, "pb_correction_e"), wrap.fe.e);
        glUniform2d(glGetUniformLocation(program, "pb_wrap_z_m"), o.zfe[n].x, o.zfe[n].y);
        glUniform1i(glGetUniformLocation(program, "pb_wrap_z_e"), o.zfe[n].e);
    }
    else
    {
        glUniform2d(glGetUniformLocation(program, "pb_correction_m"), wrap.d[0], wrap.d[1]);
        glUniform1i(glGetUniformLocation(program, "pb_correction_e"), 0);
        glUniform2d(glGetUniformLocation(program, "pb_wrap_z_m"), o.zd[2 * n], o.zd[2 * n + 1]);
        glUniform1i(glGetUniformLocation(program, "pb_wrap_z_e"), 0);
    }
    glUniform1d(glGetUniformLocation(program, "pb_er2"), oracle::er2);
    glUniform2d(glGetUniformLocation(program, "t_c0"), g.c0x, g.c0y);
    glUniform1d(glGetUniformLocation(program, "t_step"), g.step);
    glUniform1i(glGetUniformLocation(program, "t_e"), g.e);
    glUniform1i(glGetUniformLocation(program, "t_scale_e"), g.scale_e);
    glUniform1i(glGetUniformLocation(program, "t_maxn"), maxn);
    glUniform1i(glGetUniformLocation(program, "t_turns"), pb_turns);
    std::vector<float> out((size_t)g.width * g.height * 4);
    test_draw_into(target, g.width, g.height, GL_RGBA, GL_FLOAT, out.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    GLuint textures[5] = {orbit_tex, orbit_e_tex, ab_tex, r_tex, target};
    glDeleteTextures(5, textures);
    glActiveTexture(GL_TEXTURE0);
    glDeleteProgram(program);
    std::vector<pb_pixel> image((size_t)g.width * g.height);
    for (size_t q = 0; q < image.size(); ++q)
    {
        const float *v = &out[q * 4];
        double f = v[1] < 0.00001 ? 0.00001 : v[1] > 0.99999 ? 0.99999 : v[1];
        image[q] = pb_pixel{v[0] >= 0, (int)v[0], v[0] + 1 - f, (int)v[2], v[3]};
    }
    return image;
}

struct pb_case
{
    pb_view view;
    bool fe; // floatexp deviations
    int width, height;
    bool lasso; // the reference is caught by a cycle of period 3
    bool deep;  // the table carries the iteration and most pixels escape
};

// the centre 0.006 inside the period-3 bulb (its nucleus 0.08 away), about
// the right quarter of the image beyond the boundary
const pb_view bulb_edge = {"period 3 edge", "-0.03944389368964010379692",
                           "0.7675253936617597974826", "8e-3", 3, 20000};

// bench/views/misiurewicz-*.olq: the Misiurewicz point 0 + 1i itself is the
// reference; its orbit never escapes
const pb_case pb_cases[] = {
    {minibrot_5796, false, 16, 9, false, true},
    {{"i @ 1e-400", "0", "1", "1e-400", 0, 20000}, true, 16, 9, false, true},
    {{"i @ 1e-1000", "0", "1", "1e-1000", 0, 20000}, true, 16, 9, false, true},
    {{"i @ 1e-4000", "0", "1", "1e-4000", 0, 20000}, true, 8, 5, false, true},
    {bulb_edge, false, 32, 18, true, false},
    {bulb_edge, true, 32, 18, true, false},
};

} // namespace

TEST(PerturbBla, GpuLoopAgreesWithLongDoublePerturbationAtDepth)
{
    ASSERT_TRUE(FP64) << "double deviations need a 4.1 context";
    for (const pb_case &k : pb_cases)
    {
        SCOPED_TRACE(k.view.name);
        const pb_view &v = k.view;
        const int W = k.width, H = k.height;
        mpfr_t cx, cy, r;
        mpfr_init2(r, 53);
        mpfr_set_str(r, v.r, 10, MPFR_RNDN);
        mpfr_prec_t prec = precision_for_radius(r) + 32;
        mpfr_inits2(prec, cx, cy, (mpfr_ptr)0);
        mpfr_set_str(cx, v.cx, 10, MPFR_RNDN);
        mpfr_set_str(cy, v.cy, 10, MPFR_RNDN);
        // a nucleus needs one period of orbit, the Misiurewicz point all, a
        // point caught by a cycle up to where it closes it, far below the
        // pixel spacing
        oracle::orbit o =
            oracle::reference(cx, cy, prec, v.period && !k.lasso ? v.period : v.maxiter);
        int e = (int)mpfr_get_exp(r);
        long double rm = mpfr_get_ld(r, MPFR_RNDN);
        pb_wrap wrap = k.lasso ? lasso_of_period_3(o, cx, cy, prec, ldexpl(2 * rm / H, -20))
                               : wrap_to_start(o);
        if (k.lasso)
        {
            EXPECT_GT(wrap.wrap, 0);
        }
        pb_grid g;
        g.step = (double)(2 * scalbnl(rm, -e) / H);
        g.c0x = (-W / 2 + 0.5) * g.step;
        g.c0y = (-H / 2 + 0.5) * g.step;
        g.e = e;
        g.scale_e = e;
        g.width = W;
        g.height = H;
        bla_table t;
        floatexp cmax = fe_make(2.1 * scalbnl(rm, -e), e);
        // the tolerance the engine gives the table of this image
        double tolerance = bla_tolerance(2.0 / H, 2.1);
        ASSERT_TRUE(
            k.fe ? bla_build_floatexp(&t, o.zfe.data(), o.length, cmax, true, tolerance, 0, 0)
                 : bla_build_double(&t, o.zd.data(), o.length, fe_to_double(cmax), true,
                                    tolerance, 0, 0));
        // the independent answer: long double perturbation with rebasing, and
        // the host's table iteration in the same number type as the GPU
        std::vector<oracle::pixel> want((size_t)W * H), host((size_t)W * H);
        long double scale = scalbnl(1.0L, e);
        // the host goes on from the same wrap as the GPU; the long double
        // loop rebases onto the start
        std::pair<int, fecomplex> wrap_fe(wrap.wrap, wrap.fe);
        std::pair<int, oracle::dc> wrap_d(wrap.wrap, oracle::dc{wrap.d[0], wrap.d[1]});
        for (int j = 0; j < H; ++j)
        {
            for (int i = 0; i < W; ++i)
            {
                double ux = g.c0x + i * g.step, uy = g.c0y + j * g.step;
                size_t q = (size_t)j * W + i;
                want[q] = oracle::plain(o, scalbnl(ux, e), scalbnl(uy, e), v.maxiter, true, scale);
                host[q] = k.fe ? oracle::with_table(o, &t, fec_make(ux, uy, e), v.maxiter, true,
                                                    fec_make(0.5, 0.0, e + 1),
                                                    k.lasso ? &wrap_fe : nullptr)
                               : oracle::with_table(o, &t, oracle::dc{ldexp(ux, e), ldexp(uy, e)},
                                                    v.maxiter, true, oracle::dc{ldexp(1.0, e), 0},
                                                    k.lasso ? &wrap_d : nullptr);
            }
        }
        struct
        {
            bool table, rebase;
        } modes[] = {{true, true}, {false, true}, {true, false}};
        for (const auto &mode : modes)
        {
            SCOPED_TRACE(mode.table ? "table" : "no table");
            SCOPED_TRACE(mode.rebase ? "rebase" : "no rebase");
            std::vector<pb_pixel> got =
                pb_gpu(o, wrap, mode.table ? &t : NULL, mode.rebase, k.fe, g, v.maxiter);
            int finished = 0, escaped = 0, close = 0, de_checked = 0, de_close = 0, chaotic = 0;
            long long turns = 0, iterations = 0;
            for (size_t q = 0; q < got.size(); ++q)
            {
                if (!mode.rebase)
                {
                    // without rebasing one period of orbit cannot carry the
                    // pixels on: they end at its end unless they escape before
                    EXPECT_TRUE(!got[q].escaped || got[q].n <= o.length) << q;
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
                    if (host[q].escaped && fabs(want[q].smooth - host[q].smooth) > 1e-2)
                    {
                        // the two answers on the CPU part: an orbit that
                        // lingers near the boundary for thousands of
                        // iterations amplifies each rounding; only its
                        // classification is judged
                        chaotic += 1;
                        continue;
                    }
                    // long double and double part at chaotic pixels by a few
                    // hundredths; most agree to a thousandth
                    EXPECT_NEAR(want[q].smooth, got[q].smooth, 0.1) << "pixel " << q;
                    close += fabs(want[q].smooth - got[q].smooth) < 1e-3;
                    // the distance estimate ln|W|^2 |W| / |J s|, ln|W|^2
                    // from the smooth count's fraction
                    double f = got[q].n + 1 - got[q].smooth;
                    if (f > 0.001 && f < 0.999)
                    {
                        double de = got[q].ratio * log(oracle::er2) * exp2(f);
                        de_checked += 1;
                        de_close += fabs(de - want[q].de) <= 1e-3 * want[q].de;
                    }
                    if (mode.table)
                    {
                        // near the bulb's boundary orbits linger for
                        // thousands of iterations, where the GPU's rounding
                        // (with a plain rebase too) parts from the host's
                        // by as much as from long double's
                        EXPECT_NEAR(host[q].smooth, got[q].smooth, k.deep ? 1e-2 : 0.1)
                            << "pixel " << q;
                    }
                    turns += got[q].steps;
                    iterations += got[q].n;
                }
            }
            if (mode.rebase)
            {
                EXPECT_GT(escaped, mode.table ? W * H / (k.deep ? 2 : 5) : 4);
                EXPECT_LE(chaotic * 20, escaped);
                EXPECT_GE(close * 20, (escaped - chaotic) * 19);
                EXPECT_GE(de_close * 20, de_checked * 19) << de_close << " of " << de_checked;
                EXPECT_GT(de_checked, (escaped - chaotic) / 2);
                if (mode.table && k.deep)
                {
                    // the table carries the iteration
                    EXPECT_LT(turns * 5, iterations);
                }
            }
        }
        bla_table_end(&t);
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    }
}
