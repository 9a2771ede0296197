// The floatexp operations of the rebasing loop (perturb_bla_floatexp.glsl):
// its comparisons, decided from exponents and unnormalised mantissas, and its
// sums of products, whose products are left unnormalised, computed by a
// fragment shader and checked against MPFR over operands whose exponents lie
// on both sides of each shortcut's bounds, at every depth, with zeros.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "floatexp.h"
#include "gl_context.h"
#include "glsl.h"
#include "shader.h"
#include "test_texture.h"

namespace {

// Per case (a column): input rows 0 z, 1 w, 2 v (mantissas), 3 their
// exponents and the radius's, 4 the radius's mantissa as float bits. Output
// rows: 0 the comparisons, 1 |z|^2, 2 and 3 z w + v, 4 and 5 2 z + w (each a
// part as a double and the shared exponent).
const char *pbf_test_frag =
    "uniform usampler2D inputs;\n"
    "out uvec4 o;\n"
    "pbc load(int i, int row, int e)\n"
    "{\n"
    "  uvec4 t = texelFetch(inputs, ivec2(i, row), 0);\n"
    "  return fecomplex(packDouble2x32(t.xy), packDouble2x32(t.zw), e);\n"
    "}\n"
    "uvec4 part(pbc a, bool re)\n"
    "{\n"
    "  return uvec4(unpackDouble2x32(re ? a.x : a.y), uint(a.e), 0u);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "  int i = int(gl_FragCoord.x);\n"
    "  int row = int(gl_FragCoord.y);\n"
    "  ivec4 e = ivec4(texelFetch(inputs, ivec2(i, 3), 0));\n"
    "  pbc z = load(i, 0, e.x);\n"
    "  pbc w = load(i, 1, e.y);\n"
    "  pbc v = load(i, 2, e.z);\n"
    "  pbr r = floatexp(double(uintBitsToFloat(texelFetch(inputs, ivec2(i, 4), 0).x)), e.w);\n"
    "  o = uvec4(uint(pb_less(z, w)), uint(pb_less(w, z)), uint(pb_inside(z, r)),\n"
    "            uint(pb_inside(w, r)));\n"
    "  if (row == 1) o = uvec4(unpackDouble2x32(pb_norm(z)), 0u, 0u);\n"
    "  pbc s = pb_add(pb_mul(z, w), v);\n"
    "  pbc t = pb_add(pb_twice(z), w);\n"
    "  if (row == 2 || row == 3) o = part(s, row == 2);\n"
    "  if (row == 4 || row == 5) o = part(t, row == 4);\n"
    "}\n";

struct pbf_case
{
    fecomplex z, w, v;
    floatexp r; // mantissa a float, as the table stores it
};

// Deterministic pseudo-random mantissas in [0.5, 1) with random signs.
struct pbf_random
{
    uint64_t state;
};

double pbf_mantissa(pbf_random *g)
{
    g->state = g->state * 6364136223846793005ull + 1442695040888963407ull;
    double u = (double)(g->state >> 11) * (1.0 / 9007199254740992.0);
    double m = 0.5 + 0.5 * u;
    return (g->state >> 7) & 1 ? -m : m;
}

// A complex number of exponent e: one part's mantissa in [0.5, 1), the other
// of any size below it (or, with `edge`, both at the ends of the range).
fecomplex pbf_complex(pbf_random *g, int e, int edge)
{
    if (edge == 1)
    {
        return fec_make(0.5, 0.0, e); // the least of its exponent
    }
    if (edge == 2)
    {
        double top = nextafter(1.0, 0.0);
        return fec_make(top, -top, e); // the largest
    }
    double x = pbf_mantissa(g), y = pbf_mantissa(g) * ldexp(1.0, -(int)(g->state >> 60));
    return (g->state >> 9) & 1 ? fec_make(x, y, e) : fec_make(y, x, e);
}

// Operands around every bound the shortcuts use (exponents up to 4 apart, and
// far apart), at depths from 2^-20000 to 2^1000, with the mantissas at their
// range's ends, zeros and radii that are zero.
std::vector<pbf_case> pbf_cases()
{
    static const int depths[] = {-20000, -3000, -1022, -600, -1, 0, 1000};
    static const int apart[] = {-80, -4, -3, -2, -1, 0, 1, 2, 3, 4, 80};
    pbf_random g = {2024};
    std::vector<pbf_case> out;
    for (int k : depths)
    {
        for (int d : apart)
        {
            // random mantissas, then the least against the largest and
            // back, then random against the largest
            static const int z_edge[] = {0, 1, 2, 0}, w_edge[] = {0, 2, 1, 2};
            for (int edge = 0; edge < 4; ++edge)
            {
                pbf_case c;
                c.z = pbf_complex(&g, k, z_edge[edge]);
                c.w = pbf_complex(&g, k + d, w_edge[edge]);
                c.v = pbf_complex(&g, 2 * k + d + (edge == 0 ? 0 : -edge), 0);
                double rm = fabs(pbf_mantissa(&g));
                if (edge == 1)
                {
                    rm = 0.5;
                }
                c.r = fe_make((double)(float)rm, k + d / 2 + (edge == 2 ? 1 : 0));
                out.push_back(c);
            }
        }
        // zeros: z, w, the sum's third term, the radius of a step never valid
        fecomplex zero = fec_from_doubles(0, 0);
        fecomplex a = pbf_complex(&g, k, 0);
        floatexp none = fe_from_double(0);
        out.push_back(pbf_case{zero, a, a, fe_make(0.75, k)});
        out.push_back(pbf_case{a, zero, zero, none});
        out.push_back(pbf_case{zero, zero, a, none});
        out.push_back(pbf_case{a, a, zero, fe_make(0.5, k + 1)});
        // a radius of zero with the exponent 0, as in the zeroed entries of
        // a table's last row: admits nothing
        floatexp none0 = {0.0, 0};
        out.push_back(pbf_case{a, a, a, none0});
        // w = -z / z: the sum 2 z + w and z w + v cancel to a last bit's size
        fecomplex m = fec_make(-a.x * 2, -a.y * 2, a.e);
        out.push_back(pbf_case{
            a, m, fec_make(-(a.x * m.x - a.y * m.y), -(a.x * m.y + a.y * m.x), (int64_t)a.e + m.e),
            fe_make(0.5, k + 2)});
    }
    return out;
}

// Sign of p - q (two norms, or a norm and a radius), or 2 when they lie
// within 2^-45 of each other, where the rounding of the shader's sums may
// decide either way.
int pbf_order(const mpfr_t p, const mpfr_t q)
{
    mpfr_t d, s;
    mpfr_inits2(400, d, s, (mpfr_ptr)0);
    mpfr_sub(d, p, q, MPFR_RNDN);
    mpfr_add(s, p, q, MPFR_RNDN);
    mpfr_mul_2si(s, s, -45, MPFR_RNDN);
    int out = mpfr_cmpabs(d, s) <= 0 && !mpfr_zero_p(d) ? 2 : mpfr_sgn(d);
    if (mpfr_zero_p(p) && mpfr_zero_p(q))
    {
        out = 0;
    }
    mpfr_clears(d, s, (mpfr_ptr)0);
    return out;
}

// |a|^2, or with `l1` |re a| + |im a|.
void pbf_norm(mpfr_t out, const fecomplex &a, bool l1)
{
    mpfr_t x, y;
    mpfr_inits2(400, x, y, (mpfr_ptr)0);
    fec_to_mpfr(x, y, a);
    if (l1)
    {
        mpfr_abs(x, x, MPFR_RNDN);
        mpfr_abs(y, y, MPFR_RNDN);
    }
    else
    {
        mpfr_sqr(x, x, MPFR_RNDN);
        mpfr_sqr(y, y, MPFR_RNDN);
    }
    mpfr_add(out, x, y, MPFR_RNDN);
    mpfr_clears(x, y, (mpfr_ptr)0);
}

// The GPU's part of row `row` of case i: its value in MPFR, and whether its
// mantissas are normalised (or it is the canonical zero).
bool pbf_part(const std::vector<uint32_t> &texels, int n, int row, int i, mpfr_t value)
{
    const uint32_t *t = &texels[((size_t)row * n + i) * 4];
    uint64_t bits = (uint64_t)t[0] | ((uint64_t)t[1] << 32);
    double m;
    memcpy(&m, &bits, 8);
    int e = (int32_t)t[2];
    mpfr_set_d(value, m, MPFR_RNDN);
    mpfr_mul_2si(value, value, e, MPFR_RNDN);
    return m == 0 || fabs(m) < 1;
}

} // namespace

