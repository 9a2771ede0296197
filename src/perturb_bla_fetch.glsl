// Textures of the perturbed iteration with bilinear steps and the fetch of
// two doubles from one texel; goes before the number prelude of perturb_bla
// (perturb_bla_fp64 or perturb_bla_floatexp).
uniform usampler2D pb_orbit;
uniform usampler2D pb_ab;
uniform usampler2D pb_r;

dvec2 pb_texel(usampler2D s, ivec2 p)
{
  uvec4 t = texelFetch(s, p, 0);
  return dvec2(packDouble2x32(t.xy), packDouble2x32(t.zw));
}
