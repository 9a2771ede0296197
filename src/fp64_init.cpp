// Seeding stage of the double-precision method: turns the seed buffer into one
// fresh point record per pixel, the live list of a pass.
#include "fp64_init.h"

#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Expands packed seeds into full point records with a vertex program and transform feedback.
// Unlike the later stages it has no separate start: each do call sets the view uniforms and
// describes the seed buffer again, so both may change between calls. vbo[1] is the source and
// vbo[0] the target, and they must be different buffers.
const GLchar *const fp64_init_varyings[2] = {"cne", "zdz"};

void fp64_init_begin(struct fp64_init *s)
{
    // With no geometry stage, each seed yields exactly one record.
    s->program = compile_program_tf("fp64_init", fp64_init_vert, NULL, NULL, 2,
                                    const_cast<const GLchar **>(fp64_init_varyings));
    s->radius = glGetUniformLocation(s->program, "radius");
    GL_CHECK();
    s->center = glGetUniformLocation(s->program, "center");
    GL_CHECK();
    s->c = glGetAttribLocation(s->program, "c");
    GL_CHECK();
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
}

void fp64_init_end(struct fp64_init *s)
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

void fp64_init_do(struct fp64_init *s, GLuint *active_count, GLuint *vbo, GLuint query, int width,
                  int height, const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius)
{
    *active_count = (GLuint)width * (GLuint)height;
    glEnable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    // Has to be bound before the attribute pointer is set, which records this buffer in the vertex
    // array.
    glBindBuffer(GL_ARRAY_BUFFER, vbo[1]);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1d(s->radius, mpfr_get_d(radius, MPFR_RNDN));
    GL_CHECK();
    glUniform2d(s->center, mpfr_get_d(centerx, MPFR_RNDN),
                mpfr_get_d(centery, MPFR_RNDN));
    GL_CHECK();
    // Seeds are four packed floats, 16 bytes each, even in this method; the double precision
    // enters through the centre and radius uniforms. A 1920 x 1080 image reads 2,073,600 seeds.
    glVertexAttribPointer(s->c, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), 0);
    GL_CHECK();
    glEnableVertexAttribArray(s->c);
    GL_CHECK();
    // The count set at the top is the number of points to draw, and is then replaced by the number
    // captured.
    feedback_points(vbo[0], query, *active_count, active_count);
    glUseProgram(0);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glDisable(GL_RASTERIZER_DISCARD);
    GL_CHECK();
    log_message(LOG_DEBUG, "VBO init: %d -> %d\n", (int)vbo[1], (int)vbo[0]);
}
