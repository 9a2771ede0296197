



// Writes the not-escaped mark of a pixel chosen for this pass.
flat in vec4 ida;

layout(location = 0, index = 0) out vec4 o;

void main()
{
  o = ida;
}
