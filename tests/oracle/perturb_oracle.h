// CPU perturbation oracles for deep views, independent of the GPU engine:
// - a reference orbit iterated in MPFR and kept in long double and floatexp;
// - plain perturbation with rebasing in long double (reaches about 1e-4900),
//   checked against direct MPFR iteration by the tests;
// - perturbation with rebasing and bilinear steps from a table of bla.h, in
//   doubles or floatexp numbers: the design reference of the GPU iteration.
// All follow one convention: iterate n is W_n = Z_m + z, W_1 = c, a pixel
// escapes at the first n with |W_n|^2 > er2, its smooth count is
// n + 1 - clamp(log2(ln |W_n|^2 / ln er2), 0.00001, 0.99999).
#pragma once

#include <math.h>
#include <stdint.h>

#include <utility>
#include <vector>

#include <mpfr.h>

#include "bla.h"
#include "floatexp.h"

namespace oracle {

// The squared escape radius, written out independently of the engine.
const double er2 = 363408.7490014126;

struct orbit
{
    std::vector<long double> x, y; // Z_0 .. Z_M
    std::vector<double> zd;        // the same as doubles, interleaved
    std::vector<fecomplex> zfe;    // the same as floatexp numbers
    int length;                    // M
};

// Z_0 = 0 .. Z_M of the reference c at `prec` bits; stops early once Z
// escapes (M is then the escaped iterate).
inline orbit reference(const mpfr_t cx, const mpfr_t cy, mpfr_prec_t prec, int maxiter)
{
    orbit o;
    mpfr_t x, y, x2, y2, t;
    mpfr_inits2(prec, x, y, x2, y2, t, (mpfr_ptr)0);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    for (int m = 0;; ++m)
    {
        o.x.push_back(mpfr_get_ld(x, MPFR_RNDN));
        o.y.push_back(mpfr_get_ld(y, MPFR_RNDN));
        o.zd.push_back(mpfr_get_d(x, MPFR_RNDN));
        o.zd.push_back(mpfr_get_d(y, MPFR_RNDN));
        o.zfe.push_back(fec_from_mpfr(x, y));
        double m2 = (double)(o.x.back() * o.x.back() + o.y.back() * o.y.back());
        if (m == maxiter || m2 > er2)
        {
            o.length = m;
            break;
        }
        mpfr_sqr(x2, x, MPFR_RNDN);
        mpfr_sqr(y2, y, MPFR_RNDN);
        mpfr_mul(t, x, y, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(y, t, cy, MPFR_RNDN);
        mpfr_sub(x, x2, y2, MPFR_RNDN);
        mpfr_add(x, x, cx, MPFR_RNDN);
    }
    mpfr_clears(x, y, x2, y2, t, (mpfr_ptr)0);
    return o;
}

struct pixel
{
    bool escaped;
    int n;           // escaped iterate, or the iterations done
    double smooth;   // smooth count when escaped
    double de;       // ln|W|^2 |W| / |J| in units of the scale s (see below)
    int64_t steps;   // loop turns: table steps plus plain iterations
    int64_t plain;   // plain iterations among them
    int rebases;     // times the deviation moved onto the orbit's start
    bool unfinished; // without rebasing the orbit ran out
};

inline double smooth_count(int n, double m2)
{
    double f = log2(log(m2) / log(er2));
    f = f < 0.00001 ? 0.00001 : f > 0.99999 ? 0.99999 : f;
    return n + 1 - f;
}

// |a| < |b| for long double complex numbers, safe from underflow of the
// squares: both are scaled by the same power of two first.
inline bool less_abs(long double ax, long double ay, long double bx, long double by)
{
    long double s = fmaxl(fmaxl(fabsl(ax), fabsl(ay)), fmaxl(fabsl(bx), fabsl(by)));
    if (s == 0)
    {
        return false;
    }
    int k = ilogbl(s);
    ax = scalbnl(ax, -k);
    ay = scalbnl(ay, -k);
    bx = scalbnl(bx, -k);
    by = scalbnl(by, -k);
    return ax * ax + ay * ay < bx * bx + by * by;
}

// Plain perturbation of the pixel at offset (cx, cy) from the reference, in
// long double, with rebasing when `rebase`. The derivative J = dW/dc is kept
// scaled as J s (s, a power of two near the pixel spacing, keeps it in range).
inline pixel plain(const orbit &o, long double cx, long double cy, int maxiter, bool rebase,
                   long double s)
{
    pixel p = {false, 0, 0, 0, 0, 0, 0, false};
    long double zx = 0, zy = 0, jx = 0, jy = 0;
    int m = 0;
    for (int n = 1; n <= maxiter; ++n)
    {
        long double Zx = o.x[m], Zy = o.y[m];
        long double wx = Zx + zx, wy = Zy + zy;
        // J <- 2 W J + s
        long double tx = 2 * (wx * jx - wy * jy) + s;
        jy = 2 * (wx * jy + wy * jx);
        jx = tx;
        // z <- 2 Z z + z^2 + c
        long double nx = 2 * (Zx * zx - Zy * zy) + (zx * zx - zy * zy) + cx;
        zy = 2 * (Zx * zy + Zy * zx) + 2 * zx * zy + cy;
        zx = nx;
        m += 1;
        p.steps += 1;
        p.plain += 1;
        wx = o.x[m] + zx;
        wy = o.y[m] + zy;
        long double m2 = wx * wx + wy * wy;
        if (m2 > er2)
        {
            p.escaped = true;
            p.n = n;
            p.smooth = smooth_count(n, (double)m2);
            p.de = (double)(logl(m2) * sqrtl(m2) / hypotl(jx, jy));
            return p;
        }
        bool end = m == o.length;
        if (rebase && (end || less_abs(wx, wy, zx, zy)))
        {
            zx = wx;
            zy = wy;
            m = 0;
            p.rebases += 1;
        }
        else if (end)
        {
            p.n = n;
            p.unfinished = true;
            return p;
        }
    }
    p.n = maxiter;
    return p;
}

// The arithmetic of the table iteration for both number types.
struct dc
{
    double x, y;
};
inline dc c_add(dc a, dc b)
{
    return dc{a.x + b.x, a.y + b.y};
}
inline fecomplex c_add(fecomplex a, fecomplex b)
{
    return fec_add(a, b);
}
inline dc c_mul(dc a, dc b)
{
    return dc{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}
inline fecomplex c_mul(fecomplex a, fecomplex b)
{
    return fec_mul(a, b);
}
inline dc c_sqr(dc a)
{
    return dc{a.x * a.x - a.y * a.y, 2 * a.x * a.y};
}
inline fecomplex c_sqr(fecomplex a)
{
    return fec_sqr(a);
}
inline dc c_twice(dc a)
{
    return dc{2 * a.x, 2 * a.y};
}
inline fecomplex c_twice(fecomplex a)
{
    return a.x == 0 && a.y == 0 ? a : fecomplex{a.x, a.y, a.e + 1};
}
// |a|^2 as a double (infinite or zero outside the range).
inline double c_norm(dc a)
{
    return a.x * a.x + a.y * a.y;
}
inline double c_norm(fecomplex a)
{
    return fe_to_double(fec_norm(a));
}
// |a| < |b|, exactly for floatexp, and for doubles scaled like less_abs.
inline bool c_less(dc a, dc b)
{
    return less_abs(a.x, a.y, b.x, b.y);
}
inline bool c_less(fecomplex a, fecomplex b)
{
    return fe_cmp(fec_norm(a), fec_norm(b)) < 0;
}
// |re a| + |im a| < r: the validity test of a table step, a bound of |a|
// from above, with no square to underflow.
inline bool c_inside(dc a, double r)
{
    return fabs(a.x) + fabs(a.y) < r;
}
inline bool c_inside(fecomplex a, floatexp r)
{
    return fe_cmp(fec_l1(a), r) < 0;
}
inline dc orbit_value(const orbit &o, int m, dc)
{
    return dc{o.zd[2 * (size_t)m], o.zd[2 * (size_t)m + 1]};
}
inline fecomplex orbit_value(const orbit &o, int m, fecomplex)
{
    return o.zfe[(size_t)m];
}
inline const bla_entry *entry(const bla_table *t, int level, int64_t j, dc)
{
    return bla_at(t, level, j);
}
inline const bla_entry_fe *entry(const bla_table *t, int level, int64_t j, fecomplex)
{
    return bla_at_fe(t, level, j);
}
inline dc as_c(bla_dcomplex a, dc)
{
    return dc{a.x, a.y};
}
inline fecomplex as_c(fecomplex a, fecomplex)
{
    return a;
}
inline dc c_zero(dc)
{
    return dc{0, 0};
}
inline fecomplex c_zero(fecomplex)
{
    return fec_from_doubles(0, 0);
}

// Perturbation with rebasing (when `rebase`: when |W| < |z|, and at the
// orbit's end) and table steps (when t is not null): at reference index m >= 1
// the longest stored step that starts there (levels up to the trailing zero bits of m - 1) and
// admits z is taken; otherwise one plain iteration. C is dc or fecomplex and must match the table's
// number type. The derivative is kept scaled as J s. With `wrap` (an orbit
// that ends where it has closed a cycle) a point at the end goes on at index
// wrap->first with its deviation plus wrap->second (Z_M - Z_wrap) instead.
template <class C>
pixel with_table(const orbit &o, const bla_table *t, C c, int maxiter, bool rebase, C s,
                 const std::pair<int, C> *wrap = nullptr)
{
    pixel p = {false, 0, 0, 0, 0, 0, 0, false};
    C z = c_zero(c), j = c_zero(c);
    int m = 0;
    int n = 0;
    while (n < maxiter)
    {
        p.steps += 1;
        bool stepped = false;
        if (t && m >= 1)
        {
            int top = m - 1 == 0 ? t->levels - 1 : __builtin_ctz((unsigned)(m - 1));
            if (top > t->levels - 1)
            {
                top = t->levels - 1;
            }
            for (int level = top; level >= t->first_level && !stepped; --level)
            {
                int64_t k = (int64_t)(m - 1) >> level;
                int l = 1 << level;
                if (k >= t->count[level] || n + l > maxiter)
                {
                    continue;
                }
                const auto *e = entry(t, level, k, c);
                if (c_inside(z, e->r))
                {
                    z = c_add(c_mul(as_c(e->a, c), z), c_mul(as_c(e->b, c), c));
                    j = c_add(c_mul(as_c(e->a, c), j), c_mul(as_c(e->b, c), s));
                    m += l;
                    n += l;
                    stepped = true;
                }
            }
        }
        if (!stepped)
        {
            C Z = orbit_value(o, m, c);
            C w = c_add(Z, z);
            j = c_add(c_twice(c_mul(w, j)), s);
            z = c_add(c_add(c_twice(c_mul(Z, z)), c_sqr(z)), c);
            m += 1;
            n += 1;
            p.plain += 1;
        }
        C w = c_add(orbit_value(o, m, c), z);
        double m2 = c_norm(w);
        if (m2 > er2)
        {
            p.escaped = true;
            p.n = n;
            p.smooth = smooth_count(n, m2);
            // the derivative in floatexp-safe form: |W| ln|W|^2 / |J s|
            p.de = log(m2) * sqrt(m2) / sqrt(c_norm(j));
            return p;
        }
        bool end = m == o.length;
        if (rebase && end && wrap)
        {
            z = c_add(wrap->second, z);
            m = wrap->first;
        }
        else if (rebase && (end || c_less(w, z)))
        {
            z = w;
            m = 0;
            p.rebases += 1;
        }
        else if (end)
        {
            p.n = n;
            p.unfinished = true;
            return p;
        }
    }
    p.n = maxiter;
    return p;
}

} // namespace oracle
