// Deep perturbation on the CPU: the long double oracle with rebasing against
// direct MPFR iteration, the bilinear table's steps against iterating the
// perturbed map, and the table iteration against the oracle, at 1e-400,
// 1e-1000 and 1e-4000 near the Misiurewicz point 0 + 1i and at a minibrot.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gl/perturb_helpers.h"
#include "../oracle/perturb_oracle.h"
#include "bla.h"
#include "floatexp.h"
#include "utility.h"

namespace
{

struct deep_view
{
    const char *name;
    const char *cx, *cy, *r; // view, also the reference point
    int maxiter;
    int mpfr_samples; // pixels checked against direct MPFR iteration
    bool floatexp;    // below the double range
    int skip;         // the table iteration needs at most 1/skip loop turns
                      // per iteration (the offsets of a shallow view leave
                      // every long step's radius, so little is skipped)
    int period;       // of the reference when it is a nucleus: its orbit
                      // needs no more (it ends near 0, where rebasing loses
                      // nothing), else 0
};

const deep_view misiurewicz_400 = {"i @ 1e-400", "0", "1", "1e-400", 20000, 11, true, 8, 0};
const deep_view misiurewicz_1000 = {"i @ 1e-1000", "0", "1", "1e-1000", 20000, 11, true, 8, 0};
const deep_view misiurewicz_4000 = {"i @ 1e-4000", "0", "1", "1e-4000", 40000, 5, true, 8, 0};
// a period-252 minibrot found by the period search near -1.7598 + 0.0126i
const deep_view minibrot_252 = {"minibrot 252", "-1.75981713080484791658287658",
                                "1.25933107997496573193886565e-02", "1.23755e-19", 200000, 11, false, 2, 252};

// minibrots of periods 5796 (up to 345 k iterations) and 69804 (up to 1.6 M
// iterations at 7e-227), found with the period search and Newton refinement
// (bench/views/minibrot-p5796.olq, minibrot-p69804.olq)
const deep_view minibrot_5796 = {"minibrot 5796",
    "-1.759817130804847916624063153713826443789721384653219471392e+00",
    "1.259331079974965731708170654906450725939286720659579155972e-02",
    "1.041e-35", 400000, 3, false, 8, 5796};
const deep_view minibrot_69804 = {"minibrot 69804",
    "-1.7598171308048479166240631535919073820357133028198468093414165"
    "2541300239169863098698168387977162648664291461589588960466943640"
    "4336741881980378546921821977283137212820429336740406497280377626"
    "17709605641390072475875887987863363978857459262891982528401e+00",
    "1.25933107997496573170817068319838701926210659161260629900953057"
    "0986176114772633329905250784429278214295888822140480239946010142"
    "0160592142750758190789723733955954650995565186174178570359135794"
    "0626292267808350145640965848933260240958196103439982146269e-02",
    "7.304e-227", 2000000, 0, false, 50, 69804};

// The view's numbers at the precision its radius needs, plus 32 bits.
struct view_numbers
{
    mpfr_t cx, cy, r;
    mpfr_prec_t prec;
};

void view_open(view_numbers *v, const deep_view &d)
{
    mpfr_init2(v->r, 53);
    mpfr_set_str(v->r, d.r, 10, MPFR_RNDN);
    v->prec = precision_for_radius(v->r) + 32;
    mpfr_init2(v->cx, v->prec);
    mpfr_init2(v->cy, v->prec);
    mpfr_set_str(v->cx, d.cx, 10, MPFR_RNDN);
    mpfr_set_str(v->cy, d.cy, 10, MPFR_RNDN);
}

void view_close(view_numbers *v)
{
    mpfr_clears(v->cx, v->cy, v->r, (mpfr_ptr)0);
}

// Offsets (u, v) x radius of sample pixels, the reference itself first.
const double samples[][2] = {{0, 0},       {0.31, 0.17}, {-0.77, 0.4},  {1.2, -0.9},
                             {-1.6, -0.3}, {0.05, 0.93}, {0.6, 0.61},   {-0.2, -0.71},
                             {1.7, 0.99},  {-1.1, 0.8},  {0.013, -0.02}};

// The pixel at offset (u, v) x r from the reference, as MPFR point and as
// long double offset.
void sample_point(const view_numbers &v, const double uv[2], mpfr_t px, mpfr_t py,
                  long double *dx, long double *dy)
{
    mpfr_t t;
    mpfr_init2(t, v.prec);
    mpfr_mul_d(t, v.r, uv[0], MPFR_RNDN);
    *dx = mpfr_get_ld(t, MPFR_RNDN);
    mpfr_add(px, v.cx, t, MPFR_RNDN);
    mpfr_mul_d(t, v.r, uv[1], MPFR_RNDN);
    *dy = mpfr_get_ld(t, MPFR_RNDN);
    mpfr_add(py, v.cy, t, MPFR_RNDN);
    mpfr_clear(t);
}

// A power of two near the radius: the scale of the derivative.
long double derivative_scale(const view_numbers &v)
{
    return scalbnl(1.0L, (int)mpfr_get_exp(v.r));
}

} // namespace

