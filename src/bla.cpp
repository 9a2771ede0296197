// Bilinear approximation table: single steps from the reference orbit,
// merged pairwise level by level, in doubles or in floatexp numbers, with the
// work of each level split over threads when it is large enough to pay.
#include "bla.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <thread>
#include <vector>

#include "stopwatch.h"

// The share of a pixel a step may move a point's result by, and the bound
// that keeps smooth counts and distance estimates within a thousandth
// (bla.h).
static const double bla_image_share = 0x1p-26;
static const double bla_count_share = 0x1p-34;

namespace
{

// Levels shorter than this are merged on one thread: starting threads costs
// more than the merges.
const int64_t bla_parallel_minimum = 16384;

// The arithmetic the one generic builder needs, for both number types.
inline bla_dcomplex bla_mul(bla_dcomplex a, bla_dcomplex b)
{
    return bla_dcomplex{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}
inline fecomplex bla_mul(fecomplex a, fecomplex b)
{
    return fec_mul(a, b);
}
inline bla_dcomplex bla_add(bla_dcomplex a, bla_dcomplex b)
{
    return bla_dcomplex{a.x + b.x, a.y + b.y};
}
inline fecomplex bla_add(fecomplex a, fecomplex b)
{
    return fec_add(a, b);
}
inline double bla_abs(bla_dcomplex a)
{
    return hypot(a.x, a.y);
}
inline floatexp bla_abs(fecomplex a)
{
    return fec_abs(a);
}
// (y - b cmax) / a: the room left for |z| before the second step's radius.
inline double bla_room(double y, double b, double cmax, double a)
{
    return (y - b * cmax) / a;
}
inline floatexp bla_room(floatexp y, floatexp b, floatexp cmax, floatexp a)
{
    return fe_div(fe_sub(y, fe_mul(b, cmax)), a);
}
inline bool bla_positive(double r)
{
    return r > 0 && isfinite(r);
}
inline bool bla_positive(floatexp r)
{
    return r.m > 0 && isfinite(r.m);
}
inline bool bla_less(double a, double b)
{
    return a < b;
}
inline bool bla_less(floatexp a, floatexp b)
{
    return fe_cmp(a, b) < 0;
}
inline bool bla_finite(bla_dcomplex a)
{
    return isfinite(a.x) && isfinite(a.y);
}
inline bool bla_finite(fecomplex a)
{
    return isfinite(a.x) && isfinite(a.y);
}

// Single steps from one orbit value.
inline bla_entry bla_single(const double *z, int m, bool de, double tolerance)
{
    bla_dcomplex zm = {z[2 * m], z[2 * m + 1]};
    double factor = (de ? 1.0 : 2.0) * tolerance;
    bla_entry e = {{2 * zm.x, 2 * zm.y}, {1.0, 0.0}, factor * bla_abs(zm)};
    if (!bla_positive(e.r) || !bla_finite(e.a))
    {
        memset(&e, 0, sizeof(e));
    }
    return e;
}
inline bla_entry_fe bla_single(const fecomplex *z, int m, bool de, double tolerance)
{
    fecomplex zm = z[m];
    bla_entry_fe e;
    e.a = fec_make(2 * zm.x, 2 * zm.y, zm.e);
    e.b = fec_from_doubles(1.0, 0.0);
    e.r = fe_mul(fe_from_double((de ? 1.0 : 2.0) * tolerance), fec_abs(zm));
    if (!bla_positive(e.r))
    {
        e.r = fe_from_double(0.0);
    }
    return e;
}

void bla_kill(bla_entry *e)
{
    memset(e, 0, sizeof(*e));
}
void bla_kill(bla_entry_fe *e)
{
    e->a = fec_from_doubles(0, 0);
    e->b = e->a;
    e->r = fe_from_double(0);
}

// x then y as one step; an entry that can never be valid is all zero.
template <class E, class R> E bla_merge(const E &x, const E &y, R cmax)
{
    E out;
    if (!bla_positive(x.r) || !bla_positive(y.r))
    {
        bla_kill(&out);
        return out;
    }
    out.a = bla_mul(y.a, x.a);
    out.b = bla_add(bla_mul(y.a, x.b), y.b);
    R room = bla_room(y.r, bla_abs(x.b), cmax, bla_abs(x.a));
    out.r = bla_less(room, x.r) ? room : x.r;
    if (!bla_positive(out.r) || !bla_finite(out.a) || !bla_finite(out.b))
    {
        bla_kill(&out);
    }
    return out;
}

// Runs f(begin, end) over [0, n), on several threads when n is large.
template <class F> void bla_parallel(int64_t n, int threads, F f)
{
    if (threads <= 1 || n < bla_parallel_minimum)
    {
        f((int64_t)0, n);
        return;
    }
    std::vector<std::thread> pool;
    int64_t share = (n + threads - 1) / threads;
    for (int k = 0; k < threads; ++k)
    {
        int64_t begin = k * share, end = begin + share < n ? begin + share : n;
        if (begin < end)
        {
            pool.emplace_back(f, begin, end);
        }
    }
    for (std::thread &t : pool)
    {
        t.join();
    }
}

int bla_threads(int threads)
{
    if (threads > 0)
    {
        return threads;
    }
    int n = (int)std::thread::hardware_concurrency();
    return n < 1 ? 1 : n > 8 ? 8 : n;
}

// Entries merged between two looks at the clock, per thread: about a
// millisecond's work.
const int64_t bla_piece = 65536;

// Sets up t for an orbit of `length` and allocates its entries in *store;
// false when the orbit is too short or memory runs out.
template <class E>
bool bla_prepare(struct bla_table *t, E **store, int length, bool de, double tolerance,
                 int first_level)
{
    if (length < 2 || first_level < 0 || first_level >= BLA_MAX_LEVELS - 1 || !(tolerance > 0))
    {
        return false;
    }
    t->length = length;
    t->tolerance = tolerance;
    t->first_level = first_level;
    t->de = de;
    // steps start at 1 and land at most on `length`
    int64_t steps = length - 1;
    int64_t total = 0;
    int levels = 0;
    for (int k = 0; k < BLA_MAX_LEVELS; ++k)
    {
        int64_t count = steps >> k;
        if (count == 0)
        {
            break;
        }
        t->count[k] = k < first_level ? 0 : count;
        t->offset[k] = total;
        total += t->count[k];
        levels = k + 1;
    }
    if (levels <= first_level)
    {
        return false;
    }
    E *entries = (E *)malloc((size_t)total * sizeof(E));
    if (!entries)
    {
        return false;
    }
    *store = entries;
    t->levels = levels;
    t->entries = total;
    t->done_level = first_level;
    t->done_count = 0;
    return true;
}

// Goes on with the levels of t from where it stopped until `deadline` (0:
// none) passes: Z is the orbit's element type, E the entry type.
template <class E, class Z, class R>
bool bla_fill(struct bla_table *t, E *entries, const Z *z, R cmax, int threads, int64_t deadline)
{
    int64_t start = counter_now();
    threads = bla_threads(threads);
    bool de = t->de;
    double tolerance = t->tolerance;
    while (t->done_level < t->levels && !counter_passed(deadline))
    {
        int k = t->done_level;
        int64_t from = t->done_count;
        int64_t to = from + bla_piece * threads;
        to = to < t->count[k] ? to : t->count[k];
        E *here = entries + t->offset[k];
        if (k == t->first_level)
        {
            // The lowest stored level: each of its steps from 2^first_level
            // single steps merged pairwise in a small buffer of its own.
            int64_t block = (int64_t)1 << t->first_level;
            bla_parallel(to - from, threads, [=](int64_t begin, int64_t end) {
                std::vector<E> buffer((size_t)block);
                for (int64_t j = from + begin; j < from + end; ++j)
                {
                    int64_t m0 = 1 + j * block;
                    for (int64_t i = 0; i < block; ++i)
                    {
                        buffer[(size_t)i] = bla_single(z, (int)(m0 + i), de, tolerance);
                    }
                    for (int64_t s = 1; s < block; s *= 2)
                    {
                        for (int64_t i = 0; i < block; i += 2 * s)
                        {
                            buffer[(size_t)i] =
                                bla_merge(buffer[(size_t)i], buffer[(size_t)(i + s)], cmax);
                        }
                    }
                    here[j] = buffer[0];
                }
            });
        }
        else
        {
            const E *below = entries + t->offset[k - 1];
            bla_parallel(to - from, threads, [=](int64_t begin, int64_t end) {
                for (int64_t j = from + begin; j < from + end; ++j)
                {
                    here[j] = bla_merge(below[2 * j], below[2 * j + 1], cmax);
                }
            });
        }
        t->done_count = to;
        if (to == t->count[k])
        {
            t->done_level = k + 1;
            t->done_count = 0;
        }
    }
    int64_t stop = counter_now();
    int64_t ticks = counter_frequency();
    t->seconds += time_difference(&stop, &start, &ticks);
    return t->done_level >= t->levels;
}

// The float nearest r's mantissa, but never above it.
float bla_float_down(double m)
{
    float f = (float)m;
    if ((double)f > m)
    {
        f = nextafterf(f, 0.0f);
    }
    return f;
}

void bla_put_double(uint32_t *o, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    o[0] = (uint32_t)bits;
    o[1] = (uint32_t)(bits >> 32);
}

} // namespace

double bla_tolerance(double pixel, double cmax)
{
    double t = bla_image_share * pixel / cmax;
    t = t < bla_count_share ? t : bla_count_share;
    return t > bla_epsilon && isfinite(t) ? t : bla_epsilon;
}

bool bla_double_suffices(floatexp cmax)
{
    // 2^-960: room below for the products |B| |c| and the radii of 20 octaves
    // of growth before subnormals would cost precision
    return cmax.m != 0 && cmax.e > -960 && cmax.e < 1000;
}

bool bla_start_double(struct bla_table *t, const double *z, int length, double cmax, bool de,
                      double tolerance, int first_level)
{
    memset(t, 0, sizeof(*t));
    t->number = bla_number_double;
    t->orbit_d = z;
    t->cmax_d = cmax;
    if (!bla_prepare(t, &t->d, length, de, tolerance, first_level))
    {
        bla_table_end(t);
        return false;
    }
    return true;
}

bool bla_start_floatexp(struct bla_table *t, const fecomplex *z, int length, floatexp cmax,
                        bool de, double tolerance, int first_level)
{
    memset(t, 0, sizeof(*t));
    t->number = bla_number_floatexp;
    t->orbit_fe = z;
    t->cmax_fe = cmax;
    if (!bla_prepare(t, &t->fe, length, de, tolerance, first_level))
    {
        bla_table_end(t);
        return false;
    }
    return true;
}

bool bla_continue(struct bla_table *t, int threads, int64_t deadline)
{
    if (t->levels == 0)
    {
        return true;
    }
    return t->number == bla_number_double
               ? bla_fill(t, t->d, t->orbit_d, t->cmax_d, threads, deadline)
               : bla_fill(t, t->fe, t->orbit_fe, t->cmax_fe, threads, deadline);
}

bool bla_build_double(struct bla_table *t, const double *z, int length, double cmax, bool de,
                      double tolerance, int first_level, int threads)
{
    if (!bla_start_double(t, z, length, cmax, de, tolerance, first_level))
    {
        return false;
    }
    bla_continue(t, threads, 0);
    return true;
}

bool bla_build_floatexp(struct bla_table *t, const fecomplex *z, int length, floatexp cmax,
                        bool de, double tolerance, int first_level, int threads)
{
    if (!bla_start_floatexp(t, z, length, cmax, de, tolerance, first_level))
    {
        return false;
    }
    bla_continue(t, threads, 0);
    return true;
}

void bla_table_end(struct bla_table *t)
{
    free(t->d);
    free(t->fe);
    memset(t, 0, sizeof(*t));
}

int bla_texture_rows(const struct bla_table *t)
{
    return (int)((t->entries + bla_texture_entries_per_row - 1) / bla_texture_entries_per_row);
}

size_t bla_texture_bytes(const struct bla_table *t)
{
    size_t per_entry = t->number == bla_number_double ? 40 : 48;
    return (size_t)bla_texture_rows(t) * bla_texture_entries_per_row * per_entry;
}

void bla_pack_rows(const struct bla_table *t, int first_row, int rows, uint32_t *ab, uint32_t *r)
{
    size_t slots = (size_t)rows * bla_texture_entries_per_row;
    bool fe = t->number == bla_number_floatexp;
    int rwords = fe ? 4 : 2;
    memset(ab, 0, slots * 8 * sizeof(uint32_t));
    memset(r, 0, slots * (size_t)rwords * sizeof(uint32_t));
    int64_t first = (int64_t)first_row * bla_texture_entries_per_row;
    int64_t last = first + (int64_t)slots < t->entries ? first + (int64_t)slots : t->entries;
    for (int64_t i = first; i < last; ++i)
    {
        uint32_t *o = &ab[(size_t)(i - first) * 8];
        uint32_t *q = &r[(size_t)(i - first) * rwords];
        if (fe)
        {
            const bla_entry_fe &e = t->fe[i];
            bla_put_double(&o[0], e.a.x);
            bla_put_double(&o[2], e.a.y);
            bla_put_double(&o[4], e.b.x);
            bla_put_double(&o[6], e.b.y);
            float m = bla_float_down(e.r.m);
            memcpy(&q[0], &m, sizeof(m));
            q[1] = (uint32_t)e.r.e;
            q[2] = (uint32_t)e.a.e;
            q[3] = (uint32_t)e.b.e;
        }
        else
        {
            const bla_entry &e = t->d[i];
            bla_put_double(&o[0], e.a.x);
            bla_put_double(&o[2], e.a.y);
            bla_put_double(&o[4], e.b.x);
            bla_put_double(&o[6], e.b.y);
            bla_put_double(&q[0], e.r);
        }
    }
}

void bla_pack(const struct bla_table *t, uint32_t *ab, uint32_t *r)
{
    bla_pack_rows(t, 0, bla_texture_rows(t), ab, r);
}
