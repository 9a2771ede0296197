// Driver of the perturbation method: prepares each pass relative to the
// current reference and advances all live points one chunk per idle step.
#include "perturb.h"

#include <math.h>
#include <string.h>

#include "atom.h"
#include "bulbs.h"
#include "cycle.h"
#include "fpxx_bla.h"
#include "logging.h"
#include "pingpong.h"
#include "ref_search.h"
#include "ref_set.h"
#include "render.h"
#include "render_options.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

// Closeness threshold of the deviations: a thousandth of the pixel spacing
// (0, switching the check off, where the spacing underflows).
static double fpxx_threshold(const struct render *s)
{
    return ldexp(pixel_spacing(s->options.radius, s->options.height), -10);
}

// When the reference (x, y) repeats with `period` to within `eps` / 1024
// after a few periods (a nucleus does at once, a point inside the same
// component's cardioid once its orbit has settled), returns the period and
// stores in *from the first iteration of the repeating part; returns 0
// otherwise, and for periods a chunk (256 iterations) cannot compare.
static int repeating_reference(mpfr_srcptr x, mpfr_srcptr y, int period, double eps, double *from)
{
    if (period <= 0 || period >= 256 || !(eps > 0))
    {
        return 0;
    }
    mpfr_prec_t p = mpfr_get_prec(x);
    mpfr_t zx, zy, px, py, t1, t2;
    mpfr_inits2(p, zx, zy, px, py, t1, t2, (mpfr_ptr)0);
    mpfr_set_ui(zx, 0, MPFR_RNDN);
    mpfr_set_ui(zy, 0, MPFR_RNDN);
    int found = 0;
    for (int k = 1; k <= 8 && !found; ++k)
    {
        mpfr_set(px, zx, MPFR_RNDN);
        mpfr_set(py, zy, MPFR_RNDN);
        for (int i = 0; i < period; ++i)
        {
            square_add(zx, zy, x, y, t1, t2);
        }
        mpfr_sub(t1, zx, px, MPFR_RNDN);
        mpfr_sub(t2, zy, py, MPFR_RNDN);
        double dx = fabs(mpfr_get_d(t1, MPFR_RNDN)), dy = fabs(mpfr_get_d(t2, MPFR_RNDN));
        if (k >= 2 && dx < ldexp(eps, -10) && dy < ldexp(eps, -10))
        {
            *from = (double)((k - 1) * period);
            found = period;
        }
    }
    mpfr_clears(zx, zy, px, py, t1, t2, (mpfr_ptr)0);
    return found;
}

// Iterations after a return to the cycle over which the orbit must stay on
// it, enough for any chunk's comparisons.
static const int caught_stays = 512;

// When the search's orbit of the centre (its reference) closed an attracting
// cycle of period below 256 (a chunk compares whole periods within its 256
// iterations), returns the period and stores in *from the iteration from
// which the orbit repeats with it; returns 0 otherwise. The reference of
// such a view lies inside a component whose nucleus the search did not
// take. The deviations a chunk compares are a whole number of periods
// apart, where the reference values are taken to coincide, so the orbit
// must repeat far below the comparison threshold: it has come back within
// it / 1024 (the lasso's tolerance), and so it stays for every period of the
// next 512 iterations, those of later chunks being closer still on an
// attracting cycle.
static int caught_reference(struct ref_orbit *o, double *from)
{
    int64_t period = o->lasso ? o->length - o->wrap : 0;
    if (period <= 0 || period >= 256)
    {
        return 0;
    }
    mpfr_prec_t p = mpfr_get_prec(o->zx);
    mpfr_t zx, zy, t1, t2;
    mpfr_inits2(p, zx, zy, t1, t2, (mpfr_ptr)0);
    mpfr_set(zx, o->zx, MPFR_RNDN);
    mpfr_set(zy, o->zy, MPFR_RNDN);
    bool stays = true;
    for (int64_t i = 1; stays && i <= caught_stays; ++i)
    {
        square_add(zx, zy, o->cx, o->cy, t1, t2);
        stays = i % period != 0 || cycle_watch_returned(&o->watch, zx, zy);
    }
    mpfr_clears(zx, zy, t1, t2, (mpfr_ptr)0);
    if (!stays)
    {
        return 0;
    }
    *from = (double)o->wrap;
    return (int)period;
}

void shared_reference_begin(struct shared_reference *r, const mpfr_t centerx, const mpfr_t centery,
                            const mpfr_t radius, int width, int height, floatexp spacing)
{
    memset(r, 0, sizeof(*r));
    mpfr_init2(r->x, 53);
    mpfr_init2(r->y, 53);
    number_init_copy(r->centerx, centerx);
    number_init_copy(r->centery, centery);
    number_init_copy(r->radius, radius);
    r->width = width;
    r->height = height;
    r->spacing = spacing;
}

