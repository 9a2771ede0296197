/* A stand-in for a driver that fails every shader program: preloaded into the
 * program by the end-to-end tests, it answers every query of a program's link
 * status with GL_FALSE. The program loads its entry points through
 * glXGetProcAddressARB (GLEW), which this library puts itself in front of. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

#include <GL/gl.h>

typedef void (*get_programiv_fn)(GLuint, GLenum, GLint *);
typedef void (*(*get_proc_address_fn)(const GLubyte *))(void);

static get_programiv_fn real_get_programiv;

static void failing_get_programiv(GLuint program, GLenum name, GLint *value)
{
    real_get_programiv(program, name, value);
    if (name == GL_LINK_STATUS)
    {
        *value = GL_FALSE;
    }
}

void (*glXGetProcAddressARB(const GLubyte *name))(void)
{
    get_proc_address_fn real = (get_proc_address_fn)dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    void (*f)(void) = real ? real(name) : NULL;
    if (f && strcmp((const char *)name, "glGetProgramiv") == 0)
    {
        real_get_programiv = (get_programiv_fn)f;
        return (void (*)(void))failing_get_programiv;
    }
    return f;
}
