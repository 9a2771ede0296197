// Dealing the images of a batch run out to the parts of --part I/N, so that
// N processes with the same arguments write exactly the files of one.
#pragma once

// The part (0 <= part < parts) that renders the tile in column `col` and row
// `row` of a `cols` x `rows` tiling in frame `frame` of a run. A sequence
// without tiles (a zoom, a film's keyframes) passes cols = rows = 1 and gets
// frame mod parts. Every image of the run has exactly one part, and the parts'
// shares differ by at most one image.
int part_of_image(int frame, int row, int col, int cols, int rows, int parts);

// The position of the tile (col, row) along the generalised Hilbert curve that
// visits every tile of a cols x rows grid, from 0 at the top left corner; the
// curve moves between edge neighbours (a rare diagonal step for odd sizes).
long part_curve_position(int col, int row, int cols, int rows);
