// The reference orbit in MPFR, extended in pieces, with a helper thread for
// one of an iteration's two products at high precision (design in orbit.h).
#include "orbit.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "allocation.h"
#include "logging.h"
#include "stopwatch.h"

// Below this the hand-over between the cores costs more than the product
// saves: each iteration the operands and the product cross between the
// cores' caches, which took about as long as a product of 10,000 bits (7 us)
// on a machine shared with other work; at 16,000 bits an iteration took 20
// us instead of 32 (bench/orbit.sh measures it).
const mpfr_prec_t ref_orbit_parallel_bits = 12288;

// Spins of the helper while it waits within a piece, about 50 us, before it
// sleeps: between two products it never sleeps, between two pieces it does.
static const int helper_spins = 20000;

// The helper's one job: out = a b. `posted` and `finished` count jobs; the
// owner posts one, computes its own product and waits for the helper's.
struct orbit_helper
{
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<uint64_t> posted{0}, finished{0};
    std::atomic<bool> asleep{false}, quit{false};
    mpfr_ptr out;
    mpfr_srcptr a, b;
};

static void helper_main(struct orbit_helper *h)
{
    uint64_t done = 0;
    for (;;)
    {
        int spins = 0;
        while (h->posted.load(std::memory_order_acquire) == done && !h->quit.load())
        {
            if (++spins < helper_spins)
            {
                continue;
            }
            std::unique_lock<std::mutex> lock(h->mutex);
            h->asleep.store(true);
            h->wake.wait(lock, [&]() { return h->posted.load() != done || h->quit.load(); });
            h->asleep.store(false);
            spins = 0;
        }
        if (h->quit.load())
        {
            return;
        }
        mpfr_mul(h->out, h->a, h->b, MPFR_RNDN);
        done += 1;
        h->finished.store(done, std::memory_order_release);
    }
}

static struct orbit_helper *helper_new(void)
{
    struct orbit_helper *h = new orbit_helper;
    h->thread = std::thread(helper_main, h);
    return h;
}

static void helper_delete(struct orbit_helper *h)
{
    if (!h)
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->quit.store(true);
    }
    h->wake.notify_one();
    h->thread.join();
    delete h;
}

// Hands out = a b to the helper; helper_wait waits for it.
static void helper_post(struct orbit_helper *h, mpfr_ptr out, mpfr_srcptr a, mpfr_srcptr b)
{
    h->out = out;
    h->a = a;
    h->b = b;
    // sequentially consistent, as the helper's going to sleep: either it
    // sees the job or this sees it asleep
    h->posted.store(h->posted.load(std::memory_order_relaxed) + 1);
    if (h->asleep.load())
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->wake.notify_one();
    }
}

static void helper_wait(struct orbit_helper *h)
{
    uint64_t job = h->posted.load(std::memory_order_relaxed);
    while (h->finished.load(std::memory_order_acquire) != job)
    {
    }
}

void ref_orbit_begin(struct ref_orbit *o)
{
    memset(o, 0, sizeof(*o));
    mpfr_inits2(53, o->cx, o->cy, o->zx, o->zy, o->sum, o->diff, o->re, o->im, (mpfr_ptr)0);
    o->numbers = true;
}

void ref_orbit_end(struct ref_orbit *o)
{
    helper_delete(o->helper);
    o->helper = NULL;
    free(o->zd);
    o->zd = NULL;
    free(o->zfe);
    o->zfe = NULL;
    o->capacity = 0;
    o->length = 0;
    if (o->numbers)
    {
        mpfr_clears(o->cx, o->cy, o->zx, o->zy, o->sum, o->diff, o->re, o->im, (mpfr_ptr)0);
        o->numbers = false;
    }
    if (o->watching)
    {
        cycle_watch_end(&o->watch);
        o->watching = false;
    }
}

static void store(struct ref_orbit *o, int64_t m)
{
    o->zd[2 * m] = mpfr_get_d(o->zx, MPFR_RNDN);
    o->zd[2 * m + 1] = mpfr_get_d(o->zy, MPFR_RNDN);
    o->zfe[m] = fec_from_mpfr(o->zx, o->zy);
}

