// The platform's floor under --overhead: a process that only creates a
// hidden window with an OpenGL core context, as the program's start-up does
// first, makes it current, loads the entry points and shuts down. No program
// that draws with OpenGL on this display starts faster.
// Usage: bare_context
#include <stdio.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

static GLFWwindow *open_window(int major, int minor)
{
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    return glfwCreateWindow(1, 1, "bare_context", NULL, NULL);
}

int main()
{
    if (!glfwInit())
    {
        fprintf(stderr, "bare_context: couldn't initialise GLFW\n");
        return 1;
    }
    GLFWwindow *window = open_window(4, 1);
    if (!window)
    {
        window = open_window(3, 3);
    }
    if (!window)
    {
        fprintf(stderr, "bare_context: no OpenGL core context\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    GLenum r = glewInit();
    glfwTerminate();
    return r == GLEW_OK ? 0 : 1;
}
