// ChunkSaver on real files in a private folder: the exact bytes written, lookups in and
// out of order, missing chunks, every payload kind, the fix-ups of object references,
// damaged sizes, deep nesting and the compressed mode.
#include <gtest/gtest.h>

#include "ChunkSaverFixture.h"
#include "TestFiles.h"
#include "core/NamePool.h"
#include "core/TypedValue.h"
#include "files/ChunkSaver.h"
#include "files/CzFile.h"
#include "files/PropertyDescriptor.h"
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

TEST_F(ChunkSaverTest, BeginRawEndGivesTheExactBytes)
{
    Save(
        [](ChunkSaver& saver)
        {
            saver.BeginChunk("ABCD");
            // Process takes a non-const pointer because the same call fills the buffer on load;
            // the cast is needed to pass a literal.
            saver.Process(ChunkSaver::OP_RAW, nullptr, 5, const_cast<char*>("hello"));
            saver.EndChunk("ABCD");
        });
    // The length of 13 is spelled out (4 tag, 4 size, 5 payload), since the zero bytes of the size
    // would otherwise end the string early.
    EXPECT_EQ(Read(), std::string("ABCD\x05\x00\x00\x00hello", 13));

    Save(
        [](ChunkSaver& saver)
        {
            // Four different bytes make the stored order visible: they land in the file as 04 03
            // 02 01.
            int32_t value = 0x01020304;
            saver.BeginChunk("PARENT");
            // OP_WHOLE writes header and payload in one call, so it needs no EndChunk and leaves
            // the depth as it was.
            saver.Process(ChunkSaver::OP_WHOLE, "KID", 4, &value);
            saver.BeginChunk("EMPT");
            saver.EndChunk("EMPT");
            saver.EndChunk("PARENT");
            EXPECT_EQ(saver.GetDepth(), -1);
        });
    using chunksavertest::Chunk;
    // Tags are exactly four bytes: PARENT is cut to PARE and KID is filled up with a NUL. PARE's
    // size is 12 for KID and 8 for the empty EMPT, 20 together.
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
    // EndChunk is what replaces the -1 in a header by the real size, so OPEN keeps FF FF FF FF
    // while DONE shows 0. The file has 8 + 8 + 2 = 18 bytes.
    EXPECT_EQ(Read(), std::string("DONE\0\0\0\0OPEN\xFF\xFF\xFF\xFFxy", 18));

    // A saver reused after an unbalanced file starts the next one clean.
    ChunkSaver saver;
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("first").c_str(), nullptr, nullptr));
    // Left open on purpose, so that Close meets a chunk that has no end yet.
    saver.BeginChunk("LEFT");
    saver.Close();
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("second").c_str(), nullptr, nullptr));
    // A level left over from the first file would show here, and would make NEXT a child of a
    // chunk that is not in this file.
    EXPECT_EQ(saver.GetDepth(), -1);
    saver.BeginChunk("NEXT");
    saver.EndChunk("NEXT");
    EXPECT_TRUE(saver.Close());
    EXPECT_EQ(Read("second"), std::string("NEXT\0\0\0\0", 8));
}

