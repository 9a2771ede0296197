



// The per-pixel point state shared by every iterating stage. Each pixel owns
// one texel in each state texture: z and, with DE, dz as complex_pack words,
// and s = (n, status, glitch count, reference index). Stages read the state
// on units 4 to 6.
//
// Where the context has texture barriers (IN_PLACE), there is one set of
// state textures, attached to the framebuffer the steps draw into: each
// fragment reads its own texel and writes that same texel, and the host puts
// a barrier between two draws. A point that stopped is discarded by every
// later step. Without barriers there are two sets: a step reads one and
// writes the other, and a point that stopped is copied once, in the step
// after the one that stopped it, so that both sets agree; from then on every
// step discards it too.
//
// s.y holds the status in its two low bits and, above them, the number of the
// step that last changed it. Live points are rewritten by every step; every
// step reads no more than the s texel of a settled point. The seeding writes
// every set, and marks the points it stops (interior, or not part of this
// pass) with a step number that no step has, so they are settled from the
// start.
#define STATUS_LIVE 0u
#define STATUS_INTERIOR 1u
#define STATUS_ESCAPED 2u
#define STATUS_IDLE 3u

uint status_of(uvec4 s)
{
  return s.y & 3u;
}

// The status word of `status` changed in step `stepno`.
uint status_word(uint status, uint stepno)
{
  return status | (stepno << 2);
}

// The step number of points stopped by the seeding: never followed by a copy.
#define SEEDED_SETTLED 0x3FFFFFFFu

// True when the point stopped (escaped, or proven interior) in step `stepno`.
bool stopped_in(uvec4 s, uint stepno)
{
  return status_of(s) != STATUS_LIVE && (s.y >> 2) == stepno;
}

// True when step `stepno` has nothing to write for the point: it stopped,
// and with two sets its copy (due in the step after it stopped) is done.
bool status_settled(uvec4 s, uint stepno)
{
#ifdef IN_PLACE
  return status_of(s) != STATUS_LIVE;
#else
  return status_of(s) != STATUS_LIVE && !stopped_in(s, stepno - 1u);
#endif
}

// True when the point escaped in step `stepno`.
bool escaped_in(uvec4 s, uint stepno)
{
  return status_of(s) == STATUS_ESCAPED && (s.y >> 2) == stepno;
}

// Colour outputs of a step: the state textures, then the result texture.
#ifdef DE
#define OUT_S 2
#define OUT_RESULT 3
#else
#define OUT_S 1
#define OUT_RESULT 2
#endif

uniform usampler2D state_z;
#ifdef DE
uniform usampler2D state_dz;
#endif
uniform usampler2D state_s;

// True when c lies in the main cardioid or the period-2 disc.
bool interior(complex c)
{
  real y2 = c.y * c.y;
  real x = c.x - 0.25;
  real q = x * x + y2;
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

// Rows of the image when it is a strip of the exponential map, else 0. The
// pixel spacing of such a strip grows with the radius, by 2^(1 / map_rows) a
// row, so the pixels per unit of the plane at row y are pxs / 2^(y / map_rows)
// for the innermost row's pxs.
uniform int map_rows;

real local_pxs(real pxs, float row)
{
  return map_rows > 0 ? pxs * real(exp2(-floor(row) / float(map_rows))) : pxs;
}

// Smooth iteration count of a point escaped at iteration n with value z, in
// [n + 0.00001, n + 0.99999]: products in the stage's precision, logarithms
// in float. Also returns log |z|^2 in logz2.
real smooth_count(uint n, complex z, real loger2, out real logz2)
{
  logz2 = real(log(float(cmag2(z))));
  return 1.0 + real(n) - clamp(real(log2(float(logz2 / loger2))), 0.00001, 0.99999);
}

// The result texel of a perturbed point escaped at iteration n with full value
// z and a derivative of modulus dzabs (0 without distance estimates): smooth
// count, distance estimate (pxs pixels per unit of the derivative's scale),
// final angle and glitch count.
vec4 escape_texel(uint n, complex z, real dzabs, real loger2, real pxs, uint glitch)
{
  real logz2;
  real i = smooth_count(n, z, loger2, logz2);
  real d = dzabs > 0.0 ? logz2 * (sqrt(cmag2(z)) / dzabs) * pxs : 0.0;
  float a = atan(float(z.y), float(z.x));
  return vec4(float(i), float(d), a, float(glitch));
}
