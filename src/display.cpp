// The interactive window's frames: the image as it is computed over the frame
// shown before, moved and scaled to the new view (design in display.h).
#include "display.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "glsl.h"
#include "logging.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

// Texture units of the kept frame and of the point state while a frame is drawn.
static const int display_unit_previous = 14;
// High units keep these two textures away from units 0 and 1, where the display program reads the
// colour image and the result texture.
static const int display_unit_state = 15;

// The fill of pixels that nothing shows yet: a grey that is none of the
// palettes' colours at full strength.
static const float display_fill[3] = {0.5f, 0.5f, 0.5f};

// After the memset a GL name of 0 means not yet created, which the drawing code and display_end
// test for. Handles already in the record are overwritten, not deleted, so a record in use goes
// through display_end first.
void display_begin(struct display *d, bool enabled)
{
    memset(d, 0, sizeof(*d));
    d->enabled = enabled;
    mpfr_inits2(53, d->kept_x, d->kept_y, d->kept_r, d->shown_x, d->shown_y, d->shown_r,
                (mpfr_ptr)0);
}

// Deletes only what was created, so a display that never drew a frame makes no GL call here.
void display_end(struct display *d)
{
    if (d->program)
    {
        glDeleteProgram(d->program);
        GL_CHECK();
    }
    if (d->vao)
    {
        glDeleteVertexArrays(1, &d->vao);
        GL_CHECK();
    }
    if (d->query)
    {
        glDeleteQueries(1, &d->query);
        GL_CHECK();
    }
    for (int k = 0; k < 2; ++k)
    {
        if (d->frame_fbo[k])
        {
            glDeleteFramebuffers(1, &d->frame_fbo[k]);
            GL_CHECK();
        }
        if (d->frame_tex[k])
        {
            glDeleteTextures(1, &d->frame_tex[k]);
            GL_CHECK();
        }
    }
    // a zeroed record has numbers of precision 0, which no initialised one has
    if (mpfr_get_prec(d->kept_x) > 0)
    {
        mpfr_clears(d->kept_x, d->kept_y, d->kept_r, d->shown_x, d->shown_y, d->shown_r,
                    (mpfr_ptr)0);
    }
    // Clears names and precisions alike, so a second call finds nothing to delete and skips
    // mpfr_clears, which must not run twice on the same numbers.
    memset(d, 0, sizeof(*d));
}

static void copy_view(mpfr_t x, mpfr_t y, mpfr_t r, const mpfr_t cx, const mpfr_t cy,
                      const mpfr_t cr)
{
    number_copy(x, cx);
    number_copy(y, cy);
    number_copy(r, cr);
}

// The image's pixels in frame `current` as drawn last (known escaped or
// interior), counted by drawing them again with every output off.
static GLuint count_known(struct display *d)
{
    // Needs a frame drawn by display_draw: the program, the vertex array and frame k exist by
    // then. The shown_* fields repeat the inputs of that draw, so the same pixels pass as did
    // then.
    int k = d->current;
    if (!d->query)
    {
        glGenQueries(1, &d->query);
        GL_CHECK();
    }
    glUseProgram(d->program);
    GL_CHECK();
    glUniform1i(d->count_only, 1);
    GL_CHECK();
    glUniform1i(d->known, (int)d->shown_known);
    GL_CHECK();
    glUniform1i(d->have_state, d->shown_state ? 1 : 0);
    GL_CHECK();
    glUniform2f(d->window, (float)d->frame_width[k], (float)d->frame_height[k]);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0 + display_unit_state);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, d->shown_state);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, d->frame_fbo[k]);
    GL_CHECK();
    glViewport(0, 0, d->frame_width[k], d->frame_height[k]);
    GL_CHECK();
    // The frame's own framebuffer is bound so that the pixel grid matches, and the mask keeps this
    // second draw from altering its colours.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GL_CHECK();
    // The query counts the fragments that survive the shader, one per pixel of this single-sampled
    // frame.
    glBeginQuery(GL_SAMPLES_PASSED, d->query);
    GL_CHECK();
    glBindVertexArray(d->vao);
    GL_CHECK();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GL_CHECK();
    glBindVertexArray(0);
    GL_CHECK();
    glEndQuery(GL_SAMPLES_PASSED);
    GL_CHECK();
    // The mask is context state, not part of the program: left off, every later draw would write
    // nothing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GL_CHECK();
    // display_draw does not set count_only, so it must be back at 0 before the next frame.
    glUniform1i(d->count_only, 0);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    GLuint count = 0;
    // Asking for the result waits until the GPU has finished the draw. display_keep therefore
    // settles the cases that need no count first.
    glGetQueryObjectuiv(d->query, GL_QUERY_RESULT, &count);
    GL_CHECK();
    return count;
}

// A frame is kept when at least this share of it showed the image.
static const double display_keep_share = 1.0 / 16;

