// Shared bookkeeping of every method's idle step: when a pass has nothing left
// to do, and how the completion tracker's verdict on a chunk ends it.
#include "pingpong.h"

#include "render.h"

bool pingpong_nothing_left(struct render *s)
{
    if (s->active_count != 0)
    {
        return false;
    }
    s->done = true;
    s->idle.f = NULL;
    return true;
}

void pingpong_chunk_done(struct render *s, GLuint unescaped, GLuint escaped,
                         void (*self)(struct render *))
{
    if (completion_update(&s->completion, (int)unescaped, (int)escaped, 1, s->options.sharpness))
    {
        if (completion_done(&s->completion))
        {
            s->done = true;
            s->idle.f = NULL;
        }
    }
    else
    {
        s->done = false;
        s->idle.f = self;
    }
    s->active_count = unescaped;
}
