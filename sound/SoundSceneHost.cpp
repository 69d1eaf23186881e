// The sound engine's scene host, unset until start-up installs it.
#include "sound/SoundSceneHost.h"

#include "core/HostSlot.h"

namespace
{
THostSlot<ISoundSceneHost> sSoundSceneHost;
} // namespace

void SetSoundSceneHost(const ISoundSceneHost* host)
{
    sSoundSceneHost.Install(host);
}

const ISoundSceneHost* GetSoundSceneHost()
{
    return sSoundSceneHost.Get();
}
