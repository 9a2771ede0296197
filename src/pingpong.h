// Shared bookkeeping of every method's idle step: when a pass has nothing left
// to do, how a chunk of iterations is cut into steps over slices of the
// covered area, short enough for the window to stay responsive, and how the
// completion tracker's verdict on a finished chunk ends the pass.
#pragma once

#include <stdint.h>

#include <GL/glew.h>

struct render;

// Kinds of step whose cost per pixel and iteration differs by much: each
// keeps its own measured throughput, so that the first step of a kind never
// starts from another kind's figure.
enum pingpong_kind
{
    pingpong_fp32,
    pingpong_fp64,
    pingpong_perturbed,       // one reference a pass
    pingpong_rebased,         // rebasing with bilinear steps, double deviations
    pingpong_rebased_floatexp, // the same with floatexp deviations
    pingpong_kinds
};

// True (with the pass marked done and no idle step pending) when no point is
// live any more; the caller then returns without touching the GPU.
bool pingpong_nothing_left(struct render *s);
// Starts the first chunk of a pass, of `iterations` iterations (loop turns on
// the rebasing path) each, right after the seeding left `live` points to
// iterate with steps of `kind`.
void pingpong_chunk_begin(struct render *s, int iterations, int64_t live, enum pingpong_kind kind);
// The time a step starts, for pingpong_slice_done; numbers the step of a new
// chunk.
int64_t pingpong_slice_begin(struct render *s);
// Rectangles of the next step, from s->next_rect on: as many as the time of
// one step holds at the throughput measured so far, the last of them
// crossing it, at least 1.
int pingpong_slice_rects(struct render *s);
// Accounts one step of `count` rectangles started at t0. When the chunk has
// covered all rectangles, the set it wrote becomes current, the live points
// are counted, the covered area shrinks to their tiles, the completion
// tracker hears the chunk's counts and the next chunk begins; otherwise
// `self` stays installed for the rest of the chunk.
void pingpong_slice_done(struct render *s, int64_t t0, int count, void (*self)(struct render *));
// Feeds one chunk's counts to the completion tracker: ends the pass when it has
// converged and is done, otherwise keeps `self` installed as the idle step.
// The unescaped points become the live ones for the next chunk; the rest of
// the active points that did not escape were proven interior, and are added
// to s->proven_interior.
void pingpong_chunk_done(struct render *s, GLuint unescaped, GLuint escaped,
                         void (*self)(struct render *));
