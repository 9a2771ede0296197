// Parameter files: loading a file into memory, trying the format readers in
// their fixed order, and the helpers the text readers share.
#include "parse.h"

#include <assert.h>
#include <ctype.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "logging.h"
#include "parse_gif.h"
#include "parse_kfr.h"
#include "parse_mdz.h"
#include "parse_olq.h"
#include "parse_png.h"
#include "parse_ppar.h"
#include "parse_ppm.h"
#include "parse_sft.h"
#include "utility.h"

// Turns a parameter file into a centre cx, cy and a radius cz. load_parameter_file separates an
// optional entry name from the path, load_file reads the bytes, and parse_view offers them to the
// format readers until one accepts; reasons for refusal gather in a parse_report that log_refusal
// prints. The text helpers cut a writable buffer in place and return pointers into it, so the
// buffer must outlive the values found. parse_center and parse_frame derive precision from the
// radius, which therefore has to be known before the centre is stored.
char *load_file(const char *filename, int *length)
{
    assert(filename);
    *length = 0;
    FILE *f = fopen(filename, "rb");
    if (!f)
    {
        return NULL;
    }
    if (fseek(f, 0, SEEK_END) != 0)
    {
        fclose(f);
        return NULL;
    }
    // ftell returns -1 on failure, which the size test below refuses together with an empty file.
    long size = ftell(f);
    // The buffer also holds a terminating zero, and readers index it with int.
    if (size <= 0 || size >= INT_MAX || fseek(f, 0, SEEK_SET) != 0)
    {
        fclose(f);
        return NULL;
    }
    char *buffer = (char *)malloc((size_t)size + 1);
    if (!buffer)
    {
        fclose(f);
        return NULL;
    }
    // The file is read as one item of size bytes, so a short read returns 0 and counts as failure.
    if (fread(buffer, (size_t)size, 1, f) != 1)
    {
        free(buffer);
        fclose(f);
        return NULL;
    }
    // Lets string functions work on the buffer; this byte is not part of *length. The caller frees
    // the buffer.
    buffer[size] = 0;
    fclose(f);
    *length = (int)size;
    return buffer;
}

// Formats a reason and stores it once. A null report discards it, and text beyond
// parse_report_width is cut, so reasons that differ only after the cut count as the same.
void parse_report_add(parse_report *report, const char *format, ...)
{
    if (!report)
    {
        return;
    }
    char line[parse_report_width];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // Checked before the space test, so repeating a stored line does not raise more.
    for (int i = 0; i < report->count; ++i)
    {
        if (strcmp(report->line[i], line) == 0)
        {
            return;
        }
    }
    if (report->count < parse_report_lines)
    {
        memcpy(report->line[report->count++], line, sizeof(line));
    }
    else
    {
        ++report->more;
    }
}

// With an entry name only parse_ppar is asked. Otherwise the chain stops at the first reader that
// returns true, so the order decides when a text would suit several.
bool parse_view(const char *source, int length, const char *entry, parse_report *report,
                mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    if (!source || length < 0)
    {
        return false;
    }
    if (entry)
    {
        return parse_ppar(source, length, cx, cy, cz, entry, report);
    }
    // The Fractint reader covers both of its forms, corners first.
    return parse_ppm(source, length, cx, cy, cz) || parse_png(source, length, cx, cy, cz) ||
           parse_gif(source, length, cx, cy, cz, report) || parse_olq(source, length, cx, cy, cz) ||
           parse_ppar(source, length, cx, cy, cz, NULL, report) ||
           parse_kfr(source, length, cx, cy, cz, report) || parse_sft(source, length, cx, cy, cz) ||
           parse_mdz_corners(source, length, cx, cy, cz) ||
           parse_mdz_center(source, length, cx, cy, cz);
}

bool parse(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    return parse_view(source, length, NULL, NULL, cx, cy, cz);
}

