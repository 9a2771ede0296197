// Rotated, skewed and deep frames of Fractint files, built in the test from a
// known view, and the lines the readers write about what they refuse or do not
// reproduce.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gmp.h>
#include <mpfr.h>

#include "capture.h"
#include "parse.h"
#include "parse_check.h"
#include "utility.h"

using namespace parse_fixtures;

namespace {

const mpfr_prec_t test_prec = 400;

// A Fractint frame as the program draws it for a centre-magnification view:
// upright, half height h about the centre and half width w; the skew shears
// the left and right sides by s degrees from the vertical, keeping the height
// (the top edge moves right by h tan s, the bottom edge left); then the frame
// turns clockwise by r degrees about its centre. Corners in the order xmin,
// xmax, ymin, ymax, x3, y3: top-left (xmin, ymax), bottom-right (xmax, ymin),
// bottom-left (x3, y3).
struct frame
{
    mpfr_t corner[6];
};

void frame_make(frame *f, const char *cx, const char *cy, const char *h_text, const char *w_text,
                double rotation, double skew)
{
    mpfr_t x, y, h, w, t, c, s, pi, a;
    mpfr_inits2(test_prec, x, y, h, w, t, c, s, pi, a, (mpfr_ptr)0);
    mpfr_set_str(x, cx, 10, MPFR_RNDN);
    mpfr_set_str(y, cy, 10, MPFR_RNDN);
    mpfr_set_str(h, h_text, 10, MPFR_RNDN);
    mpfr_set_str(w, w_text, 10, MPFR_RNDN);
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_mul_d(a, pi, skew / 180, MPFR_RNDN);
    mpfr_tan(t, a, MPFR_RNDN);
    mpfr_mul(t, t, h, MPFR_RNDN); // h tan s
    mpfr_mul_d(a, pi, rotation / 180, MPFR_RNDN);
    mpfr_sin_cos(s, c, a, MPFR_RNDN);
    // (u, v) of the three corners in the frame's own upright coordinates.
    mpfr_t u[3], v[3];
    for (int k = 0; k < 3; ++k)
    {
        mpfr_inits2(test_prec, u[k], v[k], (mpfr_ptr)0);
    }
    mpfr_neg(u[0], w, MPFR_RNDN); // top-left
    mpfr_add(u[0], u[0], t, MPFR_RNDN);
    mpfr_set(v[0], h, MPFR_RNDN);
    mpfr_sub(u[1], w, t, MPFR_RNDN); // bottom-right
    mpfr_neg(v[1], h, MPFR_RNDN);
    mpfr_neg(u[2], w, MPFR_RNDN); // bottom-left
    mpfr_sub(u[2], u[2], t, MPFR_RNDN);
    mpfr_neg(v[2], h, MPFR_RNDN);
    // Turning clockwise: (u, v) -> (u cos + v sin, -u sin + v cos).
    mpfr_t px[3], py[3];
    for (int k = 0; k < 3; ++k)
    {
        mpfr_inits2(test_prec, px[k], py[k], (mpfr_ptr)0);
        mpfr_mul(px[k], u[k], c, MPFR_RNDN);
        mpfr_fma(px[k], v[k], s, px[k], MPFR_RNDN);
        mpfr_add(px[k], px[k], x, MPFR_RNDN);
        mpfr_mul(py[k], v[k], c, MPFR_RNDN);
        mpfr_mul(a, u[k], s, MPFR_RNDN);
        mpfr_sub(py[k], py[k], a, MPFR_RNDN);
        mpfr_add(py[k], py[k], y, MPFR_RNDN);
    }
    const int which_x[6] = {0, 1, -1, -1, 2, -1};
    const int which_y[6] = {-1, -1, 1, 0, -1, 2};
    for (int k = 0; k < 6; ++k)
    {
        mpfr_init2(f->corner[k], test_prec);
        mpfr_set(f->corner[k], which_x[k] >= 0 ? px[which_x[k]] : py[which_y[k]], MPFR_RNDN);
    }
    for (int k = 0; k < 3; ++k)
    {
        mpfr_clears(u[k], v[k], px[k], py[k], (mpfr_ptr)0);
    }
    mpfr_clears(x, y, h, w, t, c, s, pi, a, (mpfr_ptr)0);
}

void frame_clear(frame *f)
{
    for (int k = 0; k < 6; ++k)
    {
        mpfr_clear(f->corner[k]);
    }
}

// "xmin/xmax/ymin/ymax/x3/y3" with `digits` significant digits each.
std::string frame_text(const frame *f, int digits)
{
    std::string s;
    for (int k = 0; k < 6; ++k)
    {
        char *t = NULL;
        mpfr_asprintf(&t, "%.*Re", digits, f->corner[k]);
        s += (k ? "/" : "") + std::string(t);
        mpfr_free_str(t);
    }
    return s;
}

// The radius a frame of half height h and skew s means: half its left side.
double skewed_radius(double h, double skew)
{
    long double pi = 3.141592653589793238462643383279502884L;
    return (double)(h / fabsl(cosl(skew * pi / 180)));
}

struct view
{
    bool ok;
    mpfr_t cx, cy, cz;
    std::string log;
};

void view_read(view *v, const std::string &input, const char *entry = NULL,
               parse_report *report = NULL)
{
    mpfr_inits2(53, v->cx, v->cy, v->cz, (mpfr_ptr)0);
    v->log = capture_log(LOG_INFO, [&] {
        v->ok = parse_view(input.data(), (int)input.size(), entry, report, v->cx, v->cy, v->cz);
    });
}

void view_clear(view *v)
{
    mpfr_clears(v->cx, v->cy, v->cz, (mpfr_ptr)0);
}

// |x - expected| <= scale * 2^-bits.
::testing::AssertionResult near(const mpfr_t x, const char *expected, double scale, int bits)
{
    mpfr_t d;
    mpfr_init2(d, test_prec);
    mpfr_set_str(d, expected, 10, MPFR_RNDN);
    mpfr_sub(d, x, d, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    mpfr_div_d(d, d, scale, MPFR_RNDN);
    bool ok = mpfr_cmp_d(d, ldexp(1, -bits)) <= 0;
    double off = mpfr_get_d(d, MPFR_RNDN);
    mpfr_clear(d);
    if (ok)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << mpfr_text(x) << " is " << off << " scale away from " << expected;
}

// cz within `ulps` units of the 53-bit double r.
::testing::AssertionResult radius_is(const mpfr_t cz, double r, int ulps)
{
    double got = mpfr_get_d(cz, MPFR_RNDN);
    bool ok = mpfr_get_prec(cz) == 53 && fabs(got - r) <= ulps * (nextafter(r, INFINITY) - r);
    if (ok)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << mpfr_text(cz) << " is not " << r;
}

std::string warn_frame(const char *what, const char *rotation, const char *skew)
{
    return std::string("WARN\t") + what + ": the frame is rotated " + rotation +
           " degrees and skewed " + skew + " degrees; drawn upright with its centre and height\n";
}

// The lines at `level` of a captured log.
std::string lines_of(const std::string &log, const char *prefix)
{
    std::string r;
    size_t start = 0;
    while (start < log.size())
    {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        if (log.compare(start, strlen(prefix), prefix) == 0)
        {
            r += log.substr(start, end - start);
        }
        start = end;
    }
    return r;
}

// One number in the extended-precision layout of Fractint GIF files, with a
// mantissa of `bflength` bytes (two's complement, least significant first,
// the top two bytes the integer part) and an exponent of base 256; the value
// it holds exactly goes into `held`.
std::string bf_bytes(const mpfr_t v, int bflength, mpfr_t held)
{
    std::string s((size_t)bflength + 2, 0);
    mpfr_set_prec(held, 8 * bflength + 8);
    if (mpfr_zero_p(v))
    {
        mpfr_set_zero(held, 1);
        return s;
    }
    // |v| / 256^e in [1, 256)
    long e = (long)floor((double)(mpfr_get_exp(v) - 1) / 8);
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(v) + 64);
    mpfr_mul_2si(t, v, 8 * (bflength - 2 - e), MPFR_RNDN);
    mpz_t m;
    mpz_init(m);
    mpfr_get_z(m, t, MPFR_RNDN);
    mpfr_set_z(held, m, MPFR_RNDN);
    mpfr_mul_2si(held, held, 8 * (e - (bflength - 2)), MPFR_RNDN);
    if (mpz_sgn(m) < 0)
    {
        mpz_t wrap;
        mpz_init(wrap);
        mpz_setbit(wrap, 8 * (mp_bitcnt_t)bflength);
        mpz_add(m, m, wrap);
        mpz_clear(wrap);
    }
    size_t count = 0;
    mpz_export(&s[0], &count, -1, 1, 0, 0, m);
    s[bflength] = (char)(e & 255);
    s[bflength + 1] = (char)((e >> 8) & 255);
    mpz_clear(m);
    mpfr_clear(t);
    return s;
}

} // namespace

