// Rebasing path of the perturbation method: the whole reference orbit and its
// bilinear approximation table in textures, and the per-pixel iteration in
// the fragment stage with a per-pixel reference index (design in fpxx_bla.h).
#include "fpxx_bla.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "allocation.h"
#include "glsl.h"
#include "logging.h"
#include "pingpong.h"
#include "points.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"

// Loop turns of one chunk: each turn is a table step or a plain iteration.
// llvmpipe ends a fragment shader's loop after 32768 turns.
static const int chunk_turns = 64;
// Iteration horizons of the chunks of a pass: the first chunk takes every
// point to first_horizon iterations, each later one twice as far, up to the
// iteration counts a step counts in.
static const int first_horizon = 1024;
static const int horizon_limit = 2000000000;
// Longest period (of a nucleus, or of the cycle a lasso closes) the
// periodicity test runs for.
static const int64_t periodicity_longest = 4096;
// Orbit values a row of the orbit textures; entries a row of the table's.
static const int orbit_width = 4096;
// Orbit computed before the first draws when it does not end earlier.
static const int64_t first_target = 16384;
// Wall time one idle step may spend on the orbit.
static const double orbit_seconds = 0.02;
// Iteration count the loop never passes (points stop short of int overflow).
static const int max_iterations = 2000000000;

static double seconds_since(int64_t t0)
{
    int64_t t1 = counter_now();
    int64_t ticks = counter_frequency();
    return time_difference(&t1, &t0, &ticks);
}

static GLuint new_texture(GLenum unit)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    GL_CHECK();
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, t);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL_CHECK();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, 0);
    GL_CHECK();
    return t;
}

void fpxx_bla_begin(struct fpxx_bla *s)
{
    memset(s, 0, sizeof(*s));
    s->orbit_tex = new_texture(GL_TEXTURE0 + fpxx_bla_unit_orbit);
    s->orbit_e_tex = new_texture(GL_TEXTURE0 + fpxx_bla_unit_orbit_e);
    s->ab_tex = new_texture(GL_TEXTURE0 + fpxx_bla_unit_ab);
    s->r_tex = new_texture(GL_TEXTURE0 + fpxx_bla_unit_r);
    glGenQueries(1, &s->query);
    GL_CHECK();
    mpfr_inits2(53, s->cx, s->cy, s->zx, s->zy, s->t1, s->t2, (mpfr_ptr)0);
    s->numbers = true;
}

static void delete_program(GLuint *p)
{
    if (*p)
    {
        glDeleteProgram(*p);
        GL_CHECK();
        *p = 0;
    }
}

static void delete_texture(GLuint *t)
{
    if (*t)
    {
        glDeleteTextures(1, t);
        GL_CHECK();
        *t = 0;
    }
}

void fpxx_bla_end(struct fpxx_bla *s)
{
    for (int k = 0; k < 8; ++k)
    {
        delete_program(&s->iterate[k].program);
    }
    for (int k = 0; k < 2; ++k)
    {
        delete_texture(&s->exps[k]);
    }
    delete_program(&s->seed);
    delete_program(&s->mark);
    delete_program(&s->wait);
    delete_texture(&s->orbit_tex);
    delete_texture(&s->orbit_e_tex);
    delete_texture(&s->ab_tex);
    delete_texture(&s->r_tex);
    if (s->query)
    {
        glDeleteQueries(1, &s->query);
        GL_CHECK();
        s->query = 0;
    }
    free(s->zd);
    s->zd = NULL;
    free(s->zfe);
    s->zfe = NULL;
    s->capacity = 0;
    bla_table_end(&s->table);
    if (s->numbers)
    {
        mpfr_clears(s->cx, s->cy, s->zx, s->zy, s->t1, s->t2, (mpfr_ptr)0);
        s->numbers = false;
    }
    if (s->watching)
    {
        cycle_watch_end(&s->watch);
        s->watching = false;
    }
}

static GLint location(GLuint program, const char *name)
{
    GLint l = glGetUniformLocation(program, name);
    GL_CHECK();
    return l;
}

static void sampler(GLuint program, const char *name, int unit)
{
    GLint l = location(program, name);
    if (l >= 0)
    {
        glUniform1i(l, unit);
        GL_CHECK();
    }
}

// The samplers of a program of this path, all on their fixed units.
static void samplers(GLuint program)
{
    points_samplers(program);
    glUseProgram(program);
    GL_CHECK();
    sampler(program, "seeds", 2);
    sampler(program, "pb_orbit", fpxx_bla_unit_orbit);
    sampler(program, "pb_orbit_e", fpxx_bla_unit_orbit_e);
    sampler(program, "pb_ab", fpxx_bla_unit_ab);
    sampler(program, "pb_r", fpxx_bla_unit_r);
    sampler(program, "state_e", fpxx_bla_unit_e);
    glUseProgram(0);
    GL_CHECK();
}

