



// Seeding of the direct methods, drawn into every state set: a fresh state
// for every pixel (z = dz = 0, n = 0); points of the main cardioid or the period-2 disc are marked
// interior, never iterated and never escaping.
uniform sampler2D seeds;
uniform real radius;
uniform complex center;

layout(location = 0) out uvec4 o_z;
#ifdef DE
layout(location = 1) out uvec4 o_dz;
#endif
layout(location = OUT_S) out uvec4 o_s;

void main()
{
  ivec2 p = ivec2(gl_FragCoord.xy);
  complex c = radius * complex(texelFetch(seeds, p, 0).xy) + center;
  o_z = complex_pack(complex(0.0));
#ifdef DE
  o_dz = complex_pack(complex(0.0));
#endif
  o_s = uvec4(0u, interior(c) ? status_word(STATUS_INTERIOR, SEEDED_SETTLED) : STATUS_LIVE, 0u, 0u);
}
