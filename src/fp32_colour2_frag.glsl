



// Draws the colour image into the window, filtered through its mipmaps.
uniform sampler2D rgb;

smooth in vec2 t;

layout(location = 0, index = 0) out vec4 c;

void main()
{
  c = vec4(texture(rgb, t).rgb, 1.0);
}
