// Iteration stage of the perturbation method: advances the reference orbit in
// MPFR by one chunk, uploads it as an integer texture, and iterates every live
// point's double-precision deviation through the same chunk on the GPU.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

// Takes a double apart into its two 32-bit halves.
union doubleint {
    double d;
    GLuint u[2];
};

struct fpxx_step
{
    GLuint program;
    GLint er2; // uniform locations
    GLint escaped;
    GLint period;        // of the periodicity check; 0 switches it off
    GLint periodic_from; // first reference iteration of the repeating part
    GLint eps;           // closeness threshold of the deviations
    GLint real_axis;     // the real-axis test is on
    GLint real_offsets;  // offsets from the reference of the real points in [-2, 1/4]
    GLint cne0; // attribute locations
    GLint zdz0;
    GLint err0;
    GLint zdz0s;              // sampler of the reference orbit texture
    GLuint zdz0t;             // reference orbit texture (unit 3)
    GLuint buffer[2][256][4]; // one chunk: [row][column][word]
    mpfr_t cx, cy;            // reference parameter P
    mpfr_t zx, zy;            // current reference value Z
    mpfr_t dzx, dzy;          // current reference derivative dZ (with DE)
    mpfr_t t1, t2, t3, t4;    // scratch
    GLuint vao;
    bool numbers;             // the MPFR numbers are initialised
    double escaperadius2;     // for detecting the reference's own escape
    double reference_seconds; // time spent on reference chunks since begin
};

// Transform-feedback outputs of the step program, in record order.
extern const GLchar *const fpxx_step_varyings[3];

// Builds the program, looks up its locations, creates the reference texture on
// unit 3, the MPFR numbers and the VAO. GL failures are logged.
void fpxx_step_begin(struct fpxx_step *s);
// Releases everything fpxx_step_begin created; safe on a zeroed record.
void fpxx_step_end(struct fpxx_step *s);
// Loads the reference state of a pass (P = ref, Z and dZ at the starting
// iteration, all copied at the precision of refx) and points the VAO at `vbo`.
void fpxx_step_start(struct fpxx_step *s, GLuint vbo, double escaperadius2, const mpfr_t zx,
                     const mpfr_t zy, const mpfr_t dzx, const mpfr_t dzy, const mpfr_t refx,
                     const mpfr_t refy);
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
// One chunk: 256 reference iterations, one upload, and one transform-feedback
// draw of the *active_count live points into `vbo`; *active_count receives the
// number written (always the same).
void fpxx_step_do(struct fpxx_step *s, GLuint *active_count, GLuint vbo, GLuint query);

// Describes the three perturbation record attributes of the bound VAO as
// doubles read from `vbo` (stride 72 with DE, 56 without) and enables them;
// the unescaped and escaped stages read the same records.
void fpxx_step_describe_record(GLuint vbo, GLint cne0, GLint zdz0, GLint err0);
