



// Marks the pixels chosen for a perturbation pass not escaped in the result
// texture: their previous iteration value made negative or zero, distance,
// angle and glitch count 0. Every other pixel keeps its result.
uniform sampler2D seeds;
uniform int pass;

layout(location = 0) out vec4 o;

void main()
{
  vec4 seed = texelFetch(seeds, ivec2(gl_FragCoord.xy), 0);
  bool glitched = !(seed.w == 0.0);
  bool escaped = seed.z > 0.0;
  if (!(pass == 0 || (escaped && glitched)))
  {
    discard;
  }
  o = vec4(-abs(seed.z), 0.0, 0.0, 0.0);
}
