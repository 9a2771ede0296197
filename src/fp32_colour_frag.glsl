



// Colours the result texture, one fragment per texel: interior orange,
// exterior white darkened near the boundary, glitches highlighted or masked.
uniform sampler2D ida0;
uniform bool update;
uniform bool errs;
uniform float thickness;

smooth in vec2 t;

layout(location = 0, index = 0) out vec4 c;

bool inside(ivec2 q, ivec2 size)
{
  return all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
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
    rgb = vec3(1.0, 0.7, 0.0);
  }
  else
  {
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
  return rgb;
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
