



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
// L holds every 2^L-th of its texels in both directions: texel (x, y) of the
// level is the strip's (2^L x, 2^L y), so the levels lie on the strip's own
// grid. Between the last texel of a row and the first (round the turn), and
// between the last row of a strip and the first of the next outward, the
// interpolation spans the distance that is really there. Texels of both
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
uniform ivec4 flat_info;          // its width and height at its level, its full side S,
                                  // and that level + 1 (0: not held)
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
  float step = exp2(float(slot.w));
  int a = min(int(floor(x0 / step)), slot.y - 1);
  int b = a + 1;
  float next = float(b) * step;
  if (b >= slot.y)
  {
    b = 0;
    next = float(strip_size.x);
  }
  float f = clamp((x0 - float(a) * step) / (next - float(a) * step), 0.0, 1.0);
  int row = slot.x + clamp(y, 0, slot.z - 1);
  add(g, texelFetch(atlas, ivec2(a, row), 0), w * (1.0 - f));
  add(g, texelFetch(atlas, ivec2(b, row), 0), w * f);
}

// The two texels of one axis of the flat keyframe held that position p (in
// its full pixels) lies between, and how far along: every 2^level-th pixel,
// then the last pixel.
ivec2 flat_pair(float p, int count, float step, float last, out float f)
{
  int a = clamp(int(floor(p / step)), 0, count - 1);
  int b = min(a + 1, count - 1);
  float pa = min(float(a) * step, last), pb = min(float(b) * step, last);
  f = pb > pa ? clamp((p - pa) / (pb - pa), 0.0, 1.0) : 0.0;
  return ivec2(a, b);
}

vec4 flat_sample(vec2 q, float de_scale)
{
  // the flat keyframe is a square about the centre whose pixel centres lie
  // at (2 i + 1 - S) / (S - 2) R_end: the disc of radius R_end, a pixel more
  float side = float(flat_info.z);
  vec2 p = (q * depth_exp2 * (side - 2.0) + side) * 0.5 - 0.5;
  float step = exp2(float(flat_info.w - 1));
  vec2 f;
  ivec2 x = flat_pair(p.x, flat_info.x, step, side - 1.0, f.x);
  ivec2 y = flat_pair(p.y, flat_info.y, step, side - 1.0, f.y);
  gather g = empty();
  add(g, texelFetch(flat_tex, ivec2(x.x, y.x), 0), (1.0 - f.x) * (1.0 - f.y));
  add(g, texelFetch(flat_tex, ivec2(x.y, y.x), 0), f.x * (1.0 - f.y));
  add(g, texelFetch(flat_tex, ivec2(x.x, y.y), 0), (1.0 - f.x) * f.y);
  add(g, texelFetch(flat_tex, ivec2(x.y, y.y), 0), f.x * f.y);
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
  if (k > strips - 1 && flat_info.w != 0)
  {
    // inside the innermost ring
    o = flat_sample(q, flat_de);
    return;
  }
  if (k > last)
  {
    // below what the frame resolves (or no flat keyframe held): the first
    // row of the innermost strip held
    k = last;
    y0 = 0.0;
  }
  if (k < first)
  {
    // beyond the outermost ring held (the frame's corners reach no further)
    k = first;
    y0 = float(strip_size.y) - 0.5;
  }
  int s = k - first;
  ivec4 slot = slots[s];
  float step = exp2(float(slot.w));
  int row = min(int(floor(y0 / step)), slot.z - 1);
  gather g = empty();
  if (row + 1 < slot.z)
  {
    float f = y0 / step - float(row);
    add_row(g, s, row, x0, 1.0 - f);
    add_row(g, s, row + 1, x0, f);
  }
  else if (k > first)
  {
    // between the last row of this strip and the first of the next outward
    float a = float(row) * step;
    float f = clamp((y0 - a) / (float(strip_size.y) - a), 0.0, 1.0);
    add_row(g, s, row, x0, 1.0 - f);
    add_row(g, s - 1, 0, x0, f);
  }
  else
  {
    add_row(g, s, row, x0, 1.0);
  }
  o = result(g, strip_de);
}
