



// One chunk of perturbed iteration: z -> 2 Z z + z^2 + c against the reference
// orbit Z read from the integer texture, counting glitch detections. With a
// reference that repeats with period `period` from iteration periodic_from
// on, a point whose deviation returns within eps after a whole number of
// periods is marked n = -1 (periodicity.glsl): proven interior.
uniform double er2;
uniform int period;
uniform double periodic_from;
uniform double eps;
// With a real reference in a real view, the points of the real axis whose
// offset lies in real_offsets are real parameters in [-2, 1/4]: their orbits
// stay in [-2, 2] forever, so they are marked n = -1 as well.
uniform bool real_axis;
uniform dvec2 real_offsets;
uniform bool escaped;
uniform usampler2D zdz0s;

in dvec4 cne0;
#ifdef DE
in dvec4 zdz0;
out dvec4 zdz;
#else
in dvec2 zdz0;
out dvec2 zdz;
#endif
in double err0;
out dvec4 cne;
out double err;

// Rebuilds the two doubles of one texel bit for bit.
dvec2 fetch(int i, int row)
{
  uvec4 t = texelFetch(zdz0s, ivec2(i, row), 0);
  return dvec2(packDouble2x32(t.xy), packDouble2x32(t.zw));
}

void main()
{
  dvec2 c = cne0.xy;
  double n = cne0.z;
  double e = cne0.w;
  dvec2 z = zdz0.xy;
#ifdef DE
  dvec2 dz = zdz0.zw;
#endif
  if (escaped)
  {
    // The reference has escaped: its later values cannot carry the points
    // still live. A point that escapes at this same iteration is finished
    // as usual (a reference far out escapes at once, and so do all its
    // neighbours). The others are finished here, one iteration on, as
    // escaped and glitched, to be recomputed with another reference; their
    // value only has to give a positive smooth count.
    if (e <= 0.0)
    {
      dvec2 w = z + fetch(0, 0);
      bool gone = cmag2(w) > er2;
      if (!gone)
      {
        w = dvec2(2.0 * sqrt(er2), 0.0);
      }
#ifdef DE
      dz += fetch(0, 1);
      zdz = dvec4(w, dz);
#else
      zdz = w;
#endif
      cne = dvec4(c, gone ? n : n + 1.0, 1.0);
      err = gone ? err0 : err0 + 1.0;
    }
    else
    {
      cne = cne0;
      zdz = zdz0;
      err = err0;
    }
    return;
  }
  if (real_axis && c.y == 0.0 && c.x >= real_offsets.x && c.x <= real_offsets.y && e <= 0.0)
  {
    cne = dvec4(c, -1.0, e);
    zdz = zdz0;
    err = err0;
    return;
  }
  float error = 0.0;
  int j = 0;
  bool check = period > 0 && n >= periodic_from;
  bool proven = false;
  dvec2 saved = z;
  for (int i = 0; i < FPXX_STEP_ITERS; ++i)
  {
    if (!(e <= 0.0) || isnan(e))
    {
      break;
    }
    // the reference values i and 0 of the chunk coincide here
    if (check && i > 0 && i % period == 0)
    {
      proven = proven || periodicity_returned_max(z, saved, eps, 9.094947017729282e-13);
    }
    dvec2 z0 = fetch(i, 0);
#ifdef DE
    dvec2 dz0 = fetch(i, 1);
#endif
    double zz2 = cmag2(z0 + z);
    e = zz2 - er2;
    if (zz2 < cmag2(z0) * 1.0e-6)
    {
      error += 1.0;
    }
    if (!(e <= 0.0) || isnan(e))
    {
      z += z0;
#ifdef DE
      dz += dz0;
#endif
      break;
    }
    j += 1;
#ifdef DE
    dz = 2.0 * (cmul(dz0, z) + cmul(dz, z) + cmul(dz, z0));
#endif
    z = 2.0 * cmul(z0, z) + csqr(z) + c;
  }
  n = proven ? -1.0 : n + double(j);
  cne = dvec4(c, n, e);
#ifdef DE
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
  err = err0 + double(error);
}
