// The world's game hosts: unset, the world sees no game (nothing runs, pauses or plays, a
// savegame has no game part, the camera is free, nothing is aimed at or held); installed,
// the world's own paths tell them what happens.
#include "characters/PlayerInputHost.h"
#include "effects/ScreenEffectHost.h"
#include "scene/BaseObject.h"
#include "scene/DebugText3DHost.h"
#include "scene/GameRunHost.h"
#include "scene/PlayerCameraHost.h"
#include "scene/SceneDialogHost.h"
#include "scene/TargetterHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gamehoststest
{
// Records what the world told the game's run and answers as a running game in a cutscene.
class RecordingRunHost : public IGameRunHost
{
public:
    bool IsGameRunning() const override { return true; }
    // Logs the numeric value rather than a name, so the expected text depends on the enum's
    // numbering.
    void SetState(int32_t state) const override { Note("state " + std::to_string(state)); }
    bool IsPaused() const override { return true; }
    // A true flag becomes "pause" and a false one "resume"; the unnamed second flag is dropped.
    void PauseGame(bool pause, bool) const override { Note(pause ? "pause" : "resume"); }
    void SetLoading(bool loading) const override { Note(loading ? "loading" : "loaded"); }
    void ResetSessionState() const override { Note("reset"); }
    void SetGameBegun() const override { Note("begun"); }
    void AfterLoadControl() const override { Note("control"); }
    void AfterLoadPhysics() const override { Note("physics"); }
    // Logs the mode and then refuses. The refusal differs from the true that gamerun gives with no
    // host, which proves the answer was passed through.
    bool SerializeGame(int32_t mode) const override
    {
        Note("serialize " + std::to_string(mode));
        return false;
    }
    bool IsCutsceneActive() const override { return true; }
    // Answers true, where the unset world answers false, and logs the call, so both the forwarding
    // and the result can be checked.
    bool SkipCutscene() const override
    {
        Note("skip");
        return true;
    }
    // Stores the pointer for comparison only, and also logs the event so that its place among the
    // other calls is kept.
    void OnObjectDeleted(CBaseObject* object) const override
    {
        deleted.push_back(object);
        Note("deleted");
    }
    void PostFileLoadingJob(const char* name) const override { Note(std::string("job ") + name); }

    // The recording methods are const overrides, so the two lists they fill must be mutable.
    mutable std::vector<std::string> calls;
    mutable std::vector<CBaseObject*> deleted;

private:
    void Note(const std::string& call) const { calls.push_back(call); }
};

// A player camera in a mode other than the free one.
class FixedCameraHost : public IPlayerCameraHost
{
public:
    void ResetCameraToPlayer() const override {}
    // False is the opposite of the answer given without a camera host, so the test can tell the
    // two apart.
    bool IsFreeCamera() const override { return false; }
};
} // namespace gamehoststest

using gamehoststest::FixedCameraHost;
using gamehoststest::RecordingRunHost;

class GameHostsTest : public ::testing::Test
{
protected:
    // Clears all seven hosts, so every test starts from the unset world and installs only what it
    // needs. The previous hosts are already saved by then, in the member initialisers.
    void SetUp() override
    {
        SetGameRunHost(nullptr);
        SetSceneDialogHost(nullptr);
        SetPlayerCameraHost(nullptr);
        SetTargetterHost(nullptr);
        SetPlayerInputHost(nullptr);
        SetScreenEffectHost(nullptr);
        SetDebugText3DHost(nullptr);
    }
    // Puts back each host cleared in SetUp. This also drops pointers to hosts that were locals of
    // the test body, which no longer exist at this point. A host added to SetUp needs its line
    // here and a saved member below.
    void TearDown() override
    {
        SetGameRunHost(m_run);
        SetSceneDialogHost(m_dialogs);
        SetPlayerCameraHost(m_camera);
        SetTargetterHost(m_targetter);
        SetPlayerInputHost(m_input);
        SetScreenEffectHost(m_screen);
        SetDebugText3DHost(m_text);
    }

private:
    // These initialisers run when the fixture is constructed, before SetUp sets the hosts to null.
    // Moving the reads after that clearing would save only nulls, and TearDown would then lose the
    // real hosts.
    const IGameRunHost* m_run = GetGameRunHost();
    const ISceneDialogHost* m_dialogs = GetSceneDialogHost();
    const IPlayerCameraHost* m_camera = GetPlayerCameraHost();
    const ITargetterHost* m_targetter = GetTargetterHost();
    const IPlayerInputHost* m_input = GetPlayerInputHost();
    const IScreenEffectHost* m_screen = GetScreenEffectHost();
    const IDebugText3DHost* m_text = GetDebugText3DHost();
};

