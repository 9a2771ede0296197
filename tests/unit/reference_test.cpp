// The first reference of a view: the reference orbit against an independent
// MPFR iteration (on one core and on two), its endings and period
// candidates; Newton's method in perturbation against the nucleus's own
// orbit and the MPFR Newton search of atom.h; the search over slices.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../oracle/newton_oracle.h"
#include "../oracle/perturb_oracle.h"
#include "atom.h"
#include "bla.h"
#include "nucleus.h"
#include "orbit.h"
#include "ref_search.h"
#include "render_options.h"
#include "stopwatch.h"
#include "utility.h"

namespace
{

// A view: centre (a nucleus of `period` to the digits given, or 0), radius.
struct view
{
    const char *name, *cx, *cy, *r;
    int period;
};

// bench/views/minibrot-p5796.olq and minibrot-p537.olq; the period-3
// minibrot near -1.75; 0 + 1i, a Misiurewicz point, whose views show no
// interior
const view p3 = {"period 3", "-1.754877666246692760049508896358528691894606617772793",
                 "0", "1e-9", 3};
const view p5796 = {"period 5796",
                    "-1.759817130804847916624063153713826443789721384653219471392e+00",
                    "1.259331079974965731708170654906450725939286720659579155972e-02",
                    "1.041e-35", 5796};
const view p537 = {
    "period 537",
    "-9.172562811737765847462893788308555859543793428209609152123376397889343035156450819974695341638"
    "473020982574584680581906827175535957448417256212774126954805541351476514651282645661337237620244"
    "485008534981239766115268123332010669088723824708948924642506760540299605813036385073305149500897"
    "496667177311851431703721003601183247842051681729108979889752916903848035966994098803431540816829"
    "336080591192101629027694608310372888167932766727639e-203",
    "1.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000002744358044279093770769794195779793458106223831770068770188425676058653593331653026309"
    "372749680591445540966355310802216388775614582761196675026102608930643601218529438435312745232797"
    "16946178888889673386226498012459544690178893521369e+00",
    "3.79e-403", 537};
const view misiurewicz = {"0 + 1i", "0", "1", "1e-400", 0};

// The view's numbers at the precision the program gives a view.
struct numbers
{
    mpfr_t cx, cy, r;
    explicit numbers(const view &v, mpfr_prec_t extra = 0)
    {
        mpfr_init2(r, 53);
        mpfr_set_str(r, v.r, 10, MPFR_RNDN);
        mpfr_prec_t p = precision_for_radius(r) + extra;
        mpfr_inits2(p, cx, cy, (mpfr_ptr)0);
        mpfr_set_str(cx, v.cx, 10, MPFR_RNDN);
        mpfr_set_str(cy, v.cy, 10, MPFR_RNDN);
    }
    ~numbers()
    {
        mpfr_clears(cx, cy, r, (mpfr_ptr)0);
    }
};

// Starts `o` at (x, y) with no endings but escape, no lasso, no candidates.
void start_plain(struct ref_orbit *o, const mpfr_t x, const mpfr_t y)
{
    ref_orbit_start(o, x, y, oracle::er2, fe_from_double(0), fe_from_double(0), fe_from_double(0));
}

// Extends o to `length` (or its end) without a time limit worth the name.
void extend(struct ref_orbit *o, int64_t length)
{
    int64_t target = length;
    while (!ref_orbit_extend(o, &target, 10.0))
    {
    }
}

} // namespace

