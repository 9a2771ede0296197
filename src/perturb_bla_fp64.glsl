// Number prelude of perturb_bla with double deviations (GLSL 4.10, after the
// double-precision complex helpers and perturb_bla_fetch): the complex type,
// its arithmetic, and the orbit and table fetches in the double layouts.
#define pbc dvec2
#define pbr double

pbc pb_zero() { return dvec2(0.0); }
pbc pb_one() { return dvec2(1.0, 0.0); }
pbc pb_add(pbc a, pbc b) { return a + b; }
pbc pb_mul(pbc a, pbc b) { return cmul(a, b); }
pbc pb_sqr(pbc a) { return csqr(a); }
pbc pb_twice(pbc a) { return 2.0 * a; }
// |a|^2 < |b|^2 (both far from underflow where it matters: double views)
bool pb_less(pbc a, pbc b) { return cmag2(a) < cmag2(b); }
// |a|^2 as a double
double pb_norm(pbc a) { return cmag2(a); }
// |re a| + |im a| < r
bool pb_inside(pbc a, pbr r) { return abs(a.x) + abs(a.y) < r; }
// |a| as a double, without squaring parts beyond the range
double pb_abs(pbc a)
{
  double m = max(abs(a.x), abs(a.y));
  return m > 0.0 ? m * length(a / m) : 0.0;
}
dvec2 pb_double(pbc a) { return a; }
// m 2^e (a positive threshold)
pbr pb_real(double m, int e) { return m * ldexp(1.0LF, e); }
// the complex number of a uniform pair: double deviations take no exponent
// (the host passes 0 and the value itself)
pbc pb_complex(dvec2 m, int e) { return m; }
#ifdef PB_PERIODICITY
// relative noise of the values, 2^pb_noise_e: the rounding's, or the table
// steps' where larger
uniform int pb_noise_e;
// True when w is back within eps of saved, or within 2^pb_noise_e of the
// size of saved, the noise of the values (periodicity.glsl, which the stage
// programs include).
bool pb_returned(pbc w, pbc saved, pbr eps)
{
  return periodicity_returned_max(w, saved, eps, ldexp(1.0LF, pb_noise_e));
}
#endif

pbc pb_reference(int m)
{
  return pb_texel(pb_orbit, ivec2(m & 4095, m >> 12));
}

pbr pb_radius(ivec2 p)
{
  return packDouble2x32(texelFetch(pb_r, p, 0).xy);
}

void pb_coefficients(ivec2 p, out pbc a, out pbc b)
{
  a = pb_texel(pb_ab, ivec2(2 * p.x, p.y));
  b = pb_texel(pb_ab, ivec2(2 * p.x + 1, p.y));
}
