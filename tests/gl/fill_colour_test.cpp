// The fill and colouring stages on a real context: the first fill clears the
// result texture and writes the seeds, and the colouring follows its formula
// (checked texel by texel against a CPU version) with and without DE.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <vector>

#include <gtest/gtest.h>

#include "direct_helpers.h"
#include "gl_context.h"
#include "shader.h"

namespace
{

// Each test starts from the current value of the global error count and must end on the same
// value, so errors logged by earlier tests don't fail later ones. The derived fixtures add nothing
// but their suite names.
class FillColourTest : public testing::Test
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

class Core33Fp32Fill : public FillColourTest
{
};
class Core33Fp32Colour : public FillColourTest
{
};

// Writes into whichever texture is bound to unit 1 and leaves that unit active. glTexSubImage2D
// doesn't allocate, so the bound texture must already hold at least width x height texels.
// `texels` needs four floats per texel, row 0 first.
void upload_result(const std::vector<float> &texels, int width, int height)
{
    glActiveTexture(GL_TEXTURE1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, texels.data());
}

TEST_F(Core33Fp32Fill, FirstPassClearsThenLaterPassesCarryResults)
{
    const int w = 3, h = 2;
    struct render s;
    engine_open(&s, true, w, h, "0", "0", "1", render_method_fp32);
    // whatever was in the result texture before, pass 0 clears it
    upload_result(std::vector<float>(w * h * 4, 7.0f), w, h);
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, w, h, 0);
    std::vector<float> res = read_result(w, h);
    for (int k = 0; k < w * h; ++k)
    {
        // -1 in the first channel counts as not escaped in cpu_colour_at, which takes only values
        // above 0 as escaped.
        EXPECT_EQ(-1, res[4 * k + 0]);
        EXPECT_EQ(0, res[4 * k + 1]);
        EXPECT_EQ(0, res[4 * k + 2]);
        EXPECT_EQ(0, res[4 * k + 3]);
    }
    // the stage leaves the result texture bound for drawing
    GLint fb = 0, attached = 0, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((GLint)s.fbo, fb);
    EXPECT_EQ((GLint)s.tex, attached);
    EXPECT_EQ(w, viewport[2]);
    EXPECT_EQ(h, viewport[3]);

    // a later pass keeps the results and copies iters and error into the seeds
    std::vector<float> mine(w * h * 4);
    for (int k = 0; k < w * h; ++k)
    {
        // The first channel runs from 10.5 to 15.5 and the fourth is 0, -4, 2, -4, 4, -4, so a
        // swapped or shifted texel shows up. All these values are exact in float, which allows the
        // equality checks below.
        mine[4 * k + 0] = 10.5f + k;
        mine[4 * k + 1] = 2;
        mine[4 * k + 2] = 3;
        mine[4 * k + 3] = k % 2 ? -4.0f : (float)k;
    }
    upload_result(mine, w, h);
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, w, h, 1);
    EXPECT_EQ(mine, read_result(w, h));
    std::vector<float> seeds = read_seeds(w, h);
    // bottom-left pixel of a 3 x 2 image
    EXPECT_NEAR(-1.0, seeds[0], 1e-6);
    EXPECT_NEAR(-0.5, seeds[1], 1e-6);
    for (int j = 0; j < h; ++j)
    {
        for (int i = 0; i < w; ++i)
        {
            int k = j * w + i;
            // Both axes are divided by the height, which keeps pixels square. With w = 3 and h =
            // 2, i = 0, 1, 2 gives -1, 0, 1 and j = 0, 1 gives -0.5, 0.5: pixel centres, not
            // corners.
            EXPECT_NEAR((2.0 * i + 1 - w) / h, seeds[4 * k + 0], 1e-6);
            EXPECT_NEAR((2.0 * j + 1 - h) / h, seeds[4 * k + 1], 1e-6);
            EXPECT_EQ(mine[4 * k + 0], seeds[4 * k + 2]);
            EXPECT_EQ(mine[4 * k + 3], seeds[4 * k + 3]);
        }
    }
    engine_close(&s);
}

// The colouring formula, written out on the CPU.
struct rgb
{
    double r, g, b;
};

