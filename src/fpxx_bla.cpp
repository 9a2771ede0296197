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
#include "perturb.h"
#include "pingpong.h"
#include "points.h"
#include "render.h"
#include "shader.h"
#include "stopwatch.h"
#include "utility.h"

// Loop turns of a draw: each turn is a table step or a plain iteration. A
// pass starts with chunk_turns; while a round of draws over all its live
// points is one draw far shorter than a step, the turns rise from one round
// to the next, up to most_turns, so that a small image or the last few
// points of a large one need few rounds (each ends with a count of the live
// points and a read-back; see round_turns). llvmpipe ends a fragment
// shader's loop after 32768 turns. The loop runs a draw as segments of
// chunk_turns (PB_SEGMENT in perturb_bla.glsl), so that the turns of the
// draws change nothing in the image.
static const int chunk_turns = 64;
static const int most_turns = 8192;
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
    s->map_tex = new_texture(GL_TEXTURE0 + fpxx_bla_unit_map);
    glGenQueries(1, &s->query);
    GL_CHECK();
    ref_orbit_begin(&s->orbit);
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
        delete_texture(&s->saved[k]);
    }
    delete_program(&s->seed);
    delete_program(&s->mark);
    delete_program(&s->wait);
    delete_texture(&s->orbit_tex);
    delete_texture(&s->orbit_e_tex);
    delete_texture(&s->ab_tex);
    delete_texture(&s->r_tex);
    delete_texture(&s->map_tex);
    if (s->query)
    {
        glDeleteQueries(1, &s->query);
        GL_CHECK();
        s->query = 0;
    }
    ref_orbit_end(&s->orbit);
    bla_table_end(&s->table);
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
    sampler(program, "state_saved", fpxx_bla_unit_saved);
    sampler(program, "pb_map", fpxx_bla_unit_map);
    glUseProgram(0);
    GL_CHECK();
}

// The colour outputs of the exponents and of the periodicity test's kept
// value: after the state and result textures.
static std::string out_e(void)
{
    return DE ? "#define OUT_E 4\n#define OUT_SAVED 5\n"
              : "#define OUT_E 3\n#define OUT_SAVED 4\n";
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
    p->noise_e = location(p->program, "pb_noise_e");
    p->wrap = location(p->program, "pb_wrap");
    p->correction_m = location(p->program, "pb_correction_m");
    p->correction_e = location(p->program, "pb_correction_e");
    p->wrap_z_m = location(p->program, "pb_wrap_z_m");
    p->wrap_z_e = location(p->program, "pb_wrap_z_e");
    p->expmap = location(p->program, "pb_expmap");
    p->map_rows = location(p->program, "map_rows");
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

// A per-pixel texture of `format` for state set k, attached to its
// framebuffer at colour attachment `attachment`.
static GLuint state_texture(struct fpxx_bla *s, const struct points *points, int k, GLenum unit,
                            GLint format, GLenum layout, GLenum type, int attachment)
{
    GLuint t = new_texture(unit);
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, t);
    GL_CHECK();
    glTexImage2D(GL_TEXTURE_2D, 0, format, points->width, points->height, 0, layout, type, NULL);
    texture_checked(s, "the exponent textures of deep views",
                    points_deep_bytes(points->width, points->height, points->sets), __LINE__);
    glBindFramebuffer(GL_FRAMEBUFFER, points->fbo[k]);
    GL_CHECK();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + attachment, GL_TEXTURE_2D, t, 0);
    GL_CHECK();
    return t;
}

