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
// |re z| + |im z| below the step's radius), or else one plain iteration, then
// tests the full value W = Z_m + z for escape and rebases (z = W, m = 0) when
// |W| < |z| or at the orbit's end. The orbit must end where that is safe: at
// a nucleus's period (Z_p near 0), where the reference escapes (the pixels
// still live have left it), or at the iteration limit; a non-periodic orbit
// cut short would make the deviation a value of order 1 that drowns the
// offset c. Texture layouts: the orbit, GL_RGBA32UI, Z_m at
// texel (m % 4096, m / 4096) as two doubles (with floatexp deviations the
// mantissas, the exponents at the same texel of the GL_R32I pb_orbit_e); the
// table as bla.h describes.
uniform int pb_orbit_length; // last orbit index M
uniform int pb_levels;       // table levels (0 without a table)
uniform int pb_first_level;  // lowest stored level
uniform int pb_offset[32];   // first entry of each stored level
uniform int pb_count[32];    // entries of each level
uniform bool pb_rebase;
uniform double pb_er2; // squared escape radius

struct pb_state
{
  pbc z;        // deviation from Z_m
  pbc j;        // derivative, times the scale
  int m;        // reference index
  int n;        // iteration count
  int steps;    // loop turns taken
  bool escaped; // w holds the escaped value
  bool ended;   // without rebasing, the orbit ran out
  dvec2 w;      // full value at escape
};

pb_state pb_start()
{
  return pb_state(pb_zero(), pb_zero(), 0, 0, 0, false, false, dvec2(0.0));
}

// Advances s by at most `turns` loop turns, never past iteration maxn.
// llvmpipe ends a fragment shader's loop after 32768 turns: callers keep
// `turns` below that and continue in another draw.
void pb_iterate(inout pb_state s, pbc c, pbc scale, int maxn, int turns)
{
  for (int t = 0; t < turns && !s.escaped && !s.ended && s.n < maxn; ++t)
  {
    s.steps += 1;
    bool stepped = false;
    if (pb_levels > 0 && s.m >= 1)
    {
      int top = s.m == 1 ? pb_levels - 1 : min(findLSB(s.m - 1), pb_levels - 1);
      for (int level = top; level >= pb_first_level && !stepped; --level)
      {
        int k = (s.m - 1) >> level;
        int l = 1 << level;
        if (k < pb_count[level] && s.n + l <= maxn)
        {
          int i = pb_offset[level] + k;
          ivec2 p = ivec2(i & 2047, i >> 11);
          if (pb_inside(s.z, pb_radius(p)))
          {
            pbc a, b;
            pb_coefficients(p, a, b);
            s.z = pb_add(pb_mul(a, s.z), pb_mul(b, c));
            s.j = pb_add(pb_mul(a, s.j), pb_mul(b, scale));
            s.m += l;
            s.n += l;
            stepped = true;
          }
        }
      }
    }
    if (!stepped)
    {
      pbc zm = pb_reference(s.m);
      s.j = pb_add(pb_twice(pb_mul(pb_add(zm, s.z), s.j)), scale);
      s.z = pb_add(pb_add(pb_twice(pb_mul(zm, s.z)), pb_sqr(s.z)), c);
      s.m += 1;
      s.n += 1;
    }
    pbc zm = pb_reference(s.m);
    pbc w = pb_add(zm, s.z);
    bool end = s.m == pb_orbit_length;
    if (pb_norm(w) > pb_er2)
    {
      s.escaped = true;
      s.w = pb_double(w);
    }
    else if (pb_rebase && (end || pb_less(w, s.z)))
    {
      s.z = w;
      s.m = 0;
    }
    else if (end)
    {
      s.ended = true;
    }
  }
}
