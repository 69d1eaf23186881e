// The variables texts of test boxes, flags and paths: every key of their own lists
// written and read back, the block markers never written.
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "schemas/PropertySchemas.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

#include <gtest/gtest.h>

#include <string>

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
