// Escape partition, first half, perturbation method: compacts the points that
// have not escaped back into the live buffer for the next chunk.
#include "fpxx_unescaped.h"

#include "fpxx_step.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Filters points on the GPU: the vertex and geometry stages run over the active points, and
// transform feedback captures the survivors as records of these three outputs. Begin must come
// first, then start to select the source buffer, then the filtering call, which names the
// destination. The two buffers must differ, as GL doesn't define capturing into a buffer being
// read.
const GLchar *const fpxx_unescaped_varyings[3] = {"cne", "zdz", "err"};

void fpxx_unescaped_begin(struct fpxx_unescaped *s)
{
    // The output names go in here because GL fixes the captured varyings at link time.
    s->program = compile_program_tf("fpxx_unescaped", fpxx_unescaped_vert, fpxx_unescaped_geom,
                                    NULL, 3, const_cast<const GLchar **>(fpxx_unescaped_varyings));
    s->cne0 = glGetAttribLocation(s->program, "cne0");
    GL_CHECK();
    s->zdz0 = glGetAttribLocation(s->program, "zdz0");
    GL_CHECK();
    s->err0 = glGetAttribLocation(s->program, "err0");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fpxx_unescaped_end(struct fpxx_unescaped *s)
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

void fpxx_unescaped_start(struct fpxx_unescaped *s, GLuint vbo)
{
    // The VAO remembers the attribute setup, so the filtering call only has to bind it.
    glBindVertexArray(s->vao);
    GL_CHECK();
    fpxx_step_describe_record(vbo, s->cne0, s->zdz0, s->err0);
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO unescaped: %d -> ?\n", (int)vbo);
}

void fpxx_unescaped_do(struct fpxx_unescaped *s, GLuint *unescaped, GLuint active_count, GLuint vbo,
                       GLuint query)
{
    glBindVertexArray(s->vao);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    // Primitives are dropped after capture, so records are still written but no fragment reaches
    // the framebuffer.
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    feedback_points(vbo, query, active_count, unescaped);
    log_message(LOG_DEBUG, "unescaped active_count: %d -> %d\n", (int)active_count,
                (int)*unescaped);
    // Discard is context-wide state; left on, it would suppress later draws.
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO unescaped: ? -> %d\n", (int)vbo);
}
