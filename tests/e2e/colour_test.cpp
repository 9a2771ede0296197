// Colouring through the real binary: --recolour of an EXR equals the render's
// PNG pixel for pixel on a direct and a deep view, an image written with a
// palette given back as the parameter file reproduces itself, and a palette
// file that is broken stops the run before anything is rendered.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_readers.h"
#include "ppm.h"
#include "run_program.h"

namespace
{

// Returns void because gtest's ASSERT macros need a void function. A failed open is recorded as a
// fatal failure but leaves only this helper, and the calling test runs on.
void write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Counts occurrences, not lines: the search resumes one character after each hit, so a line
// holding the part twice adds two, and "aa" is found twice in "aaa".
int count_lines_containing(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
    {
        n += 1;
    }
    return n;
}

// The first list is taken by value, so the caller's stays as it was and can be extended again for
// the next run. The second list goes behind it, which puts its options later on the command line.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The name labels failures and, in the samples test, selects the check made only for the deep
// view. The view holds ready command line arguments.
struct view_case
{
    const char *name;
    std::vector<std::string> view;
};

TEST(Recolour, EqualsTheRendersPngForEveryColouring)
{
    // At radius 1e-20 and 72 rows the pixels are 2e-20 / 72, about 2.8e-22, apart. Doubles near
    // 0.74 are about 1.1e-16 apart, so they cannot hold the pixel positions of the deep view, and
    // its centre is passed as a long decimal string.
    const view_case views[] = {
        {"direct", {"--view", "-0.75", "0", "1.3"}},
        {"deep",
         {"--view", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "1e-20"}},
    };
    // the EXR is written with the first; the others are given to --recolour,
    // which takes what they leave open from the EXR's metadata
    const std::vector<std::vector<std::string>> looks = {
        {"--palette", "lantern", "--density", "2", "--offset", "0.25"},
        {"--palette", "fire", "--transfer", "log", "--slope", "0.7", "--light", "90,30"},
        {"--palette", "zebra", "--colouring", "decomposition", "--de-shading", "0.5",
         "--interior", "#203040"},
        {"--palette", "ocean", "--colouring", "fieldlines", "--weight", "1.5"},
    };
    for (const view_case &v : views)
    {
        SCOPED_TRACE(v.name);
        std::string dir = make_temp_dir("recolour");
        std::vector<std::string> common =
            joined({"--one-shot", "--size", "128x72", "--overwrite"}, v.view);
        // One EXR per view serves all the looks. It is coloured with the first look, so its
        // metadata holds density 2 and offset 0.25, which no other look sets.
        run_result exr = run_program(
            joined(joined(common, looks[0]), {"--format", "exr", "--output", "raw"}), dir);
        ASSERT_EQ(0, exr.status) << exr.err;
        for (size_t k = 0; k < looks.size(); ++k)
        {
            SCOPED_TRACE(k);
            std::string prefix = "look" + std::to_string(k);
            // The first look is passed before look k, so the palette is named twice and the later
            // one has to win: for k = 1 that is fire over lantern, with density 2 and offset 0.25
            // still in force. The recolouring must reach the same mix from the EXR's metadata.
            run_result png = run_program(
                joined(joined(joined(common, looks[0]), looks[k]),
                       {"--format", "png", "--output", prefix}),
                dir);
            ASSERT_EQ(0, png.status) << png.err;
            // the EXR's own look comes from its metadata
            std::vector<std::string> args = {"--recolour", "raw_0000_00_00.exr", "--output",
                                             "re" + std::to_string(k)};
            // For k = 0 no colour option is passed at all, so that round depends on the metadata
            // alone.
            if (k > 0)
            {
                args = joined(args, looks[k]);
            }
            run_result re = run_program(args, dir);
            ASSERT_EQ(0, re.status) << re.err;
            png_image_file a = read_png(dir + "/" + prefix + "_0000_00_00.png");
            // A recoloured image is named PREFIX.png, without the _0000_00_00 that a render adds.
            png_image_file b = read_png(dir + "/re" + std::to_string(k) + ".png");
            ASSERT_TRUE(a.ok && b.ok);
            EXPECT_EQ(a.width, b.width);
            EXPECT_TRUE(a.pixels == b.pixels) << "recoloured pixels differ from the render's";
            EXPECT_EQ(png_chunk_text(a, "colour.palette"), png_chunk_text(b, "colour.palette"));
            EXPECT_EQ(png_chunk_text(a, "colour.weight"), png_chunk_text(b, "colour.weight"));
            // The recolouring was given no view, so an equal radius shows that the view's metadata
            // went from the EXR into the new PNG.
            EXPECT_EQ(png_chunk_text(a, "view.radius"), png_chunk_text(b, "view.radius"));
        }
        // never over an existing file without --overwrite
        run_result again = run_program({"--recolour", "raw_0000_00_00.exr", "--output", "re1"}, dir);
        // re1.png was left behind by the k = 1 round, so this run meets an existing file.
        EXPECT_EQ(1, again.status);
        EXPECT_NE(std::string::npos, again.err.find("output file exists, not overwritten: re1.png"))
            << again.err;
    }
}

TEST(Recolour, RefusesWhatIsNoExrOfThisProgram)
{
    std::string dir = make_temp_dir("recolour-bad");
    // This is a complete PPM of one pixel (three bytes, "abc") under an .exr name, so the refusal
    // has to come from the content and not from the file's extension.
    write_text(dir + "/not.exr", "P6\n1 1\n255\nabc");
    run_result r = run_program({"--recolour", "not.exr"}, dir);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("couldn't read EXR file: not.exr")) << r.err;
    EXPECT_EQ(std::vector<std::string>{"not.exr"}, list_files(dir));
}

