// Extended-exponent numbers in GLSL (float mantissas, GLSL 3.30, and double
// mantissas, GLSL 4.10) against the host's floatexp.h and against MPFR, over
// magnitudes from 1e-10000 to 1e300, computed by a fragment shader.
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

namespace
{

// The operations, one output row each.
enum fe_row
{
    // The values double as output rows and the shader tests them as plain numbers, 0 for row_add
    // to 15 for row_to_real. Inserting or moving a name means renumbering the shader's conditions
    // and the cases of fe_check.
    row_add,
    row_sub,
    row_mul,
    row_sqr,
    row_div,
    row_cmp,
    row_cadd_re,
    row_cadd_im,
    row_cmul_re,
    row_cmul_im,
    row_csqr_re,
    row_csqr_im,
    row_cnorm,
    row_cabs,
    row_cl1,
    row_to_real,
    // Must stay last: it is the height of the output texture and the bound of the row loop.
    row_count
};

// Per pixel: column = case, row = operation. Input rows: 0 a, 1 b, 2 c.
const char *fe_test_frag =
    "uniform usampler2D inputs;\n"
    "out uvec4 o;\n"
    "floatexp load(int i, int row)\n"
    "{\n"
    "  uvec4 t = texelFetch(inputs, ivec2(i, row), 0);\n"
    "  return floatexp(FE_UNPACK(t), int(t.z));\n"
    "}\n"
    "uvec4 store(floatexp a)\n"
    "{\n"
    "  return uvec4(FE_PACK(a.m), uint(a.e), 0u);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "  int i = int(gl_FragCoord.x);\n"
    "  int row = int(gl_FragCoord.y);\n"
    "  floatexp a = load(i, 0);\n"
    "  floatexp b = load(i, 1);\n"
    "  floatexp c = load(i, 2);\n"
    "  fecomplex z = fec_from_floatexp(a, b);\n"
    "  fecomplex w = fec_from_floatexp(b, c);\n"
    "  floatexp r = a;\n"
    "  if (row == 0) r = fe_add(a, b);\n"
    "  if (row == 1) r = fe_sub(a, b);\n"
    "  if (row == 2) r = fe_mul(a, b);\n"
    "  if (row == 3) r = fe_sqr(a);\n"
    "  if (row == 4) r = b.m == fereal(0.0) ? a : fe_div(a, b);\n"
    "  if (row == 6) r = fec_real(fec_add(z, w));\n"
    "  if (row == 7) r = fec_imag(fec_add(z, w));\n"
    "  if (row == 8) r = fec_real(fec_mul(z, w));\n"
    "  if (row == 9) r = fec_imag(fec_mul(z, w));\n"
    "  if (row == 10) r = fec_real(fec_sqr(z));\n"
    "  if (row == 11) r = fec_imag(fec_sqr(z));\n"
    "  if (row == 12) r = fec_norm(z);\n"
    "  if (row == 13) r = fec_abs(z);\n"
    "  if (row == 14) r = fec_l1(z);\n"
    "  o = store(r);\n"
    "  if (row == 5) o = uvec4(uint(fe_cmp(a, b) + 1), uint(fe_cmp_abs(a, b) + 1), 0u, 0u);\n"
    "  if (row == 15) o = uvec4(FE_PACK(fe_to_real(a)), 0u, 0u);\n"
    "}\n";

// A float mantissa fills the first word and leaves the second 0, so both mantissa types share one
// texel layout: two words of mantissa, then the exponent. Integer textures carry the bits
// unchanged, with no conversion or filtering.
const char *fe_fp32_io = "#define FE_UNPACK(t) uintBitsToFloat(t.x)\n"
                         "#define FE_PACK(m) uvec2(floatBitsToUint(m), 0u)\n";
const char *fe_fp64_io = "#define FE_UNPACK(t) packDouble2x32(t.xy)\n"
                         "#define FE_PACK(m) unpackDouble2x32(m)\n";

// Deterministic pseudo-random numbers in [0, 1).
struct fe_random
{
    // Advanced by each draw, so the order of the calls decides which numbers the cases get.
    uint64_t state;
};

double fe_uniform(fe_random *r)
{
    // A 64-bit linear congruential step, with the unsigned overflow serving as the modulus. The
    // top 53 bits are kept and scaled by 2^-53, so the result is exact in a double and at most 1 -
    // 2^-53, never 1.
    r->state = r->state * 6364136223846793005ull + 1442695040888963407ull;
    return (double)(r->state >> 11) * (1.0 / 9007199254740992.0);
}

// A random number of about 10^k with a random sign, as a floatexp via MPFR.
floatexp fe_random_value(fe_random *r, int k)
{
    // Works in MPFR because 10^-10000 is far outside a double's range. The leading factor lies
    // between 1 and 10, and 200 bits leave ample room above the 53 of the final mantissa.
    mpfr_t x;
    mpfr_init2(x, 200);
    mpfr_set_d(x, 1 + 9 * fe_uniform(r), MPFR_RNDN);
    mpfr_t t;
    mpfr_init2(t, 200);
    // The power function takes an unsigned exponent, so 10^|k| is formed first and then divided by
    // or multiplied with according to the sign of k.
    mpfr_ui_pow_ui(t, 10, (unsigned long)abs(k), MPFR_RNDN);
    if (k < 0)
    {
        mpfr_div(x, x, t, MPFR_RNDN);
    }
    else
    {
        mpfr_mul(x, x, t, MPFR_RNDN);
    }
    if (fe_uniform(r) < 0.5)
    {
        mpfr_neg(x, x, MPFR_RNDN);
    }
    floatexp v = fe_from_mpfr(x);
    mpfr_clear(x);
    mpfr_clear(t);
    return v;
}

// The input triples (a, b, c): every magnitude against equal, nearby and far
// magnitudes, cancelling pairs and zeros.
std::vector<floatexp> fe_cases(bool float_mantissa)
{
    // The values around -308 straddle the end of the double range: near 1e-320 a double is
    // subnormal and near 1e-400 it is zero, while a floatexp keeps its full mantissa.
    static const int magnitudes[] = {-10000, -4000, -1000, -400, -320, -308, -300, -150,
                                     -20,    -1,    0,     1,    20,   150,  300};
    // b moves by the offset and c moves the opposite way: for k = 20 and d = -5, b is near 1e15
    // and c near 1e25. The repeated 0 gives two independent triples of equal magnitude.
    static const int offsets[] = {0, 0, -1, -5, -12, -30, -100, 3};
    // The fixed seed repeats the same cases on each run, so a case number in a failure message can
    // be looked up again.
    fe_random r = {12345};
    std::vector<floatexp> v;
    for (int k : magnitudes)
    {
        for (int d : offsets)
        {
            floatexp a = fe_random_value(&r, k);
            floatexp b = fe_random_value(&r, k + d);
            floatexp c = fe_random_value(&r, k - d);
            v.push_back(a);
            v.push_back(b);
            v.push_back(c);
        }
        // b cancels a but for its last bits, c is zero
        floatexp a = fe_random_value(&r, k);
        floatexp b = a;
        // Makes a + b equal to -a * 2^-20, or 2^-45 with double mantissas. The difference must
        // outlast the mantissa's rounding: for |m| of at least 0.5 it is 2^-21 or more, eight
        // units of a float's 2^-24.
        b.m = -b.m * (1 + ldexp(1.0, float_mantissa ? -20 : -45));
        // The product can push the mantissa to 1 or beyond, so the number is built again from its
        // parts.
        b = fe_make(b.m, b.e);
        v.push_back(a);
        v.push_back(b);
        v.push_back(fe_from_double(0));
        // a is zero
        v.push_back(fe_from_double(0));
        v.push_back(a);
        v.push_back(b);
    }
    if (float_mantissa)
    {
        for (floatexp &x : v)
        {
            // Rounds the inputs to what the shader will receive, so the host, MPFR and the GPU all
            // start from the same number. Otherwise the rounding of the upload would count as an
            // error of the operation. A mantissa just below 1 can round up to 1, hence fe_make.
            x = fe_make((float)x.m, x.e);
        }
    }
    return v;
}

struct fe_gpu_result
{
    std::vector<uint32_t> texels; // row_count rows of ncases RGBA texels
    int ncases;
};

// Runs the test program (built from `prelude`) over the cases.
fe_gpu_result fe_run_gpu(const char *prelude, const char *io, bool float_mantissa,
                         const std::vector<floatexp> &cases)
{
    // Three numbers make a case. The 15 magnitudes with 8 offset triples and 2 special ones each
    // give 150 cases, one per column.
    int n = (int)cases.size() / 3;
    std::vector<uint32_t> in((size_t)n * 3 * 4);
    for (int row = 0; row < 3; ++row)
    {
        for (int i = 0; i < n; ++i)
        {
            floatexp x = cases[(size_t)i * 3 + row];
            // Transposes the list: cases holds a, b, c side by side, the texture one operand per
            // row. With 150 cases, b of case 2 moves from entry 7 to texel 150 + 2 = 152.
            uint32_t *t = &in[((size_t)row * n + i) * 4];
            if (float_mantissa)
            {
                float f = (float)x.m;
                memcpy(&t[0], &f, 4);
                t[1] = 0;
            }
            else
            {
                uint64_t bits;
                memcpy(&bits, &x.m, 8);
                // The low word goes first because packDouble2x32 takes its first component as the
                // least significant 32 bits.
                t[0] = (uint32_t)bits;
                t[1] = (uint32_t)(bits >> 32);
            }
            // A negative exponent travels as its two's complement bits, which int(t.z) in the
            // shader turns back into the same number.
            t[2] = (uint32_t)x.e;
            t[3] = 0;
        }
    }
    // The order matters: GLSL needs the types and functions declared before main uses them, and
    // the io macros defined before the test source that expands them.
    std::string frag = std::string(prelude) + floatexp_ops + io + fe_test_frag;
    GLint program = compile_program("floatexp_test", test_fullscreen_vert, NULL, frag.c_str());
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    GLuint input = test_texture(GL_TEXTURE5, GL_RGBA32UI, n, 3, GL_RGBA_INTEGER,
                                GL_UNSIGNED_INT, in.data());
    // One pixel for each pair of case and operation, so a single draw computes everything. It has
    // to be an integer target too, or the packed bits would not survive.
    GLuint target = test_texture(GL_TEXTURE6, GL_RGBA32UI, n, row_count, GL_RGBA_INTEGER,
                                 GL_UNSIGNED_INT, NULL);
    glUseProgram(program);
    // glUniform1i acts on the program in use, so this must follow glUseProgram; 5 is the unit the
    // input texture was created on.
    glUniform1i(glGetUniformLocation(program, "inputs"), 5);
    fe_gpu_result out;
    out.ncases = n;
    // Sized before the draw because the pixels are read back through the bare pointer.
    out.texels.assign((size_t)n * row_count * 4, 0);
    test_draw_into(target, n, row_count, GL_RGBA_INTEGER, GL_UNSIGNED_INT, out.texels.data());
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());
    glDeleteTextures(1, &input);
    glDeleteTextures(1, &target);
    glActiveTexture(GL_TEXTURE0);
    glDeleteProgram(program);
    return out;
}

