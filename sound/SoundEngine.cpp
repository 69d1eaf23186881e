// The sound engine's shutdown.
#include "sound/SoundEngine.h"

CSoundEngine gSoundEngine;

void CSoundEngine::ShutdownSound()
{
    // No sound device is opened before the sound thread exists, so there is nothing to
    // stop or release.
    m_soundInitialized = false;
}
