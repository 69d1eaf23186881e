// The template classes by object type: the object each template's NewObject makes, the
// test-box options, the refresh of billboard and lens-flare systems, and the group
// template's file reading and writing.
#include "effects/BillboardSystemObject.h"
#include "effects/BillboardSystemTemplate.h"
#include "effects/LensFlareSystemObject.h"
#include "effects/LensFlareSystemTemplate.h"
#include "effects/LightTemplate.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/GroupTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tests/TestFiles.h"
#include "tests/core/ConsoleLogCapture.h"
#include "world/SceneParamsBoxTemplate.h"
#include "world/TestBoxObject.h"
#include "world/TestBoxTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

// Builds templates and objects of many types and checks what they report, then writes template
// files and reads them back. The first fixture puts its own template and object managers in place
// of the global ones, so its tests go from CreateTemplate through NewObject to checks on the made
// object. The second fixture mounts temporary folders in the global file system, and its tests
// build templates directly on file names there. Both build the property schemas first and undo
// their changes to global state in TearDown, so one test leaves nothing behind for the next.
class TemplateClassesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &templates;
        // Saved before the CObjectManager is built. This fixture does not assign gObjectManager
        // itself, yet TearDown writes the saved value back, so whatever the manager's life does to
        // the global ends with the test.
        m_savedObjects = gObjectManager;
        objects = std::make_unique<CObjectManager>();
        objects->CreateRootObject();
    }
    void TearDown() override
    {
        // The manager goes first, while gTemplateManager still points at this fixture's templates;
        // only then are the two globals put back.
        objects.reset();
        gObjectManager = m_savedObjects;
        gTemplateManager = m_savedTemplates;
    }

    // A made object, owned by the test and deleted before the templates.
    CBaseObject* Make(CBaseTemplate* objectTemplate)
    {
        // A null result is passed on but not stored, so callers can test for templates that make
        // nothing, as the terrain tile case does.
        CBaseObject* object = objectTemplate->NewObject();
        if (object != nullptr)
            made.emplace_back(object);
        return object;
    }

    // Members are destroyed in reverse order of declaration: the objects in made go before
    // templates, so no made object outlives the template it is bound to. Keep this order when
    // adding members.
    CTemplateManager templates;
    std::unique_ptr<CObjectManager> objects;
    std::vector<std::unique_ptr<CBaseObject>> made;

private:
    CTemplateManager* m_savedTemplates = nullptr;
    CObjectManager* m_savedObjects = nullptr;
};

TEST_F(TemplateClassesTest, EachTemplateMakesItsObjectClassBoundToItself)
{
    // objectBits holds the bits the object's type must have. The check masks with them first, so
    // further bits do not fail it: for type 0x600 both TYPE_TEST_BOX and TYPE_TEST_SPHERE must be
    // set, whatever else is.
    struct Case
    {
        uint32_t type;
        const char* objectClass;
        uint32_t objectBits;
    };
    // Types combine bits, and one added bit can change the class: 0x20000 makes a
    // CBillboardObject, while 0x40020000, the same with 0x40000000 added, makes a
    // CLensFlareObject. Likewise 0x200 gives a CTestBoxObject and 0x600 a CTestSphereObject.
    const Case cases[] = {
        {0x0, "CGroupObject", TYPE_NULL},
        {0x81, "CPointLightObject", TYPE_LIGHT | TYPE_LIGHT_POINT},
        {0x101, "CSpotLightObject", TYPE_LIGHT | TYPE_LIGHT_SPOT},
        {0x1000001, "CDirectionalLightObject", TYPE_LIGHT | TYPE_LIGHT_DIRECTIONAL},
        {0x200, "CTestBoxObject", TYPE_TEST_BOX},
        {0x600, "CTestSphereObject", TYPE_TEST_BOX | TYPE_TEST_SPHERE},
        {0x8000, "CCameraObject", TYPE_NULL | TYPE_CAMERA},
        {0x1000, "CParticleSystemObject", TYPE_PARTICLE_SYSTEM},
        {0x10000, "CBillboardContainerObject", TYPE_BILLBOARD_CONTAINER},
        {0x20000, "CBillboardObject", TYPE_BILLBOARD},
        {0x40020000, "CLensFlareObject", TYPE_BILLBOARD | kLensFlareTypeBit},
        {0x4000000, "CBillboardSystemObject", TYPE_BILLBOARD_SYSTEM},
        {0x44000000, "CLensFlareSystemObject", TYPE_BILLBOARD_SYSTEM | kLensFlareTypeBit},
        {0x8000000, "CLightmapDustObject", TYPE_LIGHTMAP_DUST},
        {0x10000000, "CLightmapSphereDustObject", TYPE_LIGHTMAP_SPHERE_DUST},
        {0x20000200, "CSceneParamsBoxObject", TYPE_TEST_BOX | TYPE_SCENE_PARAMETERS_BOX},
    };
    for (const Case& c : cases)
    {
        // This local hides the fixture's vector of the same name inside the loop; Make still
        // stores the object in the vector. Every round reuses the name "Kind", so creation has to
        // succeed for a name already taken.
        CBaseTemplate* made = templates.CreateTemplate(c.type, "Kind", nullptr);
        ASSERT_NE(made, nullptr) << std::hex << c.type;
        CBaseObject* object = Make(made);
        ASSERT_NE(object, nullptr) << made->GetClassName();
        EXPECT_STREQ(object->GetClassName(), c.objectClass);
        EXPECT_EQ(object->GetType() & c.objectBits, c.objectBits) << c.objectClass;
        EXPECT_EQ(object->GetTemplate(), made) << c.objectClass;
        // rfind with start position 0 can match only at index 0, so this tests that the name
        // begins with "Kind-" and leaves the rest of it open.
        EXPECT_EQ(std::string(object->Name).rfind("Kind-", 0), 0u) << object->Name;
        EXPECT_NE(object->GetPropertyList(), nullptr) << c.objectClass;
    }
    // Terrain tiles are painted into the terrain, never placed as objects.
    EXPECT_EQ(Make(templates.CreateTemplate(0x20, "Tile", nullptr)), nullptr);
}