TEST_F(ChunkSaverTest, SizesArePatchedAfterTheHeaderWentToTheFile)
{
    // Large enough that the headers should have left any write buffer before their chunks end, so
    // the sizes have to be patched in the file itself.
    const std::string big(200000, 'q');
    Save(
        [&](ChunkSaver& saver)
        {
            saver.BeginChunk("OUTR");
            saver.BeginChunk("BIG ");
            saver.Process(ChunkSaver::OP_RAW, nullptr, static_cast<int32_t>(big.size()),
                          const_cast<char*>(big.data()));
            saver.EndChunk("BIG ");
            // After BIG's size is patched, writing must go on at the end of the file. If the
            // position stayed at the header, these three bytes would overwrite the payload.
            saver.Process(ChunkSaver::OP_RAW, nullptr, 3, const_cast<char*>("end"));
            saver.EndChunk("OUTR");
        });
    using chunksavertest::Chunk;
    // The outer size covers the inner header as well: 8 + 200000 + 3 = 200011.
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
            // One byte longer than the payloads and zeroed, so that the raw reads end up as
            // terminated strings.
            char b[5] = {};
            char a[5] = {};
            char after[5] = {};
            // Asking for the second chunk first makes the search skip AAAA; the search for AAAA
            // below then has to come back to the start of the file.
            saver.BeginChunk("BBBB").Process(ChunkSaver::OP_RAW, nullptr, 4, b).EndChunk("BBBB");
            saver.BeginChunk("AAAA");
            EXPECT_FALSE(saver.IsChunkMissing());
            EXPECT_EQ(saver.GetLastFoundSize(), 4);
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, a).EndChunk("AAAA");
            // A's end is where B's header begins.
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, after);
            EXPECT_STREQ(b, "bbbb");
            EXPECT_STREQ(a, "aaaa");
            // AAAA ends at offset 12, and the next four raw bytes are the other chunk's tag. This
            // shows that EndChunk returns to the end of the chunk just read and not to where the
            // search had been.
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
            // HAVE stands at the root, so finding it inside MISS below would be wrong even though
            // the file holds it.
            saver.BeginChunkWithValue("HAVE", value).EndChunk("HAVE");
        });
    // Created before the load, so that a read error logged on the way is caught.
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
            // Missing chunks take up a level too: MISS is level 0 and HAVE level 1. This is what
            // lets callers pair Begin and End without asking whether a chunk was found.
            EXPECT_EQ(saver.GetDepth(), 1);
            // Inside a missing chunk a raw read copies nothing, so value stays 99.
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, &value);
            saver.SerializeString("TEXT", text);
            saver.EndChunk("HAVE");
            saver.EndChunk("MISS");
            EXPECT_EQ(value, 99);
            EXPECT_STREQ(text, "keep");
            EXPECT_EQ(saver.GetDepth(), -1);
        });
    // With the file cut to nothing, an attempted read would have left a ChunkSaver line in the
    // log.
    EXPECT_EQ(capture.ReadLogBody().find("ChunkSaver"), std::string::npos) << capture.ReadLogBody();
}

