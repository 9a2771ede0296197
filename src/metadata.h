// Metadata of saved images: an ordered key/value list of the view and every
// setting, rendered as the comment block of the image file.
#pragma once

#include "render_options.h"

struct tiling;
struct zoom;

struct metadata_node
{
    struct metadata_node *next, *prev;
    char *key;   // owned
    char *value; // owned
};

struct metadata
{
    // Sentinels: entries lie between them in insertion order.
    struct metadata_node head, tail;
};

// Returns a new empty list.
struct metadata *metadata_new(void);
// Releases every entry and the list itself; null is allowed.
void metadata_delete(struct metadata *s);
// Returns the entry whose key equals `key`, or null.
struct metadata_node *metadata_find(struct metadata *s, const char *key);
// Replaces the value of `key` in place, or appends a new entry; both strings
// are copied.
void metadata_update(struct metadata *s, const char *key, const char *value);
// Number of characters metadata_string writes with this prefix, without the NUL.
int metadata_strlen(const struct metadata *s, const char *prefix);
// Writes one line "PREFIX KEY VALUE\n" per entry into `string`, which has room
// for `length` characters including the NUL. Returns true when everything fit
// with its terminating NUL; on false the text is cut but still terminated.
bool metadata_string(const struct metadata *s, const char *prefix, char *string, int length);

// Returns newly allocated text: a first line with the view, then one line per
// setting, every line starting with `prefix`. `tiling` and `zoom` may be null;
// `pass` counts the references of a perturbation image (refcount pass + 1).
// The caller frees it. Null (after an ERROR line) when it cannot be allocated.
char *collect_metadata_to_string(const char *prefix, const struct render_options *render_options,
                                 const struct tiling *tiling, const struct zoom *zoom, int pass);