TEST(Palette, ImageWithAPaletteGivenBackReproducesItself)
{
    std::string dir = make_temp_dir("palette-back");
    // a palette file that will be gone when the image is given back
    write_text(dir + "/warm.map", "255 0 0 red\n255 255 0\n0 0 64 ; night\n");
    for (const char *format : {"ppm", "png"})
    {
        SCOPED_TRACE(format);
        run_result a = run_program({"--one-shot", "--size", "128x72", "--view", "-0.75", "0.1",
                                    "1.1", "--palette", "warm.map", "--density", "3",
                                    "--slope", "0.5", "--weight", "1", "--format", format,
                                    "--output", "first", "--overwrite"},
                                   dir);
        ASSERT_EQ(0, a.status) << a.err;
        std::string first = std::string("first_0000_00_00.") + format;
        // With the palette file out of the way, the second run can take the colours only from what
        // the first image carries.
        rename((dir + "/warm.map").c_str(), (dir + "/warm.gone").c_str());
        // The first image is the last argument and stands in for the parameter file. View,
        // palette, density, slope and weight are left out here and must come from it.
        run_result b = run_program({"--one-shot", "--size", "128x72", "--format", format,
                                    "--output", "second", "--overwrite", first},
                                   dir);
        // The file is put back because the png round starts by reading warm.map again.
        rename((dir + "/warm.gone").c_str(), (dir + "/warm.map").c_str());
        ASSERT_EQ(0, b.status) << b.err;
        std::string second = dir + "/second_0000_00_00." + format;
        if (std::string(format) == "ppm")
        {
            ppm x = read_ppm(dir + "/" + first), y = read_ppm(second);
            ASSERT_TRUE(x.ok && y.ok);
            EXPECT_TRUE(x.pixels == y.pixels);
            // The palette's name is kept as well as its keys, although no file of that name
            // existed during the second run.
            EXPECT_EQ("warm.map", ppm_meta(y, "colour.palette"));
            EXPECT_EQ(ppm_meta(x, "colour.palette.keys"), ppm_meta(y, "colour.palette.keys"));
        }
        else
        {
            png_image_file x = read_png(dir + "/" + first), y = read_png(second);
            ASSERT_TRUE(x.ok && y.ok);
            EXPECT_TRUE(x.pixels == y.pixels);
            EXPECT_EQ("3", png_chunk_text(y, "colour.density"));
        }
    }
}

