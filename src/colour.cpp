// The colouring description: defaults, command-line options, metadata keys.
#include "colour.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "metadata.h"
#include "record.h"

// Fills one struct colour from command-line options and from stored colour.* keys, and writes it
// back out as such keys. colour_init has to run first because it clears everything, the `given`
// bits included. colour_option then sets a bit in `given` for the field it reads, and
// colour_from_metadata leaves fields with their bit set alone, so the command line wins when
// metadata is read after it. Both readers share the small parsers below, which reject a bad value
// instead of clamping it.
static const char *const method_names[3] = {"smooth", "decomposition", "fieldlines"};
// A name's position in these lists is its enum value in colour.h, both when reading and when
// writing, so the order here must follow the enums. The lengths are repeated as 3 and 2 in the
// read_name calls.
static const char *const transfer_names[2] = {"linear", "log"};

void colour_init(struct colour *c)
{
    memset(c, 0, sizeof(*c));
    // Must follow the memset, which would otherwise wipe the palette's keys and name again.
    palette_builtin(&c->palette, "grey");
    c->method = colour_smooth;
    c->transfer = colour_linear;
    c->density = 1;
    c->offset = 0;
    c->de = 1;
    c->slope = 0;
    c->light_azimuth = 135;
    c->light_elevation = 45;
    c->interior[0] = 1.0f;
    c->interior[1] = 0.7f;
    c->interior[2] = 0.0f;
    c->samples = 1;
}

// Compares with a freshly built default, so a change in colour_init carries over here. The
// floating-point fields are compared exactly: --interior 1,0.7,0 still counts as the default,
// while #FFB300 does not, as 179 / 255 is about 0.702.
bool colour_is_default(const struct colour *c)
{
    struct colour d;
    colour_init(&d);
    // The counts are compared first, so the memcmp runs only when both palettes have the same
    // number of keys.
    return c->palette.count == d.palette.count &&
           memcmp(c->palette.key, d.palette.key, 3 * (size_t)d.palette.count) == 0 &&
           c->method == d.method && c->transfer == d.transfer && c->density == d.density &&
           c->offset == d.offset && c->de == d.de && c->slope == d.slope &&
           c->light_azimuth == d.light_azimuth && c->light_elevation == d.light_elevation &&
           memcmp(c->interior, d.interior, sizeof(d.interior)) == 0 && c->samples == d.samples;
}

void colour_copy(struct colour *c, const struct colour *from)
{
    // `given` is copied too, so the copy shields the same fields from metadata as its source.
    memcpy(c, from, sizeof(*c));
}

// Looks for an exact, case-sensitive match and stores its index. `option` serves only the message.
// On failure *out is untouched, so callers that start with n = 0 briefly store the first enum
// value before they report the error.
static bool read_name(const char *option, const char *value, const char *const *names, int n,
                      int *out)
{
    for (int k = 0; k < n; ++k)
    {
        if (strcmp(value, names[k]) == 0)
        {
            *out = k;
            return true;
        }
    }
    log_message(LOG_FATAL, "%s: invalid value: %s\n", option, value);
    return false;
}

static bool read_number(const char *option, const char *value, double *out)
{
    char *end = NULL;
    double v = strtod(value, &end);
    // Rejects an empty string (nothing converted), trailing characters as in "1.5x", and "nan" or
    // "inf". A number too large for a double, such as 1e999, becomes infinity and is refused here
    // as well.
    if (end == value || *end || !isfinite(v))
    {
        log_message(LOG_FATAL, "%s: invalid value: %s\n", option, value);
        return false;
    }
    *out = v;
    return true;
}

