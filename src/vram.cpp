// Free video memory reported by the driver through vendor extensions.
#include "vram.h"

#include <GL/glew.h>

#include "logging.h"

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
