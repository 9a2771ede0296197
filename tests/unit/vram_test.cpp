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
         "INFO\tenough for image with:     5965232 px (eg: 3256x1831)\n"
         "INFO\tvideo memory we alloc:      162000 kB\n"},
        {131072, 1280, 720,
         "WARN\tnot enough video memory available, performance may suffer\n"
         "INFO\tavailable video memory:     131072 kB\n"
         "INFO\tenough for image with:      745654 px (eg: 1151x647)\n"
         "INFO\tvideo memory we alloc:      162000 kB\n"},
        {-1, 1280, 720,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:      162000 kB\n"},
        {0, 640, 480,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:       54000 kB\n"},
        // Pixel counts beyond an int are reported, not wrapped.
        {-1, 2000000, 2000000,
         "WARN\tavailable video memory: unknown\n"
         "INFO\tvideo memory we alloc:  703125000000 kB\n"},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.log, capture_log(LOG_INFO, [&] { vram_report(c.vram, c.width, c.height); }))
            << c.vram;
    }
}
