// Palettes: built-in ramps, loading by name or file, the OKLab sampling of the
// periodic ramp and the keys' text form for metadata.
#include "palette.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "palette_gpl.h"
#include "palette_kf.h"
#include "palette_map.h"
#include "palette_ugr.h"
#include "parse.h"

// Built-in ramps, evenly spaced key colours as hex RGB. "grey" is the look of
// the program before palettes: a white exterior that only the distance
// estimate darkens.
static const struct
{
    const char *name;
    // Colours are six hex digits each, with one space between them and none at the end.
    // palette_builtin steps by that layout and checks no limit, so a row may hold at most
    // palette_max_keys colours.
    const char *keys;
} builtins[] = {
    {"grey", "ffffff"},
    {"lantern", "000764 206bcb edffff ffaa00 000200"},
    {"fire", "000000 5c0a00 c83200 ff8c00 ffd84a fffbe0 ffd84a c83200"},
    {"ocean", "001018 003c64 0082aa 46c8dc d2f5ff 46a0c8 00466e"},
    {"forest", "0b1d0b 2f6b2f 8cbf5a e8e0a0 a07840 3c2814"},
    {"sunset", "1a0533 5c1a6b c2417a f7845c fbd26a fff2c8 f7845c 8c2a6b"},
    {"rainbow", "ff2020 ffc000 40e040 00c0ff 4040ff e040e0"},
    {"zebra", "000000 ffffff"},
};
static const int builtin_count = (int)(sizeof(builtins) / sizeof(builtins[0]));

// Must match builtins in length and order: palette_builtin_names returns this list together with
// the count taken from that table.
static const char *const builtin_name_list[] = {"grey",   "lantern", "fire",    "ocean",
                                                "forest", "sunset",  "rainbow", "zebra"};

