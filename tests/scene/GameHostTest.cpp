// The world's game host: unset, the world sees no game (nothing runs, pauses or plays, a
// savegame has no game part); installed, the world's own paths tell it what happens.
#include "scene/GameHost.h"

#include "scene/BaseObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gamehosttest
{
// Records what the world told it and answers as a running game in a cutscene.
class RecordingGameHost : public IGameHost
{
public:
    bool IsGameRunning() const override { return true; }
    // The state goes into the log as its number, so GAME_STATE_SAVING shows up as "state 1" and
    // the expected log below also pins that enum value.
    void SetState(int32_t state) const override { Note("state " + std::to_string(state)); }
    bool IsPaused() const override { return true; }
    // Only the first flag decides the entry. The second one is ignored, so the log cannot show
    // which value arrived.
    void PauseGame(bool pause, bool) const override { Note(pause ? "pause" : "resume"); }
    void SetLoading(bool loading) const override { Note(loading ? "loading" : "loaded"); }
    void ResetSessionState() const override { Note("reset"); }
    void SetGameBegun() const override { Note("begun"); }
    void AfterLoadControl() const override { Note("control"); }
    void AfterLoadPhysics() const override { Note("physics"); }
    // Returns false because a world without a host answers true. A false result can therefore only
    // have come from this object.
    bool SerializeGame(int32_t mode) const override
    {
        Note("serialize " + std::to_string(mode));
        return false;
    }
    bool IsCutsceneActive() const override { return true; }
    bool SkipCutscene() const override
    {
        Note("skip");
        return true;
    }
    // Keeps the address for a later identity check and never reads through it, since the object is
    // on its way out.
    void OnObjectDeleted(CBaseObject* object) const override
    {
        deleted.push_back(object);
        Note("deleted");
    }
    void ResetCameraToPlayer() const override { Note("camera"); }
    void DrawSelectedObjectBox() const override { Note("box"); }
    void ResetAimState() const override { Note("aim"); }
    void UpdatePlayerTargetter() const override { Note("targetter"); }
    // Queries like this one leave no log entry; only notifications and the two acting calls,
    // SerializeGame and SkipCutscene, do.
    bool IsFreeCamera() const override { return freeCamera; }
    void PostFileLoadingJob(const char* name) const override { Note(std::string("job ") + name); }
    void DrawDebugText3D(const char* text, float, float) const override { Note(std::string("text ") + text); }

    bool freeCamera = false;
    // Mutable because the interface's methods are const, while recording has to change the object.
    mutable std::vector<std::string> calls;
    mutable std::vector<CBaseObject*> deleted;

private:
    void Note(const std::string& call) const { calls.push_back(call); }
};
} // namespace gamehosttest

using gamehosttest::RecordingGameHost;

class GameHostTest : public ::testing::Test
{
protected:
    // Only remembers the current host and does not clear it, so each test has to set the host it
    // needs.
    void SetUp() override { m_saved = GetGameHost(); }
    // Runs after the test body, when a host declared there is already destroyed. Restoring the
    // saved pointer keeps the global from pointing at that dead local.
    void TearDown() override { SetGameHost(m_saved); }

private:
    const IGameHost* m_saved = nullptr;
};

TEST_F(GameHostTest, WithoutAGameTheWorldSeesNoneAndTellsNobody)
{
    SetGameHost(nullptr);
    EXPECT_FALSE(gamehost::IsGameRunning());
    EXPECT_FALSE(gamehost::IsPaused());
    EXPECT_FALSE(gamehost::IsCutsceneActive());
    EXPECT_FALSE(gamehost::IsLoading()) << "nothing loads without a game";
    EXPECT_FALSE(gamehost::SkipCutscene());
    EXPECT_TRUE(gamehost::IsFreeCamera()) << "the camera a game starts with";
    EXPECT_TRUE(gamehost::SerializeGame(0)) << "no game part to save";
    EXPECT_TRUE(gamehost::SerializeGame(1)) << "no game part to load";
    EXPECT_EQ(gamehost::GetUserInterfaceElement(), nullptr) << "no interface to flash";
    // Everything that only tells the game returns quietly.
    gamehost::SetState(GAME_STATE_LOADING);
    gamehost::PauseGame(true, false);
    gamehost::SetLoading(true);
    gamehost::OnObjectDeleted(nullptr);
    // Tell takes a pointer to an interface method followed by that method's arguments. With no
    // host set, the call has to return without using the pointer.
    gamehost::Tell(&IGameHost::ResetSessionState);
    gamehost::Tell(&IGameHost::PostFileLoadingJob, "data\\file.txt");
    gamehost::Tell(&IGameHost::DrawDebugText3D, "name", 1.0f, 2.0f);
    gamehost::Tell(&IGameHost::UpdateDialogs);
    gamehost::Tell(&IGameHost::SerializeDialogs, 1);
    gamehost::Tell(&IGameHost::ClearDialogs);

    // A deleted object without a game is deleted all the same.
    CBaseObject object;
    // The object lives on the stack, so this runs only the deletion notice; the object itself ends
    // with the scope.
    object.OnDelete();
}

TEST_F(GameHostTest, InstalledHostHearsTheWorldAndAnswersForTheGame)
{
    RecordingGameHost host;
    // The host is declared before the object further down, so it outlives that object and is still
    // valid while the object is destroyed.
    SetGameHost(&host);
    EXPECT_TRUE(gamehost::IsGameRunning());
    EXPECT_TRUE(gamehost::IsPaused());
    EXPECT_TRUE(gamehost::IsCutsceneActive());
    EXPECT_FALSE(gamehost::SerializeGame(1)) << "the game's refusal reaches the savegame";
    EXPECT_TRUE(gamehost::SkipCutscene());
    EXPECT_FALSE(gamehost::IsFreeCamera()) << "the game's camera mode";
    gamehost::SetState(GAME_STATE_SAVING);
    gamehost::PauseGame(false, false);
    gamehost::SetLoading(false);
    gamehost::Tell(&IGameHost::PostFileLoadingJob, "a.txt");
    // Six entries for six recorded calls, in call order: SerializeGame(1) gives "serialize 1" and
    // PauseGame(false, false) gives "resume". The four plain queries add nothing.
    const std::vector<std::string> told = {"serialize 1", "skip", "state 1", "resume", "loaded", "job a.txt"};
    // Compared before OnDelete runs, which would append "deleted" as a seventh entry.
    EXPECT_EQ(host.calls, told);

    // An object being deleted is forgotten by the player control.
    CBaseObject object;
    object.OnDelete();
    // Stops the test unless there was exactly one notice, so the index below never reads an empty
    // vector.
    ASSERT_EQ(host.deleted.size(), 1u);
    EXPECT_EQ(host.deleted[0], &object);
}
