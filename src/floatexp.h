// Numbers with an extended exponent: a double mantissa and a separate integer
// exponent, so that deep-zoom deviations, coefficients and radii keep their
// relative precision far below and above the double range.
//
// A real `floatexp` is m * 2^e with 0.5 <= |m| < 1, or zero (m = 0 with the
// exponent fe_zero_exponent, below every other one, so that magnitudes compare
// by exponent first). A complex `fecomplex` is (x + i y) * 2^e with one shared
// exponent and max(|x|, |y|) in [0.5, 1), or zero likewise. Exponents stay
// within +-2^30; values must be finite. Every operation rounds its mantissa
// arithmetic to nearest, like the double operations it is made of, and
// returns a normalised result. The GLSL twins (floatexp.glsl with the
// floatexp_fp32 or floatexp_fp64 prelude) compute the same in the same order.
#pragma once

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <mpfr.h>

// The exponent of zero.
static const int32_t fe_zero_exponent = -(1 << 30);
// Exponent differences beyond which the smaller addend cannot change a sum.
static const int fe_shift_max = 64;

struct floatexp
{
    double m;  // mantissa, 0.5 <= |m| < 1, or 0
    int32_t e; // exponent of two
};

struct fecomplex
{
    double x, y; // mantissas, max(|x|, |y|) in [0.5, 1), or both 0
    int32_t e;   // shared exponent of two
};

// 2^k as a double, exactly, for -1022 <= k <= 1023.
static inline double fe_pow2(int k)
{
    uint64_t bits = (uint64_t)(k + 1023) << 52;
    double d;
    memcpy(&d, &bits, sizeof(d));
    return d;
}

// The k with |d| = f * 2^k, 0.5 <= f < 1, read from the encoding of a normal,
// non-zero double d.
static inline int fe_exponent_of(double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof(bits));
    return (int)((bits >> 52) & 0x7ff) - 1022;
}

// m * 2^e normalised; m may be any finite double (subnormals included).
static inline floatexp fe_make(double m, int64_t e)
{
    if (m == 0)
    {
        return floatexp{0.0, fe_zero_exponent};
    }
    int k = fe_exponent_of(m);
    if (k == 1025)
    {
        // infinity or NaN passes through
        return floatexp{m, (int32_t)e};
    }
    if (k == -1022 || k >= 1023)
    {
        // subnormal or near the top of the range, where 2^-k is no normal
        // double: only conversions from doubles meet these
        int j = 0;
        m = frexp(m, &j);
        return floatexp{m, (int32_t)(e + j)};
    }
    return floatexp{m * fe_pow2(-k), (int32_t)(e + k)};
}

// (x + i y) * 2^e normalised; x and y may be any finite doubles.
static inline fecomplex fec_make(double x, double y, int64_t e)
{
    double s = fabs(x) > fabs(y) ? fabs(x) : fabs(y);
    if (s == 0)
    {
        return fecomplex{0.0, 0.0, fe_zero_exponent};
    }
    int k = fe_exponent_of(s);
    if (k == 1025)
    {
        return fecomplex{x, y, (int32_t)e};
    }
    if (k == -1022 || k >= 1023)
    {
        int j = 0;
        frexp(s, &j);
        return fecomplex{ldexp(x, -j), ldexp(y, -j), (int32_t)(e + j)};
    }
    double f = fe_pow2(-k);
    return fecomplex{x * f, y * f, (int32_t)(e + k)};
}

static inline floatexp fe_from_double(double d)
{
    return fe_make(d, 0);
}

// The nearest double: infinities beyond the double range, zeros or
// subnormals below it.
static inline double fe_to_double(floatexp a)
{
    return a.m == 0 ? 0.0 : ldexp(a.m, a.e);
}

static inline floatexp fe_neg(floatexp a)
{
    return floatexp{-a.m, a.e};
}

static inline floatexp fe_add(floatexp a, floatexp b)
{
    if (a.e < b.e)
    {
        floatexp t = a;
        a = b;
        b = t;
    }
    int d = a.e - b.e;
    if (d > fe_shift_max)
    {
        return a;
    }
    return fe_make(a.m + b.m * fe_pow2(-d), a.e);
}

static inline floatexp fe_sub(floatexp a, floatexp b)
{
    return fe_add(a, fe_neg(b));
}

static inline floatexp fe_mul(floatexp a, floatexp b)
{
    return fe_make(a.m * b.m, (int64_t)a.e + b.e);
}

static inline floatexp fe_sqr(floatexp a)
{
    return fe_make(a.m * a.m, 2 * (int64_t)a.e);
}

