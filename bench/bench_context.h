// The OpenGL context of a benchmark, as the program gets its own: a hidden
// window with a 4.1 core context, or a 3.3 one (double precision off) where
// 4.1 is refused, made current with its entry points loaded and with the
// point-state mode the program would choose for it. GLFW must be initialised.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "points.h"
#include "shader.h"

inline GLFWwindow *bench_open_window(int major, int minor)
{
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GL_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GL_FALSE);
    return glfwCreateWindow(64, 64, "bench", NULL, NULL);
}

// The window of the context, or null when there is none; sets FP64.
inline GLFWwindow *bench_context(void)
{
    GLFWwindow *window = bench_open_window(4, 1);
    FP64 = window != NULL;
    if (!window)
    {
        window = bench_open_window(3, 3);
    }
    if (!window)
    {
        return NULL;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    glewInit();
    glGetError();
    points_choose_mode();
    return window;
}
