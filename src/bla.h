// Bilinear approximation of the perturbed iteration: a table of steps
// z -> A z + B c, each valid while |z| < r, built on the host from the
// reference orbit and merged pairwise into steps of 2, 4, 8, ... iterations.
//
// The perturbed step at reference iteration m is z -> 2 Z_m z + z^2 + c. For
// m >= 1 its single-step approximation is A = 2 Z_m, B = 1; dropping z^2 costs
// a relative error |z| / (2 |Z_m|), so the step stays within the relative
// error bla_epsilon (2^-53) while |z| < r = 2 eps |Z_m|. With distance
// estimates the derivative J -> 2 (Z_m + z) J + 1 drops 2 z J, relative error
// |z| / |Z_m|: then r = eps |Z_m|. Two steps x (first) and y merge into
// A = A_y A_x, B = A_y B_x + B_y, r = min(r_x, max(0, (r_y - |B_x| cmax) / |A_x|)),
// where cmax bounds |c| over the image; the derivative follows the same step
// as J -> A J + B. A step of level k covers 2^k iterations and starts at
// m = 1 + j 2^k (j = 0, 1, ...), landing at most on the last orbit index.
//
// Levels below `first_level` are not stored (a plain perturbed iteration is
// as cheap as a one-step table look-up); they are built transiently, so the
// stored radii are exactly those of the full pairwise tree.
//
// Texture layout (uploaded by the GPU iteration), entries in the order level
// first_level, first_level + 1, ..., each level by j, entry i at row
// i / bla_texture_entries_per_row, column i % bla_texture_entries_per_row:
// - texture "ab", GL_RGBA32UI, 2 texels per entry (width 2 x entries per row):
//   texel 0 = A, texel 1 = B, each (x low word, x high word, y low word, y high
//   word) of the IEEE doubles (the mantissas of a floatexp table);
// - texture "r": double tables GL_RG32UI, (low word, high word) of r;
//   floatexp tables GL_RGBA32UI, (bits of r's mantissa as a float rounded
//   towards zero, r's exponent, A's exponent, B's exponent).
// So an entry costs 40 bytes in a double table and 48 in a floatexp table.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "floatexp.h"

// Relative error a single stored step may add at most: the double unit
// roundoff, below which a table gains nothing over plain iterations.
static const double bla_epsilon = 1.0 / 9007199254740992.0;

// The relative error a step may add for an image whose pixel spacing is
// `pixel` and whose pixels lie at most `cmax` from the reference (both in any
// one unit): bla_image_share of the share of a pixel in the largest offset,
// never below bla_epsilon.
double bla_tolerance(double pixel, double cmax);
// Most levels a table can have (steps of up to 2^31 iterations).
#define BLA_MAX_LEVELS 32
// Entries per texture row (the "ab" texture is twice as wide in texels).
static const int bla_texture_entries_per_row = 2048;

struct bla_dcomplex
{
    double x, y;
};

// One step of a double table.
struct bla_entry
{
    bla_dcomplex a, b;
    double r; // 0: never valid
};

// One step of a floatexp table.
struct bla_entry_fe
{
    fecomplex a, b;
    floatexp r; // zero: never valid
};

enum bla_number
{
    bla_number_double,
    bla_number_floatexp
};

struct bla_table
{
    enum bla_number number;
    int length;      // last orbit index M: the orbit is Z_0 .. Z_M
    double tolerance; // relative error a single step may add
    int first_level; // lowest level stored
    int levels;      // levels first_level .. levels - 1 are stored
    int64_t offset[BLA_MAX_LEVELS]; // first entry of each stored level
    int64_t count[BLA_MAX_LEVELS];  // entries of each level (0 below first_level)
    int64_t entries;                // entries stored
    struct bla_entry *d;            // double table, or null
    struct bla_entry_fe *fe;        // floatexp table, or null
    double seconds;                 // wall time of the build so far
    // the build in pieces: levels below done_level are complete, and
    // done_count entries of that one; the orbit and the offsets' bound
    int done_level;
    int64_t done_count;
    bool de;
    const double *orbit_d;
    const fecomplex *orbit_fe;
    double cmax_d;
    floatexp cmax_fe;
};

// True when a double table (and double deviations) serve a view whose
// offsets from the reference are at most cmax: far enough above the smallest
// normal double that products with the coefficients keep their precision.
bool bla_double_suffices(floatexp cmax);

// Builds a double table from the orbit z[2 m], z[2 m + 1] = Z_m, m = 0 .. M
// (`length` = M), for offsets |c| <= cmax, with the derivative's radii when
// `de`. Uses up to `threads` threads (0: as many as the machine has, at most
// 8). Returns false, with an empty table, when memory runs out or M < 2.
bool bla_build_double(struct bla_table *t, const double *z, int length, double cmax, bool de,
                      double tolerance, int first_level, int threads);
// The same for a floatexp table from the orbit z[m] = Z_m.
bool bla_build_floatexp(struct bla_table *t, const fecomplex *z, int length, floatexp cmax,
                        bool de, double tolerance, int first_level, int threads);
// The same in pieces, so that the window stays responsive: the start sets up
// t and allocates every entry (false, with an empty table, as above); the
// orbit must then stay where it is until bla_continue, which adds entries
// until the counter reading `deadline` (stopwatch.h; 0: none) passes,
// returns true: the table is complete.
bool bla_start_double(struct bla_table *t, const double *z, int length, double cmax, bool de,
                      double tolerance, int first_level);
bool bla_start_floatexp(struct bla_table *t, const fecomplex *z, int length, floatexp cmax,
                        bool de, double tolerance, int first_level);
bool bla_continue(struct bla_table *t, int threads, int64_t deadline);
// Releases the entries; safe on a zeroed or failed table.
void bla_table_end(struct bla_table *t);

// Entry j of `level` (first_level <= level < levels, j < count[level]).
static inline const struct bla_entry *bla_at(const struct bla_table *t, int level, int64_t j)
{
    return &t->d[t->offset[level] + j];
}
static inline const struct bla_entry_fe *bla_at_fe(const struct bla_table *t, int level,
                                                   int64_t j)
{
    return &t->fe[t->offset[level] + j];
}

// Rows of both textures.
int bla_texture_rows(const struct bla_table *t);
// Bytes of the two textures together as uploaded (whole rows).
size_t bla_texture_bytes(const struct bla_table *t);
// Fills the two textures' data, rows x bla_texture_entries_per_row entries:
// `ab` 8 words per entry, `r` 2 (double) or 4 (floatexp) words per entry;
// the unused entries of the last row are zero.
void bla_pack(const struct bla_table *t, uint32_t *ab, uint32_t *r);
// The same for `rows` rows from `first_row` on (the arrays hold those rows).
void bla_pack_rows(const struct bla_table *t, int first_row, int rows, uint32_t *ab, uint32_t *r);
