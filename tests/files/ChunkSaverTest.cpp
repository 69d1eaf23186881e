// ChunkSaver on real files in a private folder: the exact bytes written, lookups in and
// out of order, missing chunks, every payload kind, the fix-ups of object references,
// damaged sizes, deep nesting and the compressed mode.
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/NamePool.h"
#include "core/TypedValue.h"
#include "files/ChunkSaver.h"
#include "files/CzFile.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "tests/core/ConsoleLogCapture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace chunksavertest
{

std::string Int(int32_t value)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

std::string Chunk(const char* tag, const std::string& payload)
{
    return std::string(tag, 4) + Int(static_cast<int32_t>(payload.size())) + payload;
}

std::string ChunkWithSize(const char* tag, int32_t size, const std::string& payload)
{
    return std::string(tag, 4) + Int(size) + payload;
}

void AddChild(CBaseObject& parent, CBaseObject& child)
{
    child.belongsTo = &parent;
    child.prev = parent.objlast;
    if (parent.objlast)
        parent.objlast->next = &child;
    else
        parent.objfirst = &child;
    parent.objlast = &child;
}

// What the savegame does at its end: each queued id becomes the loaded object with that
// id, or none.
void ResolveFixups(ChunkSaver& saver)
{
    std::map<int32_t, CBaseObject*> byId;
    for (const ChunkLoadedObject& loaded : saver.GetLoadedObjects())
        byId[loaded.object->GetID()] = loaded.object;
    for (const ChunkFixup& fixup : saver.GetFixups())
    {
        const auto found = byId.find(fixup.id);
        CBaseObject* object = (fixup.id == -1 || found == byId.end()) ? nullptr : found->second;
        switch (fixup.kind)
        {
        case FIXUP_OBJECT_POINTER:
        case FIXUP_OBJECT_VALUE_PAIR:
            *static_cast<CBaseObject**>(fixup.destination) = object;
            break;
        case FIXUP_OBJECT_HANDLE:
        {
            auto* handle = static_cast<CObjectHandle*>(fixup.destination);
            handle->Detach();
            handle->Attach(object);
            break;
        }
        case FIXUP_TYPED_VALUE:
        {
            auto* value = static_cast<CTypedValue*>(fixup.destination);
            if (object)
                value->SetObject(object, 0);
            else
                value->SetUnset();
            break;
        }
        default:
            break;
        }
    }
}

} // namespace chunksavertest

class ChunkSaverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = MakeTempFolder("chunksaver").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name = "test.chunks") const { return m_dir + "/" + name; }

    std::string Read(const std::string& name = "test.chunks") const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    void WriteRaw(const std::string& bytes, const std::string& name = "test.chunks") const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    void Save(const std::function<void(ChunkSaver&)>& body, const std::string& name = "test.chunks")
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path(name).c_str(), nullptr, nullptr));
        EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_WRITE);
        body(saver);
        EXPECT_TRUE(saver.Close());
        EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_CLOSED);
    }

    void Load(const std::function<void(ChunkSaver&)>& body, const std::string& name = "test.chunks")
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, Path(name).c_str(), nullptr, nullptr));
        EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_READ);
        body(saver);
        saver.Close();
    }

    std::string m_dir;
};

TEST_F(ChunkSaverTest, BeginRawEndGivesTheExactBytes)
{
    Save(
        [](ChunkSaver& saver)
        {
            saver.BeginChunk("ABCD");
            saver.Process(ChunkSaver::OP_RAW, nullptr, 5, const_cast<char*>("hello"));
            saver.EndChunk("ABCD");
        });
    EXPECT_EQ(Read(), std::string("ABCD\x05\x00\x00\x00hello", 13));

    Save(
        [](ChunkSaver& saver)
        {
            int32_t value = 0x01020304;
            saver.BeginChunk("PARENT");
            saver.Process(ChunkSaver::OP_WHOLE, "KID", 4, &value);
            saver.BeginChunk("EMPT");
            saver.EndChunk("EMPT");
            saver.EndChunk("PARENT");
            EXPECT_EQ(saver.GetDepth(), -1);
        });
    using chunksavertest::Chunk;
    EXPECT_EQ(Read(),
              Chunk("PARE", Chunk(std::string("KID\0", 4).c_str(), "\x04\x03\x02\x01") + Chunk("EMPT", "")));
}

