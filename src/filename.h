// Output file names: every file of a run carries the run's start time plus a
// sequence number and, for batch images, the tile row and column.
#pragma once

#include <time.h>

struct filename
{
    time_t t;     // the moment filename_begin ran
    struct tm tm; // local calendar breakdown of t
    const char *prefix; // borrowed: names start with it instead of the time stamp; may be null
};

// Stores the current time and its local calendar breakdown; no prefix.
void filename_begin(struct filename *s);

// Returns a newly allocated name "orbitlantern_DATE_TIME_SEQ.EXT", or with
// "_ROW_COL" after SEQ unless tilex and tiley are both -1. Names longer than
// 999 characters are cut. With a prefix the names are "PREFIX_SEQ.EXT" and
// "PREFIX_SEQ_ROW_COL.EXT". The caller frees it.
char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley);

// What is found at an output name before writing.
enum filename_state
{
    filename_free = 0,     // nothing there
    filename_complete = 1, // a whole PPM, PNG or OpenEXR image of width x height
    filename_other = 2     // anything else: another size, cut short, unknown
};

// Looks at the file `name` (the completeness test reads the header and the
// length, a PNG's size and final chunk, or an OpenEXR image's size and its
// table of chunks) without changing it.
enum filename_state filename_check(const char *name, int width, int height);
