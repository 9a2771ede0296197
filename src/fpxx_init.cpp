// Seeding stage of the perturbation method: chooses the pixels of a pass,
// marks them not escaped in the result texture and emits one point record per
// chosen pixel with its parameter offset from the reference.
#include "fpxx_init.h"

#include "glsl.h"
#include "logging.h"
#include "shader.h"

const GLchar *const fpxx_init_varyings[3] = {"cne", "zdz", "err"};

void fpxx_init_begin(struct fpxx_init *s)
{
    s->program = compile_program_tf("fpxx_init", fpxx_init_vert, fpxx_init_geom, fpxx_init_frag, 3,
                                    const_cast<const GLchar **>(fpxx_init_varyings));
    s->radius = glGetUniformLocation(s->program, "radius");
    s->center = glGetUniformLocation(s->program, "center");
    s->aspect = glGetUniformLocation(s->program, "aspect");
    s->pass = glGetUniformLocation(s->program, "pass");
    s->c = glGetAttribLocation(s->program, "c");
    glGenVertexArrays(1, &s->vao);
}

void fpxx_init_end(struct fpxx_init *s)
{
    if (s->vao)
    {
        glDeleteVertexArrays(1, &s->vao);
        s->vao = 0;
    }
    if (s->program)
    {
        glDeleteProgram(s->program);
        s->program = 0;
    }
}

void fpxx_init_do(struct fpxx_init *s, GLuint *active_count, const GLuint vbo[2], GLuint query,
                  int pass, int width, int height, const mpfr_t centerx, const mpfr_t centery,
                  const mpfr_t radius, const mpfr_t refx, const mpfr_t refy)
{
    mpfr_t dx, dy;
    mpfr_init2(dx, mpfr_get_prec(refx));
    mpfr_init2(dy, mpfr_get_prec(refx));
    mpfr_sub(dx, centerx, refx, MPFR_RNDN);
    mpfr_sub(dy, centery, refy, MPFR_RNDN);
    log_message(LOG_DEBUG, "init dx: %Re\n", dx);
    log_message(LOG_DEBUG, "init dy: %Re\n", dy);
    *active_count = (GLuint)width * (GLuint)height;
    glBindVertexArray(s->vao);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, vbo[0]);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->pass, pass);
    GL_CHECK();
    glUniform1d(s->radius, mpfr_get_d(radius, MPFR_RNDN));
    GL_CHECK();
    glUniform2d(s->center, mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN));
    GL_CHECK();
    glUniform1d(s->aspect, (double)height / (double)width);
    GL_CHECK();
    glVertexAttribPointer(s->c, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), (const GLvoid *)0);
    GL_CHECK();
    glEnableVertexAttribArray(s->c);
    GL_CHECK();
    GLuint before = *active_count;
    feedback_points(vbo[1], query, *active_count, active_count);
    log_message(LOG_DEBUG, "init active_count: %d -> %d\n", (int)before, (int)*active_count);
    glUseProgram(0);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    mpfr_clear(dx);
    mpfr_clear(dy);
    log_message(LOG_DEBUG, "VBO init: %d -> %d\n", (int)vbo[0], (int)vbo[1]);
}
