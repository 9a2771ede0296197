// Analysis of the result texture: percentages and verdict of image_result,
// and the glitched pixels of image_find_peak_glitches, on known contents.
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "find_ref.h"
#include "gl_context.h"
#include "image.h"
#include "ref_set.h"
#include "shader.h"

namespace
{

// A result texture of the caller's contents (bottom row first) on unit 1.
class Core33Fp32Image : public testing::Test
{
  protected:
    GLuint tex = 0;
    int errors_before = 0;
    void SetUp() override
    {
        errors_before = opengl_error_printout_count;
        glGenTextures(1, &tex);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    void upload(const std::vector<float> &texels, int width, int height)
    {
        glActiveTexture(GL_TEXTURE1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT,
                     texels.data());
    }
    void TearDown() override
    {
        glDeleteTextures(1, &tex);
        EXPECT_EQ(GL_NO_ERROR, glGetError());
        EXPECT_EQ(errors_before, opengl_error_printout_count);
    }
};

TEST_F(Core33Fp32Image, VerdictBoundaryIsTwoHundredthsOfAPercent)
{
    const int w = 1000, h = 1000;
    struct
    {
        int glitched;
        enum result_t verdict;
    } cases[] = {{0, result_ok}, {199, result_ok}, {200, result_glitch}, {201, result_glitch}};
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.glitched);
        std::vector<float> t((size_t)w * h * 4, 0.0f);
        for (int k = 0; k < w * h; ++k)
        {
            t[4 * k] = k < 250000 ? -1.0f : 5.0f; // a quarter interior
        }
        for (int k = 0; k < c.glitched; ++k)
        {
            t[4 * (size_t)(k * 4999 % (w * h)) + 3] = 1.0f + k;
        }
        upload(t, w, h);
        double iterations = -1, exterior = -1, interior = -1, glitch = -1;
        EXPECT_EQ(c.verdict, image_result(w, h, &iterations, &exterior, &interior, &glitch));
        EXPECT_EQ(5.0, iterations);
        EXPECT_DOUBLE_EQ(75.0, exterior);
        EXPECT_DOUBLE_EQ(25.0, interior);
        EXPECT_DOUBLE_EQ(c.glitched * 1e-4, glitch);
    }
}

TEST_F(Core33Fp32Image, PercentagesOfSpecialValues)
{
    // 8 pixels: NaN alpha and negative error are glitched, NaN red is neither
    // interior nor exterior, and the largest count is taken by magnitude
    float nan = NAN;
    std::vector<float> t = {
        3.5f, 0, 0, 0,    -7.25f, 0, 0, 0,  0, 0, 0, nan,  nan, 0, 0, 0,
        1.0f, 0, 0, -2,   2.0f, 0, 0, 4,    -1, 0, 0, 0,   -1, 0, 0, 0,
    };
    upload(t, 4, 2);
    double iterations, exterior, interior, glitch;
    EXPECT_EQ(result_glitch, image_result(4, 2, &iterations, &exterior, &interior, &glitch));
    EXPECT_EQ(7.25, iterations);
    EXPECT_DOUBLE_EQ(3 * 12.5, exterior);
    EXPECT_DOUBLE_EQ(4 * 12.5, interior);
    EXPECT_DOUBLE_EQ(3 * 12.5, glitch);

    // an image where nothing escaped
    std::vector<float> all_in(4 * 2 * 4, 0.0f);
    for (int k = 0; k < 8; ++k)
    {
        all_in[4 * k] = -1.0f - k;
    }
    upload(all_in, 4, 2);
    EXPECT_EQ(result_ok, image_result(4, 2, &iterations, &exterior, &interior, &glitch));
    EXPECT_EQ(8.0, iterations);
    EXPECT_EQ(0.0, exterior);
    EXPECT_DOUBLE_EQ(100.0, interior);
    EXPECT_EQ(0.0, glitch);
}

TEST_F(Core33Fp32Image, ChannelsComeBackTopRowFirst)
{
    const int w = 3, h = 2;
    std::vector<float> t(w * h * 4);
    for (int k = 0; k < w * h; ++k)
    {
        t[4 * k + 0] = 10.0f + k; // iters
        t[4 * k + 3] = 20.0f + k; // error
    }
    upload(t, w, h);
    float *iters = image_get_iterations(w, h);
    float *errors = image_get_glitched(w, h);
    // image row 0 is texture row 1
    float want_iters[6] = {13, 14, 15, 10, 11, 12};
    float want_errors[6] = {23, 24, 25, 20, 21, 22};
    for (int k = 0; k < w * h; ++k)
    {
        EXPECT_EQ(want_iters[k], iters[k]) << k;
        EXPECT_EQ(want_errors[k], errors[k]) << k;
    }
    free(iters);
    free(errors);
}

