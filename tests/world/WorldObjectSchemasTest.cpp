// The variables texts of test boxes, flags and paths: their own lists in order, every key
// written and read back, the block markers and group headers never written; and the raw
// savegame records bracketed by the block markers.
#include "TestFiles.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/files/ObjectChunkFile.h"
#include "tests/schemas/VariablesText.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace worldobjectschemastest
{
constexpr const char* kMount = "worldobjectschemastest";
}

class WorldObjectSchemasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_folder = MakeTempFolder("worldobjectschemas").string();
        ASSERT_FALSE(m_folder.empty());
        ASSERT_TRUE(gFileSystem.MountDirectory(worldobjectschemastest::kMount, m_folder.c_str()));
    }
    void TearDown() override { gFileSystem.UnmountDirectory(worldobjectschemastest::kMount); }

    // Writes the item's variables and reads them into `into`.
    std::string RoundTrip(const CItem& item, CItem& into)
    {
        // The file is closed before it is opened again for reading, so that all the written text
        // is there. The two items must be different objects, with into still at its defaults;
        // otherwise a key that was not read would go unnoticed.
        COutputFile out;
        EXPECT_TRUE(out.Open("variables", false, "txt", worldobjectschemastest::kMount));
        EXPECT_TRUE(item.GetPropertyList()->WriteVariables(&item, out));
        out.Close();
        CInputFile in;
        EXPECT_TRUE(in.Open("variables", false, "txt", worldobjectschemastest::kMount));
        into.GetPropertyList()->ReadVariables(&into, in);
        in.Close();
        return ReadFileBytes(m_folder + "/variables.txt");
    }

    std::string m_folder;
};

