// Seeding stage of the perturbation method: chooses the pixels of a pass,
// marks them not escaped in the result texture and writes their starting
// point state from the series approximation, all in the fragment stage.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

struct points;
struct fpxx_approx;

struct fpxx_init
{
    GLuint program;    // state of the chosen pixels, built when first needed
    GLint radius;      // uniform locations
    GLint center;
    GLint pass;
    GLint interior_view;
    GLint iters;
    GLint scaled;
    GLint abcuvw;
    GLint exponents;
    GLint dexp;
    GLuint mark;       // not-escaped marks in the result texture
    GLint mark_pass;   // uniform location
};

// Nothing to build yet: the programs are built when first needed.
void fpxx_init_begin(struct fpxx_init *s);
// Deletes the programs; safe on a zeroed record.
void fpxx_init_end(struct fpxx_init *s);
// Seeds pass `pass` from the seeds on unit 2: marks the chosen pixels in the
// result texture attached to `fbo`, writes the state of every pixel into every
// set of `points` (chosen ones from the coefficients in `approx`, the others
// settled), covers the image and sets *active_count to the chosen pixels.
// With `interior_view` (the whole view is known to be interior) every chosen
// pixel is settled as interior instead.
void fpxx_init_do(struct fpxx_init *s, struct points *points, const struct fpxx_approx *approx,
                  GLuint *active_count, GLuint fbo, int pass, bool interior_view, int width,
                  int height,
                  const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius,
                  const mpfr_t refx, const mpfr_t refy);