// "#RRGGBB" or "R,G,B" with components 0..1.
static bool read_rgb(const char *value, float rgb[3])
{
    // A '#' string of another length falls through to the sscanf below, which fails at the '#'.
    if (value[0] == '#' && strlen(value) == 7)
    {
        char *end = NULL;
        long v = strtol(value + 1, &end, 16);
        if (*end == 0 && end == value + 7)
        {
            // Each byte is scaled by 255, so #FF8000 gives 1, 128 / 255 = 0.502 and 0.
            rgb[0] = (float)(((v >> 16) & 255) / 255.0);
            rgb[1] = (float)(((v >> 8) & 255) / 255.0);
            rgb[2] = (float)((v & 255) / 255.0);
            return true;
        }
        return false;
    }
    float r = 0, g = 0, b = 0;
    char end = 0;
    // The extra %c catches trailing text: "1,0.5,0" converts exactly 3 items, "1,0.5,0;" converts
    // 4 and "1,0.5" only 2, so both of the latter are refused.
    if (sscanf(value, "%f,%f,%f%c", &r, &g, &b, &end) != 3)
    {
        return false;
    }
    float in[3] = {r, g, b};
    for (int k = 0; k < 3; ++k)
    {
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too. Components are stored as they pass, so "0.2,0.3,7" has already changed the first
        // two when it fails.
        if (!(in[k] >= 0 && in[k] <= 1))
        {
            return false;
        }
        rgb[k] = in[k];
    }
    return true;
}

// "AZIMUTH,ELEVATION" in degrees, the elevation within (0, 90].
static bool read_light(const char *value, double *azimuth, double *elevation)
{
    double a = 0, e = 0;
    char end = 0;
    // The azimuth may be any finite angle. The elevation must be above 0 because the slope formula
    // in colour.h divides by L.z, which is zero for a light at the horizon. Nothing is stored
    // unless both numbers pass.
    if (sscanf(value, "%lf,%lf%c", &a, &e, &end) != 2 || !isfinite(a) || !(e > 0 && e <= 90))
    {
        return false;
    }
    *azimuth = a;
    *elevation = e;
    return true;
}

int colour_option(struct colour *c, int argc, char **argv, int i)
{
    // The index of an option here selects its case in the switch below, so the two must be changed
    // together; the last one, --samples, is handled by `default`.
    static const char *const options[] = {"--palette", "--colouring", "--transfer",
                                          "--density", "--offset",    "--de-shading",
                                          "--slope",   "--light",     "--interior",
                                          "--samples"};
    const char *arg = argv[i];
    int which = -1;
    for (int k = 0; k < (int)(sizeof(options) / sizeof(options[0])); ++k)
    {
        if (strcmp(arg, options[k]) == 0)
        {
            which = k;
        }
    }
    if (which < 0)
    {
        // Not a colour option: nothing has been changed or logged, so the caller can try the
        // argument elsewhere.
        return 0;
    }
    if (i + 1 >= argc)
    {
        log_message(LOG_FATAL, "%s: argument expected\n", arg);
        return -1;
    }
    // Taken as it stands even when it begins with '-', so that --offset -0.25 works.
    const char *value = argv[i + 1];
    int n = 0;
    bool ok = true;
    switch (which)
    {
    case 0:
    {
        struct palette_extras extras;
        ok = palette_load(&c->palette, value, &extras);
        if (!ok)
        {
            log_message(LOG_FATAL, "--palette: couldn't load palette: %s\n", value);
            return -1;
        }
        c->given |= colour_given_palette;
        // a Kalles Fraktaler file's spread of the colours, unless given
        if (extras.has_density && !(c->given & colour_given_density))
        {
            c->density = extras.density;
        }
        if (extras.has_offset && !(c->given & colour_given_offset))
        {
            c->offset = extras.offset;
        }
        return 2;
    }
    case 1:
        ok = read_name(arg, value, method_names, 3, &n);
        c->method = (enum colour_method)n;
        c->given |= colour_given_method;
        break;
    case 2:
        ok = read_name(arg, value, transfer_names, 2, &n);
        c->transfer = (enum colour_transfer)n;
        c->given |= colour_given_transfer;
        break;
    case 3:
        ok = read_number(arg, value, &c->density);
        c->given |= colour_given_density;
        break;
    case 4:
        ok = read_number(arg, value, &c->offset);
        c->given |= colour_given_offset;
        break;
    case 5:
        ok = read_number(arg, value, &c->de);
        c->given |= colour_given_de;
        break;
    case 6:
        ok = read_number(arg, value, &c->slope);
        c->given |= colour_given_slope;
        break;
    case 7:
        ok = read_light(value, &c->light_azimuth, &c->light_elevation);
        if (!ok)
        {
            log_message(LOG_FATAL, "--light: expected AZIMUTH,ELEVATION in degrees (elevation "
                                   "0 to 90): %s\n",
                        value);
        }
        c->given |= colour_given_light;
        break;
    case 8:
        ok = read_rgb(value, c->interior);
        if (!ok)
        {
            log_message(LOG_FATAL, "--interior: expected #RRGGBB or R,G,B from 0 to 1: %s\n",
                        value);
        }
        c->given |= colour_given_interior;
        break;
    default:
    {
        char *end = NULL;
        long k = strtol(value, &end, 10);
        // Zero is allowed because it means endless sampling in the window. The limit also makes
        // the cast to int below lossless, and a number too long for strtol comes back as the
        // largest or smallest long and fails the range test.
        ok = end != value && *end == 0 && k >= 0 && k <= 65536;
        if (!ok)
        {
            log_message(LOG_FATAL, "--samples: expected a count from 0 to 65536: %s\n", value);
        }
        c->samples = (int)k;
        c->given |= colour_given_samples;
        break;
    }
    }
    return ok ? 2 : -1;
}

