// Checked allocation of buffers whose size comes from the image or from input:
// a failure is logged and returned, never left to crash the program.
#include "allocation.h"

#include <stdlib.h>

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
