// Output file names: the run's time stamp, sequence and tile numbers.
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filename.h"
#include "logging.h"
#include "record_exr.h"

namespace {

// A run started on 5 March 2015 at 14:07:09.
struct filename march_2015()
{
    // The empty braces zero whatever isn't set below, so the prefix stays unset and names take the
    // stamp form.
    struct filename s = {};
    // struct tm counts years from 1900 and months from 0, so month 2 is printed as 03.
    s.tm.tm_year = 2015 - 1900;
    s.tm.tm_mon = 2;
    s.tm.tm_mday = 5;
    s.tm.tm_hour = 14;
    s.tm.tm_min = 7;
    s.tm.tm_sec = 9;
    return s;
}

// Copies the name into a string and frees the original, because filename_name hands its caller an
// allocated buffer to release.
std::string name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley)
{
    char *n = filename_name(s, ext, seqno, tilex, tiley);
    std::string r(n);
    free(n);
    return r;
}

} // namespace

// After the stamp come the sequence number, padded to four digits, and the tile's row and column,
// padded to two. The dot is written even when the extension is empty.
TEST(Filename, FormsWithAndWithoutTileNumbers)
{
    struct filename s = march_2015();
    struct
    {
        const char *ext;
        int seqno, tilex, tiley;
        const char *expected;
    } cases[] = {
        {"ppm", 0, 0, 0, "orbitlantern_2015-03-05_14-07-09_0000_00_00.ppm"},
        {"ppm", 7, -1, -1, "orbitlantern_2015-03-05_14-07-09_0007.ppm"},
        // Frame 3, row 2, column 11: the row comes first.
        {"ppm", 3, 11, 2, "orbitlantern_2015-03-05_14-07-09_0003_02_11.ppm"},
        // Only both -1 select the short form.
        {"ppm", 1, -1, 0, "orbitlantern_2015-03-05_14-07-09_0001_00_-1.ppm"},
        // Widths are minimum widths.
        {"ppm", 123456, 100, 1234, "orbitlantern_2015-03-05_14-07-09_123456_1234_100.ppm"},
        {"png", 10000, -1, -1, "orbitlantern_2015-03-05_14-07-09_10000.png"},
        {"", 0, -1, -1, "orbitlantern_2015-03-05_14-07-09_0000."},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.expected, name(&s, c.ext, c.seqno, c.tilex, c.tiley));
    }
}

// The prefix is used as it stands, directory part included, and only takes the place of the
// program name and time; the numbers after it keep their widths and the row still precedes the
// column.
TEST(Filename, PrefixReplacesTheStamp)
{
    struct filename s = march_2015();
    s.prefix = "out/poster";
    EXPECT_EQ("out/poster_0003_02_11.ppm", name(&s, "ppm", 3, 11, 2));
    EXPECT_EQ("out/poster_0007.png", name(&s, "png", 7, -1, -1));
    EXPECT_EQ("out/poster_12345_100_00.ppm", name(&s, "ppm", 12345, 0, 100));
}

// Writes `content` to a fresh file and returns what filename_check says of it.
static enum filename_state check(const std::string &content, int width, int height)
{
    // mkstemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char path[] = "/tmp/orbitlantern-check-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    // The length comes from size() because the PNG and EXR contents hold zero bytes, at which a C
    // string would end.
    EXPECT_EQ((ssize_t)content.size(), write(fd, content.data(), content.size()));
    close(fd);
    enum filename_state state = filename_check(path, width, height);
    unlink(path);
    return state;
}

