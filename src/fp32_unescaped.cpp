// Escape partition, first half, single precision: copies the points of a chunk
// that have not escaped back into the live list and counts them.
#include "fp32_unescaped.h"

#include "fp32_step.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Filters point records on the GPU: a geometry stage decides which points are emitted, and
// transform feedback packs those into the target buffer. Start ties the vertex array to the source
// buffer for the pass, and do can then run repeatedly with just a target and a count. The output
// names and order match those of the step stage, so both write the same record layout.
const GLchar *const fp32_unescaped_varyings[2] = {"cne", "zdz"};

void fp32_unescaped_begin(struct fp32_unescaped *s)
{
    // The geometry stage is what makes dropping points possible, since a vertex shader alone gives
    // one output per input. No fragment shader is needed because nothing is rasterized.
    s->program =
        compile_program_tf("fp32_unescaped", fp32_unescaped_vert, fp32_unescaped_geom, NULL, 2,
                           const_cast<const GLchar **>(fp32_unescaped_varyings));
    s->cne0 = glGetAttribLocation(s->program, "cne0");
    GL_CHECK();
    s->zdz0 = glGetAttribLocation(s->program, "zdz0");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fp32_unescaped_end(struct fp32_unescaped *s)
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

void fp32_unescaped_start(struct fp32_unescaped *s, GLuint vbo)
{
    glBindVertexArray(s->vao);
    GL_CHECK();
    fp32_step_describe_record(vbo, s->cne0, s->zdz0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO unescaped: %d -> ?\n", (int)vbo);
}

void fp32_unescaped_do(struct fp32_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query)
{
    glBindVertexArray(s->vao);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    // The input count is passed by value and the kept count goes to a separate variable, so the
    // caller still has both.
    feedback_points(vbo, query, active_count, unescaped);
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO unescaped: ? -> %d\n", (int)vbo);
}
