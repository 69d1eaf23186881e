// CSoundEngine (gSoundEngine): the sound side of the engine.
#pragma once

class CSoundEngine
{
public:
    CSoundEngine() = default;
    virtual ~CSoundEngine() = default;
    CSoundEngine(const CSoundEngine&) = delete;
    CSoundEngine& operator=(const CSoundEngine&) = delete;

    // Stops the music and releases the sound device; returns once that is done. Nothing
    // when sound was never set up.
    virtual void ShutdownSound();

    bool IsSoundInitialized() const { return m_soundInitialized; }

private:
    bool m_soundInitialized = false;
};

extern CSoundEngine gSoundEngine;
