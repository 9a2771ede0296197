



// Result texel of an escaped point: smooth iteration count, distance estimate
// in pixels, final angle, and 0 for the glitch count.
uniform float loger2;
uniform float pxs;

flat in vec4 cne;
#ifdef DE
flat in vec4 zdz;
#else
flat in vec2 zdz;
#endif

layout(location = 0, index = 0) out vec4 ida;

void main()
{
  vec2 z = zdz.xy;
  float z2 = cmag2(z);
  float logz2 = log(z2);
  // clamped so that the count stays strictly between n and n + 1
  float i = 1.0 + cne.z - clamp(log2(logz2 / loger2), 0.00001, 0.99999);
#ifdef DE
  vec2 dz = zdz.zw;
  float dz2 = cmag2(dz);
  float d = logz2 * sqrt(z2 / dz2) * pxs;
#else
  float d = 0.0;
#endif
  float a = atan(z.y, z.x);
  ida = vec4(i, d, a, 0.0);
}
