



// Places each escaped perturbation point (e not <= 0, NaN included: isnan
// guards against the test being folded into e > 0) at its own
// pixel with its smooth count, distance estimate, angle and glitch count.
layout(points) in;
layout(points, max_vertices = 1) out;

uniform double loger2;
uniform double pxs;
uniform double radius;
uniform double aspect;
uniform dvec2 center;

in dvec4 cne1[1];
#ifdef DE
in dvec4 zdz1[1];
#else
in dvec2 zdz1[1];
#endif
in double err1[1];
flat out vec4 ida1;

void main()
{
  double e = cne1[0].w;
  if (!(e <= 0.0) || isnan(e))
  {
    // c - center is the pixel's offset from the view centre
    dvec2 p = (cne1[0].xy - center) / radius * dvec2(aspect, 1.0);
    gl_Position = vec4(vec2(p), 0.0, 1.0);
    dvec2 z = zdz1[0].xy;
    double z2 = cmag2(z);
    double logz2 = double(log(float(z2)));
    double i = 1.0 + cne1[0].z - clamp(double(log2(float(logz2 / loger2))), 0.00001, 0.99999);
#ifdef DE
    // Deep views have derivatives beyond 1e154, whose squared modulus would
    // overflow: take |dz| from the derivative scaled by its larger part.
    dvec2 dz = zdz1[0].zw;
    double m = max(abs(dz.x), abs(dz.y));
    double dzabs = m > 0.0 ? m * length(dz / m) : 0.0;
    double d = logz2 * (sqrt(z2) / dzabs) * pxs;
#else
    double d = 0.0;
#endif
    float a = atan(float(z.y), float(z.x));
    ida1 = vec4(float(i), float(d), a, float(err1[0]));
    EmitVertex();
    EndPrimitive();
  }
}
