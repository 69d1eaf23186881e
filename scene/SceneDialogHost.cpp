// The scene's host for the game's dialogs, unset until start-up installs it.
#include "scene/SceneDialogHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<ISceneDialogHost> sSceneDialogHost;
} // namespace

void SetSceneDialogHost(const ISceneDialogHost* host)
{
    sSceneDialogHost.Install(host);
}

const ISceneDialogHost* GetSceneDialogHost()
{
    return sSceneDialogHost.Get();
}
