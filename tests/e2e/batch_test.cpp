// Batch runs of the real binary: one-shot, tiles, zoom sequences, time
// limits and unwritable output, checked through the files and lines written.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppm.h"
#include "run_program.h"

namespace {

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

int columns(const std::string &line)
{
    return 1 + (int)std::count(line.begin(), line.end(), ',');
}

} // namespace

TEST(Batch, OneShotWritesOneSelfDescribingImage)
{
    std::string dir = make_temp_dir("oneshot");
    run_result r =
        run_program({"--one-shot", "--size", "320x180", "--view", "-0.75", "0", "1.5"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> files = list_files(dir);
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(ends_with(files[0], "_0000_00_00.ppm")) << files[0];
    EXPECT_EQ(0u, files[0].find("orbitlantern_"));
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(1u, out.size()) << r.out;
    EXPECT_EQ(0u, out[0].find(",ok,fp32,")) << out[0];
    EXPECT_EQ(8, columns(out[0]));

    ppm image = read_ppm(dir + "/" + files[0]);
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(320, image.width);
    EXPECT_EQ(180, image.height);
    EXPECT_EQ(255, image.maxval);
    ASSERT_FALSE(image.comments.empty());
    EXPECT_EQ("# orbitlantern -7.5000000000000000e-01 + 0.0000000000000000e+00 i @ "
              "1.5000000000000000e+00",
              image.comments[0]);
    EXPECT_EQ("# software orbitlantern", image.comments[1]);
    EXPECT_EQ("# tiling no", image.comments.back());
    EXPECT_EQ("fp32", ppm_meta(image, "calc.fp"));
    // The whole set: the centre pixel is inside (orange), the corners outside.
    const unsigned char *centre = &image.pixels[(90 * 320 + 160) * 3];
    EXPECT_EQ(255, centre[0]);
    EXPECT_NEAR(178, centre[1], 1);
    EXPECT_EQ(0, centre[2]);
    const unsigned char *corner = &image.pixels[0];
    EXPECT_GT(corner[0], 200);
    EXPECT_EQ(corner[0], corner[2]);
}

TEST(Batch, OddWidthsAreSavedWithoutPadding)
{
    for (const char *size : {"3x5", "321x7"})
    {
        std::string dir = make_temp_dir("odd");
        run_result r =
            run_program({"--one-shot", "--size", size, "--view", "-0.75", "0", "1.5"}, dir);
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> files = list_files(dir);
        ASSERT_EQ(1u, files.size());
        ppm image = read_ppm(dir + "/" + files[0]);
        EXPECT_TRUE(image.ok) << size << ": " << image.pixel_bytes << " pixel bytes";
        int w = 0, h = 0;
        sscanf(size, "%dx%d", &w, &h);
        EXPECT_EQ((size_t)w * h * 3, image.pixel_bytes);
    }
}

TEST(Batch, TilesStitchIntoTheWholeImage)
{
    std::string dir = make_temp_dir("tiles");
    run_result r =
        run_program({"--tile", "2x3", "--size", "64x36", "--view", "-0.75", "0.1", "1.2"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> files = list_files(dir);
    ASSERT_EQ(6u, files.size());
    const char *order[] = {"_0000_00_00.ppm", "_0000_00_01.ppm", "_0000_01_00.ppm",
                           "_0000_01_01.ppm", "_0000_02_00.ppm", "_0000_02_01.ppm"};
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_TRUE(ends_with(files[k], order[k])) << files[k];
    }
    EXPECT_EQ(6u, lines_of(r.out).size());

    std::string whole_dir = make_temp_dir("whole");
    run_result w = run_program({"--one-shot", "--size", "128x108", "--view", "-0.75", "0.1", "1.2"},
                               whole_dir);
    ASSERT_EQ(0, w.status) << w.err;
    ppm whole = read_ppm(whole_dir + "/" + list_files(whole_dir)[0]);
    ASSERT_TRUE(whole.ok);
    int differing = 0;
    for (int k = 0; k < 6; ++k)
    {
        int row = k / 2, col = k % 2;
        ppm tile = read_ppm(dir + "/" + files[k]);
        ASSERT_TRUE(tile.ok);
        ASSERT_EQ(64, tile.width);
        ASSERT_EQ(36, tile.height);
        EXPECT_EQ(std::to_string(col), ppm_meta(tile, "tiling.col"));
        EXPECT_EQ(std::to_string(row), ppm_meta(tile, "tiling.row"));
        for (int y = 0; y < 36; ++y)
        {
            for (int x = 0; x < 64; ++x)
            {
                const unsigned char *a = &tile.pixels[(y * 64 + x) * 3];
                const unsigned char *b = &whole.pixels[((row * 36 + y) * 128 + col * 64 + x) * 3];
                int d = 0;
                for (int c = 0; c < 3; ++c)
                {
                    d = std::max(d, abs(a[c] - b[c]));
                }
                differing += d > 8;
            }
        }
    }
    EXPECT_LE(differing, 128 * 108 / 100) << differing << " of " << 128 * 108;
}

TEST(Batch, ZoomFramesHalveTheRadius)
{
    std::string dir = make_temp_dir("zoom");
    run_result r =
        run_program({"--zoom", "3", "--size", "64x36", "--view", "-0.75", "0", "1.5"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> files = list_files(dir);
    ASSERT_EQ(3u, files.size());
    const char *radii[] = {"1.2800000000000000e+02", "6.4000000000000000e+01",
                           "3.2000000000000000e+01"};
    for (int k = 0; k < 3; ++k)
    {
        char tail[32];
        snprintf(tail, sizeof(tail), "_%04d_00_00.ppm", k);
        EXPECT_TRUE(ends_with(files[k], tail)) << files[k];
        ppm image = read_ppm(dir + "/" + files[k]);
        EXPECT_EQ(radii[k], ppm_meta(image, "view.radius"));
        EXPECT_EQ(std::to_string(k), ppm_meta(image, "zoom.frame"));
        EXPECT_EQ("3", ppm_meta(image, "zoom.frames"));
    }

    std::string tiled = make_temp_dir("zoomtile");
    run_result t = run_program(
        {"--zoom", "2", "--tile", "2", "--size", "32x18", "--view", "-0.75", "0", "1.5"}, tiled);
    ASSERT_EQ(0, t.status) << t.err;
    EXPECT_EQ(8u, list_files(tiled).size());
}

TEST(Batch, TimeoutSavesTheImageAndSaysSo)
{
    // Entirely inside the bulb of period 513: nothing ever escapes, and the
    // cycle is longer than a chunk can compare, so no point is proven interior
    // and only the time limit ends the pass.
    std::string dir = make_temp_dir("timeout");
    run_result r = run_program({"--one-shot", "--timeout", "1", "--size", "64x36", "--view",
                                "-0.7499757294735966", "0.0061237218110378", "1e-6"},
                               dir, {}, 60);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1u, list_files(dir).size());
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0u, out[0].find(",timeout,fp64,1.000000,0.000000,100.000000,,")) << out[0];
}

TEST(Batch, PointsThatEscapeLateAreWaitedFor)
{
    // At 1e-30 around a centre of 16 digits every pixel is the same point to
    // far beyond the image's resolution, and all of them escape at iteration
    // 7145. With bilinear steps the point nearest the reference runs ahead
    // of the others: its early escape and a chunk without escapes after it
    // must not end the pass with every other pixel counted as interior.
    for (std::string path : {"", "--no-rebase"})
    {
        SCOPED_TRACE(path.empty() ? "rebasing" : path);
        std::vector<std::string> args = {"--one-shot", "--size", "64x36", "--view",
                                         "-0.7436438870371587", "0.1318259042053119", "1e-30"};
        if (!path.empty())
        {
            args.push_back(path);
        }
        std::string dir = make_temp_dir("late");
        run_result r = run_program(args, dir, {}, 60);
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> out = lines_of(r.out);
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ(",ok,fpxx,7145.805664,100.000000,0.000000,0.000000,1", out[0]);
    }
}

TEST(Batch, ViewWithoutExteriorFinishesOnItsOwn)
{
    // Every pixel is interior (the main cardioid, the period-2 disc, the
    // period-3 bulb): the pass ends though nothing ever escapes. Shallow,
    // when no point is left that is not proven interior; deep in the
    // cardioid or the disc because the whole view lies in them; deep in the
    // period-3 bulb, its nucleus far outside the view, when every point is
    // proven interior against a reference caught by the bulb's cycle, on
    // both perturbation paths and with floatexp deviations.
    struct
    {
        std::vector<std::string> args;
        const char *line;
    } cases[] = {
        {{"--view", "-0.1", "0", "1e-3"}, ",ok,fp32,1.000000,0.000000,100.000000,,"},
        {{"--size", "64x36", "--view", "-0.1", "0", "1e-20"},
         ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1"},
        {{"--size", "64x36", "--view", "-0.1", "0", "1e-20", "--no-rebase"},
         ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1"},
        {{"--size", "64x36", "--view", "-1.01", "0.02", "1e-400"},
         ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1"},
        {{"--size", "64x36", "--view", "-0.1226", "0.7449", "1e-20"},
         ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1"},
        {{"--size", "64x36", "--view", "-0.1226", "0.7449", "1e-20", "--no-rebase"},
         ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1"},
        {{"--size", "64x36", "--view", "-0.1226", "0.7449", "1e-400"},
         ",ok,fpxx,1.000000,0.000000,100.000000,0.000000,1"},
    };
    for (const auto &c : cases)
    {
        std::vector<std::string> args = {"--one-shot"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[args.size() - 1]);
        std::string dir = make_temp_dir("interior");
        run_result r = run_program(args, dir, {}, 60);
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(1u, list_files(dir).size());
        std::vector<std::string> out = lines_of(r.out);
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ(c.line, out[0]);
    }
}

TEST(Batch, DeepRealAxisPixelsEndInterior)
{
    // The real axis right of -2 is in the set but its orbits are chaotic.
    // The reference search starts on the axis, so its nucleus is real: on
    // both paths the real reference serves those pixels in one pass,
    // without rebasing by marking the interval of the axis interior.
    for (bool rebase : {false, true})
    {
        SCOPED_TRACE(rebase ? "rebase" : "no rebase");
        std::string dir = make_temp_dir("axis");
        std::vector<std::string> args = {"--one-shot", "--size", "16x9",  "--view",
                                         "-2",         "0",      "1e-300"};
        if (!rebase)
        {
            args.push_back("--no-rebase");
        }
        run_result r = run_program(args, dir, {}, 60);
        ASSERT_EQ(0, r.status) << r.err;
        std::vector<std::string> out = lines_of(r.out);
        ASSERT_EQ(1u, out.size());
        EXPECT_EQ(0u, out[0].find(",ok,fpxx,")) << out[0];
        EXPECT_NE(std::string::npos, out[0].find(",94.444444,5.555556,0.000000,1")) << out[0];
        std::vector<std::string> files = list_files(dir);
        ASSERT_EQ(1u, files.size());
        ppm image = read_ppm(dir + "/" + files[0]);
        ASSERT_TRUE(image.ok);
        // the interior pixels are the right half of the middle row: one colour
        // that no exterior pixel has
        const unsigned char *axis = &image.pixels[(4 * 16 + 15) * 3];
        for (int j = 0; j < 9; ++j)
        {
            for (int i = 0; i < 16; ++i)
            {
                const unsigned char *p = &image.pixels[(j * 16 + i) * 3];
                bool same = p[0] == axis[0] && p[1] == axis[1] && p[2] == axis[2];
                EXPECT_EQ(j == 4 && i >= 8, same) << i << ", " << j;
            }
        }
    }
}

TEST(Batch, UnwritableOutputIsReportedAndTheRunGoesOn)
{
    // Nobody, not even root, can create files in /proc.
    run_result r =
        run_program({"--zoom", "2", "--size", "32x18", "--view", "-0.75", "0", "1.5"}, "/proc");
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> errors, saved;
    for (const std::string &l : lines_of(r.err))
    {
        if (l.compare(0, 33, "ERROR\tcouldn't open output file: ") == 0)
        {
            errors.push_back(l);
        }
        if (l.compare(0, 13, "NOTICE\tsaved:") == 0)
        {
            saved.push_back(l);
        }
    }
    EXPECT_EQ(2u, errors.size()) << r.err;
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(2u, lines_of(r.out).size()); // both frames were still rendered
}

// On a driver where every shader program fails to link, each image ends with
// the verdict error and is not saved, and the run exits with status 1.
TEST(Batch, ProgramsThatDoNotLinkFailTheRun)
{
    std::string dir = make_temp_dir("nolink");
    run_result r = run_program(
        {"--tile", "2", "--size", "32x18", "--view", "-0.75", "0", "1.5", "--output", dir + "/t"},
        dir,
        {std::string("LD_PRELOAD=") + OL_LINK_FAILS,
         // a sanitized binary accepts a library loaded before its runtime
         "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(",error,,,,,,\n,error,,,,,,\n,error,,,,,,\n,error,,,,,,\n", r.out);
    // every image tries to build the program again
    EXPECT_EQ(4, count_lines(r.err, "ERROR\tfp32_fillc: OpenGL shader program link failed"))
        << r.err;
    for (const char *tile : {"00_00", "00_01", "01_00", "01_01"})
    {
        EXPECT_EQ(1, count_lines(r.err, "ERROR\tnot saved, the image could not be made: " + dir +
                                            "/t_0000_" + tile + ".ppm"))
            << r.err;
    }
    EXPECT_EQ(std::vector<std::string>(), list_files(dir));
}

// A zoom that goes deeper than the render methods of the context can hold
// (single precision only, in a 3.3 context) stops at that frame with an
// ERROR and exits with status 1, keeping the frames made before it.
TEST(Batch, ZoomBeyondTheMethodsFailsTheRun)
{
    std::string dir = make_temp_dir("beyond");
    run_result r = run_program(
        {"--zoom", "140", "--size", "32x18", "--view", "-0.75", "0.1", "1", "--output", dir + "/z"},
        dir, {"DISPLAY=", "MESA_GL_VERSION_OVERRIDE=3.3"});
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(1, count_lines(r.err, "ERROR\tview radius 9.4039548065783001e-38 is too small for "
                                    "single precision, the only render method without double "
                                    "precision"))
        << r.err;
    // frames 0 to 129 have radius 2^7 down to 2^-122
    EXPECT_EQ(130u, list_files(dir).size());
}
