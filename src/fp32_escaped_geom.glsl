



// Places each escaped point (e not <= 0, so NaN counts as escaped) at the
// centre of its own pixel; the fragment stage computes its values.
layout(points) in;
layout(points, max_vertices = 1) out;

uniform vec2 center;
uniform float radius;
uniform float aspect;

in vec4 cne1[1];
flat out vec4 cne;
#ifdef DE
in vec4 zdz1[1];
flat out vec4 zdz;
#else
in vec2 zdz1[1];
flat out vec2 zdz;
#endif

void main()
{
  float e = cne1[0].w;
  if (!(e <= 0.0) || isnan(e))
  {
    vec2 p = (cne1[0].xy - center) / radius * vec2(aspect, 1.0);
    gl_Position = vec4(p, 0.0, 1.0);
    cne = cne1[0];
    zdz = zdz1[0];
    EmitVertex();
    EndPrimitive();
  }
}
