// The video-memory report's arithmetic and lines.
#include <gtest/gtest.h>

#include "capture.h"
#include "vram.h"

TEST(VramReport, LinesForKnownAndUnknownBudgets)
{
    struct
    {
        int vram, width, height;
        const char *log;
    } cases[] = {
        {1048576, 1280, 720,
         "INFO\tavailable video memory:    1048576 kB\n"
         "INFO\tenough for image with:     7993124 px (eg: 3769x2120)\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              28800 kB\n"},
        {100000, 1280, 720,
         "WARN\tnot enough video memory available, performance may suffer\n"
         "INFO\tavailable video memory:     100000 kB\n"
         "INFO\tenough for image with:      762283 px (eg: 1164x654)\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              28800 kB\n"},
        {-1, 1280, 720,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:      120899 kB\n"
         "INFO\tdeep views add:              28800 kB\n"},
        {0, 640, 480,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:       40299 kB\n"
         "INFO\tdeep views add:               9600 kB\n"},
        // Pixel counts beyond an int are reported, not wrapped.
        {-1, 2000000, 2000000,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:  524739583287 kB\n"
         "INFO\tdeep views add:         125000000000 kB\n"},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.log, capture_log(LOG_INFO, [&] { vram_report(c.vram, c.width, c.height); }))
            << c.vram;
    }
}
