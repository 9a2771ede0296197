



// Chooses the pixels of this pass (all of them in the first, the escaped but
// glitched ones later), emits their records and marks them not escaped.
layout(points) in;
layout(points, max_vertices = 1) out;

uniform double aspect;
uniform int pass;

in dvec4 cne1[1];
#ifdef DE
in dvec4 zdz1[1];
out dvec4 zdz;
#else
in dvec2 zdz1[1];
out dvec2 zdz;
#endif
in double err1[1];
in vec4 c1[1];
out dvec4 cne;
out double err;
flat out vec4 ida;

void main()
{
  vec4 c = c1[0];
  // a NaN glitch count must count as glitched
  bool glitched = !(c.w == 0.0);
  bool escaped = c.z > 0.0;
  if (pass == 0 || (escaped && glitched))
  {
    cne = cne1[0];
    zdz = zdz1[0];
    err = 0.0;
    ida = vec4(-abs(c.z), 0.0, 0.0, 0.0);
    gl_Position = vec4(float(double(c.x) * aspect), c.y, 0.0, 1.0);
    EmitVertex();
    EndPrimitive();
  }
}
