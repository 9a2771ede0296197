// The interactive window's frames: the image as it is computed, over the
// frame shown before, moved and scaled at once to a new view on the GPU, so
// that no frame is ever cleared; pixels it does not reach are a neutral fill.
// Display only: the colour image that is saved is untouched.
#pragma once

#include <stdint.h>

#include <GL/glew.h>
#include <mpfr.h>

// Which pixels of the image a frame shows.
enum display_known
{
    display_known_none = 0,    // none yet: the earlier frame moved to the new view
    display_known_escaped = 1, // those that escaped or were proven interior so far
    display_known_all = 2      // every one: the image is finished
};

struct display
{
    bool enabled;            // frames are composed (the interactive window)
    GLuint program;          // built at the first frame
    GLint rgb, ida0, state, have_state, previous, known, moved, window, scale, offset,
        previous_aspect, fill;
    GLuint vao;
    GLuint frame_tex[2];     // the two latest frames, RGBA8 at their window sizes
    GLuint frame_fbo[2];
    int frame_width[2], frame_height[2];
    int current;             // the frame drawn last
    bool kept;               // frame 1 - current holds the view below
    mpfr_t kept_x, kept_y, kept_r; // the view of that frame
    bool shown;              // frame `current` holds the view below
    mpfr_t shown_x, shown_y, shown_r;
    enum display_known shown_known; // what the frame drawn last showed of the image,
    GLuint shown_state;      // with which point state
    GLint count_only;        // uniform location
    GLuint query;            // counts the known pixels of a frame
    int frames;              // frames presented so far
    int64_t shown_at;        // counter reading when the last frame was drawn
};

// A display with nothing to show; enabled only for the interactive window.
void display_begin(struct display *d, bool enabled);
// Deletes its textures, framebuffers and program; safe on a zeroed record and
// when called twice.
void display_end(struct display *d);
// The frame drawn last becomes the one that later frames move and scale to
// their view, until display_keep is called again, when it holds a fair share
// of the image's pixels (or there is no other); otherwise the frame kept
// before stays, so that a frame that only moved it is not moved again, which
// would blur it a little more each time. Reads the result texture (unit 1) and
// the point state as they were when that frame was drawn.
void display_keep(struct display *d);
// Seconds since the last frame was drawn (a large number before the first).
double display_age(const struct display *d);
// True when the kept frame shows the view (cx, cy) @ r only coarsely: none is
// kept, or the view is more than twice as deep or half as deep as it, or its
// centre is more than a quarter of its height away.
bool display_stale(const struct display *d, const mpfr_t cx, const mpfr_t cy, const mpfr_t r);
// Draws a win_width x win_height frame of the view (cx, cy, r): the colour
// image (unit 0, through its mipmaps when larger than the window) where
// `known` says, with the result texture on unit 1 for the escaped pixels and
// the point state's s texture `state` (0 for none) for those proven
// interior, over the kept frame; then, when `present`, copies it into the
// window's back buffer and logs the frame at DEBUG with the time on the
// monotonic counter (a frame drawn only to be kept is neither). Leaves the
// default framebuffer bound and unit 0 active.
void display_draw(struct display *d, int win_width, int win_height, const mpfr_t cx,
                  const mpfr_t cy, const mpfr_t r, enum display_known known, GLuint state,
                  bool present);
