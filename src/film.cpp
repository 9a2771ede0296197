// The plan of a zoom film: frames, their radii, and the keyframes they need.
#include "film.h"

#include <math.h>
#include <string.h>

#include "logging.h"
#include "utility.h"

const int film_max_keyframes = 1000000;

// The Mandelbrot set lies within these bounds (its cusp at 1/4, its tip at
// -2, and |Im c| below 1.1226 everywhere).
static const double set_left = -2.0, set_right = 0.25, set_half_height = 1.1226;

void film_whole_set_radius(mpfr_t radius, const mpfr_t cx, const mpfr_t cy, double aspect)
{
    double x = mpfr_get_d(cx, MPFR_RNDN), y = mpfr_get_d(cy, MPFR_RNDN);
    double r = fabs(y) + set_half_height;
    double wide = fmax(x - set_left, set_right - x) / (aspect > 0 ? aspect : 1);
    mpfr_set_prec(radius, 53);
    mpfr_set_d(radius, 1.05 * fmax(r, wide), MPFR_RNDU);
}

// sqrt(1 + aspect^2): the distance from the centre of a frame to its corners
// in units of its radius.
static double corner_factor(int width, int height)
{
    double a = (double)width / height;
    return sqrt(1 + a * a);
}

// Copies the view and the settings into the zeroed record; false after a
// FATAL line when they make no film.
static bool film_settings(struct film *f, const mpfr_t cx, const mpfr_t cy, const mpfr_t radius,
                          int width, int height, int samples, double fps, double halving_time)
{
    memset(f, 0, sizeof(*f));
    number_init_copy(f->centerx, cx);
    number_init_copy(f->centery, cy);
    number_init_copy(f->radius, radius);
    f->width = width;
    f->height = height;
    f->samples = samples;
    f->fps = fps;
    f->halving_time = halving_time;
    if (width <= 0 || height <= 0 || samples <= 0 || !(fps > 0) || !(halving_time > 0) ||
        !isfinite(fps) || !isfinite(halving_time))
    {
        log_message(LOG_FATAL, "film: frames of %dx%d at %g a second and %g seconds a halving "
                               "make no film\n",
                    width, height, fps, halving_time);
        film_end(f);
        return false;
    }
    return true;
}

bool film_begin(struct film *f, const mpfr_t cx, const mpfr_t cy, const mpfr_t radius,
                const mpfr_t start, int width, int height, int samples, double fps,
                double halving_time, int max_size)
{
    if (mpfr_cmp(start, radius) < 0)
    {
        memset(f, 0, sizeof(*f));
        log_message(LOG_FATAL, "--film-start: radius %.6Re is smaller than the view's radius %.6Re\n",
                    start, radius);
        return false;
    }
    mpfr_t q;
    mpfr_init2(q, 53);
    mpfr_div(q, start, radius, MPFR_RNDN);
    mpfr_log2(q, q, MPFR_RNDN);
    double depth = fmax(0.0, mpfr_get_d(q, MPFR_RNDN));
    mpfr_clear(q);
    return film_begin_depth(f, cx, cy, radius, depth, width, height, samples, fps, halving_time,
                            max_size);
}

bool film_begin_depth(struct film *f, const mpfr_t cx, const mpfr_t cy, const mpfr_t radius,
                      double depth, int width, int height, int samples, double fps,
                      double halving_time, int max_size)
{
    if (!film_settings(f, cx, cy, radius, width, height, samples, fps, halving_time))
    {
        return false;
    }
    f->depth = depth;
    double kappa = corner_factor(width, height);
    double strips = floor(f->depth + log2(kappa)) + 1;
    if (!(depth >= 0) || !(strips < film_max_keyframes))
    {
        log_message(LOG_FATAL, "film: %g halvings from the start to the view make no film (at "
                               "most %d)\n",
                    depth, film_max_keyframes);
        film_end(f);
        return false;
    }
    f->strips = (int)strips;
    f->keyframes = f->strips + 1;
    // Strips as fine at the corners of a frame as its samples, with square
    // pixels (width / height = 2 pi / ln 2, about 9) and whole quarter turns.
    double density = height * sqrt((double)samples);
    double w = 4 * ceil(M_PI * density * kappa / 4);
    double h = fmax(2, round(w * log(2.0) / (2 * M_PI)));
    // the flat keyframe's pixels as fine as the last frame's samples, and one
    // more on every side, so that every point of the disc lies between pixels
    double flat = 2 * ceil(density / 2) + 2;
    if (!(w <= max_size) || !(flat <= max_size))
    {
        log_message(LOG_FATAL, "film: keyframes for %dx%d frames with %d samples a pixel would be "
                               "%.0fx%.0f, more than the GPU's limit of %d (use a smaller --size)\n",
                    width, height, samples, w, h, max_size);
        film_end(f);
        return false;
    }
    f->strip_width = (int)w;
    f->strip_height = (int)h;
    f->flat_size = (int)flat;
    double frames = f->depth > 0 ? 1 + fmax(1, round(f->depth * halving_time * fps)) : 1;
    if (!(frames < 1e12))
    {
        log_message(LOG_FATAL, "film: %.0f frames are too many\n", frames);
        film_end(f);
        return false;
    }
    f->frames = (int64_t)frames;
    return true;
}

void film_end(struct film *f)
{
    number_clear(f->centerx);
    number_clear(f->centery);
    number_clear(f->radius);
}

double film_frame_depth(const struct film *f, int64_t frame)
{
    if (f->frames <= 1)
    {
        return 0;
    }
    return f->depth * (double)(f->frames - 1 - frame) / (double)(f->frames - 1);
}

void film_frame_radius(const struct film *f, int64_t frame, mpfr_t radius)
{
    mpfr_set_prec(radius, mpfr_get_prec(f->radius));
    mpfr_set_d(radius, film_frame_depth(f, frame), MPFR_RNDN);
    mpfr_exp2(radius, radius, MPFR_RNDN);
    mpfr_mul(radius, radius, f->radius, MPFR_RNDN);
}

bool film_keyframe_is_strip(const struct film *f, int k)
{
    return k < f->strips;
}

void film_keyframe_inner_radius(const struct film *f, int k, mpfr_t r)
{
    mpfr_set_prec(r, mpfr_get_prec(f->radius));
    long halvings = film_keyframe_is_strip(f, k) ? f->strips - 1 - k : 0;
    mpfr_mul_2si(r, f->radius, halvings, MPFR_RNDN);
}

int film_keyframe_level(const struct film *f, int k, int64_t frame)
{
    double d = film_frame_depth(f, frame);
    // a strip's outer ring lies strips - k halvings outside the view's radius
    double above = film_keyframe_is_strip(f, k)
                       ? d + log2(corner_factor(f->width, f->height)) - (f->strips - k)
                       : d;
    double level = floor(above);
    return level > 0 ? (int)level : 0;
}

void film_frame_keyframes(const struct film *f, int64_t frame, int *first, int *last)
{
    double d = film_frame_depth(f, frame);
    double g = d + log2(corner_factor(f->width, f->height));
    int top = f->strips - 1 - (int)floor(g);
    *first = top < 0 ? 0 : top;
    // below an eighth of a frame pixel (a quarter of the radius over the
    // height) no sample of the frame lies
    double resolved = log2(4.0 * f->height);
    if (d < resolved)
    {
        *last = f->keyframes - 1;
        return;
    }
    double bound = ceil(f->strips - d + resolved) - 1;
    *last = bound > f->strips - 1 ? f->strips - 1 : bound < *first ? *first : (int)bound;
}
