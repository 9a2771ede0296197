



// One triangle over the whole viewport, from the vertex number alone: the
// film's frame passes draw every pixel of their target once.
void main()
{
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  gl_Position = vec4(p, 0.0, 1.0);
}