// Returns the next piece and moves *source past the separator, or to NULL after the last piece,
// which makes the following call return NULL. Empty pieces are kept: "a,,b" gives "a", "" and "b".
char *parse_separator(char **source, char separator)
{
    if (!source || !*source)
    {
        return NULL;
    }
    char *start = *source;
    // strchr would find the terminator itself for a zero separator.
    char *found = separator ? strchr(start, separator) : NULL;
    if (found)
    {
        *found = 0;
        *source = found + 1;
    }
    else
    {
        *source = NULL;
    }
    return start;
}

char *parse_line(char **source)
{
    char *line = parse_separator(source, '\n');
    if (!line)
    {
        return NULL;
    }
    // In text with CRLF line ends the carriage return is still at the end of the line and would
    // otherwise stay in the value.
    char *cr = strrchr(line, '\r');
    if (cr)
    {
        *cr = 0;
    }
    // Skips a UTF-8 byte order mark so that key and header comparisons see the text itself. On a
    // shorter line the tests stop at the terminator.
    if ((unsigned char)line[0] == 0xEF && (unsigned char)line[1] == 0xBB &&
        (unsigned char)line[2] == 0xBF)
    {
        line += 3;
    }
    return line;
}

// True for directories as well, unlike path_is_file.
static bool path_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

static bool path_is_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

static void log_refusal(const char *filename, const parse_report *report)
{
    for (int i = 0; i < report->count; ++i)
    {
        log_message(LOG_ERROR, "%s: %s\n", filename, report->line[i]);
    }
    if (report->more > 0)
    {
        log_message(LOG_ERROR, "%s: %d more refusals not shown\n", filename, report->more);
    }
    // No reader left a reason, so this line stands in for one.
    if (report->count == 0)
    {
        log_message(LOG_ERROR, "%s: no view found\n", filename);
    }
    log_message(LOG_ERROR, "failed to parse file: %s\n", filename);
}

bool load_parameter_file(const char *filename, mpfr_t cx, mpfr_t cy, mpfr_t cz)
{
    // "file.par/Entry" names an entry of file.par, but only when no file of
    // the whole name exists: a path with slashes stays a path.
    const char *path = filename;
    const char *entry = NULL;
    char *prefix = NULL;
    const char *slash = strrchr(filename, '/');
    // The last slash needs text on both sides. If "a/b.par/Foo" does not exist but "a/b.par" is a
    // regular file, the path becomes "a/b.par" and the entry "Foo".
    if (slash && slash != filename && slash[1] && !path_exists(filename))
    {
        size_t n = (size_t)(slash - filename);
        prefix = (char *)malloc(n + 1);
        if (prefix)
        {
            memcpy(prefix, filename, n);
            prefix[n] = 0;
            if (path_is_file(prefix))
            {
                path = prefix;
                entry = slash + 1;
            }
        }
    }
    int length = 0;
    char *source = load_file(path, &length);
    // path may point to prefix, so this has to wait until the file is loaded; entry points into
    // filename and stays valid.
    free(prefix);
    if (!source)
    {
        log_message(LOG_ERROR, "failed to load file: %s\n", filename);
        return false;
    }
    parse_report report;
    report.count = 0;
    report.more = 0;
    bool ok = parse_view(source, length, entry, &report, cx, cy, cz);
    free(source);
    if (!ok)
    {
        log_refusal(filename, &report);
        return false;
    }
    log_message(LOG_NOTICE, "loaded parameter file: %s\n", filename);
    return true;
}

// Gives the caller a terminated, writable copy to cut up and free. A length of 0 gives an empty
// string.
char *parse_copy(const char *source, int length)
{
    if (!source || length < 0)
    {
        return NULL;
    }
    char *copy = (char *)malloc((size_t)length + 1);
    if (!copy)
    {
        return NULL;
    }
    memcpy(copy, source, (size_t)length);
    copy[length] = 0;
    return copy;
}

// The match is exact, including case and blanks, and only at the start of the line. The result
// points into line.
char *parse_key(char *line, const char *key)
{
    size_t n = strlen(key);
    return strncmp(line, key, n) == 0 ? line + n : NULL;
}

