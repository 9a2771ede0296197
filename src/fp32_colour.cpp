// Colouring stage, shared by all methods: turns the result texture into the
// colour image and draws that into the window.
#include "fp32_colour.h"

#include "glsl.h"
#include "logging.h"
#include "shader.h"

static void delete_program(GLuint *program)
{
    if (*program)
    {
        glDeleteProgram(*program);
        GL_CHECK();
        *program = 0;
    }
}

static void delete_vertex_array(GLuint *vao)
{
    if (*vao)
    {
        glDeleteVertexArrays(1, vao);
        GL_CHECK();
        *vao = 0;
    }
}

static void point_at_quad(GLuint vao, GLuint vbo, GLint pt)
{
    glBindVertexArray(vao);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GL_CHECK();
    glVertexAttribPointer(pt, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), (const GLvoid *)0);
    GL_CHECK();
    glEnableVertexAttribArray(pt);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
}

// Builds both programs the first time the image is coloured: a run that never
// colours (or not yet) pays nothing for them.
static void colour_build(struct fp32_colour *s)
{
    s->program = compile_program("fp32_colour", fp32_colour_vert, NULL, fp32_colour_frag);
    s->ida0 = glGetUniformLocation(s->program, "ida0");
    GL_CHECK();
    s->update = glGetUniformLocation(s->program, "update");
    GL_CHECK();
    s->errs = glGetUniformLocation(s->program, "errs");
    GL_CHECK();
    s->thickness = glGetUniformLocation(s->program, "thickness");
    GL_CHECK();
    s->pt = glGetAttribLocation(s->program, "pt");
    GL_CHECK();
    s->program2 = compile_program("fp32_colour2", fp32_colour2_vert, NULL, fp32_colour2_frag);
    s->rgb2 = glGetUniformLocation(s->program2, "rgb");
    GL_CHECK();
    s->pt2 = glGetAttribLocation(s->program2, "pt");
    GL_CHECK();

    point_at_quad(s->vao, s->vbo, s->pt);
    point_at_quad(s->vao2, s->vbo, s->pt2);

    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->ida0, 1);
    GL_CHECK();
    glUseProgram(s->program2);
    GL_CHECK();
    glUniform1i(s->rgb2, 0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fp32_colour_begin(struct fp32_colour *s, GLuint rgb_tex)
{
    s->program = 0;
    s->program2 = 0;
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
    glGenVertexArrays(1, &s->vao2);
    GL_CHECK();
    glGenBuffers(1, &s->vbo);
    GL_CHECK();
    GLfloat quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
    GL_CHECK();
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glGenFramebuffers(1, &s->fbo);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rgb_tex, 0);
    GL_CHECK();
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
}

void fp32_colour_end(struct fp32_colour *s)
{
    delete_program(&s->program);
    delete_program(&s->program2);
    delete_vertex_array(&s->vao);
    delete_vertex_array(&s->vao2);
    if (s->vbo)
    {
        glDeleteBuffers(1, &s->vbo);
        GL_CHECK();
        s->vbo = 0;
    }
    if (s->fbo)
    {
        glDeleteFramebuffers(1, &s->fbo);
        GL_CHECK();
        s->fbo = 0;
    }
}

void fp32_colour_image(struct fp32_colour *s, int width, int height, bool update, GLuint errs,
                       float thickness)
{
    if (!s->program)
    {
        colour_build(s);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
    glViewport(0, 0, width, height);
    GL_CHECK();
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->update, update ? 1 : 0);
    GL_CHECK();
    glUniform1i(s->errs, errs ? 1 : 0);
    GL_CHECK();
    glUniform1f(s->thickness, thickness);
    GL_CHECK();
    glBindVertexArray(s->vao);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

void fp32_colour_mipmaps(int win_width, int win_height, int width, int height)
{
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    // The window shows the image at most at its own size through mipmaps.
    // Building them is slow on software rasterisers, and a window as large as
    // the image never reads them: then only level 0 is used.
    bool minified = win_width < width || win_height < height;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, minified ? 1000 : 0);
    GL_CHECK();
    if (minified)
    {
        glGenerateMipmap(GL_TEXTURE_2D);
        GL_CHECK();
    }
}

void fp32_colour_do(struct fp32_colour *s, int win_width, int win_height, int width, int height,
                    bool update, GLuint errs, float thickness)
{
    fp32_colour_image(s, width, height, update, errs, thickness);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    fp32_colour_mipmaps(win_width, win_height, width, height);

    glViewport(0, 0, win_width, win_height);
    GL_CHECK();
    glUseProgram(s->program2);
    GL_CHECK();
    glBindVertexArray(s->vao2);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glViewport(0, 0, width, height);
    GL_CHECK();
}
