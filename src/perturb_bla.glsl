// Perturbed iteration with rebasing and bilinear steps: the per-pixel loop of
// the deep-zoom engine, written to be included by its fragment shader after
// a number prelude, perturb_bla_fp64 (double deviations) or
// perturb_bla_floatexp (floatexp deviations, after floatexp_fp64 and
// floatexp_ops), which defines the complex type pbc, the radius type pbr and
// their operations and fetches.
// A pixel's state is its deviation z from the reference value Z_m, its
// derivative J = dW/dc scaled by `scale` (a power of two near the pixel
// spacing), the reference index m and the iteration count n. Each loop turn
// takes the longest stored table step that starts at m and admits z (its
// |re z| + |im z| below the step's radius; found by bisection over the
// levels), or else one plain iteration, then
// tests the full value W = Z_m + z for escape and rebases (z = W, m = 0) when
// |W| < |z|; at the end of a final orbit (pb_final) it wraps: goes on at the
// wrap index n with z + D, D = Z_M - Z_n, the same full value
// Z_n + (z + D) = Z_M + z; at the end of an orbit that is still growing the
// point waits (`waiting`) for the next draw. The derivative is followed only
// with DE. The orbit must end where that is safe: where it has closed the
// cycle that caught it (a lasso: D far below the pixel spacing; programs
// with PB_WRAP, given n and D as uniforms), or with n = 0 and D = Z_M, a
// rebase onto Z_0 = 0 (all that programs without PB_WRAP do at the end): at
// a nucleus's period (Z_p near 0), where the reference escapes (the pixels
// still live have left it), or at the iteration limit; a non-periodic orbit
// cut short would make the deviation a value of order 1 that drowns the
// offset c. Texture layouts: the orbit, GL_RGBA32UI, Z_m at
// texel (m % 4096, m / 4096) as two doubles (with floatexp deviations the
// mantissas, the exponents at the same texel of the GL_R32I pb_orbit_e); the
// table as bla.h describes.
// Plain iterations at most between two looks at the table (see pb_iterate).
#define PB_PLAIN_RUN 16
// Loop turns of a segment: a draw of more turns runs as that many segments
// of this many in a row, each started as a draw of its own would be, so
// that a point's result does not depend on how many turns its draws take
// (the host varies them with the image's progress); see pb_iterate.
#define PB_SEGMENT 64
uniform int pb_orbit_length; // last orbit index M
uniform int pb_levels;       // table levels (0 without a table)
uniform int pb_first_level;  // lowest stored level
uniform int pb_offset[32];   // first entry of each stored level
uniform int pb_count[32];    // entries of each level
uniform bool pb_rebase;
uniform bool pb_final;  // the orbit ends where rebasing is safe; otherwise it
                        // is still growing and points wait at its end
uniform double pb_er2; // squared escape radius
#ifdef PB_WRAP
uniform int pb_wrap;     // index a point at the end of a final orbit goes on at
uniform dvec2 pb_correction_m; // the correction Z_M - Z_wrap added to its
uniform int pb_correction_e;   // deviation there: pb_complex(m, e)
uniform dvec2 pb_wrap_z_m;     // Z_wrap, pb_complex(m, e), as the orbit has it
uniform int pb_wrap_z_e;
#endif
#ifdef PB_PERIODICITY
uniform int pb_period;  // M - pb_wrap when the orbit ends on a cycle (at a
                        // nucleus, Z back at 0, or with a lasso), else 0
uniform double pb_eps_m; // closeness threshold of the periodicity test,
uniform int pb_eps_e;    // pb_eps_m 2^pb_eps_e
#endif

struct pb_state
{
  pbc z;        // deviation from Z_m
  pbc j;        // derivative, times the scale
  int m;        // reference index
  int n;        // iteration count
  int steps;    // loop turns taken
  bool escaped; // w holds the escaped value
  bool ended;   // without rebasing, the orbit ran out
  bool waiting; // at the end of an orbit that is still growing
  bool proven;  // the orbit was caught by an attracting cycle
  dvec2 w;      // full value at escape
  bool kept;    // the periodicity test keeps the full value at a wrap...
  pbc saved;    // ...this one, to compare with the next
};

