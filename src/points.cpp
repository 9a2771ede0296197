// Per-pixel point state of every method in integer textures, and the area of
// live tiles that the iterating draws of a pass cover (design in points.h).
#include "points.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "glsl.h"
#include "logging.h"
#include "shader.h"

static const int tile = 16; // POINTS_TILE of the shader configuration

// True when the current context has extension `name`.
static bool has_extension(const char *name)
{
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    GL_CHECK();
    for (GLint k = 0; k < n; ++k)
    {
        const char *e = (const char *)glGetStringi(GL_EXTENSIONS, (GLuint)k);
        GL_CHECK();
        if (e && strcmp(e, name) == 0)
        {
            return true;
        }
    }
    return false;
}

// glTextureBarrier is core in 4.5 and comes with ARB_texture_barrier;
// NV_texture_barrier has its own name for the same barrier.
static bool barrier_core(void)
{
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    GL_CHECK();
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    GL_CHECK();
    bool version = major > 4 || (major == 4 && minor >= 5);
    return glTextureBarrier != NULL && (version || has_extension("GL_ARB_texture_barrier"));
}

static bool barrier_nv(void)
{
    return glTextureBarrierNV != NULL && has_extension("GL_NV_texture_barrier");
}

void points_choose_mode(void)
{
    points_barrier = barrier_core() ? 1 : barrier_nv() ? 2 : 0;
    IN_PLACE = points_barrier != 0 && !points_force_two_sets;
    log_message(LOG_DEBUG, "point state: %s\n",
                IN_PLACE ? "one set, updated in place" : "two sets, in ping-pong");
}

int points_state_sets(void)
{
    return IN_PLACE ? 1 : 2;
}

// Makes what the draws so far wrote visible to the texture fetches of the
// next draw, which reads textures attached to the framebuffer it writes.
static void texture_barrier(void)
{
    if (points_barrier == 2)
    {
        glTextureBarrierNV();
    }
    else
    {
        glTextureBarrier();
    }
    GL_CHECK();
}

void points_begin(struct points *s)
{
    memset(s, 0, sizeof(*s));
    glGenFramebuffers(2, s->fbo);
    GL_CHECK();
    glGenFramebuffers(1, &s->tiles_fbo);
    GL_CHECK();
    glGenVertexArrays(2, s->vao);
    GL_CHECK();
    glGenBuffers(2, s->vbo);
    GL_CHECK();
    for (int k = 0; k < 2; ++k)
    {
        glBindVertexArray(s->vao[k]);
        GL_CHECK();
        glBindBuffer(GL_ARRAY_BUFFER, s->vbo[k]);
        GL_CHECK();
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(GLfloat), (const GLvoid *)0);
        GL_CHECK();
        glEnableVertexAttribArray(0);
        GL_CHECK();
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GL_CHECK();
        glBindVertexArray(0);
        GL_CHECK();
    }
}

static void delete_textures(struct points *s)
{
    for (int k = 0; k < 2; ++k)
    {
        for (int t = 0; t < 3; ++t)
        {
            if (s->state[k][t])
            {
                glDeleteTextures(1, &s->state[k][t]);
                GL_CHECK();
                s->state[k][t] = 0;
            }
        }
    }
    if (s->tiles_tex)
    {
        glDeleteTextures(1, &s->tiles_tex);
        GL_CHECK();
        s->tiles_tex = 0;
    }
}

void points_end(struct points *s)
{
    delete_textures(s);
    free(s->covered);
    s->covered = NULL;
    free(s->rect_area);
    s->rect_area = NULL;
    free(s->tile_live);
    s->tile_live = NULL;
    if (s->fbo[0] || s->fbo[1])
    {
        glDeleteFramebuffers(2, s->fbo);
        GL_CHECK();
        s->fbo[0] = s->fbo[1] = 0;
    }
    if (s->tiles_fbo)
    {
        glDeleteFramebuffers(1, &s->tiles_fbo);
        GL_CHECK();
        s->tiles_fbo = 0;
    }
    if (s->tiles_program)
    {
        glDeleteProgram(s->tiles_program);
        GL_CHECK();
        s->tiles_program = 0;
    }
    if (s->vao[0] || s->vao[1])
    {
        glDeleteVertexArrays(2, s->vao);
        GL_CHECK();
        s->vao[0] = s->vao[1] = 0;
    }
    if (s->vbo[0] || s->vbo[1])
    {
        glDeleteBuffers(2, s->vbo);
        GL_CHECK();
        s->vbo[0] = s->vbo[1] = 0;
    }
}