TEST_F(ChunkSaverTest, BeginChunkWithValue)
{
    Save(
        [](ChunkSaver& saver)
        {
            // The value's bytes look like a tag with a size; they must never be scanned.
            int32_t value = 0x454B4146;
            // In the file the value is the bytes 46 41 4B 45, which read FAKE. A search starting
            // at the payload instead of behind the value would take them for a tag and the
            // following XXXX for its size.
            saver.BeginChunkWithValue("PARN", value);
            saver.BeginChunk("XXXX").EndChunk("XXXX");
            int32_t y = 12;
            saver.Process(ChunkSaver::OP_WHOLE, "YYYY", 4, &y);
            saver.EndChunk("PARN");
            // Begun without a value, so its payload is empty; the load below asks for a value all
            // the same.
            saver.BeginChunk("OLD ").EndChunk("OLD ");
        });
    ConsoleLogCapture capture;
    Load(
        [](ChunkSaver& saver)
        {
            int32_t value = 0;
            int32_t y = 0;
            saver.BeginChunkWithValue("PARN", value);
            // YYYY is the second child, so the search for XXXX afterwards has to start over, and
            // must start over behind the value.
            saver.Process(ChunkSaver::OP_WHOLE, "YYYY", 4, &y);
            saver.BeginChunk("XXXX");
            EXPECT_FALSE(saver.IsChunkMissing());
            saver.EndChunk("XXXX");
            saver.EndChunk("PARN");
            EXPECT_EQ(value, 0x454B4146);
            EXPECT_EQ(y, 12);

            int32_t kept = 31;
            // The chunk is found but has no four bytes to give, so the variable keeps what it
            // held. Callers can rely on this by setting a default before the call.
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
            // The buffer's size is taken from the array type, so this must be an array and not a
            // pointer.
            char longText[] = "abcdefghij";
            char16_t wideBuffer[] = u"wide text";
            saver.SerializeHeapString("TXT0", &none);
            saver.SerializeHeapString("TXT1", &hello);
            saver.SerializeWideString("WID0", &noWide);
            saver.SerializeWideString("WID1", &wide);
            saver.SerializeString("LONG", longText);
            saver.SerializeWideStringBuffer("WBUF", wideBuffer);
            // Six bytes without a terminator, to be read back as a string below.
            saver.Process(ChunkSaver::OP_WHOLE, "NONL", 6, const_cast<char*>("abcdef"));
        });
    EXPECT_NE(Read().find(std::string("TXT0\0\0\0\0", 8)), std::string::npos) << "null is a chunk of size 0";

    Load(
        [](ChunkSaver& saver)
        {
            // Both destinations start with a text, which separates two cases: a chunk of size 0
            // means null and replaces the old text, while a missing chunk leaves the old text
            // alone.
            char* empty = nullptr;
            CTextProperty::AssignText(empty, "old");
            char* missing = nullptr;
            CTextProperty::AssignText(missing, "old");
            char* hello = nullptr;
            saver.SerializeHeapString("TXT0", &empty);
            saver.SerializeHeapString("TXTX", &missing);
            saver.SerializeHeapString("TXT1", &hello);
            EXPECT_EQ(empty, nullptr);
            // An ASSERT in the lambda leaves the lambda only, but that is enough to keep the
            // string comparison off a null pointer.
            ASSERT_NE(missing, nullptr);
            EXPECT_STREQ(missing, "old");
            ASSERT_NE(hello, nullptr);
            EXPECT_STREQ(hello, "hello");

            // Allocated with new[], because the load replaces the old text and the test releases
            // the new one with delete[].
            char16_t* wide = new char16_t[2]{u'x', 0};
            char16_t* noWide = new char16_t[2]{u'y', 0};
            saver.SerializeWideString("WID0", &noWide);
            saver.SerializeWideString("WID1", &wide);
            EXPECT_EQ(noWide, nullptr);
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(std::u16string(wide), u"h\u00e9llo");

            // The guard lies directly behind the four characters, so a copy of the full ten
            // letters or a terminator written one too far would change it.
            struct Guarded
            {
                char text[4];
                char guard[4];
            } cut = {{'z', 'z', 'z', 'z'}, {'G', 'G', 'G', 'G'}};
            saver.SerializeString("LONG", cut.text);
            EXPECT_STREQ(cut.text, "abc") << "cut to the buffer and terminated";
            EXPECT_EQ(std::string(cut.guard, 4), "GGGG");

            // Room for four units and the terminator, so "wide text" is cut to "wide". The limit
            // counts characters here, not bytes.
            char16_t wideCut[5] = {};
            saver.SerializeWideStringBuffer("WBUF", wideCut);
            EXPECT_EQ(std::u16string(wideCut), u"wide");

            char unterminated[16];
            // Filled with x, so a terminator after the six stored letters can only have come from
            // the load.
            std::memset(unterminated, 'x', sizeof(unterminated));
            saver.SerializeString("NONL", unterminated);
            EXPECT_STREQ(unterminated, "abcdef");

            // Frees what still holds a text; empty and noWide were checked to be null above.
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
            // The count goes with the pointer: five floats are written here as 20 bytes, and the
            // load below offers room for three of them.
            ChunkFloatArray array{values, 5};
            saver.SerializeFloatArray("FLTS", array);
        });
    Load(
        [](ChunkSaver& saver)
        {
            // The last two places hold -1 and lie outside the count of 3, so a copy of the whole
            // payload would overwrite them with 4.5 and 5.5.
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
            // The folder given here is stripped on writing, and the folder given on load is put in
            // front. A file saved under scenes can thus be loaded under levels.
            saver.SerializeRelativePath("PATH", path, "scenes\\");
            saver.SerializeRelativePath("EMPT", empty, "scenes\\");
            saver.SerializeRelativeHeapPath("HEAP", &heap, "scenes\\");
            saver.SerializeRelativeHeapPath("NULL", &none, "scenes\\");
            CTextProperty::FreeText(heap);
        });
    EXPECT_NE(Read().find("hill\\a.dat"), std::string::npos);
    // Searches the whole file, so it covers the heap path as well as the buffer.
    EXPECT_EQ(Read().find("scenes"), std::string::npos);
    Load(
        [](ChunkSaver& saver)
        {
            char path[64] = "old";
            char empty[8] = "old";
            char missing[8] = "old";
            char small[10] = "";
            saver.SerializeRelativePath("PATH", path, "levels\\");
            // An empty path stays empty and does not turn into the bare folder name.
            saver.SerializeRelativePath("EMPT", empty, "levels\\");
            // A missing chunk empties the buffer here, unlike SerializeString, which keeps the old
            // text.
            saver.SerializeRelativePath("MISS", missing, "levels\\");
            // Ten bytes hold nine characters: seven for the folder and two of the stored path,
            // giving levels\hi.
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
            // The heap version follows the same rule: a missing chunk gives null, where
            // SerializeHeapString would keep the old text.
            saver.SerializeRelativeHeapPath("GONE", &gone, "levels\\");
            ASSERT_NE(heap, nullptr);
            EXPECT_STREQ(heap, "levels\\hill\\b.dat");
            EXPECT_EQ(none, nullptr);
            EXPECT_EQ(gone, nullptr);
            // The other two pointers are null by now, so one text is left to free.
            CTextProperty::FreeText(heap);
        });
}

