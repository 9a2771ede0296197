// PNG and EXR output of the real binary: the files of one-shot, tiled and zoom
// runs, read back by libpng and OpenEXR and compared with the PPM of the same
// run; PNG images as parameter files; failed writes.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_readers.h"
#include "ppm.h"
#include "run_program.h"

namespace {

// "orbitlantern_YYYY-MM-DD_HH-MM-SS": the part of a name that is the run's.
const size_t stamp_length = 32;

// The key and value of a "# KEY VALUE" comment line.
std::pair<std::string, std::string> entry(const std::string &comment)
{
    std::string line = comment.substr(2);
    size_t blank = line.find(' ');
    return {line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)};
}

// Number of lines of `text` that start with `start`.
int lines_starting(const std::string &text, const std::string &start)
{
    int n = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        n += text.compare(pos, start.size(), start) == 0;
        size_t end = text.find('\n', pos);
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return n;
}

// Checks a PNG against the PPM of the same view: size, pixels and every
// metadata entry, plus the keys the PNG parameter reader needs.
void expect_png_like_ppm(const std::string &path, const ppm &reference)
{
    SCOPED_TRACE(path);
    png_image_file png = read_png(path);
    ASSERT_TRUE(png.ok) << "bit depth " << png.bit_depth << ", colour type " << png.colour_type;
    EXPECT_EQ(reference.width, png.width);
    EXPECT_EQ(reference.height, png.height);
    EXPECT_TRUE(png.pixels == reference.pixels) << "pixels differ from the PPM";
    EXPECT_EQ("orbitlantern", png_chunk_text(png, "Software"));
    ASSERT_FALSE(reference.comments.empty());
    // "# orbitlantern X + Y i @ R" becomes Title "X + Y i @ R".
    EXPECT_EQ(reference.comments[0], "# orbitlantern " + png_chunk_text(png, "Title"));
    std::string block;
    for (size_t k = 0; k < reference.comments.size(); ++k)
    {
        block += reference.comments[k].substr(2) + "\n";
        if (k > 0)
        {
            auto e = entry(reference.comments[k]);
            EXPECT_EQ(e.second, png_chunk_text(png, e.first)) << e.first;
        }
    }
    EXPECT_EQ(block, png_chunk_text(png, "Comment"));
}

