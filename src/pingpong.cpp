// Shared bookkeeping of every method's idle step: when a pass has nothing left
// to do, steps over slices of the covered area sized to a short step, and how
// the completion tracker's verdict on a chunk ends the pass.
#include "pingpong.h"

#include "logging.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"

// Wall time one step should take: the window is polled between two steps,
// and a step may take half as long again before a key waits visibly. A batch
// run has no key to answer: its steps are eight times as long, so that a
// step spans many of a tiled software rasteriser's bins instead of the one
// rectangle of points a 16 ms step of dear points comes down to, which keeps
// the threads of its few bins busy and the others idle; and the waits
// between steps are fewer.
static const double slice_seconds = 0.016;
static const double batch_slice_seconds = 0.128;
// Pixel-iterations of the first step of a kind, before any throughput is
// known: well below what a software rasteriser does in slice_seconds with
// the slowest kind (a loop turn of the rebasing path costs several plain
// iterations); the work then grows fourfold a step up to the measured rate.
static const double first_slice_work = 2.0e6;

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

void pingpong_chunk_begin(struct render *s, int iterations, int64_t live, enum pingpong_kind kind)
{
    s->slice_kind = kind;
    s->chunk_iterations = iterations;
    s->next_rect = 0;
    s->chunk_live = live;
    s->chunk_proven = 0;
    s->chunk_weight = 1;
    s->chunk_unfinished = NULL;
}

int64_t pingpong_slice_begin(struct render *s)
{
    if (s->next_rect == 0)
    {
        s->points.step += 1;
    }
    return counter_now();
}

int pingpong_slice_rects(struct render *s)
{
    double *work = &s->slice_work[s->slice_kind];
    if (!(*work > 0))
    {
        *work = first_slice_work;
    }
    int rects = points_rects(&s->points);
    double budget = *work / s->chunk_iterations;
    // the end of a chunk adds the count of the live points and the chunk's
    // verdict: the step that gets there does less
    double rest = 0;
    for (int k = s->next_rect; k < rects && rest <= budget; ++k)
    {
        rest += (double)s->points.rect_area[k];
    }
    if (rest <= budget)
    {
        budget *= 0.6;
    }
    // Rectangles are taken while the work so far is below the budget, so the
    // last one may cross it: the throughput measured on a step of a single
    // rectangle is that of the few rasteriser threads its bins keep busy,
    // and a budget drawn from it alone would never take a second one that
    // the idle threads would have shaded in the same time.
    double area = 0;
    int k = s->next_rect;
    while (k < rects && (k == s->next_rect || area < budget))
    {
        area += (double)s->points.rect_area[k];
        k += 1;
    }
    return k - s->next_rect;
}

// Work (live points) of `count` rectangles of the covered area from
// s->next_rect on.
static double slice_area(const struct render *s, int count)
{
    double area = 0;
    for (int k = s->next_rect; k < s->next_rect + count; ++k)
    {
        area += (double)s->points.rect_area[k];
    }
    return area;
}

// Adapts the work of a step of `area` pixels to the throughput just measured,
// growing at most fourfold a step so that one fast step (points escaping)
// cannot make the next one long. The caller has waited for the step's draw.
static void slice_measured(struct render *s, int64_t t0, double area)
{
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    double seconds = time_difference(&t1, &t0, &ticks);
    double *work = &s->slice_work[s->slice_kind];
    double done = area * s->chunk_iterations;
    log_message(LOG_DEBUG, "step: %.0f live points, %d iterations or turns each, %.1f ms\n", area,
                s->chunk_iterations, 1000 * seconds);
    if (seconds > 0 && done > 0)
    {
        double next = done / seconds * (s->short_draws ? slice_seconds : batch_slice_seconds);
        *work = next > 4 * *work ? 4 * *work : next;
    }
}

void pingpong_slice_done(struct render *s, int64_t t0, int count, void (*self)(struct render *))
{
    s->idle.f = self;
    s->slices += 1;
    double area = slice_area(s, count);
    if (s->next_rect + count < points_rects(&s->points))
    {
        // Draws run asynchronously: wait for this one, so that the time is
        // that of the work, and the next poll finds the GPU idle.
        glFinish();
        GL_CHECK();
        slice_measured(s, t0, area);
        s->next_rect += count;
        return;
    }
    // the count of the live points waits for the chunk's last draw
    points_flip(&s->points);
    int64_t proven = 0;
    int64_t live = points_cover_live(&s->points, &proven);
    slice_measured(s, t0, area);
    s->chunk_proven += proven;
    s->next_rect = 0;
    if (live > 0 && s->chunk_unfinished && s->chunk_unfinished(s))
    {
        // another draw over what is left of the covered area, in the same chunk
        return;
    }
    GLuint escaped = (GLuint)(s->chunk_live - live - s->chunk_proven);
    pingpong_chunk_done(s, (GLuint)live, escaped, self);
    s->chunk_live = live;
    s->chunk_proven = 0;
}

void pingpong_chunk_done(struct render *s, GLuint unescaped, GLuint escaped,
                         void (*self)(struct render *))
{
    // Points proven interior left the live list (neither escaped nor kept).
    // The tracker still counts them as unescaped, as it did when they stayed
    // live until the end of the pass, so its decisions do not change; with
    // none left live, pingpong_nothing_left ends the pass at the next step
    // whatever the tracker says.
    s->proven_interior += s->active_count - unescaped - escaped;
    GLuint counted = unescaped + s->proven_interior;
    log_message(LOG_DEBUG, "chunk: %u live, %u proven interior\n", (unsigned)unescaped,
                (unsigned)s->proven_interior);
    if (completion_update(&s->completion, (int)counted, (int)escaped, s->chunk_weight,
                          s->options.sharpness))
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