TEST_F(ChunkSaverTest, AnUnendedChunkKeepsMinusOne)
{
    Save(
        [](ChunkSaver& saver)
        {
            saver.BeginChunk("DONE");
            saver.EndChunk("DONE");
            saver.BeginChunk("OPEN");
            saver.Process(ChunkSaver::OP_RAW, nullptr, 2, const_cast<char*>("xy"));
        });
    EXPECT_EQ(Read(), std::string("DONE\0\0\0\0OPEN\xFF\xFF\xFF\xFFxy", 18));

    // A saver reused after an unbalanced file starts the next one clean.
    ChunkSaver saver;
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("first").c_str(), nullptr, nullptr));
    saver.BeginChunk("LEFT");
    saver.Close();
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("second").c_str(), nullptr, nullptr));
    EXPECT_EQ(saver.GetDepth(), -1);
    saver.BeginChunk("NEXT");
    saver.EndChunk("NEXT");
    EXPECT_TRUE(saver.Close());
    EXPECT_EQ(Read("second"), std::string("NEXT\0\0\0\0", 8));
}

TEST_F(ChunkSaverTest, SizesArePatchedAfterTheHeaderWentToTheFile)
{
    const std::string big(200000, 'q');
    Save(
        [&](ChunkSaver& saver)
        {
            saver.BeginChunk("OUTR");
            saver.BeginChunk("BIG ");
            saver.Process(ChunkSaver::OP_RAW, nullptr, static_cast<int32_t>(big.size()),
                          const_cast<char*>(big.data()));
            saver.EndChunk("BIG ");
            saver.Process(ChunkSaver::OP_RAW, nullptr, 3, const_cast<char*>("end"));
            saver.EndChunk("OUTR");
        });
    using chunksavertest::Chunk;
    EXPECT_EQ(Read(), Chunk("OUTR", Chunk("BIG ", big) + "end"));
}

TEST_F(ChunkSaverTest, SiblingsAreFoundInAnyOrder)
{
    Save(
        [](ChunkSaver& saver)
        {
            saver.BeginChunk("AAAA")
                .Process(ChunkSaver::OP_RAW, nullptr, 4, const_cast<char*>("aaaa"))
                .EndChunk("AAAA");
            saver.BeginChunk("BBBB")
                .Process(ChunkSaver::OP_RAW, nullptr, 4, const_cast<char*>("bbbb"))
                .EndChunk("BBBB");
        });
    Load(
        [](ChunkSaver& saver)
        {
            char b[5] = {};
            char a[5] = {};
            char after[5] = {};
            saver.BeginChunk("BBBB").Process(ChunkSaver::OP_RAW, nullptr, 4, b).EndChunk("BBBB");
            saver.BeginChunk("AAAA");
            EXPECT_FALSE(saver.IsChunkMissing());
            EXPECT_EQ(saver.GetLastFoundSize(), 4);
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, a).EndChunk("AAAA");
            // A's end is where B's header begins.
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, after);
            EXPECT_STREQ(b, "bbbb");
            EXPECT_STREQ(a, "aaaa");
            EXPECT_STREQ(after, "BBBB");
            EXPECT_EQ(saver.GetDepth(), -1);
        });
}

TEST_F(ChunkSaverTest, AMissingChunksChildIsMissingWithoutFileAccess)
{
    Save(
        [](ChunkSaver& saver)
        {
            int32_t value = 5;
            saver.BeginChunkWithValue("HAVE", value).EndChunk("HAVE");
        });
    ConsoleLogCapture capture;
    Load(
        [&](ChunkSaver& saver)
        {
            saver.BeginChunk("MISS");
            EXPECT_TRUE(saver.IsChunkMissing());
            // Any read from here on would fail and be logged.
            fs::resize_file(Path(), 0);
            int32_t value = 99;
            char text[8] = "keep";
            saver.BeginChunkWithValue("HAVE", value);
            EXPECT_TRUE(saver.IsChunkMissing());
            EXPECT_EQ(saver.GetDepth(), 1);
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, &value);
            saver.SerializeString("TEXT", text);
            saver.EndChunk("HAVE");
            saver.EndChunk("MISS");
            EXPECT_EQ(value, 99);
            EXPECT_STREQ(text, "keep");
            EXPECT_EQ(saver.GetDepth(), -1);
        });
    EXPECT_EQ(capture.ReadLogBody().find("ChunkSaver"), std::string::npos) << capture.ReadLogBody();
}