// A chunk file used with no scene present: no object is one of the scene's, no template
// can be named or found, and nothing is ever looked at through the references.
TEST_F(ChunkSaverTest, WithoutAResolverReferencesWriteAsNoneAndReadAsFixups)
{
    // The resolver is shared by the whole program, so the installed one is kept and put back at
    // the end of the test.
    const IChunkObjectResolver* installed = ChunkSaver::GetObjectResolver();
    ChunkSaver::SetObjectResolver(nullptr);
    // Stand-ins never dereferenced: only their addresses travel.
    alignas(16) unsigned char objectBytes[16] = {};
    alignas(16) unsigned char templateBytes[16] = {};
    // The addresses only have to be non-null, so that a written "none" comes from the absent
    // resolver and not from an empty reference.
    CBaseObject* const object = reinterpret_cast<CBaseObject*>(objectBytes);
    CBaseTemplate* const templ = reinterpret_cast<CBaseTemplate*>(templateBytes);
    Save(
        [&](ChunkSaver& saver)
        {
            saver.SetIdLimit(100);
            CBaseObject* ref = object;
            CTypedValue typed;
            typed.SetObject(object, 0);
            ChunkObjectValuePair pair{object, 42};
            CBaseTemplate* templateRef = templ;
            saver.SerializeObjectRef("REF ", &ref);
            saver.SerializeTypedValue("TYPE", typed);
            saver.SerializeObjectValuePair("PAIR", pair);
            saver.SerializeTemplateRef("TMPL", &templateRef);
        });
    using chunksavertest::Chunk;
    using chunksavertest::Int;
    const std::string bytes = Read();
    // Without a resolver the object has no id to store, so -1 stands for no object.
    EXPECT_NE(bytes.find(Chunk("REF ", Int(-1))), std::string::npos);
    // The payload is the kind alone, four bytes: a typed value whose object cannot be named is
    // stored as unset.
    EXPECT_NE(bytes.find(Chunk("TYPE", Int(CTypedValue::KIND_UNSET))), std::string::npos);
    // The pair keeps its number even though its object is lost: -1 and then 42, eight bytes.
    EXPECT_NE(bytes.find(Chunk("PAIR", Int(-1) + Int(42))), std::string::npos);
    // No template is stored as an empty name, one NUL byte, and not as a chunk of size 0.
    EXPECT_NE(bytes.find(Chunk("TMPL", std::string(1, '\0'))), std::string::npos);

    // A stored template name finds nothing (logged), and stored ids queue fix-ups as ever.
    WriteRaw(Chunk("TMPL", std::string("box.group", 10)) + Chunk("REF ", Int(7)));
    ConsoleLogCapture capture;
    Load(
        [&](ChunkSaver& saver)
        {
            // The id 7 written above lies below this limit.
            saver.SetIdLimit(100);
            CBaseTemplate* templateRef = templ;
            CBaseObject* ref = object;
            saver.SerializeTemplateRef("TMPL", &templateRef);
            saver.SerializeObjectRef("REF ", &ref);
            // An unknown template clears the reference, whereas the object reference below keeps
            // its old value until fix-ups are resolved.
            EXPECT_EQ(templateRef, nullptr);
            EXPECT_EQ(ref, object) << "a reference waits for its fix-up";
            // Asserted, because the next line indexes the first fix-up.
            ASSERT_EQ(saver.GetFixups().GetCount(), 1);
            EXPECT_EQ(saver.GetFixups()[0].id, 7);
            // The queued fix-up concerns ref, a local of this lambda, so it has to be dropped
            // before ref goes out of scope.
            saver.ReleaseLoadState();
        });
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Error - ChunkSaver cannot find template: box.group"), std::string::npos) << log;
    // Reached even when an ASSERT in one of the lambdas fails, since that returns from the lambda
    // alone. Later tests would otherwise run without their resolver.
    ChunkSaver::SetObjectResolver(installed);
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
            // Two spaces and the terminator: a name of blanks, expected to read back as id 0.
            saver.Process(ChunkSaver::OP_WHOLE, "BLNK", 3, const_cast<char*>("  "));
            // The extra byte stores the terminator along with the name.
            saver.Process(ChunkSaver::OP_WHOLE, "NEW ", int32_t(newName.size() + 1),
                          const_cast<char*>(newName.c_str()));
        });
    using chunksavertest::Chunk;
    // The file holds the name's text, 20 letters and a NUL, and not its id, because ids depend on
    // the order in which names entered the pool.
    EXPECT_NE(Read().find(Chunk("JUMP", std::string("CHUNKSAVER-TEST-JUMP\0", 21))), std::string::npos);
    Load(
        [&](ChunkSaver& saver)
        {
            // Each start value differs from the expected result, except for name, which already
            // holds the right id to test that case.
            int32_t none = 5;
            int32_t lua = 0;
            int32_t name = jump;
            int32_t blank = 7;
            int32_t fresh = 0;
            // Taken before the load, so the check below compares against the count at this moment,
            // whatever earlier runs have added.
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
            // A name the pool did not know is added by the load and counted once, for the variable
            // that now holds it.
            EXPECT_EQ(gNamePool.GetUseCount(fresh), 1);
        });
}

