// Dealing a batch run's images out to parts: the curve over the tiles, the
// partition and how it spreads neighbours.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "part.h"

// The curve visits every tile of a grid once, from the top left, each step to
// an edge neighbour but for one diagonal step where the longer side is odd
// and the shorter even (4 x 5, 7 x 6, ...).
TEST(Part, CurveVisitsEveryTileByNeighbours)
{
    std::vector<std::pair<int, int>> sizes;
    for (int cols = 1; cols <= 13; ++cols)
    {
        for (int rows = 1; rows <= 13; ++rows)
        {
            sizes.push_back({cols, rows});
        }
    }
    sizes.insert(sizes.end(), {{1, 40}, {40, 1}, {17, 5}, {5, 17}, {64, 64}, {100, 37}});
    for (auto [cols, rows] : sizes)
    {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        long tiles = (long)cols * rows;
        std::vector<int> col_at(tiles, -1), row_at(tiles, -1);
        for (int row = 0; row < rows; ++row)
        {
            for (int col = 0; col < cols; ++col)
            {
                long p = part_curve_position(col, row, cols, rows);
                ASSERT_TRUE(0 <= p && p < tiles) << col << "," << row << " at " << p;
                ASSERT_EQ(-1, col_at[p]) << col << "," << row << " at " << p << " twice";
                col_at[p] = col;
                row_at[p] = row;
            }
        }
        EXPECT_EQ(0, col_at[0]);
        EXPECT_EQ(0, row_at[0]);
        int diagonals = 0;
        for (long p = 1; p < tiles; ++p)
        {
            int dx = abs(col_at[p] - col_at[p - 1]), dy = abs(row_at[p] - row_at[p - 1]);
            EXPECT_TRUE(dx + dy == 1 || (dx == 1 && dy == 1))
                << "step " << p << " from " << col_at[p - 1] << "," << row_at[p - 1] << " to "
                << col_at[p] << "," << row_at[p];
            diagonals += dx == 1 && dy == 1;
        }
        int longer = cols > rows ? cols : rows, shorter = cols > rows ? rows : cols;
        EXPECT_EQ(longer % 2 && !(shorter % 2) && shorter > 2 ? 1 : 0, diagonals);
    }
}

// Every image has one part, the shares differ by at most one, a tile goes to
// another part in the next frame, and with an even number of parts tiles
// side by side or one above the other go to different parts (where the curve
// has no diagonal step: its steps alternate between the colours of a
// checkerboard).
TEST(Part, DealsEvenlyAndSpreadsNeighbours)
{
    struct
    {
        int frames, cols, rows;
    } runs[] = {{1, 4, 4}, {3, 2, 3}, {5, 1, 1}, {2, 8, 8}, {4, 6, 4},
                {2, 5, 3}, {3, 16, 9}, {2, 4, 5}, {1, 7, 6}};
    for (auto run : runs)
    {
        for (int parts : {1, 2, 3, 4, 5, 7, 8, 16, 200})
        {
            SCOPED_TRACE(std::to_string(run.frames) + " frames of " + std::to_string(run.cols) +
                         "x" + std::to_string(run.rows) + ", " + std::to_string(parts) +
                         " parts");
            std::vector<long> share(parts);
            auto part = [&](int f, int r, int c) {
                return part_of_image(f, r, c, run.cols, run.rows, parts);
            };
            for (int f = 0; f < run.frames; ++f)
            {
                for (int r = 0; r < run.rows; ++r)
                {
                    for (int c = 0; c < run.cols; ++c)
                    {
                        int p = part(f, r, c);
                        ASSERT_TRUE(0 <= p && p < parts) << p;
                        share[p] += 1;
                        if (parts > 1 && f > 0)
                        {
                            EXPECT_NE(part(f - 1, r, c), p) << "frame " << f << " " << c << "," << r;
                        }
                        int longer = run.cols > run.rows ? run.cols : run.rows;
                        int shorter = run.cols > run.rows ? run.rows : run.cols;
                        bool alternates = !(longer % 2 && !(shorter % 2) && shorter > 2);
                        if (parts % 2 == 0 && alternates && c > 0)
                        {
                            EXPECT_NE(part(f, r, c - 1), p) << "frame " << f << " " << c << "," << r;
                        }
                        if (parts % 2 == 0 && alternates && r > 0)
                        {
                            EXPECT_NE(part(f, r - 1, c), p) << "frame " << f << " " << c << "," << r;
                        }
                    }
                }
            }
            long images = (long)run.frames * run.cols * run.rows;
            for (int p = 0; p < parts; ++p)
            {
                EXPECT_EQ(images / parts + (p < images % parts), share[p]) << "part " << p;
            }
        }
    }
}

// A sequence without tiles is dealt frame by frame in turn; four parts of a
// 4 x 4 tiling get one tile of each quarter and at most two of a row or a
// column (dealt modulo 4, each part had a whole column).
TEST(Part, SpreadsCostlyRegions)
{
    for (int frame = 0; frame < 10; ++frame)
    {
        EXPECT_EQ(frame % 3, part_of_image(frame, 0, 0, 1, 1, 3));
    }
    for (int part = 0; part < 4; ++part)
    {
        SCOPED_TRACE("part " + std::to_string(part));
        int quarters[4] = {0}, rows[4] = {0}, cols[4] = {0};
        for (int r = 0; r < 4; ++r)
        {
            for (int c = 0; c < 4; ++c)
            {
                if (part_of_image(0, r, c, 4, 4, 4) == part)
                {
                    quarters[r / 2 * 2 + c / 2] += 1;
                    rows[r] += 1;
                    cols[c] += 1;
                }
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(1, quarters[k]) << "quarter " << k;
            EXPECT_GE(2, rows[k]) << "row " << k;
            EXPECT_GE(2, cols[k]) << "column " << k;
        }
    }
}