TEST_F(ChunkSaverTest, BeginChunkWithValue)
{
    Save(
        [](ChunkSaver& saver)
        {
            // The value's bytes look like a tag with a size; they must never be scanned.
            int32_t value = 0x454B4146;
            saver.BeginChunkWithValue("PARN", value);
            saver.BeginChunk("XXXX").EndChunk("XXXX");
            int32_t y = 12;
            saver.Process(ChunkSaver::OP_WHOLE, "YYYY", 4, &y);
            saver.EndChunk("PARN");
            saver.BeginChunk("OLD ").EndChunk("OLD ");
        });
    ConsoleLogCapture capture;
    Load(
        [](ChunkSaver& saver)
        {
            int32_t value = 0;
            int32_t y = 0;
            saver.BeginChunkWithValue("PARN", value);
            saver.Process(ChunkSaver::OP_WHOLE, "YYYY", 4, &y);
            saver.BeginChunk("XXXX");
            EXPECT_FALSE(saver.IsChunkMissing());
            saver.EndChunk("XXXX");
            saver.EndChunk("PARN");
            EXPECT_EQ(value, 0x454B4146);
            EXPECT_EQ(y, 12);

            int32_t kept = 31;
            saver.BeginChunkWithValue("OLD ", kept).EndChunk("OLD ");
            EXPECT_EQ(kept, 31) << "an older chunk without its value";
            saver.BeginChunkWithValue("GONE", kept).EndChunk("GONE");
            EXPECT_EQ(kept, 31) << "a missing chunk";
        });
    EXPECT_EQ(capture.ReadLogBody().find("ChunkSaver"), std::string::npos);
}

TEST_F(ChunkSaverTest, TextKinds)
{
    Save(
        [](ChunkSaver& saver)
        {
            char* none = nullptr;
            char* hello = const_cast<char*>("hello");
            char16_t* wide = const_cast<char16_t*>(u"h\u00e9llo");
            char16_t* noWide = nullptr;
            char longText[] = "abcdefghij";
            char16_t wideBuffer[] = u"wide text";
            saver.SerializeHeapString("TXT0", &none);
            saver.SerializeHeapString("TXT1", &hello);
            saver.SerializeWideString("WID0", &noWide);
            saver.SerializeWideString("WID1", &wide);
            saver.SerializeString("LONG", longText);
            saver.SerializeWideStringBuffer("WBUF", wideBuffer);
            saver.Process(ChunkSaver::OP_WHOLE, "NONL", 6, const_cast<char*>("abcdef"));
        });
    EXPECT_NE(Read().find(std::string("TXT0\0\0\0\0", 8)), std::string::npos) << "null is a chunk of size 0";

    Load(
        [](ChunkSaver& saver)
        {
            char* empty = nullptr;
            CTextProperty::AssignText(empty, "old");
            char* missing = nullptr;
            CTextProperty::AssignText(missing, "old");
            char* hello = nullptr;
            saver.SerializeHeapString("TXT0", &empty);
            saver.SerializeHeapString("TXTX", &missing);
            saver.SerializeHeapString("TXT1", &hello);
            EXPECT_EQ(empty, nullptr);
            ASSERT_NE(missing, nullptr);
            EXPECT_STREQ(missing, "old");
            ASSERT_NE(hello, nullptr);
            EXPECT_STREQ(hello, "hello");

            char16_t* wide = new char16_t[2]{u'x', 0};
            char16_t* noWide = new char16_t[2]{u'y', 0};
            saver.SerializeWideString("WID0", &noWide);
            saver.SerializeWideString("WID1", &wide);
            EXPECT_EQ(noWide, nullptr);
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(std::u16string(wide), u"h\u00e9llo");

            struct Guarded
            {
                char text[4];
                char guard[4];
            } cut = {{'z', 'z', 'z', 'z'}, {'G', 'G', 'G', 'G'}};
            saver.SerializeString("LONG", cut.text);
            EXPECT_STREQ(cut.text, "abc") << "cut to the buffer and terminated";
            EXPECT_EQ(std::string(cut.guard, 4), "GGGG");

            char16_t wideCut[5] = {};
            saver.SerializeWideStringBuffer("WBUF", wideCut);
            EXPECT_EQ(std::u16string(wideCut), u"wide");

            char unterminated[16];
            std::memset(unterminated, 'x', sizeof(unterminated));
            saver.SerializeString("NONL", unterminated);
            EXPECT_STREQ(unterminated, "abcdef");

            CTextProperty::FreeText(missing);
            CTextProperty::FreeText(hello);
            delete[] wide;
        });
}

TEST_F(ChunkSaverTest, FloatArraysAreCutToTheirDestination)
{
    Save(
        [](ChunkSaver& saver)
        {
            float values[5] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
            ChunkFloatArray array{values, 5};
            saver.SerializeFloatArray("FLTS", array);
        });
    Load(
        [](ChunkSaver& saver)
        {
            float values[5] = {0, 0, 0, -1, -1};
            ChunkFloatArray array{values, 3};
            saver.SerializeFloatArray("FLTS", array);
            EXPECT_EQ(values[0], 1.5f);
            EXPECT_EQ(values[2], 3.5f);
            EXPECT_EQ(values[3], -1.0f) << "past the array's count";
        });
}