TEST_F(TemplateClassesTest, TemplatesWithoutAFileCountAsLoadedAtOnce)
{
    // loaded is the expected answer straight after CreateTemplate, before anything asks the
    // template to read. The test writes none of the named files, so the answer has to follow from
    // the type and from whether a name was given.
    struct Case
    {
        uint32_t type;
        const char* file;
        bool loaded;
    };
    const Case cases[] = {
        {0x81, nullptr, true},
        {0x81, "lamp.tmpdata", false},
        {0x200, nullptr, true},
        {0x200, "box.tmpdata", false},
        {0x20000200, "fog.tmpdata", false},
        {0x8000000, "dust.tmpdata", false},
        {0x8000000, nullptr, true},
        // Billboards and lens flares have nothing to read.
        {0x20000, "board.tmpdata", true},
        {0x40020000, "flare.tmpdata", true},
        {0x44000000, "flares.tmpdata", true},
        {0x4000000, "boards.tmpdata", false},
    };
    for (const Case& c : cases)
    {
        CBaseTemplate* made = templates.CreateTemplate(c.type, "Loaded", c.file);
        ASSERT_NE(made, nullptr) << std::hex << c.type;
        // The null file name is replaced before streaming, since writing a null char pointer to a
        // stream is undefined.
        EXPECT_EQ(made->IsLoaded(), c.loaded) << made->GetClassName() << " " << (c.file ? c.file : "(null)");
    }
}

TEST_F(TemplateClassesTest, TheAbstractLightTemplateMakesNoObject)
{
    // Built directly instead of through the manager, so the test calls SetDefaults itself before
    // it looks at Type.
    CLightTemplate light(1, "Light", nullptr);
    light.SetDefaults();
    EXPECT_EQ(light.Type, 0x1u) << "no TYPE_NULL";
    EXPECT_EQ(light.NewObject(), nullptr);
}

