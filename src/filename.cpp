// Output file names: every file of a run carries the run's start time plus a
// sequence number and, for batch images, the tile row and column.
#include "filename.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void filename_begin(struct filename *s)
{
    s->t = time(NULL);
    // Local time, so that the stamp matches the clock the user reads.
    localtime_r(&s->t, &s->tm);
}

char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley)
{
    char name[1000];
    const struct tm *tm = &s->tm;
    if (tilex == -1 && tiley == -1)
    {
        snprintf(name, sizeof(name), "orbitlantern_%04d-%02d-%02d_%02d-%02d-%02d_%04d.%s",
                 tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
                 tm->tm_sec, seqno, ext);
    }
    else
    {
        // The row comes before the column, so names sort row by row.
        snprintf(name, sizeof(name), "orbitlantern_%04d-%02d-%02d_%02d-%02d-%02d_%04d_%02d_%02d.%s",
                 tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday, tm->tm_hour, tm->tm_min,
                 tm->tm_sec, seqno, tiley, tilex, ext);
    }
    return strdup(name);
}
