// The film encoder: frames through FFmpeg's libraries into H.264 in MP4 and
// lossless FFV1 in Matroska, checked by FFmpeg's own command-line tools, PNG
// frames, and films that fail or are not finished leaving nothing behind.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "film_encode.h"

namespace
{

// Returns an empty string if no directory could be made. mkdtemp fills in the X's of the local
// array, and the returned string is a copy that outlives it.
std::string temp_dir()
{
    char name[] = "/tmp/ol_encode_XXXXXX";
    const char *dir = mkdtemp(name);
    return dir ? dir : "";
}

// The standard output of a shell command.
std::string command_output(const std::string &command)
{
    // Only standard output is collected, and the exit status is dropped. A tool that is missing or
    // fails shows up as empty or short output, which the callers' comparisons then reject.
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
    {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// True for a file of any type; any failure of stat counts as absent.
bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Frame k: a gradient that moves, bottom row first.
std::vector<unsigned char> frame(int width, int height, int k)
{
    // Rows are packed without padding, 3 bytes a pixel, the layout handed to film_encode_frame.
    std::vector<unsigned char> rgb((size_t)width * height * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            unsigned char *p = &rgb[((size_t)y * width + x) * 3];
            p[0] = (unsigned char)(x * 255 / width);
            p[1] = (unsigned char)(y * 255 / height);
            // Blue moves by 7 from one frame to the next, modulo 256, so every pixel differs
            // between neighbouring frames and a repeated or swapped one can't pass the lossless
            // comparison.
            p[2] = (unsigned char)((x + y + 7 * k) & 255);
        }
    }
    return rgb;
}

// Takes one film through begin, its frames and finish, and leaves the log text in *log. The result
// is true only if finish succeeded, since the early returns leave just the lambda, with ok still
// false. A film that fails at a frame is closed with film_encode_end.
bool encode(const std::string &name, enum film_codec codec, int width, int height, double fps,
            int frames, std::string *log)
{
    bool ok = false;
    *log = capture_log(LOG_NOTICE, [&] {
        struct film_encode e;
        if (!film_encode_begin(&e, name.c_str(), codec, width, height, fps, "a test"))
        {
            return;
        }
        for (int k = 0; k < frames; ++k)
        {
            std::vector<unsigned char> rgb = frame(width, height, k);
            if (!film_encode_frame(&e, rgb.data(), "# orbitlantern 0 + 0 i @ 1\n# film yes\n"))
            {
                film_encode_end(&e);
                return;
            }
        }
        ok = film_encode_finish(&e);
    });
    return ok;
}

} // namespace

// The film grows under a .partial name, which must be gone after a successful finish. The log must
// hold the saved line and nothing else at NOTICE or above.
TEST(FilmEncode, H264InMp4HasTheFramesSizeAndRate)
{
    std::string dir = temp_dir();
    std::string name = dir + "/f.mp4";
    std::string log;
    ASSERT_TRUE(encode(name, film_codec_h264, 128, 72, 24, 10, &log)) << log;
    EXPECT_EQ("NOTICE\tsaved: " + name + " (10 frames)\n", log);
    EXPECT_FALSE(exists(name + ".partial"));
    // With -count_frames ffprobe decodes the stream, so the 10 is the number of frames really
    // read. It prints the fields in its own order, not in the order asked for, which is why the
    // pixel format precedes the rate.
    std::string probe = command_output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt -of csv=p=0 " +
        name);
    EXPECT_EQ("h264,128,72,yuv420p,24/1,10\n", probe);
    // a fractional rate
    ASSERT_TRUE(encode(dir + "/g.mp4", film_codec_h264, 64, 36, 29.97, 3, &log)) << log;
    // The rate must be kept as the exact fraction 2997/100, neither rounded to 30 nor turned into
    // 30000/1001.
    EXPECT_EQ("2997/100\n", command_output("ffprobe -v error -show_entries stream=r_frame_rate "
                                           "-of csv=p=0 " + dir + "/g.mp4"));
}

TEST(FilmEncode, Ffv1IsLossless)
{
    std::string dir = temp_dir();
    std::string name = dir + "/f.mkv";
    std::string log;
    ASSERT_TRUE(encode(name, film_codec_ffv1, 40, 30, 10, 4, &log)) << log;
    std::string raw =
        command_output("ffmpeg -v error -i " + name + " -f rawvideo -pix_fmt rgb24 -");
    // Four frames of 40 x 30 pixels make 14400 bytes. This has to be fatal: the loops below index
    // raw by that size.
    ASSERT_EQ((size_t)40 * 30 * 3 * 4, raw.size());
    for (int k = 0; k < 4; ++k)
    {
        std::vector<unsigned char> rgb = frame(40, 30, k);
        // the decoder gives the top row first
        for (int y = 0; y < 30; ++y)
        {
            // Row y from the top is row 29 - y of the source, so y = 0 compares with the source's
            // last row, at byte 29 * 120 = 3480. In the decoded stream, frame 1 starts at byte 30
            // * 120 = 3600.
            const unsigned char *want = &rgb[(size_t)(29 - y) * 40 * 3];
            const char *got = raw.data() + ((size_t)k * 30 + y) * 40 * 3;
            ASSERT_EQ(0, memcmp(want, got, 40 * 3)) << "frame " << k << " row " << y;
        }
    }
}

