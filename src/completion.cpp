// Completion tracker: decides when further iteration no longer changes the
// picture, from the counts of points still iterating and recently escaped.
#include "completion.h"

#include <limits.h>

#include "logging.h"

// Everything but the checkpoint spacing, shared by start and reset.
static void completion_clear(struct completion *completion, int unescaped)
{
    completion->almost = false;
    completion->done = false;
    completion->iterations = 0;
    completion->unescaped = unescaped;
    completion->escaped = 0;
    completion->escaped_recently = 0;
}

// Must run before the first completion_reset on a record, since completion_clear leaves
// iteration_target unset.
void completion_start(struct completion *completion, int unescaped)
{
    completion_clear(completion, unescaped);
    completion->iteration_target = 1;
    log_message(LOG_DEBUG, "completion_start(): %d %d %d %d %s\n", completion->unescaped,
                completion->escaped, completion->escaped_recently, completion->iterations,
                completion->done ? "DONE" : "");
}

// The iteration count restarts at 0 against the old target: with a target of 8, the next
// checkpoint waits for 8 new iterations.
void completion_reset(struct completion *completion, int unescaped)
{
    completion_clear(completion, unescaped);
    log_message(LOG_DEBUG, "completion_reset(): %d %d %d %d %s\n", completion->unescaped,
                completion->escaped, completion->escaped_recently, completion->iterations,
                completion->done ? "DONE" : "");
}

bool completion_update(struct completion *completion, int unescaped, int escaped, int iterations,
                       double sharpness)
{
    completion->iterations += iterations;
    completion->escaped += escaped;
    completion->escaped_recently += escaped;
    completion->unescaped = unescaped;
    log_message(LOG_DEBUG, "completion_update(): %d %d %d %d << %d %d %d\n",
                completion->unescaped, completion->escaped, completion->escaped_recently,
                completion->iterations, unescaped, escaped, iterations);
    // Tested before the target, so that running out of points ends the work even between
    // checkpoints.
    if (unescaped == 0)
    {
        completion->done = true;
        return true;
    }
    // The target doubles from its own value, not from the count reached: a first report of 100
    // iterations passes target 1, which becomes 2, so the next report is a checkpoint too.
    if (completion->iterations < completion->iteration_target)
    {
        return false;
    }
    // Written so that a NaN product (NaN sharpness) fails the comparison.
    bool holds = completion->escaped > 0 &&
                 sharpness * (double)completion->unescaped >= (double)completion->escaped_recently;
    // With sharpness 0.5 and 1000 points unescaped, up to 500 recent escapes pass. Until a first
    // point escapes it cannot hold, though zero recent escapes would satisfy the comparison.
    if (holds)
    {
        if (completion->almost)
        {
            // Takes two passing checkpoints in a row; a later failing one clears almost but not
            // done.
            completion->done = true;
            log_message(LOG_DEBUG, "done\n");
        }
        else
        {
            completion->almost = true;
            log_message(LOG_DEBUG, "almost\n");
        }
    }
    else
    {
        completion->almost = false;
    }
    // Saturate rather than overflow: past INT_MAX / 2 the spacing stops growing.
    completion->iteration_target = completion->iteration_target > INT_MAX / 2
                                       ? INT_MAX
                                       : completion->iteration_target * 2;
    // Cleared only at checkpoints, so reports in between add up.
    completion->escaped_recently = 0;
    return true;
}

bool completion_done(struct completion *completion)
{
    return completion->done;
}
