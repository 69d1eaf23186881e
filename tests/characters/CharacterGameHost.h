// A game for character tests: whether it runs, whether the player's own camera is on, what
// the active camera looks from and whether a cutscene plays are set by the test; what the
// world tells it is recorded in order, the aim restarts counted. Installed for the lifetime of the object,
// the previous host put back after.
#pragma once

#include "scene/GameHost.h"

#include <string>
#include <vector>

class CharacterGameHost : public IGameHost
{
public:
    CharacterGameHost() : m_saved(GetGameHost()) { SetGameHost(this); }
    ~CharacterGameHost() override { SetGameHost(m_saved); }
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
    void DrawSelectedObjectBox() const override {}
    void ResetAimState() const override { ++aimResets; }
    void UpdatePlayerTargetter() const override { told.push_back("targetter"); }
    const CBaseObject* GetCameraSubject() const override { return cameraSubject; }
    void PostFileLoadingJob(const char*) const override {}
    void DrawDebugText3D(const char*, float, float) const override {}

    bool running = false;
    bool freeCamera = true;
    bool firstPersonCamera = false;
    bool cutscene = false;
    // The object the active camera looks from inside (none: from outside).
    const CBaseObject* cameraSubject = nullptr;
    mutable std::vector<std::string> told;
    // How often the targetter's aim was restarted.
    mutable int aimResets = 0;

private:
    const IGameHost* m_saved;
};
