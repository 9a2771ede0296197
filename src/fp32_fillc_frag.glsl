



// Seed record of one pixel: its centre in view units, and the previous
// iteration count and glitch count from the result texture. In a strip of
// the exponential map (map_size.x > 0) the position is the strip's point of
// the pixel instead: map_scale 2^(y / height) (cos, sin)(2 pi x / width), y
// counted from the bottom row (utility.h, expmap_unit).
uniform sampler2D ida0;
uniform ivec2 map_size;
uniform float map_scale;

smooth in vec2 s;
smooth in vec2 t;

layout(location = 0, index = 0) out vec4 o;

void main()
{
  vec4 ida = texture(ida0, s);
  vec2 u = t;
  if (map_size.x > 0)
  {
    vec2 q = floor(gl_FragCoord.xy);
    // the angle in (-pi, pi], where float sine and cosine are accurate
    float turn = q.x / float(map_size.x);
    float a = 6.28318530717958648 * (turn > 0.5 ? turn - 1.0 : turn);
    u = map_scale * exp2(q.y / float(map_size.y)) * vec2(cos(a), sin(a));
  }
  o = vec4(u.x, u.y, ida.x, ida.w);
}
