// The library of loaded visualisations: the name rule every loader passes, loading once per
// name in any case, listing "*.vis" over folder, ZIP and ZAP mounts, and emptying with the
// templates' effect marks cleared.
#include "effects/Efx3DVisualizationLibrary.h"

#include "../files/ZipFixture.h"
#include "EffectKindsFixture.h"

#include "files/ZapDrive.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// A chunk of the visualisation files: tag, little-endian size, payload.
std::string VisChunk(const char* tag, const std::string& payload)
{
    std::string out(tag, 4);
    const uint32_t size = uint32_t(payload.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(char((size >> (8 * i)) & 0xff));
    return out + payload;
}

std::string VisInt(int32_t value)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

// A visualisation file without elements.
std::string EmptyVisFile()
{
    return VisChunk("fx3d", VisChunk("numf", VisInt(0)));
}

} // namespace

class Efx3DVisualizationLibraryTest : public EffectKindsFixture
{
protected:
    void SetUp() override
    {
        EffectKindsFixture::SetUp();
        CEfx3DVisualizationLibrary::UnloadAll();
        ASSERT_TRUE(gFileSystem.MakeDirectory("visefx", nullptr, "globals"));
    }

    void TearDown() override
    {
        CEfx3DVisualizationLibrary::UnloadAll();
        EffectKindsFixture::TearDown();
    }

    // Writes "globals\visefx\<name>" in the mounted folder.
    static void WriteVisFile(const char* name, const std::string& bytes)
    {
        const std::string path = std::string("globals\\visefx\\") + name;
        FILE* file = gFileSystem.OpenWrite(CIString(path.c_str()), true);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        EXPECT_EQ(std::fclose(file), 0);
    }
    static void RemoveVisFile(const char* name)
    {
        EXPECT_TRUE(
            gFileSystem.KillFile((std::string("visefx\\") + name).c_str(), nullptr, "globals", false));
    }
};

TEST(Efx3DVisualizationNameTest, OnlyPlainNamesBecomeFileNames)
{
    struct Case
    {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"sparks", true},
        {"Fire burst 2", true},
        {std::string(235, 'a'), true},
        {std::string(236, 'a'), false},
        {"", false},
        {"..", false},
        {"../x", false},
        {"x..y", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:x", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"del\x7f", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainVisualizationName(c.name.c_str()), c.plain) << c.name;
    EXPECT_FALSE(IsPlainVisualizationName(nullptr));
}

TEST_F(Efx3DVisualizationLibraryTest, EveryLoaderRefusesNamesThatLeaveTheFolder)
{
    // A file one folder up that a walking name would reach.
    FILE* outside = gFileSystem.OpenWrite(CIString("globals\\outside.vis"), true);
    ASSERT_NE(outside, nullptr);
    const std::string bytes = EmptyVisFile();
    std::fwrite(bytes.data(), 1, bytes.size(), outside);
    std::fclose(outside);

    CObjectManager objects;
    for (const char* name : {"..\\outside", "../outside", "c:outside", ""})
    {
        EXPECT_FALSE(gEfx3DVisualizationLibrary.LoadVisualization(name)) << name;
        EXPECT_FALSE(objects.LoadEfx3DVisualization(name)) << name;
    }
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    EXPECT_TRUE(Logged("LoadVisualization: refused visualization name ..\\outside", COLOR_RED));
}

TEST_F(Efx3DVisualizationLibraryTest, LoadsANameOnceInAnyCase)
{
    WriteVisFile("Fire.vis", EmptyVisFile());
    EXPECT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization("Fire"));
    // Gone from the disk: a second load in another case must not look for it.
    RemoveVisFile("Fire.vis");
    EXPECT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization("FIRE"));
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 1);
    for (const char* name : {"fire", "FiRe", "FIRE"})
    {
        const CEfx3DVisualization* found = gEfx3DVisualizationLibrary.FindVisualization(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->GetName(), "Fire");
    }
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("smoke"), nullptr);
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization(nullptr), nullptr);
    // A missing file answers false and logs nothing.
    EXPECT_FALSE(gEfx3DVisualizationLibrary.LoadVisualization("smoke"));
    EXPECT_EQ(CountLogged("smoke"), 0u);
    // The script call loads through the library.
    WriteVisFile("smoke.vis", EmptyVisFile());
    CObjectManager objects;
    EXPECT_TRUE(objects.LoadEfx3DVisualization("smoke"));
    EXPECT_NE(gEfx3DVisualizationLibrary.FindVisualization("SMOKE"), nullptr);
}

