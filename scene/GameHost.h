// IGameHost: what the world model and the actors ask of the game above them: its state
// and pause while a scene or savegame loads, its part of a savegame, the cutscene in play,
// the player control (its camera and targetter) and the background loader. The game
// installs it once at start-up; until then the world behaves as if there were no game:
// nothing runs or pauses, a savegame has no game part, no cutscene plays, nothing aims.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <utility>

class CBaseObject;
class CGameTime;
class CLuaElement;

// The keys the player's weapon actions hold (IsWeaponKeyDown): the primary and secondary
// fire keys and the throw key.
constexpr int32_t WEAPON_KEY_PRIMARY_FIRE = 0;
constexpr int32_t WEAPON_KEY_SECONDARY_FIRE = 1;
constexpr int32_t WEAPON_KEY_THROW = 2;
// The game keys the special movement kinds hold: the second action key (telekinesis) and
// the key that drains life while held.
constexpr int32_t WEAPON_KEY_SECOND_ACTION = 3;
constexpr int32_t WEAPON_KEY_TAKE_HEALTH = 4;

// Game states (SetState).
constexpr int32_t GAME_STATE_RUNNING = 0;
constexpr int32_t GAME_STATE_SAVING = 1;
constexpr int32_t GAME_STATE_LOADING = 2;
constexpr int32_t GAME_STATE_CLOSING = 3;
constexpr int32_t GAME_STATE_STARTING = 4;

class IGameHost
{
public:
    virtual ~IGameHost() = default;

    // --- The game's run, state and pause.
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

    // --- The cutscene in play.
    virtual bool IsCutsceneActive() const = 0;
    // Ends it at once; false without cutscene or when its end object said no.
    virtual bool SkipCutscene() const = 0;

    // --- The player control.
    // The object is being deleted: the player control forgets it wherever it points to it.
    virtual void OnObjectDeleted(CBaseObject* object) const = 0;
    // The camera starts behind the player.
    virtual void ResetCameraToPlayer() const = 0;
    // The targetter: its box around the selected object, its aim restarted, and its step
    // of the player's frame (unless a vehicle camera is on).
    virtual void DrawSelectedObjectBox() const = 0;
    virtual void ResetAimState() const = 0;
    virtual void UpdatePlayerTargetter() const = 0;
    // The camera is in its free (third-person) mode: the player's action input may choose
    // the weapon actions, and a teleported player takes the camera along.
    virtual bool IsFreeCamera() const { return true; }
    // The camera looks through the player's eyes: only run, walk and sneak can be switched
    // to then.
    virtual bool IsFirstPersonCamera() const { return false; }
    // The game control's special camera mode is on: the basic movement kinds take no jump,
    // roll or ladder input then.
    virtual bool IsSpecialCameraMode() const { return false; }
    // The special camera that the lean moves itself while the mode's parameter is on: its
    // angle (degrees), and its offset accumulators, which gain an offset and count it.
    // Without a game the parameter is off and the camera stays.
    virtual bool GetSpecialCameraModeParam() const { return false; }
    virtual float GetSpecialCameraAngle() const { return 0.0f; }
    virtual void SetSpecialCameraAngle(float angle) const { (void)angle; }
    virtual void AccumulateSpecialCameraOffset(const CVector3& offset) const { (void)offset; }
    // Locks (true) or unlocks the player control's movement and camera input; a walk that
    // scripts lead locks it. Nothing without a game.
    virtual void SetPlayerInputLocked(bool locked) const { (void)locked; }
    // The object the active camera looks from inside (a first-person or linked camera's
    // object), which is not drawn; null when the camera looks from outside.
    virtual const CBaseObject* GetCameraSubject() const { return nullptr; }

