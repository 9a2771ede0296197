



// A film frame's pixel from its samples x samples coloured samples: their
// mean in linear light, encoded back to sRGB as the colouring stage's values
// are.
uniform sampler2D coloured;
uniform int samples;

layout(location = 0, index = 0) out vec4 o;

vec3 to_linear(vec3 c)
{
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c));
}

vec3 to_srgb(vec3 l)
{
  return mix(l * 12.92, 1.055 * pow(l, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, l));
}

void main()
{
  ivec2 p = ivec2(gl_FragCoord.xy) * samples;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < samples; ++j)
  {
    for (int i = 0; i < samples; ++i)
    {
      sum += to_linear(texelFetch(coloured, p + ivec2(i, j), 0).rgb);
    }
  }
  o = vec4(to_srgb(sum / float(samples * samples)), 1.0);
}
