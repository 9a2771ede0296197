// The description of one image: view, method, size and colouring settings.
#include "render_options.h"

#include <string.h>

#include "shader.h"
#include "utility.h"

void render_options_init(struct render_options *o)
{
    memset(o, 0, sizeof(*o));
    o->method = render_method_fp32;
    o->rebase = true;
    o->bla = true;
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

void render_options_set_location(struct render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r)
{
    int bits = pxbits(r, o->height);
    if (bits <= 23)
    {
        o->method = render_method_fp32;
    }
    else if (bits <= 52)
    {
        o->method = render_method_fp64;
    }
    else
    {
        o->method = render_method_fpxx;
    }
    if (!FP64)
    {
        o->method = render_method_fp32;
    }
    mpfr_set_prec(o->centerx, mpfr_get_prec(cx));
    mpfr_set_prec(o->centery, mpfr_get_prec(cy));
    mpfr_set_prec(o->radius, mpfr_get_prec(r));
    mpfr_set(o->centerx, cx, MPFR_RNDN);
    mpfr_set(o->centery, cy, MPFR_RNDN);
    mpfr_set(o->radius, r, MPFR_RNDN);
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
}
