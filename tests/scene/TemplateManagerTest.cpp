// CTemplateManager: header registration, folder walks, lazy loading, ids, built-ins, the
// factory by type word, unloading and removing, display-name keys and the block "TPLS".
#include "scene/TemplateManager.h"

#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ManagerBindings.h"
#include "scene/TemplateFile.h"
#include "scene/TemplatePlug.h"
#include "schemas/PropertySchemas.h"
#include "tests/TestFiles.h"
#include "tests/core/ConsoleLogCapture.h"
#include "tests/files/ChunkSaverScope.h"
#include "tests/files/ZipFixture.h"
#include "world/PathTemplate.h"
#include "world/TestBoxTemplate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace templatemanagertest
{
// The type is passed as text, so a caller can give any spelling. Header("8", "Barrel") yields the
// word template and then indented lines for Type 8, Name Barrel and Version 1. There is no
// end-variables line, so the result is enough to register a file, and a test that loads it must
// add the rest.
std::string Header(const std::string& type, const std::string& name, const std::string& version = "1")
{
    return "template\n    Type " + type + "\n    Name " + name + "\n    Version " + version + "\n";
}

// Old type numbers (3, 4, 6) come from files older than format 2; mesh templates end in
// their "meshes" section.
std::string TemplateText(uint32_t type, const std::string& name, const std::string& variables = "")
{
    // These three numbers do not all have the mesh bit 8 set, so they need their own test. Type 3
    // gets Format_version 1 and a mesh section, type 8 gets Format_version 3 and a mesh section,
    // and type 2 gets Format_version 3 with no mesh section.
    const bool old = type == 3 || type == 4 || type == 6;
    const bool mesh = old || (type & 8) != 0;
    return Header(std::to_string(type), name) + (old ? "    Format_version 1\n" : "    Format_version 3\n") +
           variables + "  end-variables\n" + (mesh ? "meshes\nmeshes-end\n" : "");
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa". The callers look for phrases that cannot overlap themselves, so for them the
// result is the plain number of occurrences.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}
} // namespace templatemanagertest

// Each test gets its own manager and its own temporary folder, so ids start at 0 and files from
// one test cannot reach another. The global manager pointer is redirected for the length of the
// test, because some calls under test take only a name or an object and have no manager argument.
class TemplateManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_dir = MakeTempFolder("template-manager").string();
        ASSERT_FALSE(m_dir.empty());
        // The previous global is kept and put back in TearDown. Code that goes through
        // gTemplateManager then sees the same slots as the test's own member.
        m_saved = gTemplateManager;
        gTemplateManager = &manager;
    }
    void TearDown() override
    {
        // This has to happen before the fixture is destroyed. The manager is a member of it, and
        // the global would otherwise point at a dead object.
        gTemplateManager = m_saved;
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be deleted does
        // not turn a passing test into a failing one.
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Returning the full path lets a test write and register a file in one expression. The
    // temporary string lives until the end of that full expression, so passing its c_str()
    // straight to RegisterTemplateFile is valid. The name may contain folders, as in
    // "props/barrel.tmpdata".
    std::string Write(const std::string& name, const std::string& text) const
    {
        WriteFileBytes(Path(name), text);
        return Path(name);
    }

    CTemplateManager manager;
    std::string m_dir;
    CTemplateManager* m_saved = nullptr;
};

