// Rebasing path of the perturbation method: one reference orbit, computed in
// MPFR and uploaded whole, serves every pixel; each point carries its own
// reference index and moves back to the orbit's start (z = Z_m + z, m = 0)
// whenever its full value is smaller than its deviation, so deviations never
// collapse and glitches are avoided rather than cured. Points advance by the
// longest valid step of a bilinear approximation table (bla.h) built from the
// orbit, or by plain iterations without it. Deviations are doubles where the
// view's offsets from the reference stay well inside the double range, and
// floatexp numbers (a double mantissa with a separate exponent) below it, so
// the depth is bounded only by the exponent range.
//
// The orbit Z_0 .. Z_M (orbit.h) ends where a point may safely go on from an
// earlier index: where the reference escapes, where |Z_M| has fallen far
// below the deviations of the pixels nearest to it (the reference is a
// nucleus of period M, to the view's resolution), or where it has closed the
// attracting cycle that caught it (cycle.h): Z_M = Z_n + D with D far below
// the pixel spacing, a "lasso" of period M - n. Otherwise it is computed in
// pieces of one idle step each and doubled whenever a point waits at its end,
// and the table is rebuilt for the longer orbit.
//
// A point that reaches the end of a final orbit wraps: it goes on at the wrap
// index n with its deviation corrected by the correction D = Z_M - Z_n,
// computed in MPFR and rounded once, since Z_M + z = Z_n + (z + D). Without
// a cycle n is 0 and D is Z_M itself, and the wrap is the plain rebase onto
// Z_0 = 0 with z + D the full value. The table's steps end at M at the
// latest, so none crosses the wrap. Between two wraps with no rebase in
// between a point runs exactly M - n iterations: the periodicity test
// compares its full values there (perturb_bla.glsl).
#pragma once

#include <stdint.h>

#include <GL/glew.h>
#include <mpfr.h>

#include "bla.h"
#include "floatexp.h"
#include "orbit.h"

struct points;
struct render;
struct render_options;

// Texture units of the path, apart from those of the point state.
enum
{
    fpxx_bla_unit_orbit = 7,
    fpxx_bla_unit_orbit_e = 8,
    fpxx_bla_unit_ab = 9,
    fpxx_bla_unit_r = 10,
    fpxx_bla_unit_e = 11,
    fpxx_bla_unit_saved = 12,
    fpxx_bla_unit_map = 13
};

// Uniform locations of one iteration program.
struct fpxx_bla_program
{
    GLuint program; // built when first needed
    GLint orbit_length, levels, first_level, offset, count, rebase, final_, er2;
    GLint center, radius_m, exp, size, jitter, loger2, pxs, turns, stepno, horizon;
    GLint period, eps_m, eps_e, noise_e, wrap, correction_m, correction_e, wrap_z_m, wrap_z_e;
    GLint expmap, map_rows;
};

// What the orbit's preparation for the next draws is at.
enum fpxx_bla_phase
{
    fpxx_bla_orbit,  // extending the orbit towards the target
    fpxx_bla_table,  // building its table
    fpxx_bla_upload  // uploading both
};

