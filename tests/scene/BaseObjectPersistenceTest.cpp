// An object's savegame chunks on real files: the exact bytes and their order, the round
// trip of every stored field, what reading does besides (saved id, disabled count on the
// template, saved-in-game mark), the scene-relative path and an older file's missing chunks.
#include "SceneFolderFixture.h"

#include "core/EngineGlobals.h"
#include "files/FileLog.h"
#include "files/MainFeel.h"
#include "files/PropertyDescriptor.h"

#include <cfloat>
#include <cstring>
#include <map>

namespace baseobjectpersistencetest
{

std::string Int(int32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string Float(float value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::string Chunk(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int(static_cast<int32_t>(payload.size())) + payload;
}

std::string Floats(std::initializer_list<float> values)
{
    std::string bytes;
    for (float value : values)
        bytes += Float(value);
    return bytes;
}

std::string MatrixBytes(const Matrix& matrix)
{
    std::string bytes;
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            bytes += Float(matrix.m[row][column]);
    return bytes;
}

// What the savegame does at its end, for pointers: each queued id becomes the loaded
// object with that id, or none.
void ResolvePointers(ChunkSaver& file)
{
    std::map<int32_t, CBaseObject*> byId;
    for (const ChunkLoadedObject& loaded : file.GetLoadedObjects())
        byId[loaded.object->GetID()] = loaded.object;
    for (const ChunkFixup& fixup : file.GetFixups())
    {
        ASSERT_EQ(fixup.kind, FIXUP_OBJECT_POINTER);
        const auto found = byId.find(fixup.id);
        *static_cast<CBaseObject**>(fixup.destination) = found == byId.end() ? nullptr : found->second;
    }
}

} // namespace baseobjectpersistencetest

class BaseObjectPersistenceTest : public SceneFolderFixture
{
protected:
    void TearDown() override
    {
        gChunkSaver.Close();
        gChunkSaver.ReleaseLoadState();
        gChunkSaver.SetIdLimit(0);
        gEngineGlobals.MainFeel = m_savedMainFeel;
        SceneFolderFixture::TearDown();
    }

    std::string FilePath() const { return (m_root / "object.chunks").string(); }

    // The object's chunks alone in a file; answers the file's bytes.
    std::string Save(CBaseObject* object)
    {
        gObjectManager->SnapshotObjectPointers(true);
        EXPECT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, FilePath().c_str(), nullptr, nullptr));
        object->Serialize(0);
        EXPECT_TRUE(gChunkSaver.Close());
        gObjectManager->SnapshotObjectPointers(false);
        return ReadFile(FilePath());
    }

    // Reads the file into the object as a savegame load does, then resolves its references
    // against every object of the scene.
    void Load(CBaseObject* object)
    {
        ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, FilePath().c_str(), nullptr, nullptr));
        gChunkSaver.SetIdLimit(gObjectManager->NextFreeObjectID() + 100);
        object->Serialize(1);
        gChunkSaver.Close();
        CDynArray<CBaseObject*> all;
        gObjectManager->rootObject->CollectHierarchy(all, false);
        for (CBaseObject* member : all)
            gChunkSaver.AddLoadedObject(member, false);
        baseobjectpersistencetest::ResolvePointers(gChunkSaver);
        gChunkSaver.ReleaseLoadState();
        // The object stays where it was made until the savegame moves it under its parent.
        CBaseObject* root = gObjectManager->rootObject;
        if (CBaseObject* parent = object->belongsTo; parent && parent != root)
        {
            object->belongsTo = root;
            object->ChangeParent(parent, false, true);
        }
    }

    // A fresh object of the crate template as a savegame load makes it: no id yet.
    CBaseObject* MakeUnregistered()
    {
        const int32_t next = gNextObjectID;
        gNextObjectID = -1;
        CBaseObject* object = m_crate->NewObject();
        gNextObjectID = next;
        gObjectManager->rootObject->AddChild(object);
        return object;
    }

    CMainFeel m_mainFeel;
    CMainFeel* m_savedMainFeel = gEngineGlobals.MainFeel;
};

