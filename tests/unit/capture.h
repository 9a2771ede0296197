// Helpers for tests that look at the log stream and standard output.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "logging.h"

namespace
{

// Points the log stream at a memory buffer at `level` for the lifetime of the
// object; str() returns what was logged so far.
struct captured_log
{
    char *text = NULL;
    size_t size = 0;
    FILE *saved_target;
    enum log_level_t saved_level;
    explicit captured_log(enum log_level_t level)
    {
        saved_target = log_target;
        saved_level = log_level;
        log_target = open_memstream(&text, &size);
        log_level = level;
    }
    std::string str()
    {
        fflush(log_target);
        return text ? text : "";
    }
    ~captured_log()
    {
        fclose(log_target);
        free(text);
        log_target = saved_target;
        log_level = saved_level;
    }
};

// Runs `f` with the log stream pointed at a memory buffer and returns the text.
template <typename F> std::string capture_log(enum log_level_t level, F f)
{
    captured_log log(level);
    f();
    return log.str();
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
