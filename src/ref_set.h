// The reference points used so far for the current view, newest first.
#pragma once

#include <mpfr.h>

struct ref_set_node
{
    struct ref_set_node *next; // next older node, or null
    mpfr_t x, y;               // one reference point
};

struct ref_set
{
    struct ref_set_node *head; // the newest reference, or null when empty
};

// Returns a new, empty set.
struct ref_set *ref_set_new(void);
// Releases every node and the set.
void ref_set_delete(struct ref_set *s);
// Puts exact copies of (x, y) at the front; does not look for duplicates.
void ref_set_insert(struct ref_set *s, const mpfr_t x, const mpfr_t y);
// True when some node equals (x, y) numerically, whatever the precisions.
bool ref_set_contains(const struct ref_set *s, const mpfr_t x, const mpfr_t y);
// Releases every node but the oldest (the view's first reference), so that a
// new image of the same view starts from it; nothing on an empty set.
void ref_set_keep_oldest(struct ref_set *s);
