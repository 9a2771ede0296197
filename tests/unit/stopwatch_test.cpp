// Stopwatch readings against the wall clock.
#include <unistd.h>

#include <gtest/gtest.h>

#include "stopwatch.h"

// Checks elapsed readings against sleeps of known length, then the conversion from ticks to
// seconds on fixed values.
TEST(Stopwatch, ResetElapsedAndRunningReads)
{
    struct stopwatch *t = stopwatch_new();
    EXPECT_EQ(counter_frequency(), t->ticks);
    EXPECT_EQ(0, t->elapsed);
    stopwatch_reset(t);
    double first = stopwatch_elapsed(t);
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 0.05);
    usleep(300000);
    double second = stopwatch_elapsed(t);
    EXPECT_GE(second, 0.3);
    // usleep can overrun on a busy machine, so the upper bound leaves a full second of slack.
    EXPECT_LT(second, 1.3);
    usleep(200000);
    double third = stopwatch_elapsed(t); // reads never reset the total
    EXPECT_GE(third - second, 0.2);
    stopwatch_reset(t);
    EXPECT_LT(stopwatch_elapsed(t), 0.05);
    stopwatch_delete(t);
    stopwatch_delete(NULL);
}

TEST(Stopwatch, TimeDifferenceIsTicksOverRate)
{
    int64_t t0 = 1000, t1 = 1000 + 3 * 1000000000LL + 500000000, ticks = 1000000000;
    EXPECT_DOUBLE_EQ(3.5, time_difference(&t1, &t0, &ticks));
    // 2^62 is a power of two, so a double holds it exactly and the comparison loses nothing.
    int64_t big0 = 0, big1 = (int64_t)1 << 62, one = 1;
    EXPECT_DOUBLE_EQ(4611686018427387904.0, time_difference(&big1, &big0, &one));
}
