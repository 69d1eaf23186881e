// ISoundSceneHost: what the sound engine asks of the scene above it: the scene's list of
// emitters, whether the game is in play, and the sound keys of the objects' running
// animations, played once a pass. The application installs it at start-up; until then
// the sound engine behaves as if there were no scene: emitters join no list, no sound keys
// play.
#pragma once

#include <cstdint>

class CGameTime;
class CSoundEngine;
class CSoundStub;

class ISoundSceneHost
{
public:
    virtual ~ISoundSceneHost() = default;
    // Puts the emitter on the scene's list of emitters (once), and takes it off again.
    virtual void AddStub(CSoundStub* stub) const = 0;
    virtual void RemoveStub(CSoundStub* stub) const = 0;
    // The game runs and is not loading: a wave first read now stalls the play.
    virtual bool IsGameInPlay() const = 0;
    // Sound thread, once a pass before the sources are placed: plays the sound keys the
    // emitters' animations passed since the engine's last update.
    virtual void PlayAnimationSounds(CSoundEngine& engine, const CGameTime& time) const = 0;
};

// The host the sound engine asks; null uninstalls it. Not owned.
void SetSoundSceneHost(const ISoundSceneHost* host);
const ISoundSceneHost* GetSoundSceneHost();
