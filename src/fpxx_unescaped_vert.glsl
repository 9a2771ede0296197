



// Passes a perturbation point record on to the geometry stage unchanged,
// with whether it stays live: not escaped and not proven interior (n < 0).
in dvec4 cne0;
out dvec4 cne1;
out float live1;
#ifdef DE
in dvec4 zdz0;
out dvec4 zdz1;
#else
in dvec2 zdz0;
out dvec2 zdz1;
#endif
in double err0;
out double err1;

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
  err1 = err0;
}
