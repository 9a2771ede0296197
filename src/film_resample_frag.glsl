



// One sample of a film frame from its keyframes: the raw result channels
// (smooth count, distance estimate, angle, glitch count) at the sample's point,
// resampled in the log-polar plane from the strips of the exponential map
// held in the atlas, or from the flat keyframe inside the innermost ring.
//
// The sample at offset q (in units of the frame's radius R) from the centre
// lies at rho = log2(|q| R / R_end) halvings outside the view's radius R_end,
// rho = depth + log2 |q| with depth = whole + phase, and at the angle atan(q).
// Strip k covers rho from strips - 1 - k to strips - k; its texel (x, y) lies
// at rho = strips - 1 - k + y / H and angle 2 pi x / W. A strip held at level
// L is a grid of ceil(W / 2^L) x ceil(H / 2^L) texels spread evenly over it,
// texel (x, y) at ((x + 0.5) W / WL - 0.5, (y + 0.5) H / HL - 0.5) in the
// strip's own texels. A sample between the rows of two strips interpolates
// between the last row of one and the first of the other. Texels of both
// classes are not mixed: the class most of the weight has wins, and only its
// texels are interpolated (the angle and the glitch count are the nearest
// texel's: an angle does not interpolate across its turn).
#define MAX_SLOTS 32
uniform sampler2D atlas;          // the strips held, one above the other
uniform ivec4 slots[MAX_SLOTS];   // per strip from `first`: atlas row, width, height, level
uniform int first, last;          // the strips held
uniform int top;                  // the strip at rho - whole in [0, 1): strips - 1 - whole
uniform int strips;
uniform float phase;              // depth - whole, in [0, 1)
uniform ivec2 strip_size;         // W, H
uniform sampler2D flat_tex;       // the flat keyframe at its level
uniform ivec4 flat_info;          // its width and height at that level, its full side S, held
uniform vec2 frame;               // the frame's width and height in pixels
uniform float samples;            // samples a frame pixel along each axis
uniform float depth_exp2;         // 2^depth while the flat keyframe is held (its scale)

layout(location = 0, index = 0) out vec4 o;

// The accumulated texels of one sample.
struct gather
{
  float escaped_weight, weight;
  vec2 sum; // weighted iters and de of escaped texels
  vec4 best_escaped, best_interior; // the heaviest texel of each class
  float best_e, best_i;             // ... and its weight
};

gather empty()
{
  return gather(0.0, 0.0, vec2(0.0), vec4(0.0), vec4(-1.0, 0.0, 0.0, 0.0), 0.0, 0.0);
}

void add(inout gather g, vec4 t, float w)
{
  g.weight += w;
  if (t.x > 0.0)
  {
    g.escaped_weight += w;
    g.sum += w * t.xy;
    if (w > g.best_e)
    {
      g.best_e = w;
      g.best_escaped = t;
    }
  }
  else if (w > g.best_i)
  {
    g.best_i = w;
    g.best_interior = t;
  }
}

vec4 result(gather g, float de_scale)
{
  if (g.escaped_weight >= 0.5 * g.weight && g.escaped_weight > 0.0)
  {
    vec2 m = g.sum / g.escaped_weight;
    return vec4(m.x, m.y * de_scale, g.best_escaped.zw);
  }
  return g.best_interior;
}

// Adds row y of the strip in slot s at the angle x0 (in the strip's full
// texels, 0 to W) with weight w, interpolated along the row; the last texel
// of the row and the first are neighbours round the turn.
void add_row(inout gather g, int s, int y, float x0, float w)
{
  ivec4 slot = slots[s];
  float x = (x0 + 0.5) * float(slot.y) / float(strip_size.x) - 0.5;
  float x1 = floor(x);
  float f = x - x1;
  int a = int(x1);
  int b = a + 1;
  a = a < 0 ? a + slot.y : a;
  b = b >= slot.y ? b - slot.y : b;
  int row = slot.x + clamp(y, 0, slot.z - 1);
  add(g, texelFetch(atlas, ivec2(a, row), 0), w * (1.0 - f));
  add(g, texelFetch(atlas, ivec2(b, row), 0), w * f);
}

// The position of row y of the strip in slot s, in the strip's full texels.
float row_position(int s, int y)
{
  return (float(y) + 0.5) * float(strip_size.y) / float(slots[s].z) - 0.5;
}

