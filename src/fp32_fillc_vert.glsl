



// Fill quad: covers the viewport and carries each pixel's centre in view
// units (t) and its texture coordinate in the result texture (s).
uniform float aspect;

in vec4 p;

smooth out vec2 s;
smooth out vec2 t;

void main()
{
  s = p.zw;
  t = p.xy;
  gl_Position = vec4(p.x * aspect, p.y, 0.0, 1.0);
}