// Gives each state set its exponent texture and the texture of the value the
// periodicity test keeps, attached after the result texture, when the image
// size or the framebuffers changed.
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
        delete_texture(&s->saved[k]);
        s->exps_fbo[k] = points->fbo[k];
        if (k >= points->sets)
        {
            continue;
        }
        s->exps[k] = state_texture(s, points, k, GL_TEXTURE0 + fpxx_bla_unit_e, GL_RGBA32I,
                                   GL_RGBA_INTEGER, GL_INT, points->textures + 1);
        s->saved[k] = state_texture(s, points, k, GL_TEXTURE0 + fpxx_bla_unit_saved, GL_RGBA32UI,
                                    GL_RGBA_INTEGER, GL_UNSIGNED_INT, points->textures + 2);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GL_CHECK();
    // textures without storage are made again for the next image
    s->exps_width = s->out_of_memory ? 0 : points->width;
    s->exps_height = s->out_of_memory ? 0 : points->height;
}

// Binary exponent of the relative noise the periodicity test allows: the
// rounding noise of the deviations (2^-40, PERIODICITY_DEVIATION_NOISE),
// or that of table steps of `tolerance` over the few dozen steps a period
// takes, where larger (0 without a table).
static int periodicity_noise_exponent(double tolerance)
{
    int e = tolerance > 0 ? (int)ceil(log2(tolerance)) + 6 : -40;
    return e > -40 ? e : -40;
}

// Draw buffers of a points framebuffer: the state textures, the result
// texture when `result`, the exponents, and the periodicity test's kept
// value when `saved`.
static void draw_buffers(const struct points *points, bool result, bool saved)
{
    GLenum buffers[7];
    int n = 0;
    for (int t = 0; t < points->textures; ++t)
    {
        buffers[n++] = GL_COLOR_ATTACHMENT0 + t;
    }
    buffers[n++] = result ? GL_COLOR_ATTACHMENT0 + points->textures : GL_NONE;
    buffers[n++] = GL_COLOR_ATTACHMENT0 + points->textures + 1;
    buffers[n++] = saved ? GL_COLOR_ATTACHMENT0 + points->textures + 2 : GL_NONE;
    glDrawBuffers(n, buffers);
    GL_CHECK();
}

// Rows of the orbit textures, and of the table's, uploaded between two looks
// at the clock: about 4 MB.
static const int orbit_rows_a_piece = 64;
static const int table_rows_a_piece = 32;

static void bind(GLenum unit, GLuint texture)
{
    glActiveTexture(unit);
    GL_CHECK();
    glBindTexture(GL_TEXTURE_2D, texture);
    GL_CHECK();
}

// Allocates the orbit and table textures at the size of the current orbit
// and table, for upload_pieces to fill.
static void upload_start(struct fpxx_bla *s)
{
    int64_t values = s->length + 1;
    s->orbit_rows = (int)((values + orbit_width - 1) / orbit_width);
    s->table_rows = s->table.levels > 0 ? bla_texture_rows(&s->table) : 0;
    s->upload_row = 0;
    int64_t texels = (int64_t)s->orbit_rows * orbit_width;
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit, s->orbit_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, orbit_width, s->orbit_rows, 0, GL_RGBA_INTEGER,
                 GL_UNSIGNED_INT, NULL);
    texture_checked(s, "the reference orbit", texels * 16, __LINE__);
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit_e, s->orbit_e_tex);
    if (s->fe)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32I, orbit_width, s->orbit_rows, 0, GL_RED_INTEGER,
                     GL_INT, NULL);
    }
    else
    {
        GLint none = 0;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32I, 1, 1, 0, GL_RED_INTEGER, GL_INT, &none);
    }
    texture_checked(s, "the reference orbit", s->fe ? texels * 4 : 4, __LINE__);
    // a table of one zero entry (never valid) when there is none
    int trows = s->table_rows > 0 ? s->table_rows : 1;
    std::vector<uint32_t> zero;
    if (s->table_rows == 0)
    {
        zero.assign((size_t)bla_texture_entries_per_row * 8, 0);
    }
    const void *data = s->table_rows == 0 ? zero.data() : NULL;
    int64_t entries = (int64_t)trows * bla_texture_entries_per_row;
    bind(GL_TEXTURE0 + fpxx_bla_unit_ab, s->ab_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, 2 * bla_texture_entries_per_row, trows, 0,
                 GL_RGBA_INTEGER, GL_UNSIGNED_INT, data);
    texture_checked(s, "the approximation table", entries * 32, __LINE__);
    bind(GL_TEXTURE0 + fpxx_bla_unit_r, s->r_tex);
    if (s->fe)
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, bla_texture_entries_per_row, trows, 0,
                     GL_RGBA_INTEGER, GL_UNSIGNED_INT, data);
    }
    else
    {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32UI, bla_texture_entries_per_row, trows, 0,
                     GL_RG_INTEGER, GL_UNSIGNED_INT, data);
    }
    texture_checked(s, "the approximation table", entries * (s->fe ? 16 : 8), __LINE__);
}