// For PNG the name is a stem: each frame becomes a file of its own, numbered from 0 with six
// digits. Three frames therefore end at 000002, and 000003 must not exist.
TEST(FilmEncode, PngFramesCarryTheirMetadata)
{
    std::string dir = temp_dir();
    std::string name = dir + "/f";
    std::string log;
    ASSERT_TRUE(encode(name, film_codec_png, 16, 8, 10, 3, &log)) << log;
    for (int k = 0; k < 3; ++k)
    {
        char frame_name[64];
        snprintf(frame_name, sizeof(frame_name), "/f_%06d.png", k);
        EXPECT_TRUE(exists(dir + frame_name)) << frame_name;
    }
    EXPECT_FALSE(exists(dir + "/f_000003.png"));
    FILE *f = fopen((dir + "/f_000001.png").c_str(), "rb");
    ASSERT_TRUE(f);
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    {
        bytes.append(buf, n);
    }
    fclose(f);
    // The search runs over the raw bytes of the file, so the text has to be stored uncompressed
    // for the word to be found.
    EXPECT_NE(std::string::npos, bytes.find("film")) << "the frame's metadata in its text chunks";
}

// Each refusal must come from film_encode_begin itself, with exactly one error line naming the
// file. The last part ends a film that did begin, after one frame.
TEST(FilmEncode, FilmsThatCannotBeMadeLeaveNothing)
{
    std::string dir = temp_dir();
    struct
    {
        std::string name;
        enum film_codec codec;
        int width, height;
        std::string line;
    } cases[] = {
        {dir + "/odd.mp4", film_codec_h264, 129, 72,
         "ERROR\tfilm: H.264 needs an even width and height, not 129x72: " + dir + "/odd.mp4\n"},
        {dir + "/f.mp4", film_codec_ffv1, 16, 16,
         "ERROR\tfilm: a mp4 file cannot hold ffv1 video: " + dir + "/f.mp4 (use .mkv)\n"},
        {dir + "/f.what", film_codec_h264, 16, 16,
         "ERROR\tfilm: no container for " + dir + "/f.what (name it .mp4 or .mkv)\n"},
        {dir + "/none/f.mp4", film_codec_h264, 16, 16,
         "ERROR\tfilm: couldn't create " + dir + "/none/f.mp4.partial: No such file or directory\n"},
    };
    for (auto &c : cases)
    {
        struct film_encode e;
        // Starts as true so that only a refusal by begin can make it false.
        bool ok = true;
        std::string log = capture_log(LOG_ERROR, [&] {
            ok = film_encode_begin(&e, c.name.c_str(), c.codec, c.width, c.height, 25, NULL);
        });
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(c.line, log);
        // Ending a film whose begin failed has to be allowed, so begin must leave e in a state
        // that end can handle.
        film_encode_end(&e);
    }
    // a film ended before it was finished: neither name exists
    struct film_encode e;
    std::string name = dir + "/cut.mp4";
    ASSERT_TRUE(film_encode_begin(&e, name.c_str(), film_codec_h264, 16, 16, 25, NULL));
    std::vector<unsigned char> rgb = frame(16, 16, 0);
    EXPECT_TRUE(film_encode_frame(&e, rgb.data(), NULL));
    // Shows that there was a file to remove; without this the checks after the end would prove
    // little.
    EXPECT_TRUE(exists(name + ".partial"));
    film_encode_end(&e);
    // The second call is intended: ending an already ended film must do nothing more.
    film_encode_end(&e);
    EXPECT_FALSE(exists(name + ".partial"));
    EXPECT_FALSE(exists(name));
}

// Names go through parse and back. The order matters: c starts as png and each name differs from
// the value before it, so a parse that left c alone would be noticed.
TEST(FilmEncode, CodecNames)
{
    enum film_codec c = film_codec_png;
    for (const char *name : {"h264", "ffv1", "png"})
    {
        EXPECT_TRUE(film_codec_parse(name, &c)) << name;
        EXPECT_STREQ(name, film_codec_name(c));
    }
    // Matching is case-sensitive, and a refused name, the empty one included, must leave the
    // caller's codec untouched.
    c = film_codec_ffv1;
    EXPECT_FALSE(film_codec_parse("H264", &c));
    EXPECT_FALSE(film_codec_parse("", &c));
    EXPECT_EQ(film_codec_ffv1, c);
}