// Undoes the packing of the shader's store. For row_to_real the exponent word is 0 and the
// mantissa alone is the result.
floatexp fe_gpu_value(const fe_gpu_result &g, int row, int i, bool float_mantissa)
{
    const uint32_t *t = &g.texels[((size_t)row * g.ncases + i) * 4];
    floatexp x;
    if (float_mantissa)
    {
        float f;
        memcpy(&f, &t[0], 4);
        x.m = f;
    }
    else
    {
        uint64_t bits = (uint64_t)t[0] | ((uint64_t)t[1] << 32);
        memcpy(&x.m, &bits, 8);
    }
    x.e = (int32_t)t[2];
    return x;
}

// |x - exact| / scale in MPFR.
double fe_error(floatexp x, const mpfr_t exact, const mpfr_t scale)
{
    mpfr_t d;
    mpfr_init2(d, 300);
    fe_to_mpfr(d, x);
    mpfr_sub(d, d, exact, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    // With a zero scale the division would yield NaN or infinity, so the absolute difference is
    // returned instead; an exact zero then still passes with error 0.
    double out = mpfr_zero_p(scale) ? mpfr_get_d(d, MPFR_RNDN) : 0;
    if (!mpfr_zero_p(scale))
    {
        mpfr_div(d, d, scale, MPFR_RNDN);
        out = mpfr_get_d(d, MPFR_RNDN);
    }
    mpfr_clear(d);
    return out;
}

// Zero has one form, mantissa 0 with the reserved exponent. Any other value needs a mantissa in
// [0.5, 1), so 1.0 * 2^0 is rejected and 0.5 * 2^1 accepted. NaN fails as well, since its
// comparisons are false.
bool fe_normalised(floatexp x)
{
    return (x.m == 0 && x.e == fe_zero_exponent) || (fabs(x.m) >= 0.5 && fabs(x.m) < 1);
}

// Checks every operation of every case: the GPU and the host each within
// `tol` (relative to the operation's scale) of the exact MPFR result.
void fe_check(const fe_gpu_result &g, const std::vector<floatexp> &cases, bool float_mantissa,
              double tol)
{
    // Wide enough to hold a + b without rounding: the two lie up to 101 decades apart, about 336
    // bits, and the smaller one's mantissa adds 53, 389 in all.
    const mpfr_prec_t P = 400;
    mpfr_t a, b, c, zx, zy, wx, wy, exact, scale, t, u;
    mpfr_inits2(P, a, b, c, zx, zy, wx, wy, exact, scale, t, u, (mpfr_ptr)0);
    int checked = 0;
    for (int i = 0; i < g.ncases; ++i)
    {
        floatexp fa = cases[(size_t)i * 3], fb = cases[(size_t)i * 3 + 1],
                 fc = cases[(size_t)i * 3 + 2];
        fe_to_mpfr(a, fa);
        fe_to_mpfr(b, fb);
        fe_to_mpfr(c, fc);
        fecomplex z = fec_from_floatexp(fa, fb), w = fec_from_floatexp(fb, fc);
        if (float_mantissa)
        {
            // the shader's complex numbers are built in float mantissas
            z = fec_make((float)z.x, (float)z.y, z.e);
            w = fec_make((float)w.x, (float)w.y, w.e);
        }
        // The exact parts come from z and w after conversion, not from a, b and c. Bits a small
        // part loses on taking the shared exponent therefore do not count against the operation
        // under test.
        fec_to_mpfr(zx, zy, z);
        fec_to_mpfr(wx, wy, w);
        for (int row = 0; row < row_count; ++row)
        {
            floatexp host = {0, 0};
            mpfr_set_zero(scale, 1);
            switch (row)
            {
            case row_add:
            case row_sub:
                host = row == row_add ? fe_add(fa, fb) : fe_sub(fa, fb);
                if (row == row_add)
                {
                    mpfr_add(exact, a, b, MPFR_RNDN);
                }
                else
                {
                    mpfr_sub(exact, a, b, MPFR_RNDN);
                }
                mpfr_abs(t, a, MPFR_RNDN);
                mpfr_abs(u, b, MPFR_RNDN);
                // The error is measured against |a| + |b|, not the result. For the cancelling
                // pairs the sum is tiny, and rounding that is harmless next to the operands would
                // look huge beside it.
                mpfr_add(scale, t, u, MPFR_RNDN);
                break;
            case row_mul:
                host = fe_mul(fa, fb);
                mpfr_mul(exact, a, b, MPFR_RNDN);
                // A single product or quotient cannot cancel, so the result itself is the scale.
                mpfr_abs(scale, exact, MPFR_RNDN);
                break;
            case row_sqr:
                host = fe_sqr(fa);
                mpfr_sqr(exact, a, MPFR_RNDN);
                mpfr_abs(scale, exact, MPFR_RNDN);
                break;
            case row_div:
                // A zero divisor has no finite quotient to compare with. The shader returns a for
                // it instead of dividing.
                if (fb.m == 0)
                {
                    continue;
                }
                host = fe_div(fa, fb);
                mpfr_div(exact, a, b, MPFR_RNDN);
                mpfr_abs(scale, exact, MPFR_RNDN);
                break;
            case row_cmp: {
                const uint32_t *texel = &g.texels[((size_t)row * g.ncases + i) * 4];
                int sign = mpfr_cmp(a, b), sign_abs = mpfr_cmpabs(a, b);
                // mpfr_cmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
                // The shader adds 1 because its texels are unsigned: 0 means less, 1 equal, 2
                // greater.
                sign = (sign > 0) - (sign < 0);
                sign_abs = (sign_abs > 0) - (sign_abs < 0);
                EXPECT_EQ(sign + 1, (int)texel[0]) << "case " << i;
                EXPECT_EQ(sign_abs + 1, (int)texel[1]) << "case " << i;
                EXPECT_EQ(sign, fe_cmp(fa, fb)) << "case " << i;
                EXPECT_EQ(sign_abs, fe_cmp_abs(fa, fb)) << "case " << i;
                checked += 1;
                continue;
            }
            case row_cadd_re:
            case row_cadd_im: {
                fecomplex h = fec_add(z, w);
                host = row == row_cadd_re ? fec_real(h) : fec_imag(h);
                mpfr_add(exact, row == row_cadd_re ? zx : zy, row == row_cadd_re ? wx : wy,
                         MPFR_RNDN);
                // shared exponents: parts are exact relative to the larger part
                mpfr_abs(t, zx, MPFR_RNDN);
                mpfr_abs(u, zy, MPFR_RNDN);
                mpfr_max(scale, t, u, MPFR_RNDN);
                mpfr_abs(t, wx, MPFR_RNDN);
                mpfr_abs(u, wy, MPFR_RNDN);
                mpfr_max(t, t, u, MPFR_RNDN);
                mpfr_add(scale, scale, t, MPFR_RNDN);
                break;
            }
            case row_cmul_re:
            case row_cmul_im:
            case row_csqr_re:
            case row_csqr_im: {
                bool sqr = row == row_csqr_re || row == row_csqr_im;
                bool re = row == row_cmul_re || row == row_csqr_re;
                // Treats a square as z times itself, so one set of formulas serves all four rows.
                // For z = (3, 4) the real part is 9 - 16 = -7 and the imaginary part 12 + 12 = 24.
                const mpfr_ptr vx = sqr ? zx : wx, vy = sqr ? zy : wy;
                fecomplex h = sqr ? fec_sqr(z) : fec_mul(z, w);
                host = re ? fec_real(h) : fec_imag(h);
                if (re)
                {
                    mpfr_mul(t, zx, vx, MPFR_RNDN);
                    mpfr_mul(u, zy, vy, MPFR_RNDN);
                    mpfr_sub(exact, t, u, MPFR_RNDN);
                }
                else
                {
                    mpfr_mul(t, zx, vy, MPFR_RNDN);
                    mpfr_mul(u, zy, vx, MPFR_RNDN);
                    mpfr_add(exact, t, u, MPFR_RNDN);
                }
                mpfr_abs(t, zx, MPFR_RNDN);
                mpfr_abs(u, zy, MPFR_RNDN);
                mpfr_add(scale, t, u, MPFR_RNDN);
                mpfr_abs(t, vx, MPFR_RNDN);
                mpfr_abs(u, vy, MPFR_RNDN);
                mpfr_add(t, t, u, MPFR_RNDN);
                // (|zx| + |zy|) (|vx| + |vy|) bounds both products of either part, so cancellation
                // between them does not tighten the tolerance. For (3, 4) squared the scale is 49
                // against a real part of -7.
                mpfr_mul(scale, scale, t, MPFR_RNDN);
                break;
            }
            case row_cnorm:
            case row_cabs:
                host = row == row_cnorm ? fec_norm(z) : fec_abs(z);
                mpfr_sqr(t, zx, MPFR_RNDN);
                mpfr_sqr(u, zy, MPFR_RNDN);
                mpfr_add(exact, t, u, MPFR_RNDN);
                if (row == row_cabs)
                {
                    mpfr_sqrt(exact, exact, MPFR_RNDN);
                }
                // A sum of squares has no cancellation, so the result is its own scale: 25 for the
                // norm of (3, 4), 5 for its absolute value.
                mpfr_set(scale, exact, MPFR_RNDN);
                break;
            case row_cl1:
                host = fec_l1(z);
                mpfr_abs(t, zx, MPFR_RNDN);
                mpfr_abs(u, zy, MPFR_RNDN);
                mpfr_add(exact, t, u, MPFR_RNDN);
                mpfr_set(scale, exact, MPFR_RNDN);
                break;
            case row_to_real: {
                // the nearest value of the mantissa type, zero or infinity
                // outside its range
                floatexp gpu = fe_gpu_value(g, row, i, float_mantissa);
                // MPFR rounds straight to the mantissa type, so 1e150 becomes infinity as a float
                // but stays finite as a double, and 1e-10000 becomes zero in both.
                double want = float_mantissa ? (double)mpfr_get_flt(a, MPFR_RNDN)
                                             : mpfr_get_d(a, MPFR_RNDN);
                double got = gpu.m;
                // The limits sit just above the smallest normal float and double. Below them zero
                // is accepted, but not a value more than about twice the wanted one; from there up
                // the match must be exact, infinities included.
                if (fabs(want) < (float_mantissa ? 1.2e-38 : 2.3e-308))
                {
                    // subnormal results may be flushed to zero
                    EXPECT_LE(fabs(got), fabs(want) * 2 + 1e-300) << "case " << i;
                }
                else
                {
                    EXPECT_EQ(want, got) << "case " << i;
                }
                // The host conversion gets no such allowance: it must equal MPFR's rounding in the
                // subnormal range too, as for the values near 1e-320.
                EXPECT_EQ(mpfr_get_d(a, MPFR_RNDN), fe_to_double(fa)) << "case " << i;
                checked += 1;
                continue;
            }
            default:
                continue;
            }
            floatexp gpu = fe_gpu_value(g, row, i, float_mantissa);
            double eg = fe_error(gpu, exact, scale);
            double eh = fe_error(host, exact, scale);
            EXPECT_LE(eg, tol) << "GPU row " << row << " case " << i << ": " << gpu.m << " 2^"
                               << gpu.e;
            // The host computes in double mantissas in both runs. In the double run it is held to
            // half the shader's tolerance, 2^-51 against 2^-50.
            EXPECT_LE(eh, float_mantissa ? tol : tol / 2)
                << "host row " << row << " case " << i;
            EXPECT_TRUE(fe_normalised(gpu)) << "row " << row << " case " << i << ": " << gpu.m;
            EXPECT_TRUE(fe_normalised(host)) << "row " << row << " case " << i;
            checked += 1;
        }
    }
    mpfr_clears(a, b, c, zx, zy, wx, wy, exact, scale, t, u, (mpfr_ptr)0);
    // every case but those with b = 0 has all its rows checked
    EXPECT_GT(checked, g.ncases * (row_count - 2));
}

} // namespace

