// The reference points used so far for the current view, newest first.
#include "ref_set.h"

#include <stdlib.h>

#include "logging.h"

struct ref_set *ref_set_new(void)
{
    struct ref_set *s = (struct ref_set *)calloc(1, sizeof(*s));
    log_message(LOG_DEBUG, "ref_set_new s: %p\n", (void *)s);
    return s;
}

void ref_set_delete(struct ref_set *s)
{
    log_message(LOG_DEBUG, "ref_set_delete s: %p\n", (void *)s);
    if (!s)
    {
        return;
    }
    struct ref_set_node *node = s->head;
    while (node)
    {
        struct ref_set_node *next = node->next;
        mpfr_clear(node->x);
        mpfr_clear(node->y);
        free(node);
        node = next;
    }
    free(s);
}

void ref_set_insert(struct ref_set *s, const mpfr_t x, const mpfr_t y)
{
    log_message(LOG_DEBUG, "ref_set_insert x: %Re\n", x);
    log_message(LOG_DEBUG, "ref_set_insert y: %Re\n", y);
    struct ref_set_node *node = (struct ref_set_node *)calloc(1, sizeof(*node));
    // Each number keeps its own precision, so the copies are exact.
    mpfr_init2(node->x, mpfr_get_prec(x));
    mpfr_init2(node->y, mpfr_get_prec(y));
    mpfr_set(node->x, x, MPFR_RNDN);
    mpfr_set(node->y, y, MPFR_RNDN);
    node->next = s->head;
    s->head = node;
}

bool ref_set_contains(const struct ref_set *s, const mpfr_t x, const mpfr_t y)
{
    for (const struct ref_set_node *node = s->head; node; node = node->next)
    {
        // mpfr_equal_p compares values whatever the precisions, and is false
        // when either side is NaN.
        if (mpfr_equal_p(node->x, x) && mpfr_equal_p(node->y, y))
        {
            return true;
        }
    }
    return false;
}

void ref_set_keep_oldest(struct ref_set *s)
{
    if (!s || !s->head)
    {
        return;
    }
    while (s->head->next)
    {
        struct ref_set_node *node = s->head;
        s->head = node->next;
        mpfr_clear(node->x);
        mpfr_clear(node->y);
        free(node);
    }
}
