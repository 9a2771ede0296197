// Extended-exponent numbers: a mantissa of type fereal (from the prelude,
// floatexp_fp32 or floatexp_fp64) and an int exponent. A floatexp is m 2^e
// with 0.5 <= |m| < 1, or zero with the exponent FE_ZERO_EXPONENT; a fecomplex
// is (x + i y) 2^e with max(|x|, |y|) in [0.5, 1), or zero likewise. The same
// operations, in the same order, as the host's floatexp.h; finite values only.
#define FE_ZERO_EXPONENT (-1073741824)

struct floatexp
{
  fereal m;
  int e;
};

struct fecomplex
{
  fereal x;
  fereal y;
  int e;
};

floatexp fe_make(fereal m, int e)
{
  if (m == fereal(0.0))
  {
    return floatexp(fereal(0.0), FE_ZERO_EXPONENT);
  }
  int k = fe_exponent_of(m);
  return floatexp(m * fe_pow2(-k), e + k);
}

fecomplex fec_make(fereal x, fereal y, int e)
{
  fereal s = max(abs(x), abs(y));
  if (s == fereal(0.0))
  {
    return fecomplex(fereal(0.0), fereal(0.0), FE_ZERO_EXPONENT);
  }
  int k = fe_exponent_of(s);
  fereal f = fe_pow2(-k);
  return fecomplex(x * f, y * f, e + k);
}

// The nearest mantissa-type value: infinity above its range, zero below.
fereal fe_to_real(floatexp a)
{
  int k = clamp(a.e, FE_REAL_MIN_EXP, FE_REAL_MAX_EXP + 1);
  int h = k / 2;
  return a.m * fe_pow2(h) * fe_pow2(k - h);
}

floatexp fe_neg(floatexp a)
{
  return floatexp(-a.m, a.e);
}

floatexp fe_add(floatexp a, floatexp b)
{
  if (a.e < b.e)
  {
    floatexp t = a;
    a = b;
    b = t;
  }
  int d = a.e - b.e;
  if (d > FE_SHIFT_MAX)
  {
    return a;
  }
  return fe_make(a.m + b.m * fe_pow2(-d), a.e);
}

floatexp fe_sub(floatexp a, floatexp b)
{
  return fe_add(a, fe_neg(b));
}

floatexp fe_mul(floatexp a, floatexp b)
{
  return fe_make(a.m * b.m, a.e + b.e);
}

floatexp fe_sqr(floatexp a)
{
  return fe_make(a.m * a.m, 2 * a.e);
}

floatexp fe_div(floatexp a, floatexp b)
{
  return fe_make(a.m / b.m, a.e - b.e);
}

// -1, 0 or 1 as a < b, a == b, a > b.
int fe_cmp(floatexp a, floatexp b)
{
  floatexp d = fe_sub(a, b);
  return int(d.m > fereal(0.0)) - int(d.m < fereal(0.0));
}

// -1, 0 or 1 as |a| < |b|, |a| == |b|, |a| > |b|.
int fe_cmp_abs(floatexp a, floatexp b)
{
  if (a.e != b.e)
  {
    return a.e < b.e ? -1 : 1;
  }
  fereal x = abs(a.m);
  fereal y = abs(b.m);
  return int(x > y) - int(x < y);
}

fecomplex fec_neg(fecomplex a)
{
  return fecomplex(-a.x, -a.y, a.e);
}

// Normalises its result in every case, so that an operand may also be a
// product left unnormalised (perturb_bla_floatexp's pb_mul).
fecomplex fec_add(fecomplex a, fecomplex b)
{
  if (a.e < b.e)
  {
    fecomplex t = a;
    a = b;
    b = t;
  }
  int d = a.e - b.e;
  if (d > FE_SHIFT_MAX)
  {
    return fec_make(a.x, a.y, a.e);
  }
  fereal f = fe_pow2(-d);
  return fec_make(a.x + b.x * f, a.y + b.y * f, a.e);
}

fecomplex fec_sub(fecomplex a, fecomplex b)
{
  return fec_add(a, fec_neg(b));
}

fecomplex fec_mul(fecomplex a, fecomplex b)
{
  return fec_make(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x, a.e + b.e);
}

fecomplex fec_sqr(fecomplex a)
{
  return fec_make(a.x * a.x - a.y * a.y, fereal(2.0) * a.x * a.y, 2 * a.e);
}

fecomplex fec_scale(fecomplex a, floatexp s)
{
  return fec_make(a.x * s.m, a.y * s.m, a.e + s.e);
}

// x + i y of two reals.
fecomplex fec_from_floatexp(floatexp x, floatexp y)
{
  int e = max(x.e, y.e);
  int dx = e - x.e;
  int dy = e - y.e;
  fereal mx = dx > FE_SHIFT_MAX ? fereal(0.0) : x.m * fe_pow2(-dx);
  fereal my = dy > FE_SHIFT_MAX ? fereal(0.0) : y.m * fe_pow2(-dy);
  return fec_make(mx, my, e);
}

floatexp fec_real(fecomplex a)
{
  return fe_make(a.x, a.e);
}

floatexp fec_imag(fecomplex a)
{
  return fe_make(a.y, a.e);
}

// |a|^2
floatexp fec_norm(fecomplex a)
{
  return fe_make(a.x * a.x + a.y * a.y, 2 * a.e);
}

// |a|
floatexp fec_abs(fecomplex a)
{
  return fe_make(sqrt(a.x * a.x + a.y * a.y), a.e);
}

// |re a| + |im a|, an upper bound of |a| without squares.
floatexp fec_l1(fecomplex a)
{
  return fe_make(abs(a.x) + abs(a.y), a.e);
}