// Colours one texel from its own data, whether or not it is glitched; cpu_colour decides about
// averaging. The order matters: base colour first, then the error tint, then darkening by `de`,
// which applies to escaped texels only.
rgb cpu_colour_at(const std::vector<float> &t, int w, int h, int i, int j, bool de_on, bool errs,
                  double thickness)
{
    const float *ida = &t[((size_t)j * w + i) * 4];
    bool escaped = ida[0] > 0;
    bool glitched = ida[3] != 0;
    rgb c = {1, 1, 1};
    double de = 1;
    if (!escaped)
    {
        c = {1, 0.7, 0};
    }
    else if (de_on)
    {
        // The clamp to 0..4 comes before tanh. At thickness 1 a distance of 2 gives tanh(1), about
        // 0.76, while 12 is cut from 6 to 4 and gives almost 1. Negative distances give black.
        de = tanh(fmin(fmax(ida[1] * thickness / 2, 0.0), 4.0));
    }
    else
    {
        // Without DE the steepest step to a direct neighbour sets the darkness, and neighbours
        // outside the image are skipped.
        int nbs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (auto &nb : nbs)
        {
            int x = i + nb[0], y = j + nb[1];
            if (x >= 0 && y >= 0 && x < w && y < h)
            {
                double d = ida[0] - t[((size_t)y * w + x) * 4];
                // Equal counts give 1, no darkening. At thickness 1 a count of 3 beside an
                // interior texel's -1 has d = 4 and gives 3 / sqrt(16 + 9) = 0.6. Thickness must
                // not be 0, or equal counts would divide 0 by 0.
                double dist = 3 * thickness / sqrt(d * d + 9 * thickness * thickness);
                de = fmin(de, dist);
            }
        }
    }
    if (errs)
    {
        // Positive errors pull the colour towards red, negative ones towards magenta. One of `a`
        // and `b` is always 0, so the two tints never mix. An error of 16 turns white into about
        // (1, 0.24, 0.24).
        double a = tanh(fmin(fmax(ida[3] / 16.0, 0.0), 4.0));
        c = {c.r + (1 - c.r) * a, c.g * (1 - a), c.b * (1 - a)};
        double b = tanh(fmin(fmax(-ida[3] / 16.0, 0.0), 4.0));
        c = {c.r + (1 - c.r) * b, c.g * (1 - b), c.b + (1 - c.b) * b};
    }
    if (escaped)
    {
        // The floor of 0.1 keeps the tint of a glitched texel visible even where `de` is 0.
        double f = errs && glitched ? de * 0.9 + 0.1 : de;
        c = {c.r * f, c.g * f, c.b * f};
    }
    return c;
}

// With `errs` off, a glitched texel takes the mean colour of the texels in its 3 x 3 block whose
// error is 0; its own error keeps it out of the sum. Finished colours are averaged, not counts or
// distances, so each neighbour is first shaded against its own surroundings.
rgb cpu_colour(const std::vector<float> &t, int w, int h, int i, int j, bool de_on, bool errs,
               double thickness)
{
    bool glitched = t[((size_t)j * w + i) * 4 + 3] != 0;
    if (!glitched || errs)
    {
        return cpu_colour_at(t, w, h, i, j, de_on, errs, thickness);
    }
    rgb sum = {0, 0, 0};
    int n = 0;
    for (int y = j - 1; y <= j + 1; ++y)
    {
        for (int x = i - 1; x <= i + 1; ++x)
        {
            if (x >= 0 && y >= 0 && x < w && y < h && t[((size_t)y * w + x) * 4 + 3] == 0)
            {
                rgb c = cpu_colour_at(t, w, h, x, y, de_on, errs, thickness);
                sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                n += 1;
            }
        }
    }
    // With nothing to average, the texel falls back to its own colour, which also avoids dividing
    // by 0.
    if (n == 0)
    {
        return cpu_colour_at(t, w, h, i, j, de_on, errs, thickness);
    }
    return {sum.r / n, sum.g / n, sum.b / n};
}

// Colours `texels` on the GPU and compares every pixel with the CPU.
void expect_colouring(struct render *s, const std::vector<float> &texels, int w, int h, bool errs,
                      float thickness)
{
    SCOPED_TRACE(testing::Message() << "errs " << errs << ", thickness " << thickness);
    upload_result(texels, w, h);
    fp32_colour_do(&s->fp32_colour, 64, 64, w, h, true, errs, thickness);
    std::vector<float> got = read_colour(w, h);
    int wrong = 0;
    for (int j = 0; j < h; ++j)
    {
        for (int i = 0; i < w; ++i)
        {
            rgb c = cpu_colour(texels, w, h, i, j, DE, errs, thickness);
            const float *g = &got[((size_t)j * w + i) * 4];
            // One and a half steps of an 8-bit channel, to allow for rounding in the colour
            // target.
            double tol = 1.5 / 255;
            if (fabs(g[0] - c.r) > tol || fabs(g[1] - c.g) > tol || fabs(g[2] - c.b) > tol)
            {
                // Only the first five mismatches are printed, but all are counted for the final
                // check.
                if (wrong < 5)
                {
                    ADD_FAILURE() << "pixel " << i << ", " << j << ": gpu " << g[0] << " " << g[1]
                                  << " " << g[2] << ", cpu " << c.r << " " << c.g << " " << c.b;
                }
                wrong += 1;
            }
        }
    }
    EXPECT_EQ(0, wrong);
}

