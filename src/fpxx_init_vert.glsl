



// Turns one seed record into a perturbation point: the pixel's parameter
// offset from the reference, computed in double.
uniform double radius;
uniform dvec2 center;

in vec4 c;
out dvec4 cne1;
#ifdef DE
out dvec4 zdz1;
#else
out dvec2 zdz1;
#endif
out double err1;
out vec4 c1;

void main()
{
  dvec2 c0 = radius * dvec2(c.xy) + center;
  cne1 = dvec4(c0, 0.0, 0.0);
#ifdef DE
  zdz1 = dvec4(c0, 0.0, 0.0);
#else
  zdz1 = c0;
#endif
  err1 = 0.0;
  c1 = c;
}
