// Number prelude of perturb_bla with floatexp deviations (GLSL 4.10, after
// floatexp_fp64, floatexp_ops and perturb_bla_fetch): the complex type, its
// arithmetic, and the orbit and table fetches in the floatexp layouts (the
// orbit's mantissas as in the double layout, its exponents in the GL_R32I
// texture pb_orbit_e).
#define pbc fecomplex
#define pbr floatexp

uniform isampler2D pb_orbit_e;

pbc pb_zero() { return fecomplex(0.0, 0.0, FE_ZERO_EXPONENT); }
pbc pb_one() { return fecomplex(0.5, 0.0, 1); }
pbc pb_add(pbc a, pbc b) { return fec_add(a, b); }
// The loop uses a product only as an operand of pb_add, which aligns and
// normalises in every case (fec_add): it is left unnormalised (max(|x|, |y|)
// in [0.17, 2), since |a b| = |a| |b| >= 0.25), which changes no value the
// sum takes; the exponent of a product with zero stays the zero exponent or
// above it, so exponent differences cannot overflow.
pbc pb_mul(pbc a, pbc b)
{
  return fecomplex(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x, max(a.e + b.e, FE_ZERO_EXPONENT));
}
pbc pb_sqr(pbc a) { return fec_sqr(a); }
// 2 a: the exponent raised (a zero keeps an exponent far below every other)
pbc pb_twice(pbc a) { return fecomplex(a.x, a.y, a.e + 1); }
// The comparisons and the norm of the loop, several a turn, without
// normalising their operands: a complex value's mantissas have max(|x|, |y|)
// in [0.5, 1), so the sum of their squares lies in [0.25, 2) and that of
// their moduli in [0.5, 2); exponents more than one apart decide alone, and
// otherwise the mantissas, scaled by an exact power of two, do (the same
// answers as comparing the normalised floatexp values).
// |a|^2 < |b|^2
bool pb_less(pbc a, pbc b)
{
  int d = a.e - b.e;
  if (d > 1)
  {
    return false;
  }
  if (d < -1)
  {
    return true;
  }
  return (a.x * a.x + a.y * a.y) * fe_pow2(2 * d) < b.x * b.x + b.y * b.y;
}
// |a|^2 as a double: exact in the range, and far beyond the escape radius
// (or far below 1) outside it
double pb_norm(pbc a)
{
  return (a.x * a.x + a.y * a.y) * fe_pow2(2 * clamp(a.e, -511, 511));
}
// |re a| + |im a| < r, for a radius whose mantissa lies in [0.5, 1) or is 0
// (whatever its exponent: a table's unused entries are zeroed words)
bool pb_inside(pbc a, pbr r)
{
  int d = a.e - r.e;
  if (d > 1)
  {
    return false;
  }
  if (d < -1)
  {
    return r.m > 0.0;
  }
  return (abs(a.x) + abs(a.y)) * fe_pow2(d) < r.m;
}
// |a| as a double (infinite or zero beyond the double range)
double pb_abs(pbc a) { return fe_to_real(fec_abs(a)); }
dvec2 pb_double(pbc a) { return dvec2(fe_to_real(fec_real(a)), fe_to_real(fec_imag(a))); }
// m 2^e (a positive threshold)
pbr pb_real(double m, int e) { return fe_make(m, e); }
// the complex number of a uniform pair, as the host's fecomplex has it
pbc pb_complex(dvec2 m, int e) { return fecomplex(m.x, m.y, e); }
#ifdef PB_PERIODICITY
// relative noise of the values, 2^pb_noise_e: the rounding's, or the table
// steps' where larger
uniform int pb_noise_e;
// True when w is back within eps of saved in the l1 norm (above the max
// norm), or within 2^pb_noise_e of the size of saved, the noise of the values.
bool pb_returned(pbc w, pbc saved, pbr eps)
{
  floatexp d = fec_l1(fec_add(w, fecomplex(-saved.x, -saved.y, saved.e)));
  floatexp a = fec_l1(saved);
  floatexp noise = a.m == 0.0 ? a : floatexp(a.m, a.e + pb_noise_e);
  return fe_cmp(d, fe_cmp(eps, noise) > 0 ? eps : noise) < 0;
}
#endif

pbc pb_reference(int m)
{
  ivec2 p = ivec2(m & 4095, m >> 12);
  dvec2 z = pb_texel(pb_orbit, p);
  return fecomplex(z.x, z.y, texelFetch(pb_orbit_e, p, 0).x);
}

pbr pb_radius(ivec2 p)
{
  uvec4 t = texelFetch(pb_r, p, 0);
  return floatexp(double(uintBitsToFloat(t.x)), int(t.y));
}

void pb_coefficients(ivec2 p, out pbc a, out pbc b)
{
  uvec4 t = texelFetch(pb_r, p, 0);
  dvec2 ma = pb_texel(pb_ab, ivec2(2 * p.x, p.y));
  dvec2 mb = pb_texel(pb_ab, ivec2(2 * p.x + 1, p.y));
  a = fecomplex(ma.x, ma.y, int(t.z));
  b = fecomplex(mb.x, mb.y, int(t.w));
}