// A result texture with a bit of everything: interior, exterior of varying
// counts and distances, positive and negative glitches, and one glitch with
// no clean neighbour.
std::vector<float> mixed_texels(int w, int h)
{
    std::vector<float> t((size_t)w * h * 4);
    uint32_t seed = 12345;
    auto next = [&]() {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed makes the texels the same on
        // every run. Dropping the low 8 bits leaves 24, so dividing by 2^24 gives a value from 0
        // up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int k = 0; k < w * h; ++k)
    {
        double u = next();
        // About a fifth of the texels are interior. The second draw happens only for the others,
        // so adding or reordering calls of next() changes every texel after it.
        t[4 * k + 0] = u < 0.2 ? -1.0f : (float)(1 + 40 * next());
        t[4 * k + 1] = (float)(12 * next());
        t[4 * k + 2] = (float)(6 * next() - 3);
        double g = next();
        // About 10% get a positive error between 1 and 61, 5% a negative one of the same size, and
        // the rest 0.
        t[4 * k + 3] = g < 0.1 ? (float)(1 + 60 * next()) : g < 0.15 ? -(float)(1 + 60 * next()) : 0;
    }
    // a 3 x 3 glitched block: its centre has no clean texel around it
    for (int y = 3; y <= 5; ++y)
    {
        // The image must be at least 6 x 6 for this block to fit. Texel (4, 4) is the one that
        // reaches the n == 0 fallback in cpu_colour.
        for (int x = 3; x <= 5; ++x)
        {
            t[((size_t)y * w + x) * 4 + 3] = 9;
        }
    }
    return t;
}

TEST_F(Core33Fp32Colour, FirstFillColoursEverythingAsInterior)
{
    const int w = 32, h = 18;
    struct render s;
    engine_open(&s, true, w, h, "0", "0", "1", render_method_fp32);
    fp32_fillc_do(&s.fp32_fillc, s.fbo, s.tex, s.tex2, w, h, 0);
    // blue first, so that both the drawn and the skipped case can be seen
    glBindFramebuffer(GL_FRAMEBUFFER, s.fp32_colour.fbo);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // With the draw flag false the blue must survive; the same call with true below replaces it.
    fp32_colour_do(&s.fp32_colour, 64, 64, w, h, false, 0, 1.0f);
    std::vector<float> c = read_colour(w, h);
    for (int k = 0; k < w * h; ++k)
    {
        EXPECT_EQ(0, c[4 * k + 0]);
        EXPECT_EQ(0, c[4 * k + 1]);
        EXPECT_EQ(1, c[4 * k + 2]);
    }
    fp32_colour_do(&s.fp32_colour, 64, 64, w, h, true, 0, 1.0f);
    c = read_colour(w, h);
    for (int k = 0; k < w * h; ++k)
    {
        EXPECT_EQ(1, c[4 * k + 0]);
        // 0.7 falls between two 8-bit levels (178.5 of 255), hence a tolerance here but exact
        // checks for 0 and 1.
        EXPECT_NEAR(0.7, c[4 * k + 1], 1.0 / 255);
        EXPECT_EQ(0, c[4 * k + 2]);
    }
    // the window shows it too
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    float px[4] = {0, 0, 0, 0};
    // The middle of the 64 x 64 window that was passed to the colouring.
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_FLOAT, px);
    EXPECT_EQ(1, px[0]);
    EXPECT_NEAR(0.7, px[1], 1.0 / 255);
    EXPECT_EQ(0, px[2]);
    engine_close(&s);
}

TEST_F(Core33Fp32Colour, ColouringFollowsTheFormulaWithAndWithoutDe)
{
    const int w = 16, h = 9;
    for (bool de : {true, false})
    {
        SCOPED_TRACE(de ? "DE on" : "DE off");
        struct render s;
        engine_open(&s, de, w, h, "0", "0", "1", render_method_fp32);
        std::vector<float> t = mixed_texels(w, h);
        // Without `errs` the glitched texels test the averaging, with it the tints and the 0.1
        // floor.
        for (bool errs : {false, true})
        {
            for (float thickness : {1.0f, 0.25f})
            {
                expect_colouring(&s, t, w, h, errs, thickness);
            }
        }
        engine_close(&s);
    }
}

TEST_F(Core33Fp32Colour, RenderedImageColoursLikeTheFormula)
{
    // a real pass, coloured: the distance estimate of every pixel
    for (bool de : {true, false})
    {
        SCOPED_TRACE(de ? "DE on" : "DE off");
        struct render s;
        engine_open(&s, de, 128, 72, "-0.75", "0", "1.5", render_method_fp32);
        engine_run_pass(&s);
        // The rendered texels are read back first, since the CPU formula needs them;
        // expect_colouring then uploads the same values again before it draws.
        std::vector<float> t = read_result(128, 72);
        expect_colouring(&s, t, 128, 72, false, 0.5f);
        // for looking at the picture: OL_TEST_IMAGE_DIR=somewhere
        const char *dir = getenv("OL_TEST_IMAGE_DIR");
        // getenv returns null when the variable is unset, and then no picture is written. The file
        // holds the colouring just checked, with DE on.
        if (de && dir)
        {
            std::string name = std::string(dir) + "/direct_whole_set.ppm";
            write_colour_ppm(name.c_str(), 128, 72);
        }
        engine_close(&s);
    }
}

} // namespace