// Needs a display_draw since the last call that kept a frame: `shown` stays set after the swap,
// while `current` then names the older frame.
void display_keep(struct display *d)
{
    if (!d->enabled || !d->shown)
    {
        return;
    }
    // The first frame is kept whatever it shows, as there is nothing better, and a finished one
    // without counting.
    if (d->kept && d->shown_known != display_known_all)
    {
        int k = d->current;
        double pixels = (double)d->frame_width[k] * d->frame_height[k];
        // A 1600 x 900 frame has 1440000 pixels, so it needs at least 90000 known ones. A frame
        // with none is rejected before the costly count.
        if (d->shown_known == display_known_none || count_known(d) < display_keep_share * pixels)
        {
            return;
        }
    }
    copy_view(d->kept_x, d->kept_y, d->kept_r, d->shown_x, d->shown_y, d->shown_r);
    d->kept = true;
    // The swap makes the frame just drawn frame 1 - current, which display_draw samples, and
    // leaves the older texture to be drawn over next.
    d->current = 1 - d->current;
}

// Runs once, at the first frame. Each table entry pairs a uniform's name in the shader with the
// field that receives its location; the fields must be GLint, as the loop writes them through a
// cast pointer.
static void display_build(struct display *d)
{
    d->program = compile_program("display", display_vert, NULL, display_frag);
    static const struct
    {
        const char *name;
        size_t offset;
    } uniforms[] = {
        {"rgb", offsetof(struct display, rgb)},
        {"ida0", offsetof(struct display, ida0)},
        {"state", offsetof(struct display, state)},
        {"have_state", offsetof(struct display, have_state)},
        {"previous", offsetof(struct display, previous)},
        {"known", offsetof(struct display, known)},
        {"moved", offsetof(struct display, moved)},
        {"window", offsetof(struct display, window)},
        {"scale", offsetof(struct display, scale)},
        {"offset", offsetof(struct display, offset)},
        {"previous_aspect", offsetof(struct display, previous_aspect)},
        {"fill", offsetof(struct display, fill)},
        {"count_only", offsetof(struct display, count_only)},
    };
    for (const auto &u : uniforms)
    {
        GLint *location = (GLint *)((char *)d + u.offset);
        *location = glGetUniformLocation(d->program, u.name);
        GL_CHECK();
    }
    glGenVertexArrays(1, &d->vao);
    GL_CHECK();
    // The texture units and the fill colour never change, so they are set once here and not for
    // every frame.
    glUseProgram(d->program);
    GL_CHECK();
    glUniform1i(d->rgb, 0);
    GL_CHECK();
    glUniform1i(d->ida0, 1);
    GL_CHECK();
    glUniform1i(d->previous, display_unit_previous);
    GL_CHECK();
    glUniform1i(d->state, display_unit_state);
    GL_CHECK();
    glUniform3f(d->fill, display_fill[0], display_fill[1], display_fill[2]);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
}

// Gives frame k the window's size (its content is lost when it changes).
static void frame_reshape(struct display *d, int k, int width, int height)
{
    // An unchanged size returns early. Only the frame about to be drawn is passed in, so the kept
    // one retains its picture and its old size when the window is resized.
    if (d->frame_tex[k] && d->frame_width[k] == width && d->frame_height[k] == height)
    {
        return;
    }
    if (!d->frame_tex[k])
    {
        glGenTextures(1, &d->frame_tex[k]);
        GL_CHECK();
        glGenFramebuffers(1, &d->frame_fbo[k]);
        GL_CHECK();
    }
    // Works on the previous-frame unit so that the textures on units 0 and 1 stay bound.
    // display_draw binds the kept frame to this unit afterwards, when it needs it.
    glActiveTexture(GL_TEXTURE0 + display_unit_previous);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, d->frame_tex[k]);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    GL_CHECK();
    // The texture has a single level, and the default minifying filter expects mipmaps, so it
    // would count as incomplete. Linear filtering also smooths the frame when it is scaled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, d->frame_fbo[k]);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->frame_tex[k], 0);
    GL_CHECK();
    glActiveTexture(GL_TEXTURE0);
    GL_CHECK();
    d->frame_width[k] = width;
    d->frame_height[k] = height;
}

// (a - b) / r as a double.
static double relative(const mpfr_t a, const mpfr_t b, const mpfr_t r)
{
    // Subtracting before rounding to double keeps the distance between deep views. Centres 1e-30
    // apart near -0.75 are the same double, yet with enough precision and r = 1e-29 the result
    // here is 0.1.
    mpfr_prec_t p = mpfr_get_prec(a) > mpfr_get_prec(b) ? mpfr_get_prec(a) : mpfr_get_prec(b);
    mpfr_t t;
    mpfr_init2(t, p + 1);
    mpfr_sub(t, a, b, MPFR_RNDN);
    mpfr_div(t, t, r, MPFR_RNDN);
    double x = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    return x;
}

// Indexed by enum display_known, so the order follows its values 0 to 2.
static const char *const known_names[3] = {"old image moved", "in progress", "finished"};

