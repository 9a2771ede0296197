// Logging funnel and the machine-readable result line of every finished image.
#include "logging.h"

#include <stdarg.h>
#include <string.h>

// Log messages go to the log stream and verdict lines to standard output, two channels that share
// one piece of state, the progress flag log_status_line. Each public function here first erases a
// progress line left standing on stderr. The three name tables are indexed directly by level,
// result and method, so their order must follow the enum values in the header. Verbosity is not
// tested here but in the log_message macro.
const char *const log_prefix[7] = {
    "OOPS\t", "FATAL\t", "ERROR\t", "WARN\t", "NOTICE\t", "INFO\t", "DEBUG\t"};

const char *const result_name[6] = {"ok", "glitch", "parse", "deep", "timeout", "error"};

const char *const render_method_name[3] = {"fp32", "fp64", "fpxx"};

// Erases the progress line, which the progress display redraws below.
static void log_erase_status_line(void)
{
    if (log_status_line)
    {
        // The carriage return goes back to the first column and the escape sequence clears from
        // there to the end of the line; with no newline, the cursor stays on that row.
        fputs("\r\033[K", stderr);
        fflush(stderr);
        log_status_line = false;
    }
}

void log_write(int level, const char *format, ...)
{
    log_erase_status_line();
    // A level outside the table prints its message without a prefix.
    if (0 <= level && level <= 6)
    {
        fputs(log_prefix[level], log_target);
    }
    va_list args;
    va_start(args, format);
    mpfr_vfprintf(log_target, format, args);
    va_end(args);
}

void log_write_plain(int level, const char *line)
{
    // Before main sets the log stream it is null, and the line goes to stderr.
    FILE *target = log_target ? log_target : stderr;
    log_erase_status_line();
    if (0 <= level && level <= 6)
    {
        fputs(log_prefix[level], target);
    }
    fputs(line, target);
    fflush(target);
}

void log_result(const char *filename, enum result_t result, enum render_method_t method,
                double iterations, double exterior, double interior, double glitch, int passes)
{
    log_erase_status_line();
    const char *name = "";
    if (filename)
    {
        // Keeps what follows the last slash: "out/a.png" becomes "a.png".
        const char *slash = strrchr(filename, '/');
        name = slash ? slash + 1 : filename;
    }
    switch (result)
    {
    case result_parse:
    case result_deep:
    case result_error:
        // Six empty columns follow the two filled ones, as in "a.png,parse,,,,,,".
        fprintf(stdout, "%s,%s,,,,,,\n", name, result_name[result]);
        break;
    case result_ok:
    case result_glitch:
    case result_timeout:
        switch (method)
        {
        case render_method_fp32:
        case render_method_fp64:
            fprintf(stdout, "%s,%s,%s,%f,%f,%f,,\n", name, result_name[result],
                    render_method_name[method], iterations, exterior, interior);
            break;
        case render_method_fpxx:
            fprintf(stdout, "%s,%s,%s,%f,%f,%f,%f,%d\n", name, result_name[result],
                    render_method_name[method], iterations, exterior, interior, glitch, passes);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // Scripts read verdicts as images finish, also through a pipe.
    fflush(stdout);
}
