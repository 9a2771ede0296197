



// Seed record of one pixel: its centre in view units, and the previous
// iteration count and glitch count from the result texture.
uniform sampler2D ida0;

smooth in vec2 s;
smooth in vec2 t;

layout(location = 0, index = 0) out vec4 o;

void main()
{
  vec4 ida = texture(ida0, s);
  o = vec4(t.x, t.y, ida.x, ida.w);
}
