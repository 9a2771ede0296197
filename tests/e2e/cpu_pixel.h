// The colour a pixel of the program's images should have, computed by a plain
// MPFR iteration that shares no code with the program.
#pragma once

#include <mpfr.h>

// Iterates the centre of pixel (i, j) of a width x height image of the view
// (cx, cy, r) for at most `cap` iterations with the program's escape radius,
// in MPFR at `bits`. Returns -1 when it does not escape, else the grey level
// of the distance-estimate colouring at weight 0.
int cpu_grey(const char *cx, const char *cy, const char *r, int width, int height, int i, int j,
             mpfr_prec_t bits, int cap);

// True for the colour the program gives pixels that did not escape.
bool unescaped_colour(const unsigned char *p);