pb_state pb_start()
{
  return pb_state(pb_zero(), pb_zero(), 0, 0, 0, false, false, false, false, dvec2(0.0), false,
                  pb_zero());
}

// The entry of the step of `level` that starts at index m, or (-1, -1) when
// there is none or it would pass maxn from iteration n.
ivec2 pb_entry(int level, int m, int n, int maxn)
{
  int k = (m - 1) >> level;
  if (k >= pb_count[level] || n + (1 << level) > maxn)
  {
    return ivec2(-1);
  }
  int i = pb_offset[level] + k;
  return ivec2(i & 2047, i >> 11);
}

// True when the step of `level` from m exists and admits z.
bool pb_admits(int level, pbc z, int m, int n, int maxn, out ivec2 p)
{
  p = pb_entry(level, m, n, maxn);
  return p.x >= 0 && pb_inside(z, pb_radius(p));
}

// The longest stored step from m that admits z, or -1. The radii shrink with
// the level at one start (a merged step is valid only where its first half
// is), and so do the entries and the room below maxn: the lowest level
// rejects most points that need a plain iteration at once, the others are
// bisected.
int pb_longest(pbc z, int m, int n, int maxn, out ivec2 p)
{
  int lo = pb_first_level;
  int hi = m == 1 ? pb_levels - 1 : min(findLSB(m - 1), pb_levels - 1);
  if (hi < lo || !pb_admits(lo, z, m, n, maxn, p))
  {
    return -1;
  }
  int best = lo;
  lo += 1;
  while (lo <= hi)
  {
    int level = (lo + hi) >> 1;
    ivec2 q;
    if (pb_admits(level, z, m, n, maxn, q))
    {
      best = level;
      p = q;
      lo = level + 1;
    }
    else
    {
      hi = level - 1;
    }
  }
  return best;
}

