// What the window side needs of the display side: giving a new full-screen window the
// game's display mode. Not for code above the platform layer.
#pragma once

struct SDL_Window;

namespace platform
{

void ApplyGameDisplayMode(SDL_Window* window);

} // namespace platform