// Room for `values` orbit values; false, with out_of_memory set and an
// ERROR line, when the memory cannot be had.
static bool room(struct ref_orbit *o, int64_t values)
{
    if (values <= o->capacity)
    {
        return true;
    }
    if (o->out_of_memory)
    {
        return false;
    }
    int64_t capacity = o->capacity ? o->capacity : 4096;
    while (capacity < values)
    {
        capacity *= 2;
    }
    int64_t bytes = capacity * (int64_t)(2 * sizeof(double) + sizeof(fecomplex));
    bool allowed = allocation_orbit_limit == 0 || bytes <= allocation_orbit_limit;
    double *zd = allowed ? (double *)realloc(o->zd, (size_t)capacity * 2 * sizeof(double)) : NULL;
    if (zd)
    {
        o->zd = zd;
    }
    fecomplex *zfe =
        zd ? (fecomplex *)realloc(o->zfe, (size_t)capacity * sizeof(fecomplex)) : NULL;
    if (zfe)
    {
        o->zfe = zfe;
    }
    if (!zd || !zfe)
    {
        log_message(LOG_ERROR,
                    "couldn't allocate %lld bytes for the reference orbit of %lld iterations: "
                    "the image cannot be finished\n",
                    (long long)bytes, (long long)values);
        o->out_of_memory = true;
        return false;
    }
    o->capacity = capacity;
    return true;
}

void ref_orbit_start(struct ref_orbit *o, const mpfr_t px, const mpfr_t py, double escaperadius2,
                     floatexp end_factor, floatexp lasso_tolerance, floatexp ball)
{
    mpfr_prec_t p = mpfr_get_prec(px);
    mpfr_ptr all[] = {o->cx, o->cy, o->zx, o->zy, o->sum, o->diff, o->re, o->im};
    for (mpfr_ptr x : all)
    {
        mpfr_set_prec(x, p);
    }
    mpfr_set(o->cx, px, MPFR_RNDN);
    mpfr_set(o->cy, py, MPFR_RNDN);
    mpfr_set_zero(o->zx, 1);
    mpfr_set_zero(o->zy, 1);
    o->length = 0;
    o->dzdc = fec_from_doubles(0, 0);
    o->multiplier = fec_from_doubles(1, 0);
    o->escaperadius2 = escaperadius2;
    o->end_factor = end_factor;
    o->final = false;
    o->escaped = false;
    o->returned = false;
    o->lasso = false;
    o->wrap = 0;
    o->correction = fec_from_doubles(0, 0);
    o->correction_d[0] = 0;
    o->correction_d[1] = 0;
    if (o->watching)
    {
        cycle_watch_end(&o->watch);
    }
    cycle_watch_begin(&o->watch, p, lasso_tolerance);
    o->watching = true;
    o->ball = ball;
    o->candidate = 0;
    o->spread = false;
    o->seconds = 0;
    o->out_of_memory = false;
    if (room(o, 1))
    {
        store(o, 0);
    }
    o->parallel = p >= ref_orbit_parallel_bits;
    if (o->parallel && !o->helper)
    {
        o->helper = helper_new();
    }
}

// Z = Z^2 + P, with the two products on two cores when there is a helper.
static void iterate(struct ref_orbit *o)
{
    mpfr_add(o->sum, o->zx, o->zy, MPFR_RNDN);
    mpfr_sub(o->diff, o->zx, o->zy, MPFR_RNDN);
    if (o->parallel && o->helper)
    {
        helper_post(o->helper, o->im, o->zx, o->zy);
        mpfr_mul(o->re, o->sum, o->diff, MPFR_RNDN);
        helper_wait(o->helper);
    }
    else
    {
        mpfr_mul(o->re, o->sum, o->diff, MPFR_RNDN);
        mpfr_mul(o->im, o->zx, o->zy, MPFR_RNDN);
    }
    mpfr_add(o->zx, o->re, o->cx, MPFR_RNDN);
    mpfr_mul_2ui(o->im, o->im, 1, MPFR_RNDN);
    mpfr_add(o->zy, o->im, o->cy, MPFR_RNDN);
}

