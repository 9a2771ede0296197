



// Up to `iters` iterations of perturbed iteration z -> 2 Z z + z^2 + c for
// the live point of this pixel, against the reference orbit Z (and dZ) at the
// point's own reference index, never beyond `ref_end`, the end of the
// reference chunk computed so far. Glitch detections (|Z + z|^2 below
// 1e-6 |Z|^2) are counted. A point escapes at the index where |Z + z|^2 - er2
// is no longer <= 0 (NaN included) with the full value Z + z; its result
// texel is written at once. With `escaped` set the reference itself has
// escaped: a point that escapes at this same iteration is finished as usual
// (a reference far out escapes at once, and so do all its neighbours), the
// others one iteration on, escaped and glitched, to be recomputed with
// another reference.
uniform sampler2D seeds;
uniform usampler2D orbit;
// The chunk of the orbit the live points iterate through in this step,
// reference indices chunk_base to chunk_base + FPXX_STEP_ITERS - 1, also in a
// uniform block. Every live point of a pass starts at index 0 and all of them
// advance through whole chunks together, so in a step they all stand at
// chunk_base and read the orbit at an index that is the same for every pixel:
// a software rasteriser then loads each value once for all its lanes, where a
// texture lookup is a gather per lane, made through a call that also forces
// every live value of the loop out of registers. A point anywhere else in the
// orbit still iterates through the texture.
layout(std140) uniform orbit_chunk_block
{
#ifdef DE
  dvec4 orbit_chunk[FPXX_STEP_ITERS];
#else
  dvec2 orbit_chunk[FPXX_STEP_ITERS];
#endif
};
uniform uint chunk_base;
uniform double radius;
uniform dvec2 center;
uniform double er2;
uniform double loger2;
uniform double pxs;
uniform bool escaped;
uniform uint ref_end;
uniform int iters;
uniform uint stepno;
// With a reference that repeats with period `period` from iteration
// periodic_from on, a point whose deviation returns within eps after a whole
// number of periods is proven interior (periodicity.glsl).
uniform int period;
uniform double periodic_from;
uniform double eps;
// With a real reference in a real view, the points of the real axis whose
// offset lies in real_offsets are real parameters in [-2, 1/4]: their orbits
// stay in [-2, 2] forever, so they are interior as well.
uniform bool real_axis;
uniform dvec2 real_offsets;

layout(location = 0) out uvec4 o_z;
#ifdef DE
layout(location = 1) out uvec4 o_dz;
#endif
layout(location = OUT_S) out uvec4 o_s;
layout(location = OUT_RESULT) out vec4 ida;

// Z (k = 0) or dZ (k = 1) at reference index i.
dvec2 fetch(uint i, uint k)
{
#ifdef DE
  uint t = 2u * i + k;
#else
  uint t = i;
#endif
  return complex_unpack(texelFetch(orbit, ivec2(int(t % uint(ORBIT_WIDTH)), int(t / uint(ORBIT_WIDTH))), 0));
}

// Z (k = 0) or dZ (k = 1) at index t of the orbit, from the chunk block
// (from_chunk, with t then counted from chunk_base) or from the texture.
dvec2 reference(bool from_chunk, uint t, uint k)
{
  if (from_chunk)
  {
#ifdef DE
    dvec4 r = orbit_chunk[t];
    return k == 0u ? r.xy : r.zw;
#else
    return orbit_chunk[t];
#endif
  }
  return fetch(t, k);
}

