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

namespace
{

const int W = 64;
const int H = 36;

// Every test must leave the GL error counter where it found it.
class PerturbImage : public testing::Test
{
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
};

// 0 + 1i is a Misiurewicz point: its neighbourhood shows structure at every
// depth and nearly every pixel escapes.
const image_case deep_cases[] = {
    {{"i_1e-20", "0", "1", "1e-20"}, true, true},
    {{"i_1e-60", "0", "1", "1e-60"}, true, true},
    {{"i_1e-200", "0", "1", "1e-200"}, true, true},
    {{"i_1e-60_plain", "0", "1", "1e-60"}, false, true},
    {{"i_1e-20_noapprox", "0", "1", "1e-20"}, true, false},
};

TEST_F(PerturbImage, DeepViewsMatchMpfr)
{
    for (const image_case &k : deep_cases)
    {
        SCOPED_TRACE(k.view.name);
        struct render s;
        pert_open(&s, k.de, W, H, k.view, k.series_approx, 0.02);
        enum find_ref_t outcome;
        int passes = pert_run_image(&s, &outcome);
        std::vector<float> gpu = pert_read_result(W, H);
        pert_write_ppm(gpu, W, H, k.view.name);
        std::vector<pert_cpu_pixel> cpu = pert_cpu_image(&s, 20000);
        pert_comparison c = pert_compare(gpu, cpu, W, H, 1e-3);
        EXPECT_LE(c.class_mismatch, 4) << "passes " << passes;
        EXPECT_LE(c.count_mismatch, 4) << "worst " << c.worst;
        EXPECT_LE(c.glitched * 100.0 / c.pixels, 0.02 + 1e-9);
        EXPECT_FALSE(s.fpxx_approx.too_deep);
        fprintf(stderr, "%s: passes %d, class %d, count %d, glitched %d, worst %g\n", k.view.name,
                passes, c.class_mismatch, c.count_mismatch, c.glitched, c.worst);
        pert_close(&s);
    }
}

} // namespace
