// CItem through a scene object: copying values by name and the variables text round trip
// of the object's own list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestFiles.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "schemas/PropertySchemas.h"

namespace fs = std::filesystem;

TEST(ItemKind, ObjectsAreKindTwo)
{
    CItem item;
    CBaseObject object;
    EXPECT_EQ(item.GetItemKind(), 0);
    EXPECT_EQ(object.GetItemKind(), 2);
    EXPECT_STREQ(object.GetClassName(), "CBaseObject");
}

// Each test gets its own temporary folder, mounted in gFileSystem under kMount, so Path() names
// the file for the code under test while ReadBack() opens the same file on disk through m_dir.
class ItemFileTest : public ::testing::Test
{
protected:
    static constexpr const char* kMount = "itemfiletest";

    void SetUp() override
    {
        // The schemas must stand before a test body runs, since copying, saving and loading reach
        // an object's variables by name.
        BuildPropertySchemas();
        const std::string folder = MakeTempFolder("itemfile").string();
        ASSERT_FALSE(folder.empty());
        m_dir = folder;
        ASSERT_TRUE(gFileSystem.MountDirectory(kMount, m_dir.c_str()));
    }
    void TearDown() override
    {
        // The mount goes first, so that gFileSystem never points at a folder that is already
        // deleted.
        gFileSystem.UnmountDirectory(kMount);
        fs::remove_all(m_dir);
    }

    std::string Path() const { return std::string(kMount) + "\\object.txt"; }
    std::string ReadBack() const
    {
        // Binary mode keeps the "\r\n" pairs as they are on disk; text mode on Windows would turn
        // them into "\n" and the search for them would fail.
        std::ifstream in(m_dir + "/object.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_dir;
};

TEST_F(ItemFileTest, CopyNeverTakesTheNameOrExcludedVariables)
{
    CBaseObject source;
    CBaseObject destination;
    std::strcpy(source.Name, "Source");
    std::strcpy(destination.Name, "Destination");
    source.Position = Vector(1.0f, 2.0f, 3.0f, 1.0f);
    source.Scale = Vector(2.0f, 2.0f, 2.0f, 1.0f);
    source.Layer = 3;
    CTextProperty::AssignText(source.LUA_params, "speed=4");

    // The excluded names are quoted one by one inside a single string. Name is not among them and
    // still stays behind.
    CItem::CopyPropertiesFrom(&destination, &source, "'Position' 'Icon_string'");
    EXPECT_STREQ(destination.Name, "Destination");
    // The test never sets destination.Position, so 4000 is the x a new CBaseObject starts with.
    EXPECT_EQ(destination.Position.x, 4000.0f) << "an excluded variable keeps its value";
    EXPECT_EQ(destination.Scale.x, 2.0f);
    EXPECT_EQ(destination.Layer, 3);
    ASSERT_NE(destination.LUA_params, nullptr);
    EXPECT_STREQ(destination.LUA_params, "speed=4");

    // A null list excludes nothing, so Position now comes across too, while Name is still held
    // back.
    CItem::CopyPropertiesFrom(&destination, &source, nullptr);
    EXPECT_EQ(destination.Position.y, 2.0f);
    EXPECT_STREQ(destination.Name, "Destination");
}

TEST_F(ItemFileTest, SaveThenLoadRestoresEveryVariable)
{
    CBaseObject saved;
    std::strcpy(saved.Name, "Crate");
    saved.Position = Vector(10.5f, -2.0f, 7.25f, 1.0f);
    saved.Rotation = Vector(0.0f, 90.0f, 0.0f, 1.0f);
    saved.Hidden = 1;
    saved.Schematic_position_X = 120.0f;
    CTextProperty::AssignText(saved.LUA_class, "CCrate");
    ASSERT_TRUE(saved.SaveToFile(Path().c_str()));
    const std::string text = ReadBack();
    EXPECT_NE(text.find("    Name Crate\r\n    Position 10.5 -2 7.25 1\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("end-variables"), std::string::npos);
    EXPECT_EQ(text.find("s_baseobject_blk1_begin"), std::string::npos) << "markers are not saved";

    // The order matters: the first pass loads the file exactly as saved, the second appends the
    // end marker, which then stays in the file. Both forms must load alike.
    for (const bool withEnd : {false, true})
    {
        if (withEnd)
            std::ofstream(m_dir + "/object.txt", std::ios::binary | std::ios::app) << "end-variables\n";
        // A new object for each pass, so the values checked can only come from the file.
        CBaseObject loaded;
        ASSERT_TRUE(loaded.LoadFromFile(Path().c_str()));
        EXPECT_STREQ(loaded.Name, "Crate");
        EXPECT_EQ(loaded.Position.x, 10.5f);
        EXPECT_EQ(loaded.Position.z, 7.25f);
        EXPECT_EQ(loaded.Rotation.y, 90.0f);
        EXPECT_EQ(loaded.Hidden, 1);
        EXPECT_EQ(loaded.Schematic_position_X, 120.0f);
        ASSERT_NE(loaded.LUA_class, nullptr);
        EXPECT_STREQ(loaded.LUA_class, "CCrate");
    }
}

TEST_F(ItemFileTest, MissingFilesAnswerFalse)
{
    CBaseObject object;
    EXPECT_FALSE(object.LoadFromFile((std::string(kMount) + "\\absent.txt").c_str()));
    EXPECT_FALSE(object.SaveToFile("nomount\\object.txt"));
    EXPECT_STREQ(object.Name, "");
}