// The colour output of the exponents: after the state and result textures.
static std::string out_e(void)
{
    return DE ? "#define OUT_E 4\n" : "#define OUT_E 3\n";
}

static void build_iterate(struct fpxx_bla_program *p, bool fe, bool periodic, bool lasso)
{
    std::string test = std::string(periodic ? "#define PB_PERIODICITY 1\n" : "") +
                       (lasso ? "#define PB_WRAP 1\n" : "");
    std::string frag =
        fe ? out_e() + test + floatexp_fp64 + floatexp_ops + perturb_bla_fetch +
                 perturb_bla_floatexp + perturb_bla + "#define PB_FLOATEXP 1\n" + fpxx_bla_frag
           : out_e() + test + perturb_bla_fetch + perturb_bla_fp64 + perturb_bla + fpxx_bla_frag;
    const char *names[8] = {"fpxx_bla",
                            "fpxx_bla_floatexp",
                            "fpxx_bla_periodic",
                            "fpxx_bla_floatexp_periodic",
                            "fpxx_bla_lasso",
                            "fpxx_bla_floatexp_lasso",
                            "fpxx_bla_periodic_lasso",
                            "fpxx_bla_floatexp_periodic_lasso"};
    p->program =
        (GLuint)compile_program_real(names[(fe ? 1 : 0) + (periodic ? 2 : 0) + (lasso ? 4 : 0)],
                                     precision_double, points_vert, frag.c_str());
    samplers(p->program);
    p->orbit_length = location(p->program, "pb_orbit_length");
    p->levels = location(p->program, "pb_levels");
    p->first_level = location(p->program, "pb_first_level");
    p->offset = location(p->program, "pb_offset");
    p->count = location(p->program, "pb_count");
    p->rebase = location(p->program, "pb_rebase");
    p->final_ = location(p->program, "pb_final");
    p->er2 = location(p->program, "pb_er2");
    p->center = location(p->program, "pb_center");
    p->radius_m = location(p->program, "pb_radius_m");
    p->exp = location(p->program, "pb_exp");
    p->size = location(p->program, "pb_size");
    p->jitter = location(p->program, "pb_jitter");
    p->loger2 = location(p->program, "loger2");
    p->pxs = location(p->program, "pxs");
    p->turns = location(p->program, "turns");
    p->horizon = location(p->program, "horizon");
    p->stepno = location(p->program, "stepno");
    p->period = location(p->program, "pb_period");
    p->eps_m = location(p->program, "pb_eps_m");
    p->eps_e = location(p->program, "pb_eps_e");
    p->wrap = location(p->program, "pb_wrap");
    p->correction_m = location(p->program, "pb_correction_m");
    p->correction_e = location(p->program, "pb_correction_e");
    p->wrap_z_m = location(p->program, "pb_wrap_z_m");
    p->wrap_z_e = location(p->program, "pb_wrap_z_e");
}

static void build_small(struct fpxx_bla *s)
{
    std::string init = out_e() + fpxx_bla_init_frag;
    s->seed =
        (GLuint)compile_program_real("fpxx_bla_init", precision_double, points_vert, init.c_str());
    samplers(s->seed);
    s->seed_pass = location(s->seed, "pass");
    s->seed_interior = location(s->seed, "interior_view");
    s->mark = (GLuint)compile_program_real("fpxx_bla_mark", precision_double, points_vert,
                                           fpxx_mark_frag);
    samplers(s->mark);
    s->mark_pass = location(s->mark, "pass");
    s->wait = (GLuint)compile_program_real("fpxx_bla_wait", precision_double, points_vert,
                                           fpxx_bla_wait_frag);
    samplers(s->wait);
    s->wait_end = location(s->wait, "pb_end");
    s->wait_horizon = location(s->wait, "pb_horizon");
}

// Reads the error left by allocating the storage of a texture of `bytes`:
// out of memory sets out_of_memory with an ERROR line naming `what`; other
// errors are reported as the GL error check would.
static void texture_checked(struct fpxx_bla *s, const char *what, int64_t bytes, int line)
{
    GLenum e = glGetError();
    if (e == GL_OUT_OF_MEMORY)
    {
        log_message(LOG_ERROR,
                    "couldn't allocate %lld bytes of GPU memory for %s: the image cannot be "
                    "finished\n",
                    (long long)bytes, what);
        s->out_of_memory = true;
    }
    else if (e != GL_NO_ERROR)
    {
        gl_report(e, "fpxx_bla", __FILE__, line);
    }
}

