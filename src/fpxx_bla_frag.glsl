// Perturbed iteration of the rebasing path: up to `turns` loop turns of
// perturb_bla for the live point of this pixel (table steps when the host
// uploaded a table, plain iterations otherwise), in double or, with
// PB_FLOATEXP, floatexp numbers. The point's state: z and, with DE, the
// derivative J (times 2^pb_exp) in the state textures as mantissas, their
// exponents and the loop turns taken so far in state_e (x: z, y: J, z:
// turns), and s = (n, status, glitch count, reference index m). The pixel's
// offset from the reference is (pb_radius_m u + pb_center) 2^pb_exp, u its
// centre in view units. An
// escaped point keeps its full value W in z as doubles; its result texel is
// written at once and, with two state sets, once more by the copy in the
// next step.
uniform sampler2D seeds;
uniform isampler2D state_e;
uniform dvec2 pb_center;
uniform double pb_radius_m;
uniform int pb_exp;
uniform ivec2 pb_size; // the image in pixels
uniform dvec2 pb_jitter; // sub-pixel offset of the sample, in pixels (0 at the centre)
uniform double loger2;
uniform double pxs; // pixels per unit of the plane, times 2^pb_exp
uniform int turns;
// The iteration count no point passes in this chunk: every point of a chunk
// reaches it (or stops) before the chunk is reported to the completion
// tracker, so that, as with the other methods, a report tells how many
// points escape as all of them go on to the same count.
uniform int horizon;
uniform uint stepno;

layout(location = 0) out uvec4 o_z;
#ifdef DE
layout(location = 1) out uvec4 o_dz;
#endif
layout(location = OUT_S) out uvec4 o_s;
layout(location = OUT_RESULT) out vec4 ida;
layout(location = OUT_E) out ivec4 o_e;
#ifdef PB_PERIODICITY
// the periodicity test's kept value: its mantissas here, its exponent (for
// floatexp deviations) biased in e.w, which is 0 while none is kept
uniform usampler2D state_saved;
layout(location = OUT_SAVED) out uvec4 o_saved;
#define PB_SAVED_BIAS 1073741825
#endif

#ifdef PB_FLOATEXP
pbc pb_unpack(uvec4 t, int e)
{
  dvec2 m = complex_unpack(t);
  return fecomplex(m.x, m.y, e);
}
uvec4 pb_pack(pbc a, out int e)
{
  e = a.e;
  return complex_pack(dvec2(a.x, a.y));
}
pbc pb_scaled(dvec2 m, int e)
{
  return fec_make(m.x, m.y, e);
}
#else
pbc pb_unpack(uvec4 t, int e)
{
  return complex_unpack(t);
}
uvec4 pb_pack(pbc a, out int e)
{
  e = 0;
  return complex_pack(a);
}
// m 2^e; a product rather than ldexp, which llvmpipe gets wrong for a zero
// part (double views have 2^e well inside the range)
pbc pb_scaled(dvec2 m, int e)
{
  return m * ldexp(1.0LF, e);
}
#endif

// The result texel of a point escaped with full value w and derivative j
// (times 2^pb_exp): smooth count, distance estimate in pixels, final angle,
// glitch count.
vec4 bla_result(uvec4 s, dvec2 w, pbc j)
{
#ifdef DE
  double ja = pb_abs(j);
#else
  double ja = 0.0;
#endif
  return escape_texel(s.x, w, ja, loger2, pxs, s.z);
}

void main()
{
  ivec2 p = ivec2(gl_FragCoord.xy);
  uvec4 s = texelFetch(state_s, p, 0);
  if (status_settled(s, stepno))
  {
    discard;
  }
  ivec4 e = texelFetch(state_e, p, 0);
#ifdef PB_PERIODICITY
  uvec4 tsaved = texelFetch(state_saved, p, 0);
#endif
  vec4 seed = texelFetch(seeds, p, 0);
  uvec4 tz = texelFetch(state_z, p, 0);
#ifdef DE
  uvec4 tj = texelFetch(state_dz, p, 0);
#else
  uvec4 tj = uvec4(0u);
#endif
  pbc j = pb_unpack(tj, e.y);
  vec4 result = vec4(-abs(seed.z), 0.0, 0.0, 0.0);
  if (status_of(s) == STATUS_ESCAPED)
  {
    // with two sets, the copy in the step after the escape writes the same
    // result again
    result = bla_result(s, complex_unpack(tz), j);
  }
  else if (status_of(s) == STATUS_INTERIOR)
  {
    // with two sets, the copy in the step after it was proven interior: the
    // same state and the same not-escaped result again
  }
  else
  {
    pb_state q = pb_start();
    q.z = pb_unpack(tz, e.x);
    q.j = j;
    q.m = int(s.w);
    q.n = int(s.x);
    q.steps = e.z;
#ifdef PB_PERIODICITY
    q.kept = e.w != 0;
    q.saved = q.kept ? pb_unpack(tsaved, e.w - PB_SAVED_BIAS) : pb_zero();
#endif
    // the pixel centre in view units (the height spans -1 to 1), exactly
    // rather than from the seed's floats: deep orbits amplify 2^-24 of the
    // view into visibly different counts
    dvec2 u = (2.0LF * (dvec2(gl_FragCoord.xy) + pb_jitter) - dvec2(pb_size)) / double(pb_size.y);
    pbc c = pb_scaled(pb_radius_m * u + pb_center, pb_exp);
    pbc scale = pb_scaled(dvec2(1.0, 0.0), pb_exp);
    pb_iterate(q, c, scale, horizon, turns);
    s.x = uint(q.n);
    s.w = uint(q.m);
    e.z = q.steps;
    if (q.ended)
    {
      // the orbit ran out where it may not be rebased: finished as glitched,
      // to be recomputed with another reference
      q.escaped = true;
      q.w = dvec2(2.0 * sqrt(pb_er2), 0.0);
      s.z += 1u;
    }
    if (q.escaped)
    {
      s.y = status_word(STATUS_ESCAPED, stepno);
      tz = complex_pack(q.w);
      result = bla_result(s, q.w, q.j);
    }
    else
    {
      tz = pb_pack(q.z, e.x);
      if (q.proven)
      {
        s.y = status_word(STATUS_INTERIOR, stepno);
      }
    }
    int je;
    tj = pb_pack(q.j, je);
    e.y = je;
#ifdef PB_PERIODICITY
    int se;
    tsaved = pb_pack(q.saved, se);
    e.w = q.kept ? se + PB_SAVED_BIAS : 0;
#endif
  }
  o_z = tz;
#ifdef DE
  o_dz = tj;
#endif
  o_s = s;
  ida = result;
  o_e = e;
#ifdef PB_PERIODICITY
  o_saved = tsaved;
#endif
}
