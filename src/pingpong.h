// Shared bookkeeping of every method's idle step: when a pass has nothing left
// to do, and how the completion tracker's verdict on a chunk ends it.
#pragma once

#include <GL/glew.h>

struct render;

// True (with the pass marked done and no idle step pending) when no point is
// live any more; the caller then returns without touching the GPU.
bool pingpong_nothing_left(struct render *s);
// Feeds one chunk's counts to the completion tracker: ends the pass when it has
// converged and is done, otherwise keeps `self` installed as the idle step.
// The unescaped points become the live ones for the next chunk; the rest of
// the active points that did not escape were proven interior, and are added
// to s->proven_interior.
void pingpong_chunk_done(struct render *s, GLuint unescaped, GLuint escaped,
                         void (*self)(struct render *));