TEST(PerturbOracle, RebasedLongDoubleAgreesWithMpfrAtDepth)
{
    const deep_view views[] = {misiurewicz_400, misiurewicz_1000, misiurewicz_4000,
                               minibrot_252, minibrot_5796};
    for (const deep_view &d : views)
    {
        view_numbers v;
        view_open(&v, d);
        oracle::orbit o = oracle::reference(v.cx, v.cy, v.prec, d.period ? d.period : d.maxiter);
        mpfr_t px, py;
        mpfr_inits2(v.prec, px, py, (mpfr_ptr)0);
        int escaped = 0;
        // MPFR costs: a few pixels at the deepest view
        int count = d.mpfr_samples;
        for (int k = 0; k < count; ++k)
        {
            long double dx, dy;
            sample_point(v, samples[k], px, py, &dx, &dy);
            pert_cpu_pixel want = pert_cpu_iterate(px, py, v.prec, d.maxiter, 1.0);
            oracle::pixel got = oracle::plain(o, dx, dy, d.maxiter, true, derivative_scale(v));
            EXPECT_EQ(want.escaped, got.escaped) << d.name << " sample " << k;
            if (want.escaped && got.escaped)
            {
                EXPECT_NEAR(want.iters, got.smooth, 1e-3) << d.name << " sample " << k;
                escaped += 1;
            }
        }
        // the view has both escaping and non-escaping samples
        EXPECT_GT(escaped, 0) << d.name;
        EXPECT_LT(escaped, count) << d.name;
        mpfr_clears(px, py, (mpfr_ptr)0);
        view_close(&v);
    }
}

namespace
{

long double ld_abs(long double x, long double y)
{
    return hypotl(x, y);
}

struct ld_entry
{
    long double ax, ay, bx, by, r;
};

ld_entry as_long_double(const bla_table *t, int level, int64_t j)
{
    if (t->number == bla_number_double)
    {
        const bla_entry *e = bla_at(t, level, j);
        return ld_entry{e->a.x, e->a.y, e->b.x, e->b.y, e->r};
    }
    const bla_entry_fe *e = bla_at_fe(t, level, j);
    return ld_entry{ldexpl(e->a.x, e->a.e), ldexpl(e->a.y, e->a.e), ldexpl(e->b.x, e->b.e),
                    ldexpl(e->b.y, e->b.e), ldexpl(e->r.m, e->r.e)};
}

double uniform(uint64_t *state)
{
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return (double)(*state >> 11) * (1.0 / 9007199254740992.0);
}

// The samples' image: 64 x 36 pixels, whose tolerance the engine's tables get.
const int image_height = 36;

// Builds the table of the view's orbit in the number type its depth needs,
// with the tolerance of the samples' image.
bool build_for(bla_table *t, const oracle::orbit &o, const view_numbers &v, bool de,
               int first_level)
{
    // the offsets reach the image corners: 16:9 at most
    mpfr_t cmax;
    mpfr_init2(cmax, 53);
    mpfr_mul_d(cmax, v.r, 2.04, MPFR_RNDU);
    floatexp fcmax = fe_from_mpfr(cmax);
    mpfr_clear(cmax);
    double tolerance = bla_tolerance(2.0 / image_height, 2.04);
    if (bla_double_suffices(fcmax))
    {
        return bla_build_double(t, o.zd.data(), o.length, fe_to_double(fcmax), de, tolerance,
                                first_level, 0);
    }
    return bla_build_floatexp(t, o.zfe.data(), o.length, fcmax, de, tolerance, first_level, 0);
}

} // namespace