TEST_F(BaseObjectPersistenceTest, TheChunksComeInOrderByteForByte)
{
    using namespace baseobjectpersistencetest;
    gEngineGlobals.MainFeel = nullptr;
    CBaseObject* front = Make(m_crate, nullptr, "front", 1.0f);
    CBaseObject* object = Make(m_crate, nullptr, "Jumper", 5.0f);
    CBaseObject* behind = Make(m_crate, nullptr, "behind", 2.0f);
    object->SetRotation(10.0f, 20.0f, 30.0f);
    object->SetScale(2.0f, 3.0f, 4.0f);
    object->Hidden = 1;
    object->Optimized = 2;
    object->Optimized_source = 77;
    object->Frozen = 1;
    object->flagByte0 = 0x11;
    object->flagByte1 = 0x22;
    object->flagByte2 = 0x04;
    object->TotallyDisabledCounter = 0;
    CTextProperty::AssignText(object->LUA_class, "Skier");
    CTextProperty::AssignText(object->OriginalSceneName, "hill\\k90");
    object->blend[1].active = 1;
    object->blend[1].start.SetTicks(0x0102030405060708LL);
    object->blend[1].duration = 2.5f;
    object->blend[1].from = 0.25f;
    object->blend[1].target = 0.75f;
    gObjectManager->AddToUpdateList(front);
    gObjectManager->AddToUpdateList(object);
    gObjectManager->AddToUpdateList(behind);
    object->UpdateLocation(1, 0);

    std::string block1 = Int(0) + std::string("Jumper") + std::string(54, '\0');
    block1 += Floats({5.0f, 2.0f, 3.0f, 1.0f}) + Floats({10.0f, 20.0f, 30.0f, 1.0f}) +
              Floats({2.0f, 3.0f, 4.0f, 1.0f}) + Int(1) + Int(2) + Int(77);
    ASSERT_EQ(block1.size(), 124u);
    std::string channel1 = std::string(1, '\1') + std::string(7, '\0');
    const int64_t ticks = 0x0102030405060708LL;
    channel1 += std::string(reinterpret_cast<const char*>(&ticks), 8) + Floats({2.5f, 0.25f, 0.75f}) + Int(0);
    const std::string blend = std::string(8, '\0') + std::string(32, '\0') + channel1;
    ASSERT_EQ(blend.size(), 72u);

    const std::string expected =
        Chunk("$id$", Int(object->GetID())) + Chunk("$par", Int(0)) + Chunk("$mnt", Int(-1)) +
        Chunk("blk1", block1) + Chunk("blk2", std::string("\x11\x22\x04\x00", 4)) + Chunk("CLAS", "") +
        Chunk("LuCl", std::string("Skier", 6)) + Chunk("OScN", std::string("hill\\k90", 9)) +
        Chunk("rMat", MatrixBytes(object->renderMatrix)) +
        Chunk("iMat", MatrixBytes(object->inverseRenderMatrix)) + Chunk("^Up1", std::string(1, '\1')) +
        Chunk("^Up2", Int(behind->GetID())) + Chunk("^Up3", Int(front->GetID())) +
        Chunk("^LU1", std::string(1, '\0')) + Chunk("blen", blend);
    EXPECT_EQ(Save(object), expected);
}

TEST_F(BaseObjectPersistenceTest, ReadingRestoresTheStoredFieldsButNotTheFrozenState)
{
    CBaseObject* parent = Make(m_crate, nullptr, "parent", 0.0f);
    CBaseObject* object = Make(m_crate, parent, "Stored", 7.0f);
    CBaseObject* other = Make(m_crate, nullptr, "other", 0.0f);
    object->SetRotation(0.0f, 90.0f, 0.0f);
    object->SetScale(1.0f, 2.0f, 1.0f);
    object->Optimized_source = 12;
    object->flagByte2 = OBJFLAG2_NOTICEABLE | OBJFLAG2_USABLE;
    object->ModifyClass("jumper fast");
    CTextProperty::AssignText(object->LUA_class, "Skier");
    object->blend[0].active = 1;
    object->blend[0].duration = 4.0f;
    object->blend[0].target = 0.5f;
    object->blend[0].start.SetTicks(123456789);
    gObjectManager->AddToLuaUpdateList(other);
    gObjectManager->AddToLuaUpdateList(object);
    object->UpdateLocation(1, 1);
    const Matrix render = object->renderMatrix;
    const Matrix inverse = object->inverseRenderMatrix;
    const int32_t savedId = object->GetID();
    Save(object);

    CBaseObject* loaded = MakeUnregistered();
    loaded->Frozen = 1;
    loaded->ModifyClass("old words");
    ASSERT_EQ(loaded->GetID(), -1);
    // The stored object leaves the scene, as a savegame's dynamic objects do.
    gObjectManager->DeleteObject(object);
    Load(loaded);

    EXPECT_EQ(loaded->GetID(), savedId);
    EXPECT_EQ(gObjectManager->FindObjectByID(savedId), loaded) << "the saved id is filed in the index";
    EXPECT_TRUE(loaded->IsSavedInGame());
    EXPECT_STREQ(loaded->Name, "Stored");
    EXPECT_EQ(loaded->belongsTo, parent) << "the parent reference resolves to the scene's object";
    EXPECT_EQ(loaded->Position.x, 7.0f);
    EXPECT_EQ(loaded->Rotation.y, 90.0f);
    EXPECT_EQ(loaded->Scale.y, 2.0f);
    EXPECT_EQ(loaded->Optimized_source, 12);
    EXPECT_EQ(loaded->flagByte2, OBJFLAG2_NOTICEABLE | OBJFLAG2_USABLE);
    EXPECT_EQ(loaded->Frozen, 1) << "the frozen state is not part of the chunks";
    ASSERT_NE(loaded->CurrentClass, nullptr);
    EXPECT_TRUE(loaded->TestClass("jumper fast"));
    EXPECT_FALSE(loaded->TestClass("old"));
    EXPECT_STREQ(loaded->LUA_class, "Skier");
    EXPECT_EQ(std::memcmp(&loaded->renderMatrix, &render, sizeof(Matrix)), 0);
    EXPECT_EQ(std::memcmp(&loaded->inverseRenderMatrix, &inverse, sizeof(Matrix)), 0);
    EXPECT_EQ(loaded->IsOnLuaUpdateList, 1);
    EXPECT_EQ(loaded->LuaUpdate_prev, other);
    EXPECT_EQ(loaded->LuaUpdate_next, nullptr);
    EXPECT_EQ(loaded->IsOnUpdateList, 0);
    EXPECT_EQ(loaded->blend[0].active, 1);
    EXPECT_EQ(loaded->blend[0].start.GetTicks(), 123456789);
    EXPECT_EQ(loaded->blend[0].duration, 4.0f);
    EXPECT_EQ(loaded->blend[0].target, 0.5f);
}

