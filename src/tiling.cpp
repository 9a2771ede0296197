// Tile sequencer: splits the view of one big image into a grid of tiles, each
// rendered as an ordinary image with its own view.
#include "tiling.h"


#include "logging.h"
#include "utility.h"

void tiling_begin(struct tiling *tiling, int cols, int rows, int width, int height,
                  const mpfr_t centerx, const mpfr_t centery, const mpfr_t radius)
{
    mpfr_init2(tiling->centerx, 53);
    mpfr_init2(tiling->centery, 53);
    mpfr_init2(tiling->radius, 53);
    mpfr_init2(tiling->tiled_centerx, 53);
    mpfr_init2(tiling->tiled_centery, 53);
    mpfr_init2(tiling->tiled_radius, 53);
    tiling->col = -1;
    tiling->row = 0;
    tiling->width = width;
    tiling->height = height;
    tiling->tiled_cols = cols;
    tiling->tiled_rows = rows;
    mpfr_set_prec(tiling->tiled_centerx, mpfr_get_prec(centerx));
    mpfr_set_prec(tiling->tiled_centery, mpfr_get_prec(centery));
    mpfr_set_prec(tiling->tiled_radius, mpfr_get_prec(radius));
    mpfr_set(tiling->tiled_centerx, centerx, MPFR_RNDN);
    mpfr_set(tiling->tiled_centery, centery, MPFR_RNDN);
    mpfr_set(tiling->tiled_radius, radius, MPFR_RNDN);
}

// The point at pixel position (i, j) of the big image, with the arithmetic of
// pixel_coordinate; the big image's size is a double here because tile size
// times grid size can exceed the range of int.
static void big_image_point(struct tiling *t, double i, double j)
{
    double w = (double)t->width * (double)t->tiled_cols;
    double h = (double)t->height * (double)t->tiled_rows;
    mpfr_set_prec(t->centerx, mpfr_get_prec(t->tiled_centerx) + 8);
    mpfr_set_prec(t->centery, mpfr_get_prec(t->tiled_centery) + 8);
    double u = 2 * (i - w * 0.5) / h;
    mpfr_mul_d(t->centerx, t->tiled_radius, u, MPFR_RNDN);
    mpfr_add(t->centerx, t->centerx, t->tiled_centerx, MPFR_RNDN);
    double v = 2 * (h * 0.5 - j) / h;
    mpfr_mul_d(t->centery, t->tiled_radius, v, MPFR_RNDN);
    mpfr_add(t->centery, t->centery, t->tiled_centery, MPFR_RNDN);
}

bool tiling_next(struct tiling *tiling)
{
    if (tiling->tiled_cols < 1 || tiling->tiled_rows < 1 || tiling->row >= tiling->tiled_rows)
    {
        return false;
    }
    tiling->col += 1;
    if (tiling->col >= tiling->tiled_cols)
    {
        tiling->col = 0;
        tiling->row += 1;
        if (tiling->row >= tiling->tiled_rows)
        {
            return false;
        }
    }
    big_image_point(tiling, (tiling->col + 0.5) * tiling->width,
                    (tiling->row + 0.5) * tiling->height);
    // Tiles keep the big image's pixel spacing, so they abut without seams.
    mpfr_set_prec(tiling->radius, 53);
    mpfr_div_si(tiling->radius, tiling->tiled_radius, tiling->tiled_rows, MPFR_RNDN);
    long long number = (long long)tiling->tiled_cols * tiling->row + tiling->col + 1;
    long long count = (long long)tiling->tiled_cols * tiling->tiled_rows;
    log_message(LOG_INFO, "tile %4lld/%lld\n", number, count);
    return true;
}

void tiling_end(struct tiling *tiling)
{
    number_clear(tiling->centerx);
    number_clear(tiling->centery);
    number_clear(tiling->radius);
    number_clear(tiling->tiled_centerx);
    number_clear(tiling->tiled_centery);
    number_clear(tiling->tiled_radius);
}
