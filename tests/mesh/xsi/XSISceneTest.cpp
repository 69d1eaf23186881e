// The scene results of a dotXSI reading: the name rule, whole words, texture runs named
// from the material library, and reads through an installed scene source.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestFiles.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "mesh/xsi/XSIScene.h"
#include "render/MeshMaterial.h"

namespace fs = std::filesystem;

// Checks the comparison through a table of pairs. A scene prefix up to the dot and the MDL- prefix
// do not count, and a number after an underscore is accepted: for "MDL-Hand" and "scene.Hand_12"
// the part compared is "Hand" on both sides. Other endings, as in "Hand2", "Handle" or "Arm_R"
// against "Arm_L", are a mismatch.
TEST(XSISceneTest, MatchModelNamesFollowsTheNameRule)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool withCase;
        bool match;
    };
    const Case cases[] = {
        {"Hand", "Hand", true, true},       {"Hand", "hand", true, false},
        {"Hand", "hand", false, true},      {"MDL-Hand", "Hand", true, true},
        {"MDL-Hand", "Hand_2", true, true}, {"MDL-Hand", "scene.Hand_12", true, true},
        {"MDL-Hand", "Hand2", true, false}, {"MDL-Hand", "Handle", true, false},
        {"MDL-Arm", "Arm_1", true, true},   {"MDL-Arm", "arm_1", true, false},
        {"MDL-Arm", "arm_1", false, true},  {"Arm", "Armx", true, false},
        {"Arm_L", "Arm_R", true, false},    {"Scene.Hips", "Hips", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchModelNames(c.a, c.b, c.withCase), c.match) << c.a << " / " << c.b;
}

TEST(XSISceneTest, FindWholeWordSkipsPlacesInsideWords)
{
    const char* text = "xWALLBIG WALLBIG_3";
    // The first WALLBIG, at offset 1, follows a letter and is passed over. The second starts at
    // offset 9 and counts as a whole word because an underscore ends a word.
    EXPECT_EQ(FindWholeWord(text, "WALLBIG"), text + 9);
    EXPECT_EQ(FindWholeWord("COLIDEBOXES", "COLIDEBOX"), nullptr);
    EXPECT_STREQ(GetNameAfterLastDot("a.b.Hips"), "Hips");
    EXPECT_STREQ(GetNameAfterLastDot("Hips"), "Hips");
}

// The scene is filled by hand, which shows that the runs need just the material list and
// geometry.runs, not a file.
TEST(XSISceneTest, TextureRunsTakeTheMaterialsTextureOrDummy)
{
    CXSIScene scene;
    CXSIMaterial wood;
    wood.name = "Wood";
    wood.textureFile = "wood.pic";
    CXSIMaterial plain;
    plain.name = "Plain";
    scene.materials = {wood, plain};
    // The numbers are running ends, not lengths: triangles 0 to 3 use Wood, 4 and 5 use Plain, and
    // 6 to 8 use a material that does not exist.
    scene.geometry.runs = {{"Scene.Wood", 4}, {"Plain", 6}, {"Missing", 9}};

    CMeshMaterial* first = nullptr;
    ASSERT_EQ(scene.GetTextureRuns(first), 3);
    std::unique_ptr<CMeshMaterial> chain(first);
    const char* names[] = {"wood.pic", "dummy.pic", "dummy.pic"};
    const int32_t ends[] = {4, 6, 9};
    int32_t i = 0;
    for (CMeshMaterial* at = first; at; at = at->GetNext(), ++i)
    {
        EXPECT_STREQ(at->GetName(), names[i]);
        EXPECT_EQ(at->endTriangle, ends[i]);
    }
    // The loop stops quietly at the end of the chain, so this catches one that is shorter than the
    // count returned.
    EXPECT_EQ(i, 3);
}

TEST(XSISceneTest, ReadsGoThroughTheInstalledSource)
{
    const TempFolder folder("xsiscene");
    ASSERT_TRUE(folder.Made());
    const std::string path = folder.String() + "/walk.xsi";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before Load opens it.
    std::ofstream(path) << "scene-walk\n";

    CXSIScene scene;
    EXPECT_FALSE(scene.Load(path.c_str())) << "the text reader finds no SI_Scene";

    bool sawAnimationOnly = false;
    // The source captures locals by reference, so it must be taken out again before the test
    // returns.
    SetXSISceneSource(
        [&](CXSIScene& filled, CInputFile& file, bool animationOnly)
        {
            char word[64] = {};
            file.Scanf("%s", word);
            filled.sceneName = word;
            sawAnimationOnly = animationOnly;
            return true;
        });
    SetXSIAnimationOnly(true);
    EXPECT_TRUE(scene.Load(path.c_str()));
    SetXSIAnimationOnly(false);
    EXPECT_TRUE(sawAnimationOnly);
    EXPECT_STREQ(scene.GetSceneName(), "scene-walk");
    // The installed source would return true, so false here shows that the file is opened before
    // the source is called.
    EXPECT_FALSE(scene.Load((folder.String() + "/missing.xsi").c_str()));
    SetXSISceneSource(nullptr);
}
