// Output file names: the run's time stamp, sequence and tile numbers.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include <gtest/gtest.h>

#include "filename.h"

namespace {

// A run started on 5 March 2015 at 14:07:09.
struct filename march_2015()
{
    struct filename s = {};
    s.tm.tm_year = 2015 - 1900;
    s.tm.tm_mon = 2;
    s.tm.tm_mday = 5;
    s.tm.tm_hour = 14;
    s.tm.tm_min = 7;
    s.tm.tm_sec = 9;
    return s;
}

std::string name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley)
{
    char *n = filename_name(s, ext, seqno, tilex, tiley);
    std::string r(n);
    free(n);
    return r;
}

} // namespace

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
    std::string old = saved ? saved : "";
    setenv("TZ", "XYZ-5", 1);
    tzset();
    time_t before = time(NULL);
    struct filename s;
    filename_begin(&s);
    time_t after = time(NULL);
    EXPECT_LE(before, s.t);
    EXPECT_GE(after, s.t);
    struct tm utc;
    gmtime_r(&s.t, &utc);
    time_t shifted = s.t + 5 * 3600;
    struct tm expected;
    gmtime_r(&shifted, &expected);
    EXPECT_EQ(expected.tm_year, s.tm.tm_year);
    EXPECT_EQ(expected.tm_yday, s.tm.tm_yday);
    EXPECT_EQ(expected.tm_hour, s.tm.tm_hour);
    EXPECT_EQ(expected.tm_min, s.tm.tm_min);
    EXPECT_EQ(expected.tm_sec, s.tm.tm_sec);
    EXPECT_NE(utc.tm_hour, s.tm.tm_hour);
    // Every later name of the run carries the same stamp.
    char stamp[64];
    snprintf(stamp, sizeof(stamp), "orbitlantern_%04d-%02d-%02d_%02d-%02d-%02d_",
             expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday, expected.tm_hour,
             expected.tm_min, expected.tm_sec);
    EXPECT_EQ(std::string(stamp) + "0000.ppm", name(&s, "ppm", 0, -1, -1));
    EXPECT_EQ(std::string(stamp) + "0009_01_02.ppm", name(&s, "ppm", 9, 2, 1));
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
