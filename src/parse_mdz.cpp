// Readers for mdz parameter text, in the corners form (precision, aspect,
// xmin, xmax, ymax) and in the centre form (size, aspect, cx, cy).
#include "parse_mdz.h"

#include <errno.h>
#include <stdlib.h>

#include "parse.h"
#include "utility.h"

// Each reader takes its own copy of the text, has it cut into lines in place and collects one
// pointer per key, indexed by this enum; the pointers lead into the copy, so it is freed only
// after the numbers are converted. Both forms go through the same key scan and differ only in
// which values they require and how they derive the centre and radius.
enum parse_mdz_key
{
    mdz_precision,
    mdz_aspect,
    mdz_xmin,
    mdz_xmax,
    mdz_ymax,
    mdz_size,
    mdz_cx,
    mdz_cy,
    mdz_keys
};

static const char *const parse_mdz_key_text[mdz_keys] = {"precision ", "aspect ", "xmin ", "xmax ",
                                                         "ymax ",      "size ",   "cx ",   "cy "};

// Fills value[] with the last value of every key found in the text.
static void parse_mdz_values(char *text, const char *value[mdz_keys])
{
    for (int k = 0; k < mdz_keys; ++k)
    {
        value[k] = NULL;
    }
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        for (int k = 0; k < mdz_keys; ++k)
        {
            char *v = parse_key(line, parse_mdz_key_text[k]);
            if (v)
            {
                // A later line with the same key overwrites the earlier pointer, so the last one
                // counts.
                value[k] = v;
                break;
            }
        }
    }
}

static bool parse_mdz_corners_values(const char *value[mdz_keys], mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    if (!value[mdz_precision] || !value[mdz_aspect] || !value[mdz_xmin] || !value[mdz_xmax] ||
        !value[mdz_ymax])
    {
        return false;
    }
    char *end = NULL;
    errno = 0;
    long p = strtol(value[mdz_precision], &end, 10);
    // Text with no leading digits is refused, while anything after the digits is ignored. The
    // ERANGE test matters for a huge negative number, which would otherwise be raised to 53 below.
    if (end == value[mdz_precision] || errno == ERANGE || p > parse_max_precision)
    {
        return false;
    }
    // Below double precision the nucleus search has too few bits to work with.
    if (p < 53)
    {
        p = 53;
    }
    double aspect = strtod(value[mdz_aspect], NULL);
    mpfr_t xmin, xmax, ymax;
    mpfr_init2(xmin, (mpfr_prec_t)p);
    mpfr_init2(xmax, (mpfr_prec_t)p);
    mpfr_init2(ymax, (mpfr_prec_t)p);
    bool ok = parse_decimal(xmin, value[mdz_xmin]) && parse_decimal(xmax, value[mdz_xmax]) &&
              parse_decimal(ymax, value[mdz_ymax]);
    if (ok)
    {
        // Setting a precision discards the old value, so the outputs stay untouched until all
        // three corners have converted. A refusal after this point leaves them changed.
        mpfr_set_prec(cx, (mpfr_prec_t)p);
        mpfr_set_prec(cy, (mpfr_prec_t)p);
        mpfr_set_prec(cz, 53);
        mpfr_add(cx, xmin, xmax, MPFR_RNDN);
        mpfr_div_2ui(cx, cx, 1, MPFR_RNDN);
        // The width is 2 * aspect * radius: xmin -3, xmax 1, ymax 1 and aspect 2 give cx -1, cz 4
        // / 4 = 1 and cy 1 - 1 = 0.
        mpfr_sub(cz, xmax, xmin, MPFR_RNDN);
        mpfr_div_d(cz, cz, 2 * aspect, MPFR_RNDN);
        ok = radius_is_valid(cz);
        if (ok)
        {
            // The text has no ymin, so cy is found by going down one radius from the top edge,
            // which needs cz first.
            mpfr_sub(cy, ymax, cz, MPFR_RNDN);
            ok = mpfr_number_p(cx) && mpfr_number_p(cy);
        }
    }
    mpfr_clear(xmin);
    mpfr_clear(xmax);
    mpfr_clear(ymax);
    return ok;
}

static bool parse_mdz_center_values(const char *value[mdz_keys], mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    if (!value[mdz_size] || !value[mdz_aspect] || !value[mdz_cx] || !value[mdz_cy])
    {
        return false;
    }
    double aspect = strtod(value[mdz_aspect], NULL);
    mpfr_set_prec(cz, 53);
    mpfr_set_str(cz, value[mdz_size], 10, MPFR_RNDN);
    // The size is the full width: size 4 with aspect 2 gives radius 1.
    mpfr_div_d(cz, cz, 2 * aspect, MPFR_RNDN);
    // A negative size or aspect therefore counts by its magnitude.
    mpfr_abs(cz, cz, MPFR_RNDN);
    // The radius must be final here, since it sets the precision of cx and cy.
    return parse_center(cx, cy, cz, value[mdz_cx], value[mdz_cy]);
}

bool parse_mdz_corners(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    const char *value[mdz_keys];
    parse_mdz_values(text, value);
    bool ok = parse_mdz_corners_values(value, cx, cy, cz);
    free(text);
    return ok;
}

bool parse_mdz_center(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    char *text = parse_copy(source, length);
    if (!text)
    {
        return false;
    }
    const char *value[mdz_keys];
    parse_mdz_values(text, value);
    bool ok = parse_mdz_center_values(value, cx, cy, cz);
    free(text);
    return ok;
}
