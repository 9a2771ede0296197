// Checked allocation of buffers whose size comes from the image or from input:
// a failure is logged and returned, never left to crash the program; and the
// allocation functions of GMP and MPFR.
#include "allocation.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmp.h>

#include "logging.h"

void *allocation_array(size_t count, size_t size, const char *what)
{
    // calloc refuses a product that overflows; one byte more keeps a request
    // for no elements apart from a failure
    void *p = calloc(count + 1, size);
    if (!p)
    {
        log_message(LOG_ERROR, "couldn't allocate %zu x %zu bytes for %s\n", count, size, what);
    }
    return p;
}

// GMP cannot carry on after a failed allocation. The line is written without
// MPFR's formatted output, which would ask the failing allocator for room,
// and the program ends at once: the images finished so far are saved and
// their result lines flushed, and exit handlers (the OpenGL driver's) are not
// run in a process without memory.
static void mp_out_of_memory(size_t bytes)
{
    char line[160];
    snprintf(line, sizeof(line),
             "out of memory: couldn't allocate %zu bytes for arbitrary-precision numbers\n",
             bytes);
    log_write_plain(LOG_FATAL, line);
    fflush(stdout);
    _exit(1);
}

static bool mp_refused(size_t bytes)
{
    return allocation_mp_limit != 0 && bytes > allocation_mp_limit;
}

static void *mp_allocate(size_t bytes)
{
    void *p = mp_refused(bytes) ? NULL : malloc(bytes);
    if (!p)
    {
        mp_out_of_memory(bytes);
    }
    return p;
}

static void *mp_reallocate(void *old, size_t old_bytes, size_t bytes)
{
    (void)old_bytes;
    void *p = mp_refused(bytes) ? NULL : realloc(old, bytes);
    if (!p)
    {
        mp_out_of_memory(bytes);
    }
    return p;
}

static void mp_release(void *p, size_t bytes)
{
    (void)bytes;
    free(p);
}

void allocation_mp_install(void)
{
    mp_set_memory_functions(mp_allocate, mp_reallocate, mp_release);
}
