// The text of the progress display: image position, pass, share of finished
// pixels, live points, elapsed time and the estimate of the time left.
#include <math.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "progress.h"

namespace {

// The fields not set here are zero, so a test fills in just what it is about. frames, rows and
// cols are counts, while frame, row and col count from 0.
struct progress state(int frames, int rows, int cols, int frame, int row, int col)
{
    struct progress p;
    memset(&p, 0, sizeof(p));
    p.frames = frames;
    p.rows = rows;
    p.cols = cols;
    p.frame = frame;
    p.row = row;
    p.col = col;
    return p;
}

std::string text(const struct progress &p, double elapsed)
{
    char buf[256];
    int n = progress_format(&p, elapsed, buf, sizeof(buf));
    // The returned length equals the text's length only while the text fits; 256 bytes leave room
    // for the texts used here.
    EXPECT_EQ((size_t)n, strlen(buf));
    return buf;
}

} // namespace

TEST(Progress, TimesInMinutesAndHours)
{
    struct
    {
        // Fractions are cut, not rounded: 59.9 gives 0:59. Hours appear from 3600 on and are not
        // folded into days, so 90061 s = 25 h + 1 min + 1 s. Negative, non-finite and huge values
        // give a question mark.
        double seconds;
        const char *text;
    } cases[] = {
        {0, "0:00"},       {59.9, "0:59"},    {60, "1:00"},        {3599, "59:59"},
        {3600, "1:00:00"}, {3725, "1:02:05"}, {90061, "25:01:01"}, {-1, "?"},
        {NAN, "?"},        {INFINITY, "?"},   {1e300, "?"},
    };
    for (auto &c : cases)
    {
        char buf[32];
        int n = progress_time(c.seconds, buf, sizeof(buf));
        EXPECT_STREQ(c.text, buf) << c.seconds;
        EXPECT_EQ((int)strlen(c.text), n);
    }
}

TEST(Progress, StatusTextOfEveryKindOfRun)
{
    struct
    {
        const char *what;
        struct progress p;
        double elapsed;
        // The share is (9216 - 2304) / 9216 = 75 %. The time left counts the images not finished,
        // at 10 s apiece, minus the 4 s spent on the current one: the tiled zoom has 8 - 1 = 7 to
        // go, so 70 - 4 = 66 s, or 1:06, although its position reads 6/8. A single image shows no
        // estimate. Without a frame count there is no position either, and the elapsed time is
        // that of the image, 4 s, not the 999 passed in.
        const char *text;
    } cases[] = {
        {"one-shot", state(1, 1, 1, 0, 0, 0), 3.4,
         "image 1/1  pass 1   75.0 % done  2304 live  elapsed 0:03"},
        {"zoom", state(3, 1, 1, 1, 0, 0), 14,
         "image 2/3 (frame 2/3)  pass 1   75.0 % done  2304 live  elapsed 0:14  left ~0:16"},
        {"tiles", state(1, 3, 2, 0, 1, 1), 14,
         "image 4/6 (tile 4/6)  pass 1   75.0 % done  2304 live  elapsed 0:14  left ~0:46"},
        {"tiled zoom", state(2, 2, 2, 1, 0, 1), 14,
         "image 6/8 (frame 2/2, tile 2/4)  pass 1   75.0 % done  2304 live  elapsed 0:14  "
         "left ~1:06"},
        {"interactive", state(0, 1, 1, 0, 0, 0), 999,
         "pass 1   75.0 % done  2304 live  elapsed 0:04"},
        {"film keyframes", state(103, 1, 1, 1, 0, 0), 14,
         "keyframe 2/103  pass 1   75.0 % done  2304 live  elapsed 0:14  left ~16:56"},
    };
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        struct progress p = c.p;
        p.pixels = 9216;
        p.live = 2304;
        p.image_seconds = 4;
        // one earlier image took 10 seconds
        p.finished = c.p.frames > 0 ? 1 : 0;
        p.finished_seconds = 10;
        if (c.p.frames == 103)
        {
            // A unit name replaces the word image and also removes the frame part in brackets.
            progress_unit(&p, "keyframe");
        }
        EXPECT_EQ(c.text, text(p, c.elapsed));
    }
}

TEST(Progress, FramesOfAFilmWithTheTimeLeft)
{
    struct progress p = state(1, 1, 1, 0, 0, 0);
    // A total above zero switches the text from images and passes to frames of the film.
    p.frames_total = 3003;
    EXPECT_EQ("frame 0/3003  elapsed 0:01", text(p, 1.5));
    p.frames_done = 1001;
    // 1001 frames took 100 s and 2002 remain, so 200 s are left, or 3:20. With no frame done or
    // none remaining, the estimate is left out.
    EXPECT_EQ("frame 1001/3003  elapsed 1:40  left ~3:20", text(p, 100));
    p.frames_done = 3003;
    EXPECT_EQ("frame 3003/3003  elapsed 5:00", text(p, 300));
}