TEST_F(ChunkSaverTest, RelativePaths)
{
    Save(
        [](ChunkSaver& saver)
        {
            char path[64] = "scenes\\hill\\a.dat";
            char empty[8] = "";
            char* heap = nullptr;
            CTextProperty::AssignText(heap, "scenes\\hill\\b.dat");
            char* none = nullptr;
            saver.SerializeRelativePath("PATH", path, "scenes\\");
            saver.SerializeRelativePath("EMPT", empty, "scenes\\");
            saver.SerializeRelativeHeapPath("HEAP", &heap, "scenes\\");
            saver.SerializeRelativeHeapPath("NULL", &none, "scenes\\");
            CTextProperty::FreeText(heap);
        });
    EXPECT_NE(Read().find("hill\\a.dat"), std::string::npos);
    EXPECT_EQ(Read().find("scenes"), std::string::npos);
    Load(
        [](ChunkSaver& saver)
        {
            char path[64] = "old";
            char empty[8] = "old";
            char missing[8] = "old";
            char small[10] = "";
            saver.SerializeRelativePath("PATH", path, "levels\\");
            saver.SerializeRelativePath("EMPT", empty, "levels\\");
            saver.SerializeRelativePath("MISS", missing, "levels\\");
            saver.SerializeRelativePath("PATH", small, "levels\\");
            EXPECT_STREQ(path, "levels\\hill\\a.dat");
            EXPECT_STREQ(empty, "");
            EXPECT_STREQ(missing, "");
            EXPECT_STREQ(small, "levels\\hi");

            char* heap = nullptr;
            char* none = nullptr;
            CTextProperty::AssignText(none, "old");
            char* gone = nullptr;
            CTextProperty::AssignText(gone, "old");
            saver.SerializeRelativeHeapPath("HEAP", &heap, "levels\\");
            saver.SerializeRelativeHeapPath("NULL", &none, "levels\\");
            saver.SerializeRelativeHeapPath("GONE", &gone, "levels\\");
            ASSERT_NE(heap, nullptr);
            EXPECT_STREQ(heap, "levels\\hill\\b.dat");
            EXPECT_EQ(none, nullptr);
            EXPECT_EQ(gone, nullptr);
            CTextProperty::FreeText(heap);
        });
}

class ChunkSaverSceneTest : public ChunkSaverTest
{
protected:
    void SetUp() override
    {
        ChunkSaverTest::SetUp();
        m_savedManager = gObjectManager;
        gObjectManager = &m_manager;
        m_manager.rootObject = &m_root;
        m_root.id = 0;
        m_camera.id = 3;
        m_camera.typeBits = TYPE_CAMERA;
        m_other.id = 7;
        m_limit.id = 100;
        chunksavertest::AddChild(m_root, m_camera);
        chunksavertest::AddChild(m_root, m_other);
        chunksavertest::AddChild(m_other, m_limit);
    }

    void TearDown() override
    {
        // The objects are the fixture's and die before the manager: it must not walk them.
        m_manager.rootObject = nullptr;
        gObjectManager = m_savedManager;
        ChunkSaverTest::TearDown();
    }

    CObjectManager m_manager;
    CObjectManager* m_savedManager = nullptr;
    CBaseObject m_root;
    CBaseObject m_camera;
    CBaseObject m_other;
    CBaseObject m_limit;
};