TEST(Palette, BrokenFileStopsTheRunBeforeRendering)
{
    std::string dir = make_temp_dir("palette-broken");
    write_text(dir + "/bad.map", "0 0 0\n10 20\n");
    run_result r = run_program({"--one-shot", "--size", "64x36", "--palette", "bad.map"}, dir);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find("ERROR\tbad.map: line 2: expected a colour value (0..255), found the "
                         "end of the line"))
        << r.err;
    EXPECT_EQ("", r.out) << "no result line: nothing was rendered";
    // The palette file is still the only one in the directory, so no image, not even a partial
    // one, was written.
    EXPECT_EQ(std::vector<std::string>{"bad.map"}, list_files(dir));
}

} // namespace

namespace
{

// Renders the same view with one and with four samples a pixel, then compares the EXR channels:
// the raw ones must be equal and the colours must not.
TEST(Samples, AverageJitteredSamplesKeepingTheCentreSamplesRawChannels)
{
    const view_case views[] = {
        {"direct", {"--view", "-0.10109636384562", "0.95628651080914", "0.0125"}},
        {"deep",
         {"--view", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "1e-20"}},
    };
    for (const view_case &v : views)
    {
        SCOPED_TRACE(v.name);
        std::string dir = make_temp_dir("samples");
        std::vector<std::string> common = joined(
            {"--one-shot", "--size", "96x54", "--palette", "zebra", "--density", "4",
             "--overwrite", "--verbose", "debug"},
            v.view);
        run_result one = run_program(joined(common, {"--format", "exr", "--output", "one"}), dir);
        run_result four = run_program(
            joined(common, {"--samples", "4", "--format", "exr", "--output", "four"}), dir);
        ASSERT_EQ(0, one.status) << one.err;
        ASSERT_EQ(0, four.status) << four.err;
        // Each result line ends in a newline, so one newline in stdout means the four samples were
        // reported as one image.
        EXPECT_EQ(1, std::count(four.out.begin(), four.out.end(), '\n'))
            << "one result line for all samples: " << four.out;
        exr_image_file a = read_exr(dir + "/one_0000_00_00.exr");
        exr_image_file b = read_exr(dir + "/four_0000_00_00.exr");
        ASSERT_TRUE(a.ok && b.ok) << a.error << b.error;
        EXPECT_TRUE(a.channels["iters"] == b.channels["iters"])
            << "the raw channels are those of the centre sample";
        EXPECT_TRUE(a.channels["de"] == b.channels["de"]);
        EXPECT_FALSE(a.channels["R"] == b.channels["R"]) << "the colours are averaged";
        EXPECT_EQ("4", b.strings["colour.samples"]);
        EXPECT_EQ("centre", b.strings["colour.samples.raw"]);
        if (std::string(v.name) == "deep")
        {
            // Of the four samples the first has to compute the orbit, which leaves 4 - 1 = 3 that
            // can reuse it.
            EXPECT_EQ(3, count_lines_containing(four.err, "iterations is used again"))
                << "the later samples reuse the reference orbit";
        }
        // and the EXR's own look recolours to the centre sample's image
        run_result re = run_program({"--recolour", "four_0000_00_00.exr", "--format", "exr",
                                     "--samples", "1", "--output", "re"},
                                    dir);
        ASSERT_EQ(0, re.status) << re.err;
        exr_image_file c = read_exr(dir + "/re.exr");
        // The comparison is with the one-sample render, not with the file that was recoloured: the
        // raw channels hold the centre sample only, so the averaged colours cannot be made again
        // from them.
        EXPECT_TRUE(a.channels["R"] == c.channels["R"]);
    }
}

} // namespace
