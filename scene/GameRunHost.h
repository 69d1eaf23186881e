// IGameRunHost: what the world model and the actors ask of the game's run: its state and
// pause while a scene or savegame loads, its part of a savegame, the cutscene in play, the
// background loader, and the references it holds to objects being deleted. The game
// installs it at start-up; until then the world behaves as if there were no game: nothing
// runs, pauses or plays and a savegame has no game part.
#pragma once

#include <cstdint>

class CBaseObject;

// Game states (SetState).
constexpr int32_t GAME_STATE_RUNNING = 0;
constexpr int32_t GAME_STATE_SAVING = 1;
constexpr int32_t GAME_STATE_LOADING = 2;
constexpr int32_t GAME_STATE_CLOSING = 3;
constexpr int32_t GAME_STATE_STARTING = 4;

class IGameRunHost
{
public:
    virtual ~IGameRunHost() = default;

    // The main loop runs (it has not been asked to shut down).
    virtual bool IsGameRunning() const = 0;
    virtual void SetState(int32_t state) const = 0;
    virtual bool IsPaused() const = 0;
    virtual void PauseGame(bool pause, bool sleepWhilePaused) const = 0;
    // Set while a scene or savegame loads, so that the sound thread reports wave loads
    // only outside a load.
    virtual void SetLoading(bool loading) const = 0;
    // Whether a scene or savegame is loading now (the flag SetLoading sets); the player's
    // movement input waits meanwhile.
    virtual bool IsLoading() const { return false; }
    // A scene load: the per-scene state is reset first, the game counts as begun after.
    virtual void ResetSessionState() const = 0;
    virtual void SetGameBegun() const = 0;
    // After a scene or savegame load: one control step, and the physics clock from 0.
    virtual void AfterLoadControl() const = 0;
    virtual void AfterLoadPhysics() const = 0;
    // The game's part of a savegame chunk "GAME" (0 saving, 1 loading); false when
    // loading found a damaged part.
    virtual bool SerializeGame(int32_t mode) const = 0;

    // The cutscene in play.
    virtual bool IsCutsceneActive() const = 0;
    // Ends it at once; false without cutscene or when its end object said no.
    virtual bool SkipCutscene() const = 0;

    // The object is being deleted: the player control forgets it wherever it points to it.
    virtual void OnObjectDeleted(CBaseObject* object) const = 0;
    // Reads the file on the background loader (a file already confined to the mounts).
    virtual void PostFileLoadingJob(const char* name) const = 0;
};

// The host the world and the actors ask; null uninstalls it. Not owned.
void SetGameRunHost(const IGameRunHost* host);
const IGameRunHost* GetGameRunHost();

// The host's answers, with those of a missing game when none is installed; what only tells
// the game something does nothing without one.
namespace gamerun
{
inline bool IsGameRunning()
{
    const IGameRunHost* host = GetGameRunHost();
    return host && host->IsGameRunning();
}

inline void SetState(int32_t state)
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->SetState(state);
}

inline bool IsPaused()
{
    const IGameRunHost* host = GetGameRunHost();
    return host && host->IsPaused();
}

inline void PauseGame(bool pause, bool sleepWhilePaused)
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->PauseGame(pause, sleepWhilePaused);
}

inline void SetLoading(bool loading)
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->SetLoading(loading);
}

inline bool IsLoading()
{
    const IGameRunHost* host = GetGameRunHost();
    return host && host->IsLoading();
}

inline void ResetSessionState()
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->ResetSessionState();
}

inline void SetGameBegun()
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->SetGameBegun();
}

inline void AfterLoadControl()
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->AfterLoadControl();
}

inline void AfterLoadPhysics()
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->AfterLoadPhysics();
}

// With no game there is no game part to save or load.
inline bool SerializeGame(int32_t mode)
{
    const IGameRunHost* host = GetGameRunHost();
    return host ? host->SerializeGame(mode) : true;
}

inline bool IsCutsceneActive()
{
    const IGameRunHost* host = GetGameRunHost();
    return host && host->IsCutsceneActive();
}

inline bool SkipCutscene()
{
    const IGameRunHost* host = GetGameRunHost();
    return host && host->SkipCutscene();
}

inline void OnObjectDeleted(CBaseObject* object)
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->OnObjectDeleted(object);
}

inline void PostFileLoadingJob(const char* name)
{
    if (const IGameRunHost* host = GetGameRunHost())
        host->PostFileLoadingJob(name);
}
} // namespace gamerun
