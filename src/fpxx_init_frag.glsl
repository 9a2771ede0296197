



// Seeding of the perturbation method, drawn into every state set. A pixel is
// part of the pass when it is the first pass, or when it escaped glitched in
// the previous one (a NaN glitch count counts as glitched); its point starts
// at iteration `iters` with the deviation and derivative deviation given by
// the series approximation at its parameter offset d from the reference.
// Other pixels are settled as not part of the pass.
//
// The coefficients come either as doubles (abcuvw), or, when they are beyond
// the range of doubles, as mantissas with binary exponents (scaled): each
// term m * 2^e * d^j is then formed as m * (d / 2^dexp)^j scaled by
// 2^(e + j dexp), so that no intermediate leaves the double range.
uniform sampler2D seeds;
uniform double radius;
uniform dvec2 center;
uniform int pass;
uniform bool interior_view;
uniform int iters;
uniform bool scaled;
uniform dvec2 abcuvw[6];
uniform int exponents[6];
uniform int dexp;

layout(location = 0) out uvec4 o_z;
#ifdef DE
layout(location = 1) out uvec4 o_dz;
#endif
layout(location = OUT_S) out uvec4 o_s;

// x 2^e, as a product by powers of two rather than ldexp, which llvmpipe
// gets wrong for a vector with a zero part; e is split in halves so that each
// power stays within the double range wherever the result does.
dvec2 scaled_by(dvec2 x, int e)
{
  int h = e / 2;
  return (x * ldexp(1.0LF, h)) * ldexp(1.0LF, e - h);
}

// a d + b d^2 + c d^3 for the coefficients from index k on.
dvec2 series(int k, dvec2 d, dvec2 d2, dvec2 d3)
{
  if (!scaled)
  {
    return (cmul(abcuvw[k], d) + cmul(abcuvw[k + 1], d2)) + cmul(abcuvw[k + 2], d3);
  }
  dvec2 m = scaled_by(d, -dexp);
  dvec2 m2 = csqr(m);
  dvec2 m3 = cmul(m, m2);
  dvec2 t1 = scaled_by(cmul(abcuvw[k], m), exponents[k] + dexp);
  dvec2 t2 = scaled_by(cmul(abcuvw[k + 1], m2), exponents[k + 1] + 2 * dexp);
  dvec2 t3 = scaled_by(cmul(abcuvw[k + 2], m3), exponents[k + 2] + 3 * dexp);
  return (t1 + t2) + t3;
}

void main()
{
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 seed = texelFetch(seeds, p, 0);
  bool glitched = !(seed.w == 0.0);
  bool escaped = seed.z > 0.0;
  o_z = uvec4(0u);
#ifdef DE
  o_dz = uvec4(0u);
#endif
  if (!(pass == 0 || (escaped && glitched)))
  {
    o_s = uvec4(0u, status_word(STATUS_IDLE, SEEDED_SETTLED), 0u, 0u);
    return;
  }
  // a view wholly inside the main cardioid or the period-2 disc, as the
  // host found for the first pass: every point is interior from the start
  if (interior_view)
  {
    o_s = uvec4(0u, status_word(STATUS_INTERIOR, SEEDED_SETTLED), 0u, 0u);
    return;
  }
  dvec2 d = radius * dvec2(seed.xy) + center;
  dvec2 d2 = csqr(d);
  dvec2 d3 = cmul(d, d2);
  o_z = complex_pack(series(0, d, d2, d3));
#ifdef DE
  o_dz = complex_pack(series(3, d, d2, d3));
#endif
  o_s = uvec4(uint(iters), STATUS_LIVE, 0u, 0u);
}
