// A game for character tests: whether it runs, whether the player's own camera is on, what
// the active camera looks from and whether a cutscene plays are set by the test; what the
// world tells it is recorded in order, the aim restarts counted. Installed as every game host
// for the lifetime of the object, the previous hosts put back after.
#pragma once

#include "characters/PlayerInputHost.h"
#include "effects/ScreenEffectHost.h"
#include "scene/DebugText3DHost.h"
#include "scene/GameRunHost.h"
#include "scene/PlayerCameraHost.h"
#include "scene/SceneDialogHost.h"
#include "scene/TargetterHost.h"

#include <string>
#include <utility>
#include <vector>

class CharacterGameHost : public IGameRunHost,
                          public ISceneDialogHost,
                          public IPlayerCameraHost,
                          public ITargetterHost,
                          public IPlayerInputHost,
                          public IScreenEffectHost,
                          public IDebugText3DHost
{
public:
    CharacterGameHost()
    {
        SetGameRunHost(this);
        SetSceneDialogHost(this);
        SetPlayerCameraHost(this);
        SetTargetterHost(this);
        SetPlayerInputHost(this);
        SetScreenEffectHost(this);
        SetDebugText3DHost(this);
    }
    ~CharacterGameHost() override
    {
        SetGameRunHost(m_saved.run);
        SetSceneDialogHost(m_saved.dialogs);
        SetPlayerCameraHost(m_saved.camera);
        SetTargetterHost(m_saved.targetter);
        SetPlayerInputHost(m_saved.input);
        SetScreenEffectHost(m_saved.screen);
        SetDebugText3DHost(m_saved.text);
    }
    CharacterGameHost(const CharacterGameHost&) = delete;
    CharacterGameHost& operator=(const CharacterGameHost&) = delete;

    bool IsGameRunning() const override { return running; }
    void SetState(int32_t) const override {}
    bool IsPaused() const override { return false; }
    void PauseGame(bool, bool) const override {}
    void SetLoading(bool) const override {}
    void ResetSessionState() const override {}
    void SetGameBegun() const override {}
    void AfterLoadControl() const override {}
    void AfterLoadPhysics() const override {}
    bool SerializeGame(int32_t) const override { return true; }
    bool IsCutsceneActive() const override { return cutscene; }
    bool SkipCutscene() const override { return false; }
    void OnObjectDeleted(CBaseObject*) const override {}
    void ResetCameraToPlayer() const override { told.push_back("camera"); }
    bool IsFreeCamera() const override { return freeCamera; }
    bool IsFirstPersonCamera() const override { return firstPersonCamera; }
    bool IsSpecialCameraMode() const override { return specialCamera; }
    void DrawSelectedObjectBox() const override {}
    void ResetAimState() const override { ++aimResets; }
    void UpdatePlayerTargetter() const override { told.push_back("targetter"); }
    const CBaseObject* GetCameraSubject() const override { return cameraSubject; }
    bool GetCursorRay(float offsetX, float offsetY, CVector3& nearPoint, CVector3& farPoint) const override
    {
        if (!hasCursorRay)
            return false;
        cursorOffsets.push_back({offsetX, offsetY});
        nearPoint = cursorNear;
        farPoint = cursorFar;
        return true;
    }
    bool IsWeaponKeyDown(int32_t key) const override
    {
        return key >= 0 && key < 3 && weaponKeys[key];
    }
    int32_t GetTargetterMode() const override { return targetterMode; }
    CBaseObject* GetTargetterSelectedObject() const override { return selectedObject; }
    CBaseObject* GetTargetterTargettedObject() const override { return targettedObject; }
    float GetTargetterDistanceToTargettedPoint(CBaseObject*) const override { return targetDistance; }
    bool IsTargetSelectionActive() const override { return targetSelection; }
    void PostFileLoadingJob(const char*) const override {}
    void DrawDebugText3D(const char*, float, float) const override {}

    bool running = false;
    bool freeCamera = true;
    bool firstPersonCamera = false;
    bool specialCamera = false;
    bool cutscene = false;
    // The object the active camera looks from inside (none: from outside).
    const CBaseObject* cameraSubject = nullptr;
    mutable std::vector<std::string> told;
    // How often the targetter's aim was restarted.
    mutable int aimResets = 0;
    // The weapon actions' view of the player control: the cursor ray (none unless
    // hasCursorRay) and the screen offsets it was asked with, the weapon keys held
    // (WEAPON_KEY_*), the targetter's mode, objects and distance, the target selection.
    bool hasCursorRay = false;
    CVector3 cursorNear{0.0f, 0.0f, 0.0f};
    CVector3 cursorFar{0.0f, 0.0f, 1.0f};
    mutable std::vector<std::pair<float, float>> cursorOffsets;
    bool weaponKeys[3] = {false, false, false};
    int32_t targetterMode = 0;
    CBaseObject* selectedObject = nullptr;
    CBaseObject* targettedObject = nullptr;
    float targetDistance = TARGETTER_NO_DISTANCE;
    bool targetSelection = false;

private:
    // The hosts installed before this one, put back by the destructor.
    struct SavedHosts
    {
        const IGameRunHost* run = GetGameRunHost();
        const ISceneDialogHost* dialogs = GetSceneDialogHost();
        const IPlayerCameraHost* camera = GetPlayerCameraHost();
        const ITargetterHost* targetter = GetTargetterHost();
        const IPlayerInputHost* input = GetPlayerInputHost();
        const IScreenEffectHost* screen = GetScreenEffectHost();
        const IDebugText3DHost* text = GetDebugText3DHost();
    };
    SavedHosts m_saved;
};