    // --- What the player's weapon actions read of the player control. Without a game no
    // key is down, there is no cursor ray, targeting is automatic and nothing is aimed at.
    // The world points under the cursor (the targetter's screen position moved by the
    // offset, in screen units) at depths 0 and 0.9 of the current camera; false without a
    // camera.
    virtual bool GetCursorRay(float offsetX, float offsetY, CVector3& nearPoint, CVector3& farPoint) const
    {
        (void)offsetX;
        (void)offsetY;
        (void)nearPoint;
        (void)farPoint;
        return false;
    }
    // Whether the weapon key (WEAPON_KEY_*) is down now.
    virtual bool IsWeaponKeyDown(int32_t key) const
    {
        (void)key;
        return false;
    }
    // The targetter: its mode (0 automatic, 1 manual), its selected and targeted objects,
    // and the distance from an object's line-of-sight start to the targeted point (FLT_MAX
    // without one).
    virtual int32_t GetTargetterMode() const { return 0; }
    virtual CBaseObject* GetTargetterSelectedObject() const { return nullptr; }
    virtual CBaseObject* GetTargetterTargettedObject() const { return nullptr; }
    virtual float GetTargetterDistanceToTargettedPoint(CBaseObject* object) const
    {
        (void)object;
        return 3.4028235e38f;
    }
    // The player control has a target selected: a throw aims at it.
    virtual bool IsTargetSelectionActive() const { return false; }
    // The targetter's aim ray, its start and end in the world; false without a targetter.
    virtual bool GetTargetterRay(CVector3& start, CVector3& end) const
    {
        (void)start;
        (void)end;
        return false;
    }
    // The world point the targetter holds (its aim ray's hit this frame); false without one.
    virtual bool GetTargetterHeldPoint(CVector3& point) const
    {
        (void)point;
        return false;
    }

    // --- Dialogs: once per frame, after the scene's update, the running dialogs take
    // their step and the finished ones go. Nothing without a dialog system.
    virtual void UpdateDialogs() const {}
    // The running dialogs' savegame section, at the end of the object manager's (0 writes,
    // any other value reads); without a dialog system there is none.
    virtual void SerializeDialogs(int32_t direction) const { (void)direction; }
    // A scene is deleted: every dialog stops and goes.
    virtual void ClearDialogs() const {}

    // --- The user interface's main script element (the one effects hand a screen flash
    // to); null when there is none, as without a game.
    virtual CLuaElement* GetUserInterfaceElement() const { return nullptr; }

    // --- The camera's shakes, started by effects: a quake of (life, amplitudes, frequencies)
    // and a back-shock of (life, amplitude, split), each from a game time on. Nothing without
    // a game.
    virtual void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                                  float xFrequency, float yFrequency) const
    {
        (void)start;
        (void)life;
        (void)xAmplitude;
        (void)yAmplitude;
        (void)xFrequency;
        (void)yFrequency;
    }
    // Ends a running quake of the camera (a cutscene cut short); nothing without a game.
    virtual void StopCameraQuake() const {}
    virtual void StartCameraBackShock(const CGameTime& start, float life, float amplitude, float split) const
    {
        (void)start;
        (void)life;
        (void)amplitude;
        (void)split;
    }

    // --- Services.
    // Reads the file on the background loader (a file already confined to the mounts).
    virtual void PostFileLoadingJob(const char* name) const = 0;
    // A white line of debug text into the 3D scene at the current world transform's
    // origin, in the system font (characters `height` high, cut at widthLimit).
    virtual void DrawDebugText3D(const char* text, float height, float widthLimit) const = 0;
};

// The host the world and the actors ask; null uninstalls it. Not owned.
void SetGameHost(const IGameHost* host);
const IGameHost* GetGameHost();

// The host's answers, with those of a missing game when none is installed.
namespace gamehost
{
inline bool IsGameRunning()
{
    const IGameHost* host = GetGameHost();
    return host && host->IsGameRunning();
}

inline bool IsPaused()
{
    const IGameHost* host = GetGameHost();
    return host && host->IsPaused();
}

inline bool IsLoading()
{
    const IGameHost* host = GetGameHost();
    return host && host->IsLoading();
}

inline bool IsCutsceneActive()
{
    const IGameHost* host = GetGameHost();
    return host && host->IsCutsceneActive();
}

// With no game there is no game part to save or load.
inline bool SerializeGame(int32_t mode)
{
    const IGameHost* host = GetGameHost();
    return host ? host->SerializeGame(mode) : true;
}

// Without a game the camera counts as free, the mode a game starts in.
inline bool IsFreeCamera()
{
    const IGameHost* host = GetGameHost();
    return host == nullptr || host->IsFreeCamera();
}

inline bool IsFirstPersonCamera()
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->IsFirstPersonCamera();
}