TEST(Filename, CheckTellsCompleteImagesFromAnythingElse)
{
    // Only a path where nothing exists is free. A directory is there but is no image, so it counts
    // as other, like a damaged file.
    EXPECT_EQ(filename_free, filename_check("/nonexistent-dir/none.ppm", 2, 1));
    EXPECT_EQ(filename_other, filename_check("/tmp", 2, 1));
    std::string pixels = "abcdef";
    std::string ppm = "P6\n# orbitlantern 0 + 0 i @ 1\n# software orbitlantern\n2 1\n255\n" + pixels;
    // A PNG of 2 x 1: signature, header chunk, one data chunk, end chunk.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x01\x08\x02\0\0\0xxxx"
                    "\0\0\0\x01IDATzxxxx"
                    "\0\0\0\0IEND\xae\x42\x60\x82", 8 + 25 + 13 + 12);
    // The 2 x 1 PPM needs exactly 2 * 1 * 3 = 6 pixel bytes, and one more or one fewer makes it
    // other. The PNG has xxxx where the header and data checksums belong and is still expected to
    // be complete: the verdict rests on size and chunk structure, not on checksums.
    struct
    {
        std::string content;
        int width, height;
        enum filename_state state;
    } cases[] = {
        {ppm, 2, 1, filename_complete},
        {"P6\n2 1\n255\n" + pixels, 2, 1, filename_complete},
        {ppm.substr(0, ppm.size() - 1), 2, 1, filename_other}, // cut short
        {ppm + "x", 2, 1, filename_other},                      // too long
        {ppm, 1, 2, filename_other},                            // another size
        {"P3\n2 1\n255\n1 2 3 4 5 6\n", 2, 1, filename_other},
        {"P6\n2 1\n65535\n" + pixels + pixels, 2, 1, filename_other},
        {"", 2, 1, filename_other},
        {"some text\n", 2, 1, filename_other},
        {png, 2, 1, filename_complete},
        {png, 2, 2, filename_other},
        {png.substr(0, png.size() - 12), 2, 1, filename_other}, // no end chunk
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.state, check(c.content, c.width, c.height)) << c.content;
    }
}

// Uses EXPECT rather than ASSERT, since a fatal assertion can only stand in a function returning
// void. The code therefore goes on with a null f, which the loop and the fclose both test for; the
// result is then empty.
static std::string read_all(const char *path)
{
    std::string bytes;
    FILE *f = fopen(path, "rb");
    EXPECT_TRUE(f != NULL) << path;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0)
    {
        bytes.append(buf, n);
    }
    if (f)
    {
        fclose(f);
    }
    return bytes;
}

// The writer's own output is cut at several places, from inside the first bytes to one byte short
// of the end, and is also asked for under a wrong width and height. Only the whole file at its
// true size may be complete.
TEST(Filename, CheckTellsCompleteExrImagesFromDamagedOnes)
{
    // An image tall enough for several chunks of scan lines, as the writer
    // makes it, with bytes that do not compress to nothing.
    const int width = 7, height = 40;
    std::string rgb((size_t)width * height * 3, '\0');
    std::vector<float> result((size_t)width * height * 4);
    for (size_t k = 0; k < rgb.size(); ++k)
    {
        // The product is taken in size_t and the cast keeps bits 24 to 31 of it: k = 1 gives 0x9E,
        // k = 2 gives 0x3C.
        rgb[k] = (char)(k * 2654435761u >> 24);
    }
    for (size_t k = 0; k < result.size(); ++k)
    {
        // Remainders of 0 to 996 divided by 7, so values from 0 to about 142.3; k = 1 gives 623 /
        // 7 = 89.
        result[k] = (float)(k * 40503u % 997) / 7.0f;
    }
    char path[] = "/tmp/orbitlantern-exr-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is wanted here; the writer gets the path, not the descriptor.
    close(fd);
    // the writer's NOTICE line goes nowhere
    FILE *saved_target = log_target;
    enum log_level_t saved_level = log_level;
    log_target = stderr;
    log_level = LOG_WARN;
    bool written = record_exr_write(path, width, height, (const unsigned char *)rgb.data(),
                                    result.data(), "# software orbitlantern\n");
    // Restored before the assertion below, because a failing ASSERT leaves the test at once and
    // later tests would inherit the changed log settings.
    log_target = saved_target;
    log_level = saved_level;
    ASSERT_TRUE(written);
    std::string exr = read_all(path);
    unlink(path);
    // Rules out an empty read and makes the cuts at 4 bytes, 40 bytes and half the size different,
    // real truncations.
    ASSERT_GT(exr.size(), 200u);

    struct
    {
        std::string content;
        int width, height;
        enum filename_state state;
    } cases[] = {
        {exr, width, height, filename_complete},
        {exr, width, height + 1, filename_other},
        {exr, width + 1, height, filename_other},
        {exr.substr(0, exr.size() - 1), width, height, filename_other}, // last chunk cut
        {exr.substr(0, exr.size() / 2), width, height, filename_other},
        {exr.substr(0, 40), width, height, filename_other}, // the header cut
        {exr.substr(0, 4), width, height, filename_other},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.state, check(c.content, c.width, c.height))
            << c.content.size() << " bytes, " << c.width << "x" << c.height;
    }
}

