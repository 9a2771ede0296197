// The colour a pixel of the program's images should have, computed by a plain
// MPFR iteration that shares no code with the program.
#include "cpu_pixel.h"

#include <math.h>

#include <mpfr.h>

// Iterates the point of pixel (i, j) for at most `cap` iterations with the
// program's escape radius, in MPFR at `bits`. Returns -1 when it does not
// escape, else the grey level the distance estimate colouring gives it
// (weight 0): 255 tanh(clamp(d / 2, 0, 4)) with d the estimate in pixels.
int cpu_grey(const char *cx, const char *cy, const char *r, int width, int height, int i, int j,
             mpfr_prec_t bits, int cap)
{
    mpfr_t x, y, zx, zy, dx, dy, t, u, radius;
    mpfr_inits2(bits, x, y, zx, zy, dx, dy, t, u, radius, (mpfr_ptr)0);
    mpfr_set_str(radius, r, 10, MPFR_RNDN);
    mpfr_set_str(x, cx, 10, MPFR_RNDN);
    mpfr_set_str(y, cy, 10, MPFR_RNDN);
    // pixel centre: x + r (2i + 1 - width) / height, y + r (height - 2j - 1) / height
    mpfr_mul_si(t, radius, 2 * i + 1 - width, MPFR_RNDN);
    mpfr_div_si(t, t, height, MPFR_RNDN);
    mpfr_add(x, x, t, MPFR_RNDN);
    mpfr_mul_si(t, radius, height - 2 * j - 1, MPFR_RNDN);
    mpfr_div_si(t, t, height, MPFR_RNDN);
    mpfr_add(y, y, t, MPFR_RNDN);
    mpfr_set_zero(zx, 1);
    mpfr_set_zero(zy, 1);
    mpfr_set_zero(dx, 1);
    mpfr_set_zero(dy, 1);
    bool escaped = false;
    for (int n = 0; n < cap && !escaped; ++n)
    {
        // dz = 2 z dz + 1, from the z before this iteration
        mpfr_mul(t, zx, dx, MPFR_RNDN);
        mpfr_mul(u, zy, dy, MPFR_RNDN);
        mpfr_sub(t, t, u, MPFR_RNDN);
        mpfr_mul(u, zx, dy, MPFR_RNDN);
        mpfr_mul(dy, zy, dx, MPFR_RNDN);
        mpfr_add(dy, dy, u, MPFR_RNDN);
        mpfr_mul_2ui(dy, dy, 1, MPFR_RNDN);
        mpfr_mul_2ui(dx, t, 1, MPFR_RNDN);
        mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
        mpfr_sqr(t, zx, MPFR_RNDN);
        mpfr_sqr(u, zy, MPFR_RNDN);
        mpfr_mul(zy, zx, zy, MPFR_RNDN);
        mpfr_mul_2ui(zy, zy, 1, MPFR_RNDN);
        mpfr_add(zy, zy, y, MPFR_RNDN);
        mpfr_sub(zx, t, u, MPFR_RNDN);
        mpfr_add(zx, zx, x, MPFR_RNDN);
        mpfr_sqr(t, zx, MPFR_RNDN);
        mpfr_sqr(u, zy, MPFR_RNDN);
        mpfr_add(t, t, u, MPFR_RNDN);
        escaped = mpfr_cmp_d(t, 363408.7490014126) > 0;
    }
    int level = -1;
    if (escaped)
    {
        double z2 = mpfr_get_d(t, MPFR_RNDN);
        mpfr_sqr(t, dx, MPFR_RNDN);
        mpfr_sqr(u, dy, MPFR_RNDN);
        mpfr_add(t, t, u, MPFR_RNDN);
        // |dz| is huge at depth: take the ratio in MPFR before going to doubles
        mpfr_ui_div(t, 1, t, MPFR_RNDN);
        mpfr_mul_d(t, t, z2, MPFR_RNDN);
        mpfr_sqrt(t, t, MPFR_RNDN);
        mpfr_div(t, t, radius, MPFR_RNDN);
        double d = log(z2) * mpfr_get_d(t, MPFR_RNDN) * height / 2;
        double c = d / 2 < 0 ? 0 : d / 2 > 4 ? 4 : d / 2;
        level = (int)(255 * tanh(c));
    }
    mpfr_clears(x, y, zx, zy, dx, dy, t, u, radius, (mpfr_ptr)0);
    return level;
}

// The colour the program gives pixels that did not escape: (1.0, 0.7, 0.0).
bool unescaped_colour(const unsigned char *p)
{
    return p[0] == 255 && p[1] >= 175 && p[1] <= 181 && p[2] == 0;
}

