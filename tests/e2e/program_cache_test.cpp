// The program cache of the real binary: programs built once are taken from
// the cache in later runs, and whatever lies in the cache directory, the
// images are those of programs compiled from source.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ppm.h"
#include "run_program.h"

namespace
{

const char magic[] = "orbitlantern program binary 1\n";

struct cache_run
{
    run_result r;
    std::vector<unsigned char> pixels;
};

cache_run render(const std::string &dir, const std::string &cache,
                 const std::vector<std::string> &view)
{
    std::vector<std::string> args = {"--one-shot", "--size", "128x72", "--verbose", "debug",
                                     "--overwrite", "--output", dir + "/img", "--view"};
    args.insert(args.end(), view.begin(), view.end());
    cache_run c;
    c.r = run_program(args, dir, {"XDG_CACHE_HOME=" + cache});
    ppm image = read_ppm(dir + "/img_0000_00_00.ppm");
    if (image.ok)
    {
        c.pixels = image.pixels;
    }
    return c;
}

int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        n += 1;
    }
    return n;
}

void write_file(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f != NULL) << path;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

uint64_t fnv1a(const std::string &data, uint64_t h)
{
    for (unsigned char c : data)
    {
        h = (h ^ c) * 0x100000001b3ull;
    }
    return h;
}

// Damages of a cache file, each of which must be noticed.
std::string damaged(const std::string &file, int kind)
{
    std::string d = file;
    size_t head = sizeof(magic) - 1;
    uint64_t key_length = 0;
    memcpy(&key_length, &d[head], sizeof(key_length));
    size_t format_at = head + 8 + (size_t)key_length;
    size_t binary_at = format_at + 4 + 8;
    switch (kind)
    {
    case 0: // cut short
        d.resize(d.size() / 2);
        break;
    case 1: // a byte of the binary changed
        d[binary_at + (d.size() - binary_at) / 2] ^= 0x10;
        break;
    case 2: // written for another source text of the same length
        d[head + 8 + (size_t)key_length - 2] ^= 0x01;
        break;
    case 3: // another file format
        d[0] = 'O';
        break;
    default: // well formed, but nothing the driver can take: a binary of
             // zeros with its checksum
    {
        size_t length = d.size() - binary_at - 8;
        std::string zeros(length, '\0');
        d.replace(binary_at, length, zeros);
        uint64_t sum = fnv1a(zeros, fnv1a(d.substr(format_at, 4), 0xcbf29ce484222325ull));
        memcpy(&d[d.size() - 8], &sum, 8);
        break;
    }
    }
    return d;
}

} // namespace

TEST(ProgramCache, CachedOrDamagedTheImagesAreThoseOfCompiledPrograms)
{
    // the whole set (single precision) and a deep view (perturbation with the
    // table)
    std::vector<std::vector<std::string>> views = {{"-0.75", "0", "1.5"},
                                                   {"0", "1", "1e-300"}};
    for (const auto &view : views)
    {
        std::string dir = make_temp_dir("programs");
        std::string cache = dir + "/cache";
        std::string programs = cache + "/orbitlantern/programs";
        cache_run cold = render(dir, cache, view);
        ASSERT_EQ(0, cold.r.status) << cold.r.err;
        ASSERT_FALSE(cold.pixels.empty());
        // llvmpipe, as CI has it, hands out program binaries
        ASSERT_EQ(1, count_lines(cold.r.err, "DEBUG\tprogram binaries: cached")) << cold.r.err;
        EXPECT_EQ(0, count_of(cold.r.err, "program from the cache"));
        std::vector<std::string> files = list_files(programs);
        ASSERT_FALSE(files.empty());

        cache_run warm = render(dir, cache, view);
        ASSERT_EQ(0, warm.r.status) << warm.r.err;
        EXPECT_EQ((int)files.size(), count_of(warm.r.err, "program from the cache"))
            << warm.r.err;
        EXPECT_TRUE(warm.pixels == cold.pixels) << view[2];

        for (int kind = 0; kind < 5; ++kind)
        {
            for (const std::string &f : files)
            {
                write_file(programs + "/" + f, damaged(read_file(programs + "/" + f), kind));
            }
            cache_run after = render(dir, cache, view);
            ASSERT_EQ(0, after.r.status) << after.r.err;
            EXPECT_EQ(0, count_of(after.r.err, "program from the cache")) << kind;
            EXPECT_EQ((int)files.size(), count_of(after.r.err, kind == 4
                                                                   ? "refused the cached program"
                                                                   : "cached program not taken"))
                << kind << "\n"
                << after.r.err;
            EXPECT_TRUE(after.pixels == cold.pixels) << kind << " " << view[2];
            // and the programs compiled again are cached again
            cache_run again = render(dir, cache, view);
            EXPECT_EQ((int)files.size(), count_of(again.r.err, "program from the cache")) << kind;
            EXPECT_TRUE(again.pixels == cold.pixels) << kind << " " << view[2];
        }
    }
}

TEST(ProgramCache, AnUnusableCacheDirectoryOnlyCostsCompiling)
{
    std::string dir = make_temp_dir("programs");
    // a file where the program cache's directory would be made: nothing can
    // be cached, the image is made all the same
    std::string cache = dir + "/cache";
    ASSERT_EQ(0, mkdir(cache.c_str(), 0700));
    write_file(cache + "/orbitlantern", "x");
    cache_run r = render(dir, cache, {"-0.75", "0", "1.5"});
    ASSERT_EQ(0, r.r.status) << r.r.err;
    EXPECT_FALSE(r.pixels.empty());
    EXPECT_LT(0, count_of(r.r.err, "program not cached in")) << r.r.err;
    EXPECT_EQ(0, count_of(r.r.err, "FATAL"));
    EXPECT_EQ(0, count_of(r.r.err, "ERROR"));
}
