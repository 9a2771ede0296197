// Interactive view navigation: the user's view and pending requests, changed
// by abstract key and pointer actions.
#include "interact.h"

#include <math.h>
#include <string.h>

#include "logging.h"
#include "stopwatch.h"
#include "utility.h"

const double interact_frame_time = 1.0 / 50;

// A button held this long after its click's step goes on zooming.
static const double hold_delay = 0.25;
// Zoom steps (1/sqrt 2 each) a second of a held button, times the step
// factor of Shift and Ctrl.
static const double hold_steps_per_second = 4;
// A middle press becomes a drag once the pointer has moved this far (pixels).
static const double drag_threshold = 3;
// A flight to a minibrot takes this long and ends at a radius of this many
// times its size.
static const double flight_seconds = 1;
static const double flight_sizes = 4;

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
    history_begin(&interact.history);
    interact.held = -1;
    interact.pan_button = -1;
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
    if (interact.anchor_set)
    {
        clear_number(interact.anchor_x);
        clear_number(interact.anchor_y);
        interact.anchor_set = false;
    }
    history_end(&interact.history);
    flight_end(&interact.flight);
    minibrot_end(&interact.search);
    interact.searching = false;
}

void interact_reset(void)
{
    interact.quit = false;
    interact.save_screenshot = false;
    interact.updated = false;
    interact.save_location = false;
    interact.fullscreen = false;
    interact.resized = false;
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
    number_copy(interact.centerx, cx);
    number_copy(interact.centery, cy);
    number_copy(interact.radius, r);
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

void interact_cancel(bool say)
{
    if (interact.searching || interact.find_pending)
    {
        minibrot_end(&interact.search);
        interact.searching = false;
        interact.find_pending = false;
        if (say)
        {
            log_message(LOG_NOTICE, "minibrot search cancelled\n");
        }
    }
    if (interact.flight.active)
    {
        flight_end(&interact.flight);
        if (say)
        {
            log_message(LOG_NOTICE, "flight cancelled\n");
        }
    }
}

void interact_refused(const mpfr_t cx, const mpfr_t cy, const mpfr_t r)
{
    interact_set_view(cx, cy, r);
    interact_cancel(false);
    interact.held = -1;
    interact.dragging = false;
}

// A change of view by a click, a key or the wheel: it ends a search or a
// flight, and the view shown before it goes into the history.
static void begin_gesture(void)
{
    interact_cancel(false);
    interact.gesture += 1;
    interact.from_history = false;
}

void interact_mouse(enum button b, double x, double y, bool shift, bool ctrl)
{
    double factor = step_factor(shift, ctrl);
    begin_gesture();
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

// The keys that zoom or pan.
static bool moves_view(enum key k)
{
    return k == k_zoom_in || k == k_zoom_out || k == k_left || k == k_right || k == k_up ||
           k == k_down;
}

void interact_keyboard(enum key k, bool shift, bool ctrl)
{
    double factor = step_factor(shift, ctrl);
    if (moves_view(k))
    {
        begin_gesture();
    }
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
    case k_back:
        interact_cancel(false);
        // The numbers come back exactly as they were, precision and all.
        if (history_pop(&interact.history, interact.centerx, interact.centery, interact.radius))
        {
            interact.updated = true;
            interact.from_history = true;
        }
        else
        {
            log_message(LOG_NOTICE, "no earlier view\n");
        }
        break;
    case k_fullscreen:
        interact.fullscreen = true;
        break;
    case k_save_location:
        interact.save_location = true;
        break;
    case k_find_minibrot:
        interact_cancel(false);
        interact.find_pending = true;
        interact.find_x = interact.pointer_x;
        interact.find_y = interact.pointer_y;
        break;
    case k_cancel:
        interact_cancel(true);
        break;
    }
}

void interact_press(enum button b, double x, double y, bool shift, bool ctrl, bool pan,
                    double now)
{
    interact.pointer_x = x;
    interact.pointer_y = y;
    if (b == b_middle || (b == b_left && pan))
    {
        interact_cancel(false);
        if (interact.anchor_set)
        {
            clear_number(interact.anchor_x);
            clear_number(interact.anchor_y);
        }
        mpfr_init2(interact.anchor_x, 53);
        mpfr_init2(interact.anchor_y, 53);
        interact_coord(interact.anchor_x, interact.anchor_y, x, y);
        interact.anchor_set = true;
        interact.pan_button = b;
        interact.dragging = false;
        interact.press_x = x;
        interact.press_y = y;
        return;
    }
    interact_mouse(b, x, y, shift, ctrl);
    if (b == b_left || b == b_right)
    {
        interact.held = b;
        interact.held_factor = (b == b_left ? 1 : -1) * step_factor(shift, ctrl);
        interact.held_since = now;
    }
}

void interact_release(enum button b, double x, double y)
{
    interact.pointer_x = x;
    interact.pointer_y = y;
    if ((int)b == interact.pan_button)
    {
        interact.pan_button = -1;
        if (!interact.dragging && interact.anchor_set)
        {
            // a click: recentre on the point pressed
            begin_gesture();
            interact_center(interact.anchor_x, interact.anchor_y);
        }
        interact.dragging = false;
    }
    if ((int)b == interact.held)
    {
        interact.held = -1;
    }
}

void interact_motion(double x, double y)
{
    interact.pointer_x = x;
    interact.pointer_y = y;
    if (interact.pan_button >= 0 && !interact.dragging &&
        hypot(x - interact.press_x, y - interact.press_y) >= drag_threshold)
    {
        begin_gesture();
        interact.dragging = true;
        interact.dragged_x = interact.press_x;
        interact.dragged_y = interact.press_y;
    }
}

void interact_resize(int w, int h)
{
    // a minimised window keeps the size the view was laid out for
    if (w <= 0 || h <= 0)
    {
        return;
    }
    interact.width = w;
    interact.height = h;
    interact.resized = true;
}

// Moves the view so that the anchor lies under the pointer again.
static void follow_drag(void)
{
    mpfr_t x, y;
    mpfr_init2(x, 53);
    mpfr_init2(y, 53);
    interact_coord(x, y, interact.pointer_x, interact.pointer_y);
    mpfr_prec_t p = mpfr_get_prec(x) > mpfr_get_prec(interact.anchor_x)
                        ? mpfr_get_prec(x)
                        : mpfr_get_prec(interact.anchor_x);
    mpfr_t cx, cy;
    mpfr_inits2(p, cx, cy, (mpfr_ptr)0);
    // centre + (anchor - point under the pointer)
    mpfr_sub(cx, interact.anchor_x, x, MPFR_RNDN);
    mpfr_add(cx, cx, interact.centerx, MPFR_RNDN);
    mpfr_sub(cy, interact.anchor_y, y, MPFR_RNDN);
    mpfr_add(cy, cy, interact.centery, MPFR_RNDN);
    interact_center(cx, cy);
    mpfr_clears(x, y, cx, cy, (mpfr_ptr)0);
    interact.dragged_x = interact.pointer_x;
    interact.dragged_y = interact.pointer_y;
}

// Starts the search around the requested window position in the current view.
static void start_search(void)
{
    interact.find_pending = false;
    mpfr_t x, y;
    mpfr_init2(x, 53);
    mpfr_init2(y, 53);
    interact_coord(x, y, interact.find_x, interact.find_y);
    // Periods up to a few times the longest escape the view has shown.
    double longest = 4 * interact.iterations + 10000;
    unsigned maxperiod = (unsigned)fmin(fmax(longest, 100000), 2000000);
    minibrot_begin(&interact.search, x, y, interact.centerx, interact.centery, interact.radius,
                   interact.width, interact.height, maxperiod);
    mpfr_clears(x, y, (mpfr_ptr)0);
    interact.searching = true;
    log_message(LOG_NOTICE, "looking for the minibrot nearest the pointer\n");
}

// The search found a minibrot: the flight there starts now, as a gesture of
// its own (the view it starts from goes into the history).
static void fly_to_minibrot(double now)
{
    struct minibrot *m = &interact.search;
    log_message(LOG_NOTICE, "nearest minibrot: period %u, size %.4Re\n", m->period, m->size);
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_mul_d(r, m->size, flight_sizes, MPFR_RNDN);
    flight_begin(&interact.flight, interact.centerx, interact.centery, interact.radius, m->nx,
                 m->ny, r, now, flight_seconds);
    mpfr_clear(r);
    interact.flight_period = m->period;
    interact.gesture += 1;
    interact.from_history = false;
}

// The view of the flight at `now`; its end when the flight has arrived.
static void follow_flight(double now)
{
    mpfr_t cx, cy, r;
    mpfr_inits2(53, cx, cy, r, (mpfr_ptr)0);
    bool arrived = flight_view(&interact.flight, now, interact.height, cx, cy, r);
    interact_set_view(cx, cy, r);
    mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    interact.updated = true;
    if (arrived)
    {
        flight_end(&interact.flight);
        log_message(LOG_NOTICE, "arrived at the minibrot of period %u\n", interact.flight_period);
    }
}

void interact_tick(double now, int64_t deadline)
{
    bool frame_due = now - interact.last_motion >= interact_frame_time;
    if (frame_due && interact.held >= 0 && now >= interact.held_since + hold_delay)
    {
        // steady speed whatever the frame rate, but no leap after a stall
        double since = fmax(interact.last_motion, interact.held_since + hold_delay);
        double dt = fmin(now - since, 0.1);
        mpfr_t x, y;
        mpfr_init2(x, 53);
        mpfr_init2(y, 53);
        interact_coord(x, y, interact.pointer_x, interact.pointer_y);
        interact_zoom_about(x, y, interact.held_factor * hold_steps_per_second * dt);
        mpfr_clears(x, y, (mpfr_ptr)0);
        interact.last_motion = now;
    }
    if (frame_due && interact.dragging &&
        (interact.pointer_x != interact.dragged_x || interact.pointer_y != interact.dragged_y))
    {
        follow_drag();
        interact.last_motion = now;
    }
    if (frame_due && interact.flight.active)
    {
        follow_flight(now);
        interact.last_motion = now;
    }
    if (interact.find_pending)
    {
        start_search();
    }
    if (interact.searching)
    {
        enum minibrot_status status = minibrot_run(&interact.search, deadline);
        if (status == minibrot_found)
        {
            fly_to_minibrot(now);
        }
        else if (status == minibrot_none)
        {
            log_message(LOG_NOTICE, "no minibrot found in the view\n");
        }
        if (status != minibrot_working)
        {
            minibrot_end(&interact.search);
            interact.searching = false;
        }
    }
}

bool interact_moving(void)
{
    return interact.held >= 0 || interact.dragging || interact.flight.active;
}

bool interact_animating(void)
{
    return interact.held >= 0 || interact.dragging || interact.flight.active ||
           interact.searching || interact.find_pending || interact.cycling != 0;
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
