// IDebugText3DHost: the line of debug text the scene's objects (a group's name) draw into
// the 3D scene with the game's system font. The game installs it at start-up; without it
// nothing is drawn.
#pragma once

class IDebugText3DHost
{
public:
    virtual ~IDebugText3DHost() = default;
    // A white line of debug text at the current world transform's origin, characters
    // `height` high, cut at widthLimit.
    virtual void DrawDebugText3D(const char* text, float height, float widthLimit) const = 0;
};

// The host the scene asks; null uninstalls it. Not owned.
void SetDebugText3DHost(const IDebugText3DHost* host);
const IDebugText3DHost* GetDebugText3DHost();

namespace debugtext3d
{
inline void DrawDebugText3D(const char* text, float height, float widthLimit)
{
    if (const IDebugText3DHost* host = GetDebugText3DHost())
        host->DrawDebugText3D(text, height, widthLimit);
}
} // namespace debugtext3d
