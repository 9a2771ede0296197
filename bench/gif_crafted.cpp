// Writes crafted Fractint GIF files that cost a reader walking each marker's
// sub-blocks in full time in the square of their size, for bench/readers.sh.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "../tests/unit/parse_fixtures.h"

using namespace parse_fixtures;

static bool write(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f)
    {
        ok = fclose(f) == 0 && ok;
    }
    if (!ok)
    {
        fprintf(stderr, "gif_crafted: cannot write %s\n", path.c_str());
    }
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: gif_crafted DIRECTORY MARKERS\n");
        return 1;
    }
    std::string dir = argv[1];
    int n = atoi(argv[2]);
    const std::string valid = gif_record(0, -2, 1, -1.5, 1.5);
    // a flat frame whose extended corners agree with its doubles, repeated:
    // every record would be tried at the extension's precision
    const double flat[6] = {-2, 1, 1, 1, -2, 1};
    std::string numbers;
    for (int k = 0; k < 22; ++k)
    {
        std::string bf = gif_bf8(k < 6 ? flat[k] : 0);
        // widen the mantissa to 4000 bytes: zeros below the 8 given
        numbers += std::string(3992, 0) + bf;
    }
    std::string records;
    for (int k = 0; k < n / 100; ++k)
    {
        records += gif_record_full(0, flat, 17);
    }
    bool ok = write(dir + "/markers-refused.gif",
                    gif_chained_markers("fractint001", n, std::string(1, 0))) &&
              write(dir + "/markers-then-record.gif",
                    gif_chained_markers("fractint001", n, valid + std::string(1, 0))) &&
              write(dir + "/extended-markers.gif",
                    gif_chained_markers("fractint005", n, gif_extension({valid}))) &&
              write(dir + "/flat-records-extended.gif",
                    gif_file({gif_extension({records}), gif_extended_block(numbers)}));
    return ok ? 0 : 1;
}