void shared_reference_end(struct shared_reference *r)
{
    number_clear(r->x);
    number_clear(r->y);
    number_clear(r->centerx);
    number_clear(r->centery);
    number_clear(r->radius);
    memset(r, 0, sizeof(*r));
}

// Wall time of one slice of the reference search.
static const double search_seconds = 0.02;

// Keeps the search's result, just settled, as the reference of the series.
static void keep_for_series(struct render *s, struct shared_reference *shared)
{
    struct ref_search *q = &s->search;
    number_copy(shared->x, q->x);
    number_copy(shared->y, q->y);
    shared->nucleus = q->nucleus;
    shared->period = q->nucleus ? q->period : 0;
    // no nucleus: the reference may still be inside a component (the
    // rebasing path finds such cycles as its orbit grows)
    shared->caught_period = 0;
    if (!q->nucleus && !s->options.rebase)
    {
        shared->caught_period = caught_reference(&q->orbit, &shared->caught_from);
    }
    shared->search_seconds = q->seconds;
    shared->found = true;
}

// The options of the series' deepest view, in which its reference is
// searched: those of the image `o` with that view (v is initialised here; the
// caller ends it).
static void series_view(struct render_options *v, const struct render_options *o,
                        const struct shared_reference *shared)
{
    render_options_init(v);
    render_options_copy(v, o);
    number_copy(v->centerx, shared->centerx);
    number_copy(v->centery, shared->centery);
    number_copy(v->radius, shared->radius);
    v->width = v->win_width = shared->width;
    v->height = v->win_height = shared->height;
    v->expmap = false;
}

// Takes the search's result, or the series' reference, as the first
// reference of the view; `adopt` hands the search's orbit to the rebasing
// path.
static void first_reference(struct render *s, bool adopt)
{
    struct ref_search *q = &s->search;
    const struct shared_reference *shared = s->shared;
    mpfr_srcptr x = shared ? shared->x : q->x;
    mpfr_srcptr y = shared ? shared->y : q->y;
    bool nucleus = shared ? shared->nucleus : q->nucleus;
    int64_t period = shared ? shared->period : q->period;
    if (!ref_set_contains(s->refs, x, y))
    {
        ref_set_insert(s->refs, x, y);
    }
    s->reference_adopt = adopt;
    s->reference_nucleus = nucleus ? period : 0;
    s->reference_period = repeating_reference(x, y, nucleus ? (int)period : 0,
                                              fpxx_threshold(s), &s->reference_periodic_from);
    if (!nucleus && s->reference_period == 0 && !s->options.rebase)
    {
        // no nucleus: the reference may still be inside a component (the
        // rebasing path finds such cycles as its orbit grows); a nucleus
        // that does not repeat has too long a period for a chunk
        if (shared)
        {
            s->reference_period = shared->caught_period;
            s->reference_periodic_from = shared->caught_from;
        }
        else
        {
            s->reference_period = caught_reference(&q->orbit, &s->reference_periodic_from);
        }
        if (s->reference_period > 0)
        {
            log_message(LOG_INFO, "reference caught by a cycle of period %d from iteration %.0f\n",
                        s->reference_period, s->reference_periodic_from);
        }
    }
    printlocation(s, "fpxx");
}

// The first pass with the search's result, a step of its own.
static void fpxx_first_pass(struct render *s)
{
    fpxx_start(s);
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
}

// Takes the search's result (or a series' reference found for an earlier
// image), and on the rebasing path makes the textures and programs a first
// image of the path needs: a step before the first pass.
static void fpxx_searched(struct render *s)
{
    struct shared_reference *shared = s->shared;
    bool searched = !shared || !shared->found;
    if (searched && s->search.orbit.out_of_memory)
    {
        // the search's orbit could not grow (logged): nor would the image's
        s->broken = true;
        return;
    }
    if (shared && !shared->found)
    {
        keep_for_series(s, shared);
    }
    first_reference(s, searched && s->search.centre && s->options.rebase);
    if (s->options.rebase)
    {
        fpxx_bla_prepare(s);
        if (s->fpxx_bla.out_of_memory)
        {
            s->broken = true;
            return;
        }
    }
    s->idle.f = fpxx_first_pass;
}

// One slice of the reference search; once it is settled, the first pass
// starts with its result in the steps after.
static void fpxx_search(struct render *s)
{
    s->idle.f = ref_search_step(&s->search, search_seconds) ? fpxx_searched : fpxx_search;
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
    s->proven_interior = 0;
}

