



// Precision prelude of the double-precision stages: a stage written once in
// `real` and `complex` compiles to double arithmetic with this.
#define real double
#define complex dvec2
#define PERIODICITY_REAL real
#define PERIODICITY_COMPLEX complex
#define STEP_ITERS FP64_STEP_ITERS

// A complex number in a state texel, each double as its two 32-bit words.
uvec4 complex_pack(dvec2 z)
{
  return uvec4(unpackDouble2x32(z.x), unpackDouble2x32(z.y));
}

dvec2 complex_unpack(uvec4 t)
{
  return dvec2(packDouble2x32(t.xy), packDouble2x32(t.zw));
}