static int tiles_of(int pixels)
{
    return (pixels + tile - 1) / tile;
}

int64_t points_engine_bytes(int width, int height, bool de, int sets)
{
    int64_t pixels = (int64_t)width * height;
    int64_t state = sets * (de ? 3 : 2) * 16 * pixels;
    int64_t result = 16 * pixels, seeds = 16 * pixels;
    int64_t colour = 0;
    for (int64_t w = width, h = height; w > 0 && h > 0; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    {
        colour += 4 * w * h;
        if (w == 1 && h == 1)
        {
            break;
        }
    }
    int64_t tiles = width > 0 && height > 0 ? 16 * (int64_t)tiles_of(width) * height : 0;
    return state + result + seeds + colour + tiles;
}

int64_t points_deep_bytes(int width, int height, int sets)
{
    return sets * 32 * (int64_t)width * height;
}

static GLuint new_texture(GLenum format, int width, int height, void (*check)(void *, const char *, int),
                          void *data)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0 + points_unit_z);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, t);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL_CHECK();
    if (format == GL_RGBA32UI)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, width, height, 0, GL_RGBA_INTEGER,
                     GL_UNSIGNED_INT, NULL);
    }
    else
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, NULL);
    }
    if (check)
    {
        check(data, __FILE__, __LINE__);
    }
    else
    {
        GL_CHECK();
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    GL_CHECK();
    return t;
}

void points_reshape(struct points *s, int width, int height, GLuint result,
                    void (*check)(void *, const char *, int), void *data)
{
    delete_textures(s);
    s->width = width;
    s->height = height;
    s->textures = DE ? 3 : 2;
    s->sets = points_state_sets();
    s->current = 0;
    s->bytes = points_engine_bytes(width, height, DE, s->sets);
    free(s->covered);
    s->covered = NULL;
    free(s->tile_live);
    s->tile_live = NULL;
    if (width <= 0 || height <= 0)
    {
        return;
    }
    s->covered = (unsigned char *)calloc((size_t)tiles_of(width) * tiles_of(height), 1);
    for (int k = 0; k < s->sets; ++k)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, s->fbo[k]);
        GL_CHECK();
        for (int t = 0; t < s->textures; ++t)
        {
            s->state[k][t] = new_texture(GL_RGBA32UI, width, height, check, data);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + t, GL_TEXTURE_2D,
                                   s->state[k][t], 0);
            GL_CHECK();
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + s->textures, GL_TEXTURE_2D,
                               result, 0);
        GL_CHECK();
    }
    s->tiles_tex = new_texture(GL_RGBA32F, tiles_of(width), height, check, data);
    glBindFramebuffer(GL_FRAMEBUFFER, s->tiles_fbo);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->tiles_tex, 0);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
}

// Appends the two triangles of rectangle [x0, x1) x [y0, y1) of a w x h target.
static void push_rect(std::vector<float> &v, int w, int h, int x0, int y0, int x1, int y1)
{
    float ax = 2.0f * x0 / w - 1, bx = 2.0f * x1 / w - 1;
    float ay = 2.0f * y0 / h - 1, by = 2.0f * y1 / h - 1;
    float q[12] = {ax, ay, bx, ay, bx, by, ax, ay, bx, by, ax, by};
    v.insert(v.end(), q, q + 12);
}

static void upload(GLuint vbo, const std::vector<float> &v)
{
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    GL_CHECK();
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(float)), v.data(), GL_DYNAMIC_DRAW);
    GL_CHECK();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GL_CHECK();
}

// Longest run of tiles in one rectangle: rectangles are the units a step
// is made of, so they stay small enough for one step.
static const int run_tiles = 16;

// Rows of tiles in a band whose rows are taken in turn: 64 pixels, the bin
// height of a tiled software rasteriser, in which one thread shades a whole
// 64 x 64 bin of a draw.
static const int band_tiles = 4;

