// Logging funnel and the machine-readable result line of every finished image.
#pragma once

#include <assert.h>
#include <stdarg.h>
#include <stdio.h>

#include <mpfr.h>

// Fixed underlying types: every int value is a valid value of these enums, so
// the functions that reject values outside the named ones are well defined.
enum log_level_t : int
{
    LOG_OOPS = 0,
    LOG_FATAL = 1,
    LOG_ERROR = 2,
    LOG_WARN = 3,
    LOG_NOTICE = 4,
    LOG_INFO = 5,
    LOG_DEBUG = 6
};

enum result_t : int
{
    result_ok = 0,
    result_glitch = 1,
    result_parse = 2,
    result_deep = 3,
    result_timeout = 4,
    result_error = 5 // the image could not be made (a program, memory): not saved
};

enum render_method_t : int
{
    render_method_fp32 = 0,
    render_method_fp64 = 1,
    render_method_fpxx = 2
};

extern enum log_level_t log_level; // current verbosity (globals.cpp)
extern FILE *log_target;           // log stream, null until main starts (globals.cpp)
extern bool log_status_line;       // a progress line stands unfinished on stderr (globals.cpp)
extern const char *const log_prefix[7];
extern const char *const result_name[6];
extern const char *const render_method_name[3];

// Writes the level prefix (for levels 0 to 6) and the message, formatted by
// MPFR's formatted output so that "%Re" prints MPFR numbers. A progress line
// on the terminal is erased first, so that the message starts a clean line.
void log_write(int level, const char *format, ...);

// Writes the level prefix and a line formatted already, as log_write does but
// through plain stdio, which allocates nothing: the way out of memory. The
// line is not filtered by the verbosity.
void log_write_plain(int level, const char *line);

// Logs one line at `level` when the verbosity allows it; the arguments are not
// evaluated otherwise. A null log target stops the program with an assertion
// naming the log site.
#define log_message(level, ...)                                                \
    do                                                                         \
    {                                                                          \
        int log_message_level_ = (level);                                      \
        if (!(log_level < log_message_level_))                                 \
        {                                                                      \
            assert(log_target);                                                \
            log_write(log_message_level_, __VA_ARGS__);                        \
        }                                                                      \
    } while (0)

// Prints one eight-column CSV verdict line to standard output, whatever the
// verbosity. Columns that do not apply to the verdict or method stay empty.
void log_result(const char *filename, enum result_t result, enum render_method_t method,
                double iterations, double exterior, double interior, double glitch, int passes);
