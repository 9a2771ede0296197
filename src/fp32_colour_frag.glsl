// Colours the result texture, one fragment per texel: the exterior through
// the palette ramp by the smooth count (or the final angle), darkened near
// the boundary by the distance estimate and shaded by the slope of the
// count; the interior in its colour; glitches highlighted or, with
// MASK_GLITCHES, masked. The formulas are written out in colour.h.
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
  // no integer division: software rasterisers run it lane by lane
  int i0 = min(int(i), n - 1);
  int i1 = i0 + 1 == n ? 0 : i0 + 1;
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

vec3 colour(ivec2 it, vec4 ida)
{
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
      float s = smoothstep(0.0, 0.25, abs(fract(4.0 * ida.z / TAU + 0.5) - 0.5));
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
      vec3 normal = normalize(vec3(-16.0 * g, 1.0));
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
  // one fragment per texel: the viewport is the image
  ivec2 size = textureSize(ida0, 0);
  ivec2 it = ivec2(gl_FragCoord.xy);
  vec4 ida = texelFetch(ida0, it, 0);
  if (!update && ida.x <= 0.0)
  {
    discard;
  }
#ifdef MASK_GLITCHES
  // A glitch (unless shown) takes the mean colour of the clean texels of the
  // 3 x 3 block around it, or its own when there is none. One call site of
  // colour() in a loop: software rasterisers pay for every inlined copy.
  bool mask = ida.w != 0.0 && !errs;
  vec3 sum = vec3(0.0);
  int count = 0;
  for (int k = 0; k < (mask ? 10 : 1); ++k)
  {
    bool own = !mask || k == 9;
    if (k == 9 && count > 0)
    {
      break;
    }
    ivec2 q = own ? it : it + ivec2(k % 3 - 1, k / 3 - 1);
    vec4 v = own ? ida : texelFetch(ida0, clamp(q, ivec2(0), size - ivec2(1)), 0);
    if (own || (inside(q, size) && v.w == 0.0))
    {
      sum += colour(q, v);
      count += 1;
    }
  }
  vec3 rgb = sum / float(count);
#else
  // an image without glitches, or the glitch display
  vec3 rgb = colour(it, ida);
#endif
  c = vec4(rgb, 1.0);
}