TEST(Bla, StepsAgreeWithIterationWithinTheClaimedError)
{
    const deep_view views[] = {misiurewicz_400, misiurewicz_4000, minibrot_252};
    for (const deep_view &d : views)
    {
        view_numbers v;
        view_open(&v, d);
        oracle::orbit o = oracle::reference(v.cx, v.cy, v.prec, 5000);
        long double cmax = mpfr_get_ld(v.r, MPFR_RNDN) * 2.04L;
        for (int de = 0; de < 2; ++de)
        {
            bla_table t;
            ASSERT_TRUE(build_for(&t, o, v, de != 0, 0)) << d.name;
            EXPECT_EQ(d.floatexp ? bla_number_floatexp : bla_number_double, t.number)
                << d.name;
            uint64_t rng = 99;
            int checked = 0, long_steps = 0;
            for (int level = 0; level < t.levels; ++level)
            {
                int l = 1 << level;
                for (int sample = 0; sample < 24; ++sample)
                {
                    int64_t j = (int64_t)(uniform(&rng) * (double)t.count[level]);
                    ld_entry e = as_long_double(&t, level, j);
                    if (!(e.r > 0))
                    {
                        continue;
                    }
                    int m0 = 1 + (int)(j << level);
                    // a deviation inside the radius and an offset inside cmax
                    double phase = 6.283185307179586 * uniform(&rng);
                    long double zr = e.r * (0.05 + 0.949 * uniform(&rng));
                    long double zx = zr * cosl(phase), zy = zr * sinl(phase);
                    phase = 6.283185307179586 * uniform(&rng);
                    long double cr = cmax * uniform(&rng);
                    long double cx = cr * cosl(phase), cy = cr * sinl(phase);
                    // the derivative scaled by cmax, as the iteration keeps it
                    long double jx = 1e3L * uniform(&rng), jy = -jx / 3;
                    // the step
                    long double sx = e.ax * zx - e.ay * zy + e.bx * cx - e.by * cy;
                    long double sy = e.ax * zy + e.ay * zx + e.bx * cy + e.by * cx;
                    long double tjx = e.ax * jx - e.ay * jy + e.bx * cmax;
                    long double tjy = e.ax * jy + e.ay * jx + e.by * cmax;
                    // the iteration, and the error bound of the step:
                    // l eps (|A| |z| + sum_i |A_l..A_i+1| |c|), the sum taken
                    // backwards from the partial products
                    long double x = zx, y = zy, dx = jx, dy = jy;
                    std::vector<long double> partial((size_t)l + 1, 1.0L);
                    for (int i = 0; i < l; ++i)
                    {
                        long double Zx = o.x[(size_t)(m0 + i)], Zy = o.y[(size_t)(m0 + i)];
                        long double wx = Zx + x, wy = Zy + y;
                        long double ndx = 2 * (wx * dx - wy * dy) + cmax;
                        dy = 2 * (wx * dy + wy * dx);
                        dx = ndx;
                        long double nx = 2 * (Zx * x - Zy * y) + (x * x - y * y) + cx;
                        y = 2 * (Zx * y + Zy * x) + 2 * x * y + cy;
                        x = nx;
                        partial[(size_t)i + 1] = 2 * ld_abs(Zx, Zy);
                    }
                    long double bsum = 0, tail = 1;
                    for (int i = l; i >= 1; --i)
                    {
                        bsum += tail;
                        tail *= partial[(size_t)i];
                    }
                    long double amag = ld_abs(e.ax, e.ay);
                    // twice the first-order bound covers the rounding of
                    // the coefficients and the second-order terms
                    long double bound = 2 * l * t.tolerance * (amag * zr + bsum * cr);
                    long double err = ld_abs(sx - x, sy - y);
                    EXPECT_LE(err, bound) << d.name << " de " << de << " level " << level
                                          << " j " << j;
                    if (de)
                    {
                        long double jbound =
                            2 * l * t.tolerance * (amag * ld_abs(jx, jy) + bsum * cmax) * 2;
                        EXPECT_LE(ld_abs(tjx - dx, tjy - dy), jbound)
                            << d.name << " derivative, level " << level << " j " << j;
                    }
                    checked += 1;
                    long_steps += level >= 6;
                }
            }
            // valid steps exist, and long ones where the view is deep
            EXPECT_GT(checked, 40) << d.name;
            if (d.skip > 2)
            {
                EXPECT_GT(long_steps, 0) << d.name;
            }
            bla_table_end(&t);
        }
        view_close(&v);
    }
}