// a / b for non-zero b.
static inline floatexp fe_div(floatexp a, floatexp b)
{
    return fe_make(a.m / b.m, (int64_t)a.e - b.e);
}

// Square root of a non-negative a.
static inline floatexp fe_sqrt(floatexp a)
{
    if (a.m == 0)
    {
        return a;
    }
    // an even exponent halves exactly
    double m = (a.e & 1) ? a.m * 2.0 : a.m;
    int64_t e = (a.e & 1) ? (int64_t)a.e - 1 : a.e;
    return fe_make(sqrt(m), e / 2);
}

// -1, 0 or 1 as a < b, a == b, a > b.
static inline int fe_cmp(floatexp a, floatexp b)
{
    floatexp d = fe_sub(a, b);
    return (d.m > 0) - (d.m < 0);
}

// -1, 0 or 1 as |a| < |b|, |a| == |b|, |a| > |b|.
static inline int fe_cmp_abs(floatexp a, floatexp b)
{
    if (a.e != b.e)
    {
        return a.e < b.e ? -1 : 1;
    }
    double x = fabs(a.m), y = fabs(b.m);
    return (x > y) - (x < y);
}

static inline floatexp fe_min(floatexp a, floatexp b)
{
    return fe_cmp(a, b) <= 0 ? a : b;
}

static inline floatexp fe_max(floatexp a, floatexp b)
{
    return fe_cmp(a, b) >= 0 ? a : b;
}

// a * 2^k.
static inline floatexp fe_ldexp(floatexp a, int k)
{
    return a.m == 0 ? a : floatexp{a.m, a.e + k};
}

static inline fecomplex fec_from_doubles(double x, double y)
{
    return fec_make(x, y, 0);
}

// The complex number x + i y of two reals.
static inline fecomplex fec_from_floatexp(floatexp x, floatexp y)
{
    int32_t e = x.e > y.e ? x.e : y.e;
    int dx = e - x.e, dy = e - y.e;
    double mx = dx > fe_shift_max ? 0.0 : x.m * fe_pow2(-dx);
    double my = dy > fe_shift_max ? 0.0 : y.m * fe_pow2(-dy);
    return fec_make(mx, my, e);
}

static inline floatexp fec_real(fecomplex a)
{
    return fe_make(a.x, a.e);
}

static inline floatexp fec_imag(fecomplex a)
{
    return fe_make(a.y, a.e);
}

static inline fecomplex fec_neg(fecomplex a)
{
    return fecomplex{-a.x, -a.y, a.e};
}

static inline fecomplex fec_add(fecomplex a, fecomplex b)
{
    if (a.e < b.e)
    {
        fecomplex t = a;
        a = b;
        b = t;
    }
    int d = a.e - b.e;
    if (d > fe_shift_max)
    {
        return a;
    }
    double f = fe_pow2(-d);
    return fec_make(a.x + b.x * f, a.y + b.y * f, a.e);
}

static inline fecomplex fec_sub(fecomplex a, fecomplex b)
{
    return fec_add(a, fec_neg(b));
}

static inline fecomplex fec_mul(fecomplex a, fecomplex b)
{
    return fec_make(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x, (int64_t)a.e + b.e);
}

static inline fecomplex fec_sqr(fecomplex a)
{
    return fec_make(a.x * a.x - a.y * a.y, 2.0 * a.x * a.y, 2 * (int64_t)a.e);
}

// a times the real s.
static inline fecomplex fec_scale(fecomplex a, floatexp s)
{
    return fec_make(a.x * s.m, a.y * s.m, (int64_t)a.e + s.e);
}

// |a|^2.
static inline floatexp fec_norm(fecomplex a)
{
    return fe_make(a.x * a.x + a.y * a.y, 2 * (int64_t)a.e);
}

// |a|.
static inline floatexp fec_abs(fecomplex a)
{
    return fe_make(sqrt(a.x * a.x + a.y * a.y), a.e);
}

// |re a| + |im a|, a bound of |a| from above that needs no square.
static inline floatexp fec_l1(fecomplex a)
{
    return fe_make(fabs(a.x) + fabs(a.y), a.e);
}

// Rounds x to the nearest floatexp (NaN stays NaN in the mantissa).
floatexp fe_from_mpfr(const mpfr_t x);
// Sets x (at its own precision) to a, rounding to nearest.
void fe_to_mpfr(mpfr_t x, floatexp a);
// Rounds (x, y) to the nearest fecomplex, part by part.
fecomplex fec_from_mpfr(const mpfr_t x, const mpfr_t y);
// Sets (x, y) to a.
void fec_to_mpfr(mpfr_t x, mpfr_t y, fecomplex a);
