// Proving points interior during iteration: an orbit caught by an attracting
// cycle returns, after one period, to where it was, and from then on it would
// never escape however long it were iterated.
//
// Method: periodicity checking inside one chunk, Brent-style with a single
// window. The orbit value after the middle iteration of the chunk is saved
// and every later value of the chunk is compared with it, so a cycle of any
// period up to half a chunk is caught in the first chunk after the orbit has
// settled on it. The schedule is chunk-relative and the same for every point:
// it needs no per-point state in the point records, and its branches are
// uniform. Comparing in the second half only keeps the cost of the check (a
// subtraction and a squared modulus) off half of the iterations, which views
// without interior would otherwise pay for nothing.
//
// Why this method and how the threshold keeps escaping points out: a
// converged orbit of an attracting cycle repeats to rounding error, so the
// threshold only has to lie above the rounding noise of the number format.
// An orbit that escapes returns that close only (a) while it lingers near a
// cycle that is not attracting, which needs a parameter closer to the boundary
// than about the threshold, or (b) by chance, with a probability of the order
// of the threshold squared per comparison. The hosts therefore set the
// threshold to a thousandth of the pixel spacing (closer to the boundary is
// below what the image resolves), floored by a few units in the last place of
// the format. The attracting-cycle derivative test needs no threshold, but it
// costs a complex product in every iteration of every point, exterior or not,
// plus a bound on the second derivative to be sound near parabolic points.
//
// The perturbation method compares deviations from the reference, which is
// valid only where the reference itself repeats: its host enables the check
// only for a periodic (nucleus) reference, and the deviations are compared a
// whole number of reference periods apart, where the reference values
// coincide. Deviations of deep views are too small to square, so that
// comparison uses the max norm.
//
// Included by every iteration stage after defining PERIODICITY_REAL and
// PERIODICITY_COMPLEX as its scalar and complex types.

// Iterations of a chunk of `iters` after which the value is saved: those
// compared with it are the rest of the chunk.
int periodicity_saved_after(int iters)
{
  return iters / 2;
}

// True when z lies within the threshold of the saved value (eps2 is the
// threshold squared).
bool periodicity_returned(PERIODICITY_COMPLEX z, PERIODICITY_COMPLEX saved, PERIODICITY_REAL eps2)
{
  PERIODICITY_COMPLEX d = z - saved;
  return dot(d, d) < eps2;
}

// Rounding noise of perturbation deviations relative to their size, 2^-40:
// the `relative` of periodicity_returned_max for both perturbation paths.
#define PERIODICITY_DEVIATION_NOISE 9.094947017729282e-13

// As periodicity_returned in the max norm, with the threshold eps itself, or
// `relative` times the saved value's size where that is larger: perturbation
// deviations can be far larger than the threshold, and their rounding noise
// grows with them.
bool periodicity_returned_max(PERIODICITY_COMPLEX z, PERIODICITY_COMPLEX saved,
                              PERIODICITY_REAL eps, PERIODICITY_REAL relative)
{
  PERIODICITY_COMPLEX d = abs(z - saved);
  PERIODICITY_COMPLEX a = abs(saved);
  return max(d.x, d.y) < max(eps, max(a.x, a.y) * relative);
}
