// Compares the classes of two EXR images the program wrote of the same view:
// the share of pixels that are escaped in both or in neither (the `iters`
// channel is above 0 exactly for escaped pixels), and how far the smooth
// counts of the pixels escaped in both lie apart. Figures to track, not a
// test.
// Usage: bench_classes A.exr B.exr
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "../tests/e2e/image_readers.h"

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: %s A.exr B.exr\n", argv[0]);
        return 1;
    }
    exr_image_file a = read_exr(argv[1]), b = read_exr(argv[2]);
    for (const exr_image_file *f : {&a, &b})
    {
        if (!f->ok || !f->channels.count("iters"))
        {
            fprintf(stderr, "bench_classes: %s: %s\n", f == &a ? argv[1] : argv[2],
                    f->ok ? "no iters channel" : f->error.c_str());
            return 1;
        }
    }
    if (a.width != b.width || a.height != b.height)
    {
        fprintf(stderr, "bench_classes: the images differ in size\n");
        return 1;
    }
    const std::vector<float> &x = a.channels.at("iters"), &y = b.channels.at("iters");
    size_t pixels = x.size(), differ = 0;
    std::vector<double> apart;
    for (size_t k = 0; k < pixels; ++k)
    {
        bool ex = x[k] > 0, ey = y[k] > 0;
        if (ex != ey)
        {
            differ += 1;
        }
        else if (ex)
        {
            apart.push_back(fabs((double)x[k] - (double)y[k]));
        }
    }
    std::sort(apart.begin(), apart.end());
    auto at = [&](double q) { return apart.empty() ? 0.0 : apart[(size_t)(q * (apart.size() - 1))]; };
    printf("%.3f %% in the same class (%zu of %zu differ); smooth counts of the %zu escaped in "
           "both apart by %.2g (median), %.2g (99 %%), %.2g (most)\n",
           100.0 * (double)(pixels - differ) / (double)pixels, differ, pixels, apart.size(),
           at(0.5), at(0.99), at(1.0));
    return 0;
}