// The list is static storage, so the caller must not free it.
const char *const *palette_builtin_names(int *count)
{
    *count = builtin_count;
    return builtin_name_list;
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads six hex digits into three bytes; false when any is not a hex digit.
static bool read_hex_colour(const char *s, unsigned char rgb[3])
{
    for (int c = 0; c < 3; ++c)
    {
        // The low digit is read only when the high one is valid, so a string that ends early is
        // never read past its terminator.
        int hi = hex_digit(s[2 * c]), lo = hi < 0 ? -1 : hex_digit(s[2 * c + 1]);
        if (hi < 0 || lo < 0)
        {
            return false;
        }
        rgb[c] = (unsigned char)(hi * 16 + lo);
    }
    return true;
}

// The match is exact and case-sensitive. When no name matches, p is left as it was.
bool palette_builtin(struct palette *p, const char *name)
{
    for (int b = 0; b < builtin_count; ++b)
    {
        if (strcmp(builtins[b].name, name) != 0)
        {
            continue;
        }
        int count = 0;
        // k[6] is either the separating space or the terminator: step 7 to skip the space, or 6 to
        // land on the terminator and end the loop.
        for (const char *k = builtins[b].keys; *k; k += k[6] ? 7 : 6)
        {
            read_hex_colour(k, p->key[count]);
            count += 1;
        }
        p->count = count;
        // Needs p->count, which is why the count is stored first.
        palette_even(p);
        snprintf(p->name, sizeof(p->name), "%s", name);
        return true;
    }
    return false;
}

// Compares the name alone, not the colours, so a palette whose keys were changed under a built-in
// name still gives that index. Returns -1 for other names.
int palette_builtin_index(const struct palette *p)
{
    for (int b = 0; b < builtin_count; ++b)
    {
        if (strcmp(builtins[b].name, p->name) == 0)
        {
            return b;
        }
    }
    return -1;
}

void palette_even(struct palette *p)
{
    for (int k = 0; k < p->count; ++k)
    {
        // Divides by the count, not count - 1, because the ramp is periodic and the way from the
        // last key back to the first needs its own step. Five keys sit at 0, 0.2, 0.4, 0.6 and
        // 0.8, and the stretch from 0.8 to 1 returns to the first colour.
        p->position[k] = (float)k / (float)p->count;
    }
}

// The rule palette_sample relies on: at least one key, positions in [0, 1) and never decreasing.
// Equal neighbours are allowed and make a hard edge.
bool palette_valid(const struct palette *p)
{
    if (p->count < 1 || p->count > palette_max_keys)
    {
        return false;
    }
    for (int k = 0; k < p->count; ++k)
    {
        // The comparisons are written negated so that a NaN position, for which every comparison
        // is false, is refused too.
        if (!(p->position[k] >= 0 && p->position[k] < 1) ||
            (k > 0 && !(p->position[k] >= p->position[k - 1])))
        {
            return false;
        }
    }
    return true;
}

// On success this fills the keys, positions and count but not p->name, which palette_load sets.
// extras may be null; otherwise it is reset even when the text is then refused.
enum palette_read palette_parse(struct palette *p, const char *text, int length,
                                const char *file, const char *entry,
                                struct palette_extras *extras)
{
    struct palette_extras none;
    struct palette_extras *x = extras ? extras : &none;
    x->has_density = x->has_offset = false;
    x->density = x->offset = 0;
    // The readers fill a scratch record, so that a refused file leaves p as it was.
    struct palette *q = (struct palette *)calloc(1, sizeof(struct palette));
    if (!q)
    {
        log_message(LOG_ERROR, "%s: no memory for a palette\n", file);
        return palette_malformed;
    }
    enum palette_read r = palette_not_mine;
    // Named formats first: each looks for its own header or blocks; the plain
    // Fractint map (lines of three numbers) is the fallback.
    if (entry)
    {
        r = palette_ugr(q, text, length, file, entry);
    }
    else
    {
        r = palette_gpl(q, text, length, file);
        // Only palette_not_mine passes the text on to the next reader. A reader that recognises
        // its format but finds it malformed ends the search.
        if (r == palette_not_mine)
        {
            r = palette_ugr(q, text, length, file, NULL);
        }
        if (r == palette_not_mine)
        {
            r = palette_kf(q, text, length, file, x);
        }
        if (r == palette_not_mine)
        {
            r = palette_map(q, text, length, file);
        }
    }
    if (r == palette_loaded && !palette_valid(q))
    {
        log_message(LOG_ERROR, "%s: the palette's key colours are out of order\n", file);
        r = palette_malformed;
    }
    if (r == palette_loaded)
    {
        memcpy(p->key, q->key, sizeof(q->key));
        memcpy(p->position, q->position, sizeof(q->position));
        p->count = q->count;
    }
    else if (r == palette_not_mine)
    {
        log_message(LOG_ERROR, "%s: not a palette file (map, gpl, ugr or kfr/kfp)\n", file);
    }
    free(q);
    return r;
}

// Built-in names win over files: "fire" is always the built-in ramp, while "./fire" reaches a file
// of that name.
bool palette_load(struct palette *p, const char *what, struct palette_extras *extras)
{
    if (palette_builtin(p, what))
    {
        if (extras)
        {
            // Only the flags are cleared here, so a caller must test them before using density or
            // offset.
            extras->has_density = extras->has_offset = false;
        }
        return true;
    }
    int length = 0;
    // The whole string is tried as a path first, so slashes in ordinary directory paths cause no
    // split.
    char *text = load_file(what, &length);
    const char *entry = NULL;
    char *file = NULL;
    if (!text)
    {
        // "file.ugr/Name" picks one gradient of an Ultra Fractal file.
        const char *slash = strrchr(what, '/');
        // Splits at the last slash and needs a non-empty name after it: "maps/a.ugr/Blue" becomes
        // file "maps/a.ugr" and entry "Blue".
        if (slash && slash[1])
        {
            file = parse_copy(what, (int)(slash - what));
            entry = slash + 1;
            text = file ? load_file(file, &length) : NULL;
        }
    }
    if (!text)
    {
        log_message(LOG_ERROR, "%s: no such palette or readable palette file\n", what);
        int n = 0;
        const char *const *names = palette_builtin_names(&n);
        char list[512] = "";
        for (int k = 0; k < n; ++k)
        {
            size_t used = strlen(list);
            snprintf(list + used, sizeof(list) - used, "%s%s", k ? " " : "", names[k]);
        }
        log_message(LOG_NOTICE, "built-in palettes: %s\n", list);
        free(file);
        return false;
    }
    enum palette_read r = palette_parse(p, text, length, file ? file : what, entry, extras);
    free(text);
    free(file);
    if (r != palette_loaded)
    {
        return false;
    }
    // Set only after a successful load. The name keeps the full argument, entry included, cut to
    // the size of the field.
    snprintf(p->name, sizeof(p->name), "%s", what);
    return true;
}

// The sRGB transfer curve for values in 0..1: a straight line near black, a power curve above it.
// For example, 0.5 gives about 0.214.
double palette_srgb_to_linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

double palette_linear_to_srgb(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

// OKLab from linear sRGB and back (the published matrices).
static void linear_to_oklab(const double rgb[3], double lab[3])
{
    double l = 0.4122214708 * rgb[0] + 0.5363325363 * rgb[1] + 0.0514459929 * rgb[2];
    double m = 0.2119034982 * rgb[0] + 0.6806995451 * rgb[1] + 0.1073969566 * rgb[2];
    double s = 0.0883024619 * rgb[0] + 0.2817188376 * rgb[1] + 0.6299787005 * rgb[2];
    // cbrt also accepts negative values, where pow with a fractional exponent would give NaN.
    l = cbrt(l);
    m = cbrt(m);
    s = cbrt(s);
    lab[0] = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    lab[1] = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    lab[2] = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
}

static void oklab_to_linear(const double lab[3], double rgb[3])
{
    double l = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
    double m = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
    double s = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
    // Cubing undoes the cube root taken in linear_to_oklab.
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    rgb[0] = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    rgb[1] = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    rgb[2] = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
}

static void key_oklab(const struct palette *p, int k, double lab[3])
{
    double rgb[3];
    for (int c = 0; c < 3; ++c)
    {
        rgb[c] = palette_srgb_to_linear(p->key[k][c] / 255.0);
    }
    linear_to_oklab(rgb, lab);
}

// Writes 4 floats per texel, sRGB-encoded with alpha 1, so rgba must hold 4 * texels floats. x
// runs from 0 up to but not including 1, so the first colour is not repeated at the end.
void palette_sample(const struct palette *p, float *rgba, int texels)
{
    int n = p->count < 1 ? 1 : p->count;
    for (int i = 0; i < texels; ++i)
    {
        double x = (double)i / texels;
        float *out = rgba + 4 * (size_t)i;
        if (n == 1)
        {
            // One key: the ramp is that colour, exactly.
            for (int c = 0; c < 3; ++c)
            {
                out[c] = (float)(p->key[0][c] / 255.0);
            }
            out[3] = 1;
            continue;
        }
        // The key at or before x, periodically: before the first key the
        // ramp comes from the last one.
        int a = n - 1;
        // Relies on sorted positions. Among keys at the same position the last one wins, which
        // gives the hard edge.
        for (int k = 0; k < n && p->position[k] <= x; ++k)
        {
            a = k;
        }
        // Worked example with keys at 0.2 and 0.7 and x = 0.1: a is key 1 and b wraps to key 0. pb
        // becomes 1.2 and xa becomes 1.1, so f = 0.4 / 0.5 = 0.8.
        int b = (a + 1) % n;
        double pa = p->position[a], pb = p->position[b];
        double xa = x;
        // Equality counts as a wrap as well: when all keys share one position, the span is a full
        // turn rather than zero.
        if (pb <= pa)
        {
            pb += 1;
        }
        if (xa < pa)
        {
            xa += 1;
        }
        double f = pb > pa ? (xa - pa) / (pb - pa) : 0;
        double la[3], lb[3], lab[3], rgb[3];
        key_oklab(p, a, la);
        key_oklab(p, b, lb);
        for (int c = 0; c < 3; ++c)
        {
            lab[c] = la[c] + (lb[c] - la[c]) * f;
        }
        oklab_to_linear(lab, rgb);
        for (int c = 0; c < 3; ++c)
        {
            // A mix of two displayable colours in OKLab can fall slightly outside the sRGB range,
            // so each channel is clamped before encoding.
            double v = palette_linear_to_srgb(rgb[c] < 0 ? 0 : rgb[c] > 1 ? 1 : rgb[c]);
            out[c] = (float)v;
        }
        out[3] = 1;
    }
}

// Writes "position:rrggbb" items separated by spaces, such as "0.25:206bcb", in the form
// palette_keys_parse reads. Nine significant digits are enough to restore a float exactly.
bool palette_keys_string(const struct palette *p, char *out, size_t size)
{
    size_t used = 0;
    if (size == 0)
    {
        return false;
    }
    out[0] = 0;
    for (int k = 0; k < p->count; ++k)
    {
        int w = snprintf(out + used, size - used, "%s%.9g:%02x%02x%02x", k ? " " : "",
                         (double)p->position[k], p->key[k][0], p->key[k][1], p->key[k][2]);
        // snprintf returns the length it wanted, so a result equal to the space left means the
        // terminator did not fit. out then holds cut-off text.
        if (w < 0 || (size_t)w >= size - used)
        {
            return false;
        }
        used += (size_t)w;
    }
    return true;
}

// text needs no terminator, as length bounds it. p changes only when the whole text is accepted,
// and its name is never touched; text without any key fails in palette_valid.
bool palette_keys_parse(struct palette *p, const char *text, size_t length)
{
    struct palette *q = (struct palette *)calloc(1, sizeof(struct palette));
    char *copy = (char *)malloc(length + 1);
    bool ok = q && copy;
    if (ok)
    {
        memcpy(copy, text, length);
        copy[length] = 0;
        char *cursor = copy;
        while (ok)
        {
            while (*cursor == ' ')
            {
                cursor += 1;
            }
            if (!*cursor)
            {
                break;
            }
            char *end = NULL;
            double pos = strtod(cursor, &end);
            // Each test guards the next: the count is checked before q->key is written, and six
            // valid digits prove that end[7] is still inside the copy.
            ok = end != cursor && *end == ':' && q->count < palette_max_keys &&
                 read_hex_colour(end + 1, q->key[q->count]) &&
                 (end[7] == ' ' || end[7] == 0);
            if (ok)
            {
                q->position[q->count] = (float)pos;
                q->count += 1;
                cursor = end + 7;
            }
        }
        // Order and range are checked after the narrowing to float, so a position just below 1
        // that rounds up to 1 is refused.
        ok = ok && palette_valid(q);
    }
    if (ok)
    {
        memcpy(p->key, q->key, sizeof(q->key));
        memcpy(p->position, q->position, sizeof(q->position));
        p->count = q->count;
    }
    free(copy);
    free(q);
    return ok;
}

// Moves *s past the number and sets *out only on success; on failure both stay as they were.
bool palette_read_int(const char *file, int line, const char **s, long lo, long hi,
                      const char *what, long *out)
{
    const char *p = *s;
    while (*p == ' ' || *p == '\t')
    {
        p += 1;
    }
    char *end = NULL;
    long v = strtol(p, &end, 10);
    if (end == p)
    {
        char found[24];
        int n = 0;
        // At most 16 characters are quoted, which leaves room in found for the terminator.
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != ',' && n < 16)
        {
            n += 1;
        }
        snprintf(found, sizeof(found), "%.*s", n, p);
        log_message(LOG_ERROR, "%s: line %d: expected a %s (%ld..%ld), found %s\n", file, line,
                    what, lo, hi, n ? found : "the end of the line");
        return false;
    }
    // For input too large for a long, strtol returns the nearest limit of the type, which fails
    // here for ranges narrower than long.
    if (v < lo || v > hi)
    {
        log_message(LOG_ERROR, "%s: line %d: %s %ld out of range %ld..%ld\n", file, line, what, v,
                    lo, hi);
        return false;
    }
    *out = v;
    *s = end;
    return true;
}

// Values are separated by blanks; a comma between them is refused. On failure, *s and rgb keep the
// progress made: with "12 34 300" the first two bytes are already written.
bool palette_read_rgb(const char *file, int line, const char **s, unsigned char rgb[3])
{
    for (int c = 0; c < 3; ++c)
    {
        long v = 0;
        if (!palette_read_int(file, line, s, 0, 255, "colour value", &v))
        {
            return false;
        }
        rgb[c] = (unsigned char)v;
    }
    return true;
}

// Checks only for room. Keys are appended in call order, and palette_parse later refuses positions
// that are out of range or order.
bool palette_add_key(struct palette *p, const char *file, int line, const unsigned char rgb[3],
                     float position)
{
    if (p->count >= palette_max_keys)
    {
        log_message(LOG_ERROR, "%s: line %d: more than %d key colours\n", file, line,
                    (int)palette_max_keys);
        return false;
    }
    memcpy(p->key[p->count], rgb, 3);
    p->position[p->count] = position;
    p->count += 1;
    return true;
}