TEST(Bla, SingleStepsAndMergesFollowThePublishedFormulas)
{
    // single steps: A = 2 Z_m, B = 1, r = 2 eps |Z_m|, eps the image's tolerance
    view_numbers v;
    view_open(&v, minibrot_252);
    oracle::orbit o = oracle::reference(v.cx, v.cy, v.prec, 600);
    bla_table t;
    ASSERT_TRUE(build_for(&t, o, v, false, 0));
    const bla_entry *e = bla_at(&t, 0, 10);
    double Zx = o.zd[22], Zy = o.zd[23];
    EXPECT_DOUBLE_EQ(2 * Zx, e->a.x);
    EXPECT_DOUBLE_EQ(2 * Zy, e->a.y);
    EXPECT_EQ(1.0, e->b.x);
    EXPECT_EQ(0.0, e->b.y);
    EXPECT_DOUBLE_EQ(bla_tolerance(2.0 / image_height, 2.04), t.tolerance);
    EXPECT_DOUBLE_EQ(2 * t.tolerance * hypot(Zx, Zy), e->r);
    // with distance estimates the radius halves
    bla_table u;
    ASSERT_TRUE(build_for(&u, o, v, true, 0));
    EXPECT_DOUBLE_EQ(e->r / 2, bla_at(&u, 0, 10)->r);
    // merging: the second level's radius is the published formula
    const bla_entry *x = bla_at(&t, 0, 0), *y = bla_at(&t, 0, 1), *xy = bla_at(&t, 1, 0);
    double cmax = mpfr_get_d(v.r, MPFR_RNDN) * 2.04;
    double room = (y->r - hypot(x->b.x, x->b.y) * cmax) / hypot(x->a.x, x->a.y);
    EXPECT_DOUBLE_EQ(room < x->r ? (room > 0 ? room : 0) : x->r, xy->r);
    EXPECT_DOUBLE_EQ(y->a.x * x->a.x - y->a.y * x->a.y, xy->a.x);
    EXPECT_DOUBLE_EQ(y->a.x * x->b.x - y->a.y * x->b.y + y->b.x, xy->b.x);
    bla_table_end(&t);
    bla_table_end(&u);
    view_close(&v);
}

TEST(Bla, StoredLevelsMatchTheFullTreeAndPackIntoTheTextureLayout)
{
    view_numbers v;
    view_open(&v, misiurewicz_1000);
    oracle::orbit o = oracle::reference(v.cx, v.cy, v.prec, 3000);
    bla_table full, part;
    ASSERT_TRUE(build_for(&full, o, v, true, 0));
    ASSERT_TRUE(build_for(&part, o, v, true, 3));
    ASSERT_EQ(bla_number_floatexp, full.number);
    EXPECT_EQ(full.levels, part.levels);
    EXPECT_EQ(0, part.count[2]);
    EXPECT_EQ((int64_t)(3000 - 1) >> 3, part.count[3]);
    for (int level = 3; level < full.levels; ++level)
    {
        ASSERT_EQ(full.count[level], part.count[level]);
        for (int64_t j = 0; j < full.count[level]; ++j)
        {
            const bla_entry_fe *a = bla_at_fe(&full, level, j), *b = bla_at_fe(&part, level, j);
            bool same = a->a.x == b->a.x && a->a.y == b->a.y && a->a.e == b->a.e &&
                        a->b.x == b->b.x && a->b.y == b->b.y && a->b.e == b->b.e &&
                        a->r.m == b->r.m && a->r.e == b->r.e;
            ASSERT_TRUE(same) << "level " << level << " j " << j;
        }
    }
    // the packed texture data holds the entries where the layout says
    int rows = bla_texture_rows(&part);
    EXPECT_EQ((part.entries + 2047) / 2048, rows);
    EXPECT_EQ((size_t)rows * 2048 * 48, bla_texture_bytes(&part));
    std::vector<uint32_t> ab((size_t)rows * 2048 * 8), r((size_t)rows * 2048 * 4);
    bla_pack(&part, ab.data(), r.data());
    int64_t i = part.offset[4] + 7;
    const bla_entry_fe *e = bla_at_fe(&part, 4, 7);
    double bx;
    uint64_t bits = (uint64_t)ab[(size_t)i * 8 + 4] | ((uint64_t)ab[(size_t)i * 8 + 5] << 32);
    memcpy(&bx, &bits, 8);
    EXPECT_EQ(e->b.x, bx);
    float rm;
    memcpy(&rm, &r[(size_t)i * 4], 4);
    EXPECT_LE((double)rm, e->r.m);
    EXPECT_GT((double)rm, e->r.m * (1 - 1e-7));
    EXPECT_EQ(e->r.e, (int32_t)r[(size_t)i * 4 + 1]);
    EXPECT_EQ(e->a.e, (int32_t)r[(size_t)i * 4 + 2]);
    EXPECT_EQ(e->b.e, (int32_t)r[(size_t)i * 4 + 3]);
    bla_table_end(&full);
    bla_table_end(&part);
    view_close(&v);
}