// Checks an EXR against the PPM of the same view: size, the colour channels
// (linear light that encodes the PPM's bytes), the result channels and every
// metadata entry as a string attribute.
void expect_exr_like_ppm(const std::string &path, const ppm &reference,
                         const std::string &result_line)
{
    SCOPED_TRACE(path);
    exr_image_file exr = read_exr(path);
    ASSERT_TRUE(exr.ok) << exr.error;
    ASSERT_EQ(reference.width, exr.width);
    ASSERT_EQ(reference.height, exr.height);
    for (const char *c : {"R", "G", "B"})
    {
        EXPECT_EQ(1, exr.channel_types[c]) << c << " is half";
    }
    bool perturb = ppm_meta(reference, "calc.perturb") == "yes";
    bool de = ppm_meta(reference, "calc.distanceestimate") == "yes";
    EXPECT_EQ(2, exr.channel_types["iters"]);
    EXPECT_EQ(2, exr.channel_types["angle"]);
    EXPECT_EQ(de ? 2 : 0, exr.channel_types.count("de") ? exr.channel_types["de"] : 0);
    EXPECT_EQ(perturb ? 1u : 0u, exr.channel_types.count("glitch"));
    size_t bad = 0;
    const char *names[] = {"R", "G", "B"};
    for (size_t p = 0; p < (size_t)exr.width * exr.height; ++p)
    {
        for (int c = 0; c < 3; ++c)
        {
            int got = linear_to_srgb_byte(exr.channels[names[c]][p]);
            if (got != reference.pixels[p * 3 + c] && bad++ < 5)
            {
                ADD_FAILURE() << "pixel " << p << " channel " << names[c] << ": " << got
                              << " != " << (int)reference.pixels[p * 3 + c];
            }
        }
    }
    EXPECT_EQ(0u, bad);
    // The result channels are the raw texture (checked value by value on a
    // real context by the GL tests). Here they must give the figures of the
    // image's result line: largest count, exterior, interior and glitched
    // shares, computed by the program from the texture it saved.
    float most = 0;
    double escaped = 0, inside = 0, glitched = 0;
    size_t pixels = (size_t)exr.width * exr.height;
    for (size_t p = 0; p < pixels; ++p)
    {
        float n = exr.channels["iters"][p];
        most = std::max(most, fabsf(n));
        escaped += n > 0;
        inside += n <= 0;
        glitched += perturb && exr.channels["glitch"][p] != 0;
    }
    EXPECT_GT(escaped, 0);
    double scale = 100.0 / pixels;
    char figures[200];
    snprintf(figures, sizeof(figures), ",%f,%f,%f,", most, escaped * scale, inside * scale);
    EXPECT_NE(std::string::npos, result_line.find(figures)) << figures << " in " << result_line;
    EXPECT_EQ(perturb, result_line.find(",fpxx,") != std::string::npos) << result_line;
    if (perturb)
    {
        snprintf(figures, sizeof(figures), ",%f,%f,", inside * scale, glitched * scale);
        EXPECT_NE(std::string::npos, result_line.find(figures)) << figures << " in " << result_line;
    }
    ASSERT_FALSE(reference.comments.empty());
    EXPECT_EQ(reference.comments[0].substr(2), exr.strings["comments"]);
    // "version" is OpenEXR's integer attribute: the entry has a name of its own
    for (size_t k = 1; k < reference.comments.size(); ++k)
    {
        auto e = entry(reference.comments[k]);
        std::string name = e.first == "version" ? "orbitlantern.version" : e.first;
        EXPECT_EQ(e.second, exr.strings[name]) << e.first;
    }
    EXPECT_NE("", ppm_meta(reference, "version"));
    EXPECT_EQ(0u, exr.strings.count("version"));
    // a reader on OpenEXR's C core finds nothing to complain about
    EXPECT_EQ(std::vector<std::string>(), exr.core_errors);
}

struct format_run
{
    std::vector<std::string> files;
    std::string dir;
    std::vector<std::string> results; // result lines, one per image in order
};

format_run run_in(const char *format, const std::vector<std::string> &args)
{
    format_run r;
    r.dir = make_temp_dir(format);
    std::vector<std::string> a = args;
    a.push_back("--format");
    a.push_back(format);
    run_result result = run_program(a, r.dir, {}, 300);
    EXPECT_EQ(0, result.status) << result.err;
    r.files = list_files(r.dir);
    for (size_t pos = 0; pos < result.out.size();)
    {
        size_t end = result.out.find('\n', pos);
        end = end == std::string::npos ? result.out.size() : end;
        r.results.push_back(result.out.substr(pos, end - pos));
        pos = end + 1;
    }
    return r;
}

// Runs the arguments in all three formats and compares PNG and EXR with PPM.
void expect_formats_agree(const std::vector<std::string> &args,
                          const std::vector<std::string> &tails)
{
    format_run ppm_run = run_in("ppm", args);
    ASSERT_EQ(tails.size(), ppm_run.files.size());
    for (const char *format : {"png", "exr"})
    {
        SCOPED_TRACE(format);
        format_run run = run_in(format, args);
        ASSERT_EQ(tails.size(), run.files.size());
        ASSERT_EQ(tails.size(), run.results.size());
        for (size_t k = 0; k < tails.size(); ++k)
        {
            const std::string &name = run.files[k];
            EXPECT_EQ(0u, name.find("orbitlantern_")) << name;
            EXPECT_EQ(tails[k] + "." + format, name.substr(stamp_length)) << name;
            EXPECT_EQ(tails[k] + ".ppm", ppm_run.files[k].substr(stamp_length));
            ppm reference = read_ppm(ppm_run.dir + "/" + ppm_run.files[k]);
            ASSERT_TRUE(reference.ok);
            if (strcmp(format, "png") == 0)
            {
                expect_png_like_ppm(run.dir + "/" + name, reference);
            }
            else
            {
                expect_exr_like_ppm(run.dir + "/" + name, reference, run.results[k]);
            }
        }
    }
}

} // namespace

