// Batch runs without any display: the headless context writes what a window
// writes, parts of a run add up to the whole run, and existing output files
// are kept.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace
{

// Runs the real program in fresh temporary directories and judges it by exit status, log lines and
// the images left on disk. Most tests share this one view, so that images from different runs can
// be compared directly. The small helpers build argument lists, pull saved names out of a log and
// compare two directories. Expected messages are matched as literal text, so rewording one in the
// program means changing it here too.
const std::vector<std::string> view = {"--view", "-0.75", "0.1", "1.2"};

// Takes the first list by value and returns it extended, so calls can be nested and the shared
// argument lists stay unchanged.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every "saved: NAME" line of a log.
std::vector<std::string> saved(const std::string &err)
{
    std::vector<std::string> names;
    const std::string tag = "NOTICE\tsaved: ";
    for (size_t pos = err.find(tag); pos != std::string::npos; pos = err.find(tag, pos + 1))
    {
        size_t end = err.find('\n', pos);
        // The name runs from the end of the tag to the newline. Without a final newline the length
        // becomes huge and substr takes the rest of the text.
        names.push_back(err.substr(pos + tag.size(), end - pos - tag.size()));
    }
    return names;
}

// Both directories hold the same file names with the same bytes.
void expect_same_files(const std::string &a, const std::string &b)
{
    std::vector<std::string> fa = list_files(a), fb = list_files(b);
    ASSERT_EQ(fa, fb);
    // Two empty directories would count as equal, so a pair of runs that wrote nothing must fail
    // here.
    ASSERT_FALSE(fa.empty());
    for (const std::string &name : fa)
    {
        ppm ia = read_ppm(a + "/" + name), ib = read_ppm(b + "/" + name);
        ASSERT_TRUE(ia.ok) << name;
        ASSERT_TRUE(ib.ok) << name;
        // The header comments are compared as well as the pixels, so both runs must also have
        // recorded the same text in their images.
        EXPECT_EQ(ia.comments, ib.comments) << name;
        EXPECT_TRUE(ia.pixels == ib.pixels) << name << " differs in its pixels";
    }
}

} // namespace

