// Interactive view navigation: the user's view and pending requests, changed
// by abstract key and pointer actions.
#include "interact.h"

#include <math.h>
#include <string.h>

#include "logging.h"
#include "utility.h"

void interact_begin(int w, int h, const mpfr_t cx, const mpfr_t cy, const mpfr_t r, double weight,
                    bool show_glitches)
{
    memset(&interact, 0, sizeof(interact));
    colour_init(&interact.colour);
    interact.weight = weight;
    interact.width = w;
    interact.height = h;
    interact.show_glitches = show_glitches;
    mpfr_init2(interact.centerx, mpfr_get_prec(cx));
    mpfr_init2(interact.centery, mpfr_get_prec(cy));
    mpfr_init2(interact.radius, mpfr_get_prec(r));
    mpfr_set(interact.centerx, cx, MPFR_RNDN);
    mpfr_set(interact.centery, cy, MPFR_RNDN);
    mpfr_set(interact.radius, r, MPFR_RNDN);
}

static void clear_number(mpfr_t x)
{
    // A zeroed number has precision 0, which no initialised number has.
    if (mpfr_get_prec(x) > 0)
    {
        mpfr_clear(x);
    }
    memset(x, 0, sizeof(mpfr_t));
}

void interact_end(void)
{
    clear_number(interact.centerx);
    clear_number(interact.centery);
    clear_number(interact.radius);
}

void interact_reset(void)
{
    interact.quit = false;
    interact.save_screenshot = false;
    interact.updated = false;
}

void interact_coord(mpfr_t x, mpfr_t y, double px, double py)
{
    pixel_coordinate(x, y, interact.width, interact.height, interact.centerx, interact.centery,
                     interact.radius, px, py);
}

// Precision a centre (cx, cy) needs to tell the window's pixels apart.
static mpfr_prec_t center_precision(const mpfr_t cx, const mpfr_t cy)
{
    return max(53, view_bits(cx, cy, interact.radius, interact.height));
}

// Gives `to` the precision p and the value of `from`, which may be `to` itself.
static void set_at_precision(mpfr_t to, const mpfr_t from, mpfr_prec_t p)
{
    if (to == from)
    {
        mpfr_prec_round(to, p, MPFR_RNDN);
    }
    else
    {
        mpfr_set_prec(to, p);
        mpfr_set(to, from, MPFR_RNDN);
    }
}

void interact_set_view(const mpfr_t cx, const mpfr_t cy, const mpfr_t r)
{
    set_at_precision(interact.centerx, cx, mpfr_get_prec(cx));
    set_at_precision(interact.centery, cy, mpfr_get_prec(cy));
    set_at_precision(interact.radius, r, mpfr_get_prec(r));
}

void interact_center(const mpfr_t x, const mpfr_t y)
{
    mpfr_prec_t p = center_precision(x, y);
    set_at_precision(interact.centerx, x, p);
    set_at_precision(interact.centery, y, p);
    interact.updated = true;
}

void interact_translate(double dx, double dy)
{
    mpfr_t x, y;
    mpfr_init2(x, 53);
    mpfr_init2(y, 53);
    interact_coord(x, y, interact.width * 0.5 + dx, interact.height * 0.5 + dy);
    interact_center(x, y);
    mpfr_clear(x);
    mpfr_clear(y);
}

// centre = centre * g + point * (1 - g) at precision p; `point` may be the
// centre itself.
static void move_towards(mpfr_t center, const mpfr_t point, double g, mpfr_prec_t p)
{
    mpfr_t t;
    mpfr_init2(t, p);
    mpfr_mul_d(t, point, 1 - g, MPFR_RNDN);
    mpfr_mul_d(center, center, g, MPFR_RNDN);
    mpfr_add(center, center, t, MPFR_RNDN);
    mpfr_clear(t);
}

