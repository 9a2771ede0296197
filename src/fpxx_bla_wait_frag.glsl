// Passes only the fragments of live points that wait at the end of a
// reference orbit of `pb_end` iterations that is still growing, or that have
// not reached the iteration count `pb_horizon`: an occlusion query over the
// covered area then tells the host to extend the orbit, or that the chunk
// needs more draws.
uniform uint pb_end;
uniform uint pb_horizon;

layout(location = 0) out vec4 o;

void main()
{
  uvec4 s = texelFetch(state_s, ivec2(gl_FragCoord.xy), 0);
  if (!(status_of(s) == STATUS_LIVE && (s.w >= pb_end || s.x < pb_horizon)))
  {
    discard;
  }
  o = vec4(1.0);
}
