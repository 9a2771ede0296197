// Colouring stage, shared by all methods: turns the result texture into the
// colour image and draws that into the window.
#include "fp32_colour.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "glsl.h"
#include "logging.h"
#include "shader.h"

// Runs the colouring as a chain of full-quad draws over shared state in one record. An image draw
// reads the result texture on unit 1 and the palette ramp, and writes the colour image through the
// record's framebuffer; presenting then draws the colour image from unit 0 into the window. For
// anti-aliasing, accumulation adds each colour image into a float texture, and resolving writes
// their mean back into the colour image before it is presented. Handles of 0 mean "not made yet",
// so programs and the accumulator appear on first use. The begin call must come first, and the
// caller keeps the colour image bound on unit 0.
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

static void delete_texture(GLuint *texture)
{
    if (*texture)
    {
        glDeleteTextures(1, texture);
        GL_CHECK();
        *texture = 0;
    }
}

static void delete_framebuffer(GLuint *fbo)
{
    if (*fbo)
    {
        glDeleteFramebuffers(1, fbo);
        GL_CHECK();
        *fbo = 0;
    }
}

// A new texture bound on `unit`, read texel by texel (nearest, no mipmaps).
static GLuint new_texture(GLenum unit)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    GL_CHECK();
    // The unit stays active on return, so callers can go on setting up the texture; they switch
    // back to unit 0 themselves.
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, texture);
    GL_CHECK();
    // The default minifying filter expects mipmaps, and a texture with only level 0 would then be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL_CHECK();
    return texture;
}

// Records in the vertex array how attribute `pt` reads the quad: four floats per vertex, 16 bytes
// apart. Attribute locations may differ between programs, so each program has its own vertex array
// over the one shared buffer.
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
    // The attribute pointer has already captured the buffer, so unbinding it here does not disturb
    // the vertex array.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
}

