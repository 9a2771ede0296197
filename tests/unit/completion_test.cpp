// Completion tracker: checkpoint spacing, the two-checkpoint convergence rule
// and the debug trace.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "completion.h"

namespace
{

// One call of completion_update and what must hold after it: the three numbers are its arguments,
// the three flags its return value, the tracker's almost and completion_done(). The tables fill it
// by position, so the member order matters.
struct report
{
    int unescaped, escaped, iterations;
    bool returned, almost, done;
};

} // namespace

// Follows three reports against the targets 1, 2 and 4. At sharpness 0.01 the first checkpoint
// holds, 5 escapes against 995 * 0.01 = 9.95; the second fails, 10 against 9.85, and clears almost
// again. The third report brings the iterations to 3, short of 4, so it is no checkpoint and
// returns false.
TEST(Completion, FirstReportsTraceAndCheckpoints)
{
    struct completion c;
    std::vector<bool> returned;
    std::string log = capture_log(LOG_DEBUG, [&] {
        completion_start(&c, 1000);
        returned.push_back(completion_update(&c, 995, 5, 1, 0.01));
        EXPECT_TRUE(c.almost);
        returned.push_back(completion_update(&c, 985, 10, 1, 0.01));
        EXPECT_FALSE(c.almost);
        returned.push_back(completion_update(&c, 980, 5, 1, 0.01));
    });
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<bool>{true, true, false}), returned);
    // Left of << stand the unescaped count, all escapes so far, the escapes since the last
    // checkpoint and the iterations; right of it the call's own arguments. The third number reads
    // 5, 10, 5 because a checkpoint restarts that count.
    EXPECT_EQ("DEBUG\tcompletion_start(): 1000 0 0 0 \n"
              "DEBUG\tcompletion_update(): 995 5 5 1 << 995 5 1\n"
              "DEBUG\talmost\n"
              "DEBUG\tcompletion_update(): 985 15 10 2 << 985 10 1\n"
              "DEBUG\tcompletion_update(): 980 20 5 3 << 980 5 1\n",
              log);
    EXPECT_FALSE(completion_done(&c));
    EXPECT_EQ(4, c.iteration_target);
    EXPECT_EQ(5, c.escaped_recently);
}

// Replays each row on a tracker of its own. Done takes two holding checkpoints in a row, or
// nothing left unescaped. As long as no point has escaped at all, a checkpoint doesn't hold: 16
// quiet iterations at sharpness 1 leave almost false. At sharpness 0 a stretch without escapes
// holds, but one escape between checkpoints counts at the next: reported at iteration 3, it fails
// the checkpoint at 4.
TEST(Completion, ReportSequences)
{
    // Ordered comparisons with NaN are false, so a bound made from it can't be met at iterations
    // 1, 2, 4 or 8.
    const double nan = NAN;
    struct
    {
        const char *name;
        int start;
        double sharpness;
        std::vector<report> reports;
    } cases[] = {
        {"two holding checkpoints converge", 1000, 0.01,
         {{995, 5, 1, true, true, false}, {990, 5, 1, true, true, true}}},
        {"nothing unescaped at once", 1000, 0.01, {{0, 1000, 1, true, false, true}}},
        {"nothing unescaped between checkpoints", 1000, 0.01,
         {{995, 5, 1, true, true, false},
          {985, 10, 1, true, false, false},
          {0, 985, 1, true, false, true}}},
        {"no escape ever", 100, 1.0,
         {{100, 0, 1, true, false, false},
          {100, 0, 1, true, false, false},
          {100, 0, 1, false, false, false},
          {100, 0, 1, true, false, false},
          {100, 0, 4, true, false, false},
          {100, 0, 8, true, false, false}}},
        {"sharpness 0 after a quiet stretch", 100, 0.0,
         {{90, 10, 1, true, false, false},
          {90, 0, 1, true, true, false},
          {90, 0, 1, false, true, false},
          {90, 0, 1, true, true, true}}},
        {"sharpness 0 fails on one late escape", 100, 0.0,
         {{90, 10, 1, true, false, false},
          {90, 0, 1, true, true, false},
          {89, 1, 1, false, true, false},
          {89, 0, 1, true, false, false}}},
        {"NaN sharpness never holds", 100, nan,
         {{90, 10, 1, true, false, false},
          {90, 0, 1, true, false, false},
          {90, 0, 2, true, false, false},
          {90, 0, 4, true, false, false}}},
        {"several iterations per report reach later checkpoints", 1000, 0.5,
         {{900, 100, 3, true, true, false}, {850, 50, 1, true, true, true}}},
        {"reports after done still accumulate", 10, 0.0,
         {{0, 10, 1, true, false, true}, {5, 0, 1, true, false, true}}},
    };
    for (auto &c : cases)
    {
        struct completion tracker;
        // The tracker has no initialiser, so completion_start has to set whatever the checks below
        // read.
        capture_log(LOG_DEBUG, [&] { completion_start(&tracker, c.start); });
        int iterations = 0, escaped = 0;
        for (size_t i = 0; i < c.reports.size(); ++i)
        {
            const report &r = c.reports[i];
            bool returned = false;
            capture_log(LOG_DEBUG, [&] {
                returned =
                    completion_update(&tracker, r.unescaped, r.escaped, r.iterations, c.sharpness);
            });
            // Sums kept apart from the tracker: its totals must go on adding up after done, while
            // unescaped is just the latest report's number, as in the last row, where it goes from
            // 0 to 5.
            iterations += r.iterations;
            escaped += r.escaped;
            EXPECT_EQ(r.returned, returned) << c.name << ", report " << i;
            EXPECT_EQ(r.almost, tracker.almost) << c.name << ", report " << i;
            EXPECT_EQ(r.done, completion_done(&tracker)) << c.name << ", report " << i;
            EXPECT_EQ(iterations, tracker.iterations) << c.name << ", report " << i;
            EXPECT_EQ(escaped, tracker.escaped) << c.name << ", report " << i;
            EXPECT_EQ(r.unescaped, tracker.unescaped) << c.name << ", report " << i;
        }
    }
}