// 17 significant digits are enough for any double to read back as the same value; 0.1 is written
// as 0.10000000000000001.
static void update_double(struct metadata *m, const char *key, double v)
{
    char text[64];
    snprintf(text, sizeof(text), "%.17g", v);
    metadata_update(m, key, text);
}

void colour_metadata(const struct colour *c, struct metadata *m)
{
    // The palette's name does not count in this test, so a palette file with the same keys as
    // "grey" and no other change writes nothing.
    if (colour_is_default(c))
    {
        return;
    }
    metadata_update(m, "colour.palette", c->palette.name);
    // 1024 keys of "0.123456789:rrggbb " at most
    size_t size = (size_t)palette_max_keys * 20 + 1;
    char *keys = (char *)malloc(size);
    // The keys are stored besides the name so that an image coloured from a palette file can be
    // coloured again without that file. If memory runs out or the string cannot be made, only this
    // entry is left out.
    if (keys && palette_keys_string(&c->palette, keys, size))
    {
        metadata_update(m, "colour.palette.keys", keys);
    }
    free(keys);
    metadata_update(m, "colour.method", method_names[c->method]);
    metadata_update(m, "colour.transfer", transfer_names[c->transfer]);
    update_double(m, "colour.density", c->density);
    update_double(m, "colour.offset", c->offset);
    update_double(m, "colour.de", c->de);
    update_double(m, "colour.slope", c->slope);
    char text[128];
    snprintf(text, sizeof(text), "%.17g,%.17g", c->light_azimuth, c->light_elevation);
    metadata_update(m, "colour.light", text);
    // Nine significant digits restore a float exactly: 0.7f is written as 0.699999988 and reads
    // back as the same float.
    snprintf(text, sizeof(text), "%.9g,%.9g,%.9g", (double)c->interior[0],
             (double)c->interior[1], (double)c->interior[2]);
    metadata_update(m, "colour.interior", text);
    snprintf(text, sizeof(text), "%d", c->samples);
    metadata_update(m, "colour.samples", text);
    if (c->samples != 1)
    {
        // an EXR's raw channels hold one sample: the unjittered centre one
        metadata_update(m, "colour.samples.raw", "centre");
    }
}

