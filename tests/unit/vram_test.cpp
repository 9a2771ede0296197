// The video-memory report's arithmetic and lines.
#include <gtest/gtest.h>

#include "capture.h"
#include "shader.h"
#include "vram.h"

TEST(VramReport, LinesForKnownAndUnknownBudgets)
{
    // In place the point state is one set of three 16-byte textures instead
    // of two (48 bytes a pixel less), with one exponent texture and one of the
    // periodicity test's kept values instead of two of each.
    struct
    {
        bool in_place;
        int vram, width, height;
        const char *log;
    } cases[] = {
        {false, 1048576, 1280, 720,
         "INFO\tavailable video memory:    1048576 kB\n"
         "INFO\tenough for image with:     7993124 px (eg: 3769x2120)\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              57600 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        {true, 1048576, 1280, 720,
         "INFO\tavailable video memory:    1048576 kB\n"
         "INFO\tenough for image with:    12437187 px (eg: 4702x2644)\n"
         "INFO\tvideo memory we alloc:       77699 kB\n"
         "INFO\tdeep views add:              28800 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        {false, 100000, 1280, 720,
         "WARN\tnot enough video memory available, performance may suffer\n"
         "INFO\tavailable video memory:     100000 kB\n"
         "INFO\tenough for image with:      762283 px (eg: 1164x654)\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              57600 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        {false, -1, 1280, 720,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              57600 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        {false, 0, 640, 480,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:       40299 kB\n"
         "INFO\tdeep views add:              19200 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        {true, -1, 1920, 1080,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:      174824 kB\n"
         "INFO\tdeep views add:              64800 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        // Pixel counts beyond an int are reported, not wrapped.
        {false, -1, 2000000, 2000000,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:  524739583287 kB\n"
         "INFO\tdeep views add:         250000000000 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
        {true, -1, 2000000, 2000000,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:  337239583287 kB\n"
         "INFO\tdeep views add:         125000000000 kB\n"
         "INFO\treference orbit, table:        116 bytes an iteration\n"
         "INFO\tat most:                   3801087 kB (33554431 iterations)\n"},
    };
    bool saved = IN_PLACE;
    for (auto &c : cases)
    {
        IN_PLACE = c.in_place;
        EXPECT_EQ(c.log, capture_log(LOG_INFO, [&] { vram_report(c.vram, c.width, c.height, 33554431, 1); }))
            << c.vram << " " << c.width << (c.in_place ? " in place" : " in two sets");
    }
    // anti-aliasing adds its accumulator, 16 bytes a pixel, whatever the count
    // (0: the window's samples without end)
    for (int samples : {0, 4})
    {
        std::string log = capture_log(LOG_INFO, [&] { vram_report(-1, 1280, 720, 33554431, samples); });
        EXPECT_NE(std::string::npos, log.find("INFO\tanti-aliasing adds:          14400 kB\n")) << samples << "\n"
                                                                                              << log;
    }
    IN_PLACE = saved;
}

// Textures beyond the video and system memory together are refused before
// anything is allocated, with the tiles that would fit; a deep view needs its
// exponent textures too.
TEST(VramReport, SizesAndViewsBeyondAllMemoryAreRefused)
{
    bool saved = IN_PLACE;
    IN_PLACE = false;
    vram_host_limit = 200 << 20; // 209715200 bytes
    struct
    {
        int vram, width, height;
        bool window;
        int win_width, win_height, tiled_cols, tiled_rows;
        const char *log; // "": fits
    } sizes[] = {
        {-1, 1280, 720, false, 0, 0, 1, 1, ""},
        // 8597332856 bytes in two sets: 10 x 10 tiles take under half each
        {-1, 8000, 8000, false, 0, 0, 1, 1,
         "FATAL\ta 8000x8000 image needs 8597332856 bytes of textures, more than the 209715200 "
         "bytes of video and system memory here: render it in tiles, e.g. --tile 10x10 --size "
         "800x800\n"},
        {-1, 8000, 8000, false, 0, 0, 2, 3,
         "FATAL\ta 8000x8000 image needs 8597332856 bytes of textures, more than the 209715200 "
         "bytes of video and system memory here: render it in tiles, e.g. --tile 20x30 --size "
         "800x800\n"},
        // known video memory counts as well
        {8 << 20, 8000, 8000, false, 0, 0, 1, 1, ""},
        // a window of 8 bytes a pixel beside the image's 123801452 bytes
        {-1, 1280, 720, true, 16000, 9000, 1, 1,
         "FATAL\ta 1280x720 image in a 16000x9000 window needs 1275801452 bytes of textures, "
         "more than the 209715200 bytes of video and system memory here: render it in tiles, "
         "e.g. --tile 4x4 --size 320x180\n"},
    };
    for (auto &c : sizes)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " vram " << c.vram);
        bool fits = true;
        std::string log = capture_log(LOG_INFO, [&] {
            fits = vram_size_fits(c.vram, c.width, c.height, c.window, c.win_width, c.win_height,
                                  c.tiled_cols, c.tiled_rows);
        });
        EXPECT_EQ(c.log[0] == 0, fits);
        EXPECT_EQ(c.log, log);
    }
    // 1000 x 500 takes 67170068 bytes, and 32000000 more when deep
    vram_host_limit = 75 << 20;
    EXPECT_EQ("", capture_log(LOG_INFO, [] { EXPECT_TRUE(vram_view_fits(LOG_WARN, -1, false, 1000, 500)); }));
    EXPECT_EQ("WARN\ta deep view at 1000x500 needs 99170068 bytes of textures, more than the "
              "78643200 bytes of video and system memory here\n",
              capture_log(LOG_INFO, [] { EXPECT_FALSE(vram_view_fits(LOG_WARN, -1, true, 1000, 500)); }));
    EXPECT_EQ("", capture_log(LOG_INFO, [] { EXPECT_TRUE(vram_view_fits(LOG_WARN, 32768, true, 1000, 500)); }));
    vram_host_limit = 0;
    IN_PLACE = saved;
}
