// Reference finder of the perturbation method: judges a finished pass and
// places the next reference in the worst glitch not yet used.
#include "find_ref.h"

#include <stdint.h>
#include <stdlib.h>

#include "image.h"
#include "logging.h"
#include "utility.h"

enum find_ref_t find_ref(struct ref_set *refs, int width, int height, const mpfr_t centerx,
                         const mpfr_t centery, const mpfr_t radius, double max_glitch,
                         bool expmap)
{
    float *glitched = image_get_glitched(width, height);
    float *iterations = glitched ? image_get_iterations(width, height) : NULL;
    int count = 0;
    struct pixel *pixels =
        iterations ? image_find_peak_glitches(glitched, iterations, width, height, &count) : NULL;
    if (!pixels)
    {
        // Without the analysis no reference can be chosen.
        free(glitched);
        free(iterations);
        return find_ref_failure;
    }
    // 64-bit integers: count x 100 overflows 32 bits from about 21 million
    int64_t total = (int64_t)width * (int64_t)height;
    double percent = (double)((int64_t)count * 100) / (double)total;
    log_message(LOG_INFO, "glitched pixels: %8d/%d (%f%%)\n", count, (int)total, percent);
    free(glitched);
    free(iterations);
    enum find_ref_t outcome = find_ref_complete;
    if (percent > max_glitch && count != 0)
    {
        outcome = find_ref_failure;
        mpfr_t x, y;
        mpfr_init2(x, 53);
        mpfr_init2(y, 53);
        for (int k = 0; k < count; ++k)
        {
            if (expmap)
            {
                expmap_coordinate(x, y, width, height, centerx, centery, radius, pixels[k].i,
                                  pixels[k].j);
            }
            else
            {
                pixel_coordinate(x, y, width, height, centerx, centery, radius,
                                 pixels[k].i + 0.5, pixels[k].j + 0.5);
            }
            if (!ref_set_contains(refs, x, y))
            {
                ref_set_insert(refs, x, y);
                outcome = find_ref_success;
                break;
            }
        }
        mpfr_clear(x);
        mpfr_clear(y);
    }
    free(pixels);
    return outcome;
}