TEST(RefOrbit, AgreesWithMpfrIterationOnOneCoreAndOnTwo)
{
    numbers v(p5796, 32);
    oracle::orbit want = oracle::reference(v.cx, v.cy, mpfr_get_prec(v.cx), 3000);
    for (bool two : {false, true})
    {
        SCOPED_TRACE(two ? "two cores" : "one core");
        struct ref_orbit o;
        ref_orbit_begin(&o);
        start_plain(&o, v.cx, v.cy);
        ref_orbit_parallel(&o, two);
        extend(&o, 3000);
        ASSERT_EQ(3000, o.length);
        EXPECT_FALSE(o.final);
        int apart = 0;
        for (int m = 0; m <= 3000; ++m)
        {
            // x^2 - y^2 as (x + y)(x - y) rounds differently: a nucleus's
            // orbit is stable, the two stay within rounding of each other
            double dx = o.zd[2 * m] - (double)want.x[m], dy = o.zd[2 * m + 1] - (double)want.y[m];
            apart += !(fabs(dx) <= 1e-12 && fabs(dy) <= 1e-12);
            fecomplex z = o.zfe[m];
            EXPECT_EQ(o.zd[2 * m], fe_to_double(fec_real(z))) << m;
        }
        EXPECT_EQ(0, apart);
        ref_orbit_end(&o);
    }
    // both ways bit for bit the same arithmetic
    struct ref_orbit a, b;
    ref_orbit_begin(&a);
    ref_orbit_begin(&b);
    start_plain(&a, v.cx, v.cy);
    start_plain(&b, v.cx, v.cy);
    ref_orbit_parallel(&a, false);
    ref_orbit_parallel(&b, true);
    extend(&a, 2000);
    extend(&b, 2000);
    EXPECT_TRUE(mpfr_equal_p(a.zx, b.zx) && mpfr_equal_p(a.zy, b.zy));
    ref_orbit_end(&a);
    ref_orbit_end(&b);
}

TEST(RefOrbit, EndsWhereItReturnsEscapesOrClosesACycleAndNamesPeriodCandidates)
{
    struct
    {
        const char *name, *x, *y;
        bool returned, escaped, lasso;
        int64_t length; // where it ends; for a lasso its period
    } cases[] = {
        // the nucleus of period 3, to 50 digits: back at 0 after 3
        {"nucleus", "-1.754877666246692760049508896358528691894606617772793", "0", true, false,
         false, 3},
        // beyond the set: escapes
        {"exterior", "1", "0", false, true, false, 0},
        // inside the period-3 bulb, 1e-3 from its nucleus: caught by its cycle
        {"bulb", "-1.754", "0", false, false, true, 3},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        mpfr_t x, y;
        mpfr_inits2(200, x, y, (mpfr_ptr)0);
        mpfr_set_str(x, c.x, 10, MPFR_RNDN);
        mpfr_set_str(y, c.y, 10, MPFR_RNDN);
        struct ref_orbit o;
        ref_orbit_begin(&o);
        // returns where |Z| < 2^-100 |dZ/dc|; a lasso within 2^-60
        ref_orbit_start(&o, x, y, oracle::er2, fe_make(0.5, -200), fe_make(0.5, -60),
                        fe_from_double(0));
        extend(&o, 100000);
        EXPECT_TRUE(o.final);
        EXPECT_EQ(c.returned, o.returned);
        EXPECT_EQ(c.escaped, o.escaped);
        EXPECT_EQ(c.lasso, o.lasso);
        if (c.returned)
        {
            EXPECT_EQ(c.length, o.length);
        }
        if (c.lasso)
        {
            EXPECT_EQ(c.length, o.length - o.wrap);
            // the correction is Z_M - Z_wrap, far below the tolerance
            EXPECT_LT(fe_cmp_abs(fec_real(o.correction), fe_make(0.5, -60)), 0);
        }
        ref_orbit_end(&o);
        mpfr_clears(x, y, (mpfr_ptr)0);
    }
    // a disc of radius 1e-6 around a point 1e-7 from the nucleus of period 3
    // covers 0 at iteration 3 first: the extension stops right after it
    mpfr_t x, y;
    mpfr_inits2(200, x, y, (mpfr_ptr)0);
    mpfr_set_str(x, "-1.7548775", 10, MPFR_RNDN);
    mpfr_set_zero(y, 1);
    struct ref_orbit o;
    ref_orbit_begin(&o);
    ref_orbit_start(&o, x, y, oracle::er2, fe_from_double(0), fe_from_double(0),
                    fe_from_double(1e-6));
    int64_t target = 1000;
    ref_orbit_extend(&o, &target, 10.0);
    EXPECT_EQ(3, o.candidate);
    EXPECT_EQ(3, o.length);
    ref_orbit_end(&o);
    mpfr_clears(x, y, (mpfr_ptr)0);
}

