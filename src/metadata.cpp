// Metadata of saved images: an ordered key/value list of the view and every
// setting, rendered as the comment block of the image file.
// stdarg.h before mpfr.h (through metadata.h), or MPFR hides mpfr_vasprintf.
#include <stdarg.h>

#include "metadata.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "allocation.h"
#include "logging.h"
#include "tiling.h"
#include "version.h"
#include "zoom.h"

// Gathers an image's settings in a doubly linked list and prints them as prefixed text lines.
// collect_metadata_to_string drives the rest: it fills a list through metadata_update, measures
// the text, allocates it in one piece, writes it and deletes the list. Both sentinels are embedded
// in the struct, so appending and walking need no case for an empty list, but entries point into
// the struct and it must not be copied by value. Sentinel keys are null, so a walk has to stop at
// the tail before reading a key. Measuring and writing must agree on the line layout.
struct metadata *metadata_new(void)
{
    struct metadata *s = (struct metadata *)calloc(1, sizeof(*s));
    s->head.next = &s->tail;
    s->tail.prev = &s->head;
    return s;
}

void metadata_delete(struct metadata *s)
{
    if (!s)
    {
        return;
    }
    struct metadata_node *n = s->head.next;
    while (n && n != &s->tail)
    {
        // The link is read before the node holding it is freed. The sentinels are part of the
        // list's own block and go with it.
        struct metadata_node *next = n->next;
        free(n->key);
        free(n->value);
        free(n);
        n = next;
    }
    free(s);
}

