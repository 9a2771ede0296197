// Shared bookkeeping of every method's idle step: when a pass has nothing left
// to do, slices of a chunk sized to a short step, and how the completion
// tracker's verdict on a chunk ends the pass.
#include "pingpong.h"

#include "render.h"
#include "stopwatch.h"

// Wall time one step should take: the window is polled between two steps.
static const double slice_seconds = 0.02;
// Pixel-iterations of a first slice, before any throughput is known: well
// below what a software rasteriser does in slice_seconds.
static const double first_slice_work = 2.0e7;

bool pingpong_nothing_left(struct render *s)
{
    if (s->active_count != 0)
    {
        return false;
    }
    s->done = true;
    s->idle.f = NULL;
    return true;
}

void pingpong_chunk_begin(struct render *s, int iterations, int64_t live)
{
    s->chunk_iterations = iterations;
    s->chunk_left = iterations;
    s->chunk_live = live;
}

int64_t pingpong_slice_begin(void)
{
    return counter_now();
}

int pingpong_slice_iterations(struct render *s)
{
    double *work = &s->slice_work[s->options.method];
    if (!(*work > 0))
    {
        *work = first_slice_work;
    }
    double area = s->points.area > 0 ? (double)s->points.area : 1.0;
    double iters = *work / area;
    if (iters >= s->chunk_left)
    {
        return s->chunk_left;
    }
    return iters < 1 ? 1 : (int)iters;
}

// Adapts the work of a slice to the throughput just measured, growing at most
// fourfold a step so that one fast slice (points escaping) cannot make the
// next one long.
static void slice_measured(struct render *s, int64_t t0, int iters)
{
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    double seconds = time_difference(&t1, &t0, &ticks);
    double *work = &s->slice_work[s->options.method];
    double done = (double)s->points.area * iters;
    if (seconds > 0 && done > 0)
    {
        double next = done / seconds * slice_seconds;
        *work = next > 4 * *work ? 4 * *work : next;
    }
}

void pingpong_slice_done(struct render *s, int64_t t0, int iters,
                         void (*self)(struct render *))
{
    slice_measured(s, t0, iters);
    s->chunk_left -= iters;
    s->idle.f = self;
    if (s->chunk_left > 0)
    {
        if (s->points.step != 1 || points_cover_live(&s->points) > 0)
        {
            return;
        }
    }
    int64_t live = s->chunk_left > 0 ? 0 : points_cover_live(&s->points);
    GLuint escaped = (GLuint)(s->chunk_live - live);
    pingpong_chunk_done(s, s->active_count - escaped, escaped, self);
    s->chunk_left = s->chunk_iterations;
    s->chunk_live = live;
}

void pingpong_chunk_done(struct render *s, GLuint unescaped, GLuint escaped,
                         void (*self)(struct render *))
{
    if (completion_update(&s->completion, (int)unescaped, (int)escaped, 1, s->options.sharpness))
    {
        if (completion_done(&s->completion))
        {
            s->done = true;
            s->idle.f = NULL;
        }
    }
    else
    {
        s->done = false;
        s->idle.f = self;
    }
    s->active_count = unescaped;
}