void fpxx_start(struct render *s)
{
    struct render_options *o = &s->options;
    if (!s->refs || !s->refs->head)
    {
        // the first pass of a view: its flags, then the reference search in
        // slices of its own idle steps, which starts the pass once settled
        s->done = false;
        s->all_done = false;
        s->reference_period = 0;
        s->reference_nucleus = 0;
        s->reference_adopt = false;
        // nothing of such a view escapes, and no test per point proves it
        // interior soon: its points are settled as interior by the seeding
        s->view_interior =
            view_inside_bulbs(o->centerx, o->centery, o->radius, o->width, o->height);
        if (s->view_interior)
        {
            log_message(LOG_INFO, "the whole view lies in the main cardioid or the period-2 disc\n");
        }
        if (!s->refs)
        {
            s->refs = ref_set_new();
        }
        const struct shared_reference *shared = s->shared;
        if (shared && shared->found)
        {
            s->idle.f = fpxx_searched;
            return;
        }
        // a series' reference is searched for once, in its deepest view, the
        // orbit's end tests at its finest pixel spacing
        struct render_options series;
        const struct render_options *view = o;
        if (shared)
        {
            series_view(&series, o, shared);
            view = &series;
        }
        ref_search_start(&s->search, view, o->rebase, s->escaperadius2,
                         shared ? shared->spacing : fe_from_double(0));
        if (!o->rebase && view_too_deep(view->radius, view->height))
        {
            // Without rebasing a view too deep for double offsets gets the
            // verdict deep whatever the reference: the centre serves.
            s->search.done = true;
        }
        if (shared)
        {
            render_options_end(&series);
        }
        s->idle.f = fpxx_search;
        return;
    }
    if (s->pass == 0)
    {
        s->done = false;
        s->all_done = false;
    }
    mpfr_srcptr refx = s->refs->head->x;
    mpfr_srcptr refy = s->refs->head->y;
    if (o->rebase)
    {
        int seeded = fpxx_bla_start(s, refx, refy, s->reference_adopt ? &s->search.orbit : NULL);
        s->reference_adopt = false;
        // the search's nucleus is that of a component in view, whose orbit
        // ends at its period: computed whole before the first draws, with
        // one table
        s->fpxx_bla.interior = s->pass == 0 && s->reference_nucleus > 0;
        if (s->fpxx_bla.interior && s->fpxx_bla.target < s->reference_nucleus)
        {
            s->fpxx_bla.target = s->reference_nucleus;
        }
        s->active_count = (GLuint)seeded;
        pass_trackers(s, seeded);
        pingpong_chunk_begin(s, fpxx_bla_chunk_turns(), seeded,
                             s->fpxx_bla.fe ? pingpong_rebased_floatexp : pingpong_rebased);
        fpxx_bla_chunks(s);
        s->idle.f = fpxx_bla_pingpong;
        return;
    }
    mpfr_t zx, zy, dzx, dzy;
    mpfr_init2(zx, 53);
    mpfr_init2(zy, 53);
    mpfr_init2(dzx, 53);
    mpfr_init2(dzy, 53);
    s->fpxx_approx.deadline = s->deadline;
    // the series is accepted where it holds over the whole view: out to the
    // outer ring of a strip of the exponential map
    mpfr_t reach;
    mpfr_init2(reach, 53);
    mpfr_mul_d(reach, o->radius, expmap_reach(o->width, o->height), MPFR_RNDU);
    fpxx_approx_do(&s->fpxx_approx, zx, zy, dzx, dzy, s->pass, o->height,
                   o->expmap ? reach : o->radius, refx, refy, o->series_approx);
    mpfr_clear(reach);
    if (s->fpxx_approx.failed)
    {
        s->failed = true;
    }
    fpxx_init_do(&s->fpxx_init, &s->points, &s->fpxx_approx, &s->active_count, s->fbo, s->pass,
                 s->pass == 0 && s->view_interior, o->width, o->height, o->centerx, o->centery, o->radius, refx, refy);
    int seeded = (int)s->active_count;
    pass_trackers(s, seeded);
    fpxx_step_start(&s->fpxx_step, s->escaperadius2, o->height, zx, zy, dzx, dzy, refx, refy,
                    o->centerx, o->centery, o->radius);
    points_set_map(s->fpxx_step.program, o->expmap, o->height);
    // a pixel offset with a zero imaginary part is then exactly on the axis
    if (mpfr_zero_p(refy) && mpfr_zero_p(o->centery))
    {
        fpxx_step_real_axis(&s->fpxx_step, refx, mpfr_get_d(o->radius, MPFR_RNDN));
    }
    // only the first reference is a nucleus; later ones are glitched pixels
    if (s->pass == 0 && s->reference_period > 0)
    {
        fpxx_step_periodicity(&s->fpxx_step, s->reference_period, s->reference_periodic_from,
                              fpxx_threshold(s));
    }
    mpfr_clear(zx);
    mpfr_clear(zy);
    mpfr_clear(dzx);
    mpfr_clear(dzy);
    pingpong_chunk_begin(s, 256, seeded, pingpong_perturbed); // FPXX_STEP_ITERS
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
        if (s->fpxx_step.out_of_memory)
        {
            // the orbit cannot grow: nothing the image would show can be trusted
            s->broken = true;
            return;
        }
    }
    int count = pingpong_slice_rects(s);
    fpxx_step_do(&s->fpxx_step, &s->points, s->chunk_iterations, s->next_rect, count);
    pingpong_slice_done(s, t0, count, fpxx_pingpong);
}