// A 6-value corners= of a rotated, skewed frame loads the frame's centre and
// half the length of its left side, and says what it does not reproduce.
TEST(ParseFrames, RotatedCornersLoadTheFramesCentreAndHeight)
{
    struct
    {
        const char *cx, *cy, *h, *w;
        double rotation, skew;
        int digits;
        long prec;
        const char *warn;
    } cases[] = {
        {"-0.75", "0.1", "0.5", "0.6666666666666666667", 30, 0, 40, 53,
         "the frame is rotated 30 degrees and skewed 0 degrees"},
        {"-0.75", "0.1", "0.5", "0.6666666666666666667", 30, 10, 40, 53,
         "the frame is rotated 30 degrees and skewed 10 degrees"},
        {"0.25", "-0.5", "0.01", "0.02", -120, -25, 40, 53,
         "the frame is rotated -120 degrees and skewed -25 degrees"},
        // Turned on its side: ymax - ymin is tiny, the height is not.
        {"-1.25", "0.125", "0.001", "0.0013333333333333333", 90, 0, 40, 53,
         "the frame is rotated 90 degrees and skewed 0 degrees"},
        {"-1.7490967641069177469226", "0.00001", "1e-20", "1.3333333333333333e-20", 45, 5, 70, 83,
         "the frame is rotated 45 degrees and skewed 5 degrees"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.cx) + " rotation " + std::to_string(c.rotation));
        frame f;
        frame_make(&f, c.cx, c.cy, c.h, c.w, c.rotation, c.skew);
        std::string file = "Turned             { ; a rotated zoom box\n"
                           "  reset=2004 type=mandel passes=1\n"
                           "  corners=" +
                           frame_text(&f, c.digits) + " maxiter=500\n  }\n";
        frame_clear(&f);
        view v;
        view_read(&v, file);
        ASSERT_TRUE(v.ok) << file;
        double r = skewed_radius(atof(c.h), c.skew);
        EXPECT_TRUE(radius_is(v.cz, r, 2));
        EXPECT_EQ(c.prec, (long)mpfr_get_prec(v.cx));
        // The centre is the frame's, rounded to the precision of the radius.
        EXPECT_TRUE(mpfr_matches(v.cx, c.cx, c.prec, 1)) << file;
        EXPECT_TRUE(mpfr_matches(v.cy, c.cy, c.prec, 1)) << file;
        EXPECT_EQ(std::string("WARN\tFractint entry 'Turned': ") + c.warn +
                      "; drawn upright with its centre and height\n",
                  lines_of(v.log, "WARN"));
        view_clear(&v);
    }
}

