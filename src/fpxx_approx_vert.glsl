



// Starting state of a point from the series approximation: the deviation (and
// derivative deviation) as cubic polynomials in the parameter offset.
uniform int iters;
#ifdef DE
uniform dvec2 abcuvw[6];
#else
uniform dvec2 abcuvw[3];
#endif

in dvec2 c0;
out dvec4 cne;
#ifdef DE
out dvec4 zdz;
#else
out dvec2 zdz;
#endif
out double err;

void main()
{
  dvec2 d = c0;
  dvec2 d2 = csqr(d);
  dvec2 d3 = cmul(d, d2);
  dvec2 z = (cmul(abcuvw[0], d) + cmul(abcuvw[1], d2)) + cmul(abcuvw[2], d3);
#ifdef DE
  dvec2 dz = (cmul(abcuvw[3], d) + cmul(abcuvw[4], d2)) + cmul(abcuvw[5], d3);
  zdz = dvec4(z, dz);
#else
  zdz = z;
#endif
  cne = dvec4(d, double(iters), 0.0);
  err = 0.0;
}