TEST_F(BaseObjectPersistenceTest, AnObjectWithoutClassWordsReadsBackNone)
{
    CBaseObject* object = Make(m_crate, nullptr, "plain", 0.0f);
    const std::string bytes = Save(object);
    EXPECT_NE(bytes.find(std::string("CLAS") + std::string(4, '\0') + "LuCl"), std::string::npos);
    CBaseObject* loaded = MakeUnregistered();
    loaded->ModifyClass("stale");
    CTextProperty::AssignText(loaded->LUA_class, "Stale");
    gObjectManager->DeleteObject(object);
    Load(loaded);
    EXPECT_EQ(loaded->CurrentClass, nullptr);
    EXPECT_EQ(loaded->LUA_class, nullptr);
}

TEST_F(BaseObjectPersistenceTest, ATotallyDisabledObjectCountsOnceMoreOnItsTemplate)
{
    struct Case
    {
        uint8_t counter;
        int32_t added;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 1}})
    {
        CBaseObject* object = Make(m_crate, nullptr, "disabled", 0.0f);
        object->TotallyDisabledCounter = c.counter;
        Save(object);
        CBaseObject* loaded = MakeUnregistered();
        object->TotallyDisabledCounter = 0;
        gObjectManager->DeleteObject(object);
        const int32_t before = m_crate->disabledRefCount;
        Load(loaded);
        EXPECT_EQ(loaded->TotallyDisabledCounter, c.counter);
        EXPECT_EQ(m_crate->disabledRefCount - before, c.added) << "counter " << int(c.counter);
        loaded->TotallyDisabledCounter = 0;
        gObjectManager->DeleteObject(loaded);
        m_crate->disabledRefCount = before;
    }
}

TEST_F(BaseObjectPersistenceTest, AnIdEqualToTheCurrentOneKeepsTheIndexEntry)
{
    CBaseObject* object = Make(m_crate, nullptr, "same", 0.0f);
    const int32_t id = object->GetID();
    Save(object);
    object->Rename("renamed");
    Load(object);
    EXPECT_EQ(object->GetID(), id);
    EXPECT_EQ(gObjectManager->FindObjectByID(id), object);
    EXPECT_STREQ(object->Name, "same");
    EXPECT_EQ(gObjectManager->FindObjectByName("same"), object) << "the name index follows the restored name";
    EXPECT_EQ(gObjectManager->FindObjectByName("renamed"), nullptr);
}