bool colour_from_metadata(struct colour *c, const char *block, const char *source)
{
    struct record_entry e;
    // Set once colour.palette.keys has been read, so that a colour.palette entry later in the
    // block changes only the name and not the keys.
    bool keys_read = false;
    for (const char *pos = block; record_next_entry(&pos, &e);)
    {
        // The length is tested first because memcmp needs 7 readable bytes of the key.
        if (e.key_length < 7 || memcmp(e.key, "colour.", 7) != 0)
        {
            continue;
        }
        char value[128];
        // Makes a terminated copy for the parsers, cut at 127 characters. Palette keys can be far
        // longer, so their branch reads e.value directly.
        snprintf(value, sizeof(value), "%.*s", (int)(e.value_length < 127 ? e.value_length : 127),
                 e.value);
        // Stays true when no branch below applies, so unknown colour.* keys and fields already set
        // on the command line are passed over without an error.
        bool ok = true;
        int n = 0;
        double a = 0, b = 0;
        if (record_entry_is(&e, "colour.palette") && !(c->given & colour_given_palette))
        {
            char name[palette_name_size];
            snprintf(name, sizeof(name), "%.*s",
                     (int)(e.value_length < palette_name_size - 1 ? e.value_length
                                                                  : palette_name_size - 1),
                     e.value);
            // a built-in name brings its keys; colour.palette.keys holds
            // those of a file (and wins, whichever comes first)
            if (keys_read || !palette_builtin(&c->palette, name))
            {
                snprintf(c->palette.name, sizeof(c->palette.name), "%s", name);
            }
        }
        else if (record_entry_is(&e, "colour.palette.keys") && !(c->given & colour_given_palette))
        {
            ok = palette_keys_parse(&c->palette, e.value, e.value_length);
            keys_read = ok;
        }
        else if (record_entry_is(&e, "colour.method") && !(c->given & colour_given_method))
        {
            ok = read_name("colour.method", value, method_names, 3, &n);
            c->method = (enum colour_method)n;
        }
        else if (record_entry_is(&e, "colour.transfer") && !(c->given & colour_given_transfer))
        {
            ok = read_name("colour.transfer", value, transfer_names, 2, &n);
            c->transfer = (enum colour_transfer)n;
        }
        else if (record_entry_is(&e, "colour.density") && !(c->given & colour_given_density))
        {
            ok = read_number("colour.density", value, &c->density);
        }
        else if (record_entry_is(&e, "colour.offset") && !(c->given & colour_given_offset))
        {
            ok = read_number("colour.offset", value, &c->offset);
        }
        else if (record_entry_is(&e, "colour.de") && !(c->given & colour_given_de))
        {
            ok = read_number("colour.de", value, &c->de);
        }
        else if (record_entry_is(&e, "colour.slope") && !(c->given & colour_given_slope))
        {
            ok = read_number("colour.slope", value, &c->slope);
        }
        else if (record_entry_is(&e, "colour.light") && !(c->given & colour_given_light))
        {
            ok = read_light(value, &a, &b);
            if (ok)
            {
                c->light_azimuth = a;
                c->light_elevation = b;
            }
        }
        else if (record_entry_is(&e, "colour.interior") && !(c->given & colour_given_interior))
        {
            ok = read_rgb(value, c->interior);
        }
        else if (record_entry_is(&e, "colour.samples") && !(c->given & colour_given_samples))
        {
            char *end = NULL;
            long k = strtol(value, &end, 10);
            ok = end != value && *end == 0 && k >= 0 && k <= 65536;
            // A malformed count leaves the old one in place.
            c->samples = ok ? (int)k : c->samples;
        }
        if (!ok)
        {
            log_message(LOG_ERROR, "%s: malformed metadata value: %.*s %s\n", source,
                        (int)e.key_length, e.key, value);
            // Reading stops at the first bad value; entries before it stay applied.
            return false;
        }
    }
    return true;
}

const char *const *colour_usage_lines(int *count)
{
    // Static, so the returned pointer stays valid after the call and the caller must not free it.
    // The count is taken from the array, so lines can be added without further changes.
    static const char *const lines[] = {
        "",
        "Colouring (the default is the grey look: white, darkened at the boundary):",
        "",
        "    --palette P         palette: a built-in name (grey lantern fire ocean",
        "                        forest sunset rainbow zebra) or a file: Fractint",
        "                        .map, GIMP .gpl, Ultra Fractal .ugr (FILE/Name picks",
        "                        a gradient), Kalles Fraktaler .kfr/.kfp Colors",
        "    --colouring M       smooth (default), decomposition or fieldlines",
        "    --transfer T        linear (default) or log smooth-count transfer",
        "    --density D         palette cycles per unit of transfer (default 1)",
        "    --offset O          palette cycles added (default 0)",
        "    --de-shading S      strength of the boundary darkening (default 1)",
        "    --slope S           strength of slope shading (default 0: off)",
        "    --light A,E         light azimuth and elevation in degrees (default 135,45)",
        "    --interior C        interior colour #RRGGBB or R,G,B (default 1,0.7,0)",
        "    --samples K         average K jittered samples a pixel (default 1);",
        "                        in the window 0 keeps sampling a still view",
        "    --recolour FILE     colour the raw channels of an EXR this program",
        "                        wrote again, without rendering; writes FILE with",
        "                        the --format extension (png by default)",
    };
    *count = (int)(sizeof(lines) / sizeof(lines[0]));
    return lines;
}