TEST(Headless, BatchRunsWriteWhatTheWindowWrites)
{
    // These write 1, 4 and 3 images. The index of a run becomes part of its file prefix, so the
    // runs do not overwrite each other.
    const std::vector<std::vector<std::string>> runs = {
        {"--one-shot", "--size", "128x72"},
        {"--tile", "2x2", "--size", "64x36"},
        {"--zoom", "3", "--size", "64x36"},
    };
    std::string windowed = make_temp_dir("windowed"), headless = make_temp_dir("headless");
    // The window's images first, on a private X server that is gone before
    // the headless runs start. With a display, batch runs take a headless
    // context too unless EGL has no vendor: the vendor-neutral loader's list
    // pointing nowhere leaves them the window.
    const std::vector<std::string> window_only = {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent"};
    pid_t xvfb = -1;
    std::string display = start_xvfb(&xvfb);
    ASSERT_NE("", display) << "Xvfb did not start";
    for (size_t k = 0; k < runs.size(); ++k)
    {
        std::vector<std::string> args =
            with(with(runs[k], view), {"--verbose", "info", "--output", windowed + "/r" + std::to_string(k)});
        run_result r = run_program(args, windowed, with(window_only, {"DISPLAY=" + display}), 120);
        // A fresh server that the program could not open (seen under the
        // load of a whole CI run) is replaced, at most twice, so that the
        // comparison below has windowed images to compare.
        for (int retry = 0; retry < 2 && r.err.find("no display") != std::string::npos; ++retry)
        {
            printf("display %s refused the windowed run; a new server\n", display.c_str());
            stop(xvfb);
            display = start_xvfb(&xvfb);
            ASSERT_NE("", display) << "Xvfb did not start";
            r = run_program(args, windowed, with(window_only, {"DISPLAY=" + display}), 120);
        }
        EXPECT_EQ(0, r.status) << r.err;
        // The windowed images count as a reference only if they came from a window, so the log
        // must not mention a headless context.
        EXPECT_EQ(std::string::npos, r.err.find("headless")) << "display " << display << "\n"
                                                             << r.err;
    }
    stop(xvfb);
    // Signal 0 only asks whether the process exists. The server must be gone, or the headless runs
    // might still have a display to reach.
    ASSERT_TRUE(kill(xvfb, 0) != 0);
    for (size_t k = 0; k < runs.size(); ++k)
    {
        std::vector<std::string> args =
            with(with(runs[k], view), {"--verbose", "info", "--output", headless + "/r" + std::to_string(k)});
        run_result r = run_program(args, headless, no_display, 120);
        EXPECT_EQ(0, r.status) << r.err;
        // These two lines are logged at info level, which is why the runs pass --verbose info.
        EXPECT_NE(std::string::npos, r.err.find("INFO\tbatch run in a headless context\n"))
            << r.err;
        EXPECT_NE(std::string::npos, r.err.find("INFO\theadless OpenGL ")) << r.err;
    }
    // One one-shot image, four tiles and three zoom frames make 8 files.
    EXPECT_EQ(1 + 4 + 3u, list_files(headless).size());
    expect_same_files(windowed, headless);
}

TEST(Headless, OneShotAgreesWithTheCpu)
{
    // The headless context computes the set: pixel classes against a plain
    // double-precision escape-time loop at every pixel centre.
    std::string dir = make_temp_dir("cpu");
    // These repeat the --size argument and the shared view as numbers, and must be changed
    // together with them.
    const int w = 128, h = 72;
    const double cx = -0.75, cy = 0.1, r = 1.2;
    run_result run = run_program(with({"--one-shot", "--size", "128x72", "--output", dir + "/c"}, view),
                                 dir, no_display, 120);
    ASSERT_EQ(0, run.status) << run.err;
    ppm gpu = read_ppm(dir + "/c_0000_00_00.ppm");
    ASSERT_TRUE(gpu.ok);
    // The copy supplies the dimensions; every pixel is overwritten below.
    ppm cpu = gpu;
    long interior = 0;
    for (int j = 0; j < h; ++j)
    {
        for (int i = 0; i < w; ++i)
        {
            // The radius covers half the image height, and both axes are divided by h, so pixels
            // are square. The centre of the first pixel is at x = -0.75 + 2.4 * (0.5 - 64) / 72,
            // about -2.867.
            double x0 = cx + r * 2 * (i + 0.5 - w * 0.5) / h;
            // Image rows run downwards while y grows upwards. Row 0 lies at 0.1 + 2.4 * 35.5 / 72,
            // about 1.283.
            double y0 = cy + r * 2 * (h * 0.5 - (j + 0.5)) / h;
            double x = 0, y = 0;
            int n = 0;
            for (; n < 100000 && x * x + y * y < 4; ++n)
            {
                // The new x is held back in t because the next line still needs the old one.
                double t = x * x - y * y + x0;
                y = 2 * x * y + y0;
                x = t;
            }
            // A point that never leaves the radius 2 circle within 100000 steps counts as
            // interior.
            bool inside = n == 100000;
            interior += inside;
            unsigned char *p = &cpu.pixels[(j * w + i) * 3];
            // Two flat colours, orange for interior and white for the rest, since classes and not
            // shades are compared.
            p[0] = 255;
            p[1] = inside ? 178 : 255;
            p[2] = inside ? 0 : 255;
        }
    }
    // Guards against a view with hardly any interior, where the comparison would show little: more
    // than 460 of the 9216 pixels are needed.
    EXPECT_GT(interior, w * h / 20);
    std::string where;
    long differ = class_differences(gpu, cpu, &where);
    EXPECT_GE(differ, 0);
    // One pixel in a hundred may differ, so 92 pass and 93 fail.
    EXPECT_LE(differ * 100, (long)w * h) << differ << " pixels:" << where;
}

TEST(Headless, InteractiveModeNeedsADisplay)
{
    std::string dir = make_temp_dir("nodisplay");
    run_result r = run_program({"--interactive"}, dir, no_display, 60);
    EXPECT_EQ(1, r.status);
    // The whole error output is compared, so no further line may appear beside this one.
    EXPECT_EQ("FATAL\tcouldn't initialize glfw: interactive mode needs a display (batch modes run "
              "without one)\n",
              r.err);
    // --overhead renders nothing and needs no window either.
    run_result o = run_program({"--overhead"}, dir, no_display, 60);
    EXPECT_EQ(0, o.status) << o.err;
}

TEST(Headless, Core33ContextWithoutFp64)
{
    std::string dir = make_temp_dir("core33");
    // The Mesa override limits the driver to OpenGL 3.3, so the 4.1 attempt fails and the program
    // falls back. Checked are the exit status, the two warnings and fp32 in the result line, not
    // the picture.
    run_result r = run_program({"--one-shot", "--timeout", "2", "--size", "64x36", "--view", "-0.75", "0.1", "1e-10"},
                               dir, {"DISPLAY=", "MESA_GL_VERSION_OVERRIDE=3.3"}, 120);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, count_lines(r.err, "WARN\tcouldn't create headless OpenGL core 4.1 context"));
    EXPECT_EQ(1, count_lines(r.err, "WARN\tno FP64 support available, zoom depth will be limited"));
    EXPECT_NE(std::string::npos, r.out.find(",fp32,")) << r.out;

    // With 3.2 both attempts fail, and the run must end with status 1 although --overhead renders
    // nothing.
    run_result none = run_program({"--overhead", "--one-shot"}, dir,
                                  {"DISPLAY=", "MESA_GL_VERSION_OVERRIDE=3.2"}, 60);
    EXPECT_EQ(1, none.status);
    EXPECT_EQ("WARN\tcouldn't create headless OpenGL core 4.1 context\n"
              "ERROR\tcouldn't create headless OpenGL core 3.3 context\n"
              "FATAL\tcouldn't create headless OpenGL context through EGL\n",
              none.err);
}

