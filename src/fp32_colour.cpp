// Colouring stage, shared by all methods: turns the result texture into the
// colour image and draws that into the window.
#include "fp32_colour.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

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
    s->palette = glGetUniformLocation(s->program, "palette");
    s->method = glGetUniformLocation(s->program, "method");
    s->transfer = glGetUniformLocation(s->program, "transfer");
    s->density = glGetUniformLocation(s->program, "density");
    s->offset = glGetUniformLocation(s->program, "offset");
    s->de_strength = glGetUniformLocation(s->program, "de_strength");
    s->slope = glGetUniformLocation(s->program, "slope");
    s->light = glGetUniformLocation(s->program, "light");
    s->interior = glGetUniformLocation(s->program, "interior");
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
    glUniform1i(s->palette, fp32_colour_unit_palette);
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
    colour_init(&s->look);
    s->palette_current = false;
    glGenTextures(1, &s->palette_tex);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0 + fp32_colour_unit_palette);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->palette_tex);
    GL_CHECK();
    // the shader interpolates between texels itself, periodically
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, palette_texels, 1, 0, GL_RGBA, GL_FLOAT, NULL);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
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
    if (s->palette_tex)
    {
        glDeleteTextures(1, &s->palette_tex);
        GL_CHECK();
        s->palette_tex = 0;
    }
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

void fp32_colour_set(struct fp32_colour *s, const struct colour *c)
{
    const struct palette *a = &s->look.palette, *b = &c->palette;
    bool same = a->count == b->count &&
                memcmp(a->key, b->key, 3 * (size_t)b->count) == 0 &&
                memcmp(a->position, b->position, sizeof(float) * (size_t)b->count) == 0;
    if (!same)
    {
        s->palette_current = false;
    }
    colour_copy(&s->look, c);
}

// Samples the look's palette into the ramp texture.
static void upload_palette(struct fp32_colour *s)
{
    float *rgba = (float *)malloc(sizeof(float) * 4 * palette_texels);
    if (!rgba)
    {
        log_message(LOG_ERROR, "couldn't allocate the palette ramp\n");
        return;
    }
    palette_sample(&s->look.palette, rgba, palette_texels);
    glActiveTexture(GL_TEXTURE0 + fp32_colour_unit_palette);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->palette_tex);
    GL_CHECK();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, palette_texels, 1, GL_RGBA, GL_FLOAT, rgba);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    free(rgba);
    s->palette_current = true;
}

// The look's fields as uniforms of the colouring program (in use).
static void look_uniforms(struct fp32_colour *s)
{
    const struct colour *c = &s->look;
    glUniform1i(s->method, (GLint)c->method);
    glUniform1i(s->transfer, (GLint)c->transfer);
    glUniform1f(s->density, (GLfloat)c->density);
    glUniform1f(s->offset, (GLfloat)c->offset);
    glUniform1f(s->de_strength, (GLfloat)c->de);
    glUniform1f(s->slope, (GLfloat)c->slope);
    double az = c->light_azimuth * M_PI / 180, el = c->light_elevation * M_PI / 180;
    glUniform3f(s->light, (GLfloat)(cos(el) * cos(az)), (GLfloat)(cos(el) * sin(az)),
                (GLfloat)sin(el));
    glUniform3f(s->interior, c->interior[0], c->interior[1], c->interior[2]);
    GL_CHECK();
}

void fp32_colour_image(struct fp32_colour *s, int width, int height, bool update, bool errs,
                       float thickness)
{
    if (!s->program)
    {
        colour_build(s);
    }
    if (!s->palette_current)
    {
        upload_palette(s);
    }
    glActiveTexture(GL_TEXTURE0 + fp32_colour_unit_palette);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->palette_tex);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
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
    look_uniforms(s);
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

void fp32_colour_present(struct fp32_colour *s, int win_width, int win_height, int width,
                         int height)
{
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

void fp32_colour_do(struct fp32_colour *s, int win_width, int win_height, int width, int height,
                    bool update, GLuint errs, float thickness)
{
    fp32_colour_image(s, width, height, update, errs != 0, thickness);
    fp32_colour_present(s, win_width, win_height, width, height);
}
