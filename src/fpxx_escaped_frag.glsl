



// Writes the result texel computed by the geometry stage.
flat in vec4 ida1;

layout(location = 0, index = 0) out vec4 ida;

void main()
{
  ida = ida1;
}
