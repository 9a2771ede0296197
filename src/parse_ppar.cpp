// Readers for Fractint parameter files: entries of key=value tokens, and the
// plain "corners=" and "center-mag=" line forms.
#include "parse_ppar.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "logging.h"
#include "parse.h"
#include "utility.h"

// The first line starting with `key` decides; later ones are never looked at.
static char *parse_ppar_first(char *text, const char *key)
{
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        char *value = parse_key(line, key);
        if (value)
        {
            return value;
        }
    }
    return NULL;
}

static bool parse_ppar_corners_value(char *value, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    log_message(LOG_DEBUG, "parse_ppar: corners = %s\n", value);
    const char *field[4] = {"", "", "", ""};
    int fields = 0;
    char *cursor = value;
    while (cursor && fields < 4)
    {
        char *f = parse_separator(&cursor, '/');
        if (f && *f)
        {
            field[fields++] = f;
        }
    }
    if (fields == 0)
    {
        return false;
    }
    log_message(LOG_DEBUG, "parse_ppar: sxmin = %s ; sxmax = %s ; symin = %s ; symax = %s\n",
                field[0], field[1], field[2], field[3]);
    mpfr_t corner[4], dx, dy;
    bool readable = true;
    for (int i = 0; i < 4; ++i)
    {
        mpfr_init2(corner[i], 256);
        // Convert all four even after a failure, so that every one is logged.
        readable = parse_decimal(corner[i], field[i]) && readable;
    }
    mpfr_init2(dx, 256);
    mpfr_init2(dy, 256);
    log_message(LOG_DEBUG, "parse_ppar: xmin = %Re\n", corner[0]);
    log_message(LOG_DEBUG, "parse_ppar: xmax = %Re\n", corner[1]);
    log_message(LOG_DEBUG, "parse_ppar: ymin = %Re\n", corner[2]);
    log_message(LOG_DEBUG, "parse_ppar: ymax = %Re\n", corner[3]);
    bool ok = false;
    if (readable)
    {
        mpfr_sub(dx, corner[1], corner[0], MPFR_RNDN);
        mpfr_sub(dy, corner[3], corner[2], MPFR_RNDN);
        log_message(LOG_DEBUG, "parse_ppar: dx = %Re\n", dx);
        log_message(LOG_DEBUG, "parse_ppar: dy = %Re\n", dy);
        mpfr_div_2ui(dx, dx, 1, MPFR_RNDN);
        mpfr_div_2ui(dy, dy, 1, MPFR_RNDN);
        mpfr_set_prec(cz, 53);
        mpfr_abs(cz, dy, MPFR_RNDN);
        log_message(LOG_DEBUG, "parse_ppar: radius = cz = %Re\n", cz);
        if (parse_radius_usable(cz))
        {
            mpfr_prec_t p = precision_for_radius(cz);
            mpfr_set_prec(cy, p);
            mpfr_add(cy, corner[2], dy, MPFR_RNDN);
            log_message(LOG_DEBUG, "parse_ppar: cy = %Re\n", cy);
            mpfr_set_prec(cx, p);
            mpfr_add(cx, corner[0], dx, MPFR_RNDN);
            log_message(LOG_DEBUG, "parse_ppar: cx = %Re\n", cx);
            // Finite corners far apart can still overflow to an infinite centre.
            ok = mpfr_number_p(cx) && mpfr_number_p(cy);
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        mpfr_clear(corner[i]);
    }
    mpfr_clear(dx);
    mpfr_clear(dy);
    return ok;
}

bool parse_ppar_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    char *value = parse_ppar_first(text, "corners=");
    bool ok = value && parse_ppar_corners_value(value, cx, cy, cz);
    free(text);
    return ok;
}

static bool parse_ppar_center_value(char *value, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    log_message(LOG_DEBUG, "parse_ppar1: center-mag = %s\n", value);
    char *cursor = value;
    const char *sx = parse_separator(&cursor, '/');
    const char *sy = parse_separator(&cursor, '/');
    char *sz = cursor;
    if (!sx || !sy || !sz)
    {
        return false;
    }
    log_message(LOG_DEBUG, "parse_ppar1: sx = %s\n", sx);
    log_message(LOG_DEBUG, "parse_ppar1: sy = %s\n", sy);
    log_message(LOG_DEBUG, "parse_ppar1: sz = %s\n", sz);
    char *extra = strchr(sz, '/');
    if (extra)
    {
        log_message(LOG_DEBUG, "parse_ppar1: warning unsupported extra fields in center-mag: %s\n",
                    extra);
        *extra = 0;
    }
    mpfr_set_prec(cz, 53);
    mpfr_set_str(cz, sz, 10, MPFR_RNDN);
    mpfr_ui_div(cz, 1, cz, MPFR_RNDN);
    if (!parse_center(cx, cy, cz, sx, sy))
    {
        return false;
    }
    log_message(LOG_DEBUG, "parse_ppar1: cx = %Re\n", cx);
    log_message(LOG_DEBUG, "parse_ppar1: cy = %Re\n", cy);
    log_message(LOG_DEBUG, "parse_ppar1: cz = %Re\n", cz);
    return true;
}

