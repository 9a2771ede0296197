// Newton's method for a nucleus in perturbation around a computed orbit
// (design in nucleus.h).
#include "nucleus.h"

#include <math.h>
#include <string.h>

#include "orbit.h"
#include "stopwatch.h"

// Newton steps before a search that has not converged gives up.
static const int max_steps = 64;
// Iterations between two looks at the clock.
static const int clock_interval = 1024;
// An iterate this large has escaped: no nucleus lies along this path.
static const double escaped_norm = 1e60;

namespace
{

// The doubles' complex arithmetic, beside fecomplex's.
struct dcx
{
    double x, y;
};
inline dcx add(dcx a, dcx b)
{
    return dcx{a.x + b.x, a.y + b.y};
}
inline dcx mul(dcx a, dcx b)
{
    return dcx{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}
inline dcx twice(dcx a)
{
    return dcx{2 * a.x, 2 * a.y};
}
inline double norm(dcx a)
{
    return a.x * a.x + a.y * a.y;
}

inline fecomplex add(fecomplex a, fecomplex b)
{
    return fec_add(a, b);
}
inline fecomplex mul(fecomplex a, fecomplex b)
{
    return fec_mul(a, b);
}
inline fecomplex twice(fecomplex a)
{
    return fec_make(2 * a.x, 2 * a.y, a.e);
}

} // namespace

void nucleus_start(struct nucleus_search *s, int64_t period, floatexp limit, floatexp tolerance,
                   bool fe)
{
    memset(s, 0, sizeof(*s));
    s->period = period;
    s->fe = fe;
    s->d = fec_from_doubles(0, 0);
    s->limit = limit;
    s->tolerance = tolerance;
    s->z = s->j = fec_from_doubles(0, 0);
    s->l = fec_from_doubles(1, 0);
    s->ld[0] = 1;
}

// Restarts the iteration of the current step.
static void step_restart(struct nucleus_search *s)
{
    s->n = 0;
    s->m = 0;
    s->z = s->j = fec_from_doubles(0, 0);
    s->l = fec_from_doubles(1, 0);
    s->zd[0] = s->zd[1] = s->jd[0] = s->jd[1] = s->ld[1] = 0;
    s->ld[0] = 1;
    s->l_shift = 0;
}

// The iterations of the current step in floatexp numbers, up to `stop`
// iterations; false when the iterate escaped.
static bool chain_fe(struct nucleus_search *s, const struct ref_orbit *o, int64_t stop)
{
    const fecomplex one = fec_from_doubles(1, 0);
    fecomplex z = s->z, j = s->j, l = s->l, d = s->d;
    int64_t n = s->n, m = s->m;
    bool escaped = false;
    for (; n < stop; ++n)
    {
        fecomplex zm = o->zfe[m];
        fecomplex w = add(zm, z);
        j = add(mul(twice(w), j), one);
        if (n >= 1)
        {
            l = mul(l, twice(w));
        }
        z = add(add(mul(twice(zm), z), fec_sqr(z)), d);
        m += 1;
        w = add(o->zfe[m], z);
        floatexp wn = fec_norm(w);
        if (fe_cmp(wn, fe_from_double(escaped_norm)) > 0)
        {
            escaped = true;
            break;
        }
        if (fe_cmp(wn, fec_norm(z)) < 0 || m == o->length)
        {
            z = w;
            m = 0;
        }
    }
    s->z = z;
    s->j = j;
    s->l = l;
    s->n = n;
    s->m = m;
    return !escaped;
}

// The same in doubles; false when the iterate escaped or a number left the
// double range (then s->fe is set and the step starts again).
static bool chain_double(struct nucleus_search *s, const struct ref_orbit *o, int64_t stop)
{
    dcx z = {s->zd[0], s->zd[1]}, j = {s->jd[0], s->jd[1]}, l = {s->ld[0], s->ld[1]};
    dcx d = {fe_to_double(fec_real(s->d)), fe_to_double(fec_imag(s->d))};
    int64_t n = s->n, m = s->m;
    bool escaped = false;
    const double *zd = o->zd;
    for (; n < stop; ++n)
    {
        dcx zm = {zd[2 * m], zd[2 * m + 1]};
        dcx w = add(zm, z);
        j = add(mul(twice(w), j), dcx{1, 0});
        if (n >= 1)
        {
            l = mul(l, twice(w));
            if (!(norm(l) < 0x1p1000))
            {
                // the product grows without bound: keep its exponent apart
                l = dcx{ldexp(l.x, -500), ldexp(l.y, -500)};
                s->l_shift += 500;
            }
        }
        z = add(add(mul(twice(zm), z), dcx{z.x * z.x - z.y * z.y, 2 * z.x * z.y}), d);
        m += 1;
        w = add(dcx{zd[2 * m], zd[2 * m + 1]}, z);
        double wn = norm(w);
        if (wn > escaped_norm)
        {
            escaped = true;
            break;
        }
        if (wn < norm(z) || m == o->length)
        {
            z = w;
            m = 0;
        }
    }
    s->zd[0] = z.x;
    s->zd[1] = z.y;
    s->jd[0] = j.x;
    s->jd[1] = j.y;
    s->ld[0] = l.x;
    s->ld[1] = l.y;
    s->n = n;
    s->m = m;
    if (!escaped && !(isfinite(norm(j)) && isfinite(norm(z))))
    {
        s->fe = true;
        step_restart(s);
        return true;
    }
    return !escaped;
}

// Ends a step: the Newton update, its verdict, the next step's start.
static enum nucleus_status step_end(struct nucleus_search *s, const struct ref_orbit *o)
{
    fecomplex w, j, l;
    if (s->fe)
    {
        w = add(o->zfe[s->m], s->z);
        j = s->j;
        l = s->l;
    }
    else
    {
        dcx zm = {o->zd[2 * s->m], o->zd[2 * s->m + 1]};
        w = fec_from_doubles(zm.x + s->zd[0], zm.y + s->zd[1]);
        j = fec_from_doubles(s->jd[0], s->jd[1]);
        l = fec_from_doubles(s->ld[0], s->ld[1]);
        l.e += (int32_t)s->l_shift;
    }
    if (j.x == 0 && j.y == 0)
    {
        return nucleus_failed;
    }
    // the change -W / J = -W conj(J) / |J|^2
    floatexp jn = fec_norm(j);
    fecomplex num = mul(w, fec_make(j.x, -j.y, j.e));
    fecomplex change = fec_scale(num, fe_div(fe_from_double(-1), jn));
    s->d = add(s->d, change);
    s->steps += 1;
    if (!isfinite(s->d.x) || !isfinite(s->d.y) || fe_cmp(fec_abs(s->d), s->limit) > 0)
    {
        return nucleus_failed;
    }
    if (fe_cmp(fec_abs(change), s->tolerance) < 0)
    {
        floatexp jl = fec_abs(mul(j, l));
        s->size = jl.m == 0 ? jl : fe_div(fe_from_double(1), jl);
        return nucleus_found;
    }
    if (s->steps >= max_steps)
    {
        return nucleus_failed;
    }
    step_restart(s);
    return nucleus_running;
}

enum nucleus_status nucleus_run(struct nucleus_search *s, const struct ref_orbit *o,
                                int64_t deadline)
{
    int64_t t0 = counter_now();
    enum nucleus_status status = nucleus_running;
    while (status == nucleus_running)
    {
        int64_t stop = s->n + clock_interval < s->period ? s->n + clock_interval : s->period;
        bool fe = s->fe;
        bool going = fe ? chain_fe(s, o, stop) : chain_double(s, o, stop);
        if (!going)
        {
            status = nucleus_failed;
        }
        else if (fe == s->fe && s->n == s->period)
        {
            status = step_end(s, o);
        }
        if (status == nucleus_running && counter_passed(deadline))
        {
            break;
        }
    }
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    s->seconds += time_difference(&t1, &t0, &ticks);
    return status;
}
