// Shader program builder and the GL error check used after OpenGL calls.
#pragma once

#include <GL/glew.h>

extern bool DE;   // distance estimates are computed (globals.cpp)
extern bool FP64; // double precision is available on the GPU (globals.cpp)
extern bool IN_PLACE; // the point state is one set updated in place (globals.cpp)
extern int opengl_error_printout_count; // GL errors seen so far (globals.cpp)
// Programs that failed to compile or link so far (globals.cpp); an image
// during which it grows cannot be trusted.
extern int shader_failures;
// The name of a program the builder breaks, so that it fails to link; null
// for none. Only tests set it (globals.cpp).
extern const char *shader_break;

// Reads one pending OpenGL error and logs it (at most 49 in a run, then one
// "too many" line, then silence). Never stops anything.
void gl_check(const char *function, const char *file, int line);

// Counts and logs one OpenGL error code read by the caller, under the same
// limit as gl_check.
void gl_report(GLenum error, const char *function, const char *file, int line);

// Draws the four-vertex triangle strip of `vao` (a quad over the viewport)
// with the program in use, then leaves no vertex array and no program bound.
void draw_quad(GLuint vao);

#define GL_CHECK() gl_check(__func__, __FILE__, __LINE__)

// The stages of a program before it is built: each one's sources in order,
// the shared fragments (which define DE and IN_PLACE when they hold) first.
struct program_stage
{
    GLenum type;
    int count;
    const GLchar *sources[12];
};
struct program_text
{
    int stages;
    struct program_stage stage[3];
};

// Appends a stage of `type` from the shared fragments plus up to six `parts`
// in order (at most three stages; more are ignored).
void program_text_add(struct program_text *t, GLenum type, int nparts,
                      const GLchar *const *parts);

// Builds the program of `t` with `nvaryings` interleaved transform-feedback
// outputs: from the program cache when it holds this program for this
// driver, else compiled and linked (and then cached). Returns the program
// name, or 0 when it failed to build (logged at ERROR with the driver's log,
// and counted in shader_failures), so that the next use builds it again.
GLint program_build(const char *name, const struct program_text *t, int nvaryings,
                    const GLchar **varyings);

// Builds and links a program from up to three stages (null omits one), each
// from the shared fragments and its one source, as program_build does.
GLint compile_program_tf(const char *name, const GLchar *vert, const GLchar *geom,
                         const GLchar *frag, int nvaryings, const GLchar **varyings);

// As compile_program_tf without transform-feedback outputs.
GLint compile_program(const char *name, const GLchar *vert, const GLchar *geom,
                      const GLchar *frag);

// The arithmetic a stage's shaders run in; a stage written once for both
// compiles with the matching precision prelude (fp32_real or fp64_real).
enum precision_t
{
    precision_single = 0,
    precision_double = 1
};

// Builds and links a vertex + fragment program whose sources see, after the
// shared fragments, the precision prelude of `p` (the type names `real` and
// `complex`, the iteration chunk STEP_ITERS and the helpers complex_pack /
// complex_unpack that carry a complex number bit for bit in a uvec4), the
// periodicity check (fragment stage) and the point-state declarations.
GLint compile_program_real(const char *name, enum precision_t p, const GLchar *vert,
                           const GLchar *frag);

// Sets a `real` uniform: as a float (rounded) in single precision, as a double
// in double precision.
void uniform_real(enum precision_t p, GLint location, double x);
// Sets a `complex` uniform likewise.
void uniform_complex(enum precision_t p, GLint location, double x, double y);

// Creates a 2D texture on `unit`, left bound there, with nearest filtering,
// clamped edges and empty storage of width x height (internal format,
// format and type as glTexImage2D takes them). Failures go to the GL check.
GLuint texture_new(GLenum unit, GLint internal, GLenum format, GLenum type, int width,
                   int height);
// Creates a framebuffer that draws into level 0 of `texture` (colour
// attachment 0), leaving framebuffer 0 bound.
GLuint framebuffer_new(GLuint texture);

// Logs creation failure, link failure and the program's info log (at ERROR
// with a failure, else at WARN); true when the program linked.
bool debug_program(GLuint program, const char *name);
