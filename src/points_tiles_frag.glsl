



// Counts the live points of one row of a tile of POINTS_TILE x POINTS_TILE
// pixels, those stopped in the last step that the next one still draws (their
// copy, with two state sets only), and those proven interior in the last
// step, so that the host can leave tiles that need no drawing out of every
// later step of the pass.
uniform ivec2 size;
uniform uint stepno;

layout(location = 0) out vec4 count;

void main()
{
  // one fragment counts one row of a tile: the target has a row per pixel
  // row, so that the fragments spread over all the rasteriser's threads
  ivec2 t = ivec2(gl_FragCoord.xy) * ivec2(POINTS_TILE, 1);
  float live = 0.0;
  float pending = 0.0;
  float proven = 0.0;
  int j = t.y;
  {
    for (int i = t.x; i < min(t.x + POINTS_TILE, size.x); ++i)
    {
      uvec4 s = texelFetch(state_s, ivec2(i, j), 0);
      if (status_of(s) == STATUS_LIVE)
      {
        live += 1.0;
      }
      else
      {
        if (!status_settled(s, stepno + 1u))
        {
          pending += 1.0;
        }
        if (status_of(s) == STATUS_INTERIOR && stopped_in(s, stepno))
        {
          proven += 1.0;
        }
      }
    }
  }
  count = vec4(live, pending, proven, 0.0);
}
