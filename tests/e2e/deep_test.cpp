// Deep zooms rendered by the real binary, checked pixel by pixel against a
// plain MPFR iteration (cpu_pixel).
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "cpu_pixel.h"
#include "ppm.h"
#include "run_program.h"

TEST(Deep, PerturbationImagesMatchMpfr)
{
    struct
    {
        const char *cx, *cy, *r;
        mpfr_prec_t bits;
    } views[] = {
        {"0", "1", "1e-20", 120},
        {"-0.00000000000000000000000000000000000000000000000000000000000012",
         "1.00000000000000000000000000000000000000000000000000000000000034", "1e-60", 260},
        {"0", "1", "1e-200", 720},
        // below the double range: floatexp deviations
        {"0", "1", "1e-320", 1120},
    };
    const int width = 64, height = 36;
    for (auto &v : views)
    {
        std::string dir = make_temp_dir("deep");
        char size[32];
        snprintf(size, sizeof(size), "%dx%d", width, height);
        run_result r = run_program({"--one-shot", "--size", size, "--view", v.cx, v.cy, v.r}, dir,
                                   {}, 300);
        ASSERT_EQ(0, r.status) << r.err;
        ASSERT_EQ(0u, r.out.find(",ok,fpxx,")) << v.r << ": " << r.out;
        std::vector<std::string> files = list_files(dir);
        ASSERT_EQ(1u, files.size());
        ppm image = read_ppm(dir + "/" + files[0]);
        ASSERT_TRUE(image.ok);
        // The largest iteration count the program found bounds the CPU loop
        // generously; pixels escaping between the two limits are boundary
        // pixels the tracker stopped on.
        double iterations = atof(r.out.substr(r.out.find(",fpxx,") + 6).c_str());
        int cap = (int)(4 * iterations) + 1000;
        int differing = 0, dark = 0;
        for (int j = 0; j < height; ++j)
        {
            for (int i = 0; i < width; ++i)
            {
                const unsigned char *p = &image.pixels[(j * width + i) * 3];
                int cpu = cpu_grey(v.cx, v.cy, v.r, width, height, i, j, v.bits, cap);
                bool same = cpu < 0 ? unescaped_colour(p) : !unescaped_colour(p) && abs(p[0] - cpu) <= 16;
                differing += !same;
                dark += cpu >= 0 && cpu < 128;
            }
        }
        EXPECT_LE(differing, width * height / 50) << v.r << ": " << differing << " pixels differ";
        // The view is not flat: the boundary darkens a good share of it.
        EXPECT_GT(dark, width * height / 100) << v.r;
    }
}

TEST(Deep, FarBelowTheRangeOfDoublesRendersInOnePass)
{
    // bench/views/misiurewicz-1e-500.olq and -1e-1100.olq, as a user runs them
    for (const char *r : {"1e-500", "1e-1100"})
    {
        std::string dir = make_temp_dir("farbelow");
        run_result run = run_program({"--one-shot", "--size", "32x18", "--view", "0", "1", r}, dir,
                                     {}, 120);
        ASSERT_EQ(0, run.status) << run.err;
        EXPECT_EQ(0u, run.out.find(",ok,fpxx,")) << r << ": " << run.out;
        // every pixel escapes near 0 + 1i, in one pass
        EXPECT_NE(std::string::npos, run.out.find(",100.000000,0.000000,0.000000,1\n")) << run.out;
        EXPECT_EQ(1u, list_files(dir).size());
    }
}

TEST(Deep, BeyondTheRangeOfDoublesIsReportedAsTooDeepWithoutRebasing)
{
    // Neighbouring pixels 1e-320 apart cannot be told apart in double offsets,
    // which the per-reference passes iterate.
    std::string dir = make_temp_dir("toodeep");
    run_result r = run_program({"--one-shot", "--size", "32x18", "--view", "0", "1", "1e-320",
                                "--no-rebase", "--verbose", "info"},
                               dir, {}, 120);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(",deep,,,,,,\n", r.out);
    EXPECT_EQ(1, count_lines(r.err, "WARN\tapprox delta(z)_0 == 0, rendering will probably fail"));
    EXPECT_EQ(1, count_lines(r.err, "INFO\tpossibly errors in image, took passes: 1")) << r.err;
    EXPECT_EQ(1u, list_files(dir).size());
}