// The tests at the new index m: the end (escape, return to 0), the lasso and
// the period candidate.
static void index_tests(struct ref_orbit *o, int64_t m)
{
    double x = o->zd[2 * m], y = o->zd[2 * m + 1];
    fecomplex z = o->zfe[m];
    if (!(x * x + y * y <= o->escaperadius2))
    {
        o->final = true;
        o->escaped = true;
        return;
    }
    floatexp zn = fec_norm(z), dn = fec_norm(o->dzdc);
    if (fe_cmp(zn, fe_mul(dn, o->end_factor)) < 0)
    {
        o->final = true;
        o->returned = true;
    }
    if (o->ball.m != 0 && !o->spread)
    {
        floatexp reach = fe_mul(dn, fe_sqr(o->ball));
        if (fe_cmp(zn, reach) < 0)
        {
            o->candidate = m;
            log_message(LOG_DEBUG, "period candidate %lld: |Z| %g, |dZ/dc| r %g\n", (long long)m,
                        sqrt(fe_to_double(zn)), sqrt(fe_to_double(reach)));
        }
        // beyond a disc image of radius 4 the linear image means nothing
        o->spread = fe_cmp(reach, fe_from_double(16)) > 0;
    }
    if (o->final)
    {
        return;
    }
    int64_t p = cycle_watch_next(&o->watch, m, o->zx, o->zy, o->zfe);
    if (p > 0)
    {
        o->final = true;
        o->lasso = true;
        o->wrap = m - p;
        o->correction = fec_from_mpfr(o->watch.dx, o->watch.dy);
        o->correction_d[0] = mpfr_get_d(o->watch.dx, MPFR_RNDN);
        o->correction_d[1] = mpfr_get_d(o->watch.dy, MPFR_RNDN);
        log_message(LOG_INFO, "reference caught by a cycle of period %lld from iteration %lld\n",
                    (long long)p, (long long)o->wrap);
    }
}

bool ref_orbit_extend(struct ref_orbit *o, int64_t *target, double seconds)
{
    int64_t t0 = counter_now();
    int64_t ticks = counter_frequency();
    int64_t stop = t0 + (int64_t)(seconds * (double)ticks);
    int64_t found = o->candidate;
    while (!o->final && o->length < *target && o->candidate == found)
    {
        // a look at the clock costs about one product at 1000 bits: every
        // few iterations at low precision, every one at high
        int batch = mpfr_get_prec(o->cx) >= 8192 ? 1 : 64;
        for (int k = 0; k < batch && !o->final && o->length < *target && o->candidate == found;
             ++k)
        {
            if (!room(o, o->length + 2))
            {
                *target = o->length;
                break;
            }
            iterate(o);
            int64_t m = o->length + 1;
            // dZ/dc and the multiplier at m, from Z_{m-1}
            fecomplex z = o->zfe[m - 1];
            fecomplex twice = fec_make(2 * z.x, 2 * z.y, z.e);
            o->dzdc = fec_add(fec_mul(twice, o->dzdc), fec_from_doubles(1, 0));
            if (m >= 2)
            {
                o->multiplier = fec_mul(o->multiplier, twice);
            }
            o->length = m;
            store(o, m);
            index_tests(o, m);
        }
        if (counter_now() > stop)
        {
            break;
        }
    }
    int64_t t1 = counter_now();
    o->seconds += time_difference(&t1, &t0, &ticks);
    return o->final || o->length >= *target;
}

void ref_orbit_parallel(struct ref_orbit *o, bool on)
{
    if (on && !o->helper)
    {
        o->helper = helper_new();
    }
    o->parallel = on;
}

void ref_orbit_swap(struct ref_orbit *a, struct ref_orbit *b)
{
    struct ref_orbit t;
    memcpy(&t, a, sizeof(t));
    memcpy(a, b, sizeof(t));
    memcpy(b, &t, sizeof(t));
}