TEST(Headless, PartsOfATiledZoomAddUpToTheWholeRun)
{
    const std::vector<std::string> args = with({"--zoom", "3", "--tile", "2x3", "--size", "32x18"},
                                               view);
    std::string whole = make_temp_dir("whole");
    run_result w = run_program(with(args, {"--output", whole + "/r"}), whole, no_display, 300);
    ASSERT_EQ(0, w.status) << w.err;
    // 3 frames of 2 x 3 tiles.
    ASSERT_EQ(18u, list_files(whole).size());
    // 1 is the whole run given as a part, 2 and 3 divide the 18 images evenly, and 7 leaves a
    // remainder.
    for (int n : {1, 2, 3, 7})
    {
        SCOPED_TRACE("N = " + std::to_string(n));
        std::string dir = make_temp_dir("parts");
        std::map<std::string, int> writes;
        for (int i = 0; i < n; ++i)
        {
            std::string part = std::to_string(i) + "/" + std::to_string(n);
            run_result r = run_program(with(args, {"--part", part, "--output", dir + "/r"}), dir,
                                       no_display, 300);
            ASSERT_EQ(0, r.status) << part << ": " << r.err;
            // This is (18 - i) / n rounded up. For n = 7, parts 0 to 3 get 3 images and parts 4 to
            // 6 get 2, which adds up to 18.
            std::vector<std::string> names = saved(r.err);
            // The shares differ by at most one image.
            EXPECT_EQ((size_t)((18 - i + n - 1) / n), names.size()) << part;
            std::set<std::string> columns; // of the first frame
            for (const std::string &name : names)
            {
                writes[name] += 1;
                // NAME_FFFF_RR_CC.ppm
                std::string frame_row_col = name.substr(name.size() - 15, 11);
                // The last 15 characters are "_0000_01_02.ppm", cut to "_0000_01_02". The first
                // five select the frame, and the text from position 9 is the column, here "02".
                if (frame_row_col.compare(0, 5, "_0000") == 0)
                {
                    columns.insert(frame_row_col.substr(9));
                }
            }
            // Two parts of a tiling two tiles wide do not get a column each.
            if (n == 2)
            {
                EXPECT_EQ(2u, columns.size()) << part;
            }
            // One result line per image rendered.
            EXPECT_EQ((long)names.size(), (long)std::count(r.out.begin(), r.out.end(), '\n'))
                << r.out;
        }
        // 18 different names, each written once, mean that the parts neither overlap nor leave a
        // gap.
        EXPECT_EQ(18u, writes.size());
        for (const auto &kv : writes)
        {
            EXPECT_EQ(1, kv.second) << kv.first << " written " << kv.second << " times";
        }
        expect_same_files(whole, dir);
    }
}