// Builds both programs the first time the image is coloured: a run that never
// colours (or not yet) pays nothing for them.
static void look_locations(GLuint program, struct fp32_colour_locations *l)
{
    // A uniform the compiler dropped gets location -1, which glUniform calls silently ignore, so
    // one table layout serves both the masking and the plain program.
    l->ida0 = glGetUniformLocation(program, "ida0");
    l->update = glGetUniformLocation(program, "update");
    l->errs = glGetUniformLocation(program, "errs");
    l->thickness = glGetUniformLocation(program, "thickness");
    l->palette = glGetUniformLocation(program, "palette");
    l->method = glGetUniformLocation(program, "method");
    l->transfer = glGetUniformLocation(program, "transfer");
    l->density = glGetUniformLocation(program, "density");
    l->offset = glGetUniformLocation(program, "offset");
    l->de_strength = glGetUniformLocation(program, "de_strength");
    l->slope = glGetUniformLocation(program, "slope");
    l->light = glGetUniformLocation(program, "light");
    l->interior = glGetUniformLocation(program, "interior");
    GL_CHECK();
    // glUniform calls act on the program in use. Sampler units are stored in the program, so
    // setting these two once after the build is enough.
    glUseProgram(program);
    GL_CHECK();
    glUniform1i(l->ida0, 1);
    glUniform1i(l->palette, fp32_colour_unit_palette);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

// Builds the colouring program of the kind asked for (with or without the
// glitch masking) the first time it is used: most runs need only one of
// them, and compiling is slow on software rasterisers.
static void build_colouring(struct fp32_colour *s, bool plain)
{
    if (plain && !s->program_plain)
    {
        s->program_plain =
            compile_program("fp32_colour_plain", fp32_colour_vert, NULL, fp32_colour_frag);
        look_locations(s->program_plain, &s->at_plain);
        point_at_quad(s->vao_plain, s->vbo, glGetAttribLocation(s->program_plain, "pt"));
        GL_CHECK();
    }
    if (!plain && !s->program)
    {
        // The define is passed as a separate string ahead of the shared fragment source, so both
        // colouring programs come from the same shader text.
        static const char mask[] = "#define MASK_GLITCHES 1\n";
        const GLchar *parts[2] = {mask, fp32_colour_frag};
        const GLchar *vert = fp32_colour_vert;
        struct program_text t = {};
        program_text_add(&t, GL_VERTEX_SHADER, 1, &vert);
        program_text_add(&t, GL_FRAGMENT_SHADER, 2, parts);
        // 0 when it failed: the next use builds it again
        s->program = program_build("fp32_colour", &t, 0, NULL);
        look_locations(s->program, &s->at);
        s->ida0 = s->at.ida0;
        s->update = s->at.update;
        s->errs = s->at.errs;
        s->thickness = s->at.thickness;
        s->pt = glGetAttribLocation(s->program, "pt");
        GL_CHECK();
        point_at_quad(s->vao, s->vbo, s->pt);
    }
}

// Builds the program that draws the colour image into the window.
static void build_window(struct fp32_colour *s)
{
    s->program2 = compile_program("fp32_colour2", fp32_colour2_vert, NULL, fp32_colour2_frag);
    s->rgb2 = glGetUniformLocation(s->program2, "rgb");
    GL_CHECK();
    s->pt2 = glGetAttribLocation(s->program2, "pt");
    GL_CHECK();
    point_at_quad(s->vao2, s->vbo, s->pt2);
    glUseProgram(s->program2);
    GL_CHECK();
    // The window program samples unit 0, where the caller has the colour image bound.
    glUniform1i(s->rgb2, 0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

// Builds the program that accumulates and resolves samples.
static void build_accumulate(struct fp32_colour *s)
{
    // Shares the vertex shader of the colouring programs. No sampler unit is fixed here, because
    // accumulating and resolving read from different units and set it on each draw.
    s->program3 = compile_program("fp32_accumulate", fp32_colour_vert, NULL, fp32_accumulate_frag);
    s->source3 = glGetUniformLocation(s->program3, "source");
    s->resolve3 = glGetUniformLocation(s->program3, "resolve");
    s->count3 = glGetUniformLocation(s->program3, "count");
    s->pt3 = glGetAttribLocation(s->program3, "pt");
    GL_CHECK();
    point_at_quad(s->vao3, s->vbo, s->pt3);
}

// Overwrites every handle without deleting what it held, so a record already in use must go
// through fp32_colour_end first. `rgb_tex` stays the caller's: it is attached to the framebuffer
// here but not deleted at the end.
void fp32_colour_begin(struct fp32_colour *s, GLuint rgb_tex)
{
    s->program = 0;
    s->program_plain = 0;
    s->masking = true;
    s->program2 = 0;
    colour_init(&s->look);
    // The ramp texture below gets storage but no contents; this flag makes the first image fill
    // it.
    s->palette_current = false;
    // the shader interpolates between texels itself, periodically
    s->palette_tex = new_texture(GL_TEXTURE0 + fp32_colour_unit_palette);
    // These calls reach the palette texture because new_texture left its unit active. Repeating
    // along S lets the palette wrap around.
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
    glGenVertexArrays(1, &s->vao3);
    GL_CHECK();
    glGenVertexArrays(1, &s->vao_plain);
    GL_CHECK();
    s->program3 = 0;
    s->accum_tex = s->accum_fbo = 0;
    s->accum_width = s->accum_height = 0;
    glGenBuffers(1, &s->vbo);
    GL_CHECK();
    // Each vertex is a corner in -1..1 followed by the same corner in 0..1: the third, for
    // example, is (-1, 1) with (0, 1).
    GLfloat quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
    GL_CHECK();
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
    s->fbo = framebuffer_new(rgb_tex);
}

// Needs the GL context still current. Each handle is zeroed once deleted, so a second call finds
// nothing to delete.
void fp32_colour_end(struct fp32_colour *s)
{
    delete_program(&s->program);
    delete_program(&s->program_plain);
    delete_program(&s->program2);
    delete_program(&s->program3);
    delete_vertex_array(&s->vao);
    delete_vertex_array(&s->vao2);
    delete_vertex_array(&s->vao3);
    delete_vertex_array(&s->vao_plain);
    fp32_colour_accum_free(s);
    delete_texture(&s->palette_tex);
    if (s->vbo)
    {
        glDeleteBuffers(1, &s->vbo);
        GL_CHECK();
        s->vbo = 0;
    }
    delete_framebuffer(&s->fbo);
}

void fp32_colour_set(struct fp32_colour *s, const struct colour *c)
{
    const struct palette *a = &s->look.palette, *b = &c->palette;
    // The counts are compared first, so both memcmp calls run only over entries that both palettes
    // have. With 3 keys they cover 9 bytes of colour and 3 floats of position. This must precede
    // the copy below, which overwrites the old palette.
    bool same = a->count == b->count &&
                memcmp(a->key, b->key, 3 * (size_t)b->count) == 0 &&
                memcmp(a->position, b->position, sizeof(float) * (size_t)b->count) == 0;
    // The flag is only lowered here, never raised: changing the palette and changing it back
    // before an image is drawn still leads to an upload.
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
        // The flag stays false, so this image uses the ramp's previous contents and the next one
        // tries the upload again.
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

void fp32_colour_masking(struct fp32_colour *s, bool masking)
{
    s->masking = masking;
}

// The look's fields as uniforms of the colouring program (in use).
static void look_uniforms(const struct colour *c, const struct fp32_colour_locations *l)
{
    glUniform1i(l->method, (GLint)c->method);
    glUniform1i(l->transfer, (GLint)c->transfer);
    glUniform1f(l->density, (GLfloat)c->density);
    glUniform1f(l->offset, (GLfloat)c->offset);
    glUniform1f(l->de_strength, (GLfloat)c->de);
    glUniform1f(l->slope, (GLfloat)c->slope);
    // Turns the two angles in degrees into a unit vector. Azimuth 90 with elevation 0 gives (0, 1,
    // 0); elevation 90 gives (0, 0, 1) whatever the azimuth.
    double az = c->light_azimuth * M_PI / 180, el = c->light_elevation * M_PI / 180;
    glUniform3f(l->light, (GLfloat)(cos(el) * cos(az)), (GLfloat)(cos(el) * sin(az)),
                (GLfloat)sin(el));
    glUniform3f(l->interior, c->interior[0], c->interior[1], c->interior[2]);
    GL_CHECK();
}

void fp32_colour_image(struct fp32_colour *s, int width, int height, bool update, bool errs,
                       float thickness)
{
    // the glitch display shows glitches instead of masking them
    bool plain = !s->masking || errs;
    build_colouring(s, plain);
    if (!s->palette_current)
    {
        upload_palette(s);
    }
    // Bound for each image, not just after an upload, since the unit may have been given another
    // texture in between.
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
    // Program, locations and vertex array must be picked by the same flag, as locations of one
    // program mean nothing in the other.
    const struct fp32_colour_locations *l = plain ? &s->at_plain : &s->at;
    glUseProgram(plain ? s->program_plain : s->program);
    GL_CHECK();
    glUniform1i(l->update, update ? 1 : 0);
    GL_CHECK();
    glUniform1i(l->errs, errs ? 1 : 0);
    GL_CHECK();
    glUniform1f(l->thickness, thickness);
    GL_CHECK();
    look_uniforms(&s->look, l);
    draw_quad(plain ? s->vao_plain : s->vao);
}

void fp32_colour_mipmaps(int win_width, int win_height, int width, int height)
{
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    // The window shows the image at most at its own size through mipmaps.
    // Building them is slow on software rasterisers, and a window as large as
    // the image never reads them: then only level 0 is used.
    bool minified = win_width < width || win_height < height;
    // 1000 is GL's default limit and admits the whole chain. One smaller side is enough: a
    // 1920x1000 window on a 1920x1080 image needs mipmaps. With 0 the texture stays complete
    // although its smaller levels are missing or hold an earlier image.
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
    if (!s->program2)
    {
        build_window(s);
    }
    // Also detaches the colour image from the drawing target before it is sampled; reading a
    // texture while drawing into it is undefined.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    fp32_colour_mipmaps(win_width, win_height, width, height);

    glViewport(0, 0, win_width, win_height);
    GL_CHECK();
    glUseProgram(s->program2);
    GL_CHECK();
    draw_quad(s->vao2);
    glViewport(0, 0, width, height);
    GL_CHECK();
}

void fp32_colour_accum_free(struct fp32_colour *s)
{
    delete_framebuffer(&s->accum_fbo);
    delete_texture(&s->accum_tex);
    // The zero size goes with the zero handles, so the next accumulation makes a new accumulator.
    s->accum_width = s->accum_height = 0;
}

// The accumulator at the image size, made or remade when needed; false when
// the GPU could not give it.
static bool accum_ready(struct fp32_colour *s, int width, int height)
{
    if (s->accum_tex && s->accum_width == width && s->accum_height == height)
    {
        return true;
    }
    // The old accumulator goes before the new one is requested, so the two are not held together.
    // At 16 bytes a texel, 1920x1080 takes about 33 MB.
    fp32_colour_accum_free(s);
    s->accum_tex = new_texture(GL_TEXTURE0 + fp32_colour_unit_accum);
    // a failed allocation shows as the error right after it
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, NULL);
    GLenum error = glGetError();
    // Restored before the error is examined, so success and failure both leave unit 0 active.
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    if (error != GL_NO_ERROR)
    {
        log_message(LOG_ERROR, "couldn't allocate the %dx%d sample accumulator\n", width,
                    height);
        // Zeroes the texture handle, which makes fp32_colour_resolve return early and the next
        // accumulation try the allocation again.
        fp32_colour_accum_free(s);
        return false;
    }
    glGenFramebuffers(1, &s->accum_fbo);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, s->accum_fbo);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->accum_tex, 0);
    GL_CHECK();
    GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
    glDrawBuffers(1, buffers);
    GL_CHECK();
    s->accum_width = width;
    s->accum_height = height;
    return true;
}

// Draws the quad with the accumulating program, reading texture unit `unit`.
static void accumulate_draw(struct fp32_colour *s, GLint unit, bool resolve, int count)
{
    glUseProgram(s->program3);
    GL_CHECK();
    glUniform1i(s->source3, unit);
    glUniform1i(s->resolve3, resolve ? 1 : 0);
    glUniform1f(s->count3, (GLfloat)count);
    GL_CHECK();
    draw_quad(s->vao3);
}

void fp32_colour_accumulate(struct fp32_colour *s, int width, int height, bool first)
{
    if (!s->program3)
    {
        build_accumulate(s);
    }
    // On failure the sample is dropped and the colour image stays as it was drawn.
    if (!accum_ready(s, width, height))
    {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s->accum_fbo);
    GL_CHECK();
    glViewport(0, 0, width, height);
    GL_CHECK();
    // A new accumulator has undefined contents, so the first sample after a change of size must be
    // passed as `first` too.
    if (first)
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        GL_CHECK();
    }
    // Source and destination both weigh one, so the draw adds to the sum: 0.2 and then 0.4 leave
    // 0.6, which resolves to 0.3 with a count of 2.
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    GL_CHECK();
    // the colour image is on unit 0
    accumulate_draw(s, 0, false, 1);
    // Blending is global state; left on, later draws would add to their target instead of
    // replacing it.
    glDisable(GL_BLEND);
    GL_CHECK();
}

void fp32_colour_resolve(struct fp32_colour *s, int width, int height, int count)
{
    // Without an accumulator or samples there is no mean to take, and the colour image is kept.
    // The record does not count samples: `count` must match the accumulations made since the last
    // `first`.
    if (!s->accum_tex || count < 1)
    {
        return;
    }
    glActiveTexture(GL_TEXTURE0 + fp32_colour_unit_accum);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->accum_tex);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    // The mean replaces the last sample in the colour image, so presenting has to come after this
    // to show it and to build mipmaps from it.
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo);
    GL_CHECK();
    glViewport(0, 0, width, height);
    GL_CHECK();
    accumulate_draw(s, fp32_colour_unit_accum, true, count);
}

void fp32_colour_do(struct fp32_colour *s, int win_width, int win_height, int width, int height,
                    bool update, GLuint errs, float thickness)
{
    fp32_colour_image(s, width, height, update, errs != 0, thickness);
    fp32_colour_present(s, win_width, win_height, width, height);
}
