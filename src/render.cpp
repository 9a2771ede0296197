// The render engine: the record holding every GPU resource and stage of one
// image, and the life of those resources (creation, sizing, release).
#include "render.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "logging.h"
#include "shader.h"

// Reads the error left by one allocation call: running out of memory is
// remembered for the FATAL line of render_reshape, anything else is reported
// as the GL error check would.
static void check_allocation(struct render *s, const char *file, int line)
{
    GLenum e = glGetError();
    if (e == GL_NO_ERROR)
    {
        return;
    }
    if (e == GL_OUT_OF_MEMORY)
    {
        s->out_of_memory = true;
        return;
    }
    opengl_error_printout_count += 1;
    if (opengl_error_printout_count == 50)
    {
        log_message(LOG_WARN, "too many OpenGL errors, not printing any more\n");
    }
    else if (opengl_error_printout_count < 50)
    {
        log_message(LOG_WARN, "OpenGL error %d in %s() (%s:%d)\n", (int)e, "render_reshape", file,
                    line);
    }
}

static void create_texture(GLuint *tex, GLenum unit, GLint min_filter, GLint mag_filter)
{
    glGenTextures(1, tex);
    GL_CHECK();
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, *tex);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    GL_CHECK();
}

void render_begin(struct render *s)
{
    if (s->begun)
    {
        return;
    }
    memset(s, 0, sizeof(*s));
    render_options_init(&s->options);
    s->options_initialised = true;
    s->render_time = stopwatch_new();
    s->refs = NULL;
    s->escaperadius2 = 524288.0 * log(2.0);

    // Float results and read-backs must keep values outside [0, 1]. Only the
    // read clamp exists in a core profile; the vertex and fragment clamps are
    // compatibility state and raise GL_INVALID_ENUM there.
    glClampColor(GL_CLAMP_READ_COLOR, GL_FALSE);
    GL_CHECK();

    create_texture(&s->rgb_tex, GL_TEXTURE0, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    create_texture(&s->tex, GL_TEXTURE1, GL_NEAREST, GL_NEAREST);
    create_texture(&s->tex2, GL_TEXTURE2, GL_NEAREST, GL_NEAREST);

    glGenFramebuffers(1, &s->fbo);
    GL_CHECK();
    glGenQueries(1, &s->query);
    GL_CHECK();
    glGenBuffers(2, s->vbo);
    GL_CHECK();

    fp32_fillc_begin(&s->fp32_fillc);
    fp32_colour_begin(&s->fp32_colour, s->rgb_tex);
    fp32_init_begin(&s->fp32_init);
    fp32_step_begin(&s->fp32_step);
    fp32_unescaped_begin(&s->fp32_unescaped);
    fp32_escaped_begin(&s->fp32_escaped);
    if (FP64)
    {
        fp64_init_begin(&s->fp64_init);
        fp64_step_begin(&s->fp64_step);
        fp64_unescaped_begin(&s->fp64_unescaped);
        fp64_escaped_begin(&s->fp64_escaped);
        fpxx_init_begin(&s->fpxx_init);
        fpxx_approx_begin(&s->fpxx_approx);
        fpxx_step_begin(&s->fpxx_step);
        fpxx_unescaped_begin(&s->fpxx_unescaped);
        fpxx_escaped_begin(&s->fpxx_escaped);
    }

    s->idle.f = NULL;
    s->begun = true;
}

bool render_reshape(struct render *s, int new_width, int new_height)
{
    bool reshape = new_width != s->options.width || new_height != s->options.height;
    if (!reshape)
    {
        return false;
    }
    if (new_width < 0 || new_height < 0)
    {
        log_message(LOG_ERROR, "invalid image size %dx%d\n", new_width, new_height);
        return false;
    }
    s->out_of_memory = false;
    // 72 bytes a pixel overflow 32 bits from about 30 million pixels on
    int64_t pixels = (int64_t)new_width * (int64_t)new_height;
    int64_t bytes = (int64_t)(8 * (DE ? 9 : 7)) * pixels;
    for (int k = 0; k < 2; ++k)
    {
        glBindBuffer(GL_ARRAY_BUFFER, s->vbo[k]);
        GL_CHECK();
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, NULL, GL_DYNAMIC_COPY);
        check_allocation(s, __FILE__, __LINE__);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GL_CHECK();
    }
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, new_width, new_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 NULL);
    check_allocation(s, __FILE__, __LINE__);
    glActiveTexture(GL_TEXTURE1);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, new_width, new_height, 0, GL_RGBA, GL_FLOAT, NULL);
    check_allocation(s, __FILE__, __LINE__);
    glActiveTexture(GL_TEXTURE2);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, new_width, new_height, 0, GL_RGBA, GL_FLOAT, NULL);
    check_allocation(s, __FILE__, __LINE__);
    if (s->out_of_memory)
    {
        log_message(LOG_FATAL,
                    "couldn't allocate GPU memory for a %dx%d image (%lld bytes of vertex "
                    "buffers)\n",
                    new_width, new_height, (long long)(2 * bytes));
    }
    return true;
}