TEST(Progress, ShareOfFinishedPixels)
{
    struct
    {
        // Unusual counts are kept in range: more live points than pixels, or no pixels at all,
        // give 0.0 %. One live point of 100000 is 99.999 %, which is shown as 99.9 and not rounded
        // up to 100.0.
        long live, pixels;
        bool done;
        // Counted from 0, printed from 1.
        int pass;
        const char *text;
        bool timed_out;
    } cases[] = {
        {9216, 9216, false, 0, "image 1/1  pass 1    0.0 % done  9216 live  elapsed 0:01", false},
        // nothing live but not yet judged: 100 % is kept for finished images
        {0, 9216, false, 0, "image 1/1  pass 1   99.9 % done  0 live  elapsed 0:01", false},
        {1, 100000, false, 0, "image 1/1  pass 1   99.9 % done  1 live  elapsed 0:01", false},
        {4608, 9216, true, 2, "image 1/1  pass 3  100.0 % done  0 live  elapsed 0:01", false},
        {9216, 0, false, 0, "image 1/1  pass 1    0.0 % done  9216 live  elapsed 0:01", false},
        {20000, 9216, false, 1, "image 1/1  pass 2    0.0 % done  20000 live  elapsed 0:01", false},
        // an image out of time ends with the share it reached
        {2304, 9216, true, 0, "image 1/1  pass 1   75.0 % done  2304 live  timed out  elapsed 0:01",
         true},
        {0, 9216, true, 0, "image 1/1  pass 1   99.9 % done  0 live  timed out  elapsed 0:01",
         true},
    };
    for (auto &c : cases)
    {
        struct progress p = state(1, 1, 1, 0, 0, 0);
        p.live = c.live;
        p.pixels = c.pixels;
        // A finished image shows 100 % and 0 live whatever the count says, unless it timed out.
        p.done = c.done;
        p.pass = c.pass;
        p.timed_out = c.timed_out;
        EXPECT_EQ(c.text, text(p, 1.5)) << c.live << " of " << c.pixels;
    }
}

TEST(Progress, EstimateOfTheTimeLeft)
{
    struct
    {
        int finished;
        // finished_seconds is the sum over the finished images: 20 s for 2 is 10 s an image, so 8
        // more take 80 s, and less the 3 s already spent that is 77 s, or 1:17.
        double finished_seconds, image_seconds;
        bool done;
        const char *left;
    } cases[] = {
        {0, 0, 5, false, NULL},       // nothing finished yet: no estimate
        {2, 20, 3, false, "~1:17"},   // 10 s an image, 8 more, 3 s into this one
        {2, 20, 30, false, "~0:50"},  // this one runs long
        {9, 90, 200, false, "~0:00"}, // never negative
        {10, 100, 10, true, "~0:00"}, // the last one is done
        {3, 30, 10, true, "~1:10"},   // 7 more of 10 s
    };
    for (auto &c : cases)
    {
        // A done image is already among the finished ones, so its index is one less than their
        // count. For the same reason its seconds are not subtracted again: 7 more of 10 s stay 70
        // s.
        struct progress p = state(10, 1, 1, c.finished - (c.done ? 1 : 0), 0, 0);
        p.pixels = 100;
        p.live = 50;
        p.finished = c.finished;
        p.finished_seconds = c.finished_seconds;
        p.image_seconds = c.image_seconds;
        p.done = c.done;
        std::string t = text(p, 0);
        size_t at = t.find("  left ");
        if (!c.left)
        {
            EXPECT_EQ(std::string::npos, at) << t;
            continue;
        }
        // Has to stop here if nothing was found, because the offset below would be meaningless.
        ASSERT_NE(std::string::npos, at) << t;
        // The searched text is 7 characters long; the estimate after it runs to the end of the
        // line.
        EXPECT_EQ(c.left, t.substr(at + 7)) << t;
    }
}

TEST(Progress, TextIsCutToItsRoom)
{
    struct progress p = state(2, 2, 2, 1, 0, 1);
    p.pixels = 100;
    p.live = 50;
    char whole[256];
    int n = progress_format(&p, 0, whole, sizeof(whole));
    // Room counts the terminating zero: 1 leaves an empty string, n loses the last character, and
    // n + 1 is the smallest room that holds the whole text.
    for (size_t room : {(size_t)1, (size_t)5, (size_t)20, (size_t)n, (size_t)n + 1})
    {
        char buf[256];
        memset(buf, 'x', sizeof(buf));
        // As with snprintf, the result is the full length even when the text was cut.
        EXPECT_EQ(n, progress_format(&p, 0, buf, room)) << room;
        EXPECT_EQ(std::string(whole).substr(0, room - 1), std::string(buf)) << room;
        EXPECT_EQ('x', buf[room]) << "nothing written beyond the room";
    }
}

TEST(Progress, ReportsToNothingAreHarmless)
{
    // The pass control reports whether or not a display exists.
    progress_chunk(NULL, 0, 10, 100, 1.0);
    // Left unset on purpose, as progress_begin has to initialise it.
    struct progress p;
    progress_begin(&p, NULL, false, NULL, 1, 1, 1);
    progress_image(&p, 0, 0, 0, 100);
    progress_chunk(&p, 0, 10, 100, 1.0);
    EXPECT_EQ(10, p.live);
    // Adds one image and its 2.0 seconds to the totals that the estimate is built on.
    progress_image_done(&p, 2.0, false);
    EXPECT_EQ(1, p.finished);
    EXPECT_EQ(2.0, p.finished_seconds);
    // Ending twice must do no harm.
    progress_end(&p);
    progress_end(&p);
}
