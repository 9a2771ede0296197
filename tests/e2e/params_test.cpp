// Parameter files given to the real binary: a view from another program's
// file, an unreadable file, and the round trip through the program's own PPM.
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppm.h"
#include "run_program.h"

namespace
{

// Binary mode keeps the \r\n endings used by the tests exactly as given. ASSERT_TRUE needs a void
// function; a failed open leaves only this helper, and the calling test runs on.
void write_file(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

} // namespace

TEST(ParameterFiles, KfrFileSetsTheRenderedView)
{
    std::string dir = make_temp_dir("kfr");
    write_file(dir + "/view.kfr", "Re: -1.75\r\nIm: 0.01\r\nZoom: 1E2\r\n");
    run_result r = run_program({"--one-shot", "--size", "64x36", "view.kfr"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\tloaded parameter file: view.kfr"));
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\t-1.7500000000000000e+00 +")) << r.err;
    // Im: 0.01 in the file comes out as -0.01: a .kfr view has its imaginary part negated, while
    // the Fractint entry further down keeps its sign.
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\t-1.0000000000000000e-02 i")) << r.err;
    // Zoom 1E2 becomes a radius of 2 / 100 = 0.02.
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\t2.0000000000000000e-02 @")) << r.err;
    EXPECT_EQ(0u, r.out.find("view.kfr,ok,fp32,")) << r.out;
    std::vector<std::string> files = list_files(dir);
    // The directory holds the input and one image. files[0] is read as the image, so its name has
    // to come before view.kfr in the list.
    ASSERT_EQ(2u, files.size());
    ppm image = read_ppm(dir + "/" + files[0]);
    EXPECT_EQ("view.kfr", ppm_meta(image, "filename"));
}

TEST(ParameterFiles, GarbageFileEndsStartUp)
{
    std::string dir = make_temp_dir("garbage");
    write_file(dir + "/junk.txt", "this is not a view\n");
    // The directory has to exist for sub/../junk.txt to resolve. The detour shows that the result
    // row carries the bare file name while the messages repeat the path as given.
    mkdir((dir + "/sub").c_str(), 0755);
    run_result r = run_program({"--one-shot", "sub/../junk.txt"}, dir);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("junk.txt,parse,,,,,,\n", r.out);
    EXPECT_EQ("ERROR\tsub/../junk.txt: no view found\n"
              "ERROR\tfailed to parse file: sub/../junk.txt\n"
              "FATAL\tfailed to load parameters: sub/../junk.txt\n",
              r.err);
    run_result missing = run_program({"--one-shot", "missing.kfr"}, dir);
    EXPECT_EQ(1, missing.status);
    EXPECT_EQ("missing.kfr,parse,,,,,,\n", missing.out);
}

TEST(ParameterFiles, OwnImagesLoadBackToTheExactView)
{
    // The first view is within reach of doubles. The second is not: a double keeps about 16
    // significant digits, so its y would round to 1 and lose the trailing 456.
    struct
    {
        const char *x, *y, *r;
    } views[] = {
        {"-0.75", "0.1", "1.5"},
        {"0.0000000000000000000000000000000000000000123",
         "1.0000000000000000000000000000000000000000456", "1e-40"},
    };
    for (auto &v : views)
    {
        std::string dir = make_temp_dir("roundtrip");
        run_result first = run_program({"--one-shot", "--size", "32x18", "--view", v.x, v.y, v.r},
                                       dir, {}, 120);
        ASSERT_EQ(0, first.status) << first.err;
        std::vector<std::string> files = list_files(dir);
        ASSERT_EQ(1u, files.size());
        ppm original = read_ppm(dir + "/" + files[0]);
        ASSERT_FALSE(original.comments.empty());

        // A second directory keeps the reloaded image apart, so each listing holds exactly one
        // file and files[0] is unambiguous.
        std::string again_dir = make_temp_dir("roundtrip-again");
        run_result again = run_program({"--one-shot", "--size", "32x18", dir + "/" + files[0]},
                                       again_dir, {}, 120);
        ASSERT_EQ(0, again.status) << again.err;
        std::vector<std::string> again_files = list_files(again_dir);
        ASSERT_EQ(1u, again_files.size());
        ppm copy = read_ppm(again_dir + "/" + again_files[0]);
        ASSERT_FALSE(copy.comments.empty());
        // %Re prints each number with the digits its precision needs, so the
        // same text means the same value at the same precision.
        EXPECT_EQ(original.comments[0], copy.comments[0]) << v.r;
        EXPECT_EQ(ppm_meta(original, "view.real"), ppm_meta(copy, "view.real"));
        EXPECT_EQ(ppm_meta(original, "view.imag"), ppm_meta(copy, "view.imag"));
    }
}

TEST(ParameterFiles, FractintEntryPickedByName)
{
    std::string dir = make_temp_dir("par");
    // The entry order matters: the Julia set comes first so that the load without a name has
    // something to skip, and Seahorse comes last so that reaching it proves the name is used. Its
    // backslash continues the entry on the next line.
    write_file(dir + "/views.par",
               "Zorro              { ; a Julia set first\r\n"
               "  reset=2004 type=julia corners=-1.5/1.5/-1.125/1.125 maxiter=256\r\n"
               "  }\r\n"
               "Whole              {\r\n"
               "  reset=2004 type=mandel corners=-2/1/-1.5/1.5\r\n"
               "  }\r\n"
               "Seahorse           {\r\n"
               "  reset=2004 type=mandel passes=1 center-mag=-0.74529/0.11307/250 \\\r\n"
               "  maxiter=1024\r\n"
               "  }\r\n");
    run_result r = run_program({"--one-shot", "--size", "64x36", "views.par/Seahorse"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\tloaded parameter file: views.par/Seahorse"));
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\t-7.4529000000000001e-01 +")) << r.err;
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\t1.1307000000000000e-01 i")) << r.err;
    // The magnification of 250 becomes a radius of 1 / 250 = 0.004.
    EXPECT_EQ(1, count_lines(r.err, "NOTICE\t4.0000000000000001e-03 @")) << r.err;
    EXPECT_EQ(0u, r.out.find("Seahorse,ok,")) << r.out;

    // Without a name the first Mandelbrot entry loads.
    std::string first = make_temp_dir("par-first");
    run_result w = run_program({"--one-shot", "--size", "64x36", dir + "/views.par"}, first);
    ASSERT_EQ(0, w.status) << w.err;
    // Whole spans -2 to 1, so its centre is (-2 + 1) / 2 = -0.5. Half of either side, 3 / 2, gives
    // the radius of 1.5 checked next.
    EXPECT_EQ(1, count_lines(w.err, "NOTICE\t-5.0000000000000000e-01 +")) << w.err;
    EXPECT_EQ(1, count_lines(w.err, "NOTICE\t1.5000000000000000e+00 @")) << w.err;
}

TEST(ParameterFiles, RefusedFileSaysWhy)
{
    std::string dir = make_temp_dir("refused");
    write_file(dir + "/julia.par", "Zorro {\n  reset=2004 type=julia corners=-1.5/1.5/-1/1\n  }\n");
    // The same view as the .kfr file accepted above plus a FractalType line, so that line alone
    // must cause the refusal.
    write_file(dir + "/ship.kfr", "Re: -1.75\r\nIm: 0.01\r\nZoom: 1E2\r\nFractalType: 1\r\n");
    struct
    {
        const char *file, *reason;
    } cases[] = {
        {"julia.par", "Fractint entry 'Zorro' has type=julia, not the Mandelbrot set"},
        {"ship.kfr", "FractalType 1 is not the Mandelbrot set"},
    };
    for (auto &c : cases)
    {
        run_result r = run_program({"--one-shot", c.file}, dir);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(c.file) + ",parse,,,,,,\n", r.out);
        // The whole error stream is compared, so the reason must come first and no further message
        // may appear.
        EXPECT_EQ(std::string("ERROR\t") + c.file + ": " + c.reason + "\n" +
                      "ERROR\tfailed to parse file: " + c.file + "\n" +
                      "FATAL\tfailed to load parameters: " + c.file + "\n",
                  r.err);
    }
    // Still only the two inputs: a refused file must leave no image behind.
    EXPECT_TRUE(list_files(dir).size() == 2u);
}
