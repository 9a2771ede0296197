// Tile sequencer: splits the view of one big image into a grid of tiles, each
// rendered as an ordinary image with its own view.
#pragma once

#include <mpfr.h>

struct tiling
{
    int width, height;               // size of one tile in pixels
    mpfr_t centerx, centery, radius; // view of the current tile
    int col, row;                    // current tile from the top left; col -1 before the first
    int tiled_cols, tiled_rows;      // grid size
    mpfr_t tiled_centerx, tiled_centery, tiled_radius; // view of the whole big image
};

// Sets up a cols x rows grid of width x height tiles over the given view of
// the big image (copied at its precisions); no tile is selected yet.
void tiling_begin(struct tiling *tiling, int cols, int rows, int width, int height,
                  const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius);
// Selects the next tile, row by row from the top left, computes its view and
// logs it; false when there is none (the last tile's view stays).
bool tiling_next(struct tiling *tiling);
// Releases the view numbers; safe on a zeroed record and when called twice.
void tiling_end(struct tiling *tiling);