TEST_F(TemplateManagerTest, OnlyTheFourHeaderLinesRegisterAFile)
{
    using templatemanagertest::Header;
    // The type field is the number expected from the manager after registration, not the one in
    // the text. It is not looked at when registers is false.
    struct Case
    {
        std::string text;
        bool registers;
        uint32_t type;
    };
    // The second row shows that indentation and line breaks do not matter, only the order of the
    // words. The old numbers map as 3 to 8, 4 to 24 and 6 to 72. 1073872896 is 0x40020000, a word
    // with a high bit that must survive as unsigned. The rejected rows each spoil one thing: a
    // wrong keyword, a value that is not a number, a missing last line, or an empty file.
    const Case cases[] = {
        {Header("8", "Barrel"), true, 8},
        {"  template Type 512 Name Box Version 0\n", true, 512},
        {Header("3", "Old"), true, 8},
        {Header("4", "Old"), true, 24},
        {Header("6", "Old"), true, 72},
        {Header("1073872896", "Flare"), true, 1073872896u},
        {"templates\n    Type 8\n    Name A\n    Version 1\n", false, 0},
        {"template\n    Kind 8\n    Name A\n    Version 1\n", false, 0},
        {"template\n    Type eight\n    Name A\n    Version 1\n", false, 0},
        {"template\n    Type 8\n    Title A\n    Version 1\n", false, 0},
        {"template\n    Type 8\n    Name A\n    Version one\n", false, 0},
        {"template\n    Type 8\n    Name A\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        // All rows share one file name, so each pass overwrites the file of the pass before.
        const std::string path = Write("case.tmpdata", c.text);
        const int32_t id = manager.RegisterTemplateFile(path.c_str(), false);
        if (!c.registers)
        {
            EXPECT_EQ(id, -1) << c.text;
            continue;
        }
        ASSERT_GE(id, 0) << c.text;
        // Registration reads the header only. The type and the file name are already known while
        // the template itself is not loaded.
        EXPECT_FALSE(manager.IsTemplateReady(id));
        EXPECT_EQ(manager.GetTemplateType(id), c.type) << c.text;
        EXPECT_EQ(manager.GetTemplateFileName(id), path);
        // Without this the slot and key for case.tmpdata would carry over, and the next row would
        // meet a file the manager already knows.
        manager.RemoveTemplate(id);
    }
    // A file that cannot be opened gives the same -1 as a bad header, so callers need only one
    // check.
    EXPECT_EQ(manager.RegisterTemplateFile(Path("absent.tmpdata").c_str(), false), -1);
}

TEST_F(TemplateManagerTest, OldTypeNumbersAreThePresentOnesOnceLoadedAndSaved)
{
    using templatemanagertest::TemplateText;
    // The two files differ in type number and format version, but both should end up as the same
    // class. The ids are kept in order to load the templates below.
    const int32_t old =
        manager.RegisterTemplateFile(Write("old.tmpdata", TemplateText(3, "OldMesh")).c_str(), false);
    const int32_t present =
        manager.RegisterTemplateFile(Write("new.tmpdata", TemplateText(8, "NewMesh")).c_str(), false);
    CBaseTemplate* oldMesh = manager.GetTemplate(old);
    CBaseTemplate* newMesh = manager.GetTemplate(present);
    ASSERT_NE(oldMesh, nullptr);
    ASSERT_NE(newMesh, nullptr);
    EXPECT_STREQ(oldMesh->GetClassName(), "CMeshTemplate");
    EXPECT_EQ(oldMesh->GetType(), 8u) << "the file's own Type line is read as the present number";
    EXPECT_EQ(newMesh->GetType(), 8u);

    // Both are mesh templates, so an object moves between them either way.
    {
        // The inner block ends the object's life before the template is written out, so nothing is
        // using either template by then.
        CBaseObject object;
        object.MakeDefaultName(oldMesh);
        // The lookup is by the internal name from the Name line, "NewMesh", and not by the file's
        // base name, "new".
        EXPECT_TRUE(object.ChangeTemplate("NewMesh"));
        EXPECT_EQ(object.GetTemplate(), newMesh);
        EXPECT_TRUE(object.ChangeTemplate("OldMesh"));
        EXPECT_EQ(object.GetTemplate(), oldMesh);
    }

    ASSERT_TRUE(WriteTemplateFile(*oldMesh));
    const std::string text = ReadFileBytes(Path("old.tmpdata"));
    // The writer ends lines with a carriage return and a line feed although the input had line
    // feeds only. Including the line end in the search makes the match exact, so a longer number
    // that starts with 8 would not pass.
    EXPECT_NE(text.find("    Type 8\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("    Type 3"), std::string::npos) << text;
}

TEST_F(TemplateManagerTest, FolderWalksInAnArchiveOrWithoutAMountAskForNoWrite)
{
    using templatemanagertest::TemplateText;
    const std::string archive = Path("templates.zip");
    // The second entry lies one folder deeper, so a count of 2 is reached only if the walk
    // descends into subfolders inside an archive.
    ASSERT_TRUE(zipfixture::WriteArchive(archive, {{"props/barrel.tmpdata", TemplateText(8, "Barrel01")},
                                                   {"props/deep/crate.tmpdata", TemplateText(2, "Crate")}}));
    ASSERT_TRUE(gFileSystem.MountArchive("template manager zip", archive.c_str()));
    ConsoleLogCapture capture;
    EXPECT_EQ(manager.LoadTemplateFolder("template manager zip", false), 2);
    // The same two files are met again through a path that starts inside the mount and uses a
    // backslash. The return value counts new registrations only, hence 0, while the checked mode
    // logs one warning for each file.
    EXPECT_EQ(manager.LoadTemplateFolder("template manager zip\\props", true), 0);
    // A name that was never mounted gives 0 and adds nothing to the log, which the exact counts
    // below depend on.
    EXPECT_EQ(manager.LoadTemplateFolder("template manager nothing", false), 0);
    EXPECT_GE(manager.FindTemplateByFileName("barrel"), 0);
    EXPECT_GE(manager.FindTemplateByFileName("crate"), 0);
    // The file system is global and outlives this test, so the mount must be taken away again.
    gFileSystem.UnmountArchive("template manager zip");
    // Only the checked walk's reports of the files it met again: no refused write.
    const std::string log = capture.ReadLogBody();
    // Counting the line breaks as well as the message means that an additional entry of any
    // wording fails the test.
    EXPECT_EQ(templatemanagertest::CountOf(log, "<br>"), 2u) << log;
    EXPECT_EQ(templatemanagertest::CountOf(log, "already loaded"), 2u) << log;
    // The phrase is Polish for "write to file".
    EXPECT_EQ(log.find("Zapis do pliku"), std::string::npos) << log;
}

TEST_F(TemplateManagerTest, CheckedRegistrationReportsAKnownFile)
{
    ConsoleLogCapture capture;
    const std::string path = Write("barrel.tmpdata", templatemanagertest::TemplateText(8, "Barrel"));
    const int32_t id = manager.RegisterTemplateFile(path.c_str(), false);
    // The checked call still returns the existing id, not -1, so a caller can use the result
    // either way. The high water mark of 1 proves that no second slot was taken.
    EXPECT_EQ(manager.RegisterTemplateFile(path.c_str(), true), id);
    EXPECT_EQ(manager.GetHighWater(), 1);
    EXPECT_NE(capture.ReadLogBody().find("Warning! Template " + path + " already loaded"), std::string::npos);
}

TEST_F(TemplateManagerTest, FolderWalkRegistersPlaceholdersAndLoadsThemOnFirstUse)
{
    using templatemanagertest::TemplateText;
    // Only two of these files may register. The upper-case extension of crate must be accepted,
    // notes.txt has valid contents but the wrong extension, and broken.tmpdata has the right
    // extension but no valid header.
    Write("Templates/props/barrel.tmpdata", TemplateText(8, "Barrel01", "    Sound_range 42\n"));
    Write("Templates/props/deep/crate.TMPDATA", TemplateText(2, "Crate"));
    Write("Templates/notes.txt", TemplateText(2, "Notes"));
    Write("Templates/broken.tmpdata", "not a template\n");
    // A link back up the tree must not register anything twice.
    std::filesystem::create_directory_symlink(Path("Templates"), Path("Templates/props/loop"));

    ASSERT_TRUE(gFileSystem.MountDirectory("template manager test", Path("Templates").c_str()));
    ConsoleLogCapture capture;
    EXPECT_EQ(manager.LoadTemplateFolder("template manager test", false), 2);
    EXPECT_EQ(manager.LoadTemplateFolder("template manager test", true), 0);
    // File-name keys ignore case: "BARREL" finds barrel.tmpdata.
    const int32_t barrel = manager.FindTemplateByFileName("BARREL");
    ASSERT_GE(barrel, 0);
    EXPECT_GE(manager.FindTemplateByFileName("crate"), 0);
    EXPECT_LT(manager.FindTemplateByFileName("notes"), 0);
    EXPECT_LT(manager.FindTemplateByFileName("broken"), 0);
    // GetSlot shows what a slot holds without loading it, unlike GetTemplate. Before the first use
    // that is a CTemplatePlug, the light placeholder made from the header.
    ASSERT_NE(dynamic_cast<CTemplatePlug*>(manager.GetSlot(barrel)), nullptr);

    // This call replaces the placeholder with the real template in the same slot. The id stays
    // valid across the load, so ids handed out earlier need no update.
    CBaseTemplate* loaded = manager.GetTemplate(barrel);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetId(), barrel);
    EXPECT_TRUE(loaded->IsLoaded());
    EXPECT_STREQ(loaded->GetClassName(), "CMeshTemplate");
    EXPECT_STREQ(loaded->Name, "Barrel01");
    EXPECT_FLOAT_EQ(loaded->Sound_range, 42.0f);
    EXPECT_EQ(loaded->Format_version, 3);
    EXPECT_TRUE(loaded->stateFlags & TEMPLATE_STATE_EFFECTS_PRELOADED);
    // A second request must return the same pointer. Together with the single "Loading template"
    // line checked below, it shows that the file is not loaded twice.
    EXPECT_EQ(manager.GetTemplate(barrel), loaded);
    EXPECT_EQ(manager.FindTemplateByFileName("barrel"), barrel);

    const std::string log = capture.ReadLogBody();
    EXPECT_EQ(templatemanagertest::CountOf(log, "Loading template barrel (internal name: Barrel01)"), 1u)
        << log;
    // Runtime access logging was not switched on here, so an ordinary first load must not produce
    // that message.
    EXPECT_EQ(log.find("Runtime template loading"), std::string::npos);
    gFileSystem.UnmountDirectory("template manager test");
}

TEST_F(TemplateManagerTest, RuntimeLoadsAreReportedOutsideSceneLoads)
{
    // Both files are registered before the log capture starts and loaded after it, one on each
    // side of the switch to scene loading.
    const int32_t id = manager.RegisterTemplateFile(
        Write("a.tmpdata", templatemanagertest::TemplateText(2, "A")).c_str(), false);
    const int32_t other = manager.RegisterTemplateFile(
        Write("b.tmpdata", templatemanagertest::TemplateText(2, "B")).c_str(), false);
    ConsoleLogCapture capture;
    manager.SetRuntimeAccessLogging(true);
    manager.GetTemplate(id);
    // While a scene load is marked as in progress, first loads are expected and go unreported even
    // though runtime logging is still on.
    manager.SetSceneLoadInProgress(true);
    manager.GetTemplate(other);
    const std::string log = capture.ReadLogBody();
    // The message gives the file's base name first and the internal name in brackets, here "a" and
    // "A".
    EXPECT_NE(log.find("Runtime template loading: a (internal name: A)"), std::string::npos) << log;
    EXPECT_EQ(log.find("Runtime template loading: b"), std::string::npos) << log;
}

TEST_F(TemplateManagerTest, DamagedAuthorStampIsReportedOnce)
{
    const int32_t id = manager.RegisterTemplateFile(
        Write("stamp.tmpdata",
              templatemanagertest::TemplateText(2, "Stamp", "    Last_modified jan.kowalski\n"))
            .c_str(),
        false);
    // The capture starts after registration, so the count covers only what the load itself
    // reports.
    ConsoleLogCapture capture;
    // A malformed Last_modified value is not fatal: the template is still loaded and returned, and
    // the damage is only logged.
    ASSERT_NE(manager.GetTemplate(id), nullptr);
    EXPECT_EQ(templatemanagertest::CountOf(capture.ReadLogBody(),
                                           "Template [stamp] ma jeden z parametrow do dupy."),
              1u);
}

TEST_F(TemplateManagerTest, OverlongHeaderNamesAreCutAndStillLoad)
{
    // Seventy characters against a stored limit of sixty. That the file registers at all shows
    // that the ten surplus characters are consumed with the name; left in the input, they would
    // stand where the word Version is expected.
    const std::string longName(70, 'x');
    const int32_t id = manager.RegisterTemplateFile(
        Write("long.tmpdata", templatemanagertest::Header("2", longName) + "  end-variables\n").c_str(),
        false);
    ASSERT_GE(id, 0);
    // The cast is valid only because nothing has loaded the template yet. After GetTemplate the
    // slot holds a different class.
    EXPECT_EQ(std::string(static_cast<CTemplatePlug*>(manager.GetSlot(id))->Name), longName.substr(0, 60));
    // The load reads the Name line again from the file, so the cut has to be made there too, or
    // the name would change on first use.
    CBaseTemplate* loaded = manager.GetTemplate(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::string(loaded->Name), longName.substr(0, 60));
}

TEST_F(TemplateManagerTest, UnknownTypeWordsMakeNothing)
{
    ConsoleLogCapture capture;
    // 0x100 lacks the lowest bit; 0x101 is the word that makes a spot light.
    EXPECT_EQ(manager.CreateTemplate(0x100, "SpotWithoutLight", nullptr), nullptr);
    EXPECT_EQ(manager.GetHighWater(), 0) << "the id is released again";
    // Registration accepts any number, here 256, which is 0x100 again. Whether a class exists for
    // it is found out only at the first load, so GetTemplate can return null for an id that
    // registered without trouble.
    const int32_t id = manager.RegisterTemplateFile(
        Write("odd.tmpdata", templatemanagertest::Header("256", "Odd")).c_str(), false);
    ASSERT_GE(id, 0);
    EXPECT_EQ(manager.GetTemplate(id), nullptr);
    EXPECT_NE(dynamic_cast<CTemplatePlug*>(manager.GetSlot(id)), nullptr) << "the placeholder stays";
    EXPECT_NE(capture.ReadLogBody().find("Cannot load template file."), std::string::npos);
}

// Each row makes a template, checks its class and the class of the objects it stands for, and
// removes it again. The match is on combinations of bits, so a changed or added word can shift
// which class a neighbouring row gets.
TEST_F(TemplateManagerTest, FactoryFollowsTheTypeWordTable)
{
    struct Case
    {
        uint32_t type;
        const char* className;
        const char* objectClass;
        // The type after construction may differ from the one asked for. Several classes add bit
        // 2, so 0x20 becomes 0x22 and 0 becomes 2, while 0x800008 and 0x900008 both end as plain
        // 0x8.
        uint32_t typeAfterDefaults;
    };
    const Case cases[] = {
        {0x0, "CGroupTemplate", "CBaseObject", 0x2},
        {0x2, "CGroupTemplate", "CBaseObject", 0x2},
        {0x8, "CMeshTemplate", "CMeshObject", 0x8},
        {0x800008, "CMeshTemplate", "CMeshObject", 0x8},
        {0x900008, "CMeshTemplate", "CMeshObject", 0x8},
        {0x20, "CTerrainTileTemplate", "CTerrainTileTemplate", 0x22},
        {0x48, "CBaseCharacterTemplate", "CBaseCharacterObject", 0x48},
        {0x81, "CPointLightTemplate", "CLightObject", 0x81},
        {0x101, "CSpotLightTemplate", "CLightObject", 0x101},
        {0x200, "CTestBoxTemplate", "CTestBoxObject", 0x202},
        {0x202, "CTestBoxTemplate", "CTestBoxObject", 0x202},
        {0x600, "CTestSphereTemplate", "CTestBoxObject", 0x602},
        {0x800, "CFlagTemplate", "CFlagObject", 0x802},
        {0x1000, "CParticleSystemTemplate", "CParticleSystemObject", 0x1002},
        {0x2008, "CItemTemplate", "CItemObject", 0x2008},
        {0x4000, "CPathTemplate", "CPathObject", 0x4002},
        {0x8000, "CCameraTemplate", "CCameraObject", 0x8002},
        {0x10000, "CBillboardContainerTemplate", "CBillboardContainerObject", 0x10002},
        {0x20000, "CBillboardTemplate", "CBillboardObject", 0x20000},
        {0x40008, "CVehicleTemplate", "CCarObject", 0x40008},
        {0x82008, "CWeaponTemplate", "CWeaponObject", 0x82008},
        {0x402008, "CWeaponModuleTemplate", "CWeaponModuleObject", 0x402008},
        {0x1000001, "CDirectionalLightTemplate", "CLightObject", 0x1000001},
        {0x4000000, "CBillboardSystemTemplate", "CBillboardSystemObject", 0x4000002},
        {0x8000000, "CLightmapDustTemplate", "CBaseObject", 0x8000000},
        {0x10000000, "CLightmapSphereDustTemplate", "CBaseObject", 0x10000000},
        {0x20000200, "CSceneParamsBoxTemplate", "CSceneParamsBoxObject", 0x20000202},
        {0x40020000, "CLensFlareTemplate", "CLensFlareObject", 0x40020000},
        {0x44000000, "CLensFlareSystemTemplate", "CLensFlareSystemObject", 0x44000002},
    };
    for (const Case& c : cases)
    {
        // A file name is given because a ready template without one is not removed. With null
        // here, RemoveTemplate below would leave the slot filled and the mark would not return to
        // 0.
        CBaseTemplate* made = manager.CreateTemplate(c.type, "Made", "made.tmpdata");
        ASSERT_NE(made, nullptr) << std::hex << c.type;
        EXPECT_STREQ(made->GetClassName(), c.className) << std::hex << c.type;
        EXPECT_STREQ(made->GetObjectClassName(), c.objectClass) << c.className;
        EXPECT_EQ(made->Type, c.typeAfterDefaults) << c.className;
        EXPECT_EQ(made->GetItemKind(), 1);
        manager.RemoveTemplate(made->GetId());
        EXPECT_EQ(manager.GetHighWater(), 0) << c.className;
    }
    // These are mostly fragments of valid words: 0x81, 0x101 and 0x48 make a class, but 0x1, 0x80,
    // 0x100 and 0x40 alone do not.
    for (uint32_t unknown : {0x1u, 0x100u, 0x80u, 0x40u, 0x12345u})
        EXPECT_EQ(manager.CreateTemplate(unknown, "No", nullptr), nullptr) << std::hex << unknown;
    // The bare factory knows every class but three.
    EXPECT_EQ(CTemplateManager::CreateBareTemplate(0x20000), nullptr);
    // CreateTemplate does make a class for these words, as the table above shows, so the two
    // factories are not interchangeable.
    EXPECT_EQ(CTemplateManager::CreateBareTemplate(0x8000000), nullptr);
    EXPECT_EQ(CTemplateManager::CreateBareTemplate(0x10000000), nullptr);
    auto bare = CTemplateManager::CreateBareTemplate(0x8);
    ASSERT_NE(bare, nullptr);
    // Without a file name the getter returns the text "(null)" and not a null pointer, so testing
    // its result for null does not tell whether there is a file.
    EXPECT_STREQ(bare->GetFileName(), "(null)");
    // A bare template gets no id and no slot, and the manager does not know about it.
    EXPECT_EQ(manager.GetHighWater(), 0);
}

TEST_F(TemplateManagerTest, BuiltInsComeInOrderAndCountAsLoaded)
{
    manager.Init();
    // The position in this table is the expected id. A built-in inserted in the middle of Init
    // would shift all the later ones, including the ids 3, 8, 10, 14 and 15 used literally below.
    struct Case
    {
        const char* name;
        const char* className;
        uint32_t type;
    };
    const Case cases[] = {
        {"Null", "CGroupTemplate", 2},
        {"PointLight", "CPointLightTemplate", 0x81},
        {"SpotLight", "CSpotLightTemplate", 0x101},
        {"DirectionalLight", "CDirectionalLightTemplate", 0x1000001},
        {"TestBox", "CTestBoxTemplate", 0x202},
        {"TestSphere", "CTestSphereTemplate", 0x602},
        {"Flag", "CFlagTemplate", 0x802},
        {"Camera", "CCameraTemplate", 0x8002},
        {"Path", "CPathTemplate", 0x4002},
        {"SceneParametersBox", "CSceneParamsBoxTemplate", 0x20000202},
        {"WallPath", "CPathTemplate", 0x4002},
        {"Billboard", "CBillboardTemplate", 0x20000},
        {"BillboardContainer", "CBillboardContainerTemplate", 0x10002},
        {"LensFlare", "CLensFlareTemplate", 0x40020000},
        {"SectorBox", "CTestBoxTemplate", 0x202},
        {"BattleBox", "CTestBoxTemplate", 0x202},
        {"LightmapDust", "CLightmapDustTemplate", 0x8000000},
        {"LightmapSphereDust", "CLightmapSphereDustTemplate", 0x10000000},
    };
    ASSERT_EQ(manager.GetHighWater(), 18);
    for (int32_t id = 0; id < 18; ++id)
    {
        const Case& c = cases[id];
        CBaseTemplate* item = manager.GetTemplate(id);
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_STREQ(item->Name, c.name);
        EXPECT_STREQ(item->GetClassName(), c.className) << c.name;
        EXPECT_EQ(item->Type, c.type) << c.name;
        EXPECT_TRUE(item->IsLoaded()) << c.name;
        // Having no file is what sets built-ins apart from loaded templates. They could not be
        // read back, so UnloadTemplate refuses them.
        EXPECT_FALSE(item->HasFile()) << c.name;
        // Built-ins can be found through the file-name key as well as the internal name, although
        // they have no file. Their name serves as the key.
        EXPECT_EQ(manager.FindTemplateByFileName(c.name), id);
        EXPECT_EQ(manager.FindTemplateByName(c.name), id);
        EXPECT_FALSE(manager.UnloadTemplate(id)) << "built-ins stay";
    }
    // Path and WallPath share class and type word and differ only in this flag.
    EXPECT_EQ(dynamic_cast<CPathTemplate*>(manager.GetTemplate(10))->Wall_path, 1);
    EXPECT_EQ(dynamic_cast<CPathTemplate*>(manager.GetTemplate(8))->Wall_path, 0);
    // SectorBox and BattleBox are both CTestBoxTemplate with type 0x202. The fields set after
    // construction make the difference.
    const auto* sector = dynamic_cast<CTestBoxTemplate*>(manager.GetTemplate(14));
    EXPECT_EQ(sector->Sector_box, 1);
    EXPECT_EQ(sector->Group_membership_allowed, 1);
    auto* battle = dynamic_cast<CTestBoxTemplate*>(manager.GetTemplate(15));
    EXPECT_EQ(battle->Battle_box, 1);
    EXPECT_EQ(battle->Battle_group_membership_allowed, 1);
    EXPECT_EQ(battle->Wireframe_line_width, 3);
    EXPECT_STREQ(battle->LUA_params_def, "{param=\"Alarmed\", type=\"bool\", defVal=false},");
    // The object class depends on more than the type word: the same template class gives
    // CTestBoxObject in the factory table but a battle object here.
    EXPECT_STREQ(battle->GetObjectClassName(), "CBattleTestBoxObject");
    manager.RemoveTemplate(3);
    EXPECT_NE(manager.GetTemplate(3), nullptr) << "a ready built-in is never removed";
}

// The free ids form a stack, and the high water mark is one past the highest used slot. Both
// change on removal, so the order of the steps below matters.
TEST_F(TemplateManagerTest, IdsAreReusedLastInFirstOutAndTheMarkDrops)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(
            manager.CreateTemplate(2, std::string("T").append(std::to_string(i)).c_str(), nullptr)->GetId());
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    auto removeRuntime = [this](int32_t id)
    {
        // Runtime templates have no file: give them one so they can be removed.
        std::snprintf(manager.GetTemplate(id)->fileName, kTemplateFileNameSize, "t%d.tmpdata", id);
        manager.RemoveTemplate(id);
    };
    // The free stack now holds 1 and then 3. The mark stays at 6 because slot 5 is still in use.
    removeRuntime(1);
    removeRuntime(3);
    EXPECT_EQ(manager.GetHighWater(), 6);
    // NewTemplateId only reserves a number and fills no slot. It pops 3, the last one freed, and
    // then 1.
    EXPECT_EQ(manager.NewTemplateId(), 3);
    EXPECT_EQ(manager.NewTemplateId(), 1);
    // The ids go back in the order 1, 3, which restores the stack to what it was after the two
    // removals.
    manager.ReleaseTemplateId(1);
    manager.ReleaseTemplateId(3);

    // Slot 5 still holds the mark at 6 after this. Removing 5 then lets it fall past 5, 4 and 3
    // until it meets the used slot 2, which gives 3. Ids 3, 4 and 5 leave the stack and only 1
    // remains on it.
    removeRuntime(4);
    removeRuntime(5);
    EXPECT_EQ(manager.GetHighWater(), 3) << "past the empty slots 4 and 3";
    EXPECT_EQ(manager.NewTemplateId(), 1) << "free ids above the mark are forgotten";
    // The stack is empty now, so this id comes from the mark itself and not from the stack.
    EXPECT_EQ(manager.NewTemplateId(), 3);
}

// Reserving ids without making templates is enough to fill the table. The lambda is noexcept so
// that the exception ends the process there; otherwise it would travel up into the test framework
// and not count as a death.
TEST_F(TemplateManagerTest, TheTenThousandFirstTemplateEndsTheProgram)
{
    // This style starts the test program afresh for the death check and runs this test from its
    // beginning, so the loop below is repeated in the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int32_t i = 0; i < CTemplateManager::kMaxTemplates; ++i)
        ASSERT_EQ(manager.NewTemplateId(), i);
    // Nothing catches the exception, so the program ends.
    EXPECT_DEATH([this]() noexcept { manager.NewTemplateId(); }(),
                 "Exception: Too many templates defined\\.");
}

TEST_F(TemplateManagerTest, UnloadKeepsUsedAndFileLessTemplates)
{
    const int32_t id = manager.RegisterTemplateFile(
        Write("props/barrel.tmpdata", templatemanagertest::TemplateText(2, "Barrel")).c_str(), false);
    CBaseTemplate* item = manager.GetTemplate(id);
    ASSERT_NE(item, nullptr);
    // One reference is enough to block unloading, since whoever holds it keeps a pointer to the
    // template.
    item->AddRef();
    EXPECT_FALSE(manager.UnloadTemplate(id));
    // Dropping the last reference does not unload anything by itself. The unload message is logged
    // only by the explicit call below, after the capture has started.
    item->Release();
    ConsoleLogCapture capture;
    // The pointer in item must not be used after this, because a new placeholder has taken the
    // template's slot. The code below goes through the id instead.
    EXPECT_TRUE(manager.UnloadTemplate(id));
    EXPECT_NE(dynamic_cast<CTemplatePlug*>(manager.GetSlot(id)), nullptr);
    EXPECT_EQ(manager.FindTemplateByFileName("barrel"), id) << "the key is unchanged";
    EXPECT_TRUE(manager.UnloadTemplate(id)) << "a placeholder unloads trivially";
    EXPECT_TRUE(manager.UnloadTemplate(500)) << "an empty slot too";
    EXPECT_NE(capture.ReadLogBody().find("Unloading template Barrel"), std::string::npos);
    EXPECT_NE(manager.GetTemplate(id), nullptr) << "and it loads again";

    // With no file there is nothing to load it from again, so unloading is refused even at zero
    // references.
    CBaseTemplate* runtime = manager.CreateTemplate(2, "Runtime", nullptr);
    EXPECT_FALSE(manager.UnloadTemplate(runtime->GetId()));
}

TEST_F(TemplateManagerTest, DuplicateDisplayNamesKeepTheFirstKey)
{
    ConsoleLogCapture capture;
    // The two files differ in folder and in letter case only, and both give the same key. The
    // second still gets a slot and an id of its own; it merely cannot be found by file name.
    const int32_t first = manager.RegisterTemplateFile(
        Write("a/barrel.tmpdata", templatemanagertest::TemplateText(2, "BarrelA")).c_str(), false);
    const int32_t second = manager.RegisterTemplateFile(
        Write("b/Barrel.tmpdata", templatemanagertest::TemplateText(2, "BarrelB")).c_str(), false);
    EXPECT_NE(first, second);
    EXPECT_EQ(manager.FindTemplateByFileName("barrel"), first);
    EXPECT_NE(capture.ReadLogBody().find("Warning: Multiple instances of template barrel"),
              std::string::npos);
    // TemplateHasName compares with the slot's own file name and not with the key table, so it is
    // true for the second file even though the key belongs to the first.
    EXPECT_TRUE(manager.TemplateHasName(second, "BARREL"));
    // An id of -1 matches every name, whereas an empty slot such as 77 matches none.
    EXPECT_TRUE(manager.TemplateHasName(-1, "anything"));
    EXPECT_FALSE(manager.TemplateHasName(77, "barrel"));
}

// A slot's name is the internal one of the file's "Name" line, before and after loading;
// the key table and the scripts' lookup by file keep the file's base name.
TEST_F(TemplateManagerTest, TemplateNamesAreTheInternalNamesAndKeysTheFileNames)
{
    struct Case
    {
        const char* file;
        const char* internal;
        const char* display;
    };
    // The first row makes the internal name and the file name differ, so a mix-up would show. The
    // last one shows that only the final extension is cut: Long.Name.tmpdata becomes Long.Name.
    const Case cases[] = {
        {"foo.tmpdata", "Bar", "foo"},
        {"props/Crate01.tmpdata", "Crate01", "Crate01"},
        {"props/Long.Name.tmpdata", "Short", "Long.Name"},
    };
    for (const Case& c : cases)
    {
        const int32_t id = manager.RegisterTemplateFile(
            Write(c.file, templatemanagertest::TemplateText(2, c.internal)).c_str(), false);
        ASSERT_GE(id, 0) << c.file;
        EXPECT_EQ(manager.GetTemplateName(id), c.internal) << c.file;
        EXPECT_STREQ(GetTemplateNameForScript(&manager, id), c.internal) << c.file;
        EXPECT_EQ(manager.GetTemplateDisplayName(id), c.display) << c.file;
        EXPECT_EQ(manager.FindTemplateByFileName(c.display), id) << c.file;
        // Loading swaps the placeholder for the real template, and both names must come out the
        // same from either kind of slot.
        ASSERT_NE(manager.GetTemplate(id), nullptr) << c.file;
        EXPECT_EQ(manager.GetTemplateName(id), c.internal) << c.file << " once loaded";
        EXPECT_EQ(manager.GetTemplateDisplayName(id), c.display) << c.file << " once loaded";
    }
    // For an empty slot the manager returns an empty string but the script function returns null.
    // The ids -3 and 10000 test that the script function also checks the range on both sides.
    EXPECT_EQ(manager.GetTemplateName(9999), "");
    EXPECT_EQ(GetTemplateNameForScript(&manager, 9999), nullptr);
    EXPECT_EQ(GetTemplateNameForScript(&manager, -3), nullptr);
    EXPECT_EQ(GetTemplateNameForScript(&manager, 10000), nullptr);
}

TEST_F(TemplateManagerTest, RemovingDropsTheKeyAndFreesTheId)
{
    const int32_t keep = manager.RegisterTemplateFile(
        Write("keep.tmpdata", templatemanagertest::TemplateText(2, "Keep")).c_str(), false);
    const int32_t gone = manager.RegisterTemplateFile(
        Write("gone.tmpdata", templatemanagertest::TemplateText(2, "Gone")).c_str(), false);
    // The template is loaded first, so this covers the removal of a real template and not just of
    // a placeholder.
    manager.GetTemplate(gone);
    manager.RemoveTemplate(gone);
    EXPECT_EQ(manager.GetSlot(gone), nullptr);
    EXPECT_LT(manager.FindTemplateByFileName("gone"), 0);
    EXPECT_EQ(manager.FindTemplateByFileName("keep"), keep);
    // keep has id 0 and gone had id 1, so the mark falls from 2 to 1.
    EXPECT_EQ(manager.GetHighWater(), 1);
}

TEST_F(TemplateManagerTest, TemporaryAndUnusedTemplatesUnload)
{
    using templatemanagertest::TemplateText;
    // Four templates cover the four outcomes: used has a reference, kept is named in the list of
    // exceptions, idle has neither, and temp is marked temporary in its file.
    const int32_t used =
        manager.RegisterTemplateFile(Write("used.tmpdata", TemplateText(2, "Used")).c_str(), false);
    const int32_t kept =
        manager.RegisterTemplateFile(Write("kept.tmpdata", TemplateText(2, "Kept")).c_str(), false);
    const int32_t idle =
        manager.RegisterTemplateFile(Write("idle.tmpdata", TemplateText(2, "Idle")).c_str(), false);
    const int32_t temp = manager.RegisterTemplateFile(
        Write("temp.tmpdata", TemplateText(2, "Temp", "    TemporaryTemplate 1\n")).c_str(), false);
    for (int32_t id : {used, kept, idle, temp})
        ASSERT_NE(manager.GetTemplate(id), nullptr);
    manager.GetTemplate(used)->AddRef();
    // The list protects templates that nobody references yet, and the zero count checked below
    // shows that the protection leaves no reference behind.
    manager.UnloadUnusedTemplates({manager.GetTemplate(kept)});
    EXPECT_TRUE(manager.IsTemplateReady(used));
    EXPECT_TRUE(manager.IsTemplateReady(kept));
    EXPECT_EQ(manager.GetTemplate(kept)->refCount, 0);
    EXPECT_FALSE(manager.IsTemplateReady(idle));
    // A temporary template is passed over here although it has no references. It goes only with
    // UnloadTemporaryTemplates.
    EXPECT_TRUE(manager.IsTemplateReady(temp));
    // The three are used, kept and temp.
    EXPECT_EQ(manager.CountLoadedTemplates(), 3);

    manager.UnloadTemporaryTemplates();
    // A temporary template loses its slot and its key altogether; no placeholder is left to load
    // it from again.
    EXPECT_EQ(manager.GetSlot(temp), nullptr);
    EXPECT_LT(manager.FindTemplateByFileName("temp"), 0);
}

TEST_F(TemplateManagerTest, TemplateUseRoundTripsThroughASavegameBlock)
{
    // The chunk saver is a global object, so this scope is set up before anything is written and
    // lasts until the test ends.
    const ChunkSaverScope chunks;
    using templatemanagertest::TemplateText;
    const int32_t used =
        manager.RegisterTemplateFile(Write("used.tmpdata", TemplateText(2, "Used")).c_str(), false);
    const int32_t idle =
        manager.RegisterTemplateFile(Write("idle.tmpdata", TemplateText(2, "Idle")).c_str(), false);
    const int32_t later =
        manager.RegisterTemplateFile(Write("later.tmpdata", TemplateText(2, "Later")).c_str(), false);
    // used gets a reference and idle is only loaded. The block records templates in use, so idle
    // must not appear in it.
    manager.GetTemplate(used)->AddRef();
    manager.GetTemplate(idle);

    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, Path("save.chunks").c_str(), nullptr, nullptr));
    manager.SerializeTemplateUse(0);
    // The file is read back from disk right after this, so it has to be closed and complete first.
    ASSERT_TRUE(gChunkSaver.Close());
    const std::string bytes = ReadFileBytes(Path("save.chunks"));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the file begins with the tag.
    EXPECT_EQ(bytes.rfind("TPLS", 0), 0u);
    // Templates are recorded by file name and not by id.
    EXPECT_NE(bytes.find("used.tmpdata"), std::string::npos);
    EXPECT_EQ(bytes.find("idle.tmpdata"), std::string::npos);

    // Later the savegame is loaded while other templates are in memory.
    manager.GetTemplate(used)->Release();
    // After this used is a placeholder again, while idle and later are loaded. Reading the block
    // has to reverse all three states.
    manager.UnloadTemplate(used);
    manager.GetTemplate(later);
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, Path("save.chunks").c_str(), nullptr, nullptr));
    // The argument selects the direction: 0 wrote the block above and 1 reads it. Reading loads
    // the listed templates and unloads the unreferenced ones that are not listed.
    manager.SerializeTemplateUse(1);
    gChunkSaver.Close();
    EXPECT_TRUE(manager.IsTemplateReady(used));
    // Reading brings the template into memory but leaves no reference on it.
    EXPECT_EQ(manager.GetTemplate(used)->refCount, 0);
    EXPECT_FALSE(manager.IsTemplateReady(idle));
    EXPECT_FALSE(manager.IsTemplateReady(later));
}

