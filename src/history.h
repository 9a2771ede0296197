// The interactive views seen so far, newest last, for going back through them
// exactly (every number at its own precision).
#pragma once

#include <mpfr.h>

struct history_view
{
    mpfr_t centerx, centery, radius;
};

struct history
{
    struct history_view *views; // owned, `count` of them in use, oldest first
    int count;
    int capacity;
};

// An empty history.
void history_begin(struct history *h);
// Releases every view; safe on a zeroed record and when called twice.
void history_end(struct history *h);
// Appends a copy of the view (each number at its own precision). False, with
// the history unchanged, when no memory could be had for it.
bool history_push(struct history *h, const mpfr_t cx, const mpfr_t cy, const mpfr_t r);
// Removes the newest view and moves it into cx, cy, r (given its precisions).
// False when the history is empty; nothing is touched then.
bool history_pop(struct history *h, mpfr_t cx, mpfr_t cy, mpfr_t r);