TEST(Headless, ExistingOutputIsKeptOrRefused)
{
    std::string dir = make_temp_dir("keep");
    const std::vector<std::string> args =
        with({"--tile", "2", "--size", "32x18", "--output", dir + "/r"}, view);
    run_result first = run_program(args, dir, no_display, 120);
    ASSERT_EQ(0, first.status) << first.err;
    ASSERT_EQ(4u, list_files(dir).size());
    // The intact bytes of the tile that is damaged below. They provide the cut-short case and the
    // expected result of the final re-render.
    std::string kept = read_file(dir + "/r_0000_01_00.ppm");

    // A re-run keeps every complete image and renders nothing.
    run_result again = run_program(args, dir, no_display, 120);
    EXPECT_EQ(0, again.status) << again.err;
    // A result line is printed for each image rendered, so empty output means nothing was
    // computed.
    EXPECT_EQ("", again.out);
    EXPECT_EQ(1, count_lines(again.err, "NOTICE\tcomplete, not rendered again: " + dir +
                                            "/r_0000_01_00.ppm"));
    EXPECT_TRUE(saved(again.err).empty());

    // So does a re-run in the other formats.
    for (std::string format : {"png", "exr"})
    {
        // A new directory for each format, so that the first run finds no output and has to write
        // the file.
        std::string d = make_temp_dir(format.c_str());
        const std::vector<std::string> a = with(
            {"--one-shot", "--size", "32x18", "--format", format, "--output", d + "/f"}, view);
        run_result made = run_program(a, d, no_display, 120);
        ASSERT_EQ(0, made.status) << made.err;
        run_result r = run_program(a, d, no_display, 120);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(1, count_lines(r.err, "NOTICE\tcomplete, not rendered again: " + d +
                                            "/f_0000_00_00." + format))
            << r.err;
        EXPECT_TRUE(saved(r.err).empty());
    }

    // Anything else under an output name stops the run before it starts:
    // a cut-short image, an image of another size, a foreign file.
    std::string other = read_file(dir + "/r_0000_00_01.ppm");
    std::string small = make_temp_dir("small");
    run_result s = run_program(with({"--one-shot", "--size", "16x9", "--output", small + "/s"}, view),
                               small, no_display, 120);
    ASSERT_EQ(0, s.status);
    // One byte short, a valid image at 16x9 instead of 32x18, and plain text: each must be told
    // apart from a complete image.
    const std::string cases[] = {kept.substr(0, kept.size() - 1), read_file(small + "/s_0000_00_00.ppm"),
                                 "not an image\n"};
    for (const std::string &content : cases)
    {
        // Replaces the content of the previous case. The other three tiles stay complete, so only
        // this file can stop the run.
        FILE *f = fopen((dir + "/r_0000_01_00.ppm").c_str(), "wb");
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        run_result r = run_program(args, dir, no_display, 120);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(1, count_lines(r.err, "FATAL\toutput file exists: " + dir +
                                            "/r_0000_01_00.ppm (--overwrite replaces it)"))
            << r.err;
        // The refused run must leave both the offending file and its complete neighbour as they
        // were.
        EXPECT_EQ(content, read_file(dir + "/r_0000_01_00.ppm"));
        EXPECT_EQ(other, read_file(dir + "/r_0000_00_01.ppm"));
    }

    // --overwrite renders every image again, the damaged one included.
    run_result o = run_program(with(args, {"--overwrite"}), dir, no_display, 120);
    EXPECT_EQ(0, o.status) << o.err;
    EXPECT_EQ(4u, saved(o.err).size());
    EXPECT_EQ(kept, read_file(dir + "/r_0000_01_00.ppm"));
}

