// The first reference of a perturbation view, found in slices (design in
// ref_search.h).
#include "ref_search.h"

#include <math.h>
#include <string.h>

#include "bla.h"
#include "fpxx_bla.h"
#include "logging.h"
#include "render_options.h"
#include "stopwatch.h"
#include "utility.h"

// Bits of the reference beyond those of the pixel coordinates.
static const mpfr_prec_t reference_extra_bits = 32;
// Longest period searched.
static const int64_t longest_period = 100000;
// Seconds Newton's method may take beyond the time of the centre's orbit.
static const double newton_allowance = 0.02;
// A component taken as reference is at least this share of a pixel across.
static const double visible_share = 0.25;
// A candidate whose size, estimated at the centre, is below this share of a
// pixel is passed over without a Newton search.
static const double hopeless_share = 1.0 / 64;

void ref_search_begin(struct ref_search *s)
{
    memset(s, 0, sizeof(*s));
    ref_orbit_begin(&s->orbit);
    mpfr_inits2(53, s->x, s->y, (mpfr_ptr)0);
    s->numbers = true;
}

void ref_search_end(struct ref_search *s)
{
    ref_orbit_end(&s->orbit);
    if (s->numbers)
    {
        mpfr_clears(s->x, s->y, (mpfr_ptr)0);
        s->numbers = false;
    }
}

void ref_search_start(struct ref_search *s, const struct render_options *o, bool rebase,
                      double escaperadius2)
{
    pixel_coordinate(s->x, s->y, o->width, o->height, o->centerx, o->centery, o->radius,
                     o->width * 0.5 + 0.5, o->height * 0.5 + 0.5);
    // The reference's orbit keeps reference_extra_bits more than the pixel
    // coordinates: near a minibrot the pixels follow it for many periods,
    // and 8 bits below the pixel spacing parted their counts from an orbit
    // of higher precision by whole iterations (16 more bits did not).
    mpfr_prec_round(s->x, mpfr_get_prec(s->x) + reference_extra_bits, MPFR_RNDN);
    mpfr_prec_round(s->y, mpfr_get_prec(s->y) + reference_extra_bits, MPFR_RNDN);
    floatexp radius = fe_from_mpfr(o->radius);
    double height = o->height > 0 ? o->height : 1;
    double aspect = (double)o->width / height;
    s->pixel = fe_mul(radius, fe_from_double(2 / height));
    // the image's corners, and a pixel more for the orbit's parameter
    s->limit = fe_mul(radius, fe_from_double(sqrt(aspect * aspect + 1) * 1.01 + 2 / height));
    // the disc around the image, corners included; on a view centred on the
    // real axis the point moved onto it, so that its orbit is real and so is
    // a nucleus found from it (the path with one reference a pass then marks
    // the interval of the axis in the set, the rebasing path keeps the
    // offsets of the axis pixels real)
    fpxx_bla_orbit_start(&s->orbit, o, s->x, s->y, escaperadius2,
                         fe_mul(radius, fe_from_double(sqrt(aspect * aspect + 1))), true);
    mpfr_set(s->y, s->orbit.cy, MPFR_RNDN);
    s->max_period = longest_period;
    s->follow_cycle = !rebase;
    s->any_size = !rebase;
    s->following = false;
    s->allowance = newton_allowance;
    s->newton_running = false;
    s->done = false;
    s->nucleus = false;
    s->centre = true;
    s->period = 0;
    s->candidates = 0;
    s->newtons = 0;
    s->seconds = 0;
    memset(&s->newton, 0, sizeof(s->newton));
}

// Settles on the nucleus at the orbit's parameter plus d.
static void take_nucleus(struct ref_search *s, fecomplex d, int64_t period)
{
    mpfr_prec_t p = mpfr_get_prec(s->orbit.cx);
    mpfr_set_prec(s->x, p);
    mpfr_set_prec(s->y, p);
    fec_to_mpfr(s->x, s->y, d);
    mpfr_add(s->x, s->x, s->orbit.cx, MPFR_RNDN);
    mpfr_add(s->y, s->y, s->orbit.cy, MPFR_RNDN);
    s->nucleus = true;
    s->centre = false;
    s->period = period;
    s->done = true;
}

// The component size of a candidate at index n, estimated from the centre's
// orbit: 1 / |dZ_n/dc L| (nucleus.h).
static floatexp size_at_centre(const struct ref_orbit *o)
{
    floatexp jl = fec_abs(fec_mul(o->dzdc, o->multiplier));
    return jl.m == 0 ? fe_from_double(INFINITY) : fe_div(fe_from_double(1), jl);
}