TEST(Formats, OneShotInEveryFormat)
{
    expect_formats_agree({"--one-shot", "--size", "128x72", "--view", "-0.75", "0.1", "1.2"},
                         {"_0000_00_00"});
    // Without distance estimates the EXR has no distance channel.
    expect_formats_agree(
        {"--one-shot", "--no-de", "--size", "64x36", "--view", "-0.75", "0.1", "1.2"},
        {"_0000_00_00"});
}

TEST(Formats, TilesInEveryFormat)
{
    expect_formats_agree({"--tile", "2x2", "--size", "64x36", "--view", "-0.75", "0.1", "1.2"},
                         {"_0000_00_00", "_0000_00_01", "_0000_01_00", "_0000_01_01"});
}

TEST(Formats, ZoomInEveryFormat)
{
    // A centre in the set, so that every frame shows some of the interior.
    expect_formats_agree({"--zoom", "3", "--size", "64x36", "--view", "-0.1", "0.1", "1"},
                         {"_0000_00_00", "_0001_00_00", "_0002_00_00"});
}

TEST(Formats, PerturbationImagesCarryTheGlitchChannel)
{
    // Deep enough for perturbation (today a pixel stays glitched after seven
    // passes): the EXR has the glitch counts, and the result line's glitched
    // share follows from them.
    expect_formats_agree({"--one-shot", "--size", "64x36", "--view",
                          "-0.74364388703715870475219150611477",
                          "0.13182590420531198049323215374791", "1e-17"},
                         {"_0000_00_00"});
}

TEST(Formats, PngLoadsBackToTheExactView)
{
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
        SCOPED_TRACE(v.r);
        format_run first =
            run_in("png", {"--one-shot", "--size", "32x18", "--view", v.x, v.y, v.r});
        ASSERT_EQ(1u, first.files.size());
        png_image_file original = read_png(first.dir + "/" + first.files[0]);
        ASSERT_TRUE(original.ok);

        // Loaded from the PNG, saved as PPM: the view is the same to the last digit.
        format_run again =
            run_in("ppm", {"--one-shot", "--size", "32x18", first.dir + "/" + first.files[0]});
        ASSERT_EQ(1u, again.files.size());
        ppm copy = read_ppm(again.dir + "/" + again.files[0]);
        ASSERT_FALSE(copy.comments.empty());
        EXPECT_EQ("# orbitlantern " + png_chunk_text(original, "Title"), copy.comments[0]);
        for (const char *key : {"view.real", "view.imag", "view.radius"})
        {
            EXPECT_EQ(png_chunk_text(original, key), ppm_meta(copy, key)) << key;
        }
        EXPECT_EQ(first.files[0], ppm_meta(copy, "filename"));
    }
}

TEST(Formats, UnwritableOutputIsReportedAndTheRunGoesOn)
{
    for (const char *format : {"png", "exr"})
    {
        SCOPED_TRACE(format);
        // Nobody, not even root, can create files in /proc.
        run_result r = run_program(
            {"--zoom", "2", "--size", "32x18", "--view", "-0.75", "0", "1.5", "--format", format},
            "/proc");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ(2, lines_starting(r.err, "ERROR\tcouldn't open output file: orbitlantern_"))
            << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("saved:"));
        // both frames were still rendered
        EXPECT_EQ(2, (int)std::count(r.out.begin(), r.out.end(), '\n'));
    }
}

TEST(Formats, UnknownFormatEndsStartUp)
{
    std::string dir = make_temp_dir("badformat");
    run_result r = run_program({"--one-shot", "--format", "jpeg"}, dir);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("FATAL\t--format: invalid format: jpeg\n"
              "NOTICE\t--format: valid formats: ppm png exr\n"
              "FATAL\tcouldn't parse command line\n",
              r.err);
    EXPECT_TRUE(list_files(dir).empty());
}