TEST_F(TemplateClassesTest, TestBoxesTakeTheirTemplatesOptionsInOrder)
{
    auto* sector = dynamic_cast<CTestBoxTemplate*>(templates.CreateTemplate(0x200, "Room", nullptr));
    ASSERT_NE(sector, nullptr);
    // The options are set before Make because the box is expected to carry them from its creation:
    // IsSectorBox, Sector_box and bodyFlag are checked with no update in between.
    sector->Sector_box = 1;
    sector->TestBoxBody = 1;
    auto* box = dynamic_cast<CTestBoxObject*>(Make(sector));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsSectorBox());
    EXPECT_EQ(box->Sector_box, 1);
    EXPECT_EQ(box->bodyFlag, 1);
    EXPECT_FALSE(box->IsBattleBox());

    auto* battle = dynamic_cast<CTestBoxTemplate*>(templates.CreateTemplate(0x202, "Fight", nullptr));
    ASSERT_NE(battle, nullptr);
    // Turns the template into a battle box template before the object is made. The object keeps
    // the class name CTestBoxObject, so only IsBattleBox tells it from a plain box, and a set is
    // registered under the object's own name.
    battle->MakeBattleBoxTemplate();
    auto* fight = dynamic_cast<CTestBoxObject*>(Make(battle));
    ASSERT_NE(fight, nullptr);
    EXPECT_STREQ(fight->GetClassName(), "CTestBoxObject");
    EXPECT_TRUE(fight->IsBattleBox());
    EXPECT_FALSE(fight->IsSectorBox());
    EXPECT_NE(objects->objectSetManager->FindSet(fight->Name), nullptr) << "the battle group's set";

    // A sphere with the battle option reports the battle class but is a plain sphere.
    auto* sphereTemplate = dynamic_cast<CTestBoxTemplate*>(templates.CreateTemplate(0x600, "Ball", nullptr));
    ASSERT_NE(sphereTemplate, nullptr);
    // Only the option is set here, without MakeBattleBoxTemplate. The name the template reports
    // and the class of the object it makes then differ, so GetObjectClassName cannot be relied on
    // to tell what NewObject returns.
    sphereTemplate->Battle_box = 1;
    EXPECT_STREQ(sphereTemplate->GetObjectClassName(), "CBattleTestBoxObject");
    auto* sphere = dynamic_cast<CTestBoxObject*>(Make(sphereTemplate));
    ASSERT_NE(sphere, nullptr);
    EXPECT_STREQ(sphere->GetClassName(), "CTestSphereObject");
    EXPECT_EQ(sphere->Battle_box, 0) << "not made a battle box";
    EXPECT_EQ(objects->objectSetManager->FindSet(sphere->Name), nullptr);
}

TEST_F(TemplateClassesTest, EditingASystemTemplateRefreshesEveryObjectOfIt)
{
    auto* flares =
        dynamic_cast<CLensFlareSystemTemplate*>(templates.CreateTemplate(0x44000000, "Sun", nullptr));
    auto* other =
        dynamic_cast<CLensFlareSystemTemplate*>(templates.CreateTemplate(0x44000000, "Moon", nullptr));
    ASSERT_NE(flares, nullptr);
    ASSERT_NE(other, nullptr);
    // NewObject is called directly, not through Make, so made does not own these three; they are
    // added to the scene below instead.
    auto* first = dynamic_cast<CLensFlareSystemObject*>(flares->NewObject());
    auto* second = dynamic_cast<CLensFlareSystemObject*>(flares->NewObject());
    auto* elsewhere = dynamic_cast<CLensFlareSystemObject*>(other->NewObject());
    ASSERT_TRUE(first && second && elsewhere);
    for (CBaseObject* object : {static_cast<CBaseObject*>(first), static_cast<CBaseObject*>(second),
                                static_cast<CBaseObject*>(elsewhere)})
        objects->GetScene()->AddChild(object);
    EXPECT_FLOAT_EQ(first->billboardSystem.Size, 10.0f);
    EXPECT_FLOAT_EQ(first->LensFlareSystem.elements[2].Position, -0.7f);
    // The buffers are filled by hand so that finding them empty after the update proves they were
    // cleared, not that they had never been filled.
    first->billboardBuffers[0].assign(8, 1.0f);
    first->billboardBuffers[1].assign(4, 2.0f);
    flares->billboardSystem.Size = 4.0f;
    flares->billboardSystem.Color = Vector(0.5f, 0.25f, 1.0f, 1.0f);
    flares->LensFlareSystem.elements[2].Position = 0.25f;
    CTextProperty::AssignText(flares->LensFlareSystem.elements[5].Texture_file, "ring.tga");
    // 7 differs from both the default 10 and the edited 4, so this object shows whether the update
    // wrote either of them into an object of another template.
    elsewhere->billboardSystem.Size = 7.0f;

    // The edits above touched only the template's fields; this call carries them into the objects
    // made from it.
    flares->UpdateProperties();

    for (CLensFlareSystemObject* object : {first, second})
    {
        EXPECT_TRUE(object->billboardBuffers[0].empty());
        EXPECT_TRUE(object->billboardBuffers[1].empty());
        EXPECT_FLOAT_EQ(object->billboardSystem.Size, 4.0f);
        // 0.25 is the second component of the Color set on the template, so currentColor was
        // derived anew from the copied value.
        EXPECT_FLOAT_EQ(object->billboardSystem.currentColor.y, 0.25f) << "resources loaded again";
        EXPECT_FLOAT_EQ(object->LensFlareSystem.elements[2].Position, 0.25f);
        ASSERT_NE(object->LensFlareSystem.elements[5].Texture_file, nullptr);
        EXPECT_STREQ(object->LensFlareSystem.elements[5].Texture_file, "ring.tga");
        // Compares the pointers, not the text, which the line above already found equal. A shared
        // pointer would leave two owners for one string.
        EXPECT_NE(object->LensFlareSystem.elements[5].Texture_file,
                  flares->LensFlareSystem.elements[5].Texture_file)
            << "each object owns its names";
    }
    EXPECT_FLOAT_EQ(elsewhere->billboardSystem.Size, 7.0f) << "another template's object";
    EXPECT_FLOAT_EQ(elsewhere->LensFlareSystem.elements[2].Position, -0.7f);
    EXPECT_EQ(elsewhere->LensFlareSystem.elements[5].Texture_file, nullptr);
}