TEST(Headless, StitchRefusesAnIncompleteGrid)
{
    std::string dir = make_temp_dir("grid");
    run_result r = run_program(with({"--tile", "3x2", "--size", "32x18", "--output", dir + "/g"}, view),
                               dir, no_display, 120);
    ASSERT_EQ(0, r.status) << r.err;
    std::string err;
    ASSERT_TRUE(stitch(dir + "/g", dir + "/whole.png", 0, &err)) << err;
    ppm whole = decode(dir + "/whole.png");
    ASSERT_TRUE(whole.ok);
    // "3x2" is columns by rows: 3 * 32 = 96 wide and 2 * 18 = 36 high.
    EXPECT_EQ(96, whole.width);
    EXPECT_EQ(36, whole.height);
    // Each tile lands at its row and column.
    for (int k = 0; k < 6; ++k)
    {
        int row = k / 3, col = k % 3;
        char name[64];
        snprintf(name, sizeof(name), "/g_0000_%02d_%02d.ppm", row, col);
        ppm tile = read_ppm(dir + name);
        ASSERT_TRUE(tile.ok);
        bool same = true;
        for (int y = 0; y < 18; ++y)
        {
            // Compares one tile row of 32 RGB pixels with its place in the whole. For row 1,
            // column 2 and y = 0, the offset is (18 * 96 + 64) * 3 = 5376 bytes.
            same = same && std::equal(tile.pixels.begin() + y * 32 * 3,
                                      tile.pixels.begin() + (y + 1) * 32 * 3,
                                      whole.pixels.begin() + ((row * 18 + y) * 96 + col * 32) * 3);
        }
        EXPECT_TRUE(same) << name;
    }
    // The stitched PNG is a parameter file of the whole view.
    run_result load = run_program({"--overhead", "--one-shot", "--verbose", "info", dir + "/whole.png"},
                                  dir, no_display, 60);
    EXPECT_EQ(0, load.status) << load.err;
    EXPECT_EQ(1, count_lines(load.err, "NOTICE\tloaded parameter file: " + dir + "/whole.png"))
        << load.err;
    std::string png = read_file(dir + "/whole.png");
    // The length is given because the key is followed by a NUL byte, at which a plain C string
    // would end: 11 characters and the NUL make 12.
    EXPECT_NE(std::string::npos, png.find(std::string("view.radius\0", 12) + "1.2000000000000000e+00"));

    // A TIFF has the same pixels and the whole view in its description.
    ASSERT_TRUE(stitch(dir + "/g", dir + "/whole.tif", 0, &err)) << err;
    ppm tif = decode(dir + "/whole.tif");
    EXPECT_TRUE(tif.ok && tif.pixels == whole.pixels);
    run_result description =
        run_command({"vipsheader", "-f", "image-description", dir + "/whole.tif"}, dir);
    EXPECT_EQ(0u, description.out.find("orbitlantern -7.5000000000000000e-01 + "
                                       "1.0000000000000001e-01 i @ 1.2000000000000000e+00\n"
                                       "software orbitlantern\n"))
        << description.out;
    EXPECT_NE(std::string::npos, description.out.find("\ntiling.cols 3\n")) << description.out;
    // The space after "tiling.col" keeps the search from matching "tiling.cols". The stitched
    // image is the whole view, so it must not name a single tile's column.
    EXPECT_EQ(std::string::npos, description.out.find("tiling.col ")) << description.out;

    // Removes the last tile of the grid, so the gap can only be noticed by checking every row and
    // column.
    unlink((dir + "/g_0000_01_02.ppm").c_str());
    EXPECT_FALSE(stitch(dir + "/g", dir + "/broken.png", 0, &err));
    EXPECT_NE(std::string::npos, err.find("missing tile row 1, column 2")) << err;
    struct stat st;
    // A refused stitch must not leave an output file behind.
    EXPECT_NE(0, stat((dir + "/broken.png").c_str(), &st));
    // The run wrote only names with 0000, so asking for 1 finds nothing. That gets its own
    // message, different from the one for a gap in the grid.
    EXPECT_FALSE(stitch(dir + "/g", dir + "/none.png", 1, &err));
    EXPECT_NE(std::string::npos, err.find("no tiles")) << err;
}
