// The interactive window's frames on a real context: the kept frame moved and
// scaled to a new view, the new image's known pixels over it and the fill
// elsewhere, checked pixel by pixel against the same composition on the CPU.
#include <math.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "display.h"
#include "gl_context.h"
#include "shader.h"

namespace
{

// An RGBA8 texture on `unit` filled with `rgba` (bottom row first).
GLuint rgba_texture(GLenum unit, int w, int h, const std::vector<unsigned char> &rgba)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glActiveTexture(GL_TEXTURE0);
    return t;
}

// A result texture on unit 1 whose texels escaped where `escaped` says.
GLuint result_texture(int w, int h, const std::vector<bool> &escaped)
{
    std::vector<float> ida((size_t)w * h * 4, 0.0f);
    for (size_t k = 0; k < escaped.size(); ++k)
    {
        ida[4 * k] = escaped[k] ? 12.5f : -1.0f;
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, ida.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
    return t;
}

// A point state s texture whose texels are proven interior (status 1 in the
// low bits of y, with a step number above them) where `interior` says.
GLuint state_texture(int w, int h, const std::vector<bool> &interior)
{
    std::vector<GLuint> words((size_t)w * h * 4, 0u);
    for (size_t k = 0; k < interior.size(); ++k)
    {
        words[4 * k + 1] = interior[k] ? (7u << 2) | 1u : (7u << 2);
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, w, h, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                 words.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
    return t;
}

// The frame drawn last, bottom row first.
std::vector<unsigned char> read_frame(const struct display &d)
{
    int k = d.current;
    std::vector<unsigned char> v((size_t)d.frame_width[k] * d.frame_height[k] * 4);
    glBindTexture(GL_TEXTURE_2D, d.frame_tex[k]);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    return v;
}

// A smooth pattern, so that filtering between its texels is easy to follow.
std::vector<unsigned char> pattern(int w, int h, int seed)
{
    std::vector<unsigned char> v((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            unsigned char *p = &v[((size_t)y * w + x) * 4];
            p[0] = (unsigned char)(20 + 6 * x);
            p[1] = (unsigned char)(30 + 9 * y);
            p[2] = (unsigned char)(seed + 3 * (x + y));
            p[3] = 255;
        }
    }
    return v;
}

// GL's linear filtering with clamping to the edge, at texture coordinate (s, t).
void bilinear(const std::vector<unsigned char> &img, int w, int h, double s, double t,
              double out[3])
{
    double x = s * w - 0.5, y = t * h - 0.5;
    int x0 = (int)floor(x), y0 = (int)floor(y);
    double fx = x - x0, fy = y - y0;
    for (int c = 0; c < 3; ++c)
    {
        double v = 0;
        for (int j = 0; j < 2; ++j)
        {
            for (int i = 0; i < 2; ++i)
            {
                int xi = std::min(std::max(x0 + i, 0), w - 1);
                int yj = std::min(std::max(y0 + j, 0), h - 1);
                double wgt = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
                v += wgt * img[((size_t)yj * w + xi) * 4 + c];
            }
        }
        out[c] = v;
    }
}

struct view
{
    double x, y, r;
};

class Core33Display : public testing::Test
{
  protected:
    int errors_before = 0;
    struct display d;
    mpfr_t cx, cy, r;
    GLuint state = 0; // point state s texture handed to the frames, or none
    void SetUp() override
    {
        errors_before = opengl_error_printout_count;
        display_begin(&d, true);
        mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    }
    void TearDown() override
    {
        display_end(&d);
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
        EXPECT_EQ(errors_before, opengl_error_printout_count) << "OpenGL errors were logged";
    }
    void draw(int w, int h, view v, enum display_known known, bool present = true)
    {
        mpfr_set_d(cx, v.x, MPFR_RNDN);
        mpfr_set_d(cy, v.y, MPFR_RNDN);
        mpfr_set_d(r, v.r, MPFR_RNDN);
        display_draw(&d, w, h, cx, cy, r, known, state, present);
    }
};

} // namespace

TEST_F(Core33Display, NewFramesMoveTheKeptOneAndShowKnownPixels)
{
    // the first frame: image A, every pixel known, the window as large
    const int W0 = 32, H0 = 16;
    std::vector<unsigned char> a = pattern(W0, H0, 40);
    GLuint image = rgba_texture(GL_TEXTURE0, W0, H0, a);
    GLuint result = result_texture(W0, H0, std::vector<bool>(W0 * H0, true));
    const view v0 = {-0.5, 0.25, 1.0};
    draw(W0, H0, v0, display_known_all);
    std::vector<unsigned char> f0 = read_frame(d);
    for (size_t k = 0; k < f0.size(); ++k)
    {
        ASSERT_EQ(a[k], f0[k]) << k;
    }
    display_keep(&d);

    // The next frames are of a window of another size on views zoomed in,
    // out and panned: image B known only where it escaped (a checkerboard of
    // 2 x 2 texels) or was proven interior (every seventh texel), or nowhere
    // yet.
    const int W = 24, H = 20;
    std::vector<unsigned char> b = pattern(W, H, 200);
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &result);
    image = rgba_texture(GL_TEXTURE0, W, H, b);
    std::vector<bool> escaped(W * H);
    for (int k = 0; k < W * H; ++k)
    {
        escaped[(size_t)k] = ((k % W) / 2 + (k / W) / 2) % 2 == 0;
    }
    result = result_texture(W, H, escaped);
    std::vector<bool> interior(W * H);
    for (int k = 0; k < W * H; ++k)
    {
        interior[(size_t)k] = k % 7 == 0 && !escaped[(size_t)k];
    }
    state = state_texture(W, H, interior);
    struct
    {
        view v;
        enum display_known known;
        bool uncovered; // part of the window lies outside the kept frame
    } frames[] = {
        {{-0.4, 0.3, 0.5}, display_known_escaped, false},
        {{-0.9, 0.0, 1.7}, display_known_escaped, true},
        {{1.2, 0.25, 0.8}, display_known_none, true},
    };
    for (auto &f : frames)
    {
        SCOPED_TRACE(f.v.r);
        draw(W, H, f.v, f.known);
        std::vector<unsigned char> got = read_frame(d);
        int moved = 0, filled = 0, known = 0;
        for (int j = 0; j < H; ++j)
        {
            for (int i = 0; i < W; ++i)
            {
                size_t k = (size_t)j * W + i;
                double expected[3];
                // the pixel's point of the plane, then its place in the kept frame
                double u = (2 * (i + 0.5) - W) / H, w = (2 * (j + 0.5) - H) / H;
                double px = f.v.x + f.v.r * u, py = f.v.y + f.v.r * w;
                double s = 0.5 + 0.5 * (px - v0.x) / v0.r * H0 / W0;
                double t = 0.5 + 0.5 * (py - v0.y) / v0.r;
                if (f.known == display_known_escaped && (escaped[k] || interior[k]))
                {
                    for (int c = 0; c < 3; ++c)
                    {
                        expected[c] = b[4 * k + (size_t)c];
                    }
                    known += 1;
                }
                else if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
                {
                    // the edge itself is left to the rounding of either side
                    if (fabs(s) < 1e-4 || fabs(s - 1) < 1e-4 || fabs(t) < 1e-4 ||
                        fabs(t - 1) < 1e-4)
                    {
                        continue;
                    }
                    bilinear(a, W0, H0, s, t, expected);
                    moved += 1;
                }
                else
                {
                    expected[0] = expected[1] = expected[2] = 127.5;
                    filled += 1;
                }
                for (int c = 0; c < 3; ++c)
                {
                    EXPECT_NEAR(expected[c], got[4 * k + (size_t)c], 2.0)
                        << "pixel " << i << ", " << j << " channel " << c;
                }
            }
        }
        // each kind of pixel is there
        EXPECT_GT(moved, 0);
        EXPECT_EQ(f.known == display_known_escaped, known > 0);
        EXPECT_EQ(f.uncovered, filled > 0);
    }
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &result);
    glDeleteTextures(1, &state);
}

