// Helpers for tests that look at the log stream and standard output.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "logging.h"

namespace
{

// Runs `f` with the log stream pointed at a memory buffer and returns the text.
template <typename F> std::string capture_log(enum log_level_t level, F f)
{
    char *text = NULL;
    size_t size = 0;
    FILE *saved = log_target;
    enum log_level_t saved_level = log_level;
    log_target = open_memstream(&text, &size);
    log_level = level;
    f();
    fclose(log_target);
    log_target = saved;
    log_level = saved_level;
    std::string s(text ? text : "");
    free(text);
    return s;
}

// Runs `f` with standard output redirected to a temporary file.
template <typename F> std::string capture_stdout(F f)
{
    fflush(stdout);
    FILE *tmp = tmpfile();
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    f();
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    rewind(tmp);
    std::string s;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), tmp)) > 0)
    {
        s.append(buf, n);
    }
    fclose(tmp);
    return s;
}

} // namespace
