// Fill stage, shared by all methods: clears the result texture on the first
// pass and writes one seed record per pixel into the seed texture.
#include "fp32_fillc.h"

#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Builds the program the first time a pass is filled.
static void fillc_build(struct fp32_fillc *s)
{
    s->program = compile_program("fp32_fillc", fp32_fillc_vert, NULL, fp32_fillc_frag);
    s->aspect = glGetUniformLocation(s->program, "aspect");
    GL_CHECK();
    s->ida0 = glGetUniformLocation(s->program, "ida0");
    GL_CHECK();
    s->jitter = glGetUniformLocation(s->program, "jitter");
    GL_CHECK();
    s->p = glGetAttribLocation(s->program, "p");
    GL_CHECK();
}

void fp32_fillc_jitter(struct fp32_fillc *s, float dx, float dy)
{
    s->jitter_x = dx;
    s->jitter_y = dy;
}

void fp32_fillc_begin(struct fp32_fillc *s)
{
    s->program = 0;
    s->jitter_x = s->jitter_y = 0;
    glGenVertexArrays(1, &s->vao);
    GL_CHECK();
    glGenBuffers(1, &s->vbo);
    GL_CHECK();
}

void fp32_fillc_end(struct fp32_fillc *s)
{
    if (s->program)
    {
        glDeleteProgram(s->program);
        GL_CHECK();
        s->program = 0;
    }
    if (s->vbo)
    {
        glDeleteBuffers(1, &s->vbo);
        GL_CHECK();
        s->vbo = 0;
    }
    if (s->vao)
    {
        glDeleteVertexArrays(1, &s->vao);
        GL_CHECK();
        s->vao = 0;
    }
}

static void attach(GLuint tex, int width, int height)
{
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    GL_CHECK();
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    GL_CHECK();
    glViewport(0, 0, width, height);
    GL_CHECK();
}

void fp32_fillc_do(struct fp32_fillc *s, GLuint fbo, GLuint tex, GLuint tex2, int width,
                   int height, int pass)
{
    log_message(LOG_DEBUG, "fp32_fillc_do(%p, %d, %d, %d, %d, %d, %d)\n", (void *)s, (int)fbo,
                (int)tex, (int)tex2, width, height, pass);
    if (width <= 0 || height <= 0)
    {
        // An empty image has no texture storage, so fbo would be incomplete
        // and even the empty draws that follow would fail on it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GL_CHECK();
        return;
    }
    if (!s->program)
    {
        fillc_build(s);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GL_CHECK();
    if (pass == 0)
    {
        // every pixel: not escaped, not glitched
        attach(tex, width, height);
        glClearColor(-1, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    attach(tex2, width, height);
    glUseProgram(s->program);
    GL_CHECK();
    glUniform1i(s->ida0, 1);
    GL_CHECK();
    float a = (float)width / (float)height;
    glUniform1f(s->aspect, 1 / a);
    GL_CHECK();
    // pixels are 2 / height view units apart
    glUniform2f(s->jitter, 2 * s->jitter_x / (float)height, 2 * s->jitter_y / (float)height);
    GL_CHECK();
    GLfloat quad[16] = {-a, -1, 0, 0, -a, 1, 0, 1, a, -1, 1, 0, a, 1, 1, 1};
    glBindVertexArray(s->vao);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
    GL_CHECK();
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    GL_CHECK();
    glVertexAttribPointer(s->p, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(GLfloat), (const GLvoid *)0);
    GL_CHECK();
    glEnableVertexAttribArray(s->p);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL_CHECK();
    glDisableVertexAttribArray(s->p);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    attach(tex, width, height);
}