TEST_F(ChunkSaverTest, DamagedSizesCountAsMissingAndAreLoggedOnce)
{
    using chunksavertest::Chunk;
    using chunksavertest::ChunkWithSize;
    // Each case is one whole file. GOOD comes first and must still be readable; the damage follows
    // it.
    struct Case
    {
        const char* name;
        std::string file;
    };
    // In "past the parent" BAD claims 13 bytes: 4 are left in PARN, but 4 + 12 = 16 are left in
    // the file, so a check against the file size alone would let it pass. In "huge" the payload
    // starts at offset 20, and 20 + 0x7FFFFFF0 no longer fits a signed 32-bit integer, so a bounds
    // check done by adding would wrap.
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
        // A new capture for each case, so the count below does not include errors of the case
        // before.
        ConsoleLogCapture capture;
        Load(
            [](ChunkSaver& saver)
            {
                char good[8] = {};
                char bad[8] = "old";
                char* heap = nullptr;
                CTextProperty::AssignText(heap, "old heap");
                saver.SerializeString("GOOD", good);
                // In all but one case there is no PARN, so this search runs into the damage itself
                // and the two reads inside it must change nothing.
                saver.BeginChunk("PARN");
                saver.SerializeString("BAD ", bad);
                saver.SerializeHeapString("BAD ", &heap);
                saver.EndChunk("PARN");
                // BAD is asked for again at the root by three different calls. The damage is met
                // repeatedly, yet must be logged once.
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
        // Goes on one character behind each match, so every logged error is counted.
        for (size_t at = log.find("Error - ChunkSaver"); at != std::string::npos;
             at = log.find("Error - ChunkSaver", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << log;
    }
}

TEST_F(ChunkSaverTest, RawReadsNeverCrossTheChunkEnd)
{
    using chunksavertest::Chunk;
    // SHRT holds two bytes and the following chunk's header comes right after them, so a read of
    // four would pick up the tag's first letters.
    WriteRaw(Chunk("SHRT", "ab") + Chunk("NEXT", "next"));
    Load(
        [](ChunkSaver& saver)
        {
            int32_t value = 77;
            saver.BeginChunk("SHRT");
            saver.Process(ChunkSaver::OP_RAW, nullptr, 4, &value);
            saver.EndChunk("SHRT");
            // A read that does not fit is refused as a whole: the two bytes that are there are not
            // copied either.
            EXPECT_EQ(value, 77);
            char next[8] = {};
            // The refused read must not disturb the position, or the next sibling would not be
            // found.
            saver.SerializeString("NEXT", next);
            EXPECT_STREQ(next, "next");
            char tail[4] = "old";
            // At the root the end of the file is the limit, and NEXT was the last chunk.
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
                // Each level stores its own number, 0 to 189 in steps of 3, so reading a level
                // twice or skipping one is noticed.
                int32_t value = level * 3;
                saver.BeginChunkWithValue("NEST", value);
                // The first chunk is level 0, which is why the depth equals the loop counter and
                // -1 means no open chunk.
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
                // -1 is not among the stored values, so a chunk that was not found fails the
                // check.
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
            // A sibling behind the whole nest is found only if the 64 ends led back to the root
            // with the right position.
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
    // Copied into a string, because setenv may invalidate the pointer that getenv returned.
    const std::string savedTmpText = savedTmp ? savedTmp : "";
    setenv("TMPDIR", temporaries.c_str(), 1);
    {
        ChunkSaver saver;
        // Set before Open, which is where the temporary file is created.
        saver.SetCompressed(true);
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("packed.chunks").c_str(), nullptr, nullptr));
        int found = 0;
        for (const auto& entry : fs::directory_iterator(temporaries))
        {
            ++found;
            // rfind with position 0 tests whether the name begins with the prefix.
            EXPECT_EQ(entry.path().filename().string().rfind("chksav", 0), 0u);
            struct stat info = {};
            ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
            // Read and write for the owner alone, so other users cannot open the save while it is
            // being written.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        EXPECT_EQ(found, 1);
        int32_t first = 11;
        int32_t second = 22;
        saver.BeginChunkWithValue("ONE ", first).EndChunk("ONE ");
        saver.Process(ChunkSaver::OP_WHOLE, "TWO ", 4, &second);
        // Close moves the chunks from the temporary into the packed file, so its result covers
        // that step too.
        EXPECT_TRUE(saver.Close());
    }
    // An unset variable and an empty one are different things, so one that was not there before is
    // removed again.
    if (savedTmp)
        setenv("TMPDIR", savedTmpText.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(temporaries)) << "the temporary is removed";

    czFile stream = czopen(Path("packed.chunks").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    // Two chunks of 8 + 4 bytes each, 24 together.
    EXPECT_EQ(czstoredsize(stream), 24u);
    czclose(stream);

    ConsoleLogCapture capture;
    ChunkSaver saver;
    // The reader has to be told as well; the mode is set by the caller before opening.
    saver.SetCompressed(true);
    ASSERT_TRUE(saver.Open(ChunkSaver::MODE_READ, Path("packed.chunks").c_str(), nullptr, nullptr));
    int32_t first = 0;
    int32_t second = 0;
    // Reading the second chunk first forces a step back in the packed stream to reach ONE. It
    // works, but is costly there, which the warning checked below reports.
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
    // After a failed open the calls can still be made and chained; they leave the value as it was.
    saver.BeginChunkWithValue("NONE", value).Process(ChunkSaver::OP_RAW, nullptr, 4, &value).EndChunk("NONE");
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(saver.Open(ChunkSaver::MODE_WRITE, Path("no-folder/x").c_str(), nullptr, nullptr));
    saver.BeginChunk("NONE");
    // Nothing was written and nothing failed to be written, so closing after a failed open reports
    // success.
    EXPECT_TRUE(saver.Close());
    EXPECT_EQ(saver.GetMode(), ChunkSaver::MODE_CLOSED);

    // A Linux device that fails each write with "no space left"; where it does not exist, this
    // part is skipped.
    if (fs::exists("/dev/full"))
    {
        ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, "/dev/full", nullptr, nullptr));
        // A block of this size should not fit a write buffer, so the write can fail before the
        // close. Close has to remember such an earlier failure.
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
    // One body for both targets, so a difference in the bytes can only come from where they are
    // written.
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
    // The old content must be replaced, not appended to: three leading bytes would break the
    // comparison with the file.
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
    // BBBB lies behind the big chunk and AAAA before it, so the reads go forward over 70000 bytes
    // and then back.
    saver.Process(ChunkSaver::OP_WHOLE, "BBBB", 4, b);
    saver.Process(ChunkSaver::OP_WHOLE, "AAAA", 4, a);
    // A chunk that is not there leaves the buffer untouched.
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
    // The 124 bytes kept are OUTR's header (8), its value (4), the whole AAAA chunk (12) and the
    // first 100 of BIG. OUTR still claims 4 + 12 + 70008 + 12 = 70036.
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, memory));
    value = 0;
    a[0] = '\0';
    saver.BeginChunkWithValue("OUTR", value);
    EXPECT_TRUE(saver.IsChunkMissing());
    // AAAA is complete in the buffer, but its parent counts as missing, so it must not be found
    // either.
    saver.Process(ChunkSaver::OP_WHOLE, "AAAA", 4, a).EndChunk("OUTR");
    EXPECT_EQ(value, 0);
    EXPECT_STREQ(a, "");
    saver.Close();
}

// A chunk file that does not reach the disk whole (a savegame on a full disk, here a file
// size cap) fails its Close and leaves the file it would have replaced, plain or packed;
// Abandon leaves it too.
TEST_F(ChunkSaverTest, AFileCutAtCloseKeepsTheOldOne)
{
    const std::string old = "the previous save";
    // The field closed is the expected result of Close; for the abandoned case it is false because
    // Close is not called.
    struct Case
    {
        const char* name;
        bool compressed;
        bool abandon;
        size_t payload;
        bool closed;
    };
    const Case cases[] = {
        {"plain, cut at the final flush", false, false, 3000, false},
        {"plain, cut in a write", false, false, 300000, false},
        {"packed, cut", true, false, 300000, false},
        {"plain, abandoned", false, true, 10, false},
        {"plain, room", false, false, 10, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Written again for each case and before the size limit applies, so each case starts from
        // the old save.
        WriteFileBytes(Path("save.chunks"), old);
        // The letter only sets the length; the loop below replaces each byte.
        std::string payload(c.payload, 'p');
        // Packed bytes of a repeated letter shrink: varied bytes keep the file large.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = char((i * 7919u) >> 3);
        bool closed = false;
        {
            // Declared before the saver, so it outlives it and covers everything written up to the
            // saver's destruction. The block ends the limit before the results are read.
            const FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.Active());
            ChunkSaver saver;
            saver.SetCompressed(c.compressed);
            ASSERT_TRUE(saver.Open(ChunkSaver::MODE_WRITE, Path("save.chunks").c_str(), nullptr, nullptr));
            saver.Process(ChunkSaver::OP_WHOLE, "DATA", static_cast<int32_t>(payload.size()), payload.data());
            if (c.abandon)
                saver.Abandon();
            else
                closed = saver.Close();
        }
        EXPECT_EQ(closed, c.closed);
        // The old content must be there exactly when the save did not succeed. In the last case 8
        // + 10 = 18 bytes fit under the limit and the file is replaced.
        EXPECT_EQ(ReadFileBytes(Path("save.chunks")) == old, !c.closed);
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir))
            ++entries;
        // The one entry is save.chunks itself, so a leftover from a failed or abandoned save would
        // raise the count.
        EXPECT_EQ(entries, 1) << "no temporary is left beside it";
    }
}
