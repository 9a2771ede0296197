// A flight from one view to another in a given time: the radius changes
// geometrically and the target point glides to the centre of the window.
#include "flight.h"

#include <math.h>
#include <string.h>

#include "utility.h"

void flight_begin(struct flight *f, const mpfr_t from_x, const mpfr_t from_y, const mpfr_t from_r,
                  const mpfr_t to_x, const mpfr_t to_y, const mpfr_t to_r, double start,
                  double seconds)
{
    flight_end(f);
    number_init_copy(f->from_x, from_x);
    number_init_copy(f->from_y, from_y);
    number_init_copy(f->from_r, from_r);
    number_init_copy(f->to_x, to_x);
    number_init_copy(f->to_y, to_y);
    number_init_copy(f->to_r, to_r);
    mpfr_t q;
    mpfr_init2(q, 64);
    mpfr_div(q, to_r, from_r, MPFR_RNDN);
    mpfr_log2(q, q, MPFR_RNDN);
    f->log2_ratio = mpfr_get_d(q, MPFR_RNDN);
    mpfr_clear(q);
    f->start = start;
    f->seconds = seconds;
    f->active = true;
}

void flight_end(struct flight *f)
{
    if (f->active)
    {
        mpfr_clears(f->from_x, f->from_y, f->from_r, f->to_x, f->to_y, f->to_r, (mpfr_ptr)0);
    }
    memset(f, 0, sizeof(*f));
}

// centre = to + (from - to) * g at the precision of `centre`.
static void glide(mpfr_t centre, const mpfr_t from, const mpfr_t to, const mpfr_t g)
{
    mpfr_t d;
    mpfr_init2(d, mpfr_get_prec(centre));
    mpfr_sub(d, from, to, MPFR_RNDN);
    mpfr_mul(d, d, g, MPFR_RNDN);
    mpfr_add(centre, to, d, MPFR_RNDN);
    mpfr_clear(d);
}

bool flight_view(const struct flight *f, double now, int height, mpfr_t cx, mpfr_t cy, mpfr_t r)
{
    double t = f->seconds > 0 ? (now - f->start) / f->seconds : 1;
    if (!(t < 1))
    {
        number_copy(cx, f->to_x);
        number_copy(cy, f->to_y);
        number_copy(r, f->to_r);
        return true;
    }
    t = t > 0 ? t : 0;
    // Eased in and out: the motion starts and ends at rest.
    double u = t * t * (3 - 2 * t);
    // r = from_r * 2^(u log2_ratio), the power split into an exact power of
    // two and a factor in [1, 2).
    double e = u * f->log2_ratio;
    double whole = floor(e);
    mpfr_set_prec(r, mpfr_get_prec(f->from_r));
    mpfr_mul_d(r, f->from_r, exp2(e - whole), MPFR_RNDN);
    mpfr_mul_2si(r, r, (long)whole, MPFR_RNDN);
    // The target's offset from the centre in window units is (1 - u) times
    // its offset at the start: centre = to + (from - to) (1 - u) r / from_r.
    mpfr_t g;
    mpfr_init2(g, 64);
    mpfr_div(g, r, f->from_r, MPFR_RNDN);
    mpfr_mul_d(g, g, 1 - u, MPFR_RNDN);
    mpfr_prec_t p = max(53, view_bits(f->to_x, f->to_y, r, height));
    mpfr_prec_t wp = p + 16;
    mpfr_set_prec(cx, wp);
    mpfr_set_prec(cy, wp);
    glide(cx, f->from_x, f->to_x, g);
    glide(cy, f->from_y, f->to_y, g);
    mpfr_prec_round(cx, p, MPFR_RNDN);
    mpfr_prec_round(cy, p, MPFR_RNDN);
    mpfr_clear(g);
    return false;
}