TEST_F(ChunkSaverSceneTest, TheFourFixupKindsRoundTrip)
{
    CBaseObject notInScene;
    notInScene.id = 5;
    Save(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            CBaseObject* ref = &m_camera;
            CBaseObject* invalid = &notInScene;
            CObjectHandle handle;
            handle.Attach(&m_other);
            CTypedValue typed;
            typed.SetObject(&m_camera, 2);
            CTypedValue number;
            number.SetNumber(-12);
            CTypedValue unset;
            ChunkObjectValuePair pair{&m_other, 42};
            int32_t ids[3] = {3, 7, -1};
            saver.SerializeObjectRef("REF ", &ref);
            saver.SerializeObjectRef("INVL", &invalid);
            saver.SerializeObjectHandle("HNDL", handle);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeTypedValue("NUMB", number);
            saver.SerializeTypedValue("UNST", unset);
            saver.SerializeObjectValuePair("PAIR", pair);
            saver.Process(ChunkSaver::OP_WHOLE, "IDS ", sizeof(ids), ids);
        });
    using chunksavertest::Chunk;
    using chunksavertest::Int;
    const std::string bytes = Read();
    EXPECT_NE(bytes.find(Chunk("INVL", Int(-1))), std::string::npos) << "an object outside the scene is none";
    EXPECT_NE(bytes.find(Chunk("TYPE", Int(5) + Int(3))), std::string::npos);
    EXPECT_NE(bytes.find(Chunk("UNST", Int(8))), std::string::npos);

    // The objects as a load re-creates them, with their stored ids.
    CBaseObject camera;
    camera.id = 3;
    camera.typeBits = TYPE_CAMERA;
    CBaseObject other;
    other.id = 7;
    Load(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            saver.AddLoadedObject(&camera, true);
            saver.AddLoadedObject(&other, false);
            CBaseObject* ref = nullptr;
            CBaseObject* invalid = &m_root;
            CObjectHandle handle;
            handle.Attach(&m_root);
            CTypedValue typed;
            CTypedValue number;
            CTypedValue unset;
            unset.SetNumber(1);
            ChunkObjectValuePair pair{nullptr, 0};
            CDynArray<CBaseObject*> ids;
            saver.SerializeObjectRef("REF ", &ref);
            saver.SerializeObjectRef("INVL", &invalid);
            saver.SerializeObjectHandle("HNDL", handle);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeTypedValue("NUMB", number);
            saver.SerializeTypedValue("UNST", unset);
            saver.SerializeObjectValuePair("PAIR", pair);
            saver.Process(ChunkSaver::OP_WHOLE, "IDS ", 0, nullptr, &ids, ChunkSaver::KIND_ID_ARRAY);

            EXPECT_EQ(number.kind, CTypedValue::KIND_NUMBER);
            EXPECT_EQ(number.number, -12);
            EXPECT_EQ(unset.kind, CTypedValue::KIND_UNSET);
            EXPECT_EQ(pair.value, 42) << "the value is stored at once";
            EXPECT_EQ(saver.GetFixups().GetCount(), 8);
            // Grown one at a time to count + max(count / 2, 2) + 1: 3, 6, then 10.
            EXPECT_EQ(saver.GetFixups().GetCapacity(), 10);

            chunksavertest::ResolveFixups(saver);
            EXPECT_EQ(ref, &camera);
            EXPECT_EQ(invalid, nullptr);
            EXPECT_EQ(handle.GetTarget(), &other);
            EXPECT_EQ(other.linkTail, &handle);
            EXPECT_EQ(m_root.linkTail, nullptr) << "the handle left its old object";
            EXPECT_EQ(typed.kind, CTypedValue::KIND_CAMERA);
            EXPECT_EQ(typed.object, &camera);
            EXPECT_EQ(pair.object, &other);
            ASSERT_EQ(ids.GetCount(), 3);
            EXPECT_EQ(ids[0], &camera);
            EXPECT_EQ(ids[1], &other);
            EXPECT_EQ(ids[2], nullptr);
            handle.Detach();
        });
}

TEST_F(ChunkSaverSceneTest, AnIdEqualToTheLimitReadsAsNone)
{
    Save(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(1000);
            CBaseObject* below = &m_other;
            CBaseObject* atLimit = &m_limit;
            saver.SerializeObjectRef("BELO", &below);
            saver.SerializeObjectRef("ATLI", &atLimit);
            CTypedValue typed;
            typed.SetObject(&m_limit, 0);
            saver.SerializeTypedValue("TYPE", typed);
            ChunkObjectValuePair pair{&m_limit, 9};
            saver.SerializeObjectValuePair("PAIR", pair);
            // Written with a limit the object reaches: kind word 8, pair id -1.
            saver.SetIdLimit(100);
            saver.SerializeTypedValue("TYP2", typed);
            saver.SerializeObjectValuePair("PAI2", pair);
        });
    using chunksavertest::Chunk;
    using chunksavertest::Int;
    EXPECT_NE(Read().find(Chunk("TYP2", Int(8) + Int(100))), std::string::npos);
    EXPECT_NE(Read().find(Chunk("PAI2", Int(-1) + Int(9))), std::string::npos);

    Load(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            CBaseObject* below = nullptr;
            CBaseObject* atLimit = &m_root;
            CTypedValue typed;
            typed.SetNumber(4);
            ChunkObjectValuePair pair{nullptr, 0};
            saver.SerializeObjectRef("BELO", &below);
            saver.SerializeObjectRef("ATLI", &atLimit);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeObjectValuePair("PAIR", pair);
            ASSERT_EQ(saver.GetFixups().GetCount(), 3);
            EXPECT_EQ(saver.GetFixups()[0].id, 7);
            EXPECT_EQ(saver.GetFixups()[1].id, -1);
            EXPECT_EQ(saver.GetFixups()[2].id, -1);
            EXPECT_EQ(typed.kind, CTypedValue::KIND_UNSET) << "an id at the limit unsets at once";
        });
}

