// Driver of the direct methods (single and double precision): one pass seeds
// every pixel, then each idle step iterates, partitions and draws one chunk.
#include "direct.h"

#include "pingpong.h"
#include "render.h"
#include "utility.h"

void fp32_start(struct render *s)
{
    struct render_options *o = &s->options;
    s->done = false;
    printlocation(s, "fp32");
    fp32_init_do(&s->fp32_init, &s->active_count, s->vbo, s->query, o->width, o->height,
                 o->centerx, o->centery, o->radius);
    completion_start(&s->completion, (int)s->active_count);
    s->proven_interior = 0;
    fp32_step_start(&s->fp32_step, s->vbo[0], s->escaperadius2, pixel_spacing(o->radius, o->height));
    fp32_escaped_start(&s->fp32_escaped, s->tex, s->fbo, s->vbo[1], s->escaperadius2, o->width,
                       o->height, o->centerx, o->centery, o->radius);
    fp32_unescaped_start(&s->fp32_unescaped, s->vbo[1]);
    s->idle.f = fp32_pingpong;
}

void fp32_pingpong(struct render *s)
{
    if (pingpong_nothing_left(s))
    {
        return;
    }
    fp32_step_do(&s->fp32_step, &s->active_count, s->vbo[1], s->query);
    GLuint unescaped = 0;
    fp32_unescaped_do(&s->fp32_unescaped, &unescaped, s->active_count, s->vbo[0], s->query);
    GLuint escaped = 0;
    if (unescaped != s->active_count)
    {
        fp32_escaped_do(&s->fp32_escaped, s->active_count, s->drawn_query, &escaped);
    }
    pingpong_chunk_done(s, unescaped, escaped, fp32_pingpong);
}

void fp64_start(struct render *s)
{
    struct render_options *o = &s->options;
    s->done = false;
    printlocation(s, "fp64");
    fp64_init_do(&s->fp64_init, &s->active_count, s->vbo, s->query, o->width, o->height,
                 o->centerx, o->centery, o->radius);
    completion_start(&s->completion, (int)s->active_count);
    s->proven_interior = 0;
    fp64_step_start(&s->fp64_step, s->vbo[0], s->escaperadius2, pixel_spacing(o->radius, o->height));
    fp64_escaped_start(&s->fp64_escaped, s->tex, s->fbo, s->vbo[1], s->escaperadius2, o->width,
                       o->height, o->centerx, o->centery, o->radius);
    fp64_unescaped_start(&s->fp64_unescaped, s->vbo[1]);
    s->idle.f = fp64_pingpong;
}

void fp64_pingpong(struct render *s)
{
    if (pingpong_nothing_left(s))
    {
        return;
    }
    fp64_step_do(&s->fp64_step, &s->active_count, s->vbo[1], s->query);
    GLuint unescaped = 0;
    fp64_unescaped_do(&s->fp64_unescaped, &unescaped, s->active_count, s->vbo[0], s->query);
    GLuint escaped = 0;
    if (unescaped != s->active_count)
    {
        fp64_escaped_do(&s->fp64_escaped, s->active_count, s->drawn_query, &escaped);
    }
    pingpong_chunk_done(s, unescaped, escaped, fp64_pingpong);
}
