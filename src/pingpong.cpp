// Shared bookkeeping of every method's idle step: when a pass has nothing left
// to do, and how the completion tracker's verdict on a chunk ends it.
#include "pingpong.h"

#include "logging.h"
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
    // Points proven interior left the live list (neither escaped nor kept).
    // The tracker still counts them as unescaped, as it did when they stayed
    // live until the end of the pass, so its decisions do not change; with
    // none left live, pingpong_nothing_left ends the pass at the next step
    // whatever the tracker says.
    s->proven_interior += s->active_count - unescaped - escaped;
    GLuint counted = unescaped + s->proven_interior;
    log_message(LOG_DEBUG, "chunk: %u live, %u proven interior\n", (unsigned)unescaped,
                (unsigned)s->proven_interior);
    if (completion_update(&s->completion, (int)counted, (int)escaped, 1, s->options.sharpness))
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
