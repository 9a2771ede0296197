// Interactive view navigation: the user's view and pending requests, changed
// by abstract key and pointer actions.
#pragma once

#include <mpfr.h>

#include "colour.h"

struct interact
{
    mpfr_t centerx;      // real part of the interactive view centre
    mpfr_t centery;      // imaginary part of the view centre
    mpfr_t radius;       // half the window height in the plane
    double weight;       // colouring weight chosen by the user
    bool show_glitches;  // glitch display chosen by the user
    bool save_screenshot; // request: save a screenshot
    bool quit;           // request: end the program
    bool updated;        // the view changed since the poller last took it
    int width;           // window width in pixels
    int height;          // window height in pixels
    struct colour colour; // the look chosen by the colour keys
    int cycling;          // colour cycling while a key is held: +1, -1, or 0
};

// The colour keys, acted on by interact_colour_key; none of them changes the
// view, and each recolours at once.
enum colour_key
{
    ck_palette = 0,     // next built-in palette (previous with shift)
    ck_density = 1,     // density times 1.25 (divided with shift)
    ck_cycle_start = 2, // colour cycling starts, forward (backward with shift)
    ck_cycle_stop = 3,  // ... and stops when the key is released
    ck_slope = 4,       // slope shading on and off
    ck_method = 5       // next colouring method
};

enum key
{
    k_quit = 0,
    k_show_glitches = 1,
    k_zoom_in = 2,
    k_zoom_out = 3,
    k_save_screenshot = 4,
    k_weight_0 = 5,
    k_weight_1 = 6,
    k_weight_2 = 7,
    k_weight_3 = 8,
    k_weight_4 = 9,
    k_weight_5 = 10,
    k_weight_6 = 11,
    k_weight_7 = 12,
    k_weight_8 = 13,
    k_weight_9 = 14,
    k_left = 15,
    k_right = 16,
    k_up = 17,
    k_down = 18
};

enum button
{
    b_left = 0,
    b_right = 1,
    b_middle = 2,
    b_up = 3,
    b_down = 4
};

extern struct interact interact; // the one interactive view (globals.cpp)

// Zero-fills `interact` and stores the window size, the initial view (copied at
// the precisions of the inputs) and the colouring settings (the default look
// until interact_set_colour).
void interact_begin(int w, int h, const mpfr_t cx, const mpfr_t cy, const mpfr_t r,
                    double weight, bool show_glitches);
// Releases the view numbers.
void interact_end(void);
// Sets the look the colour keys start from (after interact_begin).
void interact_set_colour(const struct colour *c);
// Acts on a colour key.
void interact_colour_key(enum colour_key k, bool shift);
// Moves the offset on by `seconds` of colour cycling (0.25 palette cycles a
// second) while a cycling key is held; true when it moved.
bool interact_colour_cycle(double seconds);
// Replaces the view (at the precisions of the inputs) without flagging a change.
void interact_set_view(const mpfr_t cx, const mpfr_t cy, const mpfr_t r);
// Clears the quit, screenshot and view-changed requests.
void interact_reset(void);
// Acts on a pointer action at window position (x, y), origin top left.
void interact_mouse(enum button b, double x, double y, bool shift, bool ctrl);
// Acts on a key action.
void interact_keyboard(enum key k, bool shift, bool ctrl);

// Maps window position (px, py) to a point of the plane.
void interact_coord(mpfr_t x, mpfr_t y, double px, double py);
// Recentres on (x, y) at the precision the current radius needs.
void interact_center(const mpfr_t x, const mpfr_t y);
// Pans by a window-pixel offset (dx right, dy down).
void interact_translate(double dx, double dy);
// Zooms by (1/sqrt 2)^factor keeping the point (x, y) fixed in the window.
void interact_zoom_about(const mpfr_t x, const mpfr_t y, double factor);
// Zooms by (1/sqrt 2)^factor about the view centre.
void interact_zoom(double factor);
