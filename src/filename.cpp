// Output file names: every file of a run carries the run's start time plus a
// sequence number and, for batch images, the tile row and column.
#include "filename.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openexr.h>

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

// The file an OpenEXR check reads through: the descriptor already open, and
// its size, so that no chunk is believed beyond the end.
struct exr_source
{
    int fd;
    int64_t size;
};

static int64_t exr_source_read(exr_const_context_t ctxt, void *userdata, void *buffer,
                               uint64_t size, uint64_t offset,
                               exr_stream_error_func_ptr_t error_cb)
{
    const struct exr_source *source = (const struct exr_source *)userdata;
    char *p = (char *)buffer;
    uint64_t done = 0;
    while (done < size)
    {
        ssize_t n = pread(source->fd, p + done, (size_t)(size - done), (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n < 0)
        {
            error_cb(ctxt, EXR_ERR_READ_IO, "read failed: %s", strerror(errno));
            return -1;
        }
        if (n == 0)
        {
            break;
        }
        done += (uint64_t)n;
    }
    return (int64_t)done;
}

static int64_t exr_source_size(exr_const_context_t ctxt, void *userdata)
{
    (void)ctxt;
    return ((const struct exr_source *)userdata)->size;
}

// A damaged file is an answer here, not an error to report.
static void exr_source_error(exr_const_context_t ctxt, exr_result_t code, const char *message)
{
    (void)ctxt;
    (void)code;
    (void)message;
}

// An OpenEXR image of one scanline part of the size whose every chunk lies
// whole within the file: a file cut short loses its last chunks, or the
// offsets of the chunks that were never written.
static bool exr_complete(const char *name, FILE *f, long size, int width, int height)
{
    struct exr_source source = {fileno(f), (int64_t)size};
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.user_data = &source;
    init.read_fn = exr_source_read;
    init.size_fn = exr_source_size;
    init.error_handler_fn = exr_source_error;
    exr_context_t ctxt = NULL;
    // the name only for the library's messages: it reads through the descriptor
    if (exr_start_read(&ctxt, name, &init) != EXR_ERR_SUCCESS)
    {
        return false;
    }
    int parts = 0;
    exr_storage_t storage;
    exr_attr_box2i_t window;
    int32_t lines = 0;
    bool ok = exr_get_count(ctxt, &parts) == EXR_ERR_SUCCESS && parts == 1 &&
              exr_get_storage(ctxt, 0, &storage) == EXR_ERR_SUCCESS &&
              storage == EXR_STORAGE_SCANLINE &&
              exr_get_data_window(ctxt, 0, &window) == EXR_ERR_SUCCESS &&
              (int64_t)window.max.x - window.min.x + 1 == width &&
              (int64_t)window.max.y - window.min.y + 1 == height &&
              exr_get_scanlines_per_chunk(ctxt, 0, &lines) == EXR_ERR_SUCCESS && lines > 0;
    for (int64_t y = window.min.y; ok && y <= window.max.y; y += lines)
    {
        exr_chunk_info_t chunk;
        ok = exr_read_scanline_chunk_info(ctxt, 0, (int)y, &chunk) == EXR_ERR_SUCCESS &&
             chunk.data_offset > 0 && chunk.data_offset + chunk.packed_size <= (uint64_t)size;
    }
    exr_finish(&ctxt);
    return ok;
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
    bool complete = first == 'P'    ? ppm_complete(f, size, width, height)
                    : first == 0x76 ? exr_complete(name, f, size, width, height)
                                    : png_complete(f, size, width, height);
    fclose(f);
    return complete ? filename_complete : filename_other;
}