// Cuts text into lines and leaves each value pointing into it, or NULL if its key is absent. A key
// found again overwrites the earlier value, so the last one wins.
void parse_keys_n(char *text, const char *const *keys, const char **values, int n)
{
    for (int k = 0; k < n; ++k)
    {
        values[k] = NULL;
    }
    char *cursor = text;
    while (cursor)
    {
        char *line = parse_line(&cursor);
        if (!line)
        {
            break;
        }
        // The first matching key takes the line, so a key that is a prefix of another must come
        // after it in the array.
        for (int k = 0; k < n; ++k)
        {
            char *value = parse_key(line, keys[k]);
            if (value)
            {
                values[k] = value;
                break;
            }
        }
    }
}

bool parse_keys(char *text, const char *const keys[3], const char *values[3])
{
    parse_keys_n(text, keys, values, 3);
    return values[0] && values[1] && values[2];
}

// Rounds to the precision x already has, so that must be set first. Trailing white space is
// accepted, but "1.5x" is refused.
bool parse_decimal(mpfr_t x, const char *text)
{
    char *end = NULL;
    mpfr_strtofr(x, text, &end, 10, MPFR_RNDN);
    if (end == text)
    {
        return false;
    }
    while (isspace((unsigned char)*end))
    {
        ++end;
    }
    // mpfr_strtofr also reads infinity and NaN, which mpfr_number_p turns away.
    return *end == 0 && mpfr_number_p(x);
}

// The precision is computed only for a radius that radius_is_valid accepts.
bool parse_radius_usable(const mpfr_t radius)
{
    return radius_is_valid(radius) && precision_for_radius(radius) <= parse_max_precision;
}

bool parse_center(mpfr_t cx, mpfr_t cy, const mpfr_t cz, const char *sx, const char *sy)
{
    if (!parse_radius_usable(cz))
    {
        return false;
    }
    mpfr_prec_t p = precision_for_radius(cz);
    // mpfr_set_prec discards the old value, so it comes before parsing. A failure in the texts
    // leaves cx and cy changed.
    mpfr_set_prec(cx, p);
    mpfr_set_prec(cy, p);
    return parse_decimal(cx, sx) && parse_decimal(cy, sy);
}

// Degrees of an angle in radians, at 53 bits.
static double frame_degrees(mpfr_t angle)
{
    // The argument is overwritten with its degrees, so a caller that still needs the radians must
    // keep them elsewhere.
    mpfr_t pi;
    mpfr_init2(pi, 53);
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_mul_ui(angle, angle, 180, MPFR_RNDN);
    mpfr_div(angle, angle, pi, MPFR_RNDN);
    mpfr_clear(pi);
    return mpfr_get_d(angle, MPFR_RNDN);
}

