// Driver of the perturbation method: prepares each pass relative to the
// current reference and advances all live points one chunk per idle step.
#include "perturb.h"

#include <math.h>
#include <stdlib.h>

#include <vector>

#include "atom.h"
#include "bulbs.h"
#include "cycle.h"
#include "fpxx_bla.h"
#include "logging.h"
#include "pingpong.h"
#include "ref_set.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

// Closeness threshold of the deviations: a thousandth of the pixel spacing
// (0, switching the check off, where the spacing underflows).
static double fpxx_threshold(const struct render *s)
{
    return ldexp(pixel_spacing(s->options.radius, s->options.height), -10);
}

// The centre pixel's point, the fallback first reference.
static void centre_pixel(struct render *s, mpfr_t x, mpfr_t y)
{
    const struct render_options *o = &s->options;
    pixel_coordinate(x, y, o->width, o->height, o->centerx, o->centery, o->radius,
                     o->width * 0.5 + 0.5, o->height * 0.5 + 0.5);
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

// Iterations of the reference searched for the cycle that caught it.
static const int64_t caught_longest = 100000;

// The cycle watch of a reference whose orbit an attracting cycle of period
// below 256 may catch (a chunk compares whole periods within its 256
// iterations). The deviations a chunk compares are a whole number of periods
// apart, where the reference values are taken to coincide, so the orbit must
// repeat far below the comparison threshold eps: it has come back within
// eps / 1024 (cycle.h), and so it stays for every period of the next 512
// iterations, enough for any chunk's comparisons, those of later chunks being
// closer still on an attracting cycle.
static void caught_begin(struct caught_search *c, mpfr_srcptr x, double eps)
{
    mpfr_prec_t p = mpfr_get_prec(x);
    mpfr_inits2(p, c->zx, c->zy, c->t1, c->t2, (mpfr_ptr)0);
    mpfr_set_ui(c->zx, 0, MPFR_RNDN);
    mpfr_set_ui(c->zy, 0, MPFR_RNDN);
    cycle_watch_begin(&c->watch, p, fe_from_double(ldexp(eps, -10)));
    c->z = (fecomplex *)malloc((size_t)(caught_longest + 1) * sizeof(fecomplex));
    if (c->z)
    {
        c->z[0] = fec_from_doubles(0, 0);
    }
    c->m = 0;
    c->period = 0;
    c->active = true;
}

static void caught_end(struct caught_search *c)
{
    if (!c->active)
    {
        return;
    }
    cycle_watch_end(&c->watch);
    mpfr_clears(c->zx, c->zy, c->t1, c->t2, (mpfr_ptr)0);
    free(c->z);
    c->z = NULL;
    c->active = false;
}

// Follows the orbit of the reference (x, y) until a cycle catches it, it
// escapes, caught_longest iterations are done (true) or the deadline `slice`
// passes (false: call again to go on).
static bool caught_run(struct caught_search *c, mpfr_srcptr x, mpfr_srcptr y, int64_t slice)
{
    while (c->z && c->period == 0 && c->m < caught_longest)
    {
        if ((c->m & 255) == 0 && counter_passed(slice))
        {
            return false;
        }
        square_add(c->zx, c->zy, x, y, c->t1, c->t2);
        c->m += 1;
        fecomplex a = fec_from_mpfr(c->zx, c->zy);
        c->z[c->m] = a;
        if (!(fe_cmp(fec_norm(a), fe_from_double(4)) <= 0))
        {
            break; // escaped, or not a number
        }
        c->period = cycle_watch_next(&c->watch, c->m, c->zx, c->zy, c->z);
    }
    return true;
}

// Once caught_run is done: when the cycle it found has a period below 256
// and the orbit stays on it, returns the period and stores in *from the
// iteration from which the orbit repeats with it; returns 0 otherwise.
static int caught_period(struct caught_search *c, mpfr_srcptr x, mpfr_srcptr y, double *from)
{
    if (!(c->period > 0 && c->period < 256))
    {
        return 0;
    }
    int64_t start = c->m - c->period;
    bool stays = true;
    for (int64_t i = c->m + 1; stays && i <= c->m + 512; ++i)
    {
        square_add(c->zx, c->zy, x, y, c->t1, c->t2);
        stays = (i - start) % c->period != 0 || cycle_watch_returned(&c->watch, c->zx, c->zy);
    }
    if (!stays)
    {
        return 0;
    }
    *from = (double)start;
    return (int)c->period;
}

// What the first reference's search does next.
enum
{
    search_box,    // period detection over the view
    search_newton, // Newton's method to the nucleus of that period
    search_caught, // without a nucleus, the reference's orbit watched for a cycle
    search_done
};

// Longest slice of the search: one idle step, between two looks at the
// window.
static const double search_slice_seconds = 0.01;

// The box method's longest period.
static const unsigned search_maxperiod = 100000;

void reference_search_end(struct reference_search *r)
{
    if (!r->active)
    {
        return;
    }
    if (r->phase == search_box)
    {
        boxperiod_end(&r->box);
    }
    muatom_end(&r->newton);
    caught_end(&r->caught);
    mpfr_clears(r->x, r->y, r->r, (mpfr_ptr)0);
    r->active = false;
}

static void first_reference_choose(struct render *s);

// Starts the search for the first reference of the view.
static void first_reference_begin(struct render *s)
{
    struct reference_search *r = &s->search;
    reference_search_end(r);
    mpfr_inits2(53, r->x, r->y, r->r, (mpfr_ptr)0);
    r->active = true;
    centre_pixel(s, r->x, r->y);
    mpfr_set(r->r, s->options.radius, MPFR_RNDN);
    r->period = 0;
    r->late = false;
    // Without rebasing a view too deep for double offsets gets the verdict
    // deep whatever the reference, so the search, slow at such precisions,
    // is skipped; the rebasing path renders such views.
    if (s->options.rebase || !view_too_deep(s->options.radius, s->options.height))
    {
        boxperiod_begin(&r->box, r->x, r->y, r->r, search_maxperiod);
        r->phase = search_box;
    }
    else
    {
        first_reference_choose(s);
    }
}

// Runs the search for one slice; true once it is finished (or the image's
// time budget ended it).
static bool first_reference_run(struct render *s)
{
    struct reference_search *r = &s->search;
    int64_t slice =
        counter_now() + (int64_t)(search_slice_seconds * (double)counter_frequency());
    if (s->deadline != 0 && s->deadline < slice)
    {
        slice = s->deadline;
    }
    if (r->phase == search_box)
    {
        if (!boxperiod_run(&r->box, slice))
        {
            if (!counter_passed(s->deadline))
            {
                return false;
            }
            r->late = true;
        }
        r->period = r->late ? 0 : r->box.period;
        boxperiod_end(&r->box);
        if (r->period != 0)
        {
            muatom_begin(&r->newton, (int)r->period, r->x, r->y, mpfr_get_prec(r->r));
            r->phase = search_newton;
        }
        else
        {
            first_reference_choose(s);
        }
    }
    if (r->phase == search_newton)
    {
        if (!muatom_run(&r->newton, slice))
        {
            if (!counter_passed(s->deadline))
            {
                return false;
            }
            r->late = true;
        }
        first_reference_choose(s);
    }
    if (r->phase == search_caught)
    {
        if (!caught_run(&r->caught, r->x, r->y, slice))
        {
            if (!counter_passed(s->deadline))
            {
                return false;
            }
            // out of the budget: the steps go without the check
            r->caught.period = 0;
        }
        r->phase = search_done;
    }
    return true;
}

// The first reference once the box method and Newton's method are done: the
// nucleus, or the centre pixel; its period when it repeats at once. Without
// a nucleus the cycle that may catch the reference's orbit is looked for
// next; otherwise the search is done.
static void first_reference_choose(struct render *s)
{
    struct reference_search *r = &s->search;
    r->nucleus = false;
    if (r->period != 0)
    {
        // a refinement that did not converge still leaves a usable point;
        // non-numbers and a refinement out of time fall back to the centre
        if (!r->late)
        {
            muatom_result(&r->newton, r->x, r->y, r->r);
        }
        if (r->late || !mpfr_number_p(r->x) || !mpfr_number_p(r->y))
        {
            centre_pixel(s, r->x, r->y);
        }
        else
        {
            r->nucleus = true;
        }
    }
    if (r->late)
    {
        log_message(LOG_INFO, "reference search out of time, using the centre pixel\n");
    }
    s->reference_period = repeating_reference(r->x, r->y, (int)r->period, fpxx_threshold(s),
                                              &s->reference_periodic_from);
    r->phase = search_done;
    if (!r->nucleus && s->reference_period == 0 && !s->options.rebase && !r->late &&
        fpxx_threshold(s) > 0)
    {
        // no nucleus: the reference may still be inside a component (the
        // rebasing path finds such cycles as its orbit grows); a nucleus that
        // does not repeat has too long a period for a chunk
        caught_begin(&r->caught, r->x, fpxx_threshold(s));
        r->phase = search_caught;
    }
}

// Takes the first reference the search found into the reference set.
static void first_reference_finish(struct render *s)
{
    struct reference_search *r = &s->search;
    if (!s->refs)
    {
        s->refs = ref_set_new();
    }
    if (!ref_set_contains(s->refs, r->x, r->y))
    {
        ref_set_insert(s->refs, r->x, r->y);
    }
    if (r->caught.active)
    {
        s->reference_period = caught_period(&r->caught, r->x, r->y, &s->reference_periodic_from);
        if (s->reference_period > 0)
        {
            log_message(LOG_INFO, "reference caught by a cycle of period %d from iteration %.0f\n",
                        s->reference_period, s->reference_periodic_from);
        }
    }
    reference_search_end(r);
    printlocation(s, "fpxx");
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

static void fpxx_search(struct render *s);
static void fpxx_seed(struct render *s);

void fpxx_start(struct render *s)
{
    struct render_options *o = &s->options;
    if (s->pass == 0)
    {
        s->done = false;
        s->all_done = false;
    }
    if (s->pass == 0 && !s->resampling)
    {
        // set again by first_reference when it finds a repeating one
        s->reference_period = 0;
    }
    if (s->pass == 0)
    {
        // nothing of such a view escapes, and no test per point proves it
        // interior soon: its points are settled as interior by the seeding
        s->view_interior =
            view_inside_bulbs(o->centerx, o->centery, o->radius, o->width, o->height);
        if (s->view_interior)
        {
            log_message(LOG_INFO, "the whole view lies in the main cardioid or the period-2 disc\n");
        }
    }
    // an empty set has no current reference either
    if (!s->refs || !s->refs->head)
    {
        // every point is live until the seeding: the progress says so meanwhile
        s->active_count = (GLuint)((int64_t)o->width * o->height);
        first_reference_begin(s);
        s->idle.f = fpxx_search;
        fpxx_search(s);
        return;
    }
    fpxx_seed(s);
}

// One slice of the first reference's search; once it is found, the pass
// goes on.
static void fpxx_search(struct render *s)
{
    if (first_reference_run(s))
    {
        first_reference_finish(s);
        fpxx_seed(s);
    }
}

// Seeds the pass relative to the current reference and starts its steps.
static void fpxx_seed(struct render *s)
{
    struct render_options *o = &s->options;
    mpfr_srcptr refx = s->refs->head->x;
    mpfr_srcptr refy = s->refs->head->y;
    if (o->rebase)
    {
        int seeded = fpxx_bla_start(s, refx, refy);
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
    fpxx_approx_do(&s->fpxx_approx, zx, zy, dzx, dzy, s->pass, o->height, o->radius, refx, refy,
                   o->series_approx);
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
