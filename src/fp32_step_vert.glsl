



// One chunk of z -> z^2 + c (and dz -> 2 z dz + 1) in single precision.
// Points in the main cardioid or the period-2 disc are marked n = -1 on their
// first chunk and never iterated, so they never escape; so are points whose
// orbit is caught by an attracting cycle (periodicity.glsl), with eps2 the
// square of the closeness threshold.
uniform float er2;
uniform float eps2;

in vec4 cne0;
out vec4 cne;
#ifdef DE
in vec4 zdz0;
out vec4 zdz;
#else
in vec2 zdz0;
out vec2 zdz;
#endif

bool interior(vec2 c)
{
  float y2 = c.y * c.y;
  float x = c.x - 0.25;
  float q = x * x + y2;
  if (q * (q + x) < 0.25 * y2)
  {
    return true;
  }
  x = c.x + 1.0;
  if (x * x + y2 < 0.0625)
  {
    return true;
  }
  return false;
}

void main()
{
  vec2 c = cne0.xy;
  float n = cne0.z;
  float e = cne0.w;
  vec2 z = zdz0.xy;
#ifdef DE
  vec2 dz = zdz0.zw;
#endif
  if (n == 0.0 && interior(c))
  {
    n = -1.0;
  }
  else if (n >= 0.0)
  {
    int j = 0;
    bool proven = false;
    vec2 saved = z;
    for (int k = 0; k < FP32_STEP_ITERS; ++k)
    {
      if (e <= 0.0)
      {
        j += 1;
#ifdef DE
        dz = 2.0 * cmul(z, dz) + vec2(1.0, 0.0);
#endif
        z = csqr(z) + c;
        e = cmag2(z) - er2;
        if (periodicity_compares(k, FP32_STEP_ITERS))
        {
          // no break: a loop exit per point costs more than finishing the
          // chunk on the cycle
          proven = proven || periodicity_returned(z, saved, eps2);
        }
        else if (periodicity_saves(k, FP32_STEP_ITERS))
        {
          saved = z;
        }
      }
      else
      {
        break;
      }
    }
    n = proven ? -1.0 : n + float(j);
  }
  cne = vec4(c, n, e);
#ifdef DE
  zdz = vec4(z, dz);
#else
  zdz = z;
#endif
}