// Needs no double support in the shader, so it does not depend on FP64. The tolerance 8 * 2^-24 is
// 2^-21, about 4.8e-7 of the scale.
TEST(Fp32Floatexp, FloatMantissasAgreeWithHostAndMpfr)
{
    std::vector<floatexp> cases = fe_cases(true);
    fe_gpu_result g = fe_run_gpu(floatexp_fp32, fe_fp32_io, true, cases);
    ASSERT_EQ((int)cases.size() / 3, g.ncases);
    // float mantissas: a few units of 2^-24 relative to each operation's scale
    fe_check(g, cases, true, 8 * ldexp(1.0, -24));
}

TEST(Floatexp, DoubleMantissasAgreeWithHostAndMpfr)
{
    // Fails outright rather than skipping, so a 3.3 context cannot pass for a tested double path;
    // a run on such a context has to leave this test out by its name.
    ASSERT_TRUE(FP64) << "double-mantissa shaders need a 4.1 context";
    std::vector<floatexp> cases = fe_cases(false);
    fe_gpu_result g = fe_run_gpu(floatexp_fp64, fe_fp64_io, false, cases);
    ASSERT_EQ((int)cases.size() / 3, g.ncases);
    fe_check(g, cases, false, 8 * ldexp(1.0, -53));
}
