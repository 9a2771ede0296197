// Driver of the perturbation method: prepares each pass relative to the
// current reference and advances all live points one chunk per idle step.
#include "perturb.h"

#include "atom.h"
#include "fpxx_bla.h"
#include "logging.h"
#include "pingpong.h"
#include "ref_set.h"
#include "render.h"
#include "shader.h"
#include "utility.h"

// The centre pixel's point, the fallback first reference.
static void centre_pixel(struct render *s, mpfr_t x, mpfr_t y)
{
    const struct render_options *o = &s->options;
    pixel_coordinate(x, y, o->width, o->height, o->centerx, o->centery, o->radius,
                     o->width * 0.5 + 0.5, o->height * 0.5 + 0.5);
}

static void first_reference(struct render *s)
{
    if (!s->refs)
    {
        s->refs = ref_set_new();
    }
    mpfr_t x, y, r;
    mpfr_init2(x, 53);
    mpfr_init2(y, 53);
    mpfr_init2(r, 53);
    centre_pixel(s, x, y);
    mpfr_set(r, s->options.radius, MPFR_RNDN);
    unsigned period = boxperiod(x, y, r, 100000);
    if (period != 0)
    {
        // the result code is not needed: a refinement that did not converge
        // still leaves a usable point, and non-numbers are caught below
        muatom((int)period, x, y, r);
        if (!mpfr_number_p(x) || !mpfr_number_p(y))
        {
            centre_pixel(s, x, y);
        }
    }
    if (!ref_set_contains(s->refs, x, y))
    {
        ref_set_insert(s->refs, x, y);
    }
    printlocation(s, "fpxx");
    mpfr_clear(x);
    mpfr_clear(y);
    mpfr_clear(r);
}

// Starts the trackers of a pass that seeded `seeded` points: the one of the
// pass, and in later passes feeds the one across passes.
static void pass_trackers(struct render *s, int seeded)
{
    if (s->pass == 0)
    {
        completion_start(&s->completion, seeded);
        completion_start(&s->completion2, seeded);
        s->completion2.iteration_target = 4;
    }
    else
    {
        completion_reset(&s->completion, seeded);
        if (completion_update(&s->completion2, seeded, s->last_active_count - seeded, 1, 0.0) &&
            completion_done(&s->completion2))
        {
            s->all_done = true;
        }
    }
    s->last_active_count = seeded;
}

void fpxx_start(struct render *s)
{
    struct render_options *o = &s->options;
    if (s->pass == 0)
    {
        s->done = false;
        s->all_done = false;
    }
    // an empty set has no current reference either
    if (!s->refs || !s->refs->head)
    {
        first_reference(s);
    }
    mpfr_srcptr refx = s->refs->head->x;
    mpfr_srcptr refy = s->refs->head->y;
    if (o->rebase)
    {
        int seeded = fpxx_bla_start(s, refx, refy);
        s->active_count = (GLuint)seeded;
        pass_trackers(s, seeded);
        pingpong_chunk_begin(s, fpxx_bla_chunk_turns(), seeded);
        s->idle.f = fpxx_bla_pingpong;
        return;
    }
    mpfr_t zx, zy, dzx, dzy;
    mpfr_init2(zx, 53);
    mpfr_init2(zy, 53);
    mpfr_init2(dzx, 53);
    mpfr_init2(dzy, 53);
    fpxx_approx_do(&s->fpxx_approx, zx, zy, dzx, dzy, s->pass, o->height, o->radius, refx, refy,
                   o->series_approx);
    fpxx_init_do(&s->fpxx_init, &s->points, &s->fpxx_approx, &s->active_count, s->fbo, s->pass,
                 o->width, o->height, o->centerx, o->centery, o->radius, refx, refy);
    int seeded = (int)s->active_count;
    pass_trackers(s, seeded);
    fpxx_step_start(&s->fpxx_step, s->escaperadius2, o->height, zx, zy, dzx, dzy, refx, refy,
                    o->centerx, o->centery, o->radius);
    mpfr_clear(zx);
    mpfr_clear(zy);
    mpfr_clear(dzx);
    mpfr_clear(dzy);
    pingpong_chunk_begin(s, 256, seeded); // FPXX_STEP_ITERS
    s->idle.f = fpxx_pingpong;
}

void fpxx_pingpong(struct render *s)
{
    if (pingpong_nothing_left(s))
    {
        return;
    }
    int64_t t0 = pingpong_slice_begin(s);
    if (s->next_rect == 0)
    {
        fpxx_step_chunk(&s->fpxx_step);
    }
    int count = pingpong_slice_rects(s);
    fpxx_step_do(&s->fpxx_step, &s->points, s->chunk_iterations, s->next_rect, count);
    pingpong_slice_done(s, t0, count, fpxx_pingpong);
}
