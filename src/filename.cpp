// Output file names: every file of a run carries the run's start time plus a
// sequence number and, for batch images, the tile row and column.
#include "filename.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

void filename_begin(struct filename *s)
{
    s->t = time(NULL);
    // Local time, so that the stamp matches the clock the user reads.
    localtime_r(&s->t, &s->tm);
    s->prefix = NULL;
}

char *filename_name(const struct filename *s, const char *ext, int seqno, int tilex, int tiley)
{
    char name[1000];
    const struct tm *tm = &s->tm;
    if (s->prefix && tilex == -1 && tiley == -1)
    {
        snprintf(name, sizeof(name), "%s_%04d.%s", s->prefix, seqno, ext);
    }
    else if (s->prefix)
    {
        snprintf(name, sizeof(name), "%s_%04d_%02d_%02d.%s", s->prefix, seqno, tiley, tilex, ext);
    }
    else if (tilex == -1 && tiley == -1)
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

// A binary PPM as the writer makes it: "P6", comment lines, "W H", "255", then
// exactly W x H x 3 bytes.
static bool ppm_complete(FILE *f, long size, int width, int height)
{
    char line[4096];
    if (!fgets(line, sizeof(line), f) || strcmp(line, "P6\n") != 0)
    {
        return false;
    }
    int w = 0, h = 0, maxval = 0;
    do
    {
        if (!fgets(line, sizeof(line), f))
        {
            return false;
        }
    } while (line[0] == '#');
    if (sscanf(line, "%d %d", &w, &h) != 2 || !fgets(line, sizeof(line), f) ||
        sscanf(line, "%d", &maxval) != 1)
    {
        return false;
    }
    long header = ftell(f);
    return w == width && h == height && maxval == 255 &&
           size - header == 3L * width * height;
}

static unsigned long be32(const unsigned char *p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

// A PNG whose header chunk gives the size and whose last chunk is IEND.
static bool png_complete(FILE *f, long size, int width, int height)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    unsigned char head[24], tail[12];
    if (size < 24 + 12 || fseek(f, 0, SEEK_SET) != 0 || fread(head, 1, 24, f) != 24 ||
        memcmp(head, signature, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0 ||
        fseek(f, size - 12, SEEK_SET) != 0 || fread(tail, 1, 12, f) != 12)
    {
        return false;
    }
    return be32(head + 16) == (unsigned long)width && be32(head + 20) == (unsigned long)height &&
           memcmp(tail, iend, 12) == 0;
}

enum filename_state filename_check(const char *name, int width, int height)
{
    struct stat st;
    if (lstat(name, &st) != 0)
    {
        return filename_free;
    }
    if (!S_ISREG(st.st_mode))
    {
        return filename_other;
    }
    FILE *f = fopen(name, "rb");
    if (!f)
    {
        return filename_other;
    }
    long size = (long)st.st_size;
    int first = fgetc(f);
    rewind(f);
    bool complete = first == 'P' ? ppm_complete(f, size, width, height)
                                 : png_complete(f, size, width, height);
    fclose(f);
    return complete ? filename_complete : filename_other;
}
