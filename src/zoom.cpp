// Zoom sequencer: frames that close in on a centre, halving the radius from
// one frame to the next.
#include "zoom.h"


#include "logging.h"
#include "utility.h"

void zoom_begin(struct zoom *zoom, int frames, const mpfr_t centerx, const mpfr_t centery)
{
    mpfr_init2(zoom->centerx, 53);
    mpfr_init2(zoom->centery, 53);
    mpfr_init2(zoom->radius, 53);
    zoom->frame = -1;
    zoom->zoom_frames = frames;
    mpfr_set_prec(zoom->centerx, mpfr_get_prec(centerx));
    mpfr_set_prec(zoom->centery, mpfr_get_prec(centery));
    mpfr_set(zoom->centerx, centerx, MPFR_RNDN);
    mpfr_set(zoom->centery, centery, MPFR_RNDN);
    // Every sequence starts far outside the set, whatever the starting view.
    mpfr_set_ui(zoom->radius, 256, MPFR_RNDN);
}

bool zoom_next(struct zoom *zoom)
{
    if (zoom->frame + 1 >= zoom->zoom_frames)
    {
        // Stay at the last frame so that repeated calls keep answering false.
        zoom->frame = zoom->zoom_frames;
        return false;
    }
    zoom->frame += 1;
    mpfr_div_2ui(zoom->radius, zoom->radius, 1, MPFR_RNDN);
    log_message(LOG_INFO, "zoom %4d/%d\n", zoom->frame + 1, zoom->zoom_frames);
    return true;
}

void zoom_end(struct zoom *zoom)
{
    number_clear(zoom->centerx);
    number_clear(zoom->centery);
    number_clear(zoom->radius);
}