// A centre-magnification view with rotation, skew and stretch gives the same
// view as the corners of the frame it describes, and the same warning.
TEST(ParseFrames, RotatedCenterMagMatchesItsCorners)
{
    struct
    {
        const char *cx, *cy, *mag, *h;
        double xmag, rotation, skew;
        const char *fields;
    } cases[] = {
        {"-0.74529", "0.11307", "250", "0.004", 1.25, 30, 10, "1.25/30/10"},
        {"-0.74529", "0.11307", "250", "0.004", 1, 0, -20, "1/0/-20"},
        {"-0.74529", "0.11307", "250", "0.004", 1, 75, 0, "/75"},
        {"-1.7490967641069177469226", "0.00001", "1e20", "1e-20", 1, -45, 0, "1/-45/0"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.fields);
        std::string center = std::string("Centred {\n  reset=2004 type=mandel center-mag=") + c.cx +
                             "/" + c.cy + "/" + c.mag + "/" + c.fields + " maxiter=500\n  }\n";
        // The width of an image of aspect 3:4, stretched by the factor.
        char w[64];
        snprintf(w, sizeof(w), "%.20g", atof(c.h) / (0.75 * c.xmag));
        frame f;
        frame_make(&f, c.cx, c.cy, c.h, w, c.rotation, c.skew);
        std::string corners =
            "Centred {\n  reset=2004 type=mandel corners=" + frame_text(&f, 70) + "\n  }\n";
        frame_clear(&f);
        view a, b;
        view_read(&a, center);
        view_read(&b, corners);
        ASSERT_TRUE(a.ok && b.ok) << center << corners;
        double r = skewed_radius(atof(c.h), c.skew);
        EXPECT_TRUE(radius_is(a.cz, r, 2));
        EXPECT_TRUE(radius_is(b.cz, r, 2));
        long p = (long)mpfr_get_prec(a.cx);
        EXPECT_EQ(p, (long)mpfr_get_prec(b.cx));
        EXPECT_TRUE(mpfr_matches(a.cx, c.cx, p));
        EXPECT_TRUE(mpfr_matches(a.cy, c.cy, p));
        EXPECT_TRUE(mpfr_matches(b.cx, c.cx, p, 1));
        EXPECT_TRUE(mpfr_matches(b.cy, c.cy, p, 1));
        char angles[128];
        snprintf(angles, sizeof(angles), "the frame is rotated %.6g degrees and skewed %.6g",
                 c.rotation, c.skew);
        std::string frame_warn = std::string("WARN\tFractint entry 'Centred': ") + angles +
                                 " degrees; drawn upright with its centre and height\n";
        std::string stretch_warn =
            c.xmag != 1 ? "WARN\tFractint entry 'Centred': the frame is stretched by Xmagfactor "
                          "1.25; drawn with square pixels at its height\n"
                        : "";
        EXPECT_EQ(frame_warn + stretch_warn, lines_of(a.log, "WARN"));
        EXPECT_EQ(frame_warn, lines_of(b.log, "WARN"));
        view_clear(&a);
        view_clear(&b);
    }
}

