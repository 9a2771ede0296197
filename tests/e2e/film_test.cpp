// Zoom films made by the real binary: the film decodes to the frames, size
// and rate planned, deep films too; frames agree with one-shot renders of
// their own views; keyframes rendered in parts assemble to the same frames;
// assembling again changes speed and colours without rendering; bad input
// and bad keyframe sets end with status 1 and no film.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image_readers.h"
#include "run_program.h"

namespace
{

// A Misiurewicz point in seahorse valley (preperiod 24, period 2): its
// neighbourhood has the same spirals at every depth.
const char *const seahorse_x = "-0.74329189085243020293162432597251075717634855812077658183233045";
const char *const seahorse_y = "0.13124055230879760477084590658147814307709961627484690117264306";

// A film of 128x72 frames to 1e-4 from 1e-2: 6.6 halvings, three frames a
// halving, 21 frames from 9 keyframes.
std::vector<std::string> short_film(const std::string &film, const std::string &prefix)
{
    return {"--film",        film,       "--output", prefix,   "--size",         "128x72",
            "--view",        seahorse_x, seahorse_y, "1e-4",   "--film-start",   "1e-2",
            "--fps",         "6",        "--halving-time", "0.5"};
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ffprobe's count of the decoded frames, size and rate: "W,H,RATE,FRAMES".
std::string probe(const std::string &film)
{
    run_result r = run_command({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                "v:0", "-show_entries",
                                "stream=width,height,r_frame_rate,nb_read_frames", "-of",
                                "csv=p=0", film},
                               "/");
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

// Every frame decoded, as RGB bytes.
std::string decoded(const std::string &film)
{
    run_result r = run_command(
        {"ffmpeg", "-v", "error", "-i", film, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, "/");
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

std::string frame_name(const std::string &prefix, int k)
{
    char n[32];
    snprintf(n, sizeof(n), "_%06d.png", k);
    return prefix + n;
}

std::string keyframe_name(const std::string &prefix, int k)
{
    char n[32];
    snprintf(n, sizeof(n), "_%04d.exr", k);
    return prefix + n;
}

int count_prefixed(const std::string &dir, const std::string &start, const std::string &end)
{
    int n = 0;
    for (const std::string &f : list_files(dir))
    {
        n += f.compare(0, start.size(), start) == 0 && f.size() >= end.size() &&
             f.compare(f.size() - end.size(), end.size(), end) == 0;
    }
    return n;
}

// Interior (the orange) against the grey of the exterior, per pixel.
bool interior(const unsigned char *p)
{
    return p[0] - p[2] > 128;
}

struct agreement
{
    double same_class; // share of pixels of the same class
    double grey_error; // mean |grey difference| in [0, 1]
};

agreement compare(const png_image_file &a, const png_image_file &b)
{
    agreement r = {0, 0};
    size_t n = (size_t)a.width * a.height;
    if (!a.ok || !b.ok || a.width != b.width || a.height != b.height)
    {
        return r;
    }
    size_t same = 0;
    double error = 0;
    for (size_t q = 0; q < n; ++q)
    {
        const unsigned char *p = &a.pixels[q * 3], *o = &b.pixels[q * 3];
        same += interior(p) == interior(o);
        error += fabs((p[0] + p[1] + p[2]) - (o[0] + o[1] + o[2])) / (3 * 255.0);
    }
    r.same_class = (double)same / n;
    r.grey_error = error / n;
    return r;
}

int occurrences(const std::string &text, const std::string &needle)
{
    int n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
    {
        n += 1;
    }
    return n;
}

} // namespace

TEST(Film, ShortFilmDecodesToItsFramesSizeAndRateAndKeepsItsKeyframes)
{
    std::string dir = make_temp_dir("film_short");
    std::string film = dir + "/f.mp4";
    std::vector<std::string> args = short_film(film, dir + "/k");
    args.push_back("--progress");
    run_result r = run_program(args, dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("128,72,6/1,21\n", probe(film));
    EXPECT_EQ(9, count_prefixed(dir, "k_", ".exr"));
    EXPECT_NE(std::string::npos, r.err.find("keyframe 1/9  pass 1")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("frame 21/21  elapsed")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("left ~")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("NOTICE\tsaved: " + film + " (21 frames)\n"));
    EXPECT_FALSE(exists(film + ".partial"));
    // one result line a keyframe
    EXPECT_EQ(9, occurrences(r.out, "\n")) << r.out;
    EXPECT_EQ(9, occurrences(r.out, ",ok,")) << r.out;
    std::string first = decoded(film);
    ASSERT_EQ((size_t)128 * 72 * 3 * 21, first.size());

    // a second run with the film gone keeps every keyframe and makes the
    // same film again
    ASSERT_EQ(0, unlink(film.c_str()));
    r = run_program(short_film(film, dir + "/k"), dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(9, occurrences(r.err, "complete, not rendered again")) << r.err;
    EXPECT_EQ("", r.out) << "nothing rendered";
    EXPECT_EQ(first, decoded(film));
}

TEST(Film, DeepFilmThroughTheDoubleRangeWithOneReference)
{
    std::string dir = make_temp_dir("film_deep");
    std::string film = dir + "/deep.mp4";
    // 0 + 1i from 1e-280 to 1e-310: 100 halvings, one frame each
    run_result r = run_program({"--film", film, "--output", dir + "/k", "--size", "128x72",
                                "--view", "0", "1", "1e-310", "--film-start", "1e-280", "--fps",
                                "1", "--halving-time", "1", "--verbose", "info"},
                               dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("128,72,1/1,101\n", probe(film));
    // every keyframe by perturbation, beyond the double range with floatexp
    // deviations, all about one reference whose orbit was computed once
    size_t at = r.err.find("INFO\tfilm: 102 keyframes in ");
    ASSERT_NE(std::string::npos, at) << r.err;
    std::string summary = r.err.substr(at, r.err.find('\n', at) - at);
    int fp32 = -1, fp64 = -1, fpxx = -1, floatexp = -1;
    ASSERT_EQ(4, sscanf(summary.c_str() + summary.find(':', 10) + 1,
                        " %d fp32, %d fp64, %d perturbation (%d of", &fp32, &fp64, &fpxx, &floatexp))
        << summary;
    EXPECT_EQ(102, fpxx);
    EXPECT_GT(floatexp, 30);
    EXPECT_LT(floatexp, 102);
    EXPECT_NE(std::string::npos, r.err.find("iterations, started 1 times)")) << r.err;
    // the memory report names the keyframes' and the assembly's textures
    // before the first keyframe
    size_t first = r.err.find("INFO\tkeyframe 1/102: ");
    size_t textures = r.err.find("INFO\tfilm keyframe textures: ");
    EXPECT_LT(textures, first) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(" kB (464x51)\n", textures)) << r.err;
    EXPECT_LT(r.err.find("INFO\tfilm assembly textures: "), first) << r.err;
    EXPECT_LT(r.err.find("INFO\tfilm keyframes read:    "), first) << r.err;
}

TEST(Film, FramesAgreeWithOneShotRendersOfTheirViews)
{
    std::string dir = make_temp_dir("film_frames");
    std::vector<std::string> args = short_film(dir + "/fr", dir + "/k");
    args.push_back("--film-codec");
    args.push_back("png");
    run_result r = run_program(args, dir);
    ASSERT_EQ(0, r.status) << r.err;
    ASSERT_EQ(21, count_prefixed(dir, "fr_", ".png"));
    // the first frame's radius is the start, the last is the view
    png_image_file first = read_png(frame_name(dir + "/fr", 0));
    png_image_file last = read_png(frame_name(dir + "/fr", 20));
    EXPECT_NEAR(1e-2, atof(png_chunk_text(first, "view.radius").c_str()), 1e-14);
    EXPECT_EQ(1e-4, atof(png_chunk_text(last, "view.radius").c_str()));
    for (int k : {0, 4, 8, 12, 16, 20})
    {
        SCOPED_TRACE(k);
        // the frame is a parameter file of its own view
        std::string name = frame_name(dir + "/fr", k);
        run_result one = run_program({"--one-shot", "--size", "128x72", "--format", "png",
                                      "--output", dir + "/one" + std::to_string(k), name},
                                     dir);
        ASSERT_EQ(0, one.status) << one.err;
        png_image_file a = read_png(name);
        png_image_file b = read_png(dir + "/one" + std::to_string(k) + "_0000_00_00.png");
        agreement g = compare(a, b);
        fprintf(stderr, "frame %2d: same class %.2f %%, mean grey error %.4f\n", k,
                100 * g.same_class, g.grey_error);
        EXPECT_GE(g.same_class, 0.98);
        EXPECT_LE(g.grey_error, 0.05);
    }
}

TEST(Film, KeyframesRenderedInPartsAssembleToTheSameFrames)
{
    std::string dir = make_temp_dir("film_parts");
    std::string one = dir + "/one";
    ASSERT_EQ(0, mkdir(one.c_str(), 0755));
    std::vector<std::string> whole = short_film(one + "/fr", one + "/k");
    whole.push_back("--film-codec");
    whole.push_back("png");
    run_result r = run_program(whole, dir);
    ASSERT_EQ(0, r.status) << r.err;
    for (int n : {1, 3})
    {
        SCOPED_TRACE(n);
        std::string parts = dir + "/parts" + std::to_string(n);
        ASSERT_EQ(0, mkdir(parts.c_str(), 0755));
        for (int i = 0; i < n; ++i)
        {
            std::vector<std::string> args = short_film(parts + "/fr", parts + "/k");
            args.insert(args.end(), {"--film-codec", "png", "--part",
                                     std::to_string(i) + "/" + std::to_string(n)});
            r = run_program(args, dir);
            ASSERT_EQ(0, r.status) << r.err;
            // a part of several renders its share and makes no film; the
            // one part of one is the whole run
            EXPECT_EQ(n == 1 ? 9 : 3, occurrences(r.out, ",ok,")) << r.out;
            EXPECT_EQ(n > 1, r.err.find("--assemble " + parts + "/k") != std::string::npos)
                << r.err;
            EXPECT_EQ(n == 1, exists(frame_name(parts + "/fr", 0)));
        }
        EXPECT_EQ(9, count_prefixed(parts, "k_", ".exr"));
        if (n > 1)
        {
            r = run_program(
                {"--assemble", parts + "/k", "--film", parts + "/fr", "--film-codec", "png"}, dir);
            ASSERT_EQ(0, r.status) << r.err;
        }
        for (int k = 0; k < 21; ++k)
        {
            png_image_file a = read_png(frame_name(one + "/fr", k));
            png_image_file b = read_png(frame_name(parts + "/fr", k));
            ASSERT_TRUE(a.ok && b.ok) << k;
            EXPECT_TRUE(a.pixels == b.pixels) << "frame " << k;
        }
    }
}

TEST(Film, AssemblingAgainChangesSpeedAndColoursWithoutRendering)
{
    std::string dir = make_temp_dir("film_again");
    run_result r = run_program(short_film(dir + "/f.mp4", dir + "/k"), dir);
    ASSERT_EQ(0, r.status) << r.err;
    // twice the speed: half the frames, from the same keyframes
    r = run_program({"--assemble", dir + "/k", "--film", dir + "/fast.mp4", "--halving-time",
                     "0.25"},
                    dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out) << "nothing rendered";
    EXPECT_EQ("128,72,6/1,11\n", probe(dir + "/fast.mp4"));
    // without --film the film is PREFIX.mp4, at the keyframes' speed
    r = run_program({"--assemble", dir + "/k", "--fps", "12"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("128,72,12/1,41\n", probe(dir + "/k.mp4"));
    // another palette: other colours
    r = run_program({"--assemble", dir + "/k", "--film", dir + "/a", "--film-codec", "png"}, dir);
    ASSERT_EQ(0, r.status) << r.err;
    r = run_program({"--assemble", dir + "/k", "--film", dir + "/b", "--film-codec", "png",
                     "--palette", "fire"},
                    dir);
    ASSERT_EQ(0, r.status) << r.err;
    png_image_file a = read_png(frame_name(dir + "/a", 10));
    png_image_file b = read_png(frame_name(dir + "/b", 10));
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_FALSE(a.pixels == b.pixels);
}

TEST(Film, BadInputEndsWithStatusOneAndNoFilm)
{
    std::string dir = make_temp_dir("film_bad");
    ASSERT_EQ(0, mkdir((dir + "/taken.mp4").c_str(), 0755));
    struct
    {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--film", dir + "/a.mp4", "--film-start", "1e-5"},
         "FATAL\t--film-start: radius 1.000000e-05 is smaller than the view's radius 1.000000e-04\n"},
        {{"--film", dir + "/a.mp4", "--fps", "0"}, "FATAL\t--fps: expected a positive number: 0\n"},
        {{"--film", dir + "/a.mp4", "--halving-time", "-1"},
         "FATAL\t--halving-time: expected a positive number: -1\n"},
        {{"--film", dir + "/none/a.mp4"},
         "ERROR\tfilm: couldn't create " + dir + "/none/a.mp4.partial: No such file or directory\n"},
        {{"--film", dir + "/a.mp4", "--size", "127x72"},
         "ERROR\tfilm: H.264 needs an even width and height, not 127x72: " + dir + "/a.mp4\n"},
        {{"--film", dir + "/a.mp4", "--film-codec", "ffv1"},
         "ERROR\tfilm: a mp4 file cannot hold ffv1 video: " + dir + "/a.mp4 (use .mkv)\n"},
        {{"--film", dir + "/taken.mp4"},
         "FATAL\toutput file exists: " + dir + "/taken.mp4 (--overwrite replaces it)\n"},
    };
    for (auto &c : cases)
    {
        std::vector<std::string> args = {"--size", "128x72", "--view", seahorse_x, seahorse_y,
                                         "1e-4", "--output", dir + "/k"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = run_program(args, dir);
        SCOPED_TRACE(c.line);
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.line)) << r.err;
        EXPECT_EQ("", r.out) << "nothing rendered";
    }
    // nothing but the directory that was there
    EXPECT_EQ(std::vector<std::string>{}, list_files(dir));
}

TEST(Film, MissingOrForeignKeyframesStopTheAssembly)
{
    std::string dir = make_temp_dir("film_set");
    run_result r = run_program(short_film(dir + "/f.mp4", dir + "/k"), dir);
    ASSERT_EQ(0, r.status) << r.err;
    // keyframes of another film of the same size, a little off centre
    std::vector<std::string> other = short_film(dir + "/o.mp4", dir + "/o");
    other[7] = "-0.7432918908524";
    r = run_program(other, dir);
    ASSERT_EQ(0, r.status) << r.err;
    std::string k3 = keyframe_name(dir + "/k", 3), o3 = keyframe_name(dir + "/o", 3);
    std::string saved = k3 + ".saved";
    ASSERT_EQ(0, rename(k3.c_str(), saved.c_str()));
    struct
    {
        const char *what;
        std::string line;
    } cases[] = {
        {"missing", "ERROR\tfilm: keyframe 3 is missing: " + k3 + "\n"},
        {"foreign", "ERROR\tfilm: " + k3 + " is a keyframe of another film\n"},
        {"cut short", "ERROR\tfilm: keyframe 3 is not a whole keyframe of the film: " + k3 + "\n"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (strcmp(c.what, "foreign") == 0)
        {
            ASSERT_EQ(0, system(("cp " + o3 + " " + k3).c_str()));
        }
        if (strcmp(c.what, "cut short") == 0)
        {
            ASSERT_EQ(0, truncate(k3.c_str(), 2000));
        }
        r = run_program({"--assemble", dir + "/k", "--film", dir + "/again.mp4"}, dir);
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.line)) << r.err;
        EXPECT_FALSE(exists(dir + "/again.mp4"));
        EXPECT_FALSE(exists(dir + "/again.mp4.partial"));
        if (strcmp(c.what, "missing") != 0)
        {
            // rendering the film again keeps its own keyframes, and refuses
            // to replace anything else
            r = run_program(short_film(dir + "/again.mp4", dir + "/k"), dir);
            EXPECT_EQ(1, r.status) << r.err;
            EXPECT_NE(std::string::npos,
                      r.err.find("FATAL\toutput file exists: " + k3 + " (--overwrite replaces it)\n"))
                << r.err;
            EXPECT_EQ("", r.out) << "nothing rendered";
        }
    }
    ASSERT_EQ(0, rename(saved.c_str(), k3.c_str()));
    r = run_program({"--assemble", dir + "/k", "--film", dir + "/again.mp4"}, dir);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(decoded(dir + "/f.mp4"), decoded(dir + "/again.mp4"));
}