// Group-family template files: read with the grouping section only under its exact
// keyword, written whole with a backup of the previous file.
class GroupTemplateFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against
        // folders that were not made or mounted.
        ASSERT_TRUE(m_root.Made());
        std::filesystem::create_directories(m_root.Path() / "templates");
        std::filesystem::create_directories(m_root.Path() / "backup");
        ASSERT_TRUE(gFileSystem.MountDirectory("templates", (m_root.Path() / "templates").c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("backup", (m_root.Path() / "backup").c_str()));
    }
    void TearDown() override
    {
        // gFileSystem is global and m_root is a member that is destroyed after TearDown, so the
        // mounts are gone before the folder they point into.
        gFileSystem.UnmountDirectory("templates");
        gFileSystem.UnmountDirectory("backup");
    }
    // Gives the real path behind a mounted name: "templates\\crate.tmpdata" in the file system is
    // File("crate.tmpdata") on disk. An empty name gives the folder itself.
    std::filesystem::path File(const char* name) const { return m_root.Path() / "templates" / name; }

    TempFolder m_root{"group-template"};
};

TEST_F(GroupTemplateFileTest, WritingKeepsThePreviousFileAsBackupAndWritesFormatThree)
{
    // Uses bare line feeds and has no Format_version, so it cannot be mistaken for the program's
    // own output, which ends lines with a carriage return and line feed and states version 3.
    const std::string original = "template\n    Type 2\n    Name Crate\n    Version 1\n  end-variables\n";
    WriteFileBytes(File("crate.tmpdata"), original);
    CGroupTemplate group(1, "Crate", "templates\\crate.tmpdata");
    group.SetDefaults();
    EXPECT_FALSE(group.IsLoaded()) << "a file still to read";
    group.ReadTemplateSections();
    ASSERT_TRUE(group.IsLoaded());
    EXPECT_EQ(group.Format_version, 0) << "a file without the variable reads as version 0";

    group.WriteTemplateSections();
    const std::string written = ReadFileBytes(File("crate.tmpdata"));
    EXPECT_EQ(written.rfind("template\r\n", 0), 0u) << written;
    EXPECT_NE(written.find("Format_version 3\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\r\n  end-variables\r\n"), std::string::npos) << written;
    // The backup keeps the mount's name as a subfolder, and it must match byte for byte, line
    // feeds included, which shows the old file was not rewritten on its way there.
    EXPECT_EQ(ReadFileBytes(m_root.Path() / "backup" / "templates" / "crate.tmpdata"), original);
    EXPECT_FALSE(std::filesystem::exists(File("crate.tmpdata.saving")));

    // With the template unchanged, the second write shows that an existing backup is replaced: it
    // now holds the first written text, no longer the original.
    group.WriteTemplateSections();
    EXPECT_EQ(ReadFileBytes(m_root.Path() / "backup" / "templates" / "crate.tmpdata"), written)
        << "the second write backs up the first";
}

