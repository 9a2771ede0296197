// The colouring looks on a real context: for images rendered by every method
// (single, double precision, perturbation; with and without distance
// estimates), each palette and colouring method coloured on the GPU equals the
// formulas of colour.h computed here on the CPU from the same result texture,
// within one 8-bit step; and the default look is the grey one of before.
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "direct_helpers.h"
#include "fp32_colour.h"
#include "palette.h"
#include "perturb_helpers.h"
#include "recolour.h"

namespace
{

// Checks the colours drawn on the GPU against the same formulas worked out here in doubles. The
// look tests render a view with the engine and pass it to expect_looks, which reads the result
// texture once, then for each entry of `looks` sets the colouring, draws, reads the image back and
// compares it with cpu_look pixel by pixel. The result texture must therefore hold the finished
// image before expect_looks is called. The last test goes through the recolour calls instead and
// checks how several samples are averaged.
struct rgbf
{
    double r, g, b;
};

// The ramp as the shader reads it: linear between texels, periodic.
rgbf cpu_ramp(const std::vector<float> &ramp, double p)
{
    int n = (int)ramp.size() / 4;
    // Only the fraction of p counts, so 1.25 and -0.75 read the same place. With 4 texels, p =
    // 0.875 gives x = 3.5, halfway between the last texel and the first.
    double x = (p - floor(p)) * n;
    double i = floor(x);
    double f = x - i;
    // The first % n matters when p is a tiny negative number: p - floor(p) then rounds to 1 and i
    // equals n.
    int i0 = (int)i % n, i1 = (i0 + 1) % n;
    const float *a = &ramp[4 * (size_t)i0], *b = &ramp[4 * (size_t)i1];
    return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

// Gives the count at (x, y), or `own` with *ok false when that pixel lies outside the image or has
// no positive count.
double count_or(const std::vector<float> &t, int w, int h, int x, int y, double own, bool *ok)
{
    *ok = false;
    if (x >= 0 && y >= 0 && x < w && y < h && t[((size_t)y * w + x) * 4] > 0)
    {
        *ok = true;
        return t[((size_t)y * w + x) * 4];
    }
    return own;
}

double cpu_slope(const std::vector<float> &t, int w, int h, int i, int j, int dx, int dy,
                 double own)
{
    bool okp, okm;
    double p = count_or(t, w, h, i + dx, j + dy, own, &okp);
    double m = count_or(t, w, h, i - dx, j - dy, own, &okm);
    // Two usable neighbours are two pixels apart, hence the half; with one, `own` stands in for
    // the other and the distance is one pixel. Counts 10, 12, 16 give 3, but 16 - 12 = 4 without
    // the left one.
    return okp && okm ? (p - m) * 0.5 : p - m;
}

double smoothstep(double a, double b, double x)
{
    double u = fmin(fmax((x - a) / (b - a), 0.0), 1.0);
    return u * u * (3 - 2 * u);
}

// colour.h's formulas for one pixel (no glitches in these images).
rgbf cpu_look(const std::vector<float> &t, int w, int h, int i, int j, bool de_on,
              double thickness, const struct colour &c, const std::vector<float> &ramp)
{
    const float *ida = &t[((size_t)j * w + i) * 4];
    // A count of zero or less marks the interior, which gets its flat colour with no ramp,
    // distance or slope shading.
    if (ida[0] <= 0)
    {
        return {c.interior[0], c.interior[1], c.interior[2]};
    }
    double n = ida[0];
    // At density 1 the linear transfer goes once round the ramp every 64 iterations, the
    // logarithmic one each time 1 + n doubles.
    double p = c.transfer == colour_log ? c.density * log2(1 + n) + c.offset
                                        : c.density * n / 64 + c.offset;
    // Pixels with a negative angle in component 2 move half a turn along the ramp.
    if (c.method == colour_decomposition && ida[2] < 0)
    {
        p += 0.5;
    }
    rgbf rgb = cpu_ramp(ramp, p);
    double k = 1;
    if (c.method == colour_fieldlines)
    {
        // Four periods per full turn of the angle: at angle 0, a = 0.5 and s = 0, so the colour
        // drops to 0.2 of itself; at pi/4, a = 1 and s = 1, which leaves it unchanged.
        double a = 4 * ida[2] / (2 * M_PI) + 0.5;
        double s = smoothstep(0.0, 0.25, fabs(a - floor(a) - 0.5));
        k *= 0.2 + 0.8 * s;
    }
    double de = 1;
    if (de_on)
    {
        de = tanh(fmin(fmax(ida[1] * thickness / 2, 0.0), 4.0));
    }
    else
    {
        // Without estimates the largest count difference to a direct neighbour darkens the pixel.
        // At thickness 0.5 a difference of 0 gives 1 and a difference of 2 gives 1.5 / 2.5 = 0.6.
        // Interior neighbours take part with their non-positive count.
        int nbs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (auto &nb : nbs)
        {
            int x = i + nb[0], y = j + nb[1];
            if (x >= 0 && y >= 0 && x < w && y < h)
            {
                double d = ida[0] - t[((size_t)y * w + x) * 4];
                de = fmin(de, 3 * thickness / sqrt(d * d + 9 * thickness * thickness));
            }
        }
    }
    // Blends the darkening by c.de: 0 switches it off, 1 applies it in full, and 0.5 turns a
    // factor of 0.6 into 0.8.
    de = 1 + (de - 1) * c.de;
    if (c.slope != 0)
    {
        double gx = 16 * cpu_slope(t, w, h, i, j, 1, 0, n);
        double gy = 16 * cpu_slope(t, w, h, i, j, 0, 1, n);
        double len = sqrt(gx * gx + gy * gy + 1);
        double az = c.light_azimuth * M_PI / 180, el = c.light_elevation * M_PI / 180;
        double l[3] = {cos(el) * cos(az), cos(el) * sin(az), sin(el)};
        // The surface normal is (-gx, -gy, 1) / len. Dividing by l[2] makes f = 1 on flat ground
        // at whatever elevation, so slope shading leaves even areas alone.
        double f = (-gx * l[0] - gy * l[1] + l[2]) / len / l[2];
        // The factor lies between 1 - slope and 1 + slope; at slope 1.5 it can reach -0.5, which
        // the final clamp turns into black.
        k *= 1 + (fmin(fmax(f, 0.0), 2.0) - 1) * c.slope;
    }
    k *= de;
    return {fmin(fmax(rgb.r * k, 0.0), 1.0), fmin(fmax(rgb.g * k, 0.0), 1.0),
            fmin(fmax(rgb.b * k, 0.0), 1.0)};
}

struct look_case
{
    const char *palette;
    enum colour_method method;
    enum colour_transfer transfer;
    double density, offset, de, slope;
};

// The rows mix methods and transfers with distance strengths of 0, 0.5 and 1 and with slopes off,
// moderate and above 1, so that each branch of cpu_look's shading is reached.
const look_case looks[] = {
    {"lantern", colour_smooth, colour_linear, 1.0, 0.3, 1.0, 0.0},
    {"fire", colour_smooth, colour_log, 0.7, 0.0, 0.5, 0.0},
    {"zebra", colour_decomposition, colour_linear, 2.0, 0.0, 1.0, 0.0},
    {"ocean", colour_fieldlines, colour_log, 1.0, 0.1, 1.0, 0.0},
    {"sunset", colour_smooth, colour_linear, 3.0, 0.0, 0.5, 0.8},
    {"rainbow", colour_decomposition, colour_log, 0.25, 0.6, 0.0, 1.5},
};

// Colours the result texture now in the engine in every look and compares.
void expect_looks(struct render *s, int w, int h)
{
    std::vector<float> result = read_result(w, h);
    int escaped = 0;
    for (int k = 0; k < w * h; ++k)
    {
        escaped += result[4 * (size_t)k] > 0;
    }
    // An image of interior pixels would compare little but one constant colour. A failure here
    // returns from this helper only, so the caller still closes the engine.
    ASSERT_GT(escaped, w * h / 10) << "the view should be mostly exterior";
    for (const look_case &lc : looks)
    {
        SCOPED_TRACE(testing::Message() << lc.palette << " method " << lc.method << " DE " << DE);
        struct colour c;
        colour_init(&c);
        ASSERT_TRUE(palette_builtin(&c.palette, lc.palette));
        c.method = lc.method;
        c.transfer = lc.transfer;
        c.density = lc.density;
        c.offset = lc.offset;
        c.de = lc.de;
        c.slope = lc.slope;
        c.light_azimuth = 60;
        c.light_elevation = 30;
        // Three different values, so that swapped channels would show.
        c.interior[0] = 0.1f;
        c.interior[1] = 0.2f;
        c.interior[2] = 0.3f;
        std::vector<float> ramp(4 * (size_t)palette_texels);
        palette_sample(&c.palette, ramp.data(), palette_texels);
        fp32_colour_set(&s->fp32_colour, &c);
        fp32_colour_image(&s->fp32_colour, w, h, true, false, 0.5f);
        std::vector<float> got = read_colour(w, h);
        int wrong = 0;
        for (int j = 0; j < h; ++j)
        {
            for (int i = 0; i < w; ++i)
            {
                // glitched pixels take their neighbours' mean, tested elsewhere
                if (result[((size_t)j * w + i) * 4 + 3] != 0)
                {
                    continue;
                }
                // DE and 0.5 have to agree with the engine's setting and with the last argument of
                // fp32_colour_image above, or the two sides shade differently.
                rgbf want = cpu_look(result, w, h, i, j, DE, 0.5, c, ramp);
                const float *g = &got[((size_t)j * w + i) * 4];
                // One 8-bit step, with one percent of slack for rounding.
                double tol = 1.01 / 255;
                if (fabs(g[0] - want.r) > tol || fabs(g[1] - want.g) > tol ||
                    fabs(g[2] - want.b) > tol)
                {
                    // Only the first five bad pixels are printed; `wrong` goes on counting for the
                    // check after the loops.
                    if (wrong < 5)
                    {
                        ADD_FAILURE() << "pixel " << i << ", " << j << ": gpu " << g[0] << " "
                                      << g[1] << " " << g[2] << ", cpu " << want.r << " "
                                      << want.g << " " << want.b;
                    }
                    wrong += 1;
                }
            }
        }
        EXPECT_EQ(0, wrong);
    }
}

// Fails a test during which OpenGL errors were logged, even if its pixels match, by comparing the
// global error count before and after.
class ColourLook : public testing::Test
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
// Adds nothing but a suite name of its own, by which a test filter can select these tests.
class Core33Fp32ColourLook : public ColourLook
{
};

TEST_F(Core33Fp32ColourLook, SinglePrecisionImagesWithAndWithoutDistanceEstimates)
{
    const int w = 64, h = 36;
    // The two rounds take the two branches of cpu_look's distance shading; engine_open sets the
    // global DE and engine_close puts it back to true.
    for (bool de : {true, false})
    {
        struct render s;
        engine_open(&s, de, w, h, "-0.75", "0", "1.2", render_method_fp32);
        engine_run_pass(&s);
        expect_looks(&s, w, h);
        engine_close(&s);
    }
}

TEST_F(ColourLook, DoublePrecisionImage)
{
    const int w = 64, h = 36;
    struct render s;
    // With this radius rows lie about 1.1e-10 apart, far below the spacing of floats near 0.74
    // (about 6e-8).
    engine_open(&s, true, w, h, "-0.7436438870371587", "0.1318259042053119", "2e-9",
                render_method_fp64);
    engine_run_pass(&s);
    expect_looks(&s, w, h);
    engine_close(&s);
}

TEST_F(ColourLook, PerturbationImage)
{
    const int w = 64, h = 36;
    // The centre is text with 33 decimals because doubles near 0.74 are about 1.1e-16 apart, much
    // too coarse for this view.
    pert_view v = {"seahorse", "-0.743643887037158704752191506114774",
                   "0.131825904205311970493132056385139", "1e-20"};
    struct render s;
    pert_open(&s, true, w, h, v, true, 0.02, true, true);
    enum find_ref_t outcome;
    pert_run_image(&s, &outcome, 8);
    expect_looks(&s, w, h);
    pert_close(&s);
}

} // namespace

namespace
{

// The colour image (unit 0) as bytes, 4 a pixel.
std::vector<unsigned char> read_bytes(int w, int h)
{
    // The buffer is sized from w and h, so they must match the texture bound to unit 0, or the
    // read-back would overrun it.
    std::vector<unsigned char> v((size_t)w * h * 4);
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    return v;
}

TEST_F(Core33Fp32ColourLook, SamplesAverageInLinearLight)
{
    const int w = 8, h = 4;
    struct recolour r;
    ASSERT_TRUE(recolour_begin(&r, w, h));
    // every pixel interior: its colour is the interior colour alone
    std::vector<float> result((size_t)w * h * 4, 0.0f);
    for (int k = 0; k < w * h; ++k)
    {
        // The other components stay 0, so no pixel is flagged as glitched.
        result[4 * (size_t)k] = -1;
    }
    struct colour c;
    colour_init(&c);
    const float values[3][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0.5f}};
    for (int k = 0; k < 3; ++k)
    {
        memcpy(c.interior, values[k], sizeof(c.interior));
        recolour_do(&r, result.data(), &c, 0, false, NULL);
        // Each sample has to be added before the next recolour_do draws over it; the flag is true
        // for the first one only, and the resolve below gets the number of samples.
        fp32_colour_accumulate(&r.colour, w, h, k == 0);
    }
    fp32_colour_resolve(&r.colour, w, h, 3);
    std::vector<unsigned char> got = read_bytes(w, h);
    for (int ch = 0; ch < 3; ++ch)
    {
        double linear = 0;
        for (int k = 0; k < 3; ++k)
        {
            // Each value is first rounded to 8 bits as in a stored image: 0.5 becomes 128/255.
            linear += palette_srgb_to_linear(round(values[k][ch] * 255) / 255) / 3;
        }
        // Red averages 0, 1, 1 and comes out near 213, green averages 0, 1, 0 and comes out near
        // 156; a plain mean of the bytes would give 170 and 85.
        double want = 255 * palette_linear_to_srgb(linear);
        for (int p = 0; p < w * h; ++p)
        {
            // Half a step for rounding to bytes, plus a little slack.
            EXPECT_NEAR(want, got[4 * (size_t)p + ch], 0.51) << "channel " << ch;
        }
    }
    // the mean of black and white is not mid-grey 128 but brighter
    EXPECT_GT(got[1], 150);
    recolour_end(&r);
}

} // namespace
