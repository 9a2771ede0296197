



// Seeding: turns a pixel's seed (its centre in view units) into a fresh
// single-precision point record.
uniform float radius;
uniform vec2 center;

in vec4 c;

out vec4 cne;
#ifdef DE
out vec4 zdz;
#else
out vec2 zdz;
#endif

void main()
{
  cne = vec4(radius * c.xy + center, 0.0, 0.0);
#ifdef DE
  zdz = vec4(0.0);
#else
  zdz = vec2(0.0);
#endif
}
