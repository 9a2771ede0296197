// Whole perturbation images on a real context, compared pixel by pixel with
// a plain MPFR iteration: deep views, glitch correction over several passes,
// and the series approximation against none.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_context.h"
#include "logging.h"
#include "perturb_helpers.h"

namespace {

const int W = 64;
const int H = 36;

// Every test must leave the GL error counter where it found it.
class PerturbImage : public testing::Test {
  protected:
    int errors_before = 0;
    void SetUp() override
    {
        ASSERT_TRUE(FP64) << "the perturbation method needs a 4.1 context";
        errors_before = opengl_error_printout_count;
    }
    void TearDown() override
    {
        EXPECT_EQ(opengl_error_printout_count, errors_before);
    }
};

struct image_case
{
    pert_view view;
    bool de;
    bool series_approx;
    int cap; // iterations of the CPU loop
};

// 0 + 1i is a Misiurewicz point: its neighbourhood shows structure at every
// depth and nearly every pixel escapes.
const image_case deep_cases[] = {
    {{"i_1e-20", "0", "1", "1e-20"}, true, true, 20000},
    {{"i_1e-60", "0", "1", "1e-60"}, true, true, 20000},
    {{"i_1e-200", "0", "1", "1e-200"}, true, true, 20000},
    {{"i_1e-60_plain", "0", "1", "1e-60"}, false, true, 20000},
    {{"i_1e-20_noapprox", "0", "1", "1e-20"}, true, false, 20000},
};

// The paths of the perturbation method: per-reference passes with the
// series approximation, and rebasing with and without bilinear steps.
struct path_case
{
    const char *name;
    bool rebase, bla;
};
const path_case paths[] = {
    {"passes", false, false}, {"rebase + bla", true, true}, {"rebase", true, false}};

TEST_F(PerturbImage, DeepViewsMatchMpfr)
{
    for (const path_case &path : paths)
        for (const image_case &k : deep_cases)
        {
            SCOPED_TRACE(path.name);
            SCOPED_TRACE(k.view.name);
            struct render s;
            pert_open(&s, k.de, W, H, k.view, k.series_approx, 0.02, path.rebase, path.bla);
            enum find_ref_t outcome;
            int passes = pert_run_image(&s, &outcome);
            std::vector<float> gpu = pert_read_result(W, H);
            pert_write_ppm(gpu, W, H, k.view.name);
            std::vector<pert_cpu_pixel> cpu = pert_cpu_image(&s, k.cap);
            pert_comparison c = pert_compare(gpu, cpu, W, H, 1e-3, k.de ? 1e-3 : 0);
            EXPECT_LE(c.de_mismatch, 4);
            if (!k.de)
            {
                int with_de = 0;
                for (size_t p = 1; p < gpu.size(); p += 4)
                {
                    with_de += gpu[p] != 0;
                }
                EXPECT_EQ(with_de, 0);
            }
            EXPECT_LE(c.class_mismatch, 4) << "passes " << passes;
            EXPECT_LE(c.count_mismatch, 4) << "worst " << c.worst;
            EXPECT_LE(c.glitched * 100.0 / c.pixels, 0.02 + 1e-9);
            EXPECT_FALSE(path.rebase ? s.fpxx_bla.too_deep : s.fpxx_approx.too_deep);
            if (path.rebase)
            {
                EXPECT_EQ(passes, 1);
            }
            fprintf(stderr, "%s, %s: passes %d, class %d, count %d, de %d, glitched %d, worst %g\n",
                    path.name, k.view.name, passes, c.class_mismatch, c.count_mismatch,
                    c.de_mismatch, c.glitched, c.worst);
            pert_close(&s);
        }
}

} // namespace

namespace {

// Glitched pixels (non-zero glitch channel) of a result read back.
int glitched_pixels(const std::vector<float> &gpu)
{
    int n = 0;
    for (size_t p = 3; p < gpu.size(); p += 4)
    {
        n += gpu[p] != 0;
    }
    return n;
}

TEST_F(PerturbImage, OffCentreReferenceIsCorrectedByLaterPasses)
{
    const pert_view view = {"i_1e-20_offcentre", "0", "1", "1e-20"};
    for (bool series : {true, false})
    {
        SCOPED_TRACE(series ? "series" : "no series");
        struct render s;
        pert_open(&s, true, W, H, view, series, 0.02);
        // a reference in the top-left corner pixel escapes long before most
        // of the image and leaves the rest glitched
        s.refs = ref_set_new();
        mpfr_t x, y;
        mpfr_inits2(53, x, y, (mpfr_ptr)0);
        pixel_coordinate(x, y, W, H, s.options.centerx, s.options.centery, s.options.radius, 0.5,
                         0.5);
        ref_set_insert(s.refs, x, y);
        mpfr_clears(x, y, (mpfr_ptr)0);
        pert_start_pass(&s);
        pert_run_steps(&s);
        int first = glitched_pixels(pert_read_result(W, H));
        EXPECT_GT(first * 100.0 / (W * H), 0.02);
        enum find_ref_t outcome =
            find_ref(s.refs, W, H, s.options.centerx, s.options.centery, s.options.radius, 0.02);
        ASSERT_EQ(outcome, find_ref_success);
        s.pass = 1;
        int passes = pert_run_image(&s, &outcome);
        std::vector<float> gpu = pert_read_result(W, H);
        pert_write_ppm(gpu, W, H, view.name);
        EXPECT_EQ(outcome, find_ref_complete);
        EXPECT_GT(passes, 1);
        std::vector<pert_cpu_pixel> cpu = pert_cpu_image(&s, 20000);
        pert_comparison c = pert_compare(gpu, cpu, W, H, 1e-3);
        EXPECT_LE(c.glitched * 100.0 / c.pixels, 0.02);
        EXPECT_LE(c.class_mismatch, 4);
        EXPECT_LE(c.count_mismatch, 4) << "worst " << c.worst;
        fprintf(stderr, "first pass glitched %d, passes %d, class %d, count %d\n", first, passes,
                c.class_mismatch, c.count_mismatch);
        pert_close(&s);
    }
}

} // namespace
