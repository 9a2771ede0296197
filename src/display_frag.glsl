// A frame of the window: the new image where its pixels are known, elsewhere
// the frame shown before, moved and scaled to the new view, and a neutral
// fill where that does not reach.
uniform sampler2D rgb;      // the colour image
uniform sampler2D ida0;     // the result texture: escaped pixels are known
uniform usampler2D state;   // the point state's s words: so are those proven interior
uniform bool have_state;
uniform sampler2D previous; // the frame shown before
uniform int known;          // 0 no pixel of the image, 1 those settled, 2 all
uniform bool moved;         // `previous` shows a view that reaches this one
uniform vec2 window;        // this frame's size in pixels
uniform float scale;        // this view's radius over that of `previous`
uniform vec2 offset;        // (this centre - that centre) / that radius
uniform float previous_aspect; // height / width of `previous`
uniform vec3 fill;
uniform bool count_only;    // nothing is drawn: only the known pixels pass, to be counted

layout(location = 0, index = 0) out vec4 c;

void main()
{
  vec2 t = gl_FragCoord.xy / window;
  bool have = known == 2;
  if (known == 1)
  {
    ivec2 size = textureSize(ida0, 0);
    ivec2 it = clamp(ivec2(t * vec2(size)), ivec2(0), size - ivec2(1));
    have = texelFetch(ida0, it, 0).x > 0.0;
    // the status in the low two bits, 1 for interior (point_state.glsl)
    have = have || (have_state && (texelFetch(state, it, 0).y & 3u) == 1u);
  }
  if (count_only)
  {
    if (!have)
    {
      discard;
    }
    c = vec4(0.0);
    return;
  }
  vec3 colour = fill;
  if (have)
  {
    colour = texture(rgb, t).rgb;
  }
  else if (moved)
  {
    // this pixel's point in units of the earlier radius about its centre
    vec2 u = (2.0 * gl_FragCoord.xy - window) / window.y;
    vec2 v = u * scale + offset;
    vec2 q = 0.5 + 0.5 * vec2(v.x * previous_aspect, v.y);
    if (all(greaterThanEqual(q, vec2(0.0))) && all(lessThanEqual(q, vec2(1.0))))
    {
      colour = texture(previous, q).rgb;
    }
  }
  c = vec4(colour, 1.0);
}