TEST_F(ChunkSaverTest, PooledNamesRoundTrip)
{
    const int32_t jump = gNamePool.AddName("CHUNKSAVER-TEST-JUMP");
    // The pool keeps every name for the life of the program: a name new to it must differ
    // from run to run when the test repeats in one process.
    static int run = 0;
    const std::string newName = "CHUNKSAVER-TEST-NEW-NAME-" + std::to_string(++run) + "!";
    Save(
        [&](ChunkSaver& saver)
        {
            int32_t none = gNoneNameId;
            int32_t lua = gLuaCallNameId;
            int32_t name = jump;
            saver.SerializePooledName("NON ", none)
                .SerializePooledName("LUA ", lua)
                .SerializePooledName("JUMP", name);
            saver.Process(ChunkSaver::OP_WHOLE, "BLNK", 3, const_cast<char*>("  "));
            saver.Process(ChunkSaver::OP_WHOLE, "NEW ", int32_t(newName.size() + 1),
                          const_cast<char*>(newName.c_str()));
        });
    using chunksavertest::Chunk;
    EXPECT_NE(Read().find(Chunk("JUMP", std::string("CHUNKSAVER-TEST-JUMP\0", 21))), std::string::npos);
    Load(
        [&](ChunkSaver& saver)
        {
            int32_t none = 5;
            int32_t lua = 0;
            int32_t name = jump;
            int32_t blank = 7;
            int32_t fresh = 0;
            const int32_t useCount = gNamePool.GetUseCount(jump);
            saver.SerializePooledName("NON ", none)
                .SerializePooledName("LUA ", lua)
                .SerializePooledName("JUMP", name);
            saver.SerializePooledName("BLNK", blank).SerializePooledName("NEW ", fresh);
            EXPECT_EQ(none, 0);
            EXPECT_EQ(lua, 1);
            EXPECT_EQ(name, jump);
            EXPECT_EQ(gNamePool.GetUseCount(jump), useCount) << "the id already held is kept as it is";
            EXPECT_EQ(blank, 0);
            EXPECT_STREQ(gNamePool.GetName(fresh), newName.c_str());
            EXPECT_EQ(gNamePool.GetUseCount(fresh), 1);
        });
}

TEST_F(ChunkSaverTest, TemplateReferences)
{
    CTemplateManager manager;
    CTemplateManager* saved = gTemplateManager;
    gTemplateManager = &manager;
    const int32_t id =
        manager.AddTemplate(std::make_unique<CBaseTemplate>(8, "ski_01", "templates\\skis\\Ski.tmpdata"), -1);
    manager.AddTemplate(std::make_unique<CBaseTemplate>(8, "gone", "templates\\skis\\Gone.tmpdata"), -1);
    CBaseTemplate* ski = manager.GetTemplate(id);
    CBaseTemplate* gone = manager.GetTemplate(1);
    Save(
        [&](ChunkSaver& saver)
        {
            CBaseTemplate* none = nullptr;
            saver.SerializeTemplateRef("TPL1", &ski)
                .SerializeTemplateRef("TPL0", &none)
                .SerializeTemplateRef("TPL2", &gone);
        });
    EXPECT_NE(Read().find(chunksavertest::Chunk("TPL0", std::string(1, '\0'))), std::string::npos);

    CTemplateManager later;
    later.AddTemplate(std::make_unique<CBaseTemplate>(8, "ski_01", "Templates\\SKIS\\ski.tmpdata"), 4);
    gTemplateManager = &later;
    ConsoleLogCapture capture;
    Load(
        [&](ChunkSaver& saver)
        {
            CBaseTemplate* first = nullptr;
            CBaseTemplate* none = ski;
            CBaseTemplate* missing = ski;
            CBaseTemplate* absent = ski;
            saver.SerializeTemplateRef("TPL1", &first).SerializeTemplateRef("TPL0", &none);
            saver.SerializeTemplateRef("TPL2", &missing).SerializeTemplateRef("TPLX", &absent);
            EXPECT_EQ(first, later.GetTemplate(4));
            EXPECT_EQ(none, nullptr);
            EXPECT_EQ(missing, nullptr);
            EXPECT_EQ(absent, ski) << "a missing chunk leaves the reference";
        });
    gTemplateManager = saved;
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Error - ChunkSaver cannot find template: templates\\skis\\Gone.tmpdata"),
              std::string::npos)
        << log;
}