// Compares keys exactly, case included, in a linear walk. Since metadata_update searches here
// before it appends, a key occurs at most once. The node returned still belongs to the list.
struct metadata_node *metadata_find(struct metadata *s, const char *key)
{
    for (struct metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    {
        if (strcmp(n->key, key) == 0)
        {
            return n;
        }
    }
    return NULL;
}

void metadata_update(struct metadata *s, const char *key, const char *value)
{
    struct metadata_node *n = metadata_find(s, key);
    // Values carry view numbers, as long as their precision: a copy that
    // cannot be made leaves the key out (or at its old value), logged.
    char *copy = strdup(value);
    if (!copy)
    {
        log_message(LOG_ERROR, "couldn't allocate %zu bytes for metadata %s\n", strlen(value) + 1,
                    key);
        return;
    }
    if (n)
    {
        // The old value is released only once its copy exists, so `value` may even point at the
        // string being replaced.
        free(n->value);
        n->value = copy;
        return;
    }
    n = (struct metadata_node *)calloc(1, sizeof(*n));
    // One test covers both allocations: without a node the key copy stays null, and freeing a null
    // node does nothing.
    char *key_copy = n ? strdup(key) : NULL;
    if (!key_copy)
    {
        log_message(LOG_ERROR, "couldn't allocate metadata %s\n", key);
        free(n);
        free(copy);
        return;
    }
    n->key = key_copy;
    n->value = copy;
    // The new node takes its links while the tail still names the last entry; in an empty list
    // that entry is the head sentinel.
    n->prev = s->tail.prev;
    n->next = &s->tail;
    s->tail.prev->next = n;
    s->tail.prev = n;
}

int metadata_strlen(const struct metadata *s, const char *prefix)
{
    size_t p = strlen(prefix);
    size_t total = 0;
    for (const struct metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    {
        // The two ones are the space and the newline. With prefix "# ", key "zoom" and value "no",
        // the line takes 2 + 4 + 1 + 2 + 1 = 10 characters.
        total += p + strlen(n->key) + 1 + strlen(n->value) + 1;
    }
    return (int)total;
}

bool metadata_string(const struct metadata *s, const char *prefix, char *string, int length)
{
    if (length <= 0)
    {
        // No room even for the terminating NUL.
        return false;
    }
    size_t room = (size_t)length;
    size_t pos = 0;
    string[0] = 0;
    for (const struct metadata_node *n = s->head.next; n != &s->tail; n = n->next)
    {
        // Both numbers are unsigned, so without this stop `room - pos` would wrap to a huge size
        // after a cut entry.
        if (pos >= room)
        {
            break;
        }
        // The return value is the untruncated length: with 8 bytes left, a 10-character entry
        // stores 7 and a NUL but returns 10.
        int k = snprintf(string + pos, room - pos, "%s%s %s\n", prefix, n->key, n->value);
        if (k < 0)
        {
            return false;
        }
        // Advance by the full entry, so that a cut entry shows as overflow.
        pos += (size_t)k;
    }
    // The NUL needs a place too: text that filled every byte was cut.
    return pos < room;
}

// Adds `key` with a value made by MPFR's formatted output; a value that cannot
// be formatted is left out.
static void update_formatted(struct metadata *s, const char *key, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *value = NULL;
    int k = mpfr_vasprintf(&value, format, ap);
    va_end(ap);
    if (k < 0 || !value)
    {
        return;
    }
    metadata_update(s, key, value);
    // MPFR allocated this string, possibly with its own allocator, so it goes back through MPFR
    // rather than free.
    mpfr_free_str(value);
}

static const char *yes_no(bool b)
{
    return b ? "yes" : "no";
}

// Entries appear in the order they are added below. A setting that could not be stored is simply
// missing from the text; it does not make the call fail.
char *collect_metadata_to_string(const char *prefix, const struct render_options *render_options,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass)
{
    const struct render_options *o = render_options;
    struct metadata *s = metadata_new();
    metadata_update(s, "software", "orbitlantern");
    metadata_update(s, "version", orbitlantern_version);
    if (o->filename)
    {
        const char *slash = strrchr(o->filename, '/');
        metadata_update(s, "filename", slash ? slash + 1 : o->filename);
    }
    // Without a precision, "%Re" prints enough digits to read the number back exactly at the same
    // precision.
    update_formatted(s, "view.real", "%Re", o->centerx);
    update_formatted(s, "view.imag", "%Re", o->centery);
    update_formatted(s, "view.radius", "%Re", o->radius);
    // The escape radius whose square the renderer iterates with.
    metadata_update(s, "calc.escaperadius", "602.833931527923");
    // The radius is half the view's height, so radius 2 over 1000 rows gives 0.004. Seventeen
    // significant digits preserve a double exactly.
    update_formatted(s, "calc.pixelspacing", "%.16e",
                     2 * mpfr_get_d(o->radius, MPFR_RNDN) / o->height);
    // Perturbation iterates its deviations in double precision.
    metadata_update(s, "calc.fp", o->method == render_method_fp32 ? "fp32" : "fp64");
    bool perturb = o->method == render_method_fpxx;
    metadata_update(s, "calc.perturb", yes_no(perturb));
    metadata_update(s, "calc.perturb.approx", yes_no(o->series_approx));
    // `pass` counts from 0, so pass 2 means three references; other methods report 0.
    update_formatted(s, "calc.perturb.refcount", "%d", perturb ? pass + 1 : 0);
    update_formatted(s, "calc.perturb.maxglitch", "%.16e", o->max_glitch);
    update_formatted(s, "calc.sharpness", "%.16e", o->sharpness);
    metadata_update(s, "calc.distanceestimate", yes_no(o->calculate_de));
    metadata_update(s, "colour.distanceestimate", yes_no(o->show_de));
    update_formatted(s, "colour.weight", "%.16e", o->weight);
    metadata_update(s, "colour.showglitches", yes_no(o->show_glitches));
    colour_metadata(&o->colour, s);
    // The pointer converts to bool: null writes "no" and leaves out the detail keys, as for tiling
    // below.
    metadata_update(s, "zoom", yes_no(zoom));
    if (zoom)
    {
        update_formatted(s, "zoom.real", "%Re", zoom->centerx);
        update_formatted(s, "zoom.imag", "%Re", zoom->centery);
        update_formatted(s, "zoom.radius", "%Re", zoom->radius);
        update_formatted(s, "zoom.frame", "%d", zoom->frame);
        update_formatted(s, "zoom.frames", "%d", zoom->zoom_frames);
    }
    metadata_update(s, "tiling", yes_no(tiling));
    if (tiling)
    {
        update_formatted(s, "tiling.real", "%Re", tiling->tiled_centerx);
        update_formatted(s, "tiling.imag", "%Re", tiling->tiled_centery);
        update_formatted(s, "tiling.radius", "%Re", tiling->tiled_radius);
        update_formatted(s, "tiling.cols", "%d", tiling->tiled_cols);
        update_formatted(s, "tiling.rows", "%d", tiling->tiled_rows);
        update_formatted(s, "tiling.col", "%d", tiling->col);
        update_formatted(s, "tiling.row", "%d", tiling->row);
    }

    const char *header_format = "%sorbitlantern %Re + %Re i @ %Re\n";
    // With a null buffer of size 0 this call only measures. If formatting fails, the view line is
    // dropped and the text starts with the entries.
    int header = mpfr_snprintf(NULL, 0, header_format, prefix, o->centerx, o->centery, o->radius);
    if (header < 0)
    {
        header = 0;
    }
    int body = metadata_strlen(s, prefix);
    // The single extra byte is the NUL that ends the whole text.
    size_t size = (size_t)header + (size_t)body + 1;
    char *text = (char *)allocation_array(size, 1, "the image's metadata");
    if (!text)
    {
        metadata_delete(s);
        return NULL;
    }
    text[0] = 0;
    if (header > 0)
    {
        mpfr_snprintf(text, (size_t)header + 1, header_format, prefix, o->centerx, o->centery,
                      o->radius);
    }
    // The entries start on the NUL that ended the view line, joining both parts. The list and
    // prefix are unchanged since measuring, so `body + 1` is the exact room needed.
    metadata_string(s, prefix, text + header, body + 1);
    metadata_delete(s);
    return text;
}