void interact_zoom_about(const mpfr_t x, const mpfr_t y, double factor)
{
    double g = pow(0.7071067811865476, factor);
    mpfr_mul_d(interact.radius, interact.radius, g, MPFR_RNDN);
    mpfr_prec_t p = center_precision(interact.centerx, interact.centery);
    mpfr_prec_round(interact.centerx, p, MPFR_RNDN);
    mpfr_prec_round(interact.centery, p, MPFR_RNDN);
    // The point keeps its place in the window while the view scales about it.
    move_towards(interact.centerx, x, g, p);
    move_towards(interact.centery, y, g, p);
    interact.updated = true;
}

void interact_zoom(double factor)
{
    interact_zoom_about(interact.centerx, interact.centery, factor);
}

// Shift multiplies a step by 5, Ctrl by 10.
static double step_factor(bool shift, bool ctrl)
{
    return (ctrl ? 10 : 1) * (shift ? 5 : 1);
}

void interact_mouse(enum button b, double x, double y, bool shift, bool ctrl)
{
    double factor = step_factor(shift, ctrl);
    mpfr_t vx, vy;
    mpfr_init2(vx, 53);
    mpfr_init2(vy, 53);
    interact_coord(vx, vy, x, y);
    switch (b)
    {
    case b_middle:
        interact_center(vx, vy);
        break;
    case b_left:
    case b_up:
        interact_zoom_about(vx, vy, factor);
        break;
    case b_right:
    case b_down:
        interact_zoom_about(vx, vy, -factor);
        break;
    }
    mpfr_clear(vx);
    mpfr_clear(vy);
}

void interact_keyboard(enum key k, bool shift, bool ctrl)
{
    double factor = step_factor(shift, ctrl);
    switch (k)
    {
    case k_quit:
        interact.quit = true;
        break;
    case k_show_glitches:
        interact.show_glitches = !interact.show_glitches;
        log_message(LOG_NOTICE, "show glitches: %s\n", interact.show_glitches ? "yes" : "no");
        break;
    case k_zoom_in:
        interact_zoom(factor);
        break;
    case k_zoom_out:
        interact_zoom(-factor);
        break;
    case k_save_screenshot:
        interact.save_screenshot = true;
        break;
    case k_weight_0:
        // The digit keys run 1 to 9 then 0 along the keyboard: -4 up to 5.
        interact.weight = 5;
        break;
    case k_weight_1:
    case k_weight_2:
    case k_weight_3:
    case k_weight_4:
    case k_weight_5:
    case k_weight_6:
    case k_weight_7:
    case k_weight_8:
    case k_weight_9:
        interact.weight = (int)k - (int)k_weight_1 - 4;
        break;
    case k_left:
        interact_translate(-10 * factor, 0);
        break;
    case k_right:
        interact_translate(10 * factor, 0);
        break;
    case k_up:
        interact_translate(0, -10 * factor);
        break;
    case k_down:
        interact_translate(0, 10 * factor);
        break;
    }
}

void interact_set_colour(const struct colour *c)
{
    colour_copy(&interact.colour, c);
    interact.cycling = 0;
}

void interact_colour_key(enum colour_key k, bool shift)
{
    struct colour *c = &interact.colour;
    switch (k)
    {
    case ck_palette:
    {
        int n = 0;
        const char *const *names = palette_builtin_names(&n);
        int b = palette_builtin_index(&c->palette);
        // a file's palette goes on with the first (or, backwards, the last)
        b = b < 0 ? (shift ? 0 : n - 1) : b;
        palette_builtin(&c->palette, names[(b + (shift ? n - 1 : 1)) % n]);
        break;
    }
    case ck_density:
        c->density = shift ? c->density / 1.25 : c->density * 1.25;
        break;
    case ck_cycle_start:
        interact.cycling = shift ? -1 : 1;
        break;
    case ck_cycle_stop:
        interact.cycling = 0;
        break;
    case ck_slope:
        c->slope = c->slope != 0 ? 0 : 1;
        break;
    case ck_method:
        c->method = (enum colour_method)((c->method + 1) % 3);
        break;
    }
}

bool interact_colour_cycle(double seconds)
{
    if (interact.cycling == 0 || !(seconds > 0))
    {
        return false;
    }
    double o = interact.colour.offset + interact.cycling * 0.25 * seconds;
    interact.colour.offset = o - floor(o);
    return true;
}
