// The description of one image: view, method, size and colouring settings.
#include "render_options.h"

#include <float.h>
#include <string.h>

#include "shader.h"
#include "utility.h"

void render_options_init(struct render_options *o)
{
    memset(o, 0, sizeof(*o));
    o->method = render_method_fp32;
    o->rebase = true;
    o->bla = true;
    colour_init(&o->colour);
    mpfr_init2(o->centerx, 53);
    mpfr_init2(o->centery, 53);
    mpfr_init2(o->radius, 53);
}

void render_options_end(struct render_options *o)
{
    mpfr_clear(o->centerx);
    mpfr_clear(o->centery);
    mpfr_clear(o->radius);
}

// Largest extent (|centre| plus the half-width in the plane) a direct method
// takes: the first iterate, the point itself, is then squared without overflow
// (2^120 in single, 2^1000 in double precision) and seen to escape. For
// perturbation the same bound holds for the radius: pixel offsets and their
// squares are doubles, while the centre stays in arbitrary precision.
static const long fp32_max_exponent = 60;
static const long fp64_max_exponent = 500;

// The view's reach in the plane from 0 along either axis, and its radius
// stretched to the wider side, both rounded up at 53 bits.
static void view_extent(mpfr_t extent, mpfr_t half_side, const mpfr_t cx, const mpfr_t cy,
                        const mpfr_t r, int width, int height)
{
    double aspect = height > 0 && width > height ? (double)width / height : 1.0;
    mpfr_mul_d(half_side, r, aspect, MPFR_RNDU);
    mpfr_abs(extent, cx, MPFR_RNDU);
    if (mpfr_cmpabs(cy, extent) > 0)
    {
        mpfr_abs(extent, cy, MPFR_RNDU);
    }
    mpfr_add(extent, extent, half_side, MPFR_RNDU);
}

// True when |x| < 2^e.
static bool below_power_of_two(const mpfr_t x, long e)
{
    return mpfr_zero_p(x) || (mpfr_number_p(x) && mpfr_get_exp(x) <= e);
}

bool render_method_for_view(enum render_method_t *method, const mpfr_t cx, const mpfr_t cy,
                            const mpfr_t r, int width, int height, bool fp64)
{
    mpfr_t extent, half_side;
    mpfr_inits2(53, extent, half_side, (mpfr_ptr)0);
    view_extent(extent, half_side, cx, cy, r, width, height);
    // Without double precision a deep view is still drawn in single precision,
    // coarsely, as long as neighbouring pixels stay apart in floats at all.
    bool fp32_range = below_power_of_two(extent, fp32_max_exponent) &&
                      2 * mpfr_get_d(r, MPFR_RNDN) / height >= FLT_MIN;
    bool fp64_range = below_power_of_two(extent, fp64_max_exponent);
    bool fpxx_range = below_power_of_two(half_side, fp64_max_exponent);
    mpfr_clears(extent, half_side, (mpfr_ptr)0);
    if (!fp64)
    {
        *method = render_method_fp32;
        return fp32_range;
    }
    int bits = view_bits(cx, cy, r, height);
    if (bits <= 23 && fp32_range)
    {
        *method = render_method_fp32;
    }
    else if (bits <= 52 && fp64_range)
    {
        *method = render_method_fp64;
    }
    else
    {
        *method = render_method_fpxx;
        return fpxx_range;
    }
    return true;
}

void render_log_view_out_of_range(enum log_level_t level, const mpfr_t cx, const mpfr_t cy,
                                  const mpfr_t r, int width, int height, bool fp64)
{
    if (fp64)
    {
        log_message(level, "view radius %Re is too large for every render method (at most 2^%ld "
                           "across the wider side)\n",
                    r, fp64_max_exponent);
        return;
    }
    mpfr_t extent, half_side;
    mpfr_inits2(53, extent, half_side, (mpfr_ptr)0);
    view_extent(extent, half_side, cx, cy, r, width, height);
    if (!below_power_of_two(half_side, fp32_max_exponent))
    {
        log_message(level, "view radius %Re is too large for single precision, the only render "
                           "method without double precision\n",
                    r);
    }
    else if (!below_power_of_two(extent, fp32_max_exponent))
    {
        log_message(level, "view centre %Re + %Re i is too far out for single precision, the "
                           "only render method without double precision\n",
                    cx, cy);
    }
    else
    {
        log_message(level, "view radius %Re is too small for single precision, the only render "
                           "method without double precision\n",
                    r);
    }
    mpfr_clears(extent, half_side, (mpfr_ptr)0);
}

bool render_options_set_location(struct render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r)
{
    enum render_method_t method;
    if (!render_method_for_view(&method, cx, cy, r, o->width, o->height, FP64))
    {
        return false;
    }
    o->method = method;
    mpfr_set_prec(o->centerx, mpfr_get_prec(cx));
    mpfr_set_prec(o->centery, mpfr_get_prec(cy));
    mpfr_set_prec(o->radius, mpfr_get_prec(r));
    mpfr_set(o->centerx, cx, MPFR_RNDN);
    mpfr_set(o->centery, cy, MPFR_RNDN);
    mpfr_set(o->radius, r, MPFR_RNDN);
    return true;
}

void render_options_copy(struct render_options *o, const struct render_options *p)
{
    o->method = p->method;
    o->calculate_de = p->calculate_de;
    o->series_approx = p->series_approx;
    o->rebase = p->rebase;
    o->bla = p->bla;
    mpfr_set_prec(o->centerx, mpfr_get_prec(p->centerx));
    mpfr_set_prec(o->centery, mpfr_get_prec(p->centery));
    mpfr_set_prec(o->radius, mpfr_get_prec(p->radius));
    mpfr_set(o->centerx, p->centerx, MPFR_RNDN);
    mpfr_set(o->centery, p->centery, MPFR_RNDN);
    mpfr_set(o->radius, p->radius, MPFR_RNDN);
    o->weight = p->weight;
    o->max_glitch = p->max_glitch;
    o->sharpness = p->sharpness;
    o->show_de = p->show_de;
    o->show_glitches = p->show_glitches;
    o->width = p->width;
    o->height = p->height;
    o->win_width = p->win_width;
    o->win_height = p->win_height;
    colour_copy(&o->colour, &p->colour);
}
