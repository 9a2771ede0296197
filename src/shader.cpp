// Shader program builder and the GL error check used after OpenGL calls.
#include "shader.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "glsl.h"
#include "logging.h"
#include "program_cache.h"

// glGetError returns one flag and clears it, so a single call takes one error off. An error raised
// by a call that was not checked surfaces at the next check and is logged with that later place.
void gl_check(const char *function, const char *file, int line)
{
    GLenum e = glGetError();
    if (e != GL_NO_ERROR)
    {
        gl_report(e, function, file, line);
    }
}

void gl_report(GLenum e, const char *function, const char *file, int line)
{
    // The count goes up before the tests: errors 1 to 49 print in full, the 50th prints only the
    // notice, and from the 51st on nothing is printed while the total keeps growing.
    opengl_error_printout_count += 1;
    if (opengl_error_printout_count == 50)
    {
        log_message(LOG_WARN, "too many OpenGL errors, not printing any more\n");
    }
    else if (opengl_error_printout_count < 50)
    {
        log_message(LOG_WARN, "OpenGL error %d in %s() (%s:%d)\n", (int)e, function, file, line);
    }
}

void draw_quad(GLuint vao)
{
    glBindVertexArray(vao);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    // Since the program is unbound here, a caller has to bind it again before it sets uniforms or
    // draws another quad.
    glUseProgram(0);
    GL_CHECK();
}

GLuint texture_new(GLenum unit, GLint internal, GLenum format, GLenum type, int width,
                   int height)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    GL_CHECK();
    // Binding acts on the active unit, so the unit is chosen first; it stays active after the
    // return, and later texture calls act on it.
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, t);
    GL_CHECK();
    // The default minifying filter reads mipmaps. Only level 0 gets storage below, so the texture
    // would count as incomplete and could not be sampled without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL_CHECK();
    // With a null data pointer the texels are undefined until something is drawn or uploaded into
    // them.
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, NULL);
    GL_CHECK();
    return t;
}

GLuint framebuffer_new(GLuint texture)
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    GL_CHECK();
    // The draw buffer list belongs to the framebuffer object, so it is set while the new one is
    // still bound.
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    return fbo;
}

// Only pointers are kept. The parts array may go away after the call, but the strings must live
// until program_build has used them. FP64, DE and IN_PLACE are read now, so changing them later
// does not alter a stage already added.
void program_text_add(struct program_text *t, GLenum type, int nparts,
                      const GLchar *const *parts)
{
    if (t->stages >= 3)
    {
        return;
    }
    struct program_stage *st = &t->stage[t->stages++];
    st->type = type;
    const GLchar **sources = st->sources;
    int count = 0;
    sources[count++] = FP64 ? fp64_preamble : fp32_preamble;
    sources[count++] = config;
    sources[count++] = DE ? "#define DE 1\n" : "";
    sources[count++] = IN_PLACE ? "#define IN_PLACE 1\n" : "";
    sources[count++] = fp32_complex;
    if (FP64)
    {
        sources[count++] = fp64_complex;
    }
    // The shared sources take five slots, or six with FP64, which leaves seven or six of the
    // twelve for parts. The bound on count keeps the array from overrunning; parts past it are
    // dropped.
    for (int k = 0; k < nparts && count < 12; ++k)
    {
        sources[count++] = parts[k];
    }
    st->count = count;
}

GLint compile_program_real(const char *name, enum precision_t p, const GLchar *vert,
                           const GLchar *frag)
{
    const GLchar *prelude = p == precision_double ? fp64_real : fp32_real;
    struct program_text t = {};
    const GLchar *vparts[3] = {prelude, point_state, vert};
    program_text_add(&t, GL_VERTEX_SHADER, 3, vparts);
    const GLchar *fparts[4] = {prelude, periodicity, point_state, frag};
    program_text_add(&t, GL_FRAGMENT_SHADER, 4, fparts);
    return program_build(name, &t, 0, NULL);
}

// The program must be in use, and p must be the precision it was compiled with: OpenGL rejects a
// float call on a double uniform and the reverse, leaving the value unset.
void uniform_real(enum precision_t p, GLint location, double x)
{
    if (p == precision_double)
    {
        glUniform1d(location, x);
    }
    else
    {
        glUniform1f(location, (float)x);
    }
    GL_CHECK();
}

