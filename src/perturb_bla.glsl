// Perturbed iteration with rebasing and bilinear steps, in double deviations
// (GLSL 4.10, after the double-precision complex helpers): the per-pixel loop
// of the deep-zoom engine, written to be included by its fragment shader.
// A pixel's state is its deviation z from the reference value Z_m, its
// derivative J = dW/dc scaled by `scale` (a power of two near the pixel
// spacing), the reference index m and the iteration count n. Each loop turn
// takes the longest stored table step that starts at m and admits z (its
// |re z| + |im z| below the step's radius), or else one plain iteration, then
// tests the full value W = Z_m + z for escape and rebases (z = W, m = 0) when
// |W| < |z| or the orbit ends. Texture layouts: the orbit, GL_RGBA32UI, Z_m at
// texel (m % 4096, m / 4096) as two doubles; the table as bla.h describes.
uniform usampler2D pb_orbit;
uniform int pb_orbit_length; // last orbit index M
uniform usampler2D pb_ab;
uniform usampler2D pb_r;
uniform int pb_levels;      // table levels (0 without a table)
uniform int pb_first_level; // lowest stored level
uniform int pb_offset[32];  // first entry of each stored level
uniform int pb_count[32];   // entries of each level
uniform bool pb_rebase;
uniform double pb_er2; // squared escape radius

struct pb_state
{
  dvec2 z;       // deviation from Z_m
  dvec2 j;       // derivative, times the scale
  int m;         // reference index
  int n;         // iteration count
  int steps;     // loop turns taken
  bool escaped;  // w holds the escaped value
  bool ended;    // without rebasing, the orbit ran out
  dvec2 w;       // full value at escape
};

dvec2 pb_texel(usampler2D s, ivec2 p)
{
  uvec4 t = texelFetch(s, p, 0);
  return dvec2(packDouble2x32(t.xy), packDouble2x32(t.zw));
}

dvec2 pb_reference(int m)
{
  return pb_texel(pb_orbit, ivec2(m & 4095, m >> 12));
}

// Advances s by at most `turns` loop turns, never past iteration maxn.
void pb_iterate(inout pb_state s, dvec2 c, double scale, int maxn, int turns)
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
          double r = packDouble2x32(texelFetch(pb_r, p, 0).xy);
          if (abs(s.z.x) + abs(s.z.y) < r)
          {
            dvec2 a = pb_texel(pb_ab, ivec2(2 * p.x, p.y));
            dvec2 b = pb_texel(pb_ab, ivec2(2 * p.x + 1, p.y));
            s.z = cmul(a, s.z) + cmul(b, c);
            s.j = cmul(a, s.j) + b * scale;
            s.m += l;
            s.n += l;
            stepped = true;
          }
        }
      }
    }
    if (!stepped)
    {
      dvec2 zm = pb_reference(s.m);
      s.j = 2.0 * cmul(zm + s.z, s.j) + dvec2(scale, 0.0);
      s.z = 2.0 * cmul(zm, s.z) + csqr(s.z) + c;
      s.m += 1;
      s.n += 1;
    }
    dvec2 w = pb_reference(s.m) + s.z;
    if (cmag2(w) > pb_er2)
    {
      s.escaped = true;
      s.w = w;
    }
    else if (pb_rebase && (s.m == pb_orbit_length || cmag2(w) < cmag2(s.z)))
    {
      s.z = w;
      s.m = 0;
    }
    else if (s.m == pb_orbit_length)
    {
      s.ended = true;
    }
  }
}