// The centre is the reference; with `follow_cycle` its orbit goes on until
// it ends or reaches the longest period, for the cycle that may catch it.
static void settle_centre(struct ref_search *s)
{
    if (s->follow_cycle && !s->orbit.final && s->orbit.length < s->max_period)
    {
        s->following = true;
        return;
    }
    s->done = true;
}

// A new candidate at the orbit's last index: passed over, taken at once, or
// handed to Newton's method.
static void candidate(struct ref_search *s)
{
    struct ref_orbit *o = &s->orbit;
    s->candidates += 1;
    if (o->returned)
    {
        // the centre's orbit is back at 0: it is a nucleus of this period to
        // the view's resolution, and its orbit serves as it is
        s->nucleus = true;
        s->period = o->length;
        s->done = true;
        return;
    }
    floatexp size = size_at_centre(o);
    log_message(LOG_DEBUG, "candidate %lld: size at the centre %g pixels\n", (long long)o->length,
                fe_to_double(fe_div(size, s->pixel)));
    if (!s->any_size && fe_cmp(size, fe_mul(s->pixel, fe_from_double(hopeless_share))) < 0)
    {
        return;
    }
    // converged once a step moves the estimate by less than 2^-24 of a pixel
    nucleus_start(&s->newton, o->length, s->limit,
                  fe_mul(s->pixel, fe_from_double(0x1p-24)), !bla_double_suffices(s->limit));
    s->newton_running = true;
    s->newtons += 1;
}

bool ref_search_step(struct ref_search *s, double seconds)
{
    if (s->done)
    {
        return true;
    }
    int64_t t0 = counter_now();
    int64_t ticks = counter_frequency();
    int64_t deadline = t0 + (int64_t)(seconds * (double)ticks);
    if (deadline == 0)
    {
        deadline = 1;
    }
    struct ref_orbit *o = &s->orbit;
    while (!s->done && !counter_passed(deadline))
    {
        double budget = o->seconds + s->allowance;
        if (s->newton_running)
        {
            enum nucleus_status status = nucleus_run(&s->newton, o, deadline);
            if (status == nucleus_running && s->newton.seconds < budget)
            {
                continue;
            }
            s->newton_running = false;
            bool visible =
                status == nucleus_found &&
                (s->any_size ||
                 fe_cmp(s->newton.size, fe_mul(s->pixel, fe_from_double(visible_share))) >= 0);
            log_message(LOG_DEBUG, "nucleus of period %lld: %s after %d steps, %.3f s\n",
                        (long long)s->newton.period,
                        status == nucleus_found   ? (visible ? "found" : "found, too small")
                        : status == nucleus_failed ? "not found"
                                                   : "out of time",
                        s->newton.steps, s->newton.seconds);
            if (visible)
            {
                take_nucleus(s, s->newton.d, s->newton.period);
            }
            else if (status == nucleus_found)
            {
                // a component below a pixel: the exterior is all there is
                settle_centre(s);
            }
            continue;
        }
        if (o->final || o->length >= s->max_period)
        {
            s->done = true;
            break;
        }
        if (!s->following && (o->spread || s->newton.seconds >= budget))
        {
            settle_centre(s);
            continue;
        }
        int64_t before = o->candidate;
        int64_t target = s->max_period;
        double left = (double)(deadline - counter_now()) / (double)ticks;
        ref_orbit_extend(o, &target, left > 0 ? left : 0);
        if (target < s->max_period)
        {
            // out of memory: the orbit stays as it is
            s->max_period = target;
        }
        if (!s->following && o->candidate != before && o->candidate == o->length)
        {
            candidate(s);
        }
    }
    int64_t t1 = counter_now();
    s->seconds += time_difference(&t1, &t0, &ticks);
    if (s->done && s->nucleus)
    {
        log_message(LOG_INFO,
                    "reference search: nucleus of period %lld, %lld iterations of the centre's "
                    "orbit, %d Newton searches, %.3f s\n",
                    (long long)s->period, (long long)o->length, s->newtons, s->seconds);
    }
    else if (s->done)
    {
        log_message(LOG_INFO,
                    "reference search: the centre, %lld iterations of its orbit, %d period "
                    "candidates, %d Newton searches, %.3f s\n",
                    (long long)o->length, s->candidates, s->newtons, s->seconds);
    }
    return s->done;
}