// Uploads `rows` rows of the orbit from `row` on.
static void upload_orbit_rows(struct fpxx_bla *s, int row, int rows)
{
    const struct ref_orbit *o = &s->orbit;
    int64_t values = s->length + 1;
    int64_t first = (int64_t)row * orbit_width;
    int64_t last = first + (int64_t)rows * orbit_width < values ? first + (int64_t)rows * orbit_width
                                                                 : values;
    size_t count = (size_t)(last - first);
    std::vector<uint32_t> words((size_t)rows * orbit_width * 4, 0);
    std::vector<int32_t> exps;
    if (s->fe)
    {
        exps.assign((size_t)rows * orbit_width, 0);
        for (size_t m = 0; m < count; ++m)
        {
            const fecomplex &z = o->zfe[first + (int64_t)m];
            memcpy(&words[m * 4], &z.x, sizeof(double));
            memcpy(&words[m * 4 + 2], &z.y, sizeof(double));
            exps[m] = z.e;
        }
    }
    else
    {
        memcpy(words.data(), o->zd + 2 * first, count * 2 * sizeof(double));
    }
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit, s->orbit_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, orbit_width, rows, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                    words.data());
    GL_CHECK();
    if (s->fe)
    {
        bind(GL_TEXTURE0 + fpxx_bla_unit_orbit_e, s->orbit_e_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, orbit_width, rows, GL_RED_INTEGER, GL_INT,
                        exps.data());
        GL_CHECK();
    }
}

// Uploads `rows` rows of the table from `row` on.
static void upload_table_rows(struct fpxx_bla *s, int row, int rows)
{
    int rwords = s->fe ? 4 : 2;
    size_t entries = (size_t)rows * bla_texture_entries_per_row;
    std::vector<uint32_t> ab(entries * 8), r(entries * rwords);
    bla_pack_rows(&s->table, row, rows, ab.data(), r.data());
    bind(GL_TEXTURE0 + fpxx_bla_unit_ab, s->ab_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, 2 * bla_texture_entries_per_row, rows,
                    GL_RGBA_INTEGER, GL_UNSIGNED_INT, ab.data());
    GL_CHECK();
    bind(GL_TEXTURE0 + fpxx_bla_unit_r, s->r_tex);
    if (s->fe)
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, bla_texture_entries_per_row, rows,
                        GL_RGBA_INTEGER, GL_UNSIGNED_INT, r.data());
    }
    else
    {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, bla_texture_entries_per_row, rows,
                        GL_RG_INTEGER, GL_UNSIGNED_INT, r.data());
    }
    GL_CHECK();
}

// Uploads the orbit's rows, then the table's, until `deadline` passes;
// true when all are uploaded.
static bool upload_pieces(struct fpxx_bla *s, int64_t deadline)
{
    int total = s->orbit_rows + s->table_rows;
    while (s->upload_row < total && !counter_passed(deadline))
    {
        int row = s->upload_row;
        if (row < s->orbit_rows)
        {
            int rows = s->orbit_rows - row < orbit_rows_a_piece ? s->orbit_rows - row
                                                                 : orbit_rows_a_piece;
            upload_orbit_rows(s, row, rows);
            s->upload_row += rows;
        }
        else
        {
            row -= s->orbit_rows;
            int rows = s->table_rows - row < table_rows_a_piece ? s->table_rows - row
                                                                 : table_rows_a_piece;
            upload_table_rows(s, row, rows);
            s->upload_row += rows;
        }
    }
    return s->upload_row >= total;
}

