// Free video memory reported by the driver through vendor extensions.
#include "vram.h"

#include <math.h>
#include <stdint.h>

#include <GL/glew.h>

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

void vram_report(int vram, int width, int height)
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
    if (FP64)
    {
        // Allocated when the first deep image needs them, not at start-up.
        long long deep = (long long)(points_deep_bytes(width, height, points_state_sets()) / 1024);
        log_message(LOG_INFO, "deep views add:         %10lld kB\n", deep);
    }
}
