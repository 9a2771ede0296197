



// Counts the live points of one tile of POINTS_TILE x POINTS_TILE pixels, and
// those that still need drawing (live, or escaped in the last step and due for
// their copy), so that the host can leave tiles that need no drawing out of
// every later step of the pass.
uniform ivec2 size;
uniform uint stepno;

layout(location = 0) out vec4 count;

void main()
{
  ivec2 t = ivec2(gl_FragCoord.xy) * POINTS_TILE;
  float live = 0.0;
  float pending = 0.0;
  for (int j = t.y; j < min(t.y + POINTS_TILE, size.y); ++j)
  {
    for (int i = t.x; i < min(t.x + POINTS_TILE, size.x); ++i)
    {
      uvec4 s = texelFetch(state_s, ivec2(i, j), 0);
      if (status_of(s) == STATUS_LIVE)
      {
        live += 1.0;
      }
      else if (!status_settled(s, stepno + 1u))
      {
        pending += 1.0;
      }
    }
  }
  count = vec4(live, pending, 0.0, 0.0);
}