inline bool IsSpecialCameraMode()
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->IsSpecialCameraMode();
}

inline bool GetSpecialCameraModeParam()
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->GetSpecialCameraModeParam();
}

inline float GetSpecialCameraAngle()
{
    const IGameHost* host = GetGameHost();
    return host != nullptr ? host->GetSpecialCameraAngle() : 0.0f;
}

inline void SetSpecialCameraAngle(float angle)
{
    if (const IGameHost* host = GetGameHost())
        host->SetSpecialCameraAngle(angle);
}

inline void AccumulateSpecialCameraOffset(const CVector3& offset)
{
    if (const IGameHost* host = GetGameHost())
        host->AccumulateSpecialCameraOffset(offset);
}

inline void SetPlayerInputLocked(bool locked)
{
    if (const IGameHost* host = GetGameHost())
        host->SetPlayerInputLocked(locked);
}

inline const CBaseObject* GetCameraSubject()
{
    const IGameHost* host = GetGameHost();
    return host ? host->GetCameraSubject() : nullptr;
}

inline bool GetCursorRay(float offsetX, float offsetY, CVector3& nearPoint, CVector3& farPoint)
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->GetCursorRay(offsetX, offsetY, nearPoint, farPoint);
}

inline bool IsWeaponKeyDown(int32_t key)
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->IsWeaponKeyDown(key);
}

inline int32_t GetTargetterMode()
{
    const IGameHost* host = GetGameHost();
    return host ? host->GetTargetterMode() : 0;
}

inline CBaseObject* GetTargetterSelectedObject()
{
    const IGameHost* host = GetGameHost();
    return host ? host->GetTargetterSelectedObject() : nullptr;
}

inline CBaseObject* GetTargetterTargettedObject()
{
    const IGameHost* host = GetGameHost();
    return host ? host->GetTargetterTargettedObject() : nullptr;
}

inline float GetTargetterDistanceToTargettedPoint(CBaseObject* object)
{
    const IGameHost* host = GetGameHost();
    return host ? host->GetTargetterDistanceToTargettedPoint(object) : 3.4028235e38f;
}

inline bool IsTargetSelectionActive()
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->IsTargetSelectionActive();
}

inline bool GetTargetterRay(CVector3& start, CVector3& end)
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->GetTargetterRay(start, end);
}

inline bool GetTargetterHeldPoint(CVector3& point)
{
    const IGameHost* host = GetGameHost();
    return host != nullptr && host->GetTargetterHeldPoint(point);
}

inline bool SkipCutscene()
{
    const IGameHost* host = GetGameHost();
    return host && host->SkipCutscene();
}

// What only tells the game something does nothing without one.
template <typename... Parameters, typename... Arguments>
inline void Tell(void (IGameHost::*member)(Parameters...) const, Arguments&&... arguments)
{
    if (const IGameHost* host = GetGameHost())
        (host->*member)(std::forward<Arguments>(arguments)...);
}

inline void SetState(int32_t state)
{
    Tell(&IGameHost::SetState, state);
}

inline void PauseGame(bool pause, bool sleepWhilePaused)
{
    Tell(&IGameHost::PauseGame, pause, sleepWhilePaused);
}

inline void SetLoading(bool loading)
{
    Tell(&IGameHost::SetLoading, loading);
}

inline void OnObjectDeleted(CBaseObject* object)
{
    Tell(&IGameHost::OnObjectDeleted, object);
}

inline void StartCameraQuake(const CGameTime& start, float life, float xAmplitude, float yAmplitude,
                             float xFrequency, float yFrequency)
{
    Tell(&IGameHost::StartCameraQuake, start, life, xAmplitude, yAmplitude, xFrequency, yFrequency);
}

inline void StopCameraQuake()
{
    Tell(&IGameHost::StopCameraQuake);
}

inline void StartCameraBackShock(const CGameTime& start, float life, float amplitude, float split)
{
    Tell(&IGameHost::StartCameraBackShock, start, life, amplitude, split);
}

inline CLuaElement* GetUserInterfaceElement()
{
    const IGameHost* host = GetGameHost();
    return host ? host->GetUserInterfaceElement() : nullptr;
}

} // namespace gamehost
