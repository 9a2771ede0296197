// Seeding of the rebasing path, drawn into every state set: a pixel is part
// of the pass when it is the first pass, or when it escaped glitched in the
// previous one (a NaN glitch count counts as glitched); its point starts at
// reference index 0 and iteration 0 with z = 0 and J = 0. Other pixels are
// settled as not part of the pass.
uniform sampler2D seeds;
uniform int pass;
uniform bool interior_view;

layout(location = 0) out uvec4 o_z;
#ifdef DE
layout(location = 1) out uvec4 o_dz;
#endif
layout(location = OUT_S) out uvec4 o_s;
layout(location = OUT_E) out ivec4 o_e;

void main()
{
  vec4 seed = texelFetch(seeds, ivec2(gl_FragCoord.xy), 0);
  bool glitched = !(seed.w == 0.0);
  bool escaped = seed.z > 0.0;
  o_z = uvec4(0u);
#ifdef DE
  o_dz = uvec4(0u);
#endif
  // zero as a floatexp: the smallest exponent (the mantissas are 0)
  o_e = ivec4(-1073741824, -1073741824, 0, 0);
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
  o_s = uvec4(0u, STATUS_LIVE, 0u, 0u);
}