// Reset clears the counts and both flags but keeps the target, unlike start. Checkpoints at
// iterations 1, 2 and 4 leave the target at 8; the report at 3 returns false although the tracker
// is already done.
TEST(Completion, ResetKeepsCheckpointSpacing)
{
    struct completion c;
    std::string log = capture_log(LOG_DEBUG, [&] {
        completion_start(&c, 1000);
        EXPECT_TRUE(completion_update(&c, 999, 1, 1, 0.01));
        EXPECT_TRUE(completion_update(&c, 998, 1, 1, 0.01));
        EXPECT_TRUE(completion_done(&c));
        EXPECT_FALSE(completion_update(&c, 997, 1, 1, 0.01));
        EXPECT_TRUE(completion_update(&c, 996, 1, 1, 0.01));
        completion_reset(&c, 500);
    });
    // The done line comes twice, since a checkpoint reached after convergence logs it again.
    EXPECT_EQ("DEBUG\tcompletion_start(): 1000 0 0 0 \n"
              "DEBUG\tcompletion_update(): 999 1 1 1 << 999 1 1\n"
              "DEBUG\talmost\n"
              "DEBUG\tcompletion_update(): 998 2 1 2 << 998 1 1\n"
              "DEBUG\tdone\n"
              "DEBUG\tcompletion_update(): 997 3 1 3 << 997 1 1\n"
              "DEBUG\tcompletion_update(): 996 4 2 4 << 996 1 1\n"
              "DEBUG\tdone\n"
              "DEBUG\tcompletion_reset(): 500 0 0 0 \n",
              log);
    EXPECT_FALSE(completion_done(&c));
    EXPECT_FALSE(c.almost);
    EXPECT_EQ(0, c.iterations);
    EXPECT_EQ(0, c.escaped_recently);
    EXPECT_EQ(8, c.iteration_target);

    // The first checkpoint after the reset comes at the kept target of 8.
    capture_log(LOG_DEBUG, [&] {
        // Had the reset put the target back to 1, the first of these seven reports would already
        // return true.
        for (int i = 1; i < 8; ++i)
        {
            EXPECT_FALSE(completion_update(&c, 500, 0, 1, 0.01)) << i;
        }
        EXPECT_TRUE(completion_update(&c, 500, 0, 1, 0.01));
    });

    // A fresh start goes back to a checkpoint after the first report.
    capture_log(LOG_DEBUG, [&] {
        completion_start(&c, 500);
        EXPECT_EQ(1, c.iteration_target);
        EXPECT_TRUE(completion_update(&c, 500, 0, 1, 0.01));
    });
}

// Convergence must not depend on the trace being written. At sharpness 1, 5 escapes against 5
// unescaped hold, then 0 against 5.
TEST(Completion, TraceIsSilentBelowDebug)
{
    struct completion c;
    std::string log = capture_log(LOG_INFO, [&] {
        completion_start(&c, 10);
        completion_update(&c, 5, 5, 1, 1.0);
        completion_update(&c, 5, 0, 1, 1.0);
    });
    EXPECT_TRUE(completion_done(&c));
    EXPECT_EQ("", log);
}