// Draws into the texture of frame `current` while sampling the other one, so no texture is read
// and written at once, then records the view and inputs for display_keep and count_known.
void display_draw(struct display *d, int win_width, int win_height, const mpfr_t cx,
                  const mpfr_t cy, const mpfr_t r, enum display_known known, GLuint state,
                  bool present)
{
    if (!d->program)
    {
        display_build(d);
    }
    int k = d->current;
    frame_reshape(d, k, win_width, win_height);
    glUseProgram(d->program);
    GL_CHECK();
    bool moved = false;
    // A finished image covers the whole frame, so the earlier one is not needed under it.
    if (d->kept && d->frame_tex[1 - k] && known != display_known_all)
    {
        mpfr_t q;
        mpfr_init2(q, 53);
        // The division is done in MPFR because very deep radii lie below the range of a double:
        // 1e-400 / 2e-400 gives 0.5 here, but 0 / 0 in doubles.
        mpfr_div(q, r, d->kept_r, MPFR_RNDN);
        double scale = mpfr_get_d(q, MPFR_RNDN);
        mpfr_clear(q);
        // Offsets are in units of the kept radius. From centre 0, radius 2 to centre x = 1, radius
        // 1, the scale is 0.5 and ox is 0.5.
        double ox = relative(cx, d->kept_x, d->kept_r);
        double oy = relative(cy, d->kept_y, d->kept_r);
        // a view that far from the kept one shows nothing of it
        moved = scale > 1e-30 && scale < 1e6 && fabs(ox) < 1e6 && fabs(oy) < 1e6;
        if (moved)
        {
            glUniform1f(d->scale, (float)scale);
            GL_CHECK();
            glUniform2f(d->offset, (float)ox, (float)oy);
            GL_CHECK();
            // Taken from the kept frame's own size, which may differ from the window's: 1280 x 720
            // gives 0.5625.
            glUniform1f(d->previous_aspect,
                        (float)d->frame_height[1 - k] / (float)d->frame_width[1 - k]);
            GL_CHECK();
            glActiveTexture(GL_TEXTURE0 + display_unit_previous);
            GL_CHECK();
            glBindTexture(GL_TEXTURE_2D, d->frame_tex[1 - k]);
            GL_CHECK();
            glActiveTexture(GL_TEXTURE0);
            GL_CHECK();
        }
    }
    // Set for every frame, because the uniform would otherwise keep the value of the frame before.
    glUniform1i(d->moved, moved ? 1 : 0);
    GL_CHECK();
    glUniform1i(d->have_state, state ? 1 : 0);
    GL_CHECK();
    if (state)
    {
        glActiveTexture(GL_TEXTURE0 + display_unit_state);
        GL_CHECK();
        glBindTexture(GL_TEXTURE_2D, state);
        GL_CHECK();
        glActiveTexture(GL_TEXTURE0);
        GL_CHECK();
    }
    glUniform1i(d->known, (int)known);
    GL_CHECK();
    glUniform2f(d->window, (float)win_width, (float)win_height);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, d->frame_fbo[k]);
    GL_CHECK();
    glViewport(0, 0, win_width, win_height);
    GL_CHECK();
    draw_quad(d->vao);
    // These fields must describe exactly what was just drawn. Only the name of the state texture
    // is stored, not its content, so a later count reads whatever that texture then holds.
    copy_view(d->shown_x, d->shown_y, d->shown_r, cx, cy, r);
    d->shown = true;
    d->shown_known = known;
    d->shown_state = state;
    d->shown_at = counter_now();
    if (present)
    {
        d->frames += 1;
        // The frame stays in its texture for the next view; the window gets a copy.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d->frame_fbo[k]);
        GL_CHECK();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        GL_CHECK();
        // Source and target rectangles are equal, so the nearest filter copies pixel for pixel.
        glBlitFramebuffer(0, 0, win_width, win_height, 0, 0, win_width, win_height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        GL_CHECK();
        log_message(LOG_DEBUG, "frame %d at %.6f: %s\n", d->frames,
                    (double)d->shown_at / (double)counter_frequency(), known_names[known]);
    }
    // Also needed when nothing was presented, as the frame's own framebuffer is still bound then.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
}

bool display_stale(const struct display *d, const mpfr_t cx, const mpfr_t cy, const mpfr_t r)
{
    if (!d->kept)
    {
        return true;
    }
    // (r - kept) / kept + 1 is r / kept. A kept radius of 2 and a new one of 0.5 give -0.75 + 1 =
    // 0.25, below 0.5, so the frame is stale.
    double scale = relative(r, d->kept_r, d->kept_r) + 1;
    double ox = relative(cx, d->kept_x, d->kept_r);
    double oy = relative(cy, d->kept_y, d->kept_r);
    // The offset limit of 0.5 radius is a quarter of the view's height of 2 radii. The limits
    // themselves still pass, and through the negation a NaN counts as stale.
    return !(scale >= 0.5 && scale <= 2 && hypot(ox, oy) <= 0.5);
}

double display_age(const struct display *d)
{
    if (!d->shown)
    {
        // Large enough to pass any sensible test for an old frame, so callers need no special case
        // before the first one.
        return 1e30;
    }
    // The readings are subtracted as integers, so a large counter value costs the short interval
    // no precision.
    return (double)(counter_now() - d->shown_at) / (double)counter_frequency();
}
