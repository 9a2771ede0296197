// Stopwatch on the platform's monotonic high-resolution counter.
#pragma once

#include <stdint.h>

struct stopwatch
{
    int64_t start;  // counter reading at the last start
    int64_t stop;   // counter reading at the last stop
    double elapsed; // seconds accumulated since the last reset
    int64_t ticks;  // counter frequency in ticks per second
};

// Current reading of the monotonic counter, in ticks.
int64_t counter_now(void);
// Ticks per second of the monotonic counter.
int64_t counter_frequency(void);

// True when `deadline`, a counter reading, has passed; 0 stands for no
// deadline and never passes.
bool counter_passed(int64_t deadline);

// Returns a new, zero-filled watch (not running until started or reset).
struct stopwatch *stopwatch_new(void);
// Starts timing from now.
void stopwatch_start(struct stopwatch *t);
// Adds the time since the last start to the total.
void stopwatch_stop(struct stopwatch *t);
// Restarts timing from zero.
void stopwatch_reset(struct stopwatch *t);
// Returns the seconds since the last reset; the watch keeps running.
double stopwatch_elapsed(struct stopwatch *t);
// Releases the watch (null is allowed).
void stopwatch_delete(struct stopwatch *t);
// (*t1 - *t0) / *ticks in seconds.
double time_difference(const int64_t *t1, const int64_t *t0, const int64_t *ticks);
