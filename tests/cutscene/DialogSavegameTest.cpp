// Dialogs in a whole savegame: written by the savegame routine into the object manager's
// section and read back by a load of the same scene, playing on where they were.
#include "cutscene/DialogManager.h"

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "cutscene/Cutscene.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "files/Savegame.h"
#include "scene/BaseObject.h"
#include "scene/ChunkObjectResolver.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "tests/files/SaveFolderRedirect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace dialogsavegametest
{
// Every dialog cutscene is 5 s long and holds no action.
std::string Reader(CCutscene& cutscene, const char*)
{
    cutscene.EndTime = 5.0f;
    return {};
}

// The search resumes one byte after the start of a hit, so overlapping hits would be counted too.
size_t Count(const std::string& bytes, const std::string& text)
{
    size_t count = 0;
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1))
        ++count;
    return count;
}
} // namespace dialogsavegametest

// Lends the engine's globals to the test and hands them back: object manager, clock, debug
// settings, cutscene reader and scene loader state. The owner object belongs to the unique_ptr
// although the scene root links to it, which decides the order in TearDown.
class DialogSavegameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallChunkObjectResolver();
        ASSERT_TRUE(m_root.Made());
        std::filesystem::create_directories(m_root.Path() / "program");
        m_saveFolders.Redirect(m_root.Path());
        m_savedManager = gObjectManager;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        m_savedReader = CCutscene::SetReader(&dialogsavegametest::Reader);
        gEngineGlobals.GameDebugFeel = &m_debug;
        // The test searches the written file for chunk tags, which needs the bytes uncompressed.
        m_debug.Use_uncompressed_savegame_format = 1;
        gGlobalTimer.SetPauseState(1);
        SetNow(100.0);

        manager = new CObjectManager();
        manager->CreateRootObject();
        gObjectManager = manager;
        gSceneLoader.SetCurrentSceneFolder("scenes\\hill.scene");
        gSceneLoader.Mode = SM_LOAD_SAVEGAME;
        gSceneLoader.DeleteScene(true);
        owner = std::make_unique<CBaseObject>();
        owner->SetID(2);
        std::snprintf(owner->Name, sizeof(owner->Name), "%s", "Owner");
        CBaseObject* root = manager->rootObject;
        owner->belongsTo = root;
        root->objfirst = root->objlast = owner.get();
    }

    void TearDown() override
    {
        // The dialogs were added with the owner as their object, so they go before it does.
        gDialogManager.Clear();
        // Cuts the owner out of the scene, so that DeleteScene below does not reach an object the
        // unique_ptr has already destroyed. The manager is null when SetUp stopped at its first
        // assertion, since TearDown runs even then.
        if (manager != nullptr && manager->rootObject != nullptr)
            manager->rootObject->objfirst = manager->rootObject->objlast = nullptr;
        if (owner)
        {
            owner->belongsTo = nullptr;
            // gObjectManager is still the test's manager here; the saved one comes back further
            // down.
            gObjectManager->RemoveFromIdIndex(owner.get());
        }
        owner.reset();
        gSceneLoader.DeleteScene(false);
        gObjectManager = m_savedManager;
        CCutscene::SetReader(m_savedReader);
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        gSceneLoader.SetCurrentSceneFolder("");
        gSceneLoader.Mode = SM_NO_SWITCHING;
        gSceneLoader.loadedObjects.Clear();
        m_saveFolders.Restore();
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    CObjectManager* manager = nullptr;
    std::unique_ptr<CBaseObject> owner;

private:
    TempFolder m_root{"dialogsave"};
    SaveFolderRedirect m_saveFolders;
    CGameDebugFeel m_debug;
    CObjectManager* m_savedManager = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    int m_savedPause = 0;
    CGameTime m_savedTime;
    CCutscene::Reader m_savedReader = nullptr;
};

// Timeline in game seconds: the first dialog starts at 100, the second at 102, the savegame is
// written at 103 and loaded at 150. The load takes the clock back to 103, where the first has 2 s
// left and the second 4 s.
TEST_F(DialogSavegameTest, TwoDialogsComeBackFromASavegameAndPlayOn)
{
    ASSERT_FLOAT_EQ(gDialogManager.AddDialog("first", owner.get(), nullptr, DIALOG_FLAG_USER_INTERFACE_ONLY),
                    5.0f);
    SetNow(102.0);
    ASSERT_FLOAT_EQ(gDialogManager.AddDialog("second", owner.get(), nullptr, DIALOG_FLAG_USER_INTERFACE_ONLY),
                    5.0f);
    SetNow(103.0);
    CGameTime time(103.0);
    ASSERT_TRUE(gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_WRITE, time, "slot"));
    std::string path = GetSavegamePath("slot");
    for (char& c : path)
        c = c == '\\' ? '/' : c;
    const std::string bytes = ReadFileBytes(path);
    const size_t count = bytes.find("dlgC");
    ASSERT_NE(count, std::string::npos);
    // A chunk is a four-byte tag, a little-endian size and the payload, so the eight bytes after
    // the tag are the size 4 and the count 2. The explicit length 8 keeps the zeros, at which a
    // plain literal would end.
    EXPECT_EQ(bytes.compare(count + 4, 8, std::string("\x04\0\0\0\x02\0\0\0", 8)), 0) << "two dialogs";
    EXPECT_EQ(dialogsavegametest::Count(bytes, "dblk"), 2u);
    EXPECT_GT(bytes.find("dblk"), count) << "the dialogs follow the object manager's other chunks";

    // The world moves on; loading the savegame ends these dialogs and brings the saved back.
    SetNow(150.0);
    // With the list emptied by hand, the two dialogs counted after the load can come from the file
    // alone.
    gDialogManager.Clear();
    time = CGameTime(150.0);
    ASSERT_TRUE(gChunkSaver.SerializeSaveGame(ChunkSaver::MODE_READ, time, "slot"));
    ASSERT_EQ(gDialogManager.GetActiveDialogCount(), 2);
    EXPECT_NEAR(gGlobalTimer.GetGameTime().TimeDifference(CGameTime(103.0)), 0.0, 0.01);

    // The first ends 5 s after 100, the second 5 s after 102.
    SetNow(105.5);
    // At 105.5 the first is over and the second is not. Had the load restarted them at 103, both
    // would run until 108 and the count would still be 2.
    gDialogManager.Prune();
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 1);
    SetNow(107.5);
    gDialogManager.Prune();
    gDialogManager.Prune();
    EXPECT_EQ(gDialogManager.GetActiveDialogCount(), 0);
}
