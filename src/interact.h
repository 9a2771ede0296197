// Interactive view navigation: the user's view and pending requests, changed
// by abstract key and pointer actions.
#pragma once

#include <stdint.h>

#include <mpfr.h>

#include "flight.h"
#include "history.h"
#include "minibrot.h"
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
    // requests taken by the poller, cleared by interact_reset
    bool save_location;  // request: save the view as a kfr file
    bool fullscreen;     // request: switch full screen on or off
    bool resized;        // the window has a new size (width, height)
    // Every change of view that starts something new (a click, a key, the
    // start of a drag, a hold or a flight) counts one gesture; the poller
    // keeps the view shown before each gesture in the history. A change that
    // comes from the history itself is not kept again.
    unsigned gesture;
    bool from_history;
    struct history history; // the views seen before the current one
    double pointer_x, pointer_y; // last cursor position, window pixels
    // a held left or right button zooms on after a click's step
    int held;            // b_left, b_right, or -1 for none
    double held_factor;  // signed step factor of the held button
    double held_since;   // when it was pressed, seconds
    double last_motion;  // when the hold, drag or flight last moved the view
    // the middle button (or the left one with Space held) drags the view; a
    // press without motion recentres
    int pan_button;      // the button down for that, or -1
    bool dragging;
    double press_x, press_y;   // where the middle button went down
    mpfr_t anchor_x, anchor_y; // the point of the plane under it then
    bool anchor_set;
    double dragged_x, dragged_y; // pointer position the view last followed
    // the nearest-minibrot search and the flight to what it finds
    bool find_pending;   // request: search around (find_x, find_y)
    double find_x, find_y;
    bool searching;      // `search` runs
    struct minibrot search;
    struct flight flight;
    unsigned flight_period; // period of the minibrot the flight ends at
    double iterations;   // largest iteration count of the last finished image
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
    k_down = 18,
    k_back = 19,            // back to the previous view
    k_fullscreen = 20,      // full screen on or off
    k_save_location = 21,   // save the view as a kfr file
    k_find_minibrot = 22,   // fly to the minibrot nearest the pointer
    k_cancel = 23           // stop the minibrot search or flight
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
// Clears the requests: quit, screenshot, view changed, location, full screen,
// resized.
void interact_reset(void);
// Acts on a pointer action at window position (x, y), origin top left: the
// click's or wheel step's zoom, a middle click's recentring.
void interact_mouse(enum button b, double x, double y, bool shift, bool ctrl);
// Acts on a key action.
void interact_keyboard(enum key k, bool shift, bool ctrl);

// A button went down at window position (x, y) at time `now` (seconds): left
// and right zoom one click's step at once and, held, on at a steady speed;
// the middle button, and the left one when `pan` (Space held), starts a drag
// (a press without motion recentres on release). Cancels a minibrot search
// or flight.
void interact_press(enum button b, double x, double y, bool shift, bool ctrl, bool pan,
                    double now);
// The button went up at (x, y).
void interact_release(enum button b, double x, double y);
// The pointer moved to (x, y).
void interact_motion(double x, double y);
// The window has the new size w x h (window pixels).
void interact_resize(int w, int h);
// Advances what runs on its own: the zoom of a held button and a drag (at
// most one change of view per frame time), a flight, and a slice of the
// minibrot search that ends by `deadline` (a counter reading).
void interact_tick(double now, int64_t deadline);
// True while a hold, a drag, a search, a flight or colour cycling runs: the
// poller must then look again soon (within interact_frame_time).
bool interact_animating(void);
// True while a hold, a drag or a flight moves the view frame after frame.
bool interact_moving(void);
// Stops a minibrot search or flight; logs at NOTICE which one was stopped
// when `say` is set.
void interact_cancel(bool say);
// The view asked for cannot be shown: the view becomes (cx, cy) @ r, the one
// shown, and a search, flight, hold or drag that was moving it stops.
void interact_refused(const mpfr_t cx, const mpfr_t cy, const mpfr_t r);

// Seconds between two changes of view of a hold, drag or flight.
extern const double interact_frame_time;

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