vec4 flat_sample(vec2 q, float de_scale)
{
  // the flat keyframe is a square about the centre whose pixel centres lie
  // at (2 i + 1 - S) / (S - 2) R_end: the disc of radius R_end, a pixel more
  float side = float(flat_info.z);
  vec2 p = (q * depth_exp2 * (side - 2.0) + side) * 0.5 - 0.5;
  vec2 l = (p + 0.5) * vec2(flat_info.xy) / side - 0.5;
  vec2 l0 = floor(l);
  vec2 f = l - l0;
  ivec2 i0 = ivec2(l0);
  ivec2 hi = flat_info.xy - ivec2(1);
  gather g = empty();
  add(g, texelFetch(flat_tex, clamp(i0, ivec2(0), hi), 0), (1.0 - f.x) * (1.0 - f.y));
  add(g, texelFetch(flat_tex, clamp(i0 + ivec2(1, 0), ivec2(0), hi), 0), f.x * (1.0 - f.y));
  add(g, texelFetch(flat_tex, clamp(i0 + ivec2(0, 1), ivec2(0), hi), 0), (1.0 - f.x) * f.y);
  add(g, texelFetch(flat_tex, clamp(i0 + ivec2(1, 1), ivec2(0), hi), 0), f.x * f.y);
  return result(g, de_scale);
}

void main()
{
  // the sample's offset from the centre in units of the frame's radius
  vec2 q = (2.0 * gl_FragCoord.xy / samples - frame) / frame.y;
  float len = max(length(q), 1e-30);
  float rho = phase + log2(len); // halvings outside R_end, less `whole`
  float angle = atan(q.y, q.x);
  float x0 = angle / 6.28318530717958648 * float(strip_size.x);
  if (x0 < 0.0)
  {
    x0 += float(strip_size.x);
  }
  // distance estimates in the keyframes' pixels to the frame's: the strips'
  // spacing 2 pi |q| R / W at the sample against the frame's 2 R / height,
  // the flat keyframe's 2 R_end / (S - 2)
  float strip_de = 3.14159265358979324 * frame.y * len / float(strip_size.x);
  float flat_de = frame.y / (float(flat_info.z - 2) * depth_exp2);
  float band = floor(rho);
  int k = top - int(band);
  float y0 = (rho - band) * float(strip_size.y);
  if (k > strips - 1 || (k == last && last == strips - 1 && y0 < row_position(k - first, 0)))
  {
    // inside the innermost ring, or below its first row held
    if (flat_info.w != 0)
    {
      o = flat_sample(q, flat_de);
      return;
    }
    k = min(k, last);
    y0 = k == last ? row_position(k - first, 0) : y0;
  }
  if (k < first)
  {
    // beyond the outermost ring held (the frame's corners reach no further)
    k = first;
    y0 = float(strip_size.y) - 0.5;
  }
  k = min(k, last);
  int s = k - first;
  float y = (y0 + 0.5) * float(slots[s].z) / float(strip_size.y) - 0.5;
  float ylo = floor(y);
  int row = int(ylo);
  gather g = empty();
  if (row >= 0 && row + 1 < slots[s].z)
  {
    float f = y - ylo;
    add_row(g, s, row, x0, 1.0 - f);
    add_row(g, s, row + 1, x0, f);
  }
  else if (row + 1 >= slots[s].z && k > first)
  {
    // between the last row of this strip and the first of the next outward
    float a = row_position(s, slots[s].z - 1);
    float b = float(strip_size.y) + row_position(s - 1, 0);
    float f = clamp((y0 - a) / (b - a), 0.0, 1.0);
    add_row(g, s, slots[s].z - 1, x0, 1.0 - f);
    add_row(g, s - 1, 0, x0, f);
  }
  else if (row < 0 && k < last)
  {
    // between the first row of this strip and the last of the next inward
    float a = row_position(s + 1, slots[s + 1].z - 1) - float(strip_size.y);
    float b = row_position(s, 0);
    float f = clamp((y0 - a) / (b - a), 0.0, 1.0);
    add_row(g, s + 1, slots[s + 1].z - 1, x0, 1.0 - f);
    add_row(g, s, 0, x0, f);
  }
  else
  {
    add_row(g, s, clamp(row, 0, slots[s].z - 1), x0, 1.0);
  }
  o = result(g, strip_de);
}