// Starts the table of the orbit this image sees (none with the table off,
// or for an orbit too short to have one), for bla_continue to build.
static void table_start(struct fpxx_bla *s)
{
    const struct ref_orbit *o = &s->orbit;
    bla_table_end(&s->table);
    memset(&s->table, 0, sizeof(s->table));
    if (!s->table_on || s->length < 2 || s->length > INT32_MAX)
    {
        return;
    }
    bool started =
        s->fe ? bla_start_floatexp(&s->table, o->zfe, (int)s->length, s->cmax, DE, s->tolerance, 0)
              : bla_start_double(&s->table, o->zd, (int)s->length, fe_to_double(s->cmax), DE,
                                 s->tolerance, 0);
    if (!started)
    {
        bla_table_end(&s->table);
        memset(&s->table, 0, sizeof(s->table));
    }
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

// One idle step's worth of preparing the orbit of the current target: the
// orbit extended towards it, then, once it gets there (or ends), the table
// built and both uploaded, each in pieces of at most that time.
static void orbit_piece(struct fpxx_bla *s)
{
    struct ref_orbit *o = &s->orbit;
    int64_t t0 = counter_now();
    int64_t deadline = t0 + (int64_t)(orbit_seconds * (double)counter_frequency());
    if (s->phase == fpxx_bla_orbit)
    {
        int64_t limit = fpxx_bla_orbit_limit();
        if (s->target > limit)
        {
            s->target = limit;
        }
        double before = o->seconds;
        bool reached = ref_orbit_extend(o, &s->target, orbit_seconds);
        s->run_reference_seconds += o->seconds - before;
        if (o->out_of_memory)
        {
            s->out_of_memory = true;
            return;
        }
        if (!reached)
        {
            return;
        }
        if (!o->final && o->length >= limit)
        {
            // no room for more: the points at its end will rebase there
            log_message(LOG_WARN,
                        "reference orbit stopped at the texture limit of %lld iterations\n",
                        (long long)limit);
            o->final = true;
        }
        // An orbit kept from an earlier image of a series may be longer than
        // this image has asked for so far: it sees what it would have
        // computed itself.
        s->length = s->target < o->length ? s->target : o->length;
        s->final = o->final && s->length == o->length;
        table_start(s);
        s->phase = fpxx_bla_table;
    }
    if (s->phase == fpxx_bla_table)
    {
        bool built = bla_continue(&s->table, 0, deadline);
        double took = seconds_since(t0);
        s->table_seconds += took;
        s->run_table_seconds += took;
        if (!built || counter_passed(deadline))
        {
            return;
        }
        upload_start(s);
        s->phase = fpxx_bla_upload;
    }
    if (s->out_of_memory || !upload_pieces(s, deadline))
    {
        return;
    }
    s->phase = fpxx_bla_orbit;
    s->ready = true;
    log_message(LOG_INFO, "reference: %lld iterations%s, %.3f s; table: %lld entries, %.3f s\n",
                (long long)s->length, s->final ? "" : " so far", o->seconds,
                (long long)s->table.entries, s->table_seconds);
}

void fpxx_bla_orbit_start(struct ref_orbit *orbit, const struct render_options *o,
                          const mpfr_t refx, const mpfr_t refy, double escaperadius2,
                          floatexp spacing, floatexp ball, bool axis)
{
    mpfr_t y;
    mpfr_init2(y, mpfr_get_prec(refy));
    mpfr_set(y, refy, MPFR_RNDN);
    if (axis && mpfr_zero_p(o->centery))
    {
        // Any reference serves a rebasing image: on a view centred on the
        // real axis one on the axis keeps the offsets of the axis pixels
        // exactly real, so their real orbits stay real instead of drifting
        // off by rounding and escaping.
        mpfr_set_zero(y, 1);
    }
    if (spacing.m == 0)
    {
        double height = o->height > 0 ? o->height : 1;
        spacing = fe_mul(fe_from_mpfr(o->radius), fe_from_double(2.0 / height));
    }
    // the return to 0: (2^-12 x half the pixel spacing)^2; a lasso's
    // correction lies far below the pixel spacing: 2^-10 of the periodicity
    // test's threshold
    ref_orbit_start(orbit, refx, y, escaperadius2, fe_sqr(fe_ldexp(spacing, -13)),
                    fe_ldexp(spacing, -20), ball);
    mpfr_clear(y);
}

// Uploads the exponential map of a width x height strip, when the strip size
// changed: per column the offset of its bottom pixel, then per row the factor
// 2^(y / height), each a double in two words, 4096 texels to a row.
static void map_upload(struct fpxx_bla *s, int width, int height)
{
    if (s->map_width == width && s->map_height == height)
    {
        return;
    }
    size_t texels = (size_t)width + (size_t)height;
    int rows = (int)((texels + 4095) / 4096);
    std::vector<uint32_t> words((size_t)rows * 4096 * 4, 0);
    for (int x = 0; x < width; ++x)
    {
        double u[2];
        expmap_unit(width, height, x, 0, &u[0], &u[1]);
        memcpy(&words[(size_t)x * 4], u, sizeof(u));
    }
    for (int y = 0; y < height; ++y)
    {
        double f = exp2((double)y / height);
        memcpy(&words[((size_t)width + y) * 4], &f, sizeof(f));
    }
    bind(GL_TEXTURE0 + fpxx_bla_unit_map, s->map_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, 4096, rows, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                 words.data());
    GL_CHECK();
    s->map_width = width;
    s->map_height = height;
}

// Whether `orbit` is that of the reference (refx, refy) in the view `o`, the
// reference moved onto the real axis on a view centred on it, with the
// escape radius `escaperadius2`.
static bool same_reference(const struct ref_orbit *orbit, const struct render_options *o,
                           const mpfr_t refx, const mpfr_t refy, double escaperadius2)
{
    return orbit->length > 0 && mpfr_get_prec(orbit->cx) == mpfr_get_prec(refx) &&
           mpfr_equal_p(orbit->cx, refx) &&
           (mpfr_zero_p(o->centery) ? mpfr_zero_p(orbit->cy) : mpfr_equal_p(orbit->cy, refy)) &&
           orbit->escaperadius2 == escaperadius2;
}

void fpxx_bla_prepare(struct render *r)
{
    struct fpxx_bla *s = &r->fpxx_bla;
    if (!s->seed)
    {
        build_small(s);
    }
    exps_reshape(s, &r->points);
}

int fpxx_bla_start(struct render *r, const mpfr_t refx, const mpfr_t refy, struct ref_orbit *adopt)
{
    struct fpxx_bla *s = &r->fpxx_bla;
    struct points *points = &r->points;
    const struct render_options *o = &r->options;
    s->out_of_memory = false;
    fpxx_bla_prepare(r);
    bool same = same_reference(&s->orbit, o, refx, refy, r->escaperadius2);
    // Another sample of the same view with the same reference goes on with
    // the orbit and table computed so far: they depend on neither the pixels
    // nor their sub-pixel offsets.
    bool reused = r->resampling && same;
    // The shared reference of a series keeps its orbit from image to image;
    // its end tests compare with the series' finest pixel spacing, so that it
    // ends where every image of it may rebase.
    const struct shared_reference *shared = r->shared;
    bool series = shared && shared->found && mpfr_equal_p(refx, shared->x) &&
                  mpfr_equal_p(refy, shared->y);
    bool keep = !reused && series && s->kept && same;
    if (reused || keep)
    {
        log_message(LOG_DEBUG, "rebasing path: the orbit of %lld iterations is used again\n",
                    (long long)s->orbit.length);
        s->orbit.seconds = 0;
    }
    else if (adopt)
    {
        // the reference search's orbit of this reference, as far as it got
        // (started with the series' spacing when it is the series')
        ref_orbit_swap(&s->orbit, adopt);
        s->orbit.ball = fe_from_double(0);
        s->orbits += 1;
    }
    else
    {
        fpxx_bla_orbit_start(&s->orbit, o, refx, refy, r->escaperadius2,
                             series ? shared->spacing : fe_from_double(0), fe_from_double(0),
                             true);
        s->orbits += 1;
    }
    if (!reused)
    {
        s->kept = series;
    }
    // the view in units of 2^E, E the binary exponent of the radius
    long e = 0;
    s->radius_m = mpfr_get_d_2exp(&e, o->radius, MPFR_RNDN);
    s->radius_exp = (int)e;
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(s->orbit.cx) + 8);
    mpfr_sub(t, o->centerx, s->orbit.cx, MPFR_RNDN);
    mpfr_mul_2si(t, t, -e, MPFR_RNDN);
    s->center_m[0] = mpfr_get_d(t, MPFR_RNDN);
    mpfr_sub(t, o->centery, s->orbit.cy, MPFR_RNDN);
    mpfr_mul_2si(t, t, -e, MPFR_RNDN);
    s->center_m[1] = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    s->pxs = o->height / (2.0 * s->radius_m);
    s->jitter[0] = r->fp32_fillc.jitter_x;
    s->jitter[1] = r->fp32_fillc.jitter_y;
    // |c| is at most the centre's offset plus the distance to a corner (to
    // the outer ring of a strip of the exponential map)
    double reach = (hypot(s->center_m[0], s->center_m[1]) +
                    s->radius_m * view_reach(o->width, o->height, o->expmap)) *
                   1.01;
    s->expmap = o->expmap;
    if (o->expmap)
    {
        map_upload(s, o->width, o->height);
    }
    s->cmax = fe_make(reach, s->radius_exp);
    s->tolerance = bla_tolerance(2 * s->radius_m / (o->height > 0 ? o->height : 1), reach);
    s->fe = !bla_double_suffices(s->cmax);
    if (!s->iterate[s->fe ? 1 : 0].program)
    {
        build_iterate(&s->iterate[s->fe ? 1 : 0], s->fe, false, false);
    }
    s->too_deep = s->radius_exp < -(1 << 28);
    s->table_on = o->bla;
    if (!reused)
    {
        s->ready = false;
        s->phase = fpxx_bla_orbit;
        s->length = 0;
        s->final = false;
        // an orbit of its own, or the search's, is seen as far as it got; a
        // series' as far as the image would have computed it
        s->target = first_target;
        if (!s->kept && s->orbit.length > s->target)
        {
            s->target = s->orbit.length;
        }
    }
    s->table_seconds = 0;
    s->tables = 0;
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
        draw_buffers(points, false, false);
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

// One draw over `count` rectangles from `first` on.
static void iterate(struct fpxx_bla *s, struct points *points, int first, int count)
{
    // The periodicity test needs an orbit that ends on a cycle (at a
    // nucleus, or with a lasso), and two wraps within one draw; it costs
    // every loop turn (about 5 % on a view with a nucleus orbit of period
    // 8007 and no interior), so only cycles short enough for that get it,
    // and the nucleus of a component the image shows, whose interior points
    // would otherwise run until the pass ends. (An orbit kept for a series
    // ends on its cycle only where this image sees its end.)
    const struct ref_orbit *o = &s->orbit;
    int64_t period = s->length - o->wrap;
    bool periodic = s->final && (o->returned || o->lasso) &&
                    (period <= periodicity_longest || s->interior);
    // a lasso needs the program that wraps onto a later index (the others
    // wrap onto 0 as a rebase does, which costs nothing extra)
    bool lasso = o->lasso && s->final;
    struct fpxx_bla_program *p =
        &s->iterate[(s->fe ? 1 : 0) + (periodic ? 2 : 0) + (lasso ? 4 : 0)];
    if (!p->program)
    {
        build_iterate(p, s->fe, periodic, lasso);
    }
    points_bind_step(points);
    draw_buffers(points, true, periodic);
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit, s->orbit_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_orbit_e, s->orbit_e_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_ab, s->ab_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_r, s->r_tex);
    bind(GL_TEXTURE0 + fpxx_bla_unit_e, s->exps[points->current]);
    bind(GL_TEXTURE0 + fpxx_bla_unit_saved, s->saved[points->current]);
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
    glUniform1d(p->er2, o->escaperadius2);
    glUniform2d(p->center, s->center_m[0], s->center_m[1]);
    glUniform1d(p->radius_m, s->radius_m);
    glUniform1i(p->exp, s->radius_exp);
    glUniform2i(p->size, points->width, points->height);
    glUniform2d(p->jitter, s->jitter[0], s->jitter[1]);
    glUniform1d(p->loger2, log(o->escaperadius2));
    if (p->pxs >= 0)
    {
        glUniform1d(p->pxs, s->pxs);
    }
    glUniform1i(p->turns, s->turns);
    glUniform1i(p->horizon, s->horizon);
    if (lasso)
    {
        // the wrap, its correction and Z there (double deviations take no
        // exponent)
        glUniform1i(p->wrap, (GLint)o->wrap);
        fecomplex zw = o->zfe[o->wrap];
        if (s->fe)
        {
            glUniform2d(p->correction_m, o->correction.x, o->correction.y);
            glUniform1i(p->correction_e, o->correction.e);
            glUniform2d(p->wrap_z_m, zw.x, zw.y);
            glUniform1i(p->wrap_z_e, zw.e);
        }
        else
        {
            glUniform2d(p->correction_m, o->correction_d[0], o->correction_d[1]);
            glUniform1i(p->correction_e, 0);
            glUniform2d(p->wrap_z_m, o->zd[2 * o->wrap], o->zd[2 * o->wrap + 1]);
            glUniform1i(p->wrap_z_e, 0);
        }
    }
    // the periodicity test, with an orbit that ends on a cycle; its
    // threshold is 2^-10 of the pixel spacing 2 radius / height
    glUniform1i(p->period, periodic ? (GLint)period : 0);
    glUniform1d(p->eps_m, 2 * s->radius_m / (points->height > 0 ? points->height : 1));
    glUniform1i(p->eps_e, s->radius_exp - 10);
    glUniform1i(p->noise_e, periodicity_noise_exponent(t->levels > 0 ? t->tolerance : 0));
    glUniform1ui(p->stepno, points->step);
    glUniform1i(p->expmap, s->expmap ? 1 : 0);
    glUniform1i(p->map_rows, s->expmap ? points->height : 0);
    GL_CHECK();
    if (s->expmap)
    {
        bind(GL_TEXTURE0 + fpxx_bla_unit_map, s->map_tex);
    }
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
    log_message(LOG_INFO, "reference: %.3f s, tables: %d in %.3f s\n", s->orbit.seconds,
                s->tables, s->table_seconds);
}

