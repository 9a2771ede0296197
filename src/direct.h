// Driver of the direct methods (single and double precision): one pass seeds
// every pixel, then each idle step iterates, partitions and draws one chunk.
#pragma once

struct render;

// Starts a single-precision pass: seeds vbo[0] from the seed buffer in vbo[1],
// prepares the stages and the completion tracker, and installs fp32_pingpong.
void fp32_start(struct render *s);
// One idle step: one chunk for every live point; ends the pass (idle null,
// done set) when nothing is left or the completion tracker has converged.
void fp32_pingpong(struct render *s);
// As fp32_start, in double precision.
void fp64_start(struct render *s);
// As fp32_pingpong, in double precision.
void fp64_pingpong(struct render *s);