TEST_F(GameHostsTest, WithoutAGameTheWorldSeesNoneAndTellsNobody)
{
    EXPECT_FALSE(gamerun::IsGameRunning());
    EXPECT_FALSE(gamerun::IsPaused());
    EXPECT_FALSE(gamerun::IsCutsceneActive());
    EXPECT_FALSE(gamerun::IsLoading()) << "nothing loads without a game";
    EXPECT_FALSE(gamerun::SkipCutscene());
    EXPECT_TRUE(gamerun::SerializeGame(0)) << "no game part to save";
    EXPECT_TRUE(gamerun::SerializeGame(1)) << "no game part to load";
    EXPECT_TRUE(playercamera::IsFreeCamera()) << "the camera a game starts with";
    EXPECT_FALSE(playercamera::IsFirstPersonCamera());
    EXPECT_FALSE(playercamera::GetSpecialCameraModeParam());
    EXPECT_EQ(playercamera::GetCameraSubject(), nullptr);
    EXPECT_EQ(playertargetter::GetTargetterMode(), 0) << "automatic targeting";
    EXPECT_EQ(playertargetter::GetTargetterSelectedObject(), nullptr);
    // With no host the distance is the TARGETTER_NO_DISTANCE marker, even for a null object.
    EXPECT_EQ(playertargetter::GetTargetterDistanceToTargettedPoint(nullptr), TARGETTER_NO_DISTANCE);
    CVector3 start;
    CVector3 end;
    // Only the return value is checked here and in the next call. False means there is no ray, so
    // the two vectors are not to be relied on.
    EXPECT_FALSE(playertargetter::GetCursorRay(0.0f, 0.0f, start, end));
    EXPECT_FALSE(playertargetter::GetTargetterRay(start, end));
    EXPECT_FALSE(playerinput::IsWeaponKeyDown(WEAPON_KEY_PRIMARY_FIRE));
    EXPECT_EQ(screeneffects::GetUserInterfaceElement(), nullptr) << "no interface to flash";
    // Everything that only tells the game returns quietly.
    gamerun::SetState(GAME_STATE_LOADING);
    gamerun::PauseGame(true, false);
    gamerun::SetLoading(true);
    // A null object is acceptable here because no host is there to receive it.
    gamerun::OnObjectDeleted(nullptr);
    gamerun::ResetSessionState();
    gamerun::PostFileLoadingJob("data\\file.txt");
    playercamera::ResetCameraToPlayer();
    playertargetter::UpdatePlayerTargetter();
    playerinput::SetPlayerInputLocked(true);
    debugtext3d::DrawDebugText3D("name", 1.0f, 2.0f);
    scenedialogs::UpdateDialogs();
    scenedialogs::SerializeDialogs(1);
    scenedialogs::ClearDialogs();

    // A deleted object without a game is deleted all the same.
    CBaseObject object;
    // Called directly on a stack object, so the notice runs with no host to hear it and nothing is
    // freed by hand.
    object.OnDelete();
}

TEST_F(GameHostsTest, InstalledHostsHearTheWorldAndAnswerForTheGame)
{
    RecordingRunHost run;
    FixedCameraHost camera;
    // Only the run and camera hosts are installed; the other five stay null from SetUp. Both are
    // locals declared before the object below, so they outlive it.
    SetGameRunHost(&run);
    SetPlayerCameraHost(&camera);
    EXPECT_TRUE(gamerun::IsGameRunning());
    EXPECT_TRUE(gamerun::IsPaused());
    EXPECT_TRUE(gamerun::IsCutsceneActive());
    EXPECT_FALSE(gamerun::SerializeGame(1)) << "the game's refusal reaches the savegame";
    EXPECT_TRUE(gamerun::SkipCutscene());
    EXPECT_FALSE(playercamera::IsFreeCamera()) << "the game's camera mode";
    gamerun::SetState(GAME_STATE_SAVING);
    gamerun::PauseGame(false, false);
    gamerun::SetLoading(false);
    gamerun::PostFileLoadingJob("a.txt");
    // The order matches the calls above: the refused load, the skipped cutscene, then the four
    // notifications. Queries are absent because the host does not log them, and the camera host
    // keeps no log.
    const std::vector<std::string> told = {"serialize 1", "skip", "state 1", "resume", "loaded", "job a.txt"};
    // An exact comparison, so a missing, repeated or reordered call fails. It has to come before
    // OnDelete, which adds "deleted" to the same list.
    EXPECT_EQ(run.calls, told);

    // An object being deleted is forgotten by the player control.
    CBaseObject object;
    object.OnDelete();
    // An assertion rather than an expectation, because the next line indexes the list. It also
    // rules out a second notice for the same object.
    ASSERT_EQ(run.deleted.size(), 1u);
    EXPECT_EQ(run.deleted[0], &object);
}