bool parse_ppar_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    char *value = parse_ppar_first(text, "center-mag=");
    bool ok = value && parse_ppar_center_value(value, cx, cy, cz);
    free(text);
    return ok;
}

// Parameter files as Fractint writes them. Entries look like
//
//   Seahorse { ; a comment runs to the end of the line
//     reset=2004 type=mandel passes=1
//     center-mag=-0.74529/0.11307/250 maxiter=1024
//     }
//
// A backslash at the end of a line continues the line: the next line's
// leading blanks are dropped and the rest joined on directly, which is how
// long values (colour maps, numbers of many digits) are split. Keys compare
// without regard to case, and a later token of an entry overrides an earlier
// one, as when Fractint reads the entry token by token.

// The text with comments cut, trailing blanks dropped and continued lines
// joined; one "\n" ends each joined line. Never longer than the source.
static char *ppar_join(const char *source, int length)
{
    char *text = parse_copy(source, length);
    char *joined = text ? (char *)malloc((size_t)length + 2) : NULL;
    if (!joined)
    {
        free(text);
        return NULL;
    }
    size_t n = 0;
    bool continued = false;
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        char *comment = strchr(line, ';');
        if (comment)
        {
            *comment = 0;
        }
        if (continued)
        {
            line += strspn(line, " \t\r\v\f");
        }
        size_t len = strlen(line);
        while (len > 0 && isspace((unsigned char)line[len - 1]))
        {
            --len;
        }
        continued = len > 0 && line[len - 1] == '\\';
        if (continued)
        {
            --len;
        }
        memcpy(joined + n, line, len);
        n += len;
        if (!continued)
        {
            joined[n++] = '\n';
        }
    }
    joined[n] = 0;
    free(text);
    return joined;
}

// The start of the next entry at or after `p`: a line with a "{" and no "="
// before it. Null when there is none.
static char *ppar_entry_start(char *p, char **brace)
{
    while (*p)
    {
        size_t line = strcspn(p, "\n");
        char *b = (char *)memchr(p, '{', line);
        if (b && !memchr(p, '=', (size_t)(b - p)))
        {
            *brace = b;
            return p;
        }
        p += line;
        if (*p)
        {
            ++p;
        }
    }
    return NULL;
}

struct ppar_entry
{
    const char *name;
    const char *type; // the last type= value, or null
    const char *key;  // "corners" or "center-mag" for the last view token, or null
    char *view;       // that token's value
};

// Case-blind test that token starts with `key` and "=".
static char *ppar_token_value(char *token, const char *key)
{
    size_t n = strlen(key);
    for (size_t i = 0; i < n; ++i)
    {
        if (tolower((unsigned char)token[i]) != key[i])
        {
            return NULL;
        }
    }
    return token[n] == '=' ? token + n + 1 : NULL;
}

// Cuts the next entry out of the text at *cursor (the text is modified) and
// moves *cursor past it. False when there are no more entries.
static bool ppar_next_entry(char **cursor, ppar_entry *e)
{
    char *brace = NULL;
    char *start = *cursor ? ppar_entry_start(*cursor, &brace) : NULL;
    if (!start)
    {
        return false;
    }
    char *body = brace + 1;
    // An entry not closed runs to the end of the text.
    char *close = strchr(body, '}');
    if (close)
    {
        *close = 0;
        char *next = close + 1 + strcspn(close + 1, "\n");
        *cursor = *next ? next + 1 : next;
    }
    else
    {
        *cursor = body + strlen(body);
    }
    char *name = start + strspn(start, " \t\r\v\f");
    char *name_end = name;
    while (name_end < brace && !isspace((unsigned char)*name_end))
    {
        ++name_end;
    }
    *name_end = 0;
    e->name = name;
    e->type = NULL;
    e->key = NULL;
    e->view = NULL;
    const char *blanks = " \t\n\r\v\f";
    char *p = body;
    while (*(p += strspn(p, blanks)))
    {
        char *token = p;
        p += strcspn(p, blanks);
        if (*p)
        {
            *p++ = 0;
        }
        char *value;
        if ((value = ppar_token_value(token, "type")))
        {
            e->type = value;
        }
        else if ((value = ppar_token_value(token, "corners")))
        {
            e->key = "corners";
            e->view = value;
        }
        else if ((value = ppar_token_value(token, "center-mag")))
        {
            // A bare center-mag= only asks for that form when saving.
            e->key = *value ? "center-mag" : e->key;
            e->view = *value ? value : e->view;
        }
    }
    return true;
}