TEST(Nucleus, NewtonInPerturbationFindsTheNucleusMpfrNewtonFinds)
{
    struct
    {
        const view *v;
        double offset; // of the start from the nucleus, in radii
        bool fe;
    } cases[] = {{&p3, 0.3, false}, {&p3, 0.3, true}, {&p5796, 0.2, false},
                 {&p5796, 0.2, true}, {&p537, 0.25, true}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.v->name) + (c.fe ? ", floatexp" : ", double"));
        numbers v(*c.v, 40);
        // the start: the centre moved along the diagonal
        mpfr_t x, y;
        mpfr_inits2(mpfr_get_prec(v.cx), x, y, (mpfr_ptr)0);
        mpfr_mul_d(x, v.r, c.offset, MPFR_RNDN);
        mpfr_add(y, v.cy, x, MPFR_RNDN);
        mpfr_add(x, v.cx, x, MPFR_RNDN);
        struct ref_orbit o;
        ref_orbit_begin(&o);
        start_plain(&o, x, y);
        extend(&o, c.v->period);
        floatexp pixel = fe_mul(fe_from_mpfr(v.r), fe_from_double(2.0 / 36));
        struct nucleus_search s;
        nucleus_start(&s, c.v->period, fe_mul(fe_from_mpfr(v.r), fe_from_double(2)),
                      fe_mul(pixel, fe_from_double(0x1p-24)), c.fe);
        enum nucleus_status status = nucleus_run(&s, &o, 0);
        ASSERT_EQ(nucleus_found, status);
        EXPECT_LT(s.steps, 20);
        // the nucleus: the start plus d, far within a pixel of the true one
        mpfr_t nx, ny;
        mpfr_inits2(mpfr_get_prec(x) + 64, nx, ny, (mpfr_ptr)0);
        fec_to_mpfr(nx, ny, s.d);
        mpfr_add(nx, nx, x, MPFR_RNDN);
        mpfr_add(ny, ny, y, MPFR_RNDN);
        floatexp left = newton_left(nx, ny, c.v->period, 2 * mpfr_get_prec(nx));
        EXPECT_LT(fe_cmp(left, fe_mul(pixel, fe_from_double(0x1p-20))), 0)
            << fe_to_double(fe_div(left, pixel)) << " of a pixel";
        // the size estimate, 1 / |beta L^2|, on the scale of the MPFR search's
        // (the distance from the nucleus to the bond of the period-doubling)
        if (c.v->period < 1000)
        {
            mpfr_t ax, ay, az;
            mpfr_inits2(mpfr_get_prec(x), ax, ay, (mpfr_ptr)0);
            mpfr_init2(az, 53);
            mpfr_set(ax, nx, MPFR_RNDN);
            mpfr_set(ay, ny, MPFR_RNDN);
            ASSERT_EQ(1, muatom(c.v->period, ax, ay, az));
            double ratio = fe_to_double(fe_div(s.size, fe_from_mpfr(az)));
            EXPECT_GT(ratio, 0.5);
            EXPECT_LT(ratio, 2.0);
            mpfr_clears(ax, ay, az, (mpfr_ptr)0);
        }
        // a nucleus farther than the limit is not taken
        nucleus_start(&s, c.v->period, fe_mul(fe_from_mpfr(v.r), fe_from_double(0.01)),
                      fe_mul(pixel, fe_from_double(0x1p-24)), c.fe);
        EXPECT_EQ(nucleus_failed, nucleus_run(&s, &o, 0));
        mpfr_clears(nx, ny, x, y, (mpfr_ptr)0);
        ref_orbit_end(&o);
    }
}

