// View geometry: pixel positions to points of the plane, and the precision a
// view needs.
#include "utility.h"

#include <assert.h>
#include <float.h>
#include <math.h>
#include <string.h>

int max(int a, int b)
{
    return a > b ? a : b;
}

void number_init_copy(mpfr_t to, const mpfr_t from)
{
    mpfr_init2(to, mpfr_get_prec(from));
    mpfr_set(to, from, MPFR_RNDN);
}

// Unlike number_init_copy, this needs `to` to be initialised already.
void number_copy(mpfr_t to, const mpfr_t from)
{
    // mpfr_set_prec discards the value held, so copying a number onto itself would lose it.
    if (to != from)
    {
        mpfr_set_prec(to, mpfr_get_prec(from));
        mpfr_set(to, from, MPFR_RNDN);
    }
}

// The logarithm is taken in MPFR because a radius such as 1e-400 would underflow to 0 as a double,
// while its logarithm, about -1329, fits easily.
static double log2_radius(const mpfr_t radius)
{
    mpfr_t l;
    mpfr_init2(l, 53);
    mpfr_log2(l, radius, MPFR_RNDN);
    double d = mpfr_get_d(l, MPFR_RNDN);
    mpfr_clear(l);
    return d;
}

int pxbits(const mpfr_t radius, double height)
{
    double l = log2_radius(radius);
    double h = ceil(log2(height));
    // A radius of 1.5 at 180 pixels gives 2 + 8 - 0 = 10 bits; each halving of the radius adds
    // one.
    return (int)(2 + h - floor(l));
}

void pixel_coordinate(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                      const mpfr_t centery, const mpfr_t radius, double i, double j)
{
    mpfr_set_prec(x, mpfr_get_prec(centerx) + 8);
    mpfr_set_prec(y, mpfr_get_prec(centery) + 8);
    // Both axes divide by the height, which keeps pixels square: at 320x180, i = 0 gives u =
    // -1.78, and i = 160 gives 0, the centre.
    double u = 2 * (i - width * 0.5) / height;
    mpfr_mul_d(x, radius, u, MPFR_RNDN);
    mpfr_add(x, x, centerx, MPFR_RNDN);
    // Rows count downwards but the imaginary axis points up, so j = 0 gives v = 1.
    double v = 2 * (height * 0.5 - j) / height;
    mpfr_mul_d(y, radius, v, MPFR_RNDN);
    mpfr_add(y, y, centery, MPFR_RNDN);
}

double expmap_scale(int width, int height)
{
    return (double)width / (M_PI * (double)(height > 0 ? height : 1));
}

double expmap_reach(int width, int height)
{
    return 2 * expmap_scale(width, height);
}

double view_reach(int width, int height, bool expmap)
{
    if (expmap)
    {
        return expmap_reach(width, height);
    }
    double aspect = height > 0 ? (double)width / height : 1.0;
    return sqrt(aspect * aspect + 1.0);
}

void expmap_unit(int width, int height, int x, int y, double *ux, double *uy)
{
    double f = exp2((double)y / (double)(height > 0 ? height : 1));
    double scale = expmap_scale(width, height);
    // the angle reduced to the first quarter turn, so that the axes are exact
    long w = width > 0 ? width : 1;
    // The second modulo wraps negative columns too: with w = 8, x = -1 becomes 7.
    long q = ((long)x % w + w) % w;
    // With w = 8 and q = 3, quarter is 1 and rest is 1: 45 degrees past the first quarter turn,
    // 135 in all.
    int quarter = (int)(4 * q / w);
    double rest = (double)q - (double)quarter * (double)w / 4;
    double a = 2 * M_PI * rest / (double)w;
    double c = cos(a), s = sin(a);
    if (rest == 0)
    {
        c = 1;
        s = 0;
    }
    // Each entry turns (c, s) by a further 90 degrees, using only swaps and sign changes, so no
    // rounding is added.
    double rx[4] = {c, -s, -c, s};
    double ry[4] = {s, c, -s, -c};
    // in this order, as the GPU forms it from its table of columns and rows
    *ux = scale * rx[quarter] * f;
    *uy = scale * ry[quarter] * f;
}

void expmap_coordinate(mpfr_t x, mpfr_t y, int width, int height, const mpfr_t centerx,
                       const mpfr_t centery, const mpfr_t radius, int i, int j)
{
    mpfr_set_prec(x, mpfr_get_prec(centerx) + 8);
    mpfr_set_prec(y, mpfr_get_prec(centery) + 8);
    double u = 0, v = 0;
    // expmap_unit counts rows from the bottom, so the last row, j = height - 1, becomes y = 0, the
    // innermost ring.
    expmap_unit(width, height, i, height - 1 - j, &u, &v);
    mpfr_mul_d(x, radius, u, MPFR_RNDN);
    mpfr_add(x, x, centerx, MPFR_RNDN);
    mpfr_mul_d(y, radius, v, MPFR_RNDN);
    mpfr_add(y, y, centery, MPFR_RNDN);
}

void number_clear(mpfr_t x)
{
    // A zeroed number has precision 0, which no initialised number has.
    if (mpfr_get_prec(x) > 0)
    {
        mpfr_clear(x);
    }
    // Zeroing sets the precision back to 0, which makes a second call skip mpfr_clear.
    memset(x, 0, sizeof(mpfr_t));
}

bool radius_is_valid(const mpfr_t radius)
{
    return mpfr_number_p(radius) && mpfr_sgn(radius) > 0;
}

mpfr_prec_t precision_for_radius(const mpfr_t radius)
{
    assert(radius_is_valid(radius));
    double l = log2_radius(radius);
    double bits = 16 - l;
    // A radius of 1e-30 gives 16 + 99.66, rounded up to 116 bits; a radius of 1 needs only 16 and
    // gets 53.
    return (mpfr_prec_t)ceil(bits > 53 ? bits : 53);
}

int center_extra_bits(const mpfr_t cx, const mpfr_t cy)
{
    mpfr_exp_t e = 0;
    // Zero, NaN and infinity have no usable exponent, so only regular numbers are asked for
    // theirs.
    if (mpfr_regular_p(cx) && mpfr_get_exp(cx) > e)
    {
        e = mpfr_get_exp(cx);
    }
    if (mpfr_regular_p(cy) && mpfr_get_exp(cy) > e)
    {
        e = mpfr_get_exp(cy);
    }
    // MPFR mantissas lie in [1/2, 1), so 3.9 has exponent 2 and adds nothing, while 4 has exponent
    // 3 and adds one bit.
    return e > 2 ? (int)(e - 2) : 0;
}

int view_bits(const mpfr_t cx, const mpfr_t cy, const mpfr_t radius, double height)
{
    return pxbits(radius, height) + center_extra_bits(cx, cy);
}

bool view_too_deep(const mpfr_t radius, int height)
{
    // Negating >= makes a NaN spacing count as too deep as well.
    return !(pixel_spacing(radius, height) >= DBL_MIN);
}

double pixel_spacing(const mpfr_t radius, int height)
{
    return 2.0 * mpfr_get_d(radius, MPFR_RNDN) / (double)(height > 0 ? height : 1);
}

double periodicity_threshold(double spacing, double noise)
{
    double eps = ldexp(spacing, -10);
    return eps > noise ? eps : noise;
}
