// Shader builder and GL error check on a real context.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "../unit/capture.h"
#include "gl_context.h"
#include "glsl.h"
#include "logging.h"
#include "shader.h"

namespace
{

// Builds small programs through compile_program and checks what reaches the log, then drives
// GL_CHECK past its printing limit. Each test captures the log within its own scope. The last one
// zeroes the shared error counter and puts it back, because the render record tests compare that
// counter before and after.
const char *trivial_vert = "\n\n\n\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
const char *trivial_frag = "\n\n\n\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

} // namespace

TEST(Core33Shader, TrivialProgramLinksWithoutLog)
{
    captured_log log(LOG_DEBUG);
    GLint program = compile_program("trivial", trivial_vert, NULL, trivial_frag);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
    EXPECT_EQ("", log.str());
    glDeleteProgram(program);
}

TEST(Core33Shader, BrokenProgramLogsLinkFailureAndDriverLog)
{
    captured_log log(LOG_WARN);
    GLint program = compile_program("broken", "\n\n\n\nvoid main() { nonsense; }\n", NULL,
                                    trivial_frag);
    std::string text = log.str();
    // The link line must be the very first text logged. The compile log only has to follow
    // somewhere, since its wording belongs to the driver.
    EXPECT_EQ(0u, text.find("ERROR\tbroken: OpenGL shader program link failed\n")) << text;
    EXPECT_NE(std::string::npos, text.find("ERROR\tbroken: shader compile log\n")) << text;
    glDeleteProgram(program);
}

TEST(Core33Shader, ErrorCheckPrintsFortyNineThenOneTooManyLine)
{
    int saved = opengl_error_printout_count;
    opengl_error_printout_count = 0;
    captured_log log(LOG_WARN);
    for (int k = 0; k < 60; ++k)
    {
        glEnable(0x1234567); // not a capability: GL_INVALID_ENUM
        GL_CHECK();
    }
    std::string log_text = log.str();
    const char *text = log_text.c_str();
    int lines = 0, errors = 0, too_many = 0;
    for (const char *p = text; *p; p = strchr(p, '\n') + 1)
    {
        lines += 1;
        if (strncmp(p, "WARN\tOpenGL error ", 18) == 0)
        {
            errors += 1;
        }
        const char *too = "WARN\ttoo many OpenGL errors, not printing any more\n";
        if (strncmp(p, too, strlen(too)) == 0)
        {
            too_many += 1;
            // The closing line comes only after all 49 error lines, which gives 49 + 1 = 50 lines
            // while the counter runs on to 60.
            EXPECT_EQ(49, errors);
        }
    }
    EXPECT_EQ(49, errors);
    EXPECT_EQ(1, too_many);
    EXPECT_EQ(50, lines);
    EXPECT_EQ(60, opengl_error_printout_count);
    // Empties GL's own error queue, so that no error raised here shows up in a later check.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    opengl_error_printout_count = saved;
}