// An upright view says nothing about rotation.
TEST(ParseFrames, UprightFramesLoadWithoutWarnings)
{
    const std::string inputs[] = {
        "A {\n  type=mandel corners=-2/1/-1.5/1.5/-2/-1.5\n  }\n",
        "A {\n  type=mandel center-mag=-0.5/0/0.5/1/0/0\n  }\n",
        "A {\n  type=mandel center-mag=-0.5/0/0.5/0\n  }\n",
        gif_file({gif_extension({gif_record(0, -2, 1, -1.5, 1.5)})}),
        kfr_published("0", "2", ""),
    };
    for (const std::string &input : inputs)
    {
        view v;
        view_read(&v, input);
        EXPECT_TRUE(v.ok) << input;
        EXPECT_EQ("", lines_of(v.log, "WARN")) << input;
        view_clear(&v);
    }
}

// A GIF record with a third corner: a rotated frame loads like the corners
// form, from the record's doubles.
TEST(ParseFrames, GifThirdCornerOfARotatedFrame)
{
    frame f;
    frame_make(&f, "-0.75", "0.1", "0.5", "0.6666666666666666667", 30, 10);
    double d[6];
    for (int k = 0; k < 6; ++k)
    {
        d[k] = mpfr_get_d(f.corner[k], MPFR_RNDN);
    }
    frame_clear(&f);
    view v;
    view_read(&v, gif_file({gif_extension({gif_record_full(0, d, 17)})}));
    ASSERT_TRUE(v.ok);
    double r = skewed_radius(0.5, 10);
    EXPECT_TRUE(radius_is(v.cz, r, 4));
    EXPECT_EQ(53, (long)mpfr_get_prec(v.cx));
    // The doubles of the corners are as close as 53 bits allow.
    EXPECT_TRUE(near(v.cx, "-0.75", r, 50));
    EXPECT_TRUE(near(v.cy, "0.1", r, 50));
    EXPECT_EQ(warn_frame("Fractint GIF", "30", "10"), lines_of(v.log, "WARN"));
    view_clear(&v);
}

