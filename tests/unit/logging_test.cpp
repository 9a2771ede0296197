// Log prefixes, verbosity filtering and the eight-column result line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "logging.h"

namespace
{

// Logs one line for each of six levels, most severe first, so a threshold shows up as the point
// where the captured text stops: at LOG_NOTICE the first four lines remain.
void log_every_level()
{
    log_message(LOG_FATAL, "f\n");
    log_message(LOG_ERROR, "e\n");
    log_message(LOG_WARN, "w\n");
    log_message(LOG_NOTICE, "n\n");
    log_message(LOG_INFO, "i\n");
    log_message(LOG_DEBUG, "d\n");
}

} // namespace

TEST(Logging, VerbosityFiltersByLevel)
{
    struct
    {
        enum log_level_t level;
        // Prefix and message are separated by a tab. The threshold itself is included, so
        // LOG_FATAL still lets the FATAL line through.
        const char *expected;
    } cases[] = {
        {LOG_NOTICE, "FATAL\tf\nERROR\te\nWARN\tw\nNOTICE\tn\n"},
        {LOG_DEBUG, "FATAL\tf\nERROR\te\nWARN\tw\nNOTICE\tn\nINFO\ti\nDEBUG\td\n"},
        {LOG_FATAL, "FATAL\tf\n"},
    };
    for (auto &c : cases)
    {
        EXPECT_EQ(c.expected, capture_log(c.level, log_every_level)) << c.level;
    }
}

TEST(Logging, FormatsMpfrNumbersAndVariableLevels)
{
    mpfr_t x;
    mpfr_init2(x, 53);
    mpfr_set_d(x, -0.75, MPFR_RNDN);
    std::string s = capture_log(LOG_NOTICE, [&] {
        log_message(LOG_NOTICE, "%Re +\n", x);
        // The level sits in an int variable, so the prefix has to come from its value: the output
        // must read WARN, not the argument's spelling.
        int level = LOG_WARN;
        log_message(level, "couldn't create window with OpenGL core %d.%d context\n", 4, 1);
        // The percent sign arrives inside an argument and must come out verbatim; using the
        // finished text as a format again would read a missing int.
        log_message(LOG_OOPS, "%s\n", "%d not a format");
    });
    EXPECT_EQ("NOTICE\t-7.5000000000000000e-01 +\n"
              "WARN\tcouldn't create window with OpenGL core 4.1 context\n"
              "OOPS\t%d not a format\n",
              s);
    mpfr_clear(x);
}

TEST(Logging, ArgumentsAreNotEvaluatedWhenFiltered)
{
    int evaluated = 0;
    // This holds only while log_message tests the level before touching its arguments, as a macro
    // can; a plain function call would increment the counter first.
    capture_log(LOG_NOTICE, [&] { log_message(LOG_DEBUG, "%d\n", ++evaluated); });
    EXPECT_EQ(0, evaluated);
}

TEST(LoggingDeathTest, NullTargetAssertsAtTheLogSite)
{
    FILE *saved = log_target;
    log_target = NULL;
    EXPECT_DEATH(log_message(LOG_FATAL, "x\n"), "log_target");
    // log_target is shared by the whole process, and the death test's statement runs in a child,
    // so the parent must restore the pointer itself for later tests.
    log_target = saved;
}

TEST(LogResult, PrintsEightColumns)
{
    struct
    {
        // The first column keeps what follows the last '/'. A backslash is no separator, and NULL
        // leaves the column empty.
        const char *filename;
        enum result_t result;
        enum render_method_t method;
        double iterations, exterior, interior, glitch;
        int passes;
        // Method and statistics are filled for ok, glitch and timeout, and left empty for parse,
        // deep and error even when numbers are passed. The last two columns appear only in the
        // fpxx row. An unknown method or result prints nothing at all, not a partial line.
        const char *expected;
    } cases[] = {
        {"dir/sub/view.kfr", result_ok, render_method_fp64, 1234, 60.5, 39.5, 0, 0,
         "view.kfr,ok,fp64,1234.000000,60.500000,39.500000,,\n"},
        {"view.kfr", result_glitch, render_method_fpxx, 10, 1, 2, 0.5, 3,
         "view.kfr,glitch,fpxx,10.000000,1.000000,2.000000,0.500000,3\n"},
        {NULL, result_parse, render_method_fp32, 0, 0, 0, 0, 0, ",parse,,,,,,\n"},
        {"a/b", result_deep, render_method_fpxx, 5, 6, 7, 8, 9, "b,deep,,,,,,\n"},
        {"a/c", result_error, render_method_fp64, 5, 6, 7, 8, 9, "c,error,,,,,,\n"},
        {"back\\slash", result_timeout, render_method_fp32, 1, 2, 3, 4, 5,
         "back\\slash,timeout,fp32,1.000000,2.000000,3.000000,,\n"},
        {"x", result_ok, (enum render_method_t)7, 1, 2, 3, 4, 5, ""},
        {"x", (enum result_t)9, render_method_fp32, 1, 2, 3, 4, 5, ""},
    };
    for (auto &c : cases)
    {
        std::string out = capture_stdout([&] {
            log_result(c.filename, c.result, c.method, c.iterations, c.exterior, c.interior,
                       c.glitch, c.passes);
        });
        EXPECT_EQ(c.expected, out);
    }
}

TEST(LogResult, IgnoresVerbosity)
{
    enum log_level_t saved = log_level;
    log_level = LOG_FATAL;
    std::string out = capture_stdout(
        [] { log_result("f", result_ok, render_method_fp32, 1, 2, 3, 4, 5); });
    log_level = saved;
    EXPECT_EQ("f,ok,fp32,1.000000,2.000000,3.000000,,\n", out);
}
