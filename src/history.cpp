// The interactive views seen so far, newest last, for going back through them
// exactly (every number at its own precision).
#include "history.h"

#include <stdlib.h>
#include <string.h>

#include "utility.h"

void history_begin(struct history *h)
{
    memset(h, 0, sizeof(*h));
}

void history_end(struct history *h)
{
    for (int k = 0; k < h->count; ++k)
    {
        mpfr_clears(h->views[k].centerx, h->views[k].centery, h->views[k].radius, (mpfr_ptr)0);
    }
    free(h->views);
    memset(h, 0, sizeof(*h));
}

bool history_push(struct history *h, const mpfr_t cx, const mpfr_t cy, const mpfr_t r)
{
    if (h->count == h->capacity)
    {
        int capacity = h->capacity ? 2 * h->capacity : 16;
        void *views = realloc(h->views, (size_t)capacity * sizeof(*h->views));
        if (!views)
        {
            return false;
        }
        h->views = (struct history_view *)views;
        h->capacity = capacity;
    }
    struct history_view *v = &h->views[h->count++];
    number_init_copy(v->centerx, cx);
    number_init_copy(v->centery, cy);
    number_init_copy(v->radius, r);
    return true;
}

bool history_pop(struct history *h, mpfr_t cx, mpfr_t cy, mpfr_t r)
{
    if (h->count == 0)
    {
        return false;
    }
    struct history_view *v = &h->views[--h->count];
    // The numbers move over as they are, precision and all.
    mpfr_swap(cx, v->centerx);
    mpfr_swap(cy, v->centery);
    mpfr_swap(r, v->radius);
    mpfr_clears(v->centerx, v->centery, v->radius, (mpfr_ptr)0);
    return true;
}
