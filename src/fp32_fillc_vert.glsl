



// Fill quad: covers the viewport and carries each pixel's centre in view
// units (t) and its texture coordinate in the result texture (s).
uniform float aspect;
uniform vec2 jitter; // sub-pixel sample offset in view units, (0, 0) for the centre

in vec4 p;

smooth out vec2 s;
smooth out vec2 t;

void main()
{
  s = p.zw;
  t = p.xy + jitter;
  gl_Position = vec4(p.x * aspect, p.y, 0.0, 1.0);
}
