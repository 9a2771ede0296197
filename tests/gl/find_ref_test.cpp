// The reference finder on a result texture written by the test: when it is
// content, which glitched pixel becomes the next reference, and its log line.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "find_ref.h"
#include "gl_context.h"
#include "logging.h"
#include "ref_set.h"
#include "shader.h"

namespace {

struct glitch
{
    int i, j; // column, row from the top
    float e;  // glitch count
    float n;  // iteration value
};

struct find_case
{
    const char *name;
    int width, height;
    std::vector<glitch> glitches;
    std::vector<int> used; // glitches whose centres are references already
    // A percentage of all pixels, and the limit itself still counts as accepted: with 0.02, 2
    // glitches in 10000 pixels are complete, while 3 in 10000 (0.03%) call for another reference.
    double max_glitch;
    enum find_ref_t outcome;
    int chosen; // index into glitches of the new head, or -1
    // Compared with the whole captured text, prefix and newline included, so a second message from
    // the finder would fail the case too.
    const char *line;
};

// clang-format off
const find_case cases[] = {
    {"clean image", 64, 36, {}, {}, 0.0, find_ref_complete, -1,
     "INFO\tglitched pixels:        0/2304 (0.000000%)\n"},
    {"one glitch, nothing accepted", 64, 36, {{5, 7, 1, 30}}, {}, 0.0, find_ref_success, 0,
     "INFO\tglitched pixels:        1/2304 (0.043403%)\n"},
    {"one glitch, everything accepted", 64, 36, {{5, 7, 1, 30}}, {}, 100.0, find_ref_complete, -1,
     "INFO\tglitched pixels:        1/2304 (0.043403%)\n"},
    {"share equal to the limit", 100, 100, {{0, 0, 1, 5}, {99, 99, 1, 5}}, {}, 0.02,
     find_ref_complete, -1, "INFO\tglitched pixels:        2/10000 (0.020000%)\n"},
    {"share just above the limit", 100, 100, {{0, 0, 1, 5}, {99, 99, 2, 5}, {50, 50, 1, 5}}, {},
     0.02, find_ref_success, 1, "INFO\tglitched pixels:        3/10000 (0.030000%)\n"},
    {"most detections first", 64, 36, {{1, 1, 3, 10}, {2, 2, 5, 10}}, {}, 0.0, find_ref_success, 1,
     "INFO\tglitched pixels:        2/2304 (0.086806%)\n"},
    {"equal detections, higher count first", 64, 36, {{3, 3, 2, 10}, {4, 4, 2, 20}}, {}, 0.0,
     find_ref_success, 1, "INFO\tglitched pixels:        2/2304 (0.086806%)\n"},
    {"worst already used", 64, 36, {{1, 1, 5, 10}, {2, 2, 3, 10}}, {0}, 0.0, find_ref_success, 1,
     "INFO\tglitched pixels:        2/2304 (0.086806%)\n"},
    {"all used", 64, 36, {{1, 1, 5, 10}, {2, 2, 3, 10}}, {0, 1}, 0.0, find_ref_failure, -1,
     "INFO\tglitched pixels:        2/2304 (0.086806%)\n"},
    {"negative and NaN glitch values are no candidates", 64, 36,
     {{1, 1, -1, 10}, {2, 2, NAN, 10}}, {}, 0.0, find_ref_complete, -1,
     "INFO\tglitched pixels:        0/2304 (0.000000%)\n"},
};
// clang-format on

// The centre of pixel (i, j) of a view centred on 0 with radius 1, written out
// here: x = (2 (i + 0.5) - width) / height, y = (height - 2 (j + 0.5)) / height.
void centre(mpfr_t x, mpfr_t y, int width, int height, int i, int j)
{
    // Both axes divide by the height, which keeps pixels square, and y is negated because j counts
    // down from the top. Pixel (5, 7) of 64x36 gives x = (11 - 64) / 36 = -1.4722 and y = (36 -
    // 15) / 36 = 0.5833.
    mpfr_set_d(x, (2 * (i + 0.5) - width) / height, MPFR_RNDN);
    mpfr_set_d(y, (height - 2 * (j + 0.5)) / height, MPFR_RNDN);
}

int size(const struct ref_set *s)
{
    int n = 0;
    for (const struct ref_set_node *p = s->head; p; p = p->next)
    {
        n += 1;
    }
    return n;
}

TEST(Core33FindRef, ChoosesTheWorstUnusedGlitch)
{
    int errors_before = opengl_error_printout_count;
    mpfr_t cx, cy, r, x, y;
    // At 53 bits mpfr_set_d stores a double without rounding, which the exact comparisons of the
    // chosen centre rely on.
    mpfr_inits2(53, cx, cy, r, x, y, (mpfr_ptr)0);
    mpfr_set_ui(cx, 0, MPFR_RNDN);
    mpfr_set_ui(cy, 0, MPFR_RNDN);
    mpfr_set_ui(r, 1, MPFR_RNDN);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    // The finder is passed no texture name, so this one stays bound on unit 1 through every case
    // and each upload replaces its contents.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Only level 0 is ever uploaded; the default minifying filter wants mipmaps and would leave
    // the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    for (const find_case &k : cases)
    {
        SCOPED_TRACE(k.name);
        // texture rows run bottom-up; every pixel escaped and clean first
        std::vector<float> data((size_t)k.width * k.height * 4, 0.0f);
        for (size_t p = 0; p < data.size(); p += 4)
        {
            // Only the iteration value is set. The fourth channel, the glitch count, stays 0, so a
            // pixel becomes a candidate just where the case lists it.
            data[p] = 12.5f;
        }
        for (const glitch &g : k.glitches)
        {
            // Turns the row from the top into a row from the bottom: glitch (5, 7) in 64x36 lands
            // in row 28, texel 28 * 64 + 5 = 1797.
            float *t = &data[((size_t)(k.height - 1 - g.j) * k.width + g.i) * 4];
            t[0] = g.n;
            t[3] = g.e;
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, k.width, k.height, 0, GL_RGBA, GL_FLOAT,
                     data.data());
        struct ref_set *refs = ref_set_new();
        for (int u : k.used)
        {
            // Used glitches keep their count in the texture and are known only by their centre in
            // the set, so the finder has to match them by position.
            centre(x, y, k.width, k.height, k.glitches[u].i, k.glitches[u].j);
            ref_set_insert(refs, x, y);
        }
        // Taken after the used centres went in, so the later comparison sees only what the finder
        // added.
        int before = size(refs);
        enum find_ref_t outcome;
        std::string text = capture_log(
            LOG_INFO, [&] { outcome = find_ref(refs, k.width, k.height, cx, cy, r, k.max_glitch); });
        EXPECT_EQ(outcome, k.outcome);
        EXPECT_EQ(text, k.line);
        if (k.chosen >= 0)
        {
            // Stops the test before head is read, since head could be null if nothing was
            // inserted. A new reference is expected at the head of the list.
            ASSERT_EQ(size(refs), before + 1);
            centre(x, y, k.width, k.height, k.glitches[k.chosen].i, k.glitches[k.chosen].j);
            EXPECT_TRUE(mpfr_equal_p(refs->head->x, x));
            EXPECT_TRUE(mpfr_equal_p(refs->head->y, y));
        }
        else
        {
            EXPECT_EQ(size(refs), before);
        }
        ref_set_delete(refs);
    }
    glDeleteTextures(1, &tex);
    mpfr_clears(cx, cy, r, x, y, (mpfr_ptr)0);
    EXPECT_EQ(opengl_error_printout_count, errors_before);
}

} // namespace