// Working precision for decimal fields of up to `digits` characters: enough
// that the differences of nearby corners keep all the digits they were given.
static mpfr_prec_t ppar_precision(size_t digits)
{
    size_t bits = 64 + 4 * digits;
    return bits > (size_t)parse_max_precision + 64 ? parse_max_precision + 64 : (mpfr_prec_t)bits;
}

// corners=xmin/xmax/ymin/ymax[/x3rd/y3rd]: the frame's top-left corner is
// (xmin, ymax), its bottom-right (xmax, ymin), its bottom-left (x3rd, y3rd),
// which is (xmin, ymin) when only four values are given. Empty fields are
// skipped, as in the plain form.
static bool ppar_entry_corners(char *value, const char *what, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    const char *field[7];
    int fields = 0;
    size_t longest = 0;
    char *cursor = value;
    while (cursor && fields < 7)
    {
        char *f = parse_separator(&cursor, '/');
        if (f && *f)
        {
            field[fields++] = f;
            longest = strlen(f) > longest ? strlen(f) : longest;
        }
    }
    if ((fields != 4 && fields != 6) || cursor)
    {
        return false;
    }
    mpfr_t corner[6];
    bool ok = true;
    for (int i = 0; i < 6; ++i)
    {
        mpfr_init2(corner[i], ppar_precision(longest));
        if (i < fields)
        {
            ok = ok && parse_decimal(corner[i], field[i]);
        }
    }
    if (fields == 4)
    {
        mpfr_set(corner[4], corner[0], MPFR_RNDN);
        mpfr_set(corner[5], corner[2], MPFR_RNDN);
    }
    double rotation = 0, skew = 0;
    ok = ok && parse_frame(cx, cy, cz, corner, 0, &rotation, &skew);
    if (ok)
    {
        parse_warn_frame(what, rotation, skew);
    }
    for (int i = 0; i < 6; ++i)
    {
        mpfr_clear(corner[i]);
    }
    return ok;
}

// A number of a center-mag field as a double; `fallback` for an empty or
// missing field. False when the field is not a finite number.
static bool ppar_double(const char *field, double fallback, double *x)
{
    *x = fallback;
    if (!field || !*field)
    {
        return true;
    }
    mpfr_t t;
    mpfr_init2(t, 53);
    bool ok = parse_decimal(t, field);
    *x = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    return ok && isfinite(*x);
}

// center-mag=Xctr/Yctr/Mag[/Xmagfactor/Rotation/Skew]. Upright and unskewed,
// the frame's half height is 1 / Mag about (Xctr, Yctr), and its width follows
// from the image aspect divided by Xmagfactor (a stretch). Skew shears the
// left and right sides by Skew degrees from the vertical while keeping the
// frame's vertical extent, so each side is 2 / (Mag cos Skew) long; Rotation
// then turns the frame about its centre, which changes no length. So the
// radius is 1 / (Mag |cos Skew|) and the centre (Xctr, Yctr) whatever the
// rotation and stretch.
static bool ppar_entry_center(char *value, const char *what, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    const char *field[6] = {NULL, NULL, NULL, NULL, NULL, NULL};
    int fields = 0;
    char *cursor = value;
    while (cursor && fields < 6)
    {
        field[fields++] = parse_separator(&cursor, '/');
    }
    double xmag, rotation, skew;
    if (fields < 3 || cursor || !ppar_double(field[3], 1, &xmag) ||
        !ppar_double(field[4], 0, &rotation) || !ppar_double(field[5], 0, &skew))
    {
        return false;
    }
    mpfr_set_prec(cz, 53);
    if (!parse_decimal(cz, field[2]))
    {
        return false;
    }
    mpfr_ui_div(cz, 1, cz, MPFR_RNDN);
    if (skew != 0)
    {
        mpfr_t c;
        mpfr_init2(c, 53);
        mpfr_const_pi(c, MPFR_RNDN);
        mpfr_mul_d(c, c, skew / 180, MPFR_RNDN);
        mpfr_cos(c, c, MPFR_RNDN);
        mpfr_abs(c, c, MPFR_RNDN);
        mpfr_div(cz, cz, c, MPFR_RNDN);
        mpfr_clear(c);
    }
    if (!parse_center(cx, cy, cz, field[0], field[1]))
    {
        return false;
    }
    parse_warn_frame(what, rotation, skew);
    // Fractint reads a stretch of 0 as none.
    if (xmag != 1 && xmag != 0)
    {
        log_message(LOG_WARN,
                    "%s: the frame is stretched by Xmagfactor %.6g; drawn with square pixels "
                    "at its height\n",
                    what, xmag);
    }
    return true;
}

