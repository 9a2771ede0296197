



// Writes the result texel computed by the geometry stage; the glitch count of
// the direct methods is always 0.
flat in vec3 ida1;

layout(location = 0, index = 0) out vec4 ida;

void main()
{
  ida = vec4(ida1, 0.0);
}
