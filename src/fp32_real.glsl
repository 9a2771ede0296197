



// Precision prelude of the single-precision stages: a stage written once in
// `real` and `complex` compiles to float arithmetic with this.
#define real float
#define complex vec2
#define PERIODICITY_REAL real
#define PERIODICITY_COMPLEX complex
#define STEP_ITERS FP32_STEP_ITERS

// A complex number in a state texel, bit for bit (z and w unused).
uvec4 complex_pack(vec2 z)
{
  return uvec4(floatBitsToUint(z), 0u, 0u);
}

vec2 complex_unpack(uvec4 t)
{
  return uintBitsToFloat(t.xy);
}
