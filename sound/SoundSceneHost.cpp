// The sound engine's scene host, unset until start-up installs it.
#include "sound/SoundSceneHost.h"

#include <atomic>

namespace soundscenehost
{
std::atomic<const ISoundSceneHost*> gHost{nullptr};
} // namespace soundscenehost

void SetSoundSceneHost(const ISoundSceneHost* host)
{
    soundscenehost::gHost.store(host);
}

const ISoundSceneHost* GetSoundSceneHost()
{
    return soundscenehost::gHost.load();
}