// Advances s by at most `turns` loop turns, never past iteration maxn.
// llvmpipe ends a fragment shader's loop after 32768 turns: callers keep
// `turns` below that and continue in another draw.
// Periodicity test, with an orbit that ends on a cycle of period p
// (pb_period: of the nucleus, or of the cycle a lasso closes), which a point
// caught by the same attracting cycle follows: its full values at the whole
// multiples k p of its iteration count (no step passes one) are compared
// with the one kept at the last power of two of k, kept in the state (s.kept,
// s.saved) from draw to draw, since a period may take more loop turns than a
// draw has; one back within the threshold (or within the noise of its size)
// proves the point caught by the cycle, as the comparison of deviations at
// whole periods does on the path with one reference a pass. Rebases do not
// disturb it: they change how the value is held, not the value.
void pb_iterate(inout pb_state s, pbc c, pbc scale, int maxn, int turns)
{
  s.waiting = false;
  // the loop carries the deviation, the derivative and the counters; what
  // ends it is sorted out after it
  pbc z = s.z;
  pbc j = s.j;
  int m = s.m;
  int n = s.n;
  int t = 0;
  bool escaped = false;
  pbc w = pb_zero();
  // plain iterations before the table is looked at again: 1 after a table
  // step or a rebase, twice as many after each look that found no step (a
  // point near a minibrot misses a step now and then, one far from the
  // reference needs plain iterations until its next rebase), at most
  // PB_PLAIN_RUN
  int backoff = 1;
  // steps end at `limit`: the horizon, and with the periodicity test the
  // next whole multiple of the period, where the value is compared
  int limit = maxn;
#ifdef PB_PERIODICITY
  bool kept = s.kept;
  pbc saved = s.saved;
  pbr eps = pb_real(pb_eps_m, pb_eps_e);
  int check = pb_period > 0 ? (n / pb_period + 1) * pb_period : maxn;
  limit = min(maxn, check);
#endif
  // Z_m, fetched once a turn: the value tested after a step is the one the
  // next plain iteration starts from
  pbc zm = m < pb_orbit_length ? pb_reference(m) : pb_zero();
  int segment_end = min(turns, PB_SEGMENT);
  while (t < turns && n < maxn)
  {
    if (t == segment_end)
    {
      // where a draw of PB_SEGMENT turns would have ended: the next segment
      // starts as the next draw would
      segment_end = min(turns, segment_end + PB_SEGMENT);
      backoff = 1;
    }
    if (m >= pb_orbit_length)
    {
      // only where the orbit is still growing: a final end rebases or ends
      s.waiting = true;
      break;
    }
    t += 1;
    int level = -1;
    ivec2 p;
    if (pb_levels > 0 && m >= 1)
    {
      level = pb_longest(z, m, n, limit, p);
    }
    if (level >= 0)
    {
      // a table step: z -> a z + b c, J -> a J + b scale
      pbc a, b;
      pb_coefficients(p, a, b);
      int l = 1 << level;
#ifdef DE
      j = pb_add(pb_mul(a, j), pb_mul(b, scale));
#endif
      z = pb_add(pb_mul(a, z), pb_mul(b, c));
      m += l;
      n += l;
      zm = pb_reference(m);
      w = pb_add(zm, z);
      backoff = 1;
    }
    else
    {
      // plain iterations, z -> (2 Z_m + z) z + c, J -> 2 (Z_m + z) J + scale,
      // until a test below has something to do, the turns run out, the
      // limit or the orbit's end is reached, or, with a table, `backoff` of
      // them have passed; the run stops at the orbit's end by its length, so
      // the loop tests only escape and rebasing, and the full value Z_m + z
      // it tests is the one the derivative's next iteration needs
      int run = min(min(segment_end - t + 1, limit - n), pb_orbit_length - m);
      if (pb_levels > 0)
      {
        run = min(run, backoff);
        backoff = min(2 * backoff, PB_PLAIN_RUN);
      }
      w = pb_add(zm, z);
      int k = 0;
      while (k < run)
      {
#ifdef DE
        j = pb_add(pb_mul(pb_twice(w), j), scale);
#endif
        z = pb_add(pb_mul(pb_add(pb_twice(zm), z), z), c);
        m += 1;
        k += 1;
        zm = pb_reference(m);
        w = pb_add(zm, z);
        if (pb_norm(w) > pb_er2 || pb_less(w, z))
        {
          break;
        }
      }
      n += k;
      t += k - 1;
    }
    bool end = m == pb_orbit_length;
    if (pb_norm(w) > pb_er2)
    {
      escaped = true;
      break;
    }
#ifdef PB_PERIODICITY
    if (n == check)
    {
      // k whole periods: the value is compared with the one kept at the
      // last power of two of k and kept itself at powers of two (Brent's
      // schedule, so that a point whose cycle has a multiple of the period
      // is caught too); one back within the threshold proves the point
      // caught by the attracting cycle
      int k = n / pb_period;
      if (kept && pb_returned(w, saved, eps))
      {
        s.proven = true;
        break;
      }
      if ((k & (k - 1)) == 0)
      {
        saved = w;
        kept = true;
      }
      check += pb_period;
      limit = min(maxn, check);
    }
#endif
    if (pb_rebase && ((end && pb_final) || pb_less(w, z)))
    {
#ifdef PB_WRAP
      if (end && pb_final)
      {
        z = pb_add(pb_complex(pb_correction_m, pb_correction_e), z);
        m = pb_wrap;
        zm = pb_complex(pb_wrap_z_m, pb_wrap_z_e);
      }
      else
#endif
      {
        // without PB_WRAP the wrap is onto index 0, whose correction is Z_M:
        // z + Z_M is w, at hand, as for a rebase (any code here costs every
        // rebase some per cent, hence the variant)
        z = w;
        m = 0;
        zm = pb_zero();
      }
      backoff = 1;
    }
    else if (end)
    {
      s.ended = pb_final;
      s.waiting = !pb_final;
      break;
    }
  }
  s.z = z;
  s.j = j;
  s.m = m;
  s.n = n;
  s.steps += t;
#ifdef PB_PERIODICITY
  s.kept = kept;
  s.saved = saved;
#endif
  if (escaped)
  {
    s.escaped = true;
    s.w = pb_double(w);
  }
}
