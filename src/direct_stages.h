// GPU stages of the direct methods, written once for both precisions: seeding,
// and one step of iterations that also writes the result texels of the points
// that escape in it. Each record knows its precision and builds its program
// the first time it is used.
#pragma once

#include <GL/glew.h>
#include <mpfr.h>

#include "shader.h"

struct points;

struct direct_init
{
    enum precision_t precision;
    GLuint program;
    GLint radius, center; // uniform locations
};

struct direct_step
{
    enum precision_t precision;
    GLuint program;
    GLint radius, center, er2, eps2, loger2, pxs, iters, step; // uniform locations
};

// Record the precision; the programs are built when first needed.
void direct_init_begin(struct direct_init *s, enum precision_t p);
void direct_step_begin(struct direct_step *s, enum precision_t p);
// Delete the program; safe on a zeroed record.
void direct_init_end(struct direct_init *s);
void direct_step_end(struct direct_step *s);

// Writes a fresh state for every pixel into every state set of `points`, from
// the seeds on unit 2 and the view, and covers the whole image; *active_count
// receives width x height.
void direct_init_do(struct direct_init *s, struct points *points, GLuint *active_count,
                    int width, int height, const mpfr_t centerx, const mpfr_t centery,
                    const mpfr_t radius);
// Sets the view, the escape threshold, the square of the closeness threshold
// of the periodicity check and the result constants (log of the escape
// threshold, pixels per unit of the plane) for a pass of `height` rows.
void direct_step_start(struct direct_step *s, double escaperadius2, int height, double eps2,
                       const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius);
// Runs `iters` iterations for every live point of `count` rectangles of the
// covered area from `first` on, in step points->step of the pass, and writes
// the result texels of those that escape.
void direct_step_do(struct direct_step *s, struct points *points, int iters, int first,
                    int count);