TEST_F(Core33Display, TheFirstFrameIsFillUntilPixelsAreKnown)
{
    const int W = 8, H = 4;
    GLuint image = rgba_texture(GL_TEXTURE0, W, H, pattern(W, H, 10));
    GLuint result = result_texture(W, H, std::vector<bool>(W * H, true));
    draw(W, H, {0, 0, 1}, display_known_none);
    std::vector<unsigned char> got = read_frame(d);
    for (int k = 0; k < W * H; ++k)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(127.5, got[4 * (size_t)k + (size_t)c], 1.0);
        }
    }
    // keeping before anything was shown keeps nothing
    struct display fresh;
    display_begin(&fresh, true);
    display_keep(&fresh);
    EXPECT_FALSE(fresh.kept);
    display_end(&fresh);
    display_end(&fresh);
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &result);
}

TEST_F(Core33Display, AFrameIsKeptOnlyWhenItShowsEnoughOfTheImage)
{
    const int W = 32, H = 16;
    GLuint image = rgba_texture(GL_TEXTURE0, W, H, pattern(W, H, 40));
    GLuint result = result_texture(W, H, std::vector<bool>(W * H, true));
    mpfr_set_d(r, 1, MPFR_RNDN);
    EXPECT_TRUE(display_stale(&d, cx, cy, r)) << "no frame kept";
    draw(W, H, {0, 0, 1}, display_known_all);
    display_keep(&d);
    ASSERT_TRUE(d.kept);
    EXPECT_EQ(0, mpfr_cmp_d(d.kept_r, 1));
    // which views the kept frame shows only coarsely
    struct
    {
        view v;
        bool stale;
    } views[] = {
        {{0, 0, 0.6}, false}, {{0.3, -0.3, 1.5}, false}, {{0, 0, 0.4}, true},
        {{0, 0, 2.5}, true},  {{0.6, 0, 1}, true},        {{0, -0.4, 0.5}, false},
    };
    for (auto &c : views)
    {
        mpfr_set_d(cx, c.v.x, MPFR_RNDN);
        mpfr_set_d(cy, c.v.y, MPFR_RNDN);
        mpfr_set_d(r, c.v.r, MPFR_RNDN);
        EXPECT_EQ(c.stale, display_stale(&d, cx, cy, r)) << c.v.x << " " << c.v.y << " " << c.v.r;
    }
    // a frame that only moved the kept one is not kept in its place
    draw(W, H, {0.1, 0, 0.5}, display_known_none);
    display_keep(&d);
    EXPECT_EQ(0, mpfr_cmp_d(d.kept_r, 1));
    // nor is one of which too few pixels (3 of 512) showed the image
    std::vector<bool> few(W * H, false);
    few[5] = few[100] = few[300] = true;
    glDeleteTextures(1, &result);
    result = result_texture(W, H, few);
    draw(W, H, {0.1, 0, 0.25}, display_known_escaped);
    display_keep(&d);
    EXPECT_EQ(0, mpfr_cmp_d(d.kept_r, 1));
    // the next frame still moves the first one: scaled by 0.2 about its centre
    draw(W, H, {0, 0, 0.2}, display_known_none);
    std::vector<unsigned char> got = read_frame(d);
    std::vector<unsigned char> a = pattern(W, H, 40);
    double expected[3];
    // the pixel left of the centre on the row above it
    size_t k = ((size_t)(H / 2) * W + (W / 2 - 1)) * 4;
    double u = (2 * (W / 2 - 1 + 0.5) - W) / H, w = (2 * (H / 2 + 0.5) - H) / H;
    bilinear(a, W, H, 0.5 + 0.5 * 0.2 * u * H / W, 0.5 + 0.5 * 0.2 * w, expected);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(expected[c], got[k + (size_t)c], 2.0) << c;
    }
    // one that shows half the image is kept, also when it was drawn only to
    // be kept: not presented, so not counted
    std::vector<bool> half(W * H, false);
    for (int j = 0; j < W * H / 2; ++j)
    {
        half[(size_t)j] = true;
    }
    glDeleteTextures(1, &result);
    result = result_texture(W, H, half);
    int presented = d.frames;
    draw(W, H, {0.1, 0, 0.25}, display_known_escaped, false);
    EXPECT_EQ(presented, d.frames);
    display_keep(&d);
    EXPECT_EQ(0, mpfr_cmp_d(d.kept_r, 0.25));
    glDeleteTextures(1, &image);
    glDeleteTextures(1, &result);
}
