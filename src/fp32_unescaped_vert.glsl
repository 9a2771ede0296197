



// Passes a point record on to the geometry stage unchanged, with whether it
// stays live: not escaped and not proven interior (n < 0).
in vec4 cne0;
out vec4 cne1;
out float live1;
#ifdef DE
in vec4 zdz0;
out vec4 zdz1;
#else
in vec2 zdz0;
out vec2 zdz1;
#endif

void main()
{
  cne1 = cne0;
  // NaN is escaped: isnan keeps the compiler from folding the test into
  // !(e > 0), which NaN passes
  live1 = 0.0;
  if (cne0.w <= 0.0 && !isnan(cne0.w))
  {
    if (cne0.z >= 0.0)
    {
      live1 = 1.0;
    }
  }
  zdz1 = zdz0;
}
