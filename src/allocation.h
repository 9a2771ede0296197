// Checked allocation of buffers whose size comes from the image or from input:
// a failure is logged and returned, never left to crash the program.
#pragma once

#include <stddef.h>

// Returns zeroed room for `count` elements of `size` bytes, or null after an
// ERROR line naming `what` and the size (also when count x size overflows).
void *allocation_array(size_t count, size_t size, const char *what);