// Gives each state set its exponent texture, attached after the result
// texture, when the image size or the framebuffers changed.
static void exps_reshape(struct fpxx_bla *s, const struct points *points)
{
    if (s->exps_width == points->width && s->exps_height == points->height &&
        s->exps_fbo[0] == points->fbo[0] && s->exps_fbo[1] == points->fbo[1] && s->exps[0])
    {
        return;
    }
    for (int k = 0; k < 2; ++k)
    {
        delete_texture(&s->exps[k]);
        s->exps_fbo[k] = points->fbo[k];
        if (k >= points->sets)
        {
            continue;
        }
        s->exps[k] = new_texture(GL_TEXTURE0 + fpxx_bla_unit_e);
        glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_e);
        GL_CHECK();
        glBindTexture(GL_TEXTURE_2D, s->exps[k]);
        GL_CHECK();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, points->width, points->height, 0,
                     GL_RGBA_INTEGER, GL_INT, NULL);
        texture_checked(s, "the exponent textures of deep views",
                        points_deep_bytes(points->width, points->height, points->sets),
                        __LINE__);
        glBindFramebuffer(GL_FRAMEBUFFER, points->fbo[k]);
        GL_CHECK();
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + points->textures + 1,
                               GL_TEXTURE_2D, s->exps[k], 0);
        GL_CHECK();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    // textures without storage are made again for the next image
    s->exps_width = s->out_of_memory ? 0 : points->width;
    s->exps_height = s->out_of_memory ? 0 : points->height;
}

// Draw buffers of a points framebuffer: the state textures, the result
// texture when `result`, and the exponents.
static void draw_buffers(const struct points *points, bool result)
{
    GLenum buffers[6];
    int n = 0;
    for (int t = 0; t < points->textures; ++t)
    {
        buffers[n++] = GL_COLOR_ATTACHMENT0 + t;
    }
    buffers[n++] = result ? GL_COLOR_ATTACHMENT0 + points->textures : GL_NONE;
    buffers[n++] = GL_COLOR_ATTACHMENT0 + points->textures + 1;
    glDrawBuffers(n, buffers);
    GL_CHECK();
}

// Stores Z (s->zx, s->zy) at index m of the host orbit.
static void orbit_store(struct fpxx_bla *s, int64_t m)
{
    s->zd[2 * m] = mpfr_get_d(s->zx, MPFR_RNDN);
    s->zd[2 * m + 1] = mpfr_get_d(s->zy, MPFR_RNDN);
    s->zfe[m] = fec_from_mpfr(s->zx, s->zy);
}

// Makes room for `values` orbit values; false, with out_of_memory set and an
// ERROR line, when the memory cannot be had.
static bool orbit_room(struct fpxx_bla *s, int64_t values)
{
    if (values <= s->capacity)
    {
        return true;
    }
    int64_t capacity = s->capacity ? s->capacity : 4096;
    while (capacity < values)
    {
        capacity *= 2;
    }
    int64_t bytes = capacity * (int64_t)(2 * sizeof(double) + sizeof(fecomplex));
    bool allowed = allocation_orbit_limit == 0 || bytes <= allocation_orbit_limit;
    double *zd = allowed ? (double *)realloc(s->zd, (size_t)capacity * 2 * sizeof(double)) : NULL;
    if (zd)
    {
        s->zd = zd;
    }
    fecomplex *zfe =
        zd ? (fecomplex *)realloc(s->zfe, (size_t)capacity * sizeof(fecomplex)) : NULL;
    if (zfe)
    {
        s->zfe = zfe;
    }
    if (!zd || !zfe)
    {
        log_message(LOG_ERROR,
                    "couldn't allocate %lld bytes for the reference orbit of %lld iterations: "
                    "the image cannot be finished\n",
                    (long long)bytes, (long long)values);
        s->out_of_memory = true;
        return false;
    }
    s->capacity = capacity;
    return true;
}

// True when the orbit may end at index m: the reference escaped there, or
// |Z_m| is far below the deviation |c| |dZ_m/dc| of the pixels nearest to the
// reference (it returned to 0 within the view's resolution: a nucleus of
// period m). Rebasing onto the start is then exact and loses no precision.
static bool orbit_ends_here(struct fpxx_bla *s, int64_t m)
{
    double x = s->zd[2 * m], y = s->zd[2 * m + 1];
    if (!(x * x + y * y <= s->escaperadius2))
    {
        return true;
    }
    return fe_cmp(fec_norm(s->zfe[m]), fe_mul(fec_norm(s->dzdc), s->end_factor)) < 0;
}