TEST_F(GroupTemplateFileTest, AFailedWriteKeepsTheOldFileAndIsLoggedInRed)
{
    ConsoleLogCapture capture;
    const std::string original = "template\n    Type 2\n    Name Crate\n    Version 1\n  end-variables\n";
    WriteFileBytes(File("crate.tmpdata"), original);
    CGroupTemplate group(1, "Crate", "templates\\crate.tmpdata");
    group.SetDefaults();
    // A file-size cap stands for a full disk: the new text (over a kilobyte) does not fit,
    // the console's log file keeps room for its line.
    const rlim_t cap = capture.ReadLog().size() + 256;
    // Guards the premise of the test. A log of 300 bytes gives a cap of 556, well below the
    // kilobyte of template text; from 744 bytes on the cap would reach 1000, and the write might
    // fit and prove nothing.
    ASSERT_LT(cap, 1000u);
    {
        // Kept in a block of its own so the limit covers just the write and is gone before the
        // checks.
        const FileSizeLimit limit(cap);
        ASSERT_TRUE(limit.Active());
        group.WriteTemplateSections();
    }
    EXPECT_EQ(ReadFileBytes(File("crate.tmpdata")), original);
    // Counts the entries of the templates folder; the one allowed is crate.tmpdata itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("")), {}), 1) << "no temporary left";
    const std::string log = capture.ReadLogBody();
    EXPECT_NE(log.find("Unable to save template: templates\\crate.tmpdata"), std::string::npos) << log;
}

TEST_F(GroupTemplateFileTest, OnlyTheExactGroupingKeywordStartsTheGroupingSection)
{
    WriteFileBytes(File("extra.group"), "object-text\n");
    // The keywords differ only in the case of the first letter. Both files must load, but only the
    // lowercase one may yield a group file, which is what keyword[0] == 'b' expects.
    for (const char* keyword : {"begin-grouping-template", "Begin-grouping-template"})
    {
        WriteFileBytes(File("crate.tmpdata"),
                       std::string("template\n    Type 2\n    Name Crate\n    Version 1\n"
                                   "  end-variables\n") +
                           keyword + "\n  group-template-file extra.group\nend-grouping-template\n");
        // A new template for each keyword, so a group file found in the first round cannot show up
        // in the second.
        CGroupTemplate group(1, "Crate", "templates\\crate.tmpdata");
        group.SetDefaults();
        group.ReadTemplateSections();
        EXPECT_TRUE(group.IsLoaded()) << keyword;
        EXPECT_EQ(group.GetGroupFile() != nullptr, keyword[0] == 'b') << keyword;
    }
}

TEST_F(GroupTemplateFileTest, BoxAndFlareTemplateVariablesRoundTripThroughTheirFiles)
{
    {
        CSceneParamsBoxTemplate written(1, "Fog", "templates\\fog.tmpdata");
        written.SetDefaults();
        written.Sector_box = 1;
        written.TestBoxBody = 1;
        written.Wireframe_line_width = 4;
        written.Affects_shaders = 0;
        written.Attack_time = 2.5f;
        written.Release_interpolation = 3;
        // The parameter set is a nested block among the template's variables.
        written.SceneParams.Linear_fog_end = 77.0f;
        written.SceneParams.Scene_ambient_color[1] = 0.75f;
        written.SceneParams.Render_sky = 1;
        written.WriteTemplateSections();
    }
    // A separate object on the same file, so the values set on written can reach it only through
    // the file.
    CSceneParamsBoxTemplate read(1, "Fog", "templates\\fog.tmpdata");
    read.SetDefaults();
    read.ReadTemplateSections();
    ASSERT_TRUE(read.IsLoaded());
    EXPECT_EQ(read.Sector_box, 1);
    EXPECT_EQ(read.TestBoxBody, 1);
    EXPECT_EQ(read.Wireframe_line_width, 4);
    // This field and Attack_interpolation were not set on written, so they check that untouched
    // values survive too; Attack_interpolation stays 1 although Release_interpolation became 3.
    EXPECT_EQ(read.Check_for_player_only, 0);
    EXPECT_EQ(read.Affects_shaders, 0);
    EXPECT_FLOAT_EQ(read.Attack_time, 2.5f);
    EXPECT_EQ(read.Release_interpolation, 3);
    EXPECT_EQ(read.Attack_interpolation, 1);
    EXPECT_FLOAT_EQ(read.SceneParams.Linear_fog_end, 77.0f);
    EXPECT_FLOAT_EQ(read.SceneParams.Scene_ambient_color[1], 0.75f);
    EXPECT_EQ(read.SceneParams.Render_sky, 1);

    {
        CLensFlareSystemTemplate written(2, "Sun", "templates\\sun.tmpdata");
        written.SetDefaults();
        written.Crap_align = 1;
        written.WriteTemplateSections();
    }
    CLensFlareSystemTemplate flares(2, "Sun", "templates\\sun.tmpdata");
    flares.SetDefaults();
    // Checked before reading, so the 1 found afterwards must come from the file and not from the
    // defaults.
    EXPECT_EQ(flares.Crap_align, 0);
    flares.ReadTemplateSections();
    EXPECT_EQ(flares.Crap_align, 1);
}
