// Small GL helpers of the shader tests: data textures and a full-screen draw.
#pragma once

#include <GL/glew.h>

// A nearest-filtered 2D texture bound to texture unit `unit`, with `data`
// (may be null) in the given formats.
inline GLuint test_texture(GLenum unit, GLint internal, int width, int height, GLenum format,
                           GLenum type, const void *data)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, format, type, data);
    return tex;
}

// The vertex shader of a full-screen triangle drawn with glDrawArrays(3).
static const char *const test_fullscreen_vert =
    "\n"
    "void main()\n"
    "{\n"
    "  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "  gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";

// Draws the bound program over a width x height framebuffer holding `target`
// (a texture of that size) and reads the target back into `out` with the
// given format and type. Leaves framebuffer 0 and no program bound.
inline void test_draw_into(GLuint target, int width, int height, GLenum format, GLenum type,
                           void *out)
{
    GLuint fbo = 0, vao = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glViewport(0, 0, width, height);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, target);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glUseProgram(0);
}