namespace
{

// Runs the search of a view of 64 x 36 pixels in slices of `seconds`.
void search(struct ref_search *s, const view &v, bool rebase, double seconds, int *slices)
{
    struct render_options o;
    render_options_init(&o);
    o.width = 64;
    o.height = 36;
    numbers n(v);
    mpfr_set_prec(o.centerx, mpfr_get_prec(n.cx));
    mpfr_set_prec(o.centery, mpfr_get_prec(n.cx));
    mpfr_set(o.centerx, n.cx, MPFR_RNDN);
    mpfr_set(o.centery, n.cy, MPFR_RNDN);
    mpfr_set(o.radius, n.r, MPFR_RNDN);
    ref_search_start(s, &o, rebase, oracle::er2);
    *slices = 0;
    while (!ref_search_step(s, seconds) && *slices < 1000000)
    {
        *slices += 1;
    }
    render_options_end(&o);
}

} // namespace

TEST(RefSearch, NucleusInViewOrTheCentreWhereTheExteriorIsAllThereIs)
{
    struct
    {
        const view *v;
        bool rebase;
        int period;  // of the nucleus taken, or 0: the centre
        int newtons; // Newton searches at most
    } cases[] = {
        {&p5796, true, 5796, 1},
        {&p537, true, 537, 1},
        // no interior in view: no Newton search, the centre and its orbit
        {&misiurewicz, true, 0, 0},
        // without rebasing any nucleus found serves
        {&p5796, false, 5796, 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.v->name) + (c.rebase ? "" : ", one reference a pass"));
        struct ref_search s;
        ref_search_begin(&s);
        int slices = 0;
        search(&s, *c.v, c.rebase, 10.0, &slices);
        EXPECT_EQ(c.period != 0, s.nucleus);
        EXPECT_EQ(c.period, s.period);
        EXPECT_LE(s.newtons, c.newtons);
        EXPECT_EQ(c.period == 0, s.centre);
        if (c.period)
        {
            numbers n(*c.v);
            floatexp pixel = fe_mul(fe_from_mpfr(n.r), fe_from_double(2.0 / 36));
            floatexp left = newton_left(s.x, s.y, c.period, 2 * mpfr_get_prec(s.x));
            EXPECT_LT(fe_cmp(left, fe_mul(pixel, fe_from_double(0x1p-20))), 0)
                << fe_to_double(fe_div(left, pixel)) << " of a pixel";
        }
        else
        {
            // the orbit the rebasing path takes over is that of the result
            EXPECT_TRUE(mpfr_equal_p(s.x, s.orbit.cx) && mpfr_equal_p(s.y, s.orbit.cy));
            EXPECT_GT(s.orbit.length, 100);
        }
        ref_search_end(&s);
    }
}

TEST(RefSearch, SlicesOfAnySizeGiveTheSameReference)
{
    for (const view *v : {&p5796, &misiurewicz})
    {
        SCOPED_TRACE(v->name);
        struct ref_search whole, sliced;
        ref_search_begin(&whole);
        ref_search_begin(&sliced);
        int slices = 0;
        search(&whole, *v, true, 10.0, &slices);
        // slices far shorter than one orbit piece or Newton step
        search(&sliced, *v, true, 1e-5, &slices);
        EXPECT_GT(slices, 10);
        EXPECT_EQ(whole.nucleus, sliced.nucleus);
        EXPECT_EQ(whole.period, sliced.period);
        EXPECT_TRUE(mpfr_equal_p(whole.x, sliced.x) && mpfr_equal_p(whole.y, sliced.y));
        EXPECT_EQ(whole.orbit.length, sliced.orbit.length);
        ref_search_end(&whole);
        ref_search_end(&sliced);
    }
}