// Ends the orbit at its current index M with a lasso when Z_M closes the
// attracting cycle that caught the reference: the wrap index is where the
// cycle started and the correction Z_M - Z_wrap.
static void lasso_here(struct fpxx_bla *s)
{
    int64_t p = cycle_watch_next(&s->watch, s->length, s->zx, s->zy, s->zfe);
    if (p <= 0)
    {
        return;
    }
    s->final = true;
    s->lasso = true;
    s->wrap = s->length - p;
    s->correction = fec_from_mpfr(s->watch.dx, s->watch.dy);
    s->correction_d[0] = mpfr_get_d(s->watch.dx, MPFR_RNDN);
    s->correction_d[1] = mpfr_get_d(s->watch.dy, MPFR_RNDN);
    log_message(LOG_INFO, "reference caught by a cycle of period %lld from iteration %lld\n",
                (long long)p, (long long)s->wrap);
}

// Uploads the orbit and the table of the current length.
static void upload(struct fpxx_bla *s)
{
    int64_t values = s->length + 1;
    int rows = (int)((values + orbit_width - 1) / orbit_width);
    size_t texels = (size_t)rows * orbit_width;
    // the copies the textures are made from; running out of memory for them
    // ends the image as running out for the orbit does
    uint32_t *words =
        (uint32_t *)allocation_array(texels * 4, sizeof(uint32_t), "the reference orbit's upload");
    int32_t *exps = s->fe ? (int32_t *)allocation_array(texels, sizeof(int32_t),
                                                        "the reference orbit's upload")
                          : NULL;
    if (!words || (s->fe && !exps))
    {
        free(words);
        free(exps);
        s->out_of_memory = true;
        return;
    }
    if (s->fe)
    {
        for (int64_t m = 0; m < values; ++m)
        {
            memcpy(&words[(size_t)m * 4], &s->zfe[m].x, sizeof(double));
            memcpy(&words[(size_t)m * 4 + 2], &s->zfe[m].y, sizeof(double));
            exps[(size_t)m] = s->zfe[m].e;
        }
    }
    else
    {
        memcpy(words, s->zd, (size_t)values * 2 * sizeof(double));
    }
    glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_orbit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->orbit_tex);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, orbit_width, rows, 0, GL_RGBA_INTEGER,
                 GL_UNSIGNED_INT, words);
    texture_checked(s, "the reference orbit", (int64_t)texels * 16, __LINE__);
    glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_orbit_e);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->orbit_e_tex);
    GL_CHECK();
    if (s->fe)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32I, orbit_width, rows, 0, GL_RED_INTEGER, GL_INT,
                     exps);
    }
    else
    {
        GLint none = 0;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32I, 1, 1, 0, GL_RED_INTEGER, GL_INT, &none);
    }
    texture_checked(s, "the reference orbit", s->fe ? (int64_t)texels * 4 : 4, __LINE__);
    free(words);
    free(exps);
    int trows = s->table.levels > 0 ? bla_texture_rows(&s->table) : 1;
    int rwords = s->fe ? 4 : 2;
    size_t entries = (size_t)trows * bla_texture_entries_per_row;
    uint32_t *ab =
        (uint32_t *)allocation_array(entries * 8, sizeof(uint32_t), "the table's upload");
    uint32_t *r = (uint32_t *)allocation_array(entries * rwords, sizeof(uint32_t),
                                               "the table's upload");
    if (!ab || !r)
    {
        free(ab);
        free(r);
        s->out_of_memory = true;
        return;
    }
    if (s->table.levels > 0)
    {
        bla_pack(&s->table, ab, r);
    }
    glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_ab);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->ab_tex);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, 2 * bla_texture_entries_per_row, trows, 0,
                 GL_RGBA_INTEGER, GL_UNSIGNED_INT, ab);
    texture_checked(s, "the approximation table", (int64_t)entries * 32, __LINE__);
    glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_r);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->r_tex);
    GL_CHECK();
    if (s->fe)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, bla_texture_entries_per_row, trows, 0,
                     GL_RGBA_INTEGER, GL_UNSIGNED_INT, r);
    }
    else
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32UI, bla_texture_entries_per_row, trows, 0,
                     GL_RG_INTEGER, GL_UNSIGNED_INT, r);
    }
    texture_checked(s, "the approximation table", (int64_t)entries * rwords * 4, __LINE__);
    free(ab);
    free(r);
}

// Builds the table of the orbit so far (none with the table off, or for an
// orbit too short to have one).
static void build_table(struct fpxx_bla *s)
{
    bla_table_end(&s->table);
    memset(&s->table, 0, sizeof(s->table));
    if (!s->table_on || s->length < 2 || s->length > INT32_MAX)
    {
        return;
    }
    int64_t t0 = counter_now();
    bool built =
        s->fe ? bla_build_floatexp(&s->table, s->zfe, (int)s->length, s->cmax, DE, 0, 0)
              : bla_build_double(&s->table, s->zd, (int)s->length, fe_to_double(s->cmax), DE, 0, 0);
    if (!built)
    {
        bla_table_end(&s->table);
        memset(&s->table, 0, sizeof(s->table));
    }
    s->table_seconds += seconds_since(t0);
    s->tables += 1;
}

