// Start-up and shutdown of the real binary: help, version, command-line
// failures, the OpenGL context fallback and the --overhead run.
#include <stdlib.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "run_program.h"

namespace
{

std::string dir()
{
    static std::string d = make_temp_dir("startup");
    return d;
}

} // namespace

TEST(Startup, HelpAndVersionPrintWithoutWindow)
{
    // No display at all: neither path may open a window.
    run_result help = run_program({"--help"}, dir(), {"DISPLAY="});
    EXPECT_EQ(0, help.status);
    int lines = 0;
    for (char c : help.out)
    {
        lines += c == '\n';
    }
    // 41 lines, the four of --format and progress, the four of --no-rebase
    // and --no-bla, the eight of --part, --output and --overwrite, the twenty
    // of the colouring options
    EXPECT_EQ(77, lines);
    EXPECT_EQ(0u, help.out.find(std::string(OL_BINARY) + " [argument]* [filename]\n"));
    EXPECT_NE(std::string::npos, help.out.find("\n    --format F "));
    EXPECT_EQ("", help.err);

    run_result version = run_program({"--version"}, dir(), {"DISPLAY="});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(1, std::count(version.out.begin(), version.out.end(), '\n'));
    EXPECT_EQ(0u, version.out.find("0."));
    EXPECT_EQ("", version.err);
}

TEST(Startup, BadCommandLinesExitOne)
{
    struct
    {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--tile", "0"}, "FATAL\t--tile: dimension must be positive: 0\n"
                          "FATAL\tcouldn't parse command line\n"},
        {{"--view", "nan", "0", "1"}, "FATAL\t--view: invalid coordinate: nan\n"
                                      "FATAL\tcouldn't parse command line\n"},
        {{"--one-shot", "--interactive", "--help"},
         "FATAL\tincompatible argument combination\n"
         "FATAL\tat most one of --interactive --one-shot (--tile || -zoom) can be used\n"},
    };
    for (auto &c : cases)
    {
        run_result r = run_program(c.args, dir());
        EXPECT_EQ(1, r.status) << c.err;
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
    }
}

TEST(Startup, OverheadLogsBannerMemoryAndModeThenExits)
{
    run_result r = run_program({"--overhead", "--verbose", "info"}, dir());
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(0u, r.err.find("INFO\torbitlantern -- GPU-based Mandelbrot Set explorer\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\nINFO\tVersion "));
    EXPECT_EQ(1, count_lines(r.err, "WARN\tavailable video memory: unknown"));
    // the figure is that of the state mode chosen for the context: one set
    // updated in place where it has texture barriers (as llvmpipe has), else
    // two sets
    run_result debug = run_program({"--overhead", "--verbose", "debug"}, dir());
    int in_place = count_lines(debug.err, "DEBUG\tpoint state: one set, updated in place");
    EXPECT_EQ(1, in_place + count_lines(debug.err, "DEBUG\tpoint state: two sets, in ping-pong"));
    EXPECT_EQ(1, count_lines(r.err, in_place ? "INFO\tvideo memory we alloc:       77699 kB"
                                             : "INFO\tvideo memory we alloc:      120899 kB"));
    EXPECT_EQ(1, count_lines(r.err, in_place ? "INFO\tdeep views add:              28800 kB"
                                             : "INFO\tdeep views add:              57600 kB"));
    EXPECT_EQ(1, count_lines(r.err, "INFO\tinteractive begin"));
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(list_files(dir()).empty());

    run_result quiet = run_program({"--overhead", "--one-shot"}, dir());
    EXPECT_EQ(0, quiet.status);
    EXPECT_EQ("WARN\tavailable video memory: unknown\n", quiet.err);
}

