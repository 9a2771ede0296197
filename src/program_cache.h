// Linked shader programs kept across runs as the driver's program binaries,
// in files under the user's cache directory, so that a run builds only what
// it has not built before.
#pragma once

#include <stddef.h>

#include <GL/glew.h>

// The context takes program binaries back (1), or not (0); -1 until first
// asked (globals.cpp).
extern int program_binaries;

// The directory of the cached programs: $XDG_CACHE_HOME/orbitlantern/programs
// when XDG_CACHE_HOME is an absolute path, else $HOME/.cache/orbitlantern/
// programs. False when neither gives one or it does not fit `size`.
bool program_cache_dir(char *out, size_t size);

// True when the context can hand out and take back program binaries (OpenGL
// 4.1 or ARB_get_program_binary, with at least one binary format). Asked of
// the driver once a process.
bool program_cache_usable(void);

// A program linked from the binary cached under `key` (`length` bytes: the
// driver and every source of the program, see shader.cpp), or 0 when there is
// none, when the file is not one this build wrote for exactly this key, or
// when the driver refuses the binary; the caller then compiles.
GLuint program_cache_load(const char *name, const char *key, size_t length);

// Writes the binary of the linked `program` under `key`: into a new file
// beside the old one, renamed over it once complete, so that a reader never
// sees half of it. Failures only log (at DEBUG): the cache is an aid.
void program_cache_store(GLuint program, const char *name, const char *key, size_t length);
