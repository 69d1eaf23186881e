// ISceneDialogHost: what the scene asks of the game's dialogs: once per frame, after the
// scene's update, the running dialogs take their step and the finished ones go; their
// savegame section follows the object manager's; a deleted scene ends them all. The game
// installs it at start-up; without a dialog system there is nothing to step, save or end.
#pragma once

#include <cstdint>

class ISceneDialogHost
{
public:
    virtual ~ISceneDialogHost() = default;
    virtual void UpdateDialogs() const {}
    // The running dialogs' savegame section (0 writes, any other value reads).
    virtual void SerializeDialogs(int32_t direction) const { (void)direction; }
    // A scene is deleted: every dialog stops and goes.
    virtual void ClearDialogs() const {}
};

// The host the scene asks; null uninstalls it. Not owned.
void SetSceneDialogHost(const ISceneDialogHost* host);
const ISceneDialogHost* GetSceneDialogHost();

// The host's steps; nothing without one.
namespace scenedialogs
{
inline void UpdateDialogs()
{
    if (const ISceneDialogHost* host = GetSceneDialogHost())
        host->UpdateDialogs();
}

inline void SerializeDialogs(int32_t direction)
{
    if (const ISceneDialogHost* host = GetSceneDialogHost())
        host->SerializeDialogs(direction);
}

inline void ClearDialogs()
{
    if (const ISceneDialogHost* host = GetSceneDialogHost())
        host->ClearDialogs();
}
} // namespace scenedialogs