TEST_F(ChunkSaverTest, DamagedSizesCountAsMissingAndAreLoggedOnce)
{
    using chunksavertest::Chunk;
    using chunksavertest::ChunkWithSize;
    struct Case
    {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"size -8", Chunk("GOOD", "1234") + ChunkWithSize("BAD ", -8, "xxxxxxxx") + Chunk("LATE", "late")},
        {"size -1", Chunk("GOOD", "1234") + ChunkWithSize("BAD ", -1, "") + Chunk("LATE", "late")},
        {"past the file", Chunk("GOOD", "1234") + ChunkWithSize("BAD ", 1000000, "") + Chunk("LATE", "late")},
        {"past the parent",
         Chunk("GOOD", "1234") + Chunk("PARN", ChunkWithSize("BAD ", 13, "abcd")) + Chunk("LATE", "late")},
        {"huge", Chunk("GOOD", "1234") + ChunkWithSize("BAD ", 0x7FFFFFF0, "") + Chunk("LATE", "late")},
        {"cut header", Chunk("GOOD", "1234") + std::string("BA", 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteRaw(c.file);
        ConsoleLogCapture capture;
        Load(
            [](ChunkSaver& saver)
            {
                char good[8] = {};
                char bad[8] = "old";
                char* heap = nullptr;
                CTextProperty::AssignText(heap, "old heap");
                saver.SerializeString("GOOD", good);
                saver.BeginChunk("PARN");
                saver.SerializeString("BAD ", bad);
                saver.SerializeHeapString("BAD ", &heap);
                saver.EndChunk("PARN");
                saver.SerializeString("BAD ", bad);
                saver.SerializeHeapString("BAD ", &heap);
                saver.BeginChunk("BAD ");
                EXPECT_TRUE(saver.IsChunkMissing());
                saver.EndChunk("BAD ");
                EXPECT_STREQ(good, "1234");
                EXPECT_STREQ(bad, "old");
                EXPECT_STREQ(heap, "old heap");
                CTextProperty::FreeText(heap);
            });
        const std::string log = capture.ReadLogBody();
        size_t count = 0;
        for (size_t at = log.find("Error - ChunkSaver"); at != std::string::npos;
             at = log.find("Error - ChunkSaver", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << log;
    }
}

TEST_F(ChunkSaverTest, RawReadsNeverCrossTheChunkEnd)
{
    using chunksavertest::Chunk;
    WriteRaw(Chunk("SHRT", "ab") + Chunk("NEXT", "next"));
    Load(
        [](ChunkSaver& saver)
        {
            int32_t value = 77;
            saver.BeginChunk("SHRT");
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, &value);
            saver.EndChunk("SHRT");
            EXPECT_EQ(value, 77);
            char next[8] = {};
            saver.SerializeString("NEXT", next);
            EXPECT_STREQ(next, "next");
            char tail[4] = "old";
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, tail);
            EXPECT_STREQ(tail, "old") << "nothing is left at the root";
        });
}

TEST_F(ChunkSaverTest, SixtyFourLevelsNestAndRoundTrip)
{
    constexpr int kDepth = 64;
    Save(
        [](ChunkSaver& saver)
        {
            for (int32_t level = 0; level < kDepth; ++level)
            {
                int32_t value = level * 3;
                saver.BeginChunkWithValue("NEST", value);
                EXPECT_EQ(saver.GetDepth(), level);
            }
            char text[] = "deepest";
            saver.SerializeString("LEAF", text);
            for (int level = 0; level < kDepth; ++level)
                saver.EndChunk("NEST");
            saver.BeginChunk("AFTR").EndChunk("AFTR");
        });
    Load(
        [](ChunkSaver& saver)
        {
            for (int32_t level = 0; level < kDepth; ++level)
            {
                int32_t value = -1;
                saver.BeginChunkWithValue("NEST", value);
                ASSERT_EQ(value, level * 3);
            }
            char text[16] = {};
            saver.SerializeString("LEAF", text);
            EXPECT_STREQ(text, "deepest");
            for (int level = 0; level < kDepth; ++level)
                saver.EndChunk("NEST");
            EXPECT_EQ(saver.GetDepth(), -1);
            saver.BeginChunk("AFTR");
            EXPECT_FALSE(saver.IsChunkMissing());
            saver.EndChunk("AFTR");
        });
}

TEST_F(ChunkSaverTest, CompressedModeUsesAPrivateTemporaryFile)
{
    const std::string temporaries = Path("tmp");
    fs::create_directory(temporaries);
    const char* savedTmp = std::getenv("TMPDIR");
    const std::string savedTmpText = savedTmp ? savedTmp : "";
    setenv("TMPDIR", temporaries.c_str(), 1);
    {
        ChunkSaver saver;
        saver.SetCompressed(true);
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("packed.chunks").c_str(), nullptr, nullptr));
        int found = 0;
        for (const auto& entry : fs::directory_iterator(temporaries))
        {
            ++found;
            EXPECT_EQ(entry.path().filename().string().rfind("chksav", 0), 0u);
            struct stat info = {};
            ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(found, 1);
        int32_t first = 11;
        int32_t second = 22;
        saver.BeginChunkWithValue("ONE ", first).EndChunk("ONE ");
        saver.Process(ChunkSaver::OP_WHOLE, "TWO ", 4, &second);
        EXPECT_TRUE(saver.Close());
    }
    if (savedTmp)
        setenv("TMPDIR", savedTmpText.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(temporaries)) << "the temporary is removed";

    czFile stream = czopen(Path("packed.chunks").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(czstoredsize(stream), 24u);
    czclose(stream);

    ConsoleLogCapture capture;
    ChunkSaver saver;
    saver.SetCompressed(true);
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, Path("packed.chunks").c_str(), nullptr, nullptr));
    int32_t first = 0;
    int32_t second = 0;
    saver.Process(ChunkSaver::OP_WHOLE, "TWO ", 4, &second);
    saver.BeginChunkWithValue("ONE ", first).EndChunk("ONE ");
    saver.Close();
    EXPECT_EQ(first, 11);
    EXPECT_EQ(second, 22);
    EXPECT_NE(capture.ReadLogBody().find("Performance warning: Used fseek in zipped file."),
              std::string::npos);
}

