



// Keeps the points that have not escaped (e <= 0) and are not proven
// interior (n >= 0), for the next chunk.
layout(points) in;
layout(points, max_vertices = 1) out;

in vec4 cne1[1];
in float live1[1];
out vec4 cne;
#ifdef DE
in vec4 zdz1[1];
out vec4 zdz;
#else
in vec2 zdz1[1];
out vec2 zdz;
#endif

void main()
{
  if (live1[0] > 0.5)
  {
    cne = cne1[0];
    zdz = zdz1[0];
    EmitVertex();
    EndPrimitive();
  }
}