TEST(PerturbBlaFloatexp, LoopOperationsAgreeWithMpfr)
{
    ASSERT_TRUE(FP64) << "floatexp deviations need a 4.1 context";
    std::vector<pbf_case> cases = pbf_cases();
    const int n = (int)cases.size();
    std::vector<uint32_t> in((size_t)n * 5 * 4, 0);
    for (int i = 0; i < n; ++i)
    {
        const pbf_case &c = cases[(size_t)i];
        const fecomplex *parts[3] = {&c.z, &c.w, &c.v};
        for (int row = 0; row < 3; ++row)
        {
            memcpy(&in[((size_t)row * n + i) * 4], &parts[row]->x, 8);
            memcpy(&in[((size_t)row * n + i) * 4 + 2], &parts[row]->y, 8);
        }
        uint32_t *e = &in[((size_t)3 * n + i) * 4];
        e[0] = (uint32_t)c.z.e;
        e[1] = (uint32_t)c.w.e;
        e[2] = (uint32_t)c.v.e;
        e[3] = (uint32_t)c.r.e;
        float rm = (float)c.r.m;
        memcpy(&in[((size_t)4 * n + i) * 4], &rm, 4);
    }
    std::string frag = std::string(floatexp_fp64) + floatexp_ops + perturb_bla_fetch +
                       perturb_bla_floatexp + pbf_test_frag;
    GLint program =
        compile_program("perturb_bla_floatexp_test", test_fullscreen_vert, NULL, frag.c_str());
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(GL_TRUE, linked);
    GLuint input =
        test_texture(GL_TEXTURE5, GL_RGBA32UI, n, 5, GL_RGBA_INTEGER, GL_UNSIGNED_INT, in.data());
    GLuint target =
        test_texture(GL_TEXTURE6, GL_RGBA32UI, n, 6, GL_RGBA_INTEGER, GL_UNSIGNED_INT, NULL);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "inputs"), 5);
    std::vector<uint32_t> out((size_t)n * 6 * 4, 0);
    test_draw_into(target, n, 6, GL_RGBA_INTEGER, GL_UNSIGNED_INT, out.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    glDeleteTextures(1, &input);
    glDeleteTextures(1, &target);
    glActiveTexture(GL_TEXTURE0);
    glDeleteProgram(program);

    mpfr_t p, q, x, y, gx, gy, t, u, scale;
    mpfr_inits2(400, p, q, x, y, gx, gy, t, u, scale, (mpfr_ptr)0);
    int decided = 0;
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        const pbf_case &c = cases[(size_t)i];
        const uint32_t *cmp = &out[(size_t)i * 4];
        // |z|^2 against |w|^2, both ways
        pbf_norm(p, c.z, false);
        pbf_norm(q, c.w, false);
        int order = pbf_order(p, q);
        if (order != 2)
        {
            EXPECT_EQ(order < 0, cmp[0] != 0) << "|z| < |w|";
            EXPECT_EQ(order > 0, cmp[1] != 0) << "|w| < |z|";
            decided += 1;
        }
        // the l1 norms against the radius
        fe_to_mpfr(q, c.r);
        const fecomplex *zw[2] = {&c.z, &c.w};
        for (int k = 0; k < 2; ++k)
        {
            pbf_norm(p, *zw[k], true);
            order = pbf_order(p, q);
            if (order != 2)
            {
                EXPECT_EQ(order < 0, cmp[2 + k] != 0) << (k ? "w" : "z") << " inside r";
            }
        }
        // |z|^2 as a double: the nearest where it is well inside the range,
        // beyond every escape radius above it and below 2^-1000 beneath it
        pbf_norm(p, c.z, false);
        const uint32_t *nt = &out[((size_t)n + i) * 4];
        uint64_t bits = (uint64_t)nt[0] | ((uint64_t)nt[1] << 32);
        double norm;
        memcpy(&norm, &bits, 8);
        double want = mpfr_get_d(p, MPFR_RNDN);
        if (mpfr_zero_p(p))
        {
            EXPECT_EQ(0.0, norm);
        }
        else if (mpfr_get_exp(p) > 1000)
        {
            EXPECT_GT(norm, 1e300);
        }
        else if (mpfr_get_exp(p) < -1000)
        {
            EXPECT_LT(norm, 0x1p-1000);
        }
        else
        {
            EXPECT_NEAR(want, norm, 4 * ldexp(fabs(want), -53));
        }
        // z w + v and 2 z + w, within a few roundings of the terms' size,
        // with normalised mantissas
        for (int sum = 0; sum < 2; ++sum)
        {
            mpfr_t zx, zy, wx, wy, vx, vy;
            mpfr_inits2(400, zx, zy, wx, wy, vx, vy, (mpfr_ptr)0);
            fec_to_mpfr(zx, zy, c.z);
            fec_to_mpfr(wx, wy, c.w);
            fec_to_mpfr(vx, vy, c.v);
            if (sum == 0)
            {
                mpfr_mul(t, zx, wx, MPFR_RNDN);
                mpfr_mul(u, zy, wy, MPFR_RNDN);
                mpfr_sub(x, t, u, MPFR_RNDN);
                mpfr_mul(t, zx, wy, MPFR_RNDN);
                mpfr_mul(u, zy, wx, MPFR_RNDN);
                mpfr_add(y, t, u, MPFR_RNDN);
                // the scale: |z| |w| + |v| in l1 norms
                pbf_norm(t, c.z, true);
                pbf_norm(u, c.w, true);
                mpfr_mul(scale, t, u, MPFR_RNDN);
                mpfr_add(x, x, vx, MPFR_RNDN);
                mpfr_add(y, y, vy, MPFR_RNDN);
                pbf_norm(t, c.v, true);
                mpfr_add(scale, scale, t, MPFR_RNDN);
            }
            else
            {
                mpfr_mul_2si(x, zx, 1, MPFR_RNDN);
                mpfr_mul_2si(y, zy, 1, MPFR_RNDN);
                mpfr_add(x, x, wx, MPFR_RNDN);
                mpfr_add(y, y, wy, MPFR_RNDN);
                pbf_norm(t, c.z, true);
                mpfr_mul_2si(scale, t, 1, MPFR_RNDN);
                pbf_norm(t, c.w, true);
                mpfr_add(scale, scale, t, MPFR_RNDN);
            }
            bool normal_x = pbf_part(out, n, 2 + 2 * sum, i, gx);
            bool normal_y = pbf_part(out, n, 3 + 2 * sum, i, gy);
            EXPECT_TRUE(normal_x && normal_y) << "sum " << sum;
            const uint32_t *tx = &out[((size_t)(2 + 2 * sum) * n + i) * 4];
            const uint32_t *ty = &out[((size_t)(3 + 2 * sum) * n + i) * 4];
            EXPECT_EQ(tx[2], ty[2]) << "one exponent for both parts";
            double mx = 0, my = 0;
            memcpy(&mx, tx, 8);
            memcpy(&my, ty, 8);
            EXPECT_TRUE(fmax(fabs(mx), fabs(my)) >= 0.5 ||
                        (mx == 0 && my == 0 && (int32_t)tx[2] == fe_zero_exponent))
                << "sum " << sum << ": " << mx << " " << my << " 2^" << (int32_t)tx[2];
            for (int k = 0; k < 2; ++k)
            {
                mpfr_sub(t, k ? gy : gx, k ? y : x, MPFR_RNDN);
                mpfr_abs(t, t, MPFR_RNDN);
                if (mpfr_zero_p(scale))
                {
                    EXPECT_TRUE(mpfr_zero_p(t)) << "sum " << sum;
                    continue;
                }
                mpfr_div(t, t, scale, MPFR_RNDN);
                EXPECT_LE(mpfr_get_d(t, MPFR_RNDN), 8 * ldexp(1.0, -53))
                    << "sum " << sum << " part " << k;
            }
            mpfr_clears(zx, zy, wx, wy, vx, vy, (mpfr_ptr)0);
        }
    }
    // the comparisons were decided on nearly every case
    EXPECT_GT(decided, n * 9 / 10);
    mpfr_clears(p, q, x, y, gx, gy, t, u, scale, (mpfr_ptr)0);
}
