// Output file names: every file of a run carries the run's start time plus a
// sequence number and, for batch images, the tile row and column.
#pragma once

#include <time.h>

struct filename
{
    time_t t;     // the moment filename_begin ran
    struct tm tm; // local calendar breakdown of t
};

// Stores the current time and its local calendar breakdown.
void filename_begin(struct filename *s);

// Returns a newly allocated name "orbitlantern_DATE_TIME_SEQ.EXT", or with
// "_ROW_COL" after SEQ unless tilex and tiley are both -1. Names longer than
// 999 characters are cut. The caller frees it.
char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley);
