// Driver of the perturbation method: prepares each pass relative to the
// current reference and advances all live points one chunk per idle step.
#pragma once

struct render;

// Prepares the current pass: on the first pass of a view creates the reference
// set with the first reference (nucleus near the centre, or the centre pixel),
// then seeds, runs the series approximation, starts the stages and the
// completion trackers, and installs fpxx_pingpong as the idle step.
void fpxx_start(struct render *s);
// One idle step: one chunk of perturbed iteration and its partition; ends the
// pass (idle null, done set) when no point is left or the tracker converged.
void fpxx_pingpong(struct render *s);