TEST_F(ChunkSaverTest, OpenFailuresAndClosedOperations)
{
    ChunkSaver saver;
    EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_CLOSED);
    EXPECT_EQ(saver.GetDepth(), -1);
    EXPECT_FALSE(saver.Open(ChunkSaver::MODE_READ, Path("missing").c_str(), nullptr, nullptr));
    EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_READ) << "the mode is set whatever the outcome";
    int32_t value = 3;
    saver.BeginChunkWithValue("NONE", value).Process(ChunkSaver::OP_RAW, nullptr, 4, &value).EndChunk("NONE");
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(saver.Open(ChunkSaver::MODE_WRITE, Path("no-folder/x").c_str(), nullptr, nullptr));
    saver.BeginChunk("NONE");
    EXPECT_TRUE(saver.Close());
    EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_CLOSED);

    if (fs::exists("/dev/full"))
    {
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, "/dev/full", nullptr, nullptr));
        const std::string block(300000, 'f');
        saver.Process(ChunkSaver::OP_WHOLE, "FULL", static_cast<int32_t>(block.size()),
                      const_cast<char*>(block.data()));
        EXPECT_FALSE(saver.Close()) << "a failed write is reported";
    }
}

// The chunk file on memory writes the bytes a file gets and reads them back the same way:
// siblings in any order, nested and missing chunks, values, sizes patched after the write
// buffer moved on, and a damaged buffer reported without reading past its end.
TEST_F(ChunkSaverTest, MemoryHoldsTheBytesOfAFileAndReadsThemBack)
{
    std::string big(70000, 'x');
    const auto body = [&big](ChunkSaver& saver)
    {
        int32_t value = 77;
        saver.BeginChunkWithValue("OUTR", value);
        saver.Process(ChunkSaver::OP_WHOLE, "AAAA", 4, const_cast<char*>("aaaa"));
        saver.BeginChunk("BIG ").Process(ChunkSaver::OP_RAW, nullptr, static_cast<int32_t>(big.size()),
                                         big.data());
        saver.EndChunk("BIG ");
        saver.Process(ChunkSaver::OP_WHOLE, "BBBB", 4, const_cast<char*>("bbbb"));
        saver.EndChunk("OUTR");
    };
    Save(body);
    std::vector<uint8_t> memory = {1, 2, 3};
    ChunkSaver saver;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, memory));
    body(saver);
    EXPECT_TRUE(saver.Close());
    ASSERT_EQ(std::string(memory.begin(), memory.end()), Read());

    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, memory));
    int32_t value = 0;
    char a[5] = {};
    char b[5] = {};
    char missing[5] = "keep";
    saver.BeginChunkWithValue("OUTR", value);
    EXPECT_EQ(value, 77);
    saver.Process(ChunkSaver::OP_WHOLE, "BBBB", 4, b);
    saver.Process(ChunkSaver::OP_WHOLE, "AAAA", 4, a);
    saver.Process(ChunkSaver::OP_WHOLE, "NONE", 4, missing);
    saver.BeginChunk("BIG ");
    EXPECT_EQ(saver.GetLastFoundSize(), 70000);
    saver.EndChunk("BIG ").EndChunk("OUTR");
    EXPECT_STREQ(a, "aaaa");
    EXPECT_STREQ(b, "bbbb");
    EXPECT_STREQ(missing, "keep");
    EXPECT_EQ(saver.GetDepth(), -1);
    saver.Close();

    // Cut inside the big chunk: the outer chunk's size runs past the end, so it counts as
    // missing and nothing is read past the buffer.
    memory.resize(8 + 4 + 12 + 100);
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, memory));
    value = 0;
    a[0] = '\0';
    saver.BeginChunkWithValue("OUTR", value);
    EXPECT_TRUE(saver.IsChunkMissing());
    saver.Process(ChunkSaver::OP_WHOLE, "AAAA", 4, a).EndChunk("OUTR");
    EXPECT_EQ(value, 0);
    EXPECT_STREQ(a, "");
    saver.Close();
}
