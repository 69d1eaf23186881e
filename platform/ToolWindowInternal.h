// The video thread's side of the tool windows, called by the window pump, and the SDL
// window behind one. Not for code above the platform layer.
#pragma once

#include "platform/ToolWindow.h"

union SDL_Event;
struct SDL_Window;

namespace platform
{

// Video thread, at the start of every PumpMessages: creates, places, shows, presents and
// destroys the SDL windows as their owners asked.
void ServiceToolWindows();
// Video thread: true when the event belongs to a tool window; it is then forwarded to
// the window's owner (or dropped) and must not reach the game's windows.
bool ForwardToolWindowEvent(const SDL_Event& event);
// Video thread, before the video system stops: the SDL windows go; windows still alive
// get new ones once the video system runs again.
void ReleaseToolWindowsForVideoShutdown();

// nullptr until the video thread has made it, and for a dead window.
SDL_Window* GetToolWindowSdlWindow(const ToolWindow* window);

} // namespace platform
