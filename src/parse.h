// Parameter files: loading a file into memory, trying the format readers in
// their fixed order, and the helpers the text readers share.
#pragma once

#include <mpfr.h>

// Centre precisions above this many bits are declined: such views cannot be
// rendered, and converting numbers at that size exhausts memory and time.
const mpfr_prec_t parse_max_precision = 1000000;

// Reads the whole file into a new buffer followed by one zero byte and stores
// the content's size in *length. Returns null (and *length 0) when the file
// cannot be opened or read in full, is empty, or is too large for an int.
char *load_file(const char *filename, int *length);

// Why no view was taken from a file: one line for each thing a reader
// recognised but refused (an entry of another fractal type, a frame that is
// no view), for the ERROR lines of a refusal. A line equal to one already held
// is not added again; lines beyond the room are only counted.
enum
{
    parse_report_lines = 8,
    parse_report_width = 256
};
struct parse_report
{
    int count; // lines held
    int more;  // lines that found no room
    char line[parse_report_lines][parse_report_width];
};

// Adds one formatted line (cut to the line width) to the report; does nothing
// when report is null. `format` is a constant of the caller, never file text.
void parse_report_add(parse_report *report, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Tries the format readers in order on the `length` bytes at `source` (which need
// not be zero-terminated). True when one accepted: cx, cy, cz hold the view.
bool parse(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// As parse, with the reasons of refusals added to `report` (may be null).
// With an `entry` name only the Fractint parameter-file reader is tried, and
// only the entry of that name (compared without regard to case) is read.
bool parse_view(const char *source, int length, const char *entry, parse_report *report,
                mpfr_t cx, mpfr_t cy, mpfr_t cz);

// Returns the text up to the next `separator`, overwriting it with a zero byte
// and moving *source past it; without one, returns the rest and sets *source
// to null. Returns null when source or *source is null.
char *parse_separator(char **source, char separator);

// Returns the next line: cut at the newline, then at the last carriage return,
// with a leading UTF-8 byte-order mark skipped. Null when no text is left.
char *parse_line(char **source);

// Loads the file and parses it, logging a NOTICE line on success. A name that
// is no file but a file followed by "/" and a name picks that Fractint entry
// ("views.par/Seahorse"). On failure logs ERROR lines: the reasons of the
// refusal (or "no view found"), then "failed to parse file" or "failed to load
// file".
bool load_parameter_file(const char *filename, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// A new zero-terminated copy of the `length` bytes at `source`, for readers
// that cut their copy into lines; null on a negative length or no memory.
char *parse_copy(const char *source, int length);

// The value after `key` when `line` starts with it, else null.
char *parse_key(char *line, const char *key);

// Cuts `text` into lines and stores in values[k] what follows keys[k] on the
// last line starting with it (a line counts for the first key it matches), or
// null for a key on no line.
void parse_keys_n(char *text, const char *const *keys, const char **values, int n);

// parse_keys_n for three keys; true when all three were found.
bool parse_keys(char *text, const char *const keys[3], const char *values[3]);

// Converts decimal text into x at x's precision. True only when the whole text
// (trailing white space aside) is a number and that number is finite.
bool parse_decimal(mpfr_t x, const char *text);

// True when the radius is valid and its centre precision is not too large.
bool parse_radius_usable(const mpfr_t radius);

// The rule most readers share: for a usable radius cz, sets cx and cy to its
// centre precision and converts sx and sy into them. False when the radius is
// not usable or either centre value is not a finite number.
bool parse_center(mpfr_t cx, mpfr_t cy, const mpfr_t cz, const char *sx, const char *sy);

// The view of a Fractint frame: the parallelogram with top-left corner
// (xmin, ymax), bottom-right (xmax, ymin) and bottom-left (x3, y3), given as
// corner[] = {xmin, xmax, ymin, ymax, x3, y3}; an upright frame has x3 = xmin
// and y3 = ymin. The centre is the middle of the top-left to bottom-right
// diagonal, at `prec` bits (0: the radius's centre precision); the radius (53
// bits) is half the length of the left side, so the picture covers the frame's
// height. *rotation is the bottom side's clockwise turn from the real axis
// (the picture in the frame turns anticlockwise) and *skew how far the angle
// at bottom-left is from a right angle (the left side's lean to the right),
// both in degrees and 0 for an upright frame. False when the radius is not
// usable or the centre not finite.
bool parse_frame(mpfr_t cx, mpfr_t cy, mpfr_t cz, mpfr_t corner[6], mpfr_prec_t prec,
                 double *rotation, double *skew);

// Logs the WARN line for a frame that is rotated or skewed (`what` names it,
// as "Fractint entry 'x'"); nothing for an upright one.
void parse_warn_frame(const char *what, double rotation, double skew);

// Compares `a` and `b` without regard to ASCII case.
bool parse_same_name(const char *a, const char *b);

// The metadata block of a PPM or PNG image this program wrote (the colour.*
// keys among it), as a new text the caller frees; null for any other file.
char *load_metadata_block(const char *filename);
