// Reader for Ultra Fractal .ugr / .gradient files.
#include "palette_ugr.h"

#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"

// The line without blanks around it, cut in place.
static char *trim(char *s)
{
    // The result may point past the start of the buffer, so it must not be passed to free.
    s += strspn(s, " \t");
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
    {
        s[--n] = 0;
    }
    return s;
}

// Scans a copy of its own, because parse_line and trim write into the text. The header and the
// gradient line may come in either order and need not belong to the same block.
static bool looks_like_ugr(const char *text, int length)
{
    char *copy = parse_copy(text, length);
    if (!copy)
    {
        return false;
    }
    bool block = false, gradient = false;
    char *cursor = copy;
    for (char *line = parse_line(&cursor); line; line = parse_line(&cursor))
    {
        char *t = trim(line);
        size_t n = strlen(t);
        // A brace alone on its line does not count as a header for recognition.
        block = block || (n > 1 && t[n - 1] == '{');
        gradient = gradient || strcmp(t, "gradient:") == 0;
    }
    free(copy);
    return block && gradient;
}

// Sorts the keys by position, keeping the file's order among equal ones.
static void sort_keys(struct palette *p)
{
    for (int k = 1; k < p->count; ++k)
    {
        float pos = p->position[k];
        unsigned char rgb[3] = {p->key[k][0], p->key[k][1], p->key[k][2]};
        int j = k;
        // The strict comparison stops at an equal position, which keeps equal keys in file order.
        // Position and colour must move together.
        for (; j > 0 && p->position[j - 1] > pos; --j)
        {
            p->position[j] = p->position[j - 1];
            memcpy(p->key[j], p->key[j - 1], 3);
        }
        p->position[j] = pos;
        memcpy(p->key[j], rgb, 3);
    }
}

// Reads the "index=I color=C" tokens of one gradient line into p.
static bool gradient_line(struct palette *p, const char *file, int number, char *line,
                          long *index)
{
    char *cursor = line;
    // Repeated spaces give empty tokens, which match neither prefix and are passed over.
    for (char *token = parse_separator(&cursor, ' '); token; token = parse_separator(&cursor, ' '))
    {
        token = trim(token);
        const char *v = NULL;
        if (strncmp(token, "index=", 6) == 0)
        {
            v = token + 6;
            // The index is kept by the caller, so it may stand on one line and its colour on the
            // next; -1 means that none is waiting.
            if (!palette_read_int(file, number, &v, 0, 399, "gradient index", index))
            {
                return false;
            }
        }
        else if (strncmp(token, "color=", 6) == 0)
        {
            v = token + 6;
            long c = 0;
            // The upper limit is 2^24 - 1, so three bytes hold each accepted value. For example
            // 33023 = 255 + 256 * 128 gives red 255, green 128, blue 0.
            if (!palette_read_int(file, number, &v, 0, 16777215, "colour", &c))
            {
                return false;
            }
            if (*index < 0)
            {
                log_message(LOG_ERROR, "%s: line %d: colour without an index\n", file, number);
                return false;
            }
            // Windows colour order: red in the lowest byte.
            unsigned char rgb[3] = {(unsigned char)(c & 255), (unsigned char)((c >> 8) & 255),
                                    (unsigned char)((c >> 16) & 255)};
            // Index 100 lands at 0.25, and the highest, 399, at 0.9975, still below 1.
            if (!palette_add_key(p, file, number, rgb, (float)*index / 400.0f))
            {
                return false;
            }
            *index = -1;
        }
    }
    return true;
}

enum palette_read palette_ugr(struct palette *p, const char *text, int length, const char *file,
                              const char *entry)
{
    if (!looks_like_ugr(text, length))
    {
        // When a gradient was asked for by name, text in another format is an error and not merely
        // unclaimed.
        if (entry)
        {
            log_message(LOG_ERROR, "%s: not an Ultra Fractal gradient file, no gradient %s\n",
                        file, entry);
            return palette_malformed;
        }
        return palette_not_mine;
    }
    char *copy = parse_copy(text, length);
    if (!copy)
    {
        return palette_not_mine;
    }
    enum palette_read r = palette_not_mine;
    char *cursor = copy;
    int number = 0;
    bool inside = false, taking = false, in_gradient = false;
    long index = -1;
    int block_line = 0;
    p->count = 0;
    // Stops as soon as a block has been loaded or found broken, so later blocks are not read.
    for (char *line = parse_line(&cursor); line && r == palette_not_mine;
         line = parse_line(&cursor))
    {
        number += 1;
        char *t = trim(line);
        size_t n = strlen(t);
        // The brace is cut off before trimming, so "Name {" yields "Name". The keys and the
        // waiting index are cleared, or those of a skipped or empty block would leak into this
        // one.
        if (!inside && n > 0 && t[n - 1] == '{')
        {
            t[n - 1] = 0;
            char *name = trim(t);
            inside = true;
            in_gradient = false;
            taking = entry ? parse_same_name(name, entry) : true;
            block_line = number;
            p->count = 0;
            index = -1;
            continue;
        }
        if (!inside)
        {
            continue;
        }
        if (strcmp(t, "}") == 0)
        {
            inside = false;
            // Without an entry name, a block that has no colours is passed over and the search
            // goes on.
            if (taking && p->count > 0)
            {
                r = palette_loaded;
            }
            else if (taking && entry)
            {
                log_message(LOG_ERROR, "%s: line %d: gradient %s has no colours\n", file,
                            block_line, entry);
                r = palette_malformed;
            }
            continue;
        }
        // A section title ends in a colon and holds no equals sign. Any title other than
        // "gradient:" switches colour reading off, so index tokens in other sections are not taken
        // as colours.
        if (n > 0 && t[n - 1] == ':' && !strchr(t, '='))
        {
            in_gradient = strcmp(t, "gradient:") == 0;
            continue;
        }
        if (taking && in_gradient && !gradient_line(p, file, number, t, &index))
        {
            r = palette_malformed;
        }
    }
    free(copy);
    // The text was already recognised as this format, so ending without a result is malformed. An
    // unclosed block that had colours is reported first, with the line of its header.
    if (r == palette_not_mine)
    {
        if (inside && taking && p->count > 0)
        {
            log_message(LOG_ERROR, "%s: line %d: gradient block not closed with }\n", file,
                        block_line);
        }
        else if (entry)
        {
            log_message(LOG_ERROR, "%s: no gradient named %s\n", file, entry);
        }
        else
        {
            log_message(LOG_ERROR, "%s: no gradient with colours\n", file);
        }
        r = palette_malformed;
    }
    if (r == palette_loaded)
    {
        // The file may list its keys in any order, while the ramp needs ascending positions.
        sort_keys(p);
    }
    return r;
}
