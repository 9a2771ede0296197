// Views at the edges of what the render methods can hold, from the command line
// and from parameter files: each one renders an image that matches a plain
// MPFR computation, or is refused at start-up with a line naming the value.
// None may print "ok" for an image computed from overflowed numbers.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_pixel.h"
#include "ppm.h"
#include "run_program.h"

namespace
{

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// A kfr file in `dir` (its imaginary axis points down) and its path.
std::string kfr_file(const std::string &dir, const char *re, const char *im, const char *zoom)
{
    std::string path = dir + "/view.kfr";
    std::ofstream f(path);
    f << "Re: " << re << "\nIm: " << im << "\nZoom: " << zoom << "\n";
    return path;
}

} // namespace

TEST(Extreme, RenderedViewsMatchMpfr)
{
    const int width = 32, height = 18;
    struct
    {
        const char *cx, *cy, *r; // the view as rendered (imaginary axis up)
        const char *method;
        bool from_file; // given as a kfr file instead of --view
        mpfr_prec_t bits;
    } cases[] = {
        // a radius beyond single precision's range goes to double precision
        {"0", "0", "1e39", "fp64", false, 200},
        {"1e39", "0", "1e30", "fp64", false, 200},
        // centres far beyond the pixel spacing need perturbation
        {"1e30", "0", "1", "fpxx", false, 200},
        {"0", "-1e300", "1", "fpxx", false, 1200},
        // a centre beyond the range of doubles, where its reference orbit
        // overflows them at once
        {"1e400", "0", "1", "fpxx", true, 1500},
        // a centre near the set that only just needs more than double precision
        {"1000", "0", "1e-20", "fpxx", false, 200},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cx << " " << c.cy << " " << c.r);
        std::string dir = make_temp_dir("extreme");
        std::vector<std::string> args = {"--one-shot", "--size", "32x18"};
        if (c.from_file)
        {
            // Zoom 2 is radius 1; the file's imaginary part has the other sign
            std::string im = c.cy[0] == '-' ? std::string(c.cy + 1) : "-" + std::string(c.cy);
            args.push_back(kfr_file(make_temp_dir("extreme-kfr"), c.cx, im.c_str(), "2"));
        }
        else
        {
            args.insert(args.end(), {"--view", c.cx, c.cy, c.r});
        }
        run_result r = run_program(args, dir, {}, 120);
        ASSERT_EQ(0, r.status) << r.err;
        std::string method = std::string(",ok,") + c.method + ",";
        ASSERT_NE(std::string::npos, r.out.find(method)) << r.out;
        std::vector<std::string> files = list_files(dir);
        ASSERT_EQ(1u, files.size());
        ppm image = read_ppm(dir + "/" + files[0]);
        ASSERT_TRUE(image.ok);
        int differing = 0;
        for (int j = 0; j < height; ++j)
        {
            for (int i = 0; i < width; ++i)
            {
                const unsigned char *p = &image.pixels[(j * width + i) * 3];
                int cpu = cpu_grey(c.cx, c.cy, c.r, width, height, i, j, c.bits, 100000);
                bool same = cpu < 0 ? unescaped_colour(p)
                                    : !unescaped_colour(p) && abs(p[0] - cpu) <= 16;
                differing += !same;
            }
        }
        EXPECT_EQ(0, differing) << r.out;
    }
}

TEST(Extreme, UnrepresentableViewsAreRefusedAtStartUp)
{
    std::string files = make_temp_dir("extreme-files");
    struct
    {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string fatal;
    } cases[] = {
        {{"--view", "0", "0", "1e300"},
         {},
         "FATAL\tview radius 1.0000000000000001e+300 is too large for every render method (at "
         "most 2^500 across the wider side)"},
        // kfr zoom 1e-400 is radius 2e400 (2 / zoom rounded once)
        {{kfr_file(make_temp_dir("extreme-wide"), "0", "0", "1e-400")},
         {},
         "FATAL\tview radius 1.9999999999999999e+400 is too large for every render method (at "
         "most 2^500 across the wider side)"},
        {{"--view", "-2", "0", "1e-1000000"},
         {},
         "FATAL\t--view: radius 1e-1000000 needs 3321945 bits of precision, more than 1000000"},
        // without double precision single precision must hold the view
        {{"--view", "1e30", "0", "1"},
         {"MESA_GL_VERSION_OVERRIDE=3.3"},
         "FATAL\tview centre 1.0000000000000000000000000000000000000000000000e+30 + "
         "0.0000000000000000000000000000000000000000000000e+00 i is too far out for single "
         "precision, the only render method without double precision"},
        {{"--view", "0", "0", "1e-50"},
         {"MESA_GL_VERSION_OVERRIDE=3.3"},
         "FATAL\tview radius 1.0000000000000000e-50 is too small for single precision, the only "
         "render method without double precision"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.fatal);
        std::string dir = make_temp_dir("extreme-refused");
        std::vector<std::string> args = {"--one-shot", "--size", "32x18"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = run_program(args, dir, c.env, 60);
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_EQ(1, count_lines(r.err, c.fatal)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(list_files(dir).empty());
    }
}

TEST(Extreme, TooDeepForDoublesFromAFileIsDeep)
{
    // kfr zoom 2e400 is radius 1e-400: neighbouring pixels are closer than any
    // double offset can tell, so without rebasing (whose deviations have an
    // extended exponent there) the verdict is deep, not ok.
    std::string dir = make_temp_dir("extreme-deep");
    std::string file = kfr_file(make_temp_dir("extreme-deep-kfr"), "0", "-1", "2e400");
    run_result r = run_program(
        {"--one-shot", "--size", "32x18", "--timeout", "20", "--no-rebase", file}, dir, {}, 120);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(r.out == "view.kfr,deep,,,,,,\n" || r.out.find("view.kfr,timeout,") == 0)
        << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(",ok,"));
}

TEST(Extreme, TimeLimitHoldsForAMillionBitView)
{
    // Close to the precision cap every step is slow: the reference search is
    // skipped (the view is too deep for double offsets anyway) and the series
    // approximation and the reference orbit stop at the time limit.
    std::string dir = make_temp_dir("extreme-timeout");
    double t0 = now();
    run_result r = run_program({"--one-shot", "--size", "32x18", "--timeout", "3", "--view", "-2",
                                "0", "1e-300000"},
                               dir, {}, 120);
    double took = now() - t0;
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_LT(took, 10.0);
    EXPECT_TRUE(r.out.find(",timeout,fpxx,") == 0 || r.out == ",deep,,,,,,\n") << r.out;
    EXPECT_EQ(1u, list_files(dir).size());
}