// Largest orbit the textures can hold: the orbit's rows, and the table's,
// which has about two entries an iteration.
int64_t fpxx_bla_orbit_limit(void)
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    GL_CHECK();
    int64_t limit = (int64_t)size * (bla_texture_entries_per_row / 2) - 1;
    return limit < max_iterations ? limit : max_iterations;
}

// Extends the orbit towards the target for at most one idle step's time;
// when it gets there (or ends), the table is due (table_piece).
static void orbit_piece(struct fpxx_bla *s)
{
    int64_t t0 = counter_now();
    int64_t limit = fpxx_bla_orbit_limit();
    if (s->target > limit)
    {
        s->target = limit;
    }
    while (!s->final && s->length < s->target)
    {
        if (!orbit_room(s, s->length + 2))
        {
            s->target = s->length;
            break;
        }
        for (int k = 0; k < 256 && !s->final && s->length < s->target; ++k)
        {
            // Z = Z^2 + P
            mpfr_sqr(s->t1, s->zx, MPFR_RNDN);
            mpfr_sqr(s->t2, s->zy, MPFR_RNDN);
            mpfr_mul(s->zy, s->zx, s->zy, MPFR_RNDN);
            mpfr_mul_2ui(s->zy, s->zy, 1, MPFR_RNDN);
            mpfr_add(s->zy, s->zy, s->cy, MPFR_RNDN);
            mpfr_sub(s->zx, s->t1, s->t2, MPFR_RNDN);
            mpfr_add(s->zx, s->zx, s->cx, MPFR_RNDN);
            s->length += 1;
            if (!orbit_room(s, s->length + 1))
            {
                s->length -= 1;
                s->target = s->length;
                break;
            }
            // dZ/dc at the new index, from the previous value
            fecomplex z = s->zfe[s->length - 1];
            s->dzdc =
                fec_add(fec_mul(fec_make(2 * z.x, 2 * z.y, z.e), s->dzdc), fec_from_doubles(1, 0));
            orbit_store(s, s->length);
            s->final = orbit_ends_here(s, s->length);
            double x = s->zd[2 * s->length], y = s->zd[2 * s->length + 1];
            s->returned = s->final && x * x + y * y <= s->escaperadius2;
            if (!s->final)
            {
                lasso_here(s);
            }
        }
        if (seconds_since(t0) > orbit_seconds)
        {
            break;
        }
    }
    s->reference_seconds += seconds_since(t0);
    if (s->out_of_memory || (!s->final && s->length < s->target))
    {
        return;
    }
    if (!s->final && s->length >= limit)
    {
        // no room for more: the points at its end will rebase there
        log_message(LOG_WARN, "reference orbit stopped at the texture limit of %lld iterations\n",
                    (long long)limit);
        s->final = true;
    }
    s->table_due = true;
}

// The idle step after the orbit reached its target: builds the table, or
// (in the step after that) uploads both.
static void table_piece(struct fpxx_bla *s)
{
    if (s->table_due)
    {
        build_table(s);
        s->table_due = false;
        s->upload_due = true;
        return;
    }
    upload(s);
    s->upload_due = false;
    if (s->out_of_memory)
    {
        return;
    }
    s->ready = true;
    log_message(LOG_INFO, "reference: %lld iterations%s, %.3f s; table: %lld entries, %.3f s\n",
                (long long)s->length, s->final ? "" : " so far", s->reference_seconds,
                (long long)s->table.entries, s->table_seconds);
}

