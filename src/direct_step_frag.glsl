



// Up to `iters` iterations of z -> z^2 + c (and dz -> 2 z dz + 1) for the
// live point of this pixel, step number `stepno` of the pass; a chunk of
// STEP_ITERS is run as one or more such steps. A point stops at the iteration
// at which |z|^2 - er2 is no longer <= 0 (NaN included): it is marked escaped
// with that n, z and dz, and its result texel is written at once. Live points
// rewrite their not-escaped mark (from the seed); with two state sets an
// escaped point is copied once with the same result; settled points are
// discarded (point_state).
// A point whose orbit is caught by an attracting cycle within the chunk is
// marked interior and stops (periodicity.glsl; eps2 is the square of the
// closeness threshold); a chunk is always run whole by each step. Positions and products are in the stage's precision, the
// logarithms and the angle in float.
uniform sampler2D seeds;
uniform real radius;
uniform complex center;
uniform real er2;
uniform real eps2;
uniform real loger2;
uniform real pxs;
uniform int iters;
uniform uint stepno;

layout(location = 0) out uvec4 o_z;
#ifdef DE
layout(location = 1) out uvec4 o_dz;
#endif
layout(location = OUT_S) out uvec4 o_s;
layout(location = OUT_RESULT) out vec4 ida;

// One iteration of z -> z^2 + c (and dz -> 2 z dz + 1).
void advance(inout complex z, inout complex dz, complex c)
{
#ifdef DE
  dz = 2.0 * cmul(z, dz) + complex(1.0, 0.0);
#endif
  z = csqr(z) + c;
}

// True when z has escaped: |z|^2 - er2 is no longer <= 0, NaN included.
bool escaped_value(complex z)
{
  real e = cmag2(z) - er2;
  return !(e <= 0.0) || isnan(e);
}

// Iterations run between two escape tests: 16 measured faster than 8 and 32
// on llvmpipe in double precision.
#define STEP_BLOCK 16

// Iterates from chunk iteration k on up to iteration `end`, comparing every
// value with `saved` when `compare` is set; returns true when the point
// escapes, with k the escaping iteration and z, dz the escaped values. Most
// iterations run in blocks without a test, since an orbit that has escaped
// stays escaped: with |z| >= 2 and |z| >= |c|, |z^2 + c| >= |z| (|z| - 1)
// >= |z|, which holds past the escape radius when |c| is below it, and from
// the first iteration on when |c| is above it (z starts at 0); beyond that
// the values overflow to infinity or NaN, which the test also catches. So
// the test at the end of a block sees an escape inside it, and that block
// is then run again from its start, one test an iteration, giving the same
// values as a test in every iteration would.
bool iterate_to(inout int k, int end, inout complex z, inout complex dz, complex c, bool compare,
                complex saved, inout bool proven)
{
  for (; k + STEP_BLOCK <= end; k += STEP_BLOCK)
  {
    complex z0 = z;
    complex dz0 = dz;
    bool proven0 = proven;
    for (int b = 0; b < STEP_BLOCK; ++b)
    {
      advance(z, dz, c);
      if (compare)
      {
        // no break: a loop exit per point costs more than finishing the
        // chunk on the cycle
        proven = proven || periodicity_returned(z, saved, eps2);
      }
    }
    if (escaped_value(z))
    {
      z = z0;
      dz = dz0;
      proven = proven0;
      break;
    }
  }
  for (; k < end; ++k)
  {
    advance(z, dz, c);
    if (escaped_value(z))
    {
      return true;
    }
    if (compare)
    {
      proven = proven || periodicity_returned(z, saved, eps2);
    }
  }
  return false;
}

// The result texel of an escaped point.
vec4 escaped_result(uint n, complex z
#ifdef DE
                    , complex dz
#endif
                    )
{
  real z2 = cmag2(z);
  real logz2;
  real i = smooth_count(n, z, loger2, logz2);
#ifdef DE
  real dz2 = cmag2(dz);
  real d = logz2 * sqrt(z2 / dz2) * local_pxs(pxs, gl_FragCoord.y);
#else
  real d = 0.0;
#endif
  float a = atan(float(z.y), float(z.x));
  return vec4(float(i), float(d), a, 0.0);
}

void main()
{
  ivec2 p = ivec2(gl_FragCoord.xy);
  uvec4 s = texelFetch(state_s, p, 0);
  if (status_settled(s, stepno))
  {
    discard;
  }
  uvec4 tz = texelFetch(state_z, p, 0);
#ifdef DE
  uvec4 tdz = texelFetch(state_dz, p, 0);
#endif
  vec4 seed = texelFetch(seeds, p, 0);
  vec4 result = vec4(-abs(seed.z), 0.0, 0.0, 0.0);
  if (status_of(s) == STATUS_LIVE)
  {
    complex c = radius * complex(seed.xy) + center;
    complex z = complex_unpack(tz);
#ifdef DE
    complex dz = complex_unpack(tdz);
#else
    complex dz = complex(0.0);
#endif
    // Two runs, the second half of the chunk comparing with the value saved
    // between them, so that no iteration tests where it is in the chunk: on
    // a SIMD rasteriser every such test costs all lanes.
    bool proven = false;
    int k = 0;
    bool escaped = iterate_to(k, periodicity_saved_after(iters), z, dz, c, false, z, proven);
    if (!escaped)
    {
      complex saved = z;
      escaped = iterate_to(k, iters, z, dz, c, true, saved, proven);
    }
    // the escaping iteration counts
    uint n = s.x + uint(k) + (escaped ? 1u : 0u);
    if (escaped)
    {
      s.y = status_word(STATUS_ESCAPED, stepno);
    }
    if (proven && status_of(s) == STATUS_LIVE)
    {
      s.y = status_word(STATUS_INTERIOR, stepno);
    }
    // the result after the loop: SIMD rasterisers run a branch inside it
    // for all lanes as soon as one lane takes it
    if (status_of(s) == STATUS_ESCAPED)
    {
#ifdef DE
      result = escaped_result(n, z, dz);
#else
      result = escaped_result(n, z);
#endif
    }
    s.x = n;
    tz = complex_pack(z);
#ifdef DE
    tdz = complex_pack(dz);
#endif
  }
  else if (status_of(s) == STATUS_ESCAPED)
  {
    // with two sets, the copy in the step after the escape writes the same
    // result again
    complex z = complex_unpack(tz);
#ifdef DE
    result = escaped_result(s.x, z, complex_unpack(tdz));
#else
    result = escaped_result(s.x, z);
#endif
  }
  o_z = tz;
#ifdef DE
  o_dz = tdz;
#endif
  o_s = s;
  ida = result;
}
