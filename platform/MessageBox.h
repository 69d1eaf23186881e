// A message for the player that must not be missed: always logged, and shown in a
// box on a real display. Headless runs (tests, servers) never block on it.
#pragma once

namespace platform
{

struct PlatformWindow;

// Blocks until the player closes the box when one is shown. `owner` may be nullptr.
void MessageBox(const char* title, const char* text, PlatformWindow* owner = nullptr);

} // namespace platform
