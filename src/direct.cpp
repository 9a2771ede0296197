// Driver of the direct methods, one body for both precisions: a pass seeds
// every pixel, then each idle step runs a chunk of iterations for the live
// points of a slice of the covered area and writes the points that escape
// into the result texture; the completion tracker hears once per chunk.
#include "direct.h"

#include "pingpong.h"
#include "render.h"
#include "utility.h"

static const int chunk_iterations[2] = {512, 1024}; // FP32_STEP_ITERS, FP64_STEP_ITERS

static void direct_pingpong(struct render *s, enum precision_t p, void (*self)(struct render *))
{
    if (pingpong_nothing_left(s))
    {
        return;
    }
    int64_t t0 = pingpong_slice_begin(s);
    int count = pingpong_slice_rects(s);
    direct_step_do(&s->direct_step[p], &s->points, s->chunk_iterations, s->next_rect, count);
    pingpong_slice_done(s, t0, count, self);
}

void fp32_pingpong(struct render *s)
{
    direct_pingpong(s, precision_single, fp32_pingpong);
}

void fp64_pingpong(struct render *s)
{
    direct_pingpong(s, precision_double, fp64_pingpong);
}

static void direct_start(struct render *s, enum precision_t p)
{
    struct render_options *o = &s->options;
    s->done = false;
    printlocation(s, p == precision_double ? "fp64" : "fp32");
    direct_init_do(&s->direct_init[p], &s->points, &s->active_count, o->width, o->height,
                   o->centerx, o->centery, o->radius);
    completion_start(&s->completion, (int)s->active_count);
    s->proven_interior = 0;
    // the closeness threshold of the periodicity check, above the rounding
    // noise of the precision
    double noise = p == precision_double ? 0x1p-44 : 0x1p-18;
    double eps = periodicity_threshold(pixel_spacing(o->radius, o->height), noise);
    direct_step_start(&s->direct_step[p], s->escaperadius2, o->height, eps * eps, o->centerx,
                      o->centery, o->radius);
    points_set_map(s->direct_step[p].program, o->expmap, o->height);
    // The seeding has marked the points of the cardioid and the period-2
    // disc interior: they are counted with the first chunk, as proven.
    pingpong_chunk_begin(s, chunk_iterations[p], points_cover_live(&s->points, NULL),
                         p == precision_double ? pingpong_fp64 : pingpong_fp32);
    s->idle.f = p == precision_double ? fp64_pingpong : fp32_pingpong;
}

void fp32_start(struct render *s)
{
    direct_start(s, precision_single);
}

void fp64_start(struct render *s)
{
    direct_start(s, precision_double);
}
