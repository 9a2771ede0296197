// Passes only the fragments of live points that wait at the end of a
// reference orbit of `pb_end` iterations that is still growing: an
// occlusion query over the covered area then tells the host to extend it.
uniform uint pb_end;

layout(location = 0) out vec4 o;

void main()
{
  uvec4 s = texelFetch(state_s, ivec2(gl_FragCoord.xy), 0);
  if (!(status_of(s) == STATUS_LIVE && s.w >= pb_end))
  {
    discard;
  }
  o = vec4(1.0);
}