int fpxx_bla_start(struct render *r, const mpfr_t refx, const mpfr_t refy)
{
    struct fpxx_bla *s = &r->fpxx_bla;
    struct points *points = &r->points;
    const struct render_options *o = &r->options;
    if (!s->seed)
    {
        build_small(s);
    }
    s->out_of_memory = false;
    exps_reshape(s, points);
    // the view in units of 2^E, E the binary exponent of the radius
    mpfr_prec_t p = mpfr_get_prec(refx);
    // Another sample of the same view with the same reference goes on with
    // the orbit and table computed so far: they depend on neither the pixels
    // nor their sub-pixel offsets.
    bool reuse = r->resampling && s->length > 0 && mpfr_get_prec(s->cx) == p &&
                 mpfr_equal_p(s->cx, refx) &&
                 (mpfr_zero_p(o->centery) ? mpfr_zero_p(s->cy) : mpfr_equal_p(s->cy, refy));
    if (!reuse)
    {
        mpfr_ptr all[] = {s->cx, s->cy, s->zx, s->zy, s->t1, s->t2};
        for (mpfr_ptr x : all)
        {
            mpfr_set_prec(x, p);
        }
    }
    mpfr_set(s->cx, refx, MPFR_RNDN);
    mpfr_set(s->cy, refy, MPFR_RNDN);
    if (mpfr_zero_p(o->centery))
    {
        // Any reference serves a rebasing image: on a view centred on the
        // real axis one on the axis keeps the offsets of the axis pixels
        // exactly real, so their real orbits stay real instead of drifting
        // off by rounding and escaping.
        mpfr_set_zero(s->cy, 1);
    }
    long e = 0;
    s->radius_m = mpfr_get_d_2exp(&e, o->radius, MPFR_RNDN);
    s->radius_exp = (int)e;
    mpfr_sub(s->t1, o->centerx, s->cx, MPFR_RNDN);
    mpfr_sub(s->t2, o->centery, s->cy, MPFR_RNDN);
    mpfr_mul_2si(s->zx, s->t1, -e, MPFR_RNDN);
    mpfr_mul_2si(s->zy, s->t2, -e, MPFR_RNDN);
    s->center_m[0] = mpfr_get_d(s->zx, MPFR_RNDN);
    s->center_m[1] = mpfr_get_d(s->zy, MPFR_RNDN);
    s->pxs = o->height / (2.0 * s->radius_m);
    s->jitter[0] = r->fp32_fillc.jitter_x;
    s->jitter[1] = r->fp32_fillc.jitter_y;
    // |c| is at most the centre's offset plus the distance to a corner
    double aspect = o->height > 0 ? (double)o->width / o->height : 1.0;
    double reach =
        (hypot(s->center_m[0], s->center_m[1]) + s->radius_m * sqrt(aspect * aspect + 1.0)) * 1.01;
    s->cmax = fe_make(reach, s->radius_exp);
    s->fe = !bla_double_suffices(s->cmax);
    if (!s->iterate[s->fe ? 1 : 0].program)
    {
        build_iterate(&s->iterate[s->fe ? 1 : 0], s->fe, false, false);
    }
    s->too_deep = s->radius_exp < -(1 << 28);
    s->table_on = o->bla;
    s->escaperadius2 = r->escaperadius2;
    if (reuse)
    {
        log_message(LOG_DEBUG, "rebasing path: the orbit of %lld iterations is used again\n",
                    (long long)s->length);
        s->reference_seconds = 0;
        s->table_seconds = 0;
        s->tables = 0;
    }
    else
    {
        // the orbit from Z_0 = 0
        mpfr_set_zero(s->zx, 1);
        mpfr_set_zero(s->zy, 1);
        s->length = 0;
        s->final = false;
        s->returned = false;
        s->lasso = false;
        s->wrap = 0;
        // a lasso's correction lies far below the pixel spacing 2 radius /
        // height: 2^-10 of the periodicity test's threshold
        if (s->watching)
        {
            cycle_watch_end(&s->watch);
        }
        cycle_watch_begin(
            &s->watch, p,
            fe_make(2 * s->radius_m / (o->height > 0 ? o->height : 1), s->radius_exp - 20));
        s->watching = true;
        s->ready = false;
        s->table_due = false;
        s->upload_due = false;
        s->target = first_target;
        s->reference_seconds = 0;
        s->table_seconds = 0;
        s->tables = 0;
        if (orbit_room(s, 1))
        {
            orbit_store(s, 0);
        }
        s->dzdc = fec_from_doubles(0, 0);
        // (2^-12 x half the pixel spacing)^2 = (2^-12 radius_m 2^E / height)^2
        s->end_factor =
            fe_sqr(fe_make(s->radius_m / (o->height > 0 ? o->height : 1), s->radius_exp - 12));
    }
    log_message(LOG_DEBUG, "rebasing path: %s deviations, table %s, radius 2^%d\n",
                s->fe ? "floatexp" : "double", s->table_on ? "on" : "off", s->radius_exp);
    // seeding: marks into the result texture, then every state set
    points_cover_all(points);
    points->step = 0;
    points->current = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, r->fbo);
    GL_CHECK();
    glViewport(0, 0, o->width, o->height);
    GL_CHECK();
    glUseProgram(s->mark);
    GL_CHECK();
    glUniform1i(s->mark_pass, r->pass);
    GL_CHECK();
    points_draw(points);
    glUseProgram(s->seed);
    GL_CHECK();
    glUniform1i(s->seed_pass, r->pass);
    GL_CHECK();
    glUniform1i(s->seed_interior, r->pass == 0 && r->view_interior ? 1 : 0);
    GL_CHECK();
    for (int k = 0; k < points->sets; ++k)
    {
        points_bind_seed(points, k);
        draw_buffers(points, false);
        points_draw(points);
    }
    glUseProgram(0);
    GL_CHECK();
    glBindFramebuffer(GL_FRAMEBUFFER, r->fbo);
    GL_CHECK();
    return (int)points_cover_live(points, NULL);
}

