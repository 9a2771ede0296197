



// Keeps the perturbation points that have not escaped (e <= 0) and are not proven
// interior (n >= 0), in order.
layout(points) in;
layout(points, max_vertices = 1) out;

in dvec4 cne1[1];
in float live1[1];
out dvec4 cne;
#ifdef DE
in dvec4 zdz1[1];
out dvec4 zdz;
#else
in dvec2 zdz1[1];
out dvec2 zdz;
#endif
in double err1[1];
out double err;

void main()
{
  if (live1[0] > 0.5)
  {
    cne = cne1[0];
    zdz = zdz1[0];
    err = err1[0];
    EmitVertex();
    EndPrimitive();
  }
}