TEST_F(TemplateManagerTest, RenameMakesUnusedNamesAndReKeys)
{
    CBaseTemplate* first = manager.CreateTemplate(2, "Old", nullptr);
    CBaseTemplate* taken = manager.CreateTemplate(2, "my_box:1", nullptr);
    // Giving taken a file name in the target folder makes the file name collide as well as the
    // internal name.
    std::snprintf(taken->fileName, kTemplateFileNameSize, "%s", (m_dir + "\\my_box.tmpdata").c_str());
    // The space becomes an underscore, and the two names are made unique separately. "my_box:1" is
    // taken, so the internal name gets 2; my_box.tmpdata is taken, so the file gets the suffix 1.
    // The numbers therefore need not agree.
    manager.RenameTemplate(first, "my box", m_dir.c_str());
    EXPECT_STREQ(first->Name, "my_box:2");
    EXPECT_EQ(std::string(first->fileName), m_dir + "\\my_box_1.tmpdata");
    // The key follows the new file name, so the old one must stop working at the same time.
    EXPECT_EQ(manager.FindTemplateByFileName("my_box_1"), first->GetId());
    EXPECT_LT(manager.FindTemplateByFileName("Old"), 0);
}

TEST_F(TemplateManagerTest, StatisticsCountEveryKind)
{
    // The 18 built-ins and two files make 20 registered templates. Only A is loaded from its file,
    // so 18 + 1 = 19 are real and loaded, and B counts only as registered. The single reference is
    // the one added to A.
    manager.Init();
    const int32_t id = manager.RegisterTemplateFile(
        Write("a.tmpdata", templatemanagertest::TemplateText(2, "A")).c_str(), false);
    manager.RegisterTemplateFile(Write("b.tmpdata", templatemanagertest::TemplateText(2, "B")).c_str(),
                                 false);
    manager.GetTemplate(id)->AddRef();
    ConsoleLogCapture capture;
    manager.ReportStatisticsToConsole(true);
    const std::string log = capture.ReadLogBody();
    for (const char* line :
         {"Real templates list:", "Template A, refCount 1", "All registered templates: 20",
          "Real templates: 19", "Loaded templates: 19", "Temporary templates: 0", "Referenced templates: 1"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(TemplateManagerTest, CategoriesAreTheFoldersAfterTemplates)
{
    // The path mixes both separators on purpose. The part up to Templates and the file name at the
    // end are dropped, which leaves props and wood.
    const char* path = "data\\Templates\\props\\wood/barrel.tmpdata";
    EXPECT_EQ(CTemplateManager::GetTemplateCategories(path), (std::vector<std::string>{"props", "wood"}));
    EXPECT_EQ(CTemplateManager::GetTemplateCategoryCount(path), 2);
    EXPECT_EQ(CTemplateManager::GetTemplateCategory(path, 1), "wood");
    // An index past the end gives an empty string, so callers may probe without asking for the
    // count first.
    EXPECT_EQ(CTemplateManager::GetTemplateCategory(path, 2), "");
    // Without a Templates folder in the path there are no categories.
    EXPECT_EQ(CTemplateManager::GetTemplateCategoryCount("barrel.tmpdata"), 0);
}

TEST_F(TemplateManagerTest, DuplicateWritesAndLoadsACopyUnderFreeNames)
{
    const int32_t id = manager.RegisterTemplateFile(
        Write("props/barrel.tmpdata",
              templatemanagertest::TemplateText(2, "Barrel01", "    Sound_range 42\n"))
            .c_str(),
        false);
    CBaseTemplate* original = manager.GetTemplate(id);
    ASSERT_NE(original, nullptr);
    // The group text is set in memory only, so the copy can have it only if duplication carries it
    // over along with the file.
    original->SetGroupData("group text");
    // This occupies the name the copy would get first. Barrel01 loses its number, Barrel2 is
    // taken, and the next free name is Barrel3.
    manager.CreateTemplate(2, "Barrel2", nullptr);

    CBaseTemplate* copy = original->DuplicateTemplate();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_STREQ(copy->Name, "Barrel3") << "Barrel2 is taken";
    // The file name is made unique by its own rule, with a dash and a count from 0, and stays in
    // the folder of the original.
    EXPECT_EQ(std::string(copy->fileName), Path("props/") + "barrel-0.tmpdata");
    EXPECT_TRUE(copy->IsLoaded());
    EXPECT_FLOAT_EQ(copy->Sound_range, 42.0f);
    ASSERT_NE(copy->GetGroupData(), nullptr);
    EXPECT_STREQ(copy->GetGroupData(), "group text");
    // The group text is stored beside the template, in a file with the same base name and the
    // extension group.
    EXPECT_EQ(ReadFileBytes(Path("props/barrel-0.group")), "group text");
    // Duplicating must leave the original's names as they were. These two checks would catch names
    // changed for writing the copy and not put back.
    EXPECT_STREQ(original->Name, "Barrel01");
    EXPECT_EQ(std::string(original->fileName), Path("props/barrel.tmpdata"));
    EXPECT_EQ(manager.FindTemplateByFileName("barrel-0"), copy->GetId());
}

TEST_F(TemplateManagerTest, MovingATemplateFileKeepsItsKeyCurrent)
{
    const std::string from = Write("a.tmpdata", templatemanagertest::TemplateText(2, "A"));
    const std::string taken = Write("b.tmpdata", templatemanagertest::TemplateText(2, "B"));
    const int32_t id = manager.RegisterTemplateFile(from.c_str(), false);
    manager.RegisterTemplateFile(taken.c_str(), false);
    ASSERT_NE(manager.GetTemplate(id), nullptr);

    // The target belongs to another registered template, and moving onto it would leave two slots
    // sharing one file.
    EXPECT_FALSE(manager.MoveTemplate(id, taken.c_str())) << "another template's file";
    EXPECT_TRUE(std::filesystem::exists(from));
    // b.tmpdata is an ordinary file, so nothing can be created beneath it as if it were a folder,
    // and the copy fails.
    EXPECT_FALSE(manager.MoveTemplate(id, Path("b.tmpdata/c.tmpdata").c_str())) << "the copy cannot be made";
    // After either refusal the template must still point at its old file. Changing the name before
    // the copy succeeded would break this.
    EXPECT_EQ(std::string(manager.GetTemplateFileName(id)), from);

    ASSERT_TRUE(manager.MoveTemplate(id, Path("moved.tmpdata").c_str()));
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_TRUE(std::filesystem::exists(Path("moved.tmpdata")));
    EXPECT_EQ(std::string(manager.GetTemplateFileName(id)), Path("moved.tmpdata"));
    EXPECT_EQ(manager.FindTemplateByFileName("moved"), id);
    // The old key has to go, or a lookup by "a" would still lead to a template whose file now has
    // another name.
    EXPECT_LT(manager.FindTemplateByFileName("a"), 0);
}
