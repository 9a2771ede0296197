// Escape partition, first half, double precision: copies the points of a chunk
// that have not escaped back into the live list and counts them.
#include "fp64_unescaped.h"

#include "fp64_step.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Compacts double-precision point records: points go through a geometry stage, and those it emits
// are captured one after another in the target buffer. Start must run after begin and before the
// first do, because it records the source buffer and layout in the vertex array. Records keep the
// step stage's output order, so the same description fits them.
const GLchar *const fp64_unescaped_varyings[2] = {"cne", "zdz"};

void fp64_unescaped_begin(struct fp64_unescaped *s)
{
    s->program =
        compile_program_tf("fp64_unescaped", fp64_unescaped_vert, fp64_unescaped_geom, NULL, 2,
                           const_cast<const GLchar **>(fp64_unescaped_varyings));
    s->cne0 = glGetAttribLocation(s->program, "cne0");
    GL_CHECK();
    s->zdz0 = glGetAttribLocation(s->program, "zdz0");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fp64_unescaped_end(struct fp64_unescaped *s)
{
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->vao)
    {
        glDeleteVertexArrays(1, &s->vao);
        GL_CHECK();
        s->vao = 0;
    }
}

void fp64_unescaped_start(struct fp64_unescaped *s, GLuint vbo)
{
    // The description below changes whichever vertex array is bound, so this stage's own must be
    // current first.
    glBindVertexArray(s->vao);
    GL_CHECK();
    fp64_step_describe_record(vbo, s->cne0, s->zdz0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO unescaped: %d -> ?\n", (int)vbo);
}

void fp64_unescaped_do(struct fp64_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query)
{
    glBindVertexArray(s->vao);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    // Keeps the captured points from being rasterized; it must be off again before the escaped
    // points are drawn.
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    // The target must not be the buffer given to start, since OpenGL leaves reading and capturing
    // the same buffer undefined.
    feedback_points(vbo, query, active_count, unescaped);
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO unescaped: ? -> %d\n", (int)vbo);
}
