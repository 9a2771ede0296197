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

// Tries the ten readers in order on the `length` bytes at `source` (which need
// not be zero-terminated). True when one accepted: cx, cy, cz hold the view.
bool parse(const char *source, int length, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// Returns the text up to the next `separator`, overwriting it with a zero byte
// and moving *source past it; without one, returns the rest and sets *source
// to null. Returns null when source or *source is null.
char *parse_separator(char **source, char separator);

// Returns the next line: cut at the newline, then at the last carriage return,
// with a leading UTF-8 byte-order mark skipped. Null when no text is left.
char *parse_line(char **source);

// Loads the file and parses it, logging one ERROR line when either fails and a
// NOTICE line on success.
bool load_parameter_file(const char *filename, mpfr_t cx, mpfr_t cy, mpfr_t cz);

// A new zero-terminated copy of the `length` bytes at `source`, for readers
// that cut their copy into lines; null on a negative length or no memory.
char *parse_copy(const char *source, int length);

// The value after `key` when `line` starts with it, else null.
char *parse_key(char *line, const char *key);

// Cuts `text` into lines and stores in values[k] what follows keys[k] on the
// last line starting with it (a line counts for the first key it matches).
// True when all three keys were found.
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
