// Colours the result texture, one fragment per texel: the exterior through
// the palette ramp by the smooth count (or the final angle), darkened near
// the boundary by the distance estimate and shaded by the slope of the
// count; the interior in its colour; glitches highlighted or masked. The
// formulas are written out in colour.h.
uniform sampler2D ida0;
uniform bool update;
uniform bool errs;
uniform float thickness;

uniform sampler2D palette; // the periodic ramp, one row
uniform int method;        // 0 smooth, 1 decomposition, 2 field lines
uniform int transfer;      // 0 linear, 1 log
uniform float density;
uniform float offset;
uniform float de_strength;
uniform float slope;
uniform vec3 light;        // unit vector towards the light, z out of the image
uniform vec3 interior;

smooth in vec2 t;

layout(location = 0, index = 0) out vec4 c;

const float TAU = 6.283185307179586;

bool inside(ivec2 q, ivec2 size)
{
  return all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
}

// The ramp at position p (periodic), linear between its texels; a + (b - a) f
// keeps a ramp of one colour exactly that colour.
vec3 ramp(float p)
{
  int n = textureSize(palette, 0).x;
  float x = (p - floor(p)) * float(n);
  float i = floor(x);
  float f = x - i;
  int i0 = int(i) % n;
  int i1 = (i0 + 1) % n;
  vec3 a = texelFetch(palette, ivec2(i0, 0), 0).rgb;
  vec3 b = texelFetch(palette, ivec2(i1, 0), 0).rgb;
  return a + (b - a) * f;
}

// The count of the neighbour at q when it escaped, else `own`.
float count_at(ivec2 q, ivec2 size, float own, out bool ok)
{
  ok = false;
  if (inside(q, size))
  {
    float n = texelFetch(ida0, q, 0).x;
    if (n > 0.0)
    {
      ok = true;
      return n;
    }
  }
  return own;
}

// Central difference of the count along `d`, one-sided where a neighbour is
// missing or did not escape.
float count_slope(ivec2 it, ivec2 d, ivec2 size, float own)
{
  bool okp, okm;
  float p = count_at(it + d, size, own, okp);
  float m = count_at(it - d, size, own, okm);
  return okp && okm ? (p - m) * 0.5 : p - m;
}

vec3 colour(ivec2 it)
{
  vec4 ida = texelFetch(ida0, it, 0);
  bool escaped = ida.x > 0.0;
  bool glitched = ida.w != 0.0;
  vec3 rgb = vec3(1.0);
  float de = 1.0;
  if (!escaped)
  {
    rgb = interior;
  }
  else
  {
    float n = ida.x;
    float p = transfer == 1 ? density * log2(1.0 + n) + offset : density * n / 64.0 + offset;
    if (method == 1 && ida.z < 0.0)
    {
      p += 0.5;
    }
    rgb = ramp(p);
    if (method == 2)
    {
      float s = smoothstep(0.0, 0.2, abs(fract(8.0 * ida.z / TAU + 0.5) - 0.5));
      rgb *= 0.2 + 0.8 * s;
    }
#ifdef DE
    de = tanh(clamp(ida.y * thickness / 2.0, 0.0, 4.0));
#else
    // without distance estimates, the steepness of the iteration count
    // towards the four direct neighbours stands in for one
    ivec2 size = textureSize(ida0, 0);
    ivec2 nbs[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
    for (int k = 0; k < 4; ++k)
    {
      ivec2 q = it + nbs[k];
      if (inside(q, size))
      {
        float nb = texelFetch(ida0, q, 0).x;
        float dist = normalize(vec2(ida.x - nb, 3.0 * thickness)).y;
        de = min(de, dist);
      }
    }
#endif
    if (de_strength != 1.0)
    {
      de = 1.0 + (de - 1.0) * de_strength;
    }
    if (slope != 0.0)
    {
      ivec2 sz = textureSize(ida0, 0);
      vec2 g = vec2(count_slope(it, ivec2(1, 0), sz, n), count_slope(it, ivec2(0, 1), sz, n));
      vec3 normal = normalize(vec3(-g, 1.0));
      float f = clamp(dot(normal, light) / light.z, 0.0, 2.0);
      rgb *= 1.0 + (f - 1.0) * slope;
    }
  }
  if (errs)
  {
    rgb = mix(rgb, vec3(1.0, 0.0, 0.0), tanh(clamp(ida.w / 16.0, 0.0, 4.0)));
    rgb = mix(rgb, vec3(1.0, 0.0, 1.0), tanh(clamp(-ida.w / 16.0, 0.0, 4.0)));
  }
  if (escaped)
  {
    rgb *= (errs && glitched) ? de * 0.9 + 0.1 : de;
  }
  return clamp(rgb, 0.0, 1.0);
}

void main()
{
  ivec2 size = textureSize(ida0, 0);
  ivec2 it = clamp(ivec2(floor(t * vec2(size))), ivec2(0), size - ivec2(1));
  vec4 ida = texelFetch(ida0, it, 0);
  if (!update && ida.x <= 0.0)
  {
    discard;
  }
  vec3 rgb;
  if (ida.w == 0.0 || errs)
  {
    rgb = colour(it);
  }
  else
  {
    // mask a glitch by the mean colour of the clean texels around it
    vec3 sum = vec3(0.0);
    int count = 0;
    for (int dy = -1; dy <= 1; ++dy)
    {
      for (int dx = -1; dx <= 1; ++dx)
      {
        ivec2 q = it + ivec2(dx, dy);
        if (inside(q, size) && texelFetch(ida0, q, 0).w == 0.0)
        {
          sum += colour(q);
          count += 1;
        }
      }
    }
    rgb = count > 0 ? sum / float(count) : colour(it);
  }
  c = vec4(rgb, 1.0);
}