// Up to n iterations of the point with state s, deviation z (and dz) and
// parameter offset c, reading the reference from the chunk block
// (from_chunk, for a point at chunk_base) or from the texture. With `check`,
// the deviations are compared at whole periods into the chunk and `proven`
// is set when one returned. Glitch detections are counted in `error`; an
// escape marks s escaped with the full values in z and dz.
//
// The loop carries as little as it can, since SIMD rasterisers blend every
// value a divergent loop writes into its lanes in every iteration: the
// escape only leaves the loop, and the counts, the status and the full
// values follow from the iteration it left at.
void iterate(bool from_chunk, int n, inout uvec4 s, inout dvec2 z, inout dvec2 dz, dvec2 c,
             bool check, inout bool proven, inout uint error)
{
  uint base = from_chunk ? 0u : s.w;
  dvec2 saved = z;
  // the next whole number of periods into the chunk: counted, since an
  // integer remainder in every iteration costs SIMD rasterisers a scalar
  // division per lane
  int whole = period;
  int k = 0;
  for (; k < n; ++k)
  {
    // the reference values k and 0 of the chunk coincide here
    if (k == whole)
    {
      whole += period;
      proven = proven || (check && periodicity_returned_max(z, saved, eps, PERIODICITY_DEVIATION_NOISE));
    }
    dvec2 z0 = reference(from_chunk, base + uint(k), 0u);
#ifdef DE
    dvec2 dz0 = reference(from_chunk, base + uint(k), 1u);
#endif
    double zz2 = cmag2(z0 + z);
    double e = zz2 - er2;
    error += zz2 < cmag2(z0) * 1.0e-6 ? 1u : 0u;
    if (!(e <= 0.0) || isnan(e))
    {
      break;
    }
#ifdef DE
    dz = 2.0 * (cmul(dz0, z) + cmul(dz, z) + cmul(dz, z0));
#endif
    z = 2.0 * cmul(z0, z) + csqr(z) + c;
  }
  s.x += uint(k);
  s.w += uint(k);
  if (k < n)
  {
    z += reference(from_chunk, base + uint(k), 0u);
#ifdef DE
    dz += reference(from_chunk, base + uint(k), 1u);
#endif
    s.y = status_word(STATUS_ESCAPED, stepno);
  }
}

// The result texel of an escaped point; |dz| is taken from dz scaled by its
// larger part, since deep derivatives overflow their squared modulus.
vec4 perturbed_result(uvec4 s, dvec2 z, dvec2 dz)
{
#ifdef DE
  double m = max(abs(dz.x), abs(dz.y));
  double dzabs = m > 0.0 ? m * length(dz / m) : 0.0;
#else
  double dzabs = 0.0;
#endif
  return escape_texel(s.x, z, dzabs, loger2, local_pxs(pxs, gl_FragCoord.y), s.z);
}

void main()
{
  ivec2 p = ivec2(gl_FragCoord.xy);
  uvec4 s = texelFetch(state_s, p, 0);
  if (status_settled(s, stepno))
  {
    discard;
  }
  vec4 seed = texelFetch(seeds, p, 0);
  dvec2 z = complex_unpack(texelFetch(state_z, p, 0));
#ifdef DE
  dvec2 dz = complex_unpack(texelFetch(state_dz, p, 0));
#else
  dvec2 dz = dvec2(0.0);
#endif
  vec4 result = vec4(-abs(seed.z), 0.0, 0.0, 0.0);
  if (status_of(s) == STATUS_ESCAPED)
  {
    // with two sets, the copy in the step after the escape writes the same
    // result again
    result = perturbed_result(s, z, dz);
  }
  else if (status_of(s) == STATUS_INTERIOR)
  {
    // with two sets, the copy in the step after it was proven interior: the
    // same state and the same not-escaped result again (an escaped reference
    // must not turn it into a glitched escape)
  }
  else if (escaped)
  {
    dvec2 w = z + fetch(s.w, 0u);
    bool gone = cmag2(w) > er2;
    if (!gone)
    {
      w = dvec2(2.0 * sqrt(er2), 0.0);
      s.x += 1u;
      s.z += 1u;
    }
    z = w;
#ifdef DE
    dz += fetch(s.w, 1u);
#endif
    s.y = status_word(STATUS_ESCAPED, stepno);
    result = perturbed_result(s, z, dz);
  }
  else if (real_axis && seed.y == 0.0 && center.y == 0.0 &&
           (radius * double(seed.x) + center.x) >= real_offsets.x &&
           (radius * double(seed.x) + center.x) <= real_offsets.y)
  {
    s.y = status_word(STATUS_INTERIOR, stepno);
  }
  else
  {
    dvec2 c = radius * dvec2(seed.xy) + center;
    uint error = 0u;
    bool check = period > 0 && double(s.x) >= periodic_from;
    bool proven = false;
    if (s.w == chunk_base)
    {
      iterate(true, int(min(uint(iters), ref_end - chunk_base)), s, z, dz, c, check, proven, error);
    }
    else
    {
      iterate(false, int(min(uint(iters), ref_end - s.w)), s, z, dz, c, check, proven, error);
    }
    s.z += error;
    if (proven && status_of(s) == STATUS_LIVE)
    {
      s.y = status_word(STATUS_INTERIOR, stepno);
    }
    if (status_of(s) == STATUS_ESCAPED)
    {
      result = perturbed_result(s, z, dz);
    }
  }
  o_z = complex_pack(z);
#ifdef DE
  o_dz = complex_pack(dz);
#endif
  o_s = s;
  ida = result;
}
