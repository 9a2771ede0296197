// Anti-aliasing: one sample's colour image decoded to linear light, added
// into the float accumulator by blending (ONE, ONE); with `resolve` the
// accumulator's mean encoded back to sRGB instead, for the colour image.
uniform sampler2D source; // the colour image, or the accumulator when resolving
uniform bool resolve;
uniform float count;      // samples in the accumulator

smooth in vec2 t;

layout(location = 0, index = 0) out vec4 c;

vec3 srgb_to_linear(vec3 v)
{
  return mix(v / 12.92, pow((v + 0.055) / 1.055, vec3(2.4)), greaterThan(v, vec3(0.04045)));
}

vec3 linear_to_srgb(vec3 v)
{
  return mix(12.92 * v, 1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, greaterThan(v, vec3(0.0031308)));
}

void main()
{
  ivec2 size = textureSize(source, 0);
  ivec2 it = clamp(ivec2(floor(t * vec2(size))), ivec2(0), size - ivec2(1));
  vec3 v = texelFetch(source, it, 0).rgb;
  if (resolve)
  {
    c = vec4(linear_to_srgb(clamp(v / count, 0.0, 1.0)), 1.0);
  }
  else
  {
    c = vec4(srgb_to_linear(v), 1.0);
  }
}