TEST_F(Efx3DVisualizationLibraryTest, LoadsEveryVisFileOfFolderZipAndZap)
{
    WriteVisFile("a.vis", EmptyVisFile());
    WriteVisFile("B.VIS", EmptyVisFile());
    WriteVisFile("notes.txt", "not a visualisation");
    ASSERT_TRUE(gFileSystem.MakeDirectory("visefx\\folder.vis", nullptr, "globals"));

    const std::filesystem::path archives = MakeTempFolder("vis-archives");
    const std::string zip = (archives / "visefx.zip").string();
    ASSERT_TRUE(zipfixture::WriteArchive(zip, {{"visefx/Zipped.Vis", EmptyVisFile()},
                                               {"visefx/other.txt", "x"},
                                               {"elsewhere/e.vis", EmptyVisFile()}}));
    ASSERT_TRUE(gFileSystem.MountArchive("globals", zip.c_str()));
    gEfx3DVisualizationLibrary.LoadAllVisualizations();
    gFileSystem.UnmountArchive("globals");

    std::vector<std::string> names;
    for (const char* name : {"a", "b", "zipped", "folder", "other", "e", "notes"})
    {
        if (const CEfx3DVisualization* found = gEfx3DVisualizationLibrary.FindVisualization(name))
            names.push_back(found->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "Zipped"}));

    // A ZAP archive of the same mount: written from a folder mounted under another name.
    const std::filesystem::path source = archives / "zapsource";
    WriteFileBytes(source / "visefx" / "Packed.VIS", EmptyVisFile());
    WriteFileBytes(source / "visefx" / "skip.txt", "x");
    ASSERT_TRUE(gFileSystem.MountDirectory("zapsource", source.string().c_str()));
    CUsedFileSet set(CIString((archives / "visefx.zap").string()), CIString("zapsource"), false);
    for (const char* key : {"visefx\\Packed.VIS", "visefx\\skip.txt"})
    {
        UsedFile file;
        file.key = key;
        set.files[file.key] = file;
    }
    const bool written = WriteZapArchive(set);
    gFileSystem.UnmountDirectory("zapsource");
    ASSERT_TRUE(written);
    CEfx3DVisualizationLibrary::UnloadAll();
    RemoveVisFile("a.vis");
    RemoveVisFile("B.VIS");
    ASSERT_TRUE(gFileSystem.MountArchive("globals", (archives / "visefx.zap").string().c_str()));
    gEfx3DVisualizationLibrary.LoadAllVisualizations();
    gFileSystem.UnmountArchive("globals");
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 1);
    ASSERT_NE(gEfx3DVisualizationLibrary.FindVisualization("packed"), nullptr);
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("packed")->GetName(), "Packed");
    std::error_code ignored;
    std::filesystem::remove_all(archives, ignored);
}

TEST_F(Efx3DVisualizationLibraryTest, UnloadAllClearsTheEffectMarkOfReadyLoadedTemplates)
{
    WriteVisFile("snow.vis", EmptyVisFile());
    ASSERT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization("snow"));
    struct Case
    {
        uint8_t flags;
        uint8_t after;
    };
    const Case cases[] = {
        {TEMPLATE_STATE_LOADED | TEMPLATE_STATE_EFFECTS_PRELOADED, TEMPLATE_STATE_LOADED},
        {TEMPLATE_STATE_EFFECTS_PRELOADED, TEMPLATE_STATE_EFFECTS_PRELOADED},
        {TEMPLATE_STATE_LOADED | TEMPLATE_STATE_FILE_UP_TO_DATE | TEMPLATE_STATE_EFFECTS_PRELOADED,
         TEMPLATE_STATE_LOADED | TEMPLATE_STATE_FILE_UP_TO_DATE},
    };
    std::vector<CBaseTemplate*> made;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string name = "t" + std::to_string(i);
        CBaseTemplate* item = templates->CreateTemplate(TYPE_MESH, name.c_str(), nullptr);
        ASSERT_NE(item, nullptr);
        item->stateFlags = cases[i].flags;
        made.push_back(item);
    }
    CEfx3DVisualizationLibrary::UnloadAll();
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("snow"), nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(made[i]->stateFlags, cases[i].after) << i;
    // Without a template manager the list is still emptied.
    gTemplateManager = nullptr;
    gEfx3DVisualizationLibrary.Add(std::make_unique<CEfx3DVisualization>("rain"));
    CEfx3DVisualizationLibrary::UnloadAll();
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    gTemplateManager = templates.get();
}