TEST(Startup, ContextFallbackAndFailures)
{
    // With a display, batch runs take a headless context all the same; with
    // no EGL vendor to be found (the vendor-neutral loader's list points
    // nowhere), they fall back to the window.
    for (bool egl : {true, false})
    {
        std::vector<std::string> env;
        if (!egl)
        {
            env.push_back("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent");
        }
        run_result r = run_program({"--overhead", "--verbose", "info", "--one-shot"}, dir(), env);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(egl ? 1 : 0, count_lines(r.err, "INFO\tbatch run in a headless context")) << r.err;
        EXPECT_EQ(egl, r.err.find("\nINFO\theadless OpenGL 4.") != std::string::npos) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("couldn't")) << r.err;
        EXPECT_EQ(1, count_lines(r.err, "INFO\tone-shot begin"));
    }

    // Only interactive mode needs the display.
    run_result nodisplay = run_program({"--interactive"}, dir(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(1, nodisplay.status);
    EXPECT_EQ(1, count_lines(nodisplay.err, "FATAL\tcouldn't initialize glfw: interactive mode "
                                            "needs a display (batch modes run without one)"));

    run_result core33 = run_program({"--overhead", "--verbose", "info", "--one-shot", "--view",
                                     "-0.75", "0.1", "1e-12"},
                                    dir(), {"MESA_GL_VERSION_OVERRIDE=3.3"});
    EXPECT_EQ(0, core33.status) << core33.err;
    EXPECT_EQ(1, count_lines(core33.err, "WARN\tcouldn't create window with OpenGL core 4.1 context"));
    EXPECT_EQ(1, count_lines(core33.err, "WARN\tno FP64 support available, zoom depth will be limited"));
    EXPECT_EQ(1, count_lines(core33.err, "INFO\tone-shot begin"));

    // Without double precision a deep view is still rendered, in single precision.
    std::string deep = make_temp_dir("core33");
    run_result render = run_program({"--one-shot", "--size", "32x18", "--view", "-0.75", "0.1",
                                     "1e-12"},
                                    deep, {"MESA_GL_VERSION_OVERRIDE=3.3"});
    EXPECT_EQ(0, render.status) << render.err;
    EXPECT_EQ(0u, render.out.find(",ok,fp32,")) << render.out;
    EXPECT_EQ(1, count_lines(render.err, "NOTICE\tfp32 rendering"));
    EXPECT_EQ(1u, list_files(deep).size());

    run_result core32 = run_program({"--overhead"}, dir(), {"MESA_GL_VERSION_OVERRIDE=3.2"});
    EXPECT_EQ(1, core32.status);
    EXPECT_EQ("WARN\tcouldn't create window with OpenGL core 4.1 context\n"
              "ERROR\tcouldn't create window with OpenGL core 3.3 context\n"
              "FATAL\tcouldn't create window\n",
              core32.err);
}

TEST(Startup, WindowBeyondTheGpuLimitsIsRefusedBeforeItIsShown)
{
    run_result r = run_program({"--one-shot", "--geometry", "40000x40000", "--size", "8x8"}, dir());
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(0u, r.err.find("WARN\tavailable video memory: unknown\nFATAL\twindow size "
                             "40000x40000 exceeds the GPU's viewport size limit of "))
        << r.err;
    EXPECT_NE(std::string::npos, r.err.find(": an image this large renders in tiles, e.g. --tile "))
        << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("X Error")) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_TRUE(list_files(dir()).empty());

    // A window within the limits but larger than the image still works.
    std::string ok = make_temp_dir("window");
    run_result shown = run_program({"--one-shot", "--geometry", "300x200", "--size", "16x9"}, ok);
    EXPECT_EQ(0, shown.status) << shown.err;
    EXPECT_EQ(0u, shown.out.find(",ok,fp32,")) << shown.out;
    EXPECT_EQ(1u, list_files(ok).size());
}

// An image beyond the GPU's limits is refused at start-up with the tiles
// that render it: as many times more tiles as a tiled run needs.
TEST(Startup, ImageBeyondTheGpuLimitsSuggestsTiles)
{
    for (bool tiled : {false, true})
    {
        std::vector<std::string> args = {"--size", "40000x30000", "--one-shot"};
        if (tiled)
        {
            args.back() = "--tile";
            args.push_back("2");
        }
        std::string d = make_temp_dir("huge");
        run_result r = run_program(args, d);
        EXPECT_EQ(1, r.status) << r.err;
        const std::string head =
            "FATAL\timage size 40000x30000 exceeds the GPU's texture size limit of ";
        size_t at = r.err.find(head);
        ASSERT_NE(std::string::npos, at) << r.err;
        int limit = atoi(r.err.c_str() + at + head.size());
        ASSERT_GT(limit, 0) << r.err;
        int cols = (40000 + limit - 1) / limit, rows = (30000 + limit - 1) / limit;
        int k = tiled ? 2 : 1;
        std::string hint = ": render it in tiles, e.g. --tile " + std::to_string(k * cols) + "x" +
                           std::to_string(k * rows) + " --size " +
                           std::to_string((40000 + cols - 1) / cols) + "x" +
                           std::to_string((30000 + rows - 1) / rows) + "\n";
        EXPECT_NE(std::string::npos, r.err.find(hint, at)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_TRUE(list_files(d).empty());
    }
}