// True when a live point of the current set waits at the end of an orbit of
// `end` iterations, or has not reached the iteration count `horizon`.
static bool any_live_at(struct fpxx_bla *s, struct points *points, GLuint end, GLuint horizon)
{
    points_bind_step(points);
    glDrawBuffer(GL_NONE);
    GL_CHECK();
    glUseProgram(s->wait);
    GL_CHECK();
    glUniform1ui(s->wait_end, end);
    GL_CHECK();
    glUniform1ui(s->wait_horizon, horizon);
    GL_CHECK();
    glBeginQuery(GL_ANY_SAMPLES_PASSED, s->query);
    GL_CHECK();
    points_draw(points);
    glEndQuery(GL_ANY_SAMPLES_PASSED);
    GL_CHECK();
    glUseProgram(0);
    GL_CHECK();
    GLuint any = 0;
    glGetQueryObjectuiv(s->query, GL_QUERY_RESULT, &any);
    GL_CHECK();
    return any != 0;
}

static void bind(GLenum unit, GLuint texture)
{
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, texture);
    GL_CHECK();
}

// One draw over `count` rectangles from `first` on.
static void iterate(struct fpxx_bla *s, struct points *points, int first, int count)
{
    // The periodicity test needs an orbit that ends on a cycle (at a
    // nucleus, or with a lasso), and two wraps within one draw; it costs
    // every loop turn (about 5 % on a view with a nucleus orbit of period
    // 8007 and no interior), so only cycles short enough for that get it.
    int64_t period = s->length - s->wrap;
    bool periodic = (s->returned || s->lasso) && period <= periodicity_longest;
    // a lasso needs the program that wraps onto a later index (the others
    // wrap onto 0 as a rebase does, which costs nothing extra)
    bool lasso = s->lasso && s->final;
    struct fpxx_bla_program *p =
        &s->iterate[(s->fe ? 1 : 0) + (periodic ? 2 : 0) + (lasso ? 4 : 0)];
    if (!p->program)
    {
        build_iterate(p, s->fe, periodic, lasso);
    }
    points_bind_step(points);
    draw_buffers(points, true);
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit, s->orbit_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit_e, s->orbit_e_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_ab, s->ab_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_r, s->r_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_e, s->exps[points->current]);
    glUseProgram(p->program);
    GL_CHECK();
    const struct bla_table *t = &s->table;
    GLint offset[BLA_MAX_LEVELS] = {0}, count_[BLA_MAX_LEVELS] = {0};
    for (int k = 0; k < t->levels && k < BLA_MAX_LEVELS; ++k)
    {
        offset[k] = (GLint)t->offset[k];
        count_[k] = (GLint)t->count[k];
    }
    glUniform1i(p->orbit_length, (GLint)s->length);
    glUniform1i(p->levels, t->levels);
    glUniform1i(p->first_level, t->first_level);
    glUniform1iv(p->offset, BLA_MAX_LEVELS, offset);
    glUniform1iv(p->count, BLA_MAX_LEVELS, count_);
    glUniform1i(p->rebase, 1);
    glUniform1i(p->final_, s->final ? 1 : 0);
    glUniform1d(p->er2, s->escaperadius2);
    glUniform2d(p->center, s->center_m[0], s->center_m[1]);
    glUniform1d(p->radius_m, s->radius_m);
    glUniform1i(p->exp, s->radius_exp);
    glUniform2i(p->size, points->width, points->height);
    glUniform2d(p->jitter, s->jitter[0], s->jitter[1]);
    glUniform1d(p->loger2, log(s->escaperadius2));
    if (p->pxs >= 0)
    {
        glUniform1d(p->pxs, s->pxs);
    }
    glUniform1i(p->turns, chunk_turns);
    glUniform1i(p->horizon, s->horizon);
    if (lasso)
    {
        // the wrap, its correction and Z there (double deviations take no
        // exponent)
        glUniform1i(p->wrap, (GLint)s->wrap);
        fecomplex zw = s->zfe[s->wrap];
        if (s->fe)
        {
            glUniform2d(p->correction_m, s->correction.x, s->correction.y);
            glUniform1i(p->correction_e, s->correction.e);
            glUniform2d(p->wrap_z_m, zw.x, zw.y);
            glUniform1i(p->wrap_z_e, zw.e);
        }
        else
        {
            glUniform2d(p->correction_m, s->correction_d[0], s->correction_d[1]);
            glUniform1i(p->correction_e, 0);
            glUniform2d(p->wrap_z_m, s->zd[2 * s->wrap], s->zd[2 * s->wrap + 1]);
            glUniform1i(p->wrap_z_e, 0);
        }
    }
    // the periodicity test, with an orbit that ends on a cycle; its
    // threshold is 2^-10 of the pixel spacing 2 radius / height
    glUniform1i(p->period, periodic ? (GLint)period : 0);
    glUniform1d(p->eps_m, 2 * s->radius_m / (points->height > 0 ? points->height : 1));
    glUniform1i(p->eps_e, s->radius_exp - 10);
    glUniform1ui(p->stepno, points->step);
    GL_CHECK();
    points_draw_range(points, first, count);
    glUseProgram(0);
    GL_CHECK();
}