// A GIF deeper than double precision: the extended-precision corners give the
// centre, at the precision the radius needs; the doubles alone would be off.
TEST(ParseFrames, DeepGifUsesItsExtendedPrecisionCorners)
{
    const int bflength = 24;
    frame f;
    frame_make(&f, "-1.7490967641069177469226", "0.00001", "2e-15", "2.6666666666666666e-15", 0, 0);
    std::string numbers;
    mpfr_t held[6];
    double d[6];
    for (int k = 0; k < 22; ++k)
    {
        mpfr_t zero, unused;
        mpfr_init2(zero, 53);
        mpfr_init2(unused, 53);
        mpfr_set_zero(zero, 1);
        if (k < 6)
        {
            mpfr_init2(held[k], 53);
            numbers += bf_bytes(f.corner[k], bflength, held[k]);
            d[k] = mpfr_get_d(held[k], MPFR_RNDN);
        }
        else
        {
            numbers += bf_bytes(zero, bflength, unused);
        }
        mpfr_clear(zero);
        mpfr_clear(unused);
    }
    frame_clear(&f);
    std::string record = gif_extension({gif_record_full(0, d, 17)});
    std::string with_block = gif_file({record, gif_extended_block(numbers)});
    std::string without = gif_file({record});

    // The view the extended corners mean, rounded once to the precision of
    // its radius.
    mpfr_t radius, x, y;
    mpfr_init2(radius, 53);
    mpfr_init2(x, test_prec);
    mpfr_init2(y, test_prec);
    mpfr_sub(x, held[3], held[2], MPFR_RNDN);
    mpfr_abs(x, x, MPFR_RNDN);
    mpfr_div_2ui(radius, x, 1, MPFR_RNDN);
    mpfr_prec_t p = precision_for_radius(radius);
    mpfr_add(x, held[0], held[1], MPFR_RNDN);
    mpfr_div_2ui(x, x, 1, MPFR_RNDN);
    mpfr_add(y, held[2], held[3], MPFR_RNDN);
    mpfr_div_2ui(y, y, 1, MPFR_RNDN);
    mpfr_prec_round(x, p, MPFR_RNDN);
    mpfr_prec_round(y, p, MPFR_RNDN);

    view v, old;
    view_read(&v, with_block);
    view_read(&old, without);
    ASSERT_TRUE(v.ok && old.ok);
    EXPECT_EQ(65, (long)p);
    EXPECT_EQ(p, mpfr_get_prec(v.cx));
    EXPECT_TRUE(mpfr_equal_p(v.cx, x)) << mpfr_text(v.cx) << " " << mpfr_text(x);
    EXPECT_TRUE(mpfr_equal_p(v.cy, y)) << mpfr_text(v.cy) << " " << mpfr_text(y);
    EXPECT_TRUE(mpfr_equal_p(v.cz, radius)) << mpfr_text(v.cz) << " " << mpfr_text(radius);
    EXPECT_EQ("", lines_of(v.log, "WARN"));
    // The doubles alone put the centre a visible part of the radius away.
    EXPECT_EQ(53, (long)mpfr_get_prec(old.cx));
    mpfr_sub(x, old.cx, v.cx, MPFR_RNDN);
    mpfr_div(x, x, radius, MPFR_RNDN);
    EXPECT_GT(fabs(mpfr_get_d(x, MPFR_RNDN)), 0.01);
    mpfr_clears(radius, x, y, (mpfr_ptr)0);
    for (int k = 0; k < 6; ++k)
    {
        mpfr_clear(held[k]);
    }
    view_clear(&v);
    view_clear(&old);
}