// The 999 characters don't count the terminating zero. The head takes 38 of them, so 961 of the
// 5000 x's remain: the cut falls on the end of the name, and stamp and number survive.
TEST(Filename, LongNamesAreCutTo999Characters)
{
    struct filename s = march_2015();
    std::string ext(5000, 'x');
    std::string n = name(&s, ext.c_str(), 0, -1, -1);
    std::string head = "orbitlantern_2015-03-05_14-07-09_0000.";
    EXPECT_EQ(999u, n.size());
    EXPECT_EQ(head + std::string(999 - head.size(), 'x'), n);
}

TEST(Filename, StampIsTheLocalStartTimeOfTheRun)
{
    // A zone five hours east of UTC, without daylight saving.
    const char *saved = getenv("TZ");
    // Copied because the setenv below may invalidate the text getenv points to. The pointer itself
    // is used later only to tell whether TZ was set.
    std::string old = saved ? saved : "";
    // POSIX writes the offset as what must be added to local time to get UTC, so -5 means five
    // hours ahead.
    setenv("TZ", "XYZ-5", 1);
    tzset();
    time_t before = time(NULL);
    // Without an initialiser, the names checked further down depend on filename_begin setting the
    // prefix as well as the time.
    struct filename s;
    filename_begin(&s);
    time_t after = time(NULL);
    EXPECT_LE(before, s.t);
    EXPECT_GE(after, s.t);
    struct tm utc;
    gmtime_r(&s.t, &utc);
    // The expected fields come from gmtime_r on a time moved by 5 * 3600 seconds, so they don't
    // rely on the zone handling being tested.
    time_t shifted = s.t + 5 * 3600;
    struct tm expected;
    gmtime_r(&shifted, &expected);
    EXPECT_EQ(expected.tm_year, s.tm.tm_year);
    EXPECT_EQ(expected.tm_yday, s.tm.tm_yday);
    EXPECT_EQ(expected.tm_hour, s.tm.tm_hour);
    EXPECT_EQ(expected.tm_min, s.tm.tm_min);
    EXPECT_EQ(expected.tm_sec, s.tm.tm_sec);
    // Five hours always change the hour of the day, 21 becoming 2 for example, so a stamp in UTC
    // would fail here.
    EXPECT_NE(utc.tm_hour, s.tm.tm_hour);
    // Every later name of the run carries the same stamp.
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "orbitlantern_%04d-%02d-%02d_%02d-%02d-%02d_",
             expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday, expected.tm_hour,
             expected.tm_min, expected.tm_sec);
    EXPECT_EQ(std::string(stamp) + "0000.ppm", name(&s, "ppm", 0, -1, -1));
    EXPECT_EQ(std::string(stamp) + "0009_01_02.ppm", name(&s, "ppm", 9, 2, 1));
    // An unset TZ and an empty one mean different things, hence the two ways back; the tzset after
    // them makes the C library take up the restored zone for later tests.
    if (saved)
    {
        setenv("TZ", old.c_str(), 1);
    }
    else
    {
        unsetenv("TZ");
    }
    tzset();
}