// Derives centre, radius, rotation and skew from three corners: top-left (corner[0], corner[3]),
// bottom-right (corner[1], corner[2]) and bottom-left (corner[4], corner[5]). Corners -2, 2, -1.5,
// 1.5, -2, -1.5 give centre 0, 0 and radius 1.5, without rotation or skew. A prec of 0 takes the
// precision from the radius.
bool parse_frame(mpfr_t cx, mpfr_t cy, mpfr_t cz, mpfr_t corner[6], mpfr_prec_t prec,
                 double *rotation, double *skew)
{
    // The sides are computed with 64 bits more than the most precise corner, and that corner
    // counts as at least 53.
    mpfr_prec_t wp = 53;
    for (int i = 0; i < 6; ++i)
    {
        wp = mpfr_get_prec(corner[i]) > wp ? mpfr_get_prec(corner[i]) : wp;
    }
    wp += 64;
    // The left side runs from bottom-left up to top-left (u), the bottom side
    // from bottom-left to bottom-right (r).
    mpfr_t ux, uy, rx, ry;
    mpfr_inits2(wp, ux, uy, rx, ry, (mpfr_ptr)0);
    mpfr_sub(ux, corner[0], corner[4], MPFR_RNDN);
    mpfr_sub(uy, corner[3], corner[5], MPFR_RNDN);
    mpfr_sub(rx, corner[1], corner[4], MPFR_RNDN);
    mpfr_sub(ry, corner[2], corner[5], MPFR_RNDN);
    mpfr_set_prec(cz, 53);
    // Half the length of the left side, not half the difference in y, so a rotated frame keeps its
    // height.
    mpfr_hypot(cz, ux, uy, MPFR_RNDN);
    mpfr_div_2ui(cz, cz, 1, MPFR_RNDN);
    bool ok = parse_radius_usable(cz);
    if (ok)
    {
        mpfr_prec_t p = prec ? prec : precision_for_radius(cz);
        mpfr_set_prec(cx, p);
        mpfr_set_prec(cy, p);
        // The centre of a parallelogram is the midpoint of its diagonal, so the third corner is
        // not needed here.
        mpfr_add(cx, corner[0], corner[1], MPFR_RNDN);
        mpfr_div_2ui(cx, cx, 1, MPFR_RNDN);
        mpfr_add(cy, corner[2], corner[3], MPFR_RNDN);
        mpfr_div_2ui(cy, cy, 1, MPFR_RNDN);
        ok = mpfr_number_p(cx) && mpfr_number_p(cy);
    }
    *rotation = 0;
    *skew = 0;
    // The third corner of an upright frame is (xmin, ymin) exactly; a frame
    // with ymax below ymin is upright too (its height counts, as ever).
    if (ok && !(mpfr_equal_p(corner[4], corner[0]) && mpfr_equal_p(corner[5], corner[2])))
    {
        mpfr_t a, b;
        mpfr_init2(a, 53);
        mpfr_init2(b, 53);
        // Upright, the bottom side runs along the real axis and the left
        // side is sheared from the vertical by the skew; the rotation turns
        // both clockwise. A frame without width has only its left side.
        if (mpfr_zero_p(rx) && mpfr_zero_p(ry))
        {
            // The swapped arguments measure the angle clockwise from the vertical: a left side of
            // (1, 1) gives 45 degrees.
            mpfr_atan2(a, ux, uy, MPFR_RNDN);
            *rotation = frame_degrees(a);
        }
        else
        {
            // b keeps the radians for the skew, since frame_degrees overwrites a.
            mpfr_atan2(b, ry, rx, MPFR_RNDN);
            mpfr_neg(a, b, MPFR_RNDN);
            *rotation = frame_degrees(a);
            // A right angle at bottom-left has atan2(u) - atan2(r) = 90 degrees.
            mpfr_atan2(a, uy, ux, MPFR_RNDN);
            mpfr_sub(a, b, a, MPFR_RNDN);
            // An upright frame gives 90 + (0 - 90) = 0. The difference of two angles can leave the
            // half-turn range, so the next line wraps it: a frame turned by 180 degrees gives 90 +
            // (180 + 90) = 360, which becomes 0.
            double degrees = 90 + frame_degrees(a);
            *skew = degrees > 180 ? degrees - 360 : degrees <= -180 ? degrees + 360 : degrees;
        }
        mpfr_clear(a);
        mpfr_clear(b);
    }
    mpfr_clears(ux, uy, rx, ry, (mpfr_ptr)0);
    return ok;
}

void parse_warn_frame(const char *what, double rotation, double skew)
{
    if (rotation != 0 || skew != 0)
    {
        // Adding 0.0 turns a negative zero into a plain one, so "-0" is not printed.
        log_message(LOG_WARN,
                    "%s: the frame is rotated %.6g degrees and skewed %.6g degrees; "
                    "drawn upright with its centre and height\n",
                    what, rotation + 0.0, skew + 0.0);
    }
}

bool parse_same_name(const char *a, const char *b)
{
    for (;; ++a, ++b)
    {
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b))
        {
            return false;
        }
        // Both characters are equal here, so a terminator means that both names end together; "a"
        // and "ab" already differed above.
        if (!*a)
        {
            return true;
        }
    }
}

char *load_metadata_block(const char *filename)
{
    int length = 0;
    char *source = load_file(filename, &length);
    if (!source)
    {
        return NULL;
    }
    // The PNG reader is asked only if the PPM reader finds no block. The source is freed before
    // returning, so the block must not point into it.
    char *block = parse_ppm_metadata(source, length);
    if (!block)
    {
        block = parse_png_metadata(source, length);
    }
    free(source);
    return block;
}
