// The scene's host for the game's dialogs, unset until start-up installs it.
#include "scene/SceneDialogHost.h"

#include <atomic>

namespace scenedialogs
{
std::atomic<const ISceneDialogHost*> gHost{nullptr};
} // namespace scenedialogs

void SetSceneDialogHost(const ISceneDialogHost* host)
{
    scenedialogs::gHost.store(host);
}

const ISceneDialogHost* GetSceneDialogHost()
{
    return scenedialogs::gHost.load();
}
