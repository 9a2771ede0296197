// Free video memory reported by the driver through vendor extensions, the
// memory report, and the checks that an image's textures can be had at all.
#include "vram.h"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <GL/glew.h>

#include "fpxx_bla.h"
#include "logging.h"
#include "points.h"
#include "shader.h"

// The extension strings are not consulted: an absent extension shows up as
// GL_INVALID_ENUM from the query itself.
static int vram_query(GLenum name, int index, const char *function)
{
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(name, values);
    GLenum e = glGetError();
    if (e == GL_NO_ERROR)
    {
        return values[index];
    }
    if (e == GL_INVALID_ENUM)
    {
        return -1;
    }
    log_message(LOG_WARN, "OpenGL error %d in %s()\n", (int)e, function);
    return -2;
}

int vram_nvidia(void)
{
    return vram_query(0x9049, 0, "vram_nvidia"); // GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
}

int vram_ati(void)
{
    return vram_query(0x87FB, 1, "vram_ati"); // GL_TEXTURE_FREE_MEMORY_ATI
}

int vram_available(void)
{
    int nvidia = vram_nvidia();
    int ati = vram_ati();
    return nvidia > ati ? nvidia : ati;
}

void vram_report(int vram, int width, int height, int64_t orbit_limit, int samples)
{
    // Image sizes multiply in 64 bits: a large image overflows an int.
    int64_t image_pixels = (int64_t)width * height;
    // every per-pixel texture of the engine, exactly
    int64_t bytes = points_engine_bytes(width, height, DE, points_state_sets());
    if (vram > 0)
    {
        double bytes_per_pixel = image_pixels > 0 ? (double)bytes / (double)image_pixels : 1.0;
        int pixels = (int)floor(1024.0 * vram / bytes_per_pixel);
        if (pixels < image_pixels)
        {
            log_message(LOG_WARN, "not enough video memory available, performance may suffer\n");
        }
        double a = (double)width / height;
        int example_width = (int)(sqrt(a) * sqrt((double)pixels));
        int example_height = (int)(sqrt((double)pixels) / sqrt(a));
        log_message(LOG_INFO, "available video memory: %10d kB\n", vram);
        log_message(LOG_INFO, "enough for image with:  %10d px (eg: %dx%d)\n", pixels,
                    example_width, example_height);
    }
    else
    {
        log_message(LOG_WARN, "available video memory: unknown\n");
    }
    long long alloc = (long long)(bytes / 1024);
    log_message(LOG_INFO, "video memory we alloc:  %10lld kB\n", alloc);
    if (samples != 1)
    {
        // the linear-light sum of the samples, one RGBA float image
        log_message(LOG_INFO, "anti-aliasing adds:     %10lld kB\n",
                    (long long)(16 * image_pixels / 1024));
    }
    if (FP64)
    {
        // Allocated when the first deep image needs them, not at start-up.
        long long deep = (long long)(points_deep_bytes(width, height, points_state_sets()) / 1024);
        log_message(LOG_INFO, "deep views add:         %10lld kB\n", deep);
        // The orbit and its table grow with the image that needs them.
        log_message(LOG_INFO, "reference orbit, table: %10d bytes an iteration\n",
                    (int)fpxx_bla_orbit_bytes(1));
        if (orbit_limit > 0)
        {
            log_message(LOG_INFO, "at most:                %10lld kB (%lld iterations)\n",
                        (long long)(fpxx_bla_orbit_bytes(orbit_limit) / 1024),
                        (long long)orbit_limit);
        }
    }
}

int64_t vram_host_bytes(void)
{
    if (vram_host_limit > 0)
    {
        return vram_host_limit;
    }
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? (int64_t)pages * page : INT64_MAX;
}

int64_t vram_all_bytes(int vram)
{
    int64_t host = vram_host_bytes();
    int64_t video = vram > 0 ? (int64_t)vram * 1024 : 0;
    return host > INT64_MAX - video ? INT64_MAX : host + video;
}

void vram_tile_hint(char *text, size_t size, int width, int height, int tiled_cols,
                    int tiled_rows, int cols, int rows)
{
    snprintf(text, size, "--tile %lldx%lld --size %lldx%lld", (long long)tiled_cols * cols,
             (long long)tiled_rows * rows, ((long long)width + cols - 1) / cols,
             ((long long)height + rows - 1) / rows);
}

bool vram_size_fits(int vram, int width, int height, bool window, int win_width, int win_height,
                    int tiled_cols, int tiled_rows)
{
    int64_t bytes = points_engine_bytes(width, height, DE, points_state_sets());
    if (window)
    {
        // a double-buffered window of 4 bytes a pixel
        bytes += 8 * (int64_t)win_width * win_height;
    }
    int64_t all = vram_all_bytes(vram);
    if (bytes <= all)
    {
        return true;
    }
    // tiles of at most half the memory each
    int n = (int)ceil(sqrt((double)bytes / (double)(all / 2 > 0 ? all / 2 : 1)));
    char hint[100];
    vram_tile_hint(hint, sizeof(hint), width, height, tiled_cols, tiled_rows, n, n);
    char in_window[60] = "";
    if (window)
    {
        snprintf(in_window, sizeof(in_window), " in a %dx%d window", win_width, win_height);
    }
    log_message(LOG_FATAL,
                "a %dx%d image%s needs %lld bytes of textures, more than the %lld bytes of video "
                "and system memory here: render it in tiles, e.g. %s\n",
                width, height, in_window, (long long)bytes, (long long)all, hint);
    return false;
}

bool vram_view_fits(enum log_level_t level, int vram, bool deep, int width, int height)
{
    if (!deep)
    {
        return true;
    }
    int sets = points_state_sets();
    int64_t bytes = points_engine_bytes(width, height, DE, sets) + points_deep_bytes(width, height, sets);
    int64_t all = vram_all_bytes(vram);
    if (bytes <= all)
    {
        return true;
    }
    log_message(level,
                "a deep view at %dx%d needs %lld bytes of textures, more than the %lld bytes of "
                "video and system memory here\n",
                width, height, (long long)bytes, (long long)all);
    return false;
}
