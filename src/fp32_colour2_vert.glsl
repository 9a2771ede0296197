



// Full-screen quad with texture coordinates.
in vec4 pt;

smooth out vec2 t;

void main()
{
  t = pt.zw;
  gl_Position = vec4(pt.x, pt.y, 0.0, 1.0);
}