TEST_F(Core33Fp32Image, PeakGlitchesWorstFirstWithTopLeftCoordinates)
{
    const int w = 4, h = 3;
    float nan = NAN;
    // top row first, as image_get_glitched returns them
    float glitched[12] = {0, 5, -3, 0, 2, 0, 5, nan, 0, 0, 0, 9};
    float iterations[12] = {1, 10, 2, 3, 7, 4, 30, 5, 6, 8, 9, 1.5f};
    int count = -1;
    struct pixel *p = image_find_peak_glitches(glitched, iterations, w, h, &count);
    ASSERT_EQ(4, count);
    // 9 first; the two 5s by larger count; then 2. Negative and NaN are out.
    EXPECT_EQ(9, p[0].e);
    EXPECT_EQ(1.5f, p[0].n);
    EXPECT_EQ(3, p[0].i);
    EXPECT_EQ(2, p[0].j);
    EXPECT_EQ(5, p[1].e);
    EXPECT_EQ(30, p[1].n);
    EXPECT_EQ(2, p[1].i);
    EXPECT_EQ(1, p[1].j);
    EXPECT_EQ(5, p[2].e);
    EXPECT_EQ(10, p[2].n);
    EXPECT_EQ(1, p[2].i);
    EXPECT_EQ(0, p[2].j);
    EXPECT_EQ(2, p[3].e);
    EXPECT_EQ(0, p[3].i);
    EXPECT_EQ(1, p[3].j);
    free(p);

    float clean[12] = {0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    p = image_find_peak_glitches(clean, iterations, w, h, &count);
    EXPECT_EQ(0, count);
    EXPECT_TRUE(p != NULL);
    free(p);
}

TEST(Core33Fp32ImageOrder, ComparisonOfPixels)
{
    struct pixel a = {5, 1, 0, 0}, b = {5, 2, 0, 0}, c = {6, 0, 0, 0}, d = {5, 1, 3, 4};
    EXPECT_EQ(1, cmp_pixel(&a, &b));
    EXPECT_EQ(-1, cmp_pixel(&b, &a));
    EXPECT_EQ(-1, cmp_pixel(&c, &b));
    EXPECT_EQ(1, cmp_pixel(&a, &c));
    EXPECT_EQ(0, cmp_pixel(&a, &d));
}

} // namespace

namespace
{

// A size whose buffers no machine can hold: 2^40 pixels.
const int huge_side = 1 << 20;

int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        n += text.compare(start, end - start, line) == 0;
        start = end + 1;
    }
    return n;
}

} // namespace

TEST_F(Core33Fp32Image, ReadBacksThatCannotBeAllocatedAreErrors)
{
    upload(std::vector<float>(4 * 4 * 4, 1.0f), 4, 4);
    std::string log = capture_log(LOG_WARN, [&] {
        EXPECT_EQ(NULL, image_get_glitched(huge_side, huge_side));
        EXPECT_EQ(NULL, image_get_iterations(huge_side, huge_side));
    });
    EXPECT_EQ(2, count_lines(log, "ERROR\tcouldn't allocate 4398046511104 x 4 bytes for the "
                                  "result read-back"))
        << log;

    // The glitched pixels are not read at all when their room is missing.
    int count = -1;
    log = capture_log(LOG_WARN, [&] {
        EXPECT_EQ(NULL, image_find_peak_glitches(NULL, NULL, huge_side, huge_side, &count));
    });
    EXPECT_EQ(0, count);
    EXPECT_EQ("ERROR\tcouldn't allocate 1099511627776 x 16 bytes for the glitched pixels\n", log);

    // An image that cannot be judged is never ok: no pixel counts as good.
    // (The verdict reads the result in strips, so it needs no room for the
    // image; a texture not of the image's size cannot be judged either.)
    double iterations = -1, exterior = -1, interior = -1, glitch = -1;
    enum result_t verdict = result_ok;
    log = capture_log(LOG_WARN, [&] {
        verdict = image_result(huge_side, huge_side, &iterations, &exterior, &interior, &glitch);
    });
    EXPECT_EQ(result_glitch, verdict);
    EXPECT_EQ(0, iterations);
    EXPECT_EQ(0, exterior);
    EXPECT_EQ(0, interior);
    EXPECT_EQ(100, glitch);
    EXPECT_EQ(1, count_lines(log, "ERROR\tcouldn't read the result: texture is 4x4, expected "
                                  "1048576x1048576"))
        << log;

    // Nor can a reference be placed from it.
    struct ref_set *refs = ref_set_new();
    mpfr_t x, y, r;
    mpfr_inits2(53, x, y, r, (mpfr_ptr)0);
    mpfr_set_d(x, -0.75, MPFR_RNDN);
    mpfr_set_d(y, 0, MPFR_RNDN);
    mpfr_set_d(r, 1.5, MPFR_RNDN);
    enum find_ref_t found = find_ref_success;
    log = capture_log(LOG_WARN, [&] { found = find_ref(refs, huge_side, huge_side, x, y, r, 0); });
    EXPECT_EQ(find_ref_failure, found);
    EXPECT_EQ(NULL, refs->head);
    mpfr_clears(x, y, r, (mpfr_ptr)0);
    ref_set_delete(refs);
}
