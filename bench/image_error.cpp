// Mean error of anti-aliased images against a reference rendered N times
// larger and reduced in linear light (each N x N block averaged), in 8-bit
// sRGB steps over every channel. All images are binary PPMs of the program.
// Usage: image_error REFERENCE.ppm N IMAGE.ppm...
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Holds one picture as interleaved 8-bit RGB, rows in file order. The reference is decoded to
// linear light, averaged block by block and encoded again into a table of doubles, which is then
// compared sample by sample with each further image. Any unreadable or wrongly sized image stops
// the run with status 1, after the results of those before it were printed.
struct image
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Reads "P6", comment lines, "W H", "255", then the bytes.
static bool read_ppm(const char *name, image *out)
{
    FILE *f = fopen(name, "rb");
    if (!f)
    {
        return false;
    }
    char line[65536];
    bool ok = fgets(line, sizeof(line), f) && strcmp(line, "P6\n") == 0;
    while (ok && fgets(line, sizeof(line), f) && line[0] == '#')
    {
    }
    int maxval = 0;
    // The loop above leaves the first line that is no comment in the buffer, which should be the
    // size. Exactly one newline is taken after 255, because the pixel bytes that follow may
    // themselves look like white space.
    ok = ok && sscanf(line, "%d %d", &out->width, &out->height) == 2 &&
         fscanf(f, "%d", &maxval) == 1 && maxval == 255 && fgetc(f) == '\n';
    if (ok)
    {
        out->rgb.resize((size_t)out->width * out->height * 3);
        ok = fread(out->rgb.data(), 1, out->rgb.size(), f) == out->rgb.size();
    }
    fclose(f);
    return ok;
}

// Decodes an sRGB step of 0 to 255 to linear light of 0 to 1; steps up to 10 fall on the straight
// segment.
static double to_linear(double c)
{
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

// The inverse, left unrounded: a block half black and half white averages 0.5 and gives about
// 187.5, where averaging the bytes would give 127.5.
static double to_srgb(double c)
{
    return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1 / 2.4) - 0.055);
}

int main(int argc, char **argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: image_error REFERENCE.ppm N IMAGE.ppm...\n");
        return 1;
    }
    image big;
    int n = atoi(argv[2]);
    if (!read_ppm(argv[1], &big) || n < 1)
    {
        fprintf(stderr, "image_error: cannot read %s\n", argv[1]);
        return 1;
    }
    // Whole blocks only: a width of 1001 with N = 4 gives 250, and the last column is not used.
    int w = big.width / n, h = big.height / n;
    std::vector<double> reduced((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            for (int c = 0; c < 3; ++c)
            {
                double sum = 0;
                for (int j = 0; j < n; ++j)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        sum += to_linear(
                            big.rgb[(((size_t)(y * n + j)) * big.width + (x * n + i)) * 3 + c]);
                    }
                }
                reduced[((size_t)y * w + x) * 3 + c] = to_srgb(sum / (n * n));
            }
        }
    }
    for (int k = 3; k < argc; ++k)
    {
        image im;
        // Equal sizes also keep the index below within both arrays.
        if (!read_ppm(argv[k], &im) || im.width != w || im.height != h)
        {
            fprintf(stderr, "image_error: %s is no %dx%d image\n", argv[k], w, h);
            return 1;
        }
        double err = 0;
        for (size_t i = 0; i < reduced.size(); ++i)
        {
            err += fabs(im.rgb[i] - reduced[i]);
        }
        printf("%s: mean error %.3f (8-bit steps)\n", argv[k], err / reduced.size());
    }
    return 0;
}