// Sets the turns of the next round of draws from the last round when it was
// one draw: more when it took far less than a step, by as much as keeps the
// draw within half of a batch step's 128 ms, at most eightfold a round, so
// that each new figure is measured before the next; fewer (not below
// chunk_turns) when it took longer than a step, as a point's turns grow
// dearer (table steps cost more than plain iterations) and one draw cannot be
// cut into slices. In the window, where a key waits for the draw under way,
// the same within three quarters of its 16 ms step, fewer when a draw took
// more than half as long again as a step; a round of several draws sizes
// them to a step itself, but a draw takes at least one rectangle whatever
// its work: fewer turns there too when one of them took longer.
static void round_turns(struct fpxx_bla *s, struct render *r)
{
    bool window = r->short_draws;
    const double most_seconds = window ? 0.012 : 0.064;
    const double too_long = window ? 0.024 : 0.128;
    double seconds = s->round_seconds;
    if (seconds >= 0)
    {
        int factor = 1;
        while (factor < 8 && s->turns * factor < most_turns &&
               2 * factor * seconds <= most_seconds)
        {
            factor *= 2;
        }
        s->turns *= factor;
    }
    else if (window)
    {
        seconds = s->round_longest;
    }
    while (s->turns > chunk_turns && seconds > too_long)
    {
        s->turns /= 2;
        seconds /= 2;
    }
    s->round_longest = 0;
    r->chunk_iterations = s->turns;
}