static void delete_texture(GLuint *tex)
{
    if (*tex)
    {
        glDeleteTextures(1, tex);
        GL_CHECK();
        *tex = 0;
    }
}

void render_end(struct render *s)
{
    if (s->options_initialised)
    {
        render_options_end(&s->options);
        s->options_initialised = false;
    }
    stopwatch_delete(s->render_time);
    s->render_time = NULL;
    delete_texture(&s->rgb_tex);
    delete_texture(&s->tex);
    delete_texture(&s->tex2);
    if (s->fbo)
    {
        glDeleteFramebuffers(1, &s->fbo);
        GL_CHECK();
        s->fbo = 0;
    }
    if (s->query)
    {
        glDeleteQueries(1, &s->query);
        GL_CHECK();
        s->query = 0;
    }
    if (s->vbo[0] || s->vbo[1])
    {
        glDeleteBuffers(2, s->vbo);
        GL_CHECK();
        s->vbo[0] = s->vbo[1] = 0;
    }
    fp32_fillc_end(&s->fp32_fillc);
    fp32_colour_end(&s->fp32_colour);
    fp32_init_end(&s->fp32_init);
    fp32_step_end(&s->fp32_step);
    fp32_unescaped_end(&s->fp32_unescaped);
    fp32_escaped_end(&s->fp32_escaped);
    // These records stay zeroed when FP64 is off, and ending them is a no-op.
    fp64_init_end(&s->fp64_init);
    fp64_step_end(&s->fp64_step);
    fp64_unescaped_end(&s->fp64_unescaped);
    fp64_escaped_end(&s->fp64_escaped);
    fpxx_init_end(&s->fpxx_init);
    fpxx_approx_end(&s->fpxx_approx);
    fpxx_step_end(&s->fpxx_step);
    fpxx_unescaped_end(&s->fpxx_unescaped);
    fpxx_escaped_end(&s->fpxx_escaped);
}

void printlocation(struct render *s, const char *t)
{
    log_message(LOG_NOTICE, "%Re +\n", s->options.centerx);
    log_message(LOG_NOTICE, "%Re i\n", s->options.centery);
    log_message(LOG_NOTICE, "%Re @\n", s->options.radius);
    log_message(LOG_NOTICE, "%s rendering\n", t);
    if (s->options.method == render_method_fpxx && s->refs && s->refs->head)
    {
        log_message(LOG_INFO, "%Re +R\n", s->refs->head->x);
        log_message(LOG_INFO, "%Re iR\n", s->refs->head->y);
    }
}

bool render_size_supported(int width, int height)
{
    GLint texture_limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit);
    GL_CHECK();
    GLint viewport_limit[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport_limit);
    GL_CHECK();
    // the fill and escape stages draw the whole image in one viewport
    int limit = texture_limit;
    if (viewport_limit[0] > 0 && viewport_limit[0] < limit)
    {
        limit = viewport_limit[0];
    }
    if (viewport_limit[1] > 0 && viewport_limit[1] < limit)
    {
        limit = viewport_limit[1];
    }
    if (width > limit || height > limit)
    {
        log_message(LOG_FATAL, "image size %dx%d exceeds the GPU's texture size limit of %d\n",
                    width, height, limit);
        return false;
    }
    return true;
}
