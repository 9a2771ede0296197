// Every mutable process-wide variable of the program, in one place. The program
// is single-threaded; these are read and written without locks.
#include <stdio.h>

#include "allocation.h"
#include "interact.h"
#include "logging.h"
#include "program_cache.h"
#include "render.h"
#include "shader.h"
#include "vram.h"

// Verbosity: NOTICE while the command line is parsed, then the --verbose level.
enum log_level_t log_level = LOG_NOTICE;

// Log stream: null until main points it at standard error (standard output for
// --help and --version).
FILE *log_target = NULL;

// A progress line was drawn in place on standard error and nothing has
// followed it yet; the log erases it before writing (progress.cpp, logging.cpp).
bool log_status_line = false;

// Distance estimates are computed; fixed before the render engine begins,
// because the shader programs are compiled with it.
bool DE = true;

// Double precision is available on the GPU; settled once the window exists.
bool FP64 = true;

// The point state is one set of textures updated in place (the context has
// texture barriers), else two sets in ping-pong; settled once the context
// exists (points_choose_mode), before any shader is compiled.
bool IN_PLACE = false;

// Keeps the two-set ping-pong where in-place update is possible; only tests
// change it, to exercise both modes on the same driver.
bool points_force_two_sets = false;

// The texture barrier of the context: 1 glTextureBarrier (OpenGL 4.5 or
// ARB_texture_barrier), 2 glTextureBarrierNV, 0 none; settled with IN_PLACE.
int points_barrier = 0;

// OpenGL errors seen by all GL error checks together; never reset.
int opengl_error_printout_count = 0;

// Shader programs that failed to compile or link; never reset.
int shader_failures = 0;

// A program the shader builder breaks on purpose; only tests set it.
const char *shader_break = NULL;

// The context takes program binaries back (1), or not (0); -1 until the
// program cache first asks the driver (program_cache.cpp). The GL tests set
// 0, so that they compile every program they use.
int program_binaries = -1;

// Largest reference orbit in host bytes an image may grow (0: any); only
// tests lower it, to fail a growth of the orbit.
int64_t allocation_orbit_limit = 0;

// Largest single GMP or MPFR request passed on to the C library (0: any);
// only tests lower it, to fail an allocation.
size_t allocation_mp_limit = 0;

// Free video memory in kB at start-up (0 or less: unknown), for the memory
// checks of later views.
int vram_start = 0;

// Physical memory the memory checks assume (0: the machine's); only tests
// lower it.
int64_t vram_host_limit = 0;

// Index of the last perturbation pass of an image; only tests change it.
int render_last_pass = 1000;

// The interactive view and pending user requests (interactive mode only).
struct interact interact;

// Last cursor position reported by the window system, in window pixels.
double mouse_x = 0;
double mouse_y = 0;