// A new chunk, its horizon twice as far: in the window, every live point
// works again at the pace of the last chunk's first round, not at that of its
// last rounds, in which points waited at the horizon and the draws' times
// rose the turns and the steps' work far beyond what working points do in a
// step (a batch run keeps the longer draws, which cost fewer rounds).
static void chunk_restart(struct fpxx_bla *s, struct render *r)
{
    if (r->short_draws && s->working_turns > 0)
    {
        double *work = &r->slice_work[r->slice_kind];
        s->turns = s->turns < s->working_turns ? s->turns : s->working_turns;
        *work = *work < s->working_slice_work ? *work : s->working_slice_work;
        s->round_seconds = -1;
    }
    s->chunk_rounds = 0;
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
        orbit_piece(s);
        return;
    }
    if (r->next_rect == 0 && s->horizon_reached)
    {
        // the next chunk: twice as many iterations, reported with the weight
        // of the iterations it adds, in units of the first chunk's
        r->chunk_weight = s->horizon / first_horizon;
        s->horizon = s->horizon > horizon_limit / 2 ? horizon_limit : 2 * s->horizon;
        s->horizon_reached = false;
        chunk_restart(s, r);
    }
    if (r->next_rect == 0 && !s->final && any_live_at(s, &r->points, (GLuint)s->length, 0))
    {
        // the points need more orbit: twice as much, with a new table
        s->target = 2 * s->length;
        s->ready = false;
        return;
    }
    if (r->next_rect == 0)
    {
        round_turns(s, r);
    }
    if (r->next_rect == 0 && s->chunk_rounds == 1)
    {
        // the chunk's first round is over, and round_turns has had its time:
        // what the next chunk starts from
        s->working_turns = s->turns;
        s->working_slice_work = r->slice_work[r->slice_kind];
    }
    int64_t t0 = pingpong_slice_begin(r);
    int count = pingpong_slice_rects(r);
    iterate(s, &r->points, r->next_rect, count);
    s->round_seconds = -1;
    if (r->next_rect == 0 && count == points_rects(&r->points))
    {
        // the round is this one draw: its time decides the next round's
        // turns (the count of the live points after it waits for it anyway)
        glFinish();
        GL_CHECK();
        s->round_seconds = seconds_since(t0);
    }
    pingpong_slice_done(r, t0, count, fpxx_bla_pingpong);
    double drawn = seconds_since(t0);
    s->round_longest = drawn > s->round_longest ? drawn : s->round_longest;
    if (r->next_rect == 0)
    {
        s->chunk_rounds += 1;
    }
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
    r->fpxx_bla.turns = chunk_turns;
    r->fpxx_bla.round_seconds = -1;
    r->fpxx_bla.round_longest = 0;
    r->fpxx_bla.chunk_rounds = 0;
    r->fpxx_bla.working_turns = 0;
    r->chunk_weight = 1;
    r->chunk_unfinished = chunk_unfinished;
}

int64_t fpxx_bla_orbit_bytes(int64_t iterations)
{
    // an orbit value: 16 bytes and a 4-byte exponent; about two table
    // entries: 32 bytes of coefficients and 16 of radius each
    return iterations * (16 + 4 + 2 * (32 + 16));
}
