



// Rectangles of pixels given in normalised device coordinates: the fragment
// stage then runs once for each pixel they cover.
layout(location = 0) in vec2 p;

void main()
{
  gl_Position = vec4(p, 0.0, 1.0);
}
