// The description of one image: view, method, size and colouring settings.
#pragma once

#include <mpfr.h>

#include "colour.h"
#include "logging.h"

struct render_options
{
    enum render_method_t method; // normally chosen by render_options_set_location
    bool calculate_de;           // distance estimates are computed
    bool series_approx;          // perturbation may skip iterations by series
    bool rebase;                 // perturbation rebases deviations (one reference serves)
    bool bla;                    // rebasing takes bilinear approximation steps
    mpfr_t centerx, centery;     // view centre
    mpfr_t radius;               // half the view height in the plane
    double weight;               // boundary darkness: thickness = 0.5^weight
    double max_glitch;           // accepted glitched share, percent
    double sharpness;            // convergence parameter of the completion tracker
    bool show_de;                // distance-estimate colouring is shown
    bool show_glitches;          // glitched pixels are highlighted, not masked
    int width, height;           // image size in pixels
    int win_width, win_height;   // window size in pixels
    const char *filename;        // loaded parameter file (not owned), may be null
    struct colour colour;        // palette, method and shading of the colour image
};

// Zero-fills the record (rebasing and bilinear steps allowed, the default
// colouring) and initialises the view numbers with 53 bits (NaN).
void render_options_init(struct render_options *o);
// Releases the view numbers.
void render_options_end(struct render_options *o);
// Chooses the method for the view (using o->width, o->height and FP64), then
// copies the view in at the precisions of the inputs. Returns false, leaving
// the record unchanged, when no method can hold the view's numbers.
bool render_options_set_location(struct render_options *o, const mpfr_t cx, const mpfr_t cy,
                                 const mpfr_t r);

// The render method for a view of centre (cx, cy) and radius r (valid) in a
// width x height image: the precision needed at the centre (view_bits) picks
// single, double or perturbation, and a view whose numbers a method cannot hold
// without overflow (its extent in the plane, or for perturbation its radius)
// moves on to the next. Without double precision only single precision is
// left, at any depth within its range. False when no method can hold it.
bool render_method_for_view(enum render_method_t *method, const mpfr_t cx, const mpfr_t cy,
                            const mpfr_t r, int width, int height, bool fp64);

// Logs at `level` which number of a view that render_method_for_view refused
// is out of range, naming its value and the limit.
void render_log_view_out_of_range(enum log_level_t level, const mpfr_t cx, const mpfr_t cy,
                                  const mpfr_t r, int width, int height, bool fp64);
// Copies every field except `filename`; view numbers take p's precisions.
void render_options_copy(struct render_options *o, const struct render_options *p);
