// Checked allocation of buffers whose size comes from the image or from input:
// a failure is logged and returned, never left to crash the program; and the
// allocation functions of GMP and MPFR, which cannot go on without memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Returns zeroed room for `count` elements of `size` bytes, or null after an
// ERROR line naming `what` and the size (also when count x size overflows).
void *allocation_array(size_t count, size_t size, const char *what);

// Gives GMP (and so MPFR) allocation functions of ours: when memory runs out
// they log a FATAL line naming the bytes and end the program with exit status
// 1, where GMP's own would abort with a core dump. Call before any MPFR number
// is made.
void allocation_mp_install(void);

// Largest reference orbit in bytes of host memory that an image may grow
// (the orbit's values on the host, not counting its textures); a larger one
// fails as if memory had run out; 0: any. Only tests lower it (globals.cpp).
extern int64_t allocation_orbit_limit;

// Largest single GMP or MPFR request in bytes that the functions pass on to
// the C library, a larger one failing as if memory had run out; 0: any. Only
// tests lower it (globals.cpp).
extern size_t allocation_mp_limit;
