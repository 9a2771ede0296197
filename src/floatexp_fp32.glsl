// Prelude of the extended-exponent numbers with float mantissas (GLSL 3.30):
// the mantissa type and its exponent-field helpers. Goes before floatexp_ops.
#define fereal float
#define FE_SHIFT_MAX 32
#define FE_REAL_MIN_EXP (-149)
#define FE_REAL_MAX_EXP 128

// 2^k exactly, for -126 <= k <= 127.
float fe_pow2(int k)
{
  return intBitsToFloat((k + 127) << 23);
}

// The k with |m| = f 2^k, 0.5 <= f < 1, for a normal non-zero m.
int fe_exponent_of(float m)
{
  return ((floatBitsToInt(m) >> 23) & 0xff) - 126;
}
