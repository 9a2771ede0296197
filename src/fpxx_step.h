// Iteration stage of the perturbation method: advances the reference orbit in
// MPFR one chunk at a time, keeps the whole orbit of the pass in an integer
// texture that grows with it, and iterates every live point's
// double-precision deviation in the fragment stage. Each point carries its
// own index into the orbit, so it can be iterated independently of the
// others; all points of a pass start at index 0, the iteration at which the
// series approximation left them.
#pragma once

#include <stdint.h>

#include <GL/glew.h>
#include <mpfr.h>

struct points;

struct fpxx_step
{
    GLuint program;         // built when first needed
    GLint er2, loger2, pxs; // uniform locations
    GLint radius, center;
    GLint escaped, ref_end, iters, step;
    GLint period;             // of the periodicity check; 0 switches it off
    GLint periodic_from;      // first reference iteration of the repeating part
    GLint eps;                // closeness threshold of the deviations
    GLint real_axis;          // the real-axis test is on
    GLint real_offsets;       // offsets from the reference of the real points in [-2, 1/4]
    GLuint orbit_tex;         // reference orbit (unit 3): Z (and dZ) per index
    GLuint chunk_buffer;      // the orbit's last chunk, as a uniform block
    GLint chunk_base;         // uniform location: the first index of that chunk
    int orbit_rows;           // rows of orbit_tex
    GLuint *orbit;            // words of the orbit so far (owned)
    int64_t orbit_length;     // reference iterations in the orbit
    int64_t orbit_capacity;   // iterations orbit has room for
    bool escaped_now;         // the reference escaped before the current chunk
    bool out_of_memory;       // the orbit or its texture could not grow this pass
    mpfr_t cx, cy;            // reference parameter P
    mpfr_t zx, zy;            // current reference value Z
    mpfr_t dzx, dzy;          // current reference derivative dZ (with DE)
    mpfr_t t1, t2, t3, t4;    // scratch
    bool numbers;             // the MPFR numbers are initialised
    double escaperadius2;     // for detecting the reference's own escape
    double reference_seconds; // time spent on reference chunks since begin
};

// Creates the MPFR numbers, the orbit texture on unit 3 and the buffer of the
// orbit's last chunk; the program is built when first needed.
void fpxx_step_begin(struct fpxx_step *s);
// Releases everything fpxx_step_begin created; safe on a zeroed record.
void fpxx_step_end(struct fpxx_step *s);
// Loads the reference state of a pass (P = ref, Z and dZ at the starting
// iteration, all copied at the precision of refx), empties the orbit and sets
// the view: the parameter offsets of the pixels are radius x seed + the
// offset of the view centre from the reference.
void fpxx_step_start(struct fpxx_step *s, double escaperadius2, int height, const mpfr_t zx,
                     const mpfr_t zy, const mpfr_t dzx, const mpfr_t dzy, const mpfr_t refx,
                     const mpfr_t refy, const mpfr_t centerx, const mpfr_t centery,
                     const mpfr_t radius);
// Once per pass after fpxx_step_start (which switches the check off): enables
// the periodicity check for a reference that repeats with `period` from
// iteration `from` on, deviations compared within `eps`; period 0 disables it.
void fpxx_step_periodicity(struct fpxx_step *s, int period, double from, double eps);
// Once per pass after fpxx_step_start (which switches it off): for a real
// reference (refx, 0) in a view centred on the real axis, marks the points of
// the real axis whose parameter lies in [-2, 1/4] as interior, their orbits
// being bounded; offsets within rounding distance (relative to the view's
// `radius` and to the ends) of the ends are left alone.
void fpxx_step_real_axis(struct fpxx_step *s, const mpfr_t refx, double radius);
// Stores the nearest double to `i` as its low (o[0]) and high (o[1]) 32 bits.
void fpxx_u2(GLuint *o, const mpfr_t i);
// Extends the orbit by one chunk of FPXX_STEP_ITERS reference iterations and
// uploads it; notes first whether the reference has already escaped.
void fpxx_step_chunk(struct fpxx_step *s);
// Runs up to `iters` perturbed iterations, in step points->step of the pass,
// for every live point of `count` rectangles of the covered area from `first`
// on, never beyond the orbit computed so far, and writes the result texels of
// those that escape.
void fpxx_step_do(struct fpxx_step *s, struct points *points, int iters, int first, int count);
