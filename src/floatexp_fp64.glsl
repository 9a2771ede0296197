// Prelude of the extended-exponent numbers with double mantissas (GLSL 4.10):
// the mantissa type and its exponent-field helpers. Goes before floatexp_ops.
#define fereal double
#define FE_SHIFT_MAX 64
#define FE_REAL_MIN_EXP (-1074)
#define FE_REAL_MAX_EXP 1024

// 2^k exactly, for -1022 <= k <= 1023.
double fe_pow2(int k)
{
  return packDouble2x32(uvec2(0u, uint(k + 1023) << 20));
}

// The k with |m| = f 2^k, 0.5 <= f < 1, for a normal non-zero m.
int fe_exponent_of(double m)
{
  return int((unpackDouble2x32(m).y >> 20) & 0x7ffu) - 1022;
}
