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
         "INFO\tdeep views add:              57600 kB\n"},
        {true, 1048576, 1280, 720,
         "INFO\tavailable video memory:    1048576 kB\n"
         "INFO\tenough for image with:    12437187 px (eg: 4702x2644)\n"
         "INFO\tvideo memory we alloc:       77699 kB\n"
         "INFO\tdeep views add:              28800 kB\n"},
        {false, 100000, 1280, 720,
         "WARN\tnot enough video memory available, performance may suffer\n"
         "INFO\tavailable video memory:     100000 kB\n"
         "INFO\tenough for image with:      762283 px (eg: 1164x654)\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              57600 kB\n"},
        {false, -1, 1280, 720,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              57600 kB\n"},
        {false, 0, 640, 480,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:       40299 kB\n"
         "INFO\tdeep views add:              19200 kB\n"},
        {true, -1, 1920, 1080,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:      174824 kB\n"
         "INFO\tdeep views add:              64800 kB\n"},
        // Pixel counts beyond an int are reported, not wrapped.
        {false, -1, 2000000, 2000000,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:  524739583287 kB\n"
         "INFO\tdeep views add:         250000000000 kB\n"},
        {true, -1, 2000000, 2000000,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:  337239583287 kB\n"
         "INFO\tdeep views add:         125000000000 kB\n"},
    };
    bool saved = IN_PLACE;
    for (auto &c : cases)
    {
        IN_PLACE = c.in_place;
        EXPECT_EQ(c.log, capture_log(LOG_INFO, [&] { vram_report(c.vram, c.width, c.height); }))
            << c.vram << " " << c.width << (c.in_place ? " in place" : " in two sets");
    }
    IN_PLACE = saved;
}