struct fpxx_bla
{
    struct fpxx_bla_program iterate[8]; // double, floatexp deviations; then both
                                        // with the periodicity test; then the
                                        // four for an orbit that ends with a lasso
    GLuint seed, mark, wait;            // programs, built when first needed
    GLint seed_pass, seed_interior, mark_pass, wait_end, wait_horizon;
    GLuint orbit_tex, orbit_e_tex, ab_tex, r_tex; // orbit and table textures
    GLuint map_tex;            // the exponential map's columns and rows (utility.h)
    int map_width, map_height; // the strip size map_tex was made for; 0 before
    bool expmap;               // the image of this pass is a strip of the map
    GLuint exps[2];  // per state set: exponents of z and J, loop turns, the kept value's
    GLuint saved[2]; // per state set: the value the periodicity test keeps
    GLuint exps_fbo[2]; // the framebuffers the exps textures are attached to
    int exps_width, exps_height;
    GLuint query;                  // waiting points
    int horizon;                   // iteration count no point passes in this chunk
    int turns;                     // loop turns a draw takes each point on
    double round_seconds;          // time of the last round of draws when it was one, or -1
    double round_longest;          // time of the longest draw of the last round
    // The chunk's first round, every live point below the horizon and at
    // work: the turns and the step's work it left, from which the next
    // chunk starts (the rounds at a chunk's end, points waiting at the
    // horizon, run far faster than working points would).
    int chunk_rounds;              // rounds of draws the chunk has run
    int working_turns;             // turns after the chunk's first round, or 0
    double working_slice_work;     // the step's work after the chunk's first round
    bool horizon_reached;          // every live point reached it: the next chunk doubles it
    struct ref_orbit orbit;        // the reference orbit of the pass, or kept from an
                                   // earlier image of a series (perturb.h), then maybe longer
    int64_t length;                // last orbit index M this image sees (Z_0 .. Z_M)
    bool final;                    // this image's orbit ends there: it is the orbit's end
    bool kept;                     // the orbit is the one of a series' shared reference
    int64_t target;                // last index to reach before the next draws
    bool ready;                    // orbit and table of the current target are uploaded
    bool out_of_memory;            // the orbit, its table or their textures could not grow
    enum fpxx_bla_phase phase;     // while not ready
    int orbit_rows, table_rows;    // of the textures being uploaded
    int upload_row;                // rows uploaded so far, the orbit's first
    bool fe;                       // floatexp deviations in this pass
    bool table_on;                 // bilinear steps are taken
    bool interior;                 // the reference is the nucleus of a component in view
    int radius_exp;                // binary exponent E of the radius: the unit 2^E
    double center_m[2];            // (centre - reference) / 2^E
    double radius_m;               // radius / 2^E
    double pxs;                    // pixels per unit of the plane, times 2^E
    double jitter[2];              // sub-pixel offset of the pass's sample, in pixels
    floatexp cmax;                 // bound of |c| over the image
    double tolerance;              // relative error a table step may add (bla.h)
    struct bla_table table;
    bool too_deep;            // the view is beyond the exponent range
    double table_seconds;     // time spent building tables in this pass
    int tables;               // tables built in this pass
    // Over the whole run, for the films' account of the work they share:
    double run_reference_seconds; // spent extending orbits
    double run_table_seconds;     // spent building tables
    int orbits;                   // orbits started (afresh or by the reference search)
};

// Creates the MPFR numbers, textures and the query; programs come with their
// first use.
void fpxx_bla_begin(struct fpxx_bla *s);
// Releases everything; safe on a zeroed record.
void fpxx_bla_end(struct fpxx_bla *s);
// Starts `orbit` as the orbit of the reference (refx, refy) of the view `o`
// with this path's tests of its end, which compare with the pixel spacing
// `spacing` (0: the view's own; a series of images gives its finest), with
// `axis`, on a view centred on the real axis, with the reference moved onto
// the axis, as this path does, and the period candidates of a disc of radius
// `ball` (0: none).
void fpxx_bla_orbit_start(struct ref_orbit *orbit, const struct render_options *o,
                          const mpfr_t refx, const mpfr_t refy, double escaperadius2,
                          floatexp spacing, floatexp ball, bool axis);
// Builds the small programs and gives the state sets their textures of this
// path, when not done yet: the first part of fpxx_bla_start, which a first
// pass can run in a step of its own.
void fpxx_bla_prepare(struct render *r);
// Prepares a pass of the render s with reference (refx, refy): seeds the
// pixels of the pass (every pixel in pass 0, those that escaped glitched
// otherwise), starts the orbit afresh, or takes over `adopt` (started by
// fpxx_bla_orbit_start for this reference; it gets the old orbit), or, for
// the shared reference of a series (render.h, `shared`), keeps the orbit an
// earlier image of it computed, showing this image only as much of it as it
// would have computed itself; returns the number of live points.
int fpxx_bla_start(struct render *s, const mpfr_t refx, const mpfr_t refy,
                   struct ref_orbit *adopt);
// One idle step: a piece of the orbit (and its table) while the orbit is not
// ready, otherwise one slice of the chunk's iteration.
void fpxx_bla_pingpong(struct render *s);
// Loop turns of one chunk, the unit the completion tracker counts.
int fpxx_bla_chunk_turns(void);
// Makes the chunks of the pass begun by pingpong_chunk_begin iteration
// horizons: a chunk goes on until every live point has reached its horizon
// (1024 iterations, then twice as many each chunk) and is reported to the
// completion tracker with the weight of the iterations it added.
void fpxx_bla_chunks(struct render *r);

// Bytes of video memory the orbit and table textures take for an orbit of
// `iterations` (with floatexp deviations, the larger case), about.
int64_t fpxx_bla_orbit_bytes(int64_t iterations);

// The longest orbit the textures can hold on this context.
int64_t fpxx_bla_orbit_limit(void);