static bool ppar_is_mandelbrot(const char *type)
{
    return !type || parse_same_name(type, "mandel") || parse_same_name(type, "mandelfp");
}

// Entries of formulas, IFS and L-systems can share a file with parameter
// entries; they hold no view and are passed over without a word.
static bool ppar_is_library_entry(const char *name)
{
    static const char *const prefixes[] = {"frm:", "ifs:", "lsys:"};
    for (const char *prefix : prefixes)
    {
        size_t n = strlen(prefix);
        size_t i = 0;
        while (i < n && tolower((unsigned char)name[i]) == prefix[i])
        {
            ++i;
        }
        if (i == n)
        {
            return true;
        }
    }
    return false;
}

// Reads one entry's view; false with the reason in the report when the entry
// is no Mandelbrot view.
static bool ppar_entry_view(const ppar_entry *e, mpfr_t cx, mpfr_t cy, mpfr_t cz,
                            parse_report *report)
{
    if (!ppar_is_mandelbrot(e->type))
    {
        parse_report_add(report, "Fractint entry '%s' has type=%s, not the Mandelbrot set",
                         e->name, e->type);
        return false;
    }
    if (!e->view)
    {
        parse_report_add(report, "Fractint entry '%s' has no view (no corners= or center-mag=)",
                         e->name);
        return false;
    }
    char what[parse_report_width];
    snprintf(what, sizeof(what), "Fractint entry '%s'", e->name);
    log_message(LOG_DEBUG, "parse_ppar: entry '%s' %s=%s\n", e->name, e->key, e->view);
    // The conversions cut the value into fields; the report shows it whole.
    size_t n = strlen(e->view);
    char *value = (char *)malloc(n + 1);
    if (!value)
    {
        return false;
    }
    memcpy(value, e->view, n + 1);
    bool ok = strcmp(e->key, "corners") == 0 ? ppar_entry_corners(value, what, cx, cy, cz)
                                             : ppar_entry_center(value, what, cx, cy, cz);
    free(value);
    if (!ok)
    {
        parse_report_add(report, "Fractint entry '%s' has no usable view: %s=%s", e->name, e->key,
                         e->view);
    }
    return ok;
}

static bool ppar_entries(char *text, const char *wanted, mpfr_t cx, mpfr_t cy, mpfr_t cz,
                         parse_report *report)
{
    char *cursor = text;
    ppar_entry e;
    while (ppar_next_entry(&cursor, &e))
    {
        if (wanted ? !parse_same_name(e.name, wanted) : ppar_is_library_entry(e.name))
        {
            continue;
        }
        if (ppar_entry_view(&e, cx, cy, cz, report))
        {
            return true;
        }
        if (wanted)
        {
            return false;
        }
    }
    if (wanted)
    {
        parse_report_add(report, "no Fractint entry named '%s'", wanted);
    }
    return false;
}

bool parse_ppar(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz,
                const char *entry, parse_report *report)
{
    char *text = ppar_join(source, length);
    if (!text)
    {
        return false;
    }
    char *brace;
    if (ppar_entry_start(text, &brace))
    {
        bool ok = ppar_entries(text, entry, cx, cy, cz, report);
        free(text);
        return ok;
    }
    free(text);
    if (entry)
    {
        parse_report_add(report, "no Fractint entry named '%s'", entry);
        return false;
    }
    return parse_ppar_corners(source, length, cx, cy, cz) ||
           parse_ppar_center(source, length, cx, cy, cz);
}
