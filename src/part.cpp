// Dealing the images of a batch run out to the parts of --part I/N.
//
// The cost of a tile follows the picture: a column or a corner that holds the
// boundary of the set can cost ten times one that does not, and dealing the
// run's index modulo N would give each part one column of a tiling N tiles
// wide. Instead the tiles of a frame are visited along a generalised Hilbert
// curve (the "gilbert" construction, which fills any rectangle) and dealt out
// in turn along it: every N consecutive tiles of the curve form a compact
// patch, and each part gets one tile of every patch, so every part samples
// the whole picture evenly. Tiles next to each other have the colours of a
// checkerboard and the curve alternates between them, so with an even N
// neighbours go to different parts (but after the one diagonal step the curve
// takes in grids whose longer side is odd and shorter side even). Frames
// follow each other along the same order; when a frame holds a whole number
// of rounds (N divides the number of tiles), each frame starts the curve one
// tile further on, so a tile goes to another part in the next frame. The
// order is a permutation of the run, so the parts together render every
// image exactly once and their shares differ by at most one image.
#include "part.h"

#include <assert.h>
#include <stdlib.h>

static int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Halves towards minus infinity, as the curve's construction is defined.
static int half(int v)
{
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// Whether (px, py) lies in the rectangle at (x, y) spanned by the axis vectors
// (ax, ay) and (bx, by).
static bool inside(int px, int py, int x, int y, int ax, int ay, int bx, int by)
{
    int i = (px - x) * sign(ax) + (py - y) * sign(ay);
    int j = (px - x) * sign(bx) + (py - y) * sign(by);
    return 0 <= i && i < abs(ax + ay) && 0 <= j && j < abs(bx + by);
}

static long area(int ax, int ay, int bx, int by)
{
    return (long)abs(ax + ay) * abs(bx + by);
}

long part_curve_position(int col, int row, int cols, int rows)
{
    assert(0 <= col && col < cols && 0 <= row && row < rows);
    // The rectangle at (x, y) is walked along (ax, ay), its length, and
    // across along (bx, by); each level keeps the piece that holds the tile
    // and counts the tiles of the pieces the curve visits before it.
    int x = 0, y = 0, ax = cols, ay = 0, bx = 0, by = rows;
    if (cols < rows)
    {
        ax = 0;
        ay = rows;
        bx = cols;
        by = 0;
    }
    long before = 0;
    for (;;)
    {
        int w = abs(ax + ay), h = abs(bx + by);
        int dax = sign(ax), day = sign(ay), dbx = sign(bx), dby = sign(by);
        if (h == 1)
        {
            return before + (col - x) * dax + (row - y) * day;
        }
        if (w == 1)
        {
            return before + (col - x) * dbx + (row - y) * dby;
        }
        int ax2 = half(ax), ay2 = half(ay), bx2 = half(bx), by2 = half(by);
        if (2 * w > 3 * h)
        {
            // Long and flat: two halves one after the other (an even first
            // half where possible).
            if (abs(ax2 + ay2) % 2 && w > 2)
            {
                ax2 += dax;
                ay2 += day;
            }
            if (inside(col, row, x, y, ax2, ay2, bx, by))
            {
                ax = ax2;
                ay = ay2;
                continue;
            }
            before += area(ax2, ay2, bx, by);
            x += ax2;
            y += ay2;
            ax -= ax2;
            ay -= ay2;
            continue;
        }
        // Up the first half of the width, along the whole length, and back
        // down the far side.
        if (abs(bx2 + by2) % 2 && h > 2)
        {
            bx2 += dbx;
            by2 += dby;
        }
        if (inside(col, row, x, y, bx2, by2, ax2, ay2))
        {
            ax = bx2;
            ay = by2;
            bx = ax2;
            by = ay2;
            continue;
        }
        before += area(bx2, by2, ax2, ay2);
        if (inside(col, row, x + bx2, y + by2, ax, ay, bx - bx2, by - by2))
        {
            x += bx2;
            y += by2;
            bx -= bx2;
            by -= by2;
            continue;
        }
        before += area(ax, ay, bx - bx2, by - by2);
        x += (ax - dax) + (bx2 - dbx);
        y += (ay - day) + (by2 - dby);
        int nbx = -(ax - ax2), nby = -(ay - ay2);
        ax = -bx2;
        ay = -by2;
        bx = nbx;
        by = nby;
    }
}

int part_of_image(int frame, int row, int col, int cols, int rows, int parts)
{
    long tiles = (long)cols * rows;
    long position = part_curve_position(col, row, cols, rows);
    if (tiles % parts == 0)
    {
        position = (position + frame) % tiles;
    }
    return (int)(((long)frame * tiles + position) % parts);
}
