// Deep zooms rendered by the real binary, checked pixel by pixel against a
// plain MPFR iteration written here.
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "ppm.h"
#include "run_program.h"

namespace
{

// Iterates the point of pixel (i, j) for at most `cap` iterations with the
// program's escape radius, in MPFR at `bits`. Returns -1 when it does not
// escape, else the grey level the distance estimate colouring gives it
// (weight 0): 255 tanh(clamp(d / 2, 0, 4)) with d the estimate in pixels.
int grey(const char *cx, const char *cy, const char *r, int width, int height, int i, int j,
         mpfr_prec_t bits, int cap)
{
    mpfr_t x, y, zx, zy, dx, dy, t, u, radius;
    mpfr_inits2(bits, x, y, zx, zy, dx, dy, t, u, radius, (mpfr_ptr)0);
    mpfr_set_str(radius, r, 10, MPFR_RNDN);
    mpfr_set_str(x, cx, 10, MPFR_RNDN);
    mpfr_set_str(y, cy, 10, MPFR_RNDN);
    // pixel centre: x + r (2i + 1 - width) / height, y + r (height - 2j - 1) / height
    mpfr_mul_si(t, radius, 2 * i + 1 - width, MPFR_RNDN);
    mpfr_div_si(t, t, height, MPFR_RNDN);
    mpfr_add(x, x, t, MPFR_RNDN);
    mpfr_mul_si(t, radius, height - 2 * j - 1, MPFR_RNDN);
    mpfr_div_si(t, t, height, MPFR_RNDN);
    mpfr_add(y, y, t, MPFR_RNDN);
    mpfr_set_zero(zx, 1);
    mpfr_set_zero(zy, 1);
    mpfr_set_zero(dx, 1);
    mpfr_set_zero(dy, 1);
    bool escaped = false;
    for (int n = 0; n < cap && !escaped; ++n)
    {
        // dz = 2 z dz + 1, from the z before this iteration
        mpfr_mul(t, zx, dx, MPFR_RNDN);
        mpfr_mul(u, zy, dy, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(u, zx, dy, MPFR_RNDN);
        mpfr_mul(dy, zy, dx, MPFR_RNDN);
        mpfr_add(dy, dy, u, MPFR_RNDN);
        mpfr_mul_2ui(dy, dy, 1, MPFR_RNDN);
        mpfr_mul_2ui(dx, t, 1, MPFR_RNDN);
        mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
        mpfr_sqr(t, zx, MPFR_RNDN);
        mpfr_sqr(u, zy, MPFR_RNDN);
        mpfr_mul(zy, zx, zy, MPFR_RNDN);
        mpfr_mul_2ui(zy, zy, 1, MPFR_RNDN);
        mpfr_add(zy, zy, y, MPFR_RNDN);
        mpfr_sub(zx, t, u, MPFR_RNDN);
        mpfr_add(zx, zx, x, MPFR_RNDN);
        mpfr_sqr(t, zx, MPFR_RNDN);
        mpfr_sqr(u, zy, MPFR_RNDN);
        mpfr_add(t, t, u, MPFR_RNDN);
        escaped = mpfr_cmp_d(t, 363408.7490014126) > 0;
    }
    int level = -1;
    if (escaped)
    {
        double z2 = mpfr_get_d(t, MPFR_RNDN);
        mpfr_sqr(t, dx, MPFR_RNDN);
        mpfr_sqr(u, dy, MPFR_RNDN);
        mpfr_add(t, t, u, MPFR_RNDN);
        // |dz| is huge at depth: take the ratio in MPFR before going to doubles
        mpfr_ui_div(t, 1, t, MPFR_RNDN);
        mpfr_mul_d(t, t, z2, MPFR_RNDN);
        mpfr_sqrt(t, t, MPFR_RNDN);
        mpfr_div(t, t, radius, MPFR_RNDN);
        double d = log(z2) * mpfr_get_d(t, MPFR_RNDN) * height / 2;
        double c = d / 2 < 0 ? 0 : d / 2 > 4 ? 4 : d / 2;
        level = (int)(255 * tanh(c));
    }
    mpfr_clears(x, y, zx, zy, dx, dy, t, u, radius, (mpfr_ptr)0);
    return level;
}

// The colour the program gives pixels that did not escape: (1.0, 0.7, 0.0).
bool orange(const unsigned char *p)
{
    return p[0] == 255 && p[1] >= 175 && p[1] <= 181 && p[2] == 0;
}

} // namespace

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
                int cpu = grey(v.cx, v.cy, v.r, width, height, i, j, v.bits, cap);
                bool same = cpu < 0 ? orange(p) : !orange(p) && abs(p[0] - cpu) <= 16;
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
