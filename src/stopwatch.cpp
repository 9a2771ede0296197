// Stopwatch on the platform's monotonic high-resolution counter.
#include "stopwatch.h"

#include <stdlib.h>
#include <time.h>

// The counter is CLOCK_MONOTONIC in nanoseconds: its rate is known exactly and
// it never jumps when the wall clock is set.
int64_t counter_now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + (int64_t)ts.tv_nsec;
}

int64_t counter_frequency(void)
{
    return 1000000000;
}

bool counter_passed(int64_t deadline)
{
    return deadline != 0 && counter_now() >= deadline;
}

struct stopwatch *stopwatch_new(void)
{
    struct stopwatch *t = (struct stopwatch *)calloc(1, sizeof(*t));
    t->ticks = counter_frequency();
    return t;
}

void stopwatch_start(struct stopwatch *t)
{
    t->start = counter_now();
}

void stopwatch_stop(struct stopwatch *t)
{
    t->stop = counter_now();
    t->elapsed += time_difference(&t->stop, &t->start, &t->ticks);
}

void stopwatch_reset(struct stopwatch *t)
{
    stopwatch_stop(t);
    stopwatch_start(t);
    t->elapsed = 0;
}

double stopwatch_elapsed(struct stopwatch *t)
{
    stopwatch_stop(t);
    stopwatch_start(t);
    return t->elapsed;
}

void stopwatch_delete(struct stopwatch *t)
{
    free(t);
}

double time_difference(const int64_t *t1, const int64_t *t0, const int64_t *ticks)
{
    int64_t d = *t1 - *t0;
    return (double)d / (double)*ticks;
}