TEST_F(WorldObjectSchemasTest, TestBoxVariablesRoundTrip)
{
    CTestBoxObject box;
    // Each value set here differs from the one a new box has, such as Size 20 10 20 and
    // Check_for_player_only 1, so a key that is not written or not read fails its check.
    box.Boundingbox_epsilon = 0.5f;
    box.Sector_box = 1;
    box.Battle_box = 1;
    box.Size[0] = 4.0f;
    box.Size[1] = 5.0f;
    box.Size[2] = 6.0f;
    box.Send_events_to_parent_object = 1;
    box.Check_for_player_only = 0;
    box.Integrate_with_parent = 0;
    box.Soft_edge = 2.5f;
    box.EAX_Environment = 52;
    CTestBoxObject loaded;
    const std::string text = RoundTrip(box, loaded);
    for (const char* key :
         {"Boundingbox_epsilon", "Sector_box", "Battle_box", "Size", "Send_events_to_parent_object",
          "Check_for_player_only", "Integrate_with_parent", "Soft_edge", "EAX_Environment"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    EXPECT_EQ(text.find("s_testboxobject_blk1"), std::string::npos);
    EXPECT_EQ(loaded.Boundingbox_epsilon, 0.5f);
    EXPECT_EQ(loaded.Sector_box, 1);
    EXPECT_EQ(loaded.Battle_box, 1);
    EXPECT_EQ(loaded.Size[1], 5.0f);
    EXPECT_EQ(loaded.Send_events_to_parent_object, 1);
    EXPECT_EQ(loaded.Check_for_player_only, 0);
    EXPECT_EQ(loaded.Integrate_with_parent, 0);
    EXPECT_EQ(loaded.Soft_edge, 2.5f);
    EXPECT_EQ(loaded.EAX_Environment, 52);
}

TEST_F(WorldObjectSchemasTest, FlagAndPathVariablesRoundTrip)
{
    CFlagObject flag;
    CTextProperty::AssignText(flag.Play_script, "Wave()");
    flag.Flags = 5;
    CFlagObject loadedFlag;
    const std::string flagText = RoundTrip(flag, loadedFlag);
    EXPECT_NE(flagText.find("Play_script"), std::string::npos);
    ASSERT_NE(loadedFlag.Play_script, nullptr);
    EXPECT_STREQ(loadedFlag.Play_script, "Wave()");
    EXPECT_EQ(loadedFlag.Flags, 5);

    CPathObject path;
    // All nine values differ from a new path's, which are 0, 2, 40, 0, 0, 1, 0, 0 and -1 in this
    // order.
    path.Path_looped = 1;
    path.Path_width = 3.0f;
    path.Path_height = 12.0f;
    path.Wall_path = 1;
    path.Is_Band = 1;
    path.Collides_With_Characters = 0;
    path.Collides_With_Dynamic = 1;
    path.Collides_With_Camera = 1;
    path.AI_path_id = 7;
    CPathObject loadedPath;
    const std::string pathText = RoundTrip(path, loadedPath);
    EXPECT_EQ(pathText.find("s_pathobject_blk1"), std::string::npos);
    EXPECT_EQ(loadedPath.Path_looped, 1);
    EXPECT_EQ(loadedPath.Path_width, 3.0f);
    EXPECT_EQ(loadedPath.Path_height, 12.0f);
    EXPECT_EQ(loadedPath.Wall_path, 1);
    EXPECT_EQ(loadedPath.Is_Band, 1);
    EXPECT_EQ(loadedPath.Collides_With_Characters, 0);
    EXPECT_EQ(loadedPath.Collides_With_Dynamic, 1);
    EXPECT_EQ(loadedPath.Collides_With_Camera, 1);
    EXPECT_EQ(loadedPath.AI_path_id, 7);
}

// ---- The lists and their written lines ------------------------------------------------------

namespace worldobjectschemastest
{
struct ListEntry
{
    const char* name;
    int32_t kind;
    // Whether a line for the entry belongs in the variables text; false for group headers and for
    // entries flagged as not saved.
    bool written;
};

// The entries of the class's own list, in order.
std::vector<ListEntry> OwnEntries(SchemaClass schemaClass)
{
    std::vector<ListEntry> entries;
    // The walk stops at the end of this class's list and does not go on to the parent's. The flags
    // are compared as a whole value, so only an entry with exactly PROPERTY_FLAGS_NOT_SAVED counts
    // as unsaved.
    for (const CPropertyDescriptor* d = GetClassPropertyList(schemaClass)->GetHead(); d; d = d->GetNext())
        entries.push_back({d->GetName(), d->GetKind(),
                           d->GetKind() != PROPERTY_GROUP && d->GetFlags() != PROPERTY_FLAGS_NOT_SAVED});
    return entries;
}

// The lines of the text from the line that starts with `key` to the end.
std::string LinesFrom(const std::string& text, const char* key)
{
    // The four spaces before and the one after make the key match as a whole word at its indent,
    // so Flags is not found inside a longer name. The trailing space is also written after an
    // empty text, as in Render_text.
    const size_t at = text.find(std::string("    ") + key + " ");
    return at == std::string::npos ? std::string() : text.substr(at);
}

// A little-endian 32-bit word of the bytes, assembled byte by byte.
uint32_t LeWord(const std::vector<uint8_t>& bytes, size_t at)
{
    // Each byte is widened to unsigned before it is shifted, so a byte of 128 or more does not run
    // into the sign bit. The bytes 04 03 02 01 give 0x01020304 on a host of either byte order. The
    // caller must leave four bytes from at.
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    // Copying the bits avoids reading a float through a pointer of another type. For 0.25f the
    // result is 0x3E800000.
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Cuts the payload of the chunk at `at` to `size` bytes (chunks at the root level).
void ShortenChunk(std::vector<uint8_t>& bytes, size_t at, int32_t size)
{
    // A chunk is a four-byte tag, a four-byte size and then the payload, so the payload starts at
    // at + 8. Cutting 48 bytes to 20 erases from at + 28 up to at + 56 and then stores 20 in the
    // size word. The sizes of enclosing chunks are not touched, hence the limit to the root level.
    const int32_t stored = chunkbytes::SizeAt(bytes, at);
    ASSERT_LE(size, stored);
    bytes.erase(bytes.begin() + std::ptrdiff_t(at + 8 + size),
                bytes.begin() + std::ptrdiff_t(at + 8 + stored));
    std::memcpy(bytes.data() + at + 4, &size, 4);
}
} // namespace worldobjectschemastest

TEST_F(WorldObjectSchemasTest, TheOwnListsHoldTheirEntriesInOrderUnderTheirParents)
{
    using worldobjectschemastest::ListEntry;
    const struct
    {
        SchemaClass schemaClass;
        SchemaClass parent;
        // The complete own list, markers and group headers included. EAX_Environment comes after
        // s_testboxobject_blk1_end, so it lies outside the bracketed block, and the raw tb_1
        // record checked below does not hold it.
        std::vector<ListEntry> entries;
    } cases[] = {
        {SchemaClass::CTestBoxObject,
         SchemaClass::CBaseObject,
         {{"s_testboxobject_blk1_begin", PROPERTY_INT, false},
          {"Sector_properties", PROPERTY_GROUP, false},
          {"Boundingbox_epsilon", PROPERTY_FLOAT, true},
          {"Testbox_properties", PROPERTY_GROUP, false},
          {"Sector_box", PROPERTY_FLAG, true},
          {"Battle_box", PROPERTY_FLAG, true},
          {"Size", PROPERTY_VECTOR, true},
          {"Send_events_to_parent_object", PROPERTY_FLAG, true},
          {"Check_for_player_only", PROPERTY_FLAG, true},
          {"Integrate_with_parent", PROPERTY_FLAG, true},
          {"Soft_edge", PROPERTY_FLOAT, true},
          {"s_testboxobject_blk1_end", PROPERTY_INT, false},
          {"EAX_properties", PROPERTY_GROUP, false},
          {"EAX_Environment", PROPERTY_ENUM, true}}},
        {SchemaClass::CFlagObject,
         SchemaClass::CGroupObject,
         {{"Flag_properties", PROPERTY_GROUP, false},
          {"Play_script", PROPERTY_TEXT, true},
          {"Flags", PROPERTY_INT, true}}},
        {SchemaClass::CPathObject,
         SchemaClass::CGroupObject,
         {{"Path_properties", PROPERTY_GROUP, false},
          {"s_pathobject_blk1_begin", PROPERTY_INT, false},
          {"Path_looped", PROPERTY_FLAG, true},
          {"Path_width", PROPERTY_FLOAT, true},
          {"Path_height", PROPERTY_FLOAT, true},
          {"Wall_path", PROPERTY_FLAG, true},
          {"Is_Band", PROPERTY_FLAG, true},
          {"Collides_With_Characters", PROPERTY_FLAG, true},
          {"Collides_With_Dynamic", PROPERTY_FLAG, true},
          {"Collides_With_Camera", PROPERTY_FLAG, true},
          {"AI_path_id", PROPERTY_INT, true},
          {"s_pathobject_blk1_end", PROPERTY_INT, false}}},
    };
    for (const auto& c : cases)
    {
        const CPropertyList* list = GetClassPropertyList(c.schemaClass);
        EXPECT_EQ(list->GetParent(), GetClassPropertyList(c.parent));
        const std::vector<ListEntry> entries = worldobjectschemastest::OwnEntries(c.schemaClass);
        ASSERT_EQ(entries.size(), c.entries.size()) << c.entries.front().name;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_STREQ(entries[i].name, c.entries[i].name) << i;
            EXPECT_EQ(entries[i].kind, c.entries[i].kind) << c.entries[i].name;
            EXPECT_EQ(entries[i].written, c.entries[i].written) << c.entries[i].name;
        }
    }
    // The group object's list adds Render_text to the base object's.
    EXPECT_EQ(GetClassPropertyList(SchemaClass::CGroupObject)->GetParent(),
              GetClassPropertyList(SchemaClass::CBaseObject));
}

TEST_F(WorldObjectSchemasTest, ANewTestBoxWritesItsOwnLinesInOrderWithItsDefaults)
{
    CTestBoxObject box;
    const std::string text = schematests::VariablesText(box);
    // Compared up to the end of the text, so an added, missing or reordered line fails. Size is
    // one line of four numbers, and its fourth, 1, is a default the round trip above does not set.
    EXPECT_EQ(worldobjectschemastest::LinesFrom(text, "Boundingbox_epsilon"),
              "    Boundingbox_epsilon 0.000000\n"
              "    Sector_box 0\n"
              "    Battle_box 0\n"
              "    Size 20 10 20 1\n"
              "    Send_events_to_parent_object 0\n"
              "    Check_for_player_only 1\n"
              "    Integrate_with_parent 1\n"
              "    Soft_edge 0.000000\n"
              "    EAX_Environment 0\n")
        << text;
    for (const char* unwritten :
         {"s_testboxobject_blk1", "Sector_properties", "Testbox_properties", "EAX_properties"})
        EXPECT_EQ(text.find(unwritten), std::string::npos) << unwritten;
}

// The reverb environment is a number: the names only label it, so a number outside them is
// kept and written back as read.
TEST_F(WorldObjectSchemasTest, TheReverbEnvironmentIsKeptAsTheNumberRead)
{
    const auto* descriptor = static_cast<const CEnumProperty*>(
        []
        {
            void* base = nullptr;
            return GetClassPropertyList(SchemaClass::CTestBoxObject)->FindProperty("EAX_Environment", base);
        }());
    ASSERT_NE(descriptor, nullptr);
    ASSERT_EQ(descriptor->GetKind(), PROPERTY_ENUM);
    const char* const* names = descriptor->GetNames();
    ASSERT_NE(names, nullptr);
    int32_t count = 0;
    while (names[count] != nullptr)
        ++count;
    EXPECT_EQ(count, 53);
    EXPECT_STREQ(names[0], "Generic");
    EXPECT_STREQ(names[52], "Icepalace Small Room");

    // The last and first named numbers, one far above the table, one below zero and the first past
    // its end.
    for (const int32_t value : {52, 0, 99, -3, 53})
    {
        CTestBoxObject box;
        // 7 is not among the values tried, so the number found afterwards must come from the text;
        // a new box's 0 would hide a skipped read of 0.
        box.EAX_Environment = 7;
        ASSERT_TRUE(
            schematests::ReadVariablesText(box, "    EAX_Environment " + std::to_string(value) + "\n"));
        EXPECT_EQ(box.EAX_Environment, value);
        EXPECT_EQ(box.GetEAXEnvironment(), value);
        const std::string text = schematests::VariablesText(box);
        EXPECT_NE(text.find("    EAX_Environment " + std::to_string(value) + "\n"), std::string::npos)
            << value << "\n"
            << text;
    }
}

TEST_F(WorldObjectSchemasTest, ANewPathWritesItsLinesAfterRenderText)
{
    CPathObject path;
    const std::string text = schematests::VariablesText(path);
    // Render_text belongs to the parent's list, so starting there shows that the parent's lines
    // come before the path's own.
    EXPECT_EQ(worldobjectschemastest::LinesFrom(text, "Render_text"), "    Render_text \n"
                                                                      "    Path_looped 0\n"
                                                                      "    Path_width 2.000000\n"
                                                                      "    Path_height 40.000000\n"
                                                                      "    Wall_path 0\n"
                                                                      "    Is_Band 0\n"
                                                                      "    Collides_With_Characters 1\n"
                                                                      "    Collides_With_Dynamic 0\n"
                                                                      "    Collides_With_Camera 0\n"
                                                                      "    AI_path_id -1\n")
        << text;
    EXPECT_EQ(text.find("Path_properties"), std::string::npos);
}

TEST_F(WorldObjectSchemasTest, AnEmptyPlayScriptLeavesTheFlagWithoutScriptText)
{
    CFlagObject fresh;
    // No text is a null pointer, not an empty string, and is written as the key followed by one
    // space.
    EXPECT_EQ(fresh.Play_script, nullptr);
    EXPECT_EQ(fresh.Flags, 0);
    EXPECT_EQ(worldobjectschemastest::LinesFrom(schematests::VariablesText(fresh), "Render_text"),
              "    Render_text \n"
              "    Play_script \n"
              "    Flags 0\n");

    // With or without text before, a line holding only the key leaves none.
    for (const char* before : {static_cast<const char*>(nullptr), "Wave()"})
    {
        // One flag takes both lines in turn. The first line has to remove Wave(); the second is
        // read when the text is already gone.
        CFlagObject flag;
        if (before)
            CTextProperty::AssignText(flag.Play_script, before);
        for (const char* line : {"    Play_script\n", "    Play_script \n"})
        {
            // The Flags line that follows shows that an empty value ends with its own line and
            // does not take the next one as text.
            ASSERT_TRUE(schematests::ReadVariablesText(flag, std::string(line) + "    Flags 3\n"));
            EXPECT_EQ(flag.Play_script, nullptr) << line;
            EXPECT_EQ(flag.Flags, 3);
        }
    }
}

// ---- The savegame records ---------------------------------------------------------------------

TEST_F(WorldObjectSchemasTest, TheRawRecordsHoldTheMembersAtTheirOffsetsLittleEndian)
{
    using worldobjectschemastest::FloatBits;
    CTestBoxObject box;
    // Four different bytes make the byte order visible: the record must start with 04 03 02 01.
    // The marker is part of the raw record although the variables text leaves it out.
    box.s_testboxobject_blk1_begin = 0x01020304;
    box.Boundingbox_epsilon = 0.25f;
    box.Sector_box = 1;
    box.Battle_box = 1;
    box.Size[0] = 3.0f;
    box.Size[1] = 4.0f;
    box.Size[2] = 5.0f;
    box.Size[3] = 6.0f;
    box.Send_events_to_parent_object = 1;
    box.Check_for_player_only = 0;
    box.Integrate_with_parent = 0;
    box.Soft_edge = 1.5f;
    box.EAX_Environment = 41;
    const std::vector<uint8_t> boxBytes = objectchunkfile::Save(box);
    const size_t tb = chunkbytes::FindTag(boxBytes, "tb_1");
    ASSERT_LT(tb, boxBytes.size());
    // Twelve words of four bytes: the begin marker at 0, Size as four floats at 16 to 28 and
    // Soft_edge at 44, so the record ends at 48. The end marker is not in it.
    ASSERT_EQ(chunkbytes::SizeAt(boxBytes, tb), 48);
    const struct
    {
        size_t offset;
        uint32_t word;
    } boxWords[] = {{0, 0x01020304u},
                    {4, FloatBits(0.25f)},
                    {8, 1},
                    {12, 1},
                    {16, FloatBits(3.0f)},
                    {20, FloatBits(4.0f)},
                    {24, FloatBits(5.0f)},
                    {28, FloatBits(6.0f)},
                    {32, 1},
                    {36, 0},
                    {40, 0},
                    {44, FloatBits(1.5f)}};
    for (const auto& w : boxWords)
        EXPECT_EQ(worldobjectschemastest::LeWord(boxBytes, tb + 8 + w.offset), w.word)
            << "tb_1 @" << w.offset;
    // The second record follows at once; the reverb environment is in neither.
    const size_t state = tb + 8 + 48;
    // Both records carry the tag tb_1, so the search starts past the first one's header, and the
    // next match must be at tb + 56.
    ASSERT_EQ(chunkbytes::FindTag(boxBytes, "tb_1", tb + 8), state);
    EXPECT_EQ(chunkbytes::SizeAt(boxBytes, state), 12);

    CPathObject path;
    path.s_pathobject_blk1_begin = 0x0a0b0c0d;
    path.Path_looped = 1;
    path.Path_width = 2.5f;
    path.Path_height = 33.0f;
    path.Wall_path = 1;
    path.Is_Band = 0;
    path.Collides_With_Characters = 0;
    path.Collides_With_Dynamic = 1;
    path.Collides_With_Camera = 1;
    path.AI_path_id = -7;
    const std::vector<uint8_t> pathBytes = objectchunkfile::Save(path);
    const size_t po = chunkbytes::FindTag(pathBytes, "po_1");
    ASSERT_LT(po, pathBytes.size());
    // Ten words, from the begin marker at 0 up to AI_path_id at 36. Converted to unsigned, -7
    // becomes 0xFFFFFFF9, the same bits as the stored integer.
    ASSERT_EQ(chunkbytes::SizeAt(pathBytes, po), 40);
    const struct
    {
        size_t offset;
        uint32_t word;
    } pathWords[] = {
        {0, 0x0a0b0c0du}, {4, 1},  {8, FloatBits(2.5f)}, {12, FloatBits(33.0f)}, {16, 1}, {20, 0}, {24, 0},
        {28, 1},          {32, 1}, {36, uint32_t(-7)}};
    for (const auto& w : pathWords)
        EXPECT_EQ(worldobjectschemastest::LeWord(pathBytes, po + 8 + w.offset), w.word)
            << "po_1 @" << w.offset;
}

TEST_F(WorldObjectSchemasTest, ARecordShorterThanItsLayoutIsRefusedAndLeavesTheMembers)
{
    ConsoleLogCapture console;
    // Nothing at all, a cut in the middle, one byte short of the path's 40 and one byte short of
    // the box's 48.
    for (const int32_t size : {0, 20, 39, 47})
    {
        SCOPED_TRACE(size);

        CTestBoxObject savedBox;
        // Size[0] lies at offset 16, so it is complete even in a record cut to 20 bytes. A loader
        // that took what it could would set 99, but the whole record must be refused and the
        // default 20 stay.
        savedBox.Size[0] = 99.0f;
        savedBox.Check_for_player_only = 0;
        savedBox.SetSmokeVisibilityMult(0.75f);
        std::vector<uint8_t> boxBytes = objectchunkfile::Save(savedBox);
        const size_t tb = chunkbytes::FindTag(boxBytes, "tb_1");
        ASSERT_LT(tb, boxBytes.size());
        worldobjectschemastest::ShortenChunk(boxBytes, tb, size);
        CTestBoxObject box;
        // Neither the default nor the saved value, which are both 0, so finding 4 afterwards shows
        // that a refused record does not reset the member either.
        box.Soft_edge = 4.0f;
        objectchunkfile::Load(box, boxBytes);
        EXPECT_EQ(box.Size[0], 20.0f);
        EXPECT_EQ(box.Check_for_player_only, 1);
        EXPECT_EQ(box.Soft_edge, 4.0f);
        // The state record after it still loads.
        EXPECT_EQ(box.GetSmokeVisibilityMult(), 0.75f);

        // The path's record is 40 bytes and ShortenChunk can only cut, so 47 is left to the box.
        if (size < 40)
        {
            CPathObject savedPath;
            savedPath.Path_width = 9.0f;
            savedPath.AI_path_id = 3;
            std::vector<uint8_t> pathBytes = objectchunkfile::Save(savedPath);
            const size_t po = chunkbytes::FindTag(pathBytes, "po_1");
            ASSERT_LT(po, pathBytes.size());
            worldobjectschemastest::ShortenChunk(pathBytes, po, size);
            CPathObject path;
            path.Path_height = 12.0f;
            objectchunkfile::Load(path, pathBytes);
            // Path_width at offset 8 is complete in the 20-byte cut and still keeps 2; at 39 bytes
            // only the last byte of AI_path_id is missing.
            EXPECT_EQ(path.Path_width, 2.0f);
            EXPECT_EQ(path.Path_height, 12.0f);
            EXPECT_EQ(path.AI_path_id, -1);
        }

        const std::string log = console.ReadLogBody();
        // One capture serves all the sizes, so the size in the text ties the report to this pass.
        EXPECT_NE(log.find("chunk tb_1 holds " + std::to_string(size) + " bytes, 48 expected"),
                  std::string::npos)
            << log;
        if (size < 40)
        {
            EXPECT_NE(log.find("chunk po_1 holds " + std::to_string(size) + " bytes, 40 expected"),
                      std::string::npos)
                << log;
        }
    }
}