TEST_F(BaseObjectPersistenceTest, TheScenePathIsStoredRelativeAndJoinedWithinItsLimit)
{
    gEngineGlobals.MainFeel = &m_mainFeel;
    std::snprintf(m_mainFeel.Scenes_directory, sizeof(m_mainFeel.Scenes_directory), "%s", "/game/scenes\\");
    struct Case
    {
        const char* name;
        std::string stored;
        std::string expected;
    };
    const std::string longTail(1100, 'x');
    const Case cases[] = {
        {"relative", "/game/scenes\\hill\\k90", "/game/scenes\\hill\\k90"},
        {"missing", "", ""},
        {"too long", "/game/scenes\\" + longTail, ("/game/scenes\\" + longTail).substr(0, 1023)},
    };
    for (const Case& c : cases)
    {
        CBaseObject* object = Make(m_crate, nullptr, "pathy", 0.0f);
        if (!c.stored.empty())
            CTextProperty::AssignText(object->OriginalSceneName, c.stored.c_str());
        const std::string bytes = Save(object);
        const std::string tail =
            c.stored.empty() ? std::string() : c.stored.substr(13) + std::string(1, '\0');
        EXPECT_NE(bytes.find(baseobjectpersistencetest::Chunk("OScN", tail)), std::string::npos) << c.name;
        CBaseObject* loaded = MakeUnregistered();
        CTextProperty::AssignText(loaded->OriginalSceneName, "old");
        gObjectManager->DeleteObject(object);
        Load(loaded);
        if (c.expected.empty())
        {
            EXPECT_EQ(loaded->OriginalSceneName, nullptr) << c.name;
        }
        else
        {
            ASSERT_NE(loaded->OriginalSceneName, nullptr) << c.name;
            EXPECT_EQ(std::string(loaded->OriginalSceneName), c.expected) << c.name;
        }
        gObjectManager->DeleteObject(loaded);
    }
}

TEST_F(BaseObjectPersistenceTest, AnOlderFileWithoutTheLaterChunksLeavesThoseFields)
{
    using namespace baseobjectpersistencetest;
    // Only the id and the first block, as a damaged or older savegame might hold them.
    std::string block1 = Int(0) + std::string("Short") + std::string(55, '\0');
    block1 += Floats({1, 2, 3, 1}) + Floats({0, 0, 0, 1}) + Floats({1, 1, 1, 1}) + Int(0) + Int(0) + Int(0);
    WriteFile(m_root / "object.chunks", Chunk("$id$", Int(40)) + Chunk("blk1", block1));
    CBaseObject* loaded = MakeUnregistered();
    loaded->flagByte2 = OBJFLAG2_USABLE;
    CTextProperty::AssignText(loaded->LUA_class, "Kept");
    loaded->blend[0].target = 0.5f;
    Load(loaded);
    EXPECT_EQ(loaded->GetID(), 40);
    EXPECT_STREQ(loaded->Name, "Short");
    EXPECT_EQ(loaded->Position.y, 2.0f);
    EXPECT_EQ(loaded->flagByte2, OBJFLAG2_USABLE);
    EXPECT_STREQ(loaded->LUA_class, "Kept");
    EXPECT_EQ(loaded->blend[0].target, 0.5f);
    EXPECT_EQ(loaded->IsOnUpdateList, 0);
}

TEST_F(BaseObjectPersistenceTest, RestoreAfterLoadStartsTheFadeAfresh)
{
    CBaseObject* object = Make(m_crate, nullptr, "faded", 0.0f);
    object->fadeState = 3;
    object->fadedOut = 1;
    object->fadeDistance = 5.0f;
    object->fadeAlpha = 0.2f;
    object->RestoreAfterLoad();
    EXPECT_EQ(object->fadeState, 1);
    EXPECT_EQ(object->fadedOut, 0);
    EXPECT_EQ(object->fadeDistance, FLT_MAX);
    EXPECT_EQ(object->fadeAlpha, 1.0f);
    EXPECT_EQ(object->belongsTo, gObjectManager->rootObject);

    // A parent that did not survive the load resolves to none: the object, still under
    // the root, takes the root as its parent again.
    object->belongsTo = nullptr;
    object->RestoreAfterLoad();
    EXPECT_EQ(object->belongsTo, gObjectManager->rootObject);
}

TEST_F(BaseObjectPersistenceTest, AStoredNameWithoutAnEndIsEndedAndLogged)
{
    using namespace baseobjectpersistencetest;
    const std::string rest =
        Floats({1, 2, 3, 1}) + Floats({0, 0, 0, 1}) + Floats({1, 1, 1, 1}) + Int(1) + Int(0) + Int(0);
    struct Case
    {
        std::string stored;
        std::string name;
        bool logged;
    };
    const Case cases[] = {
        {std::string(60, 'N'), std::string(59, 'N'), true},
        {std::string("Crate") + std::string(54, '\0') + "X", "Crate", true},
        {std::string("Crate") + std::string(55, '\0'), "Crate", false},
    };
    for (const Case& c : cases)
    {
        WriteFile(m_root / "object.chunks", Chunk("$id$", Int(41)) + Chunk("blk1", Int(0) + c.stored + rest));
        CBaseObject* loaded = MakeUnregistered();
        CFileLogCapture log;
        Load(loaded);
        EXPECT_EQ(std::string(loaded->Name), c.name);
        EXPECT_EQ(loaded->Name[59], '\0');
        EXPECT_EQ(loaded->Hidden, 1);
        EXPECT_EQ(log.Contains("Name in chunk \"blk1\" does not end in a zero"), c.logged) << log.Text();
        gObjectManager->DeleteObject(loaded);
    }
}