void uniform_complex(enum precision_t p, GLint location, double x, double y)
{
    if (p == precision_double)
    {
        glUniform2d(location, x, y);
    }
    else
    {
        glUniform2f(location, (float)x, (float)y);
    }
    GL_CHECK();
}

GLint compile_program_tf(const char *name, const GLchar *vert, const GLchar *geom,
                         const GLchar *frag, int nvaryings, const GLchar **varyings)
{
    struct program_text t = {};
    const GLenum types[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    const GLchar *stages[3] = {vert, geom, frag};
    for (int k = 0; k < 3; ++k)
    {
        // A null stage takes no slot, so with no geometry shader the fragment stage becomes stage
        // 1 rather than 2.
        if (stages[k])
        {
            program_text_add(&t, types[k], 1, &stages[k]);
        }
    }
    return program_build(name, &t, nvaryings, varyings);
}

// What a linked program depends on, for the program cache: the driver, the
// program's name, every stage's sources in order and the transform-feedback
// outputs. Equal keys give equal programs.
static std::string program_key(const char *name, const struct program_text *t, int nvaryings,
                               const GLchar **varyings)
{
    std::string key;
    const GLenum strings[4] = {GL_VENDOR, GL_RENDERER, GL_VERSION, GL_SHADING_LANGUAGE_VERSION};
    for (GLenum s : strings)
    {
        const GLubyte *text = glGetString(s);
        GL_CHECK();
        key += text ? (const char *)text : "";
        key += '\n';
    }
    key += name;
    for (int k = 0; k < t->stages; ++k)
    {
        // The type is written as a decimal number, so a vertex stage begins with "stage 35633".
        // The same source used for another stage thus gives another key.
        key += "\nstage " + std::to_string(t->stage[k].type) + "\n";
        for (int j = 0; j < t->stage[k].count; ++j)
        {
            // a NUL separates the sources, which never contain one
            key += t->stage[k].sources[j];
            key += '\0';
        }
    }
    for (int k = 0; k < nvaryings; ++k)
    {
        key += "\nvarying ";
        key += varyings[k];
    }
    return key;
}

// Compiles one stage from `count` sources and attaches it to `program`.
static void attach_stage(GLint program, GLenum type, int count, const GLchar *const *sources)
{
    GLuint shader = glCreateShader(type);
    GL_CHECK();
    glShaderSource(shader, count, sources, NULL);
    GL_CHECK();
    glCompileShader(shader);
    GL_CHECK();
    glAttachShader(program, shader);
    GL_CHECK();
    // An attached shader is only marked for deletion and goes away with its program. Until then
    // debug_program can still read its log.
    glDeleteShader(shader);
    GL_CHECK();
}

GLint program_build(const char *name, const struct program_text *t, int nvaryings,
                    const GLchar **varyings)
{
    // A program broken on purpose leaves the key empty, which skips the cache lookup below and
    // also the store at the end.
    bool broken = shader_break && strcmp(name, shader_break) == 0;
    std::string key;
    if (!broken && program_cache_usable())
    {
        key = program_key(name, t, nvaryings, varyings);
        // The key holds NUL bytes between sources, so it is passed with its size; read as a C
        // string it would end after the first source.
        GLuint cached = program_cache_load(name, key.data(), key.size());
        if (cached)
        {
            return (GLint)cached;
        }
    }
    GLint program = glCreateProgram();
    GL_CHECK();
    for (int k = 0; k < t->stages; ++k)
    {
        attach_stage(program, t->stage[k].type, t->stage[k].count, t->stage[k].sources);
    }
    if (broken)
    {
        // a second fragment stage that does not compile fails the link
        static const GLchar *nonsense = "\n\n\n\nthis is not a shader\n";
        attach_stage(program, GL_FRAGMENT_SHADER, 1, &nonsense);
    }
    if (nvaryings)
    {
        // The outputs, like the retrievable hint below, take effect at the next link, so both must
        // be set before glLinkProgram.
        glTransformFeedbackVaryings(program, nvaryings, varyings, GL_INTERLEAVED_ATTRIBS);
        GL_CHECK();
    }
    if (!key.empty())
    {
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
        GL_CHECK();
    }
    glLinkProgram(program);
    GL_CHECK();
    // Compile status is not tested per stage: a stage that failed to compile makes the link fail,
    // and that is caught here. The result is also false for program 0, hence the test before
    // deleting.
    if (!debug_program(program, name))
    {
        shader_failures += 1;
        if (program)
        {
            glDeleteProgram(program);
            GL_CHECK();
        }
        return 0;
    }
    if (!key.empty())
    {
        // Reached only after a successful link, so a failed program never enters the cache.
        program_cache_store((GLuint)program, name, key.data(), key.size());
    }
    return program;
}

GLint compile_program(const char *name, const GLchar *vert, const GLchar *geom,
                      const GLchar *frag)
{
    return compile_program_tf(name, vert, geom, frag, 0, NULL);
}

// The info log of a program (`shader` false) or a shader, newly allocated
// ("" when empty); null when there is no memory for it.
static char *info_log(GLuint object, bool shader)
{
    GLint length = 0;
    if (shader)
    {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    else
    {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    GL_CHECK();
    if (length < 0)
    {
        length = 0;
    }
    // The reported length already counts the terminator: a log "abc" gives 4, the buffer is 5
    // bytes, and the last is set to 0 below. The extra byte keeps an empty log a valid string. The
    // caller frees the result.
    char *buffer = (char *)malloc((size_t)length + 1);
    if (!buffer)
    {
        return NULL;
    }
    buffer[0] = 0;
    if (length > 0)
    {
        if (shader)
        {
            glGetShaderInfoLog(object, length, NULL, buffer);
        }
        else
        {
            glGetProgramInfoLog(object, length, NULL, buffer);
        }
        GL_CHECK();
    }
    buffer[length] = 0;
    return buffer;
}

// Writes a driver's log under the line of `level` (once the line is out).
static void log_text(enum log_level_t level, const char *text)
{
    if (log_level >= level)
    {
        fprintf(log_target, "%s\n", text);
    }
}

bool debug_program(GLuint program, const char *name)
{
    if (!program)
    {
        log_message(LOG_ERROR, "%s: OpenGL program creation failed\n", name);
        return false;
    }
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    GL_CHECK();
    bool ok = linked == GL_TRUE;
    if (!ok)
    {
        log_message(LOG_ERROR, "%s: OpenGL shader program link failed\n", name);
    }
    // the driver's words on a failed program are part of the error
    enum log_level_t level = ok ? LOG_WARN : LOG_ERROR;
    char *text = info_log(program, false);
    if (!text)
    {
        log_message(LOG_ERROR, "%s: no memory for the shader compile log\n", name);
        // Running out of memory for the log does not change the verdict: a linked program still
        // counts as good.
        return ok;
    }
    // Remembers whether the heading is out, so that it appears once, whether the program's own log
    // or a stage's log comes first.
    bool logged = text[0] != 0;
    if (logged)
    {
        log_message(level, "%s: shader compile log\n", name);
        log_text(level, text);
    }
    free(text);
    if (!ok)
    {
        // Drivers may say only that a stage did not compile: the stages'
        // own logs say why.
        GLuint shaders[8];
        GLsizei count = 0;
        glGetAttachedShaders(program, 8, &count, shaders);
        GL_CHECK();
        for (GLsizei k = 0; k < count; ++k)
        {
            // Starting from GL_TRUE means a stage whose status cannot be read is passed over.
            GLint compiled = GL_TRUE;
            glGetShaderiv(shaders[k], GL_COMPILE_STATUS, &compiled);
            GL_CHECK();
            char *stage = compiled == GL_TRUE ? NULL : info_log(shaders[k], true);
            if (stage && stage[0])
            {
                if (!logged)
                {
                    log_message(level, "%s: shader compile log\n", name);
                    logged = true;
                }
                log_text(level, stage);
            }
            // The pointer is null for a stage that compiled or when memory ran out, and free
            // accepts that.
            free(stage);
        }
    }
    return ok;
}
