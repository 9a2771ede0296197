// Per-pixel point state of every method, kept in integer textures so that all
// iteration runs in the fragment stage, and the rectangles of tiles that still
// hold live points, which every draw of a pass covers.
//
// Design: each pixel owns one texel in each state texture (z, dz with DE, and
// s = (n, status, glitch count, reference index)); doubles travel as their
// two 32-bit words. Where the context has texture barriers (OpenGL 4.5,
// ARB_texture_barrier or NV_texture_barrier; IN_PLACE, decided once the
// context exists) there is one set of these textures, attached together with
// the result texture to one framebuffer: a step reads and writes the same
// set, each fragment only its own texel, and a barrier separates two draws
// that touch it. Elsewhere there are two sets: a step reads the current set
// and writes the other one together with the result texture (one framebuffer
// with several colour attachments per set), then the other becomes current;
// a stopped point is copied once so that both sets agree (point_state.glsl).
// A step draws only the tiles that held live points at the last count, so a
// tile left out is never read again in that pass and a stale copy does no
// harm. The live points are counted per tile at the end of every chunk (and
// after the first step of a pass) by one small reduction draw over the
// covered tiles and a read-back of one float per tile; the sum is the live
// count the completion tracker needs, and the tiles without live points leave
// the covered area. So the cost of a step follows the live points, not the
// image, and no per-pixel data reaches the CPU.
#pragma once

#include <stdint.h>

#include <GL/glew.h>

// Keeps two state sets where one would do (globals.cpp); only tests set it.
extern bool points_force_two_sets;
// The context's texture barrier: 1 core or ARB, 2 NV, 0 none (globals.cpp).
extern int points_barrier;

// Texture units of the state set a stage reads.
enum
{
    points_unit_z = 4,
    points_unit_dz = 5,
    points_unit_s = 6
};

struct points
{
    int width, height;      // size of the state textures
    int textures;           // state textures a set: 3 with DE, 2 without
    int sets;               // state sets: 1 updated in place, or 2 in ping-pong
    GLuint state[2][3];     // the sets: z, (dz,) s; only set 0 when in place
    GLuint fbo[2];          // renders into set 0 or 1 and the result texture
    int current;            // set holding the state between steps (0 in place)
    GLuint step;            // number of the last step of the pass; seeding is 0
    GLuint tiles_tex;       // per row of a tile: live points, points due for a copy
    GLuint tiles_fbo;
    GLuint tiles_program;   // built when first needed
    GLint tiles_size, tiles_step; // uniform locations
    GLuint vao[2], vbo[2];  // rectangles of the covered tiles: in pixels, in tile rows
    int vertices;           // vertices in each vbo: 6 a rectangle
    int64_t area;           // pixels the rectangles cover
    int64_t *rect_area;     // work of each rectangle: its live points at the last
                            // count, or its pixels before any (owned)
    int32_t *tile_live;     // live points per tile at the last count (owned), or null
    unsigned char *covered; // per tile: in the covered area (owned), or null
    int64_t bytes;          // memory of the per-pixel textures of this size
};

// Decides IN_PLACE for the current context: true when it has texture
// barriers and the two-set mode is not forced (points_force_two_sets). Called
// once the context exists, before any program is compiled or any texture is
// allocated, and before the memory report.
void points_choose_mode(void);
// State sets of the mode chosen: 1 in place, 2 in ping-pong.
int points_state_sets(void);

// Creates the framebuffers and vertex arrays. The textures come with
// points_reshape.
void points_begin(struct points *s);
// Releases everything; safe on a zeroed record and when called twice.
void points_end(struct points *s);
// (Re)allocates the state sets and the tile counts for width x height and
// attaches them, with `result` after them, to the framebuffers. The error left
// by an allocation is handed to check.
void points_reshape(struct points *s, int width, int height, GLuint result,
                    void (*check)(void *, const char *, int), void *data);
// Bytes of every per-pixel texture the engine allocates for a width x height
// image with `sets` state sets: the state, the result, seed and colour
// textures (with mipmaps) and the tile counts.
int64_t points_engine_bytes(int width, int height, bool de, int sets);
// Bytes of the textures that the rebasing perturbation path adds to the point
// state on its first image: per state set the exponents and the value the
// periodicity test keeps, 16 bytes a pixel each.
int64_t points_deep_bytes(int width, int height, int sets);

// Makes the whole image the covered area.
void points_cover_all(struct points *s);
// Counts the live points of every covered tile of the current set, leaves the
// tiles that need no more drawing out of the covered area and returns the
// count; *proven (when not null) receives the points proven interior in the
// last step.
int64_t points_cover_live(struct points *s, int64_t *proven);

// Binds the current set to units 4 to 6 for reading and the framebuffer
// (state and result) of the set written: the other one, or in place the same
// one, after a texture barrier that makes the draws before visible to the
// next. Sets a viewport of the state size. The steps of one chunk each cover
// some of the rectangles, all reading the current set; points_flip ends the
// chunk.
void points_bind_step(struct points *s);
// Binds the framebuffer of set k (below s->sets) for a seeding draw: state
// only.
void points_bind_seed(struct points *s, int k);
// Makes the set just written the current one (in place, it already is).
void points_flip(struct points *s);
// Draws the rectangles of the covered area with the bound program.
void points_draw(struct points *s);
// Draws `count` of those rectangles from `first` on.
void points_draw_range(struct points *s, int first, int count);
// Rectangles of the covered area.
int points_rects(const struct points *s);
// Sets the sampler uniforms state_z, state_dz, state_s of `program` to their
// units.
void points_samplers(GLuint program);