// Logs the average loop turns and iterations of the pass's points.
static void log_steps(struct fpxx_bla *s, struct points *points)
{
    if (log_level < LOG_INFO || points->width <= 0 || points->height <= 0)
    {
        return;
    }
    size_t pixels = (size_t)points->width * points->height;
    std::vector<GLuint> st(pixels * 4);
    std::vector<GLint> ex(pixels * 4);
    glActiveTexture(GL_TEXTURE0 + fpxx_bla_unit_e);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, points->state[points->current][points->textures - 1]);
    GL_CHECK();
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, st.data());
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, s->exps[points->current]);
    GL_CHECK();
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_INT, ex.data());
    GL_CHECK();
    double steps = 0, iterations = 0;
    size_t count = 0;
    for (size_t q = 0; q < pixels; ++q)
    {
        if ((st[q * 4 + 1] & 3u) == 3u)
        {
            continue; // not part of the pass
        }
        count += 1;
        steps += ex[q * 4 + 2];
        iterations += st[q * 4];
    }
    if (count > 0)
    {
        log_message(LOG_INFO, "steps per pixel: %.1f, iterations per pixel: %.1f (%zu pixels)\n",
                    steps / count, iterations / count, count);
    }
    log_message(LOG_INFO, "reference: %.3f s, tables: %d in %.3f s\n", s->reference_seconds,
                s->tables, s->table_seconds);
}

void fpxx_bla_pingpong(struct render *r)
{
    struct fpxx_bla *s = &r->fpxx_bla;
    if (pingpong_nothing_left(r))
    {
        log_steps(s, &r->points);
        return;
    }
    r->idle.f = fpxx_bla_pingpong;
    if (s->out_of_memory)
    {
        // the orbit cannot grow: nothing the image would show can be trusted
        r->broken = true;
        return;
    }
    if (!s->ready)
    {
        if (s->table_due || s->upload_due)
        {
            table_piece(s);
        }
        else
        {
            orbit_piece(s);
        }
        return;
    }
    if (r->next_rect == 0 && s->horizon_reached)
    {
        // the next chunk: twice as many iterations, reported with the weight
        // of the iterations it adds, in units of the first chunk's
        r->chunk_weight = s->horizon / first_horizon;
        s->horizon = s->horizon > horizon_limit / 2 ? horizon_limit : 2 * s->horizon;
        s->horizon_reached = false;
    }
    if (r->next_rect == 0 && !s->final && any_live_at(s, &r->points, (GLuint)s->length, 0))
    {
        // the points need more orbit: twice as much, with a new table
        s->target = 2 * s->length;
        s->ready = false;
        return;
    }
    int64_t t0 = pingpong_slice_begin(r);
    int count = pingpong_slice_rects(r);
    iterate(s, &r->points, r->next_rect, count);
    pingpong_slice_done(r, t0, count, fpxx_bla_pingpong);
    if (!r->idle.f)
    {
        log_steps(s, &r->points);
    }
}

int fpxx_bla_chunk_turns(void)
{
    return chunk_turns;
}

// Whether the chunk needs more draws after one over the whole covered area:
// while a live point is below the horizon it does; otherwise it is reported,
// and the next one starts with a horizon twice as far.
static bool chunk_unfinished(struct render *r)
{
    struct fpxx_bla *s = &r->fpxx_bla;
    if (s->horizon < horizon_limit &&
        any_live_at(s, &r->points, 0xFFFFFFFFu, (GLuint)s->horizon))
    {
        return true;
    }
    s->horizon_reached = s->horizon < horizon_limit;
    return false;
}

void fpxx_bla_chunks(struct render *r)
{
    r->fpxx_bla.horizon = first_horizon;
    r->fpxx_bla.horizon_reached = false;
    r->chunk_weight = 1;
    r->chunk_unfinished = chunk_unfinished;
}

int64_t fpxx_bla_orbit_bytes(int64_t iterations)
{
    // an orbit value: 16 bytes and a 4-byte exponent; about two table
    // entries: 32 bytes of coefficients and 16 of radius each
    return iterations * (16 + 4 + 2 * (32 + 16));
}
