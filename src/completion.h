// Completion tracker: decides when further iteration no longer changes the
// picture, from the counts of points still iterating and recently escaped.
#pragma once

struct completion
{
    bool almost;          // the previous checkpoint met the convergence condition
    bool done;            // converged, or nothing left to iterate
    int iterations;       // sum of the reported iterations since start or reset
    int iteration_target; // value of `iterations` at the next checkpoint
    int unescaped;        // points still iterating, as last reported
    int escaped;          // points escaped since start or reset
    int escaped_recently; // points escaped since the previous checkpoint
};

// Begins tracking `unescaped` points; the first checkpoint is after one report.
void completion_start(struct completion *completion, int unescaped);
// As completion_start, but keeps the checkpoint spacing reached so far.
void completion_reset(struct completion *completion, int unescaped);
// Records one report; returns true when a checkpoint was evaluated or nothing
// is left, false when the report fell between checkpoints.
bool completion_update(struct completion *completion, int unescaped, int escaped, int iterations,
                       double sharpness);
// Returns whether the tracker has converged.
bool completion_done(struct completion *completion);