TEST(Bla, TableIterationAgreesWithTheOracleAndSkipsIterations)
{
    const deep_view views[] = {misiurewicz_400, misiurewicz_1000, misiurewicz_4000,
                               minibrot_252,    minibrot_5796,    minibrot_69804};
    for (const deep_view &d : views)
    {
        view_numbers v;
        view_open(&v, d);
        oracle::orbit o = oracle::reference(v.cx, v.cy, v.prec, d.period ? d.period : d.maxiter);
        for (int de = 0; de < 2; ++de)
        {
            bla_table t;
            ASSERT_TRUE(build_for(&t, o, v, de != 0, 0)) << d.name;
            mpfr_t px, py;
            mpfr_inits2(v.prec, px, py, (mpfr_ptr)0);
            int64_t steps = 0, iterations = 0;
            for (const auto &uv : samples)
            {
                long double dx, dy;
                sample_point(v, uv, px, py, &dx, &dy);
                long double s = derivative_scale(v);
                oracle::pixel want = oracle::plain(o, dx, dy, d.maxiter, true, s);
                oracle::pixel got;
                if (t.number == bla_number_double)
                {
                    got = oracle::with_table(o, &t, oracle::dc{(double)dx, (double)dy},
                                             d.maxiter, true, oracle::dc{(double)s, 0});
                }
                else
                {
                    mpfr_t a, b;
                    mpfr_inits2(64, a, b, (mpfr_ptr)0);
                    mpfr_set_ld(a, dx, MPFR_RNDN);
                    mpfr_set_ld(b, dy, MPFR_RNDN);
                    fecomplex c = fec_from_mpfr(a, b);
                    mpfr_set_ld(a, s, MPFR_RNDN);
                    mpfr_set_zero(b, 1);
                    fecomplex fs = fec_from_mpfr(a, b);
                    mpfr_clears(a, b, (mpfr_ptr)0);
                    got = oracle::with_table(o, &t, c, d.maxiter, true, fs);
                }
                EXPECT_EQ(want.escaped, got.escaped) << d.name << " " << uv[0] << " " << uv[1];
                if (want.escaped && got.escaped)
                {
                    EXPECT_NEAR(want.smooth, got.smooth, 1e-3) << d.name;
                    EXPECT_NEAR(1.0, got.de / want.de, 1e-3) << d.name;
                }
                steps += got.steps;
                iterations += got.n;
            }
            // the table does the work: far fewer loop turns than iterations
            EXPECT_LT(steps * d.skip, iterations) << d.name << " de " << de;
            printf("%s, DE %d: %lld loop turns for %lld iterations\n", d.name, de,
                   (long long)steps, (long long)iterations);
            mpfr_clears(px, py, (mpfr_ptr)0);
            bla_table_end(&t);
        }
        view_close(&v);
    }
}
