// Message box: a log line first, then SDL's simple message box when there is a display.
#include "platform/MessageBox.h"

#include "platform/Log.h"
#include "platform/Window.h"
#include "platform/WindowInternal.h"

#include <SDL.h>

namespace platform
{

void MessageBox(const char* title, const char* text, PlatformWindow* owner)
{
    const char* shownTitle = title ? title : "";
    const char* shownText = text ? text : "";
    PlatformLog("%s: %s", shownTitle, shownText);
    if (!HasRealDisplay())
    {
        return;
    }
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, shownTitle, shownText, GetSdlWindow(owner)) != 0)
    {
        PlatformLog("Cannot show the message box: %s", SDL_GetError());
    }
}

} // namespace platform