// Refused files and entries say why, one line each, in the order met.
TEST(ParseFrames, RefusalsNameTheirReasons)
{
    std::string many;
    for (int i = 0; i < 12; ++i)
    {
        many += "J" + std::to_string(i) + " {\n  type=julia corners=-2/2/-1.5/1.5\n  }\n";
    }
    struct
    {
        const char *name;
        std::string input;
        const char *entry;
        std::vector<std::string> lines;
        int more;
    } cases[] = {
        {"named julia entry",
         ppar_published(),
         "Zorro",
         {"Fractint entry 'Zorro' has type=julia, not the Mandelbrot set"},
         0},
        {"named entry missing",
         ppar_published(),
         "Nobody",
         {"no Fractint entry named 'Nobody'"},
         0},
        {"entry named in a kfr file",
         kfr_published("0", "2", ""),
         "Nobody",
         {"no Fractint entry named 'Nobody'"},
         0},
        {"no usable entry",
         "A {\n  type=julia corners=-2/2/-1.5/1.5\n}\nB { type=formula corners=-2/2/-1.5/1.5 }\n"
         "C { type=mandel maxiter=100 }\nD { type=mandel corners=-2/1/1/1 }\n"
         "E { type=mandel corners=-2/1/1 }\n",
         NULL,
         {"Fractint entry 'A' has type=julia, not the Mandelbrot set",
          "Fractint entry 'B' has type=formula, not the Mandelbrot set",
          "Fractint entry 'C' has no view (no corners= or center-mag=)",
          "Fractint entry 'D' has no usable view: corners=-2/1/1/1",
          "Fractint entry 'E' has no usable view: corners=-2/1/1"},
         0},
        {"many julia entries",
         many,
         NULL,
         {"Fractint entry 'J0' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J1' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J2' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J3' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J4' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J5' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J6' has type=julia, not the Mandelbrot set",
          "Fractint entry 'J7' has type=julia, not the Mandelbrot set"},
         4},
        {"kfr burning ship",
         kfr_published("1", "2", ""),
         NULL,
         {"FractalType 1 is not the Mandelbrot set"},
         0},
        {"kfr power 3",
         kfr_published("0", "3", ""),
         NULL,
         {"Power 3 is not the Mandelbrot set (power 2)"},
         0},
        {"kfr hybrid formula",
         kfr_published("0", "2", kfr_hybrid_keys("1")),
         NULL,
         {"UseHybridFormula 1: a hybrid formula, not the Mandelbrot set"},
         0},
        {"kfr zero zoom",
         "Re: -1.75\nIm: 0.01\nZoom: 0\n",
         NULL,
         {"kfr view Re: -1.75 Im: 0.01 Zoom: 0 is not usable"},
         0},
        {"gif julia",
         gif_file({gif_extension({gif_record(1, -2, 1, -1.5, 1.5)})}),
         NULL,
         {"Fractint GIF record has fractal type 1, not the Mandelbrot set (types 0 and 4)"},
         0},
        {"gif flat",
         gif_file({gif_extension({gif_record(0, -2, 1, 1, 1)})}),
         NULL,
         {"Fractint GIF record has no usable frame"},
         0},
        {"prose", "Nothing to see here.\n", NULL, {}, 0},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        parse_report report;
        report.count = 0;
        report.more = 0;
        view v;
        view_read(&v, c.input, c.entry, &report);
        EXPECT_FALSE(v.ok);
        std::vector<std::string> lines(report.line, report.line + report.count);
        EXPECT_EQ(c.lines, lines);
        EXPECT_EQ(c.more, report.more);
        view_clear(&v);
    }
}

TEST(ParseFrames, EntriesArePickedByNameWithoutRegardToCase)
{
    const char *names[] = {"Later", "later", "LATER"};
    for (const char *name : names)
    {
        view v;
        view_read(&v, ppar_published(), name);
        EXPECT_TRUE(v.ok) << name;
        EXPECT_TRUE(mpfr_matches(v.cx, "-0.5", 53)) << name;
        EXPECT_TRUE(mpfr_matches(v.cz, "1.5", 53)) << name;
        view_clear(&v);
    }
}

// What the readers load but do not reproduce is said in one WARN line.
TEST(ParseFrames, WarningsForWhatIsNotReproduced)
{
    const double upright[6] = {-2, 1, -1.5, 1.5, -2, -1.5};
    const double other[6] = {-2, 1, -1.5, 1.25, -2, -1.5};
    const double far[6] = {-2, 1, -1.5, 1.5, 1e300, 0};
    struct
    {
        const char *name;
        std::string input;
        std::string warn;
    } cases[] = {
        {"kfr rotated", kfr_published("0", "2", "Rotate: 30.000000\r\n"),
         "WARN\tkfr: Rotate: 30.000000 is not reproduced; the view is drawn unrotated\n"},
        {"kfr stretched", kfr_published("0", "2", "Ratio: 480.000000\r\n"),
         "WARN\tkfr: Ratio: 480.000000 (a stretched view) is not reproduced; the view is drawn "
         "with square pixels at its height\n"},
        {"kfr ratio 1", kfr_published("0", "2", "Ratio: 1\r\n"), ""},
        {"gif extended not matching",
         gif_file({gif_extension({gif_record_full(0, upright, 17)}),
                   gif_extended_block(gif_extended_numbers8(other))}),
         "WARN\tFractint GIF: the extended-precision corners do not match the record and are "
         "not used\n"},
        {"gif extended matching",
         gif_file({gif_extension({gif_record_full(0, upright, 17)}),
                   gif_extended_block(gif_extended_numbers8(upright))}),
         ""},
        {"gif third corner far away", gif_file({gif_extension({gif_record_full(0, far, 17)})}),
         "WARN\tFractint GIF: the third corner (1e+300, 0) does not fit the frame and is not "
         "used\n"},
    };
    for (auto &c : cases)
    {
        view v;
        view_read(&v, c.input);
        EXPECT_TRUE(v.ok) << c.name;
        EXPECT_EQ(c.warn, lines_of(v.log, "WARN")) << c.name;
        view_clear(&v);
    }
}