// Rebuilds both rectangle lists from the covered tiles: runs of covered tiles
// along each row of tiles become one rectangle. The rows come in the order
// of their place in a band first: the first row of every band, then the
// second, and so on. A step takes the rectangles from the front of the list,
// so every step spreads over all bands (and so over many bins) instead of a
// few whole ones, which keeps all of the rasteriser's threads busy until the
// step's end. The order does not change what a chunk computes.
static void cover_rects(struct points *s)
{
    int tw = tiles_of(s->width), th = tiles_of(s->height);
    std::vector<float> pixels, tiles;
    std::vector<int64_t> areas;
    int64_t area = 0;
    int bands = (th + band_tiles - 1) / band_tiles;
    for (int row = 0; row < bands * band_tiles; ++row)
    {
        int j = (row % bands) * band_tiles + row / bands;
        if (j >= th)
        {
            continue;
        }
        int i = 0;
        while (i < tw)
        {
            if (!s->covered[(size_t)j * tw + i])
            {
                ++i;
                continue;
            }
            int i0 = i;
            while (i < tw && s->covered[(size_t)j * tw + i] && i - i0 < run_tiles)
            {
                ++i;
            }
            int x0 = i0 * tile, x1 = i * tile < s->width ? i * tile : s->width;
            int y0 = j * tile, y1 = (j + 1) * tile < s->height ? (j + 1) * tile : s->height;
            push_rect(pixels, s->width, s->height, x0, y0, x1, y1);
            push_rect(tiles, tw, s->height, i0, y0, i, y1);
            area += (int64_t)(x1 - x0) * (y1 - y0);
            // the work of a rectangle: its live points at the last count
            // (the points a step iterates; the others it discards at once),
            // or its pixels before any
            int64_t work = 0;
            for (int k = i0; k < i && s->tile_live; ++k)
            {
                work += s->tile_live[(size_t)j * tw + k];
            }
            areas.push_back(s->tile_live ? (work > 0 ? work : 1)
                                         : (int64_t)(x1 - x0) * (y1 - y0));
        }
    }
    free(s->rect_area);
    s->rect_area = (int64_t *)malloc((areas.size() + 1) * sizeof(int64_t));
    if (s->rect_area && !areas.empty())
    {
        memcpy(s->rect_area, areas.data(), areas.size() * sizeof(int64_t));
    }
    upload(s->vbo[0], pixels);
    upload(s->vbo[1], tiles);
    s->vertices = (int)(pixels.size() / 2);
    s->area = area;
}

void points_cover_all(struct points *s)
{
    if (!s->covered)
    {
        s->vertices = 0;
        s->area = 0;
        free(s->rect_area);
        s->rect_area = NULL;
        return;
    }
    memset(s->covered, 1, (size_t)tiles_of(s->width) * tiles_of(s->height));
    free(s->tile_live);
    s->tile_live = NULL;
    cover_rects(s);
}

int64_t points_cover_live(struct points *s, int64_t *proven)
{
    if (proven)
    {
        *proven = 0;
    }
    if (!s->covered || s->vertices == 0)
    {
        return 0;
    }
    if (!s->tiles_program)
    {
        s->tiles_program =
            compile_program_real("points_tiles", precision_single, points_vert, points_tiles_frag);
        s->tiles_size = glGetUniformLocation(s->tiles_program, "size");
        GL_CHECK();
        s->tiles_step = glGetUniformLocation(s->tiles_program, "stepno");
        GL_CHECK();
        points_samplers(s->tiles_program);
    }
    int tw = tiles_of(s->width), th = tiles_of(s->height);
    glActiveTexture(GL_TEXTURE0 + points_unit_s);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->state[s->current][s->textures - 1]);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, s->tiles_fbo);
    GL_CHECK();
    glViewport(0, 0, tw, s->height);
    GL_CHECK();
    glUseProgram(s->tiles_program);
    GL_CHECK();
    glUniform2i(s->tiles_size, s->width, s->height);
    GL_CHECK();
    glUniform1ui(s->tiles_step, s->step);
    GL_CHECK();
    glBindVertexArray(s->vao[1]);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLES, 0, s->vertices);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    // Only the box around the covered tiles is read back: late in a pass it
    // is a small part of the image, and reading the counts costs per texel.
    int i0 = tw, i1 = -1, j0 = th, j1 = -1;
    for (int j = 0; j < th; ++j)
    {
        for (int i = 0; i < tw; ++i)
        {
            if (s->covered[(size_t)j * tw + i])
            {
                i0 = i < i0 ? i : i0;
                i1 = i > i1 ? i : i1;
                j0 = j < j0 ? j : j0;
                j1 = j > j1 ? j : j1;
            }
        }
    }
    int bw = i1 - i0 + 1;
    int y0 = j0 * tile, y1 = (j1 + 1) * tile < s->height ? (j1 + 1) * tile : s->height;
    std::vector<float> rows((size_t)bw * (y1 - y0) * 4);
    glReadPixels(i0, y0, bw, y1 - y0, GL_RGBA, GL_FLOAT, rows.data());
    GL_CHECK();
    // Tiles outside the covered area hold stale counts: they stay out.
    int64_t live = 0;
    if (!s->tile_live)
    {
        s->tile_live = (int32_t *)calloc((size_t)tw * th, sizeof(int32_t));
    }
    for (int j = j0; j <= j1; ++j)
    {
        for (int i = i0; i <= i1; ++i)
        {
            size_t k = (size_t)j * tw + i;
            if (!s->covered[k])
            {
                continue;
            }
            double count = 0, pending = 0, caught = 0;
            for (int y = j * tile; y < (j + 1) * tile && y < s->height; ++y)
            {
                size_t texel = ((size_t)(y - y0) * bw + (i - i0)) * 4;
                count += rows[texel];
                pending += rows[texel + 1];
                caught += rows[texel + 2];
            }
            live += (int64_t)count;
            if (s->tile_live)
            {
                s->tile_live[k] = (int32_t)count;
            }
            if (proven)
            {
                *proven += (int64_t)caught;
            }
            s->covered[k] = count > 0 || pending > 0;
        }
    }
    cover_rects(s);
    log_message(LOG_DEBUG, "points cover: %lld live, %lld pixels in %d rectangles\n",
                (long long)live, (long long)s->area, s->vertices / 6);
    return live;
}

static void bind_set(struct points *s, int k)
{
    for (int t = 0; t < s->textures; ++t)
    {
        int unit = t == s->textures - 1 ? points_unit_s : points_unit_z + t;
        glActiveTexture(GL_TEXTURE0 + unit);
        GL_CHECK();
        glBindTexture(GL_TEXTURE_2D, s->state[k][t]);
        GL_CHECK();
    }
}

void points_bind_step(struct points *s)
{
    bind_set(s, s->current);
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo[s->sets == 1 ? s->current : 1 - s->current]);
    GL_CHECK();
    if (s->sets == 1)
    {
        texture_barrier();
    }
    GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                         GL_COLOR_ATTACHMENT3};
    glDrawBuffers(s->textures + 1, buffers);
    GL_CHECK();
    glViewport(0, 0, s->width, s->height);
    GL_CHECK();
}

void points_bind_seed(struct points *s, int k)
{
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo[k]);
    GL_CHECK();
    GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(s->textures, buffers);
    GL_CHECK();
    glViewport(0, 0, s->width, s->height);
    GL_CHECK();
}

void points_flip(struct points *s)
{
    s->current = s->sets == 1 ? s->current : 1 - s->current;
}

void points_draw(struct points *s)
{
    points_draw_range(s, 0, points_rects(s));
}

void points_draw_range(struct points *s, int first, int count)
{
    if (count <= 0)
    {
        return;
    }
    glBindVertexArray(s->vao[0]);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLES, 6 * first, 6 * count);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
}

int points_rects(const struct points *s)
{
    return s->vertices / 6;
}

void points_samplers(GLuint program)
{
    glUseProgram(program);
    GL_CHECK();
    const char *names[3] = {"state_z", "state_dz", "state_s"};
    const int units[3] = {points_unit_z, points_unit_dz, points_unit_s};
    for (int k = 0; k < 3; ++k)
    {
        GLint l = glGetUniformLocation(program, names[k]);
        GL_CHECK();
        if (l >= 0)
        {
            glUniform1i(l, units[k]);
            GL_CHECK();
        }
    }
    glUseProgram(0);
    GL_CHECK();
}
