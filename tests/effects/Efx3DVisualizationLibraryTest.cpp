// The library of loaded visualisations: the name rule every loader passes, loading once per
// name in any case, listing "*.vis" over folder, ZIP and ZAP mounts, and emptying with the
// templates' effect marks cleared.
#include "effects/Efx3DVisualizationLibrary.h"

#include "../files/ZipFixture.h"
#include "EffectKindsFixture.h"
#include "Efx3DBoxes.h"
#include "Efx3DChunkBytes.h"

#include "effects/Efx3DElement.h"
#include "effects/SceneOptimiserBindings.h"
#include "files/ChunkSaver.h"

#include "files/ZapDrive.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace efx3dvislibrarytest
{
using namespace efx3dchunkbytes;

// Building from the iterator pair keeps zero bytes inside the chunks; a conversion through a C
// string would stop at the first one. The file helpers and the archive fixtures take their
// contents as std::string.
std::string AsText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The bytes the library writes for an element list.
std::vector<uint8_t> WriteElements(CEfx3DElementList& elements)
{
    // Declared before the saver, so the buffer outlives the object that writes into it. The saver
    // is closed before the buffer is returned, and Close's own result is checked too.
    std::vector<uint8_t> bytes;
    ChunkSaver file;
    EXPECT_TRUE(file.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    CEfx3DVisualizationLibrary::SerializeVisualization(file, elements);
    EXPECT_TRUE(file.Close());
    return bytes;
}

// A visualisation read from bytes and measured, as a load does.
std::unique_ptr<CEfx3DVisualization> ReadBytes(std::vector<uint8_t> bytes)
{
    // The parameter is taken by value, so this function owns the bytes for as long as the saver
    // reads them. Callers dereference the result even for junk or empty input: damaged data must
    // give an object with no elements, not a null pointer.
    ChunkSaver file;
    EXPECT_TRUE(file.OpenMemory(ChunkSaver::MODE_READ, bytes));
    std::unique_ptr<CEfx3DVisualization> read = CEfx3DVisualizationLibrary::ReadVisualization("read", file);
    file.Close();
    return read;
}

// A visualisation file without elements.
std::string EmptyVisFile()
{
    // The smallest well-formed file, an outer "fx3d" chunk holding just a "numf" of zero. It
    // serves the tests that care about names and folders and not about elements.
    return AsText(Nest("fx3d", {Chunk("numf", Int(0))}));
}

// A visualisation file of one element of the kind, with its defaults.
std::vector<uint8_t> OneElementFile(int32_t kind)
{
    // Goes through the real writer, so the bytes follow the element's current set of fields
    // without a hand-made copy to maintain here.
    CEfx3DElementList elements;
    elements.push_back(CreateEfx3DElement(kind));
    return WriteElements(elements);
}

// The "type" and "efxv" chunks of an element of the kind with its defaults.
Bytes ElementChunks(int32_t kind)
{
    // Writes a whole one-element file and cuts the wanted chunks out of its outer chunk. The
    // writer puts "type" before "efxv", so callers use index 0 for the type and index 1 for the
    // values.
    const std::vector<uint8_t> file = OneElementFile(kind);
    const std::vector<ParsedChunk> top = ParseChunks(file, 0, file.size());
    Bytes out;
    for (const ParsedChunk& chunk : ParseChunks(file, top[0].payloadStart, top[0].payloadSize))
    {
        // The slice begins 8 bytes before the payload so that each chunk keeps its header and can
        // be nested again as it is. A payload of 4 bytes at offset 28, for example, is copied as
        // bytes 20 up to 32. The "numf" chunk is dropped because the damaged-list cases supply
        // their own.
        if (chunk.tag == "type" || chunk.tag == "efxv")
            out.emplace_back(file.begin() + std::ptrdiff_t(chunk.payloadStart - 8),
                             file.begin() + std::ptrdiff_t(chunk.payloadStart + chunk.payloadSize));
    }
    return out;
}

} // namespace efx3dvislibrarytest

using namespace efx3dvislibrarytest;

// The library is one global object shared by the tests of the process, so this fixture empties it
// on both sides of each test. Counts such as "1 loaded" hold only because of that.
class Efx3DVisualizationLibraryTest : public EffectKindsFixture
{
protected:
    void SetUp() override
    {
        EffectKindsFixture::SetUp();
        CEfx3DVisualizationLibrary::UnloadAll();
        // The folder WriteVisFile writes into. A fatal failure here makes GoogleTest skip the test
        // body, so no test runs without it.
        ASSERT_TRUE(gFileSystem.MakeDirectory("visefx", nullptr, "globals"));
    }

    void TearDown() override
    {
        // Runs ahead of the base's tear-down because UnloadAll also visits the templates of the
        // fixture's template manager.
        CEfx3DVisualizationLibrary::UnloadAll();
        EffectKindsFixture::TearDown();
    }

    static void WriteVisFile(const char* name, const std::vector<uint8_t>& bytes)
    {
        WriteVisFile(name, AsText(bytes));
    }
    // Writes "globals\visefx\<name>" in the mounted folder.
    static void WriteVisFile(const char* name, const std::string& bytes)
    {
        // The mount name is part of the path here, while RemoveVisFile passes "globals" as a
        // separate argument and starts its path at "visefx". Both reach the same file.
        const std::string path = std::string("globals\\visefx\\") + name;
        FILE* file = gFileSystem.OpenWrite(CIString(path.c_str()), true);
        // A fatal assertion in a helper leaves only the helper. The calling test is marked as
        // failed but carries on.
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        // Buffered bytes may reach the disk only on closing, so a failed write can first show in
        // this result.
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
    // The two long names fix the limit: 235 characters pass and 236 do not. Two dots in a row are
    // refused anywhere, even inside "x..y" where they would not leave the folder. Both slashes,
    // the colon, control characters and the delete character 0x7f are refused as well, while
    // blanks inside a name are fine.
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
    // Checked apart from the table because a std::string cannot hold a null pointer.
    EXPECT_FALSE(IsPlainVisualizationName(nullptr));
}

TEST_F(Efx3DVisualizationLibraryTest, EveryLoaderRefusesNamesThatLeaveTheFolder)
{
    // A file one folder up that a walking name would reach.
    FILE* outside = gFileSystem.OpenWrite(CIString("globals\\outside.vis"), true);
    // The file must exist and be a valid visualisation. Otherwise the loads below would fail
    // simply because nothing was there, and would prove nothing about the name rule.
    ASSERT_NE(outside, nullptr);
    const std::string bytes = EmptyVisFile();
    std::fwrite(bytes.data(), 1, bytes.size(), outside);
    std::fclose(outside);

    CObjectManager objects;
    // Covers both ways in, the library's own call and the script call, with either slash, a drive
    // prefix and the empty name.
    for (const char* name : {"..\\outside", "../outside", "c:outside", ""})
    {
        EXPECT_FALSE(gEfx3DVisualizationLibrary.LoadVisualization(name)) << name;
        EXPECT_FALSE(LoadEfx3DVisualizationForScript(&objects, name)) << name;
    }
    // A loader that answered false but had still added an entry would be caught here.
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    EXPECT_TRUE(Logged("LoadVisualization: refused visualization name ..\\outside", COLOR_RED));
}

TEST_F(Efx3DVisualizationLibraryTest, LoadsANameOnceInAnyCase)
{
    WriteVisFile("Fire.vis", EmptyVisFile());
    EXPECT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization("Fire"));
    // Gone from the disk: a second load in another case must not look for it.
    RemoveVisFile("Fire.vis");
    // Must answer true from memory, since the file no longer exists. The count of 1 below shows
    // that the other spelling added no second entry.
    EXPECT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization("FIRE"));
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 1);
    for (const char* name : {"fire", "FiRe", "FIRE"})
    {
        const CEfx3DVisualization* found = gEfx3DVisualizationLibrary.FindVisualization(name);
        ASSERT_NE(found, nullptr) << name;
        // The entry keeps the spelling of the load that created it; neither the later load as
        // "FIRE" nor a lookup in another case changes it.
        EXPECT_EQ(found->GetName(), "Fire");
    }
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("smoke"), nullptr);
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization(nullptr), nullptr);
    // A missing file answers false and logs nothing.
    EXPECT_FALSE(gEfx3DVisualizationLibrary.LoadVisualization("smoke"));
    // Counts every logged line with the name in it, so a message of any colour or wording would
    // fail this.
    EXPECT_EQ(CountLogged("smoke"), 0u);
    // The script call loads through the library.
    WriteVisFile("smoke.vis", EmptyVisFile());
    CObjectManager objects;
    EXPECT_TRUE(LoadEfx3DVisualizationForScript(&objects, "smoke"));
    EXPECT_NE(gEfx3DVisualizationLibrary.FindVisualization("SMOKE"), nullptr);
}

TEST_F(Efx3DVisualizationLibraryTest, LoadsEveryVisFileOfFolderZipAndZap)
{
    // The two suffixes differ in case because the listing must match "*.vis" without regard to it.
    // The text file beside them must be passed over.
    WriteVisFile("a.vis", EmptyVisFile());
    WriteVisFile("B.VIS", EmptyVisFile());
    WriteVisFile("notes.txt", "not a visualisation");
    // A directory whose name matches the pattern. It must not be taken for a file, so "folder" is
    // among the names looked up later and must not be found.
    ASSERT_TRUE(gFileSystem.MakeDirectory("visefx\\folder.vis", nullptr, "globals"));

    const std::filesystem::path archives = MakeTempFolder("vis-archives");
    const std::string zip = (archives / "visefx.zip").string();
    // Only the first entry qualifies: the second has the wrong suffix and the third lies outside
    // "visefx". The archive writes its paths with forward slashes, unlike the folder paths above.
    ASSERT_TRUE(zipfixture::WriteArchive(zip, {{"visefx/Zipped.Vis", EmptyVisFile()},
                                               {"visefx/other.txt", "x"},
                                               {"elsewhere/e.vis", EmptyVisFile()}}));
    // Mounted under the same name as the folder, so a single LoadAllVisualizations call has to
    // list both sources. Unmounting straight afterwards also shows that what was loaded does not
    // depend on the archive staying mounted.
    ASSERT_TRUE(gFileSystem.MountArchive("globals", zip.c_str()));
    gEfx3DVisualizationLibrary.LoadAllVisualizations();
    gFileSystem.UnmountArchive("globals");

    // Looks up each candidate in lower case and collects the stored spelling. The order of the
    // result follows this list of candidates, not the order of loading, so the comparison does not
    // depend on how a mount lists its files.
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
    // The set names "zapsource" as the mount to read from, which is why that folder has to be
    // mounted while the archive is written. The keys are paths relative to it.
    CUsedFileSet set(CIString((archives / "visefx.zap").string()), CIString("zapsource"), false);
    for (const char* key : {"visefx\\Packed.VIS", "visefx\\skip.txt"})
    {
        UsedFile file;
        file.key = key;
        set.files[file.key] = file;
    }
    // The result is kept and asserted only after the unmount. Asserting at once would leave the
    // test with "zapsource" still mounted whenever writing failed.
    const bool written = WriteZapArchive(set);
    gFileSystem.UnmountDirectory("zapsource");
    ASSERT_TRUE(written);
    // Empties the library and deletes the loose files so that the ZAP archive is the only source
    // left. Without this the count of 1 below could not tell where an entry came from.
    CEfx3DVisualizationLibrary::UnloadAll();
    RemoveVisFile("a.vis");
    RemoveVisFile("B.VIS");
    ASSERT_TRUE(gFileSystem.MountArchive("globals", (archives / "visefx.zap").string().c_str()));
    gEfx3DVisualizationLibrary.LoadAllVisualizations();
    gFileSystem.UnmountArchive("globals");
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 1);
    ASSERT_NE(gEfx3DVisualizationLibrary.FindVisualization("packed"), nullptr);
    EXPECT_EQ(gEfx3DVisualizationLibrary.FindVisualization("packed")->GetName(), "Packed");
    // The overload with an error code does not throw, so a leftover archive that cannot be deleted
    // does not fail the test.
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
    // The mark is cleared only where the loaded flag is set as well. The second template has the
    // mark alone and must keep it; the third shows that the other flags survive.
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
        // The flags are set directly, so each template is in exactly the state of its case
        // whatever CreateTemplate left there. The vector keeps them in case order, and made[i] is
        // later compared with cases[i].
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
    // Added directly, without a file, since this part is only about emptying the list.
    gEfx3DVisualizationLibrary.Add(std::make_unique<CEfx3DVisualization>("rain"));
    CEfx3DVisualizationLibrary::UnloadAll();
    EXPECT_EQ(gEfx3DVisualizationLibrary.GetCount(), 0);
    // Restores the global before the fixture's tear-down, which calls UnloadAll again. The fixture
    // has owned the manager all along; only the global pointer was cleared.
    gTemplateManager = templates.get();
}

TEST_F(Efx3DVisualizationLibraryTest, ALoadedVisualizationIsWrittenBackByteForByte)
{
    // The four elements differ on purpose: one has keys and a switched-on colour, one has text,
    // one is disabled and one is left at its defaults. The disabled one has to be written too, or
    // the reloaded list would be shorter than 4.
    CEfx3DElementList elements;
    auto cylinder = CreateEfx3DElement(EFX3D_CYLINDER);
    auto* keyed = static_cast<CEfx3DCylinder*>(cylinder.get());
    keyed->Radius.Controller = EFX3D_CONTROLLER_KEYED;
    keyed->Radius.AddKey(0, 0.0f, 2.0f);
    keyed->Radius.AddKey(0, 3.0f, 8.0f);
    keyed->TopColor.SwitchedOn = 1;
    elements.push_back(std::move(cylinder));
    auto sound = CreateEfx3DElement(EFX3D_SOUND);
    static_cast<CEfx3DSound*>(sound.get())->Name.Text = "boom.wav";
    elements.push_back(std::move(sound));
    auto rectangle = CreateEfx3DElement(EFX3D_RECTANGLE);
    rectangle->Enabled = 0;
    elements.push_back(std::move(rectangle));
    elements.push_back(CreateEfx3DElement(EFX3D_TORUS));
    const std::vector<uint8_t> written = WriteElements(elements);
    // One count followed by a pair of chunks for each element, 1 + 4 x 2 = 9 tags in all.
    EXPECT_EQ(InnerTags(written), (std::vector<std::string>{"numf", "type", "efxv", "type", "efxv", "type",
                                                            "efxv", "type", "efxv"}));

    WriteVisFile("round.vis", written);
    ASSERT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization("round"));
    CEfx3DVisualization* loaded = gEfx3DVisualizationLibrary.FindVisualization("round");
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetElements().size(), 4u);
    EXPECT_EQ(loaded->GetElements()[1]->Kind, EFX3D_SOUND);
    EXPECT_EQ(loaded->GetElements()[2]->Enabled, 0);
    // Writing the loaded list again and comparing bytes covers every field the writer stores,
    // including those with no check of their own above.
    EXPECT_EQ(WriteElements(loaded->GetElements()), written);
}

TEST_F(Efx3DVisualizationLibraryTest, TheExtentsPassMeasuresTwentyOneSeconds)
{
    struct Case
    {
        const char* what;
        // A function that fills a list, not a ready list: the elements are held by unique_ptr and
        // cannot be copied into the table.
        std::function<void(CEfx3DElementList&)> make;
        CBoundingBox box;
    };
    // A default box stands for "nothing measured". The loop compares validity first and looks at
    // the corners only when the expected box is valid.
    const CBoundingBox empty;
    const Case cases[] = {
        {"no elements", [](CEfx3DElementList&) {}, empty},
        {"a disabled cylinder",
         [](CEfx3DElementList& list)
         {
             list.push_back(CreateEfx3DElement(EFX3D_CYLINDER));
             list.back()->Enabled = 0;
         },
         empty},
        {"a cylinder, never drawn, keeps its first box",
         [](CEfx3DElementList& list) { list.push_back(CreateEfx3DElement(EFX3D_CYLINDER)); },
         CBoundingBox(CVector3(-50, -50, -50), CVector3(50, 50, 50))},
        {"a rectangle growing to size 3 at 20 s and 10 at 25 s",
         [](CEfx3DElementList& list)
         {
             auto made = CreateEfx3DElement(EFX3D_RECTANGLE);
             auto* rectangle = static_cast<CEfx3DRectangle*>(made.get());
             // Setting Stored alone is enough here because the element passes through bytes before
             // it is measured. It moves the centre of the expected box to x = 5.
             rectangle->Position.Stored[0] = 5.0f;
             rectangle->SizeScale.Controller = EFX3D_CONTROLLER_KEYED;
             // Size 1 reaches 10 units each way, so size 3 gives 5 - 30 = -25 to 5 + 30 = 35 in x
             // and -30 to 30 in y. The last moment measured is therefore 20 s: the keys are joined
             // by straight lines, so 21 s would already give size 4.4 and a reach of 44.
             rectangle->SizeScale.AddKey(0, 0.0f, 1.0f);
             rectangle->SizeScale.AddKey(0, 20.0f, 3.0f);
             rectangle->SizeScale.AddKey(0, 25.0f, 10.0f);
             list.push_back(std::move(made));
         },
         CBoundingBox(CVector3(-25, -30, 0), CVector3(35, 30, 0))},
    };
    for (const Case& c : cases)
    {
        CEfx3DElementList elements;
        c.make(elements);
        std::unique_ptr<CEfx3DVisualization> read = ReadBytes(WriteElements(elements));
        // Disabled elements are read and kept like the others; they merely add nothing to the box.
        EXPECT_EQ(read->GetElements().size(), elements.size()) << c.what;
        EXPECT_EQ(read->Box.IsValid(), c.box.IsValid()) << c.what;
        if (c.box.IsValid())
        {
            EXPECT_TRUE(NearlySameBox(read->Box, c.box)) << c.what;
        }
    }
}

TEST_F(Efx3DVisualizationLibraryTest, DamagedElementListsKeepWhatCanBeRead)
{
    // Index 0 is the "type" chunk and index 1 the "efxv" chunk, so the cases below can leave out,
    // repeat or swap either one.
    const Bytes cylinder = ElementChunks(EFX3D_CYLINDER);
    const Bytes rectangle = ElementChunks(EFX3D_RECTANGLE);
    const std::vector<uint8_t> emptyEfxv = Chunk("efxv", {});
    struct Case
    {
        const char* what;
        Bytes chunks;
        std::vector<int32_t> kinds;
    };
    // Reading goes pair by pair until the count is used up or a pair is broken. Skipped kinds use
    // up the count: the first case declares 4 for two real and two skipped elements. A count too
    // large, even INT32_MAX, ends with the data, and a negative one reads nothing. After a missing
    // "type" or "efxv" there is no search for the next good pair, so the rectangle that follows is
    // lost in both of those cases.
    const Case cases[] = {
        {"kinds without a class skip their efxv",
         {Chunk("numf", Int(4)), cylinder[0], cylinder[1], Chunk("type", Int(EFX3D_LISSAJOU)), emptyEfxv,
          Chunk("type", Int(13)), emptyEfxv, rectangle[0], rectangle[1]},
         {EFX3D_CYLINDER, EFX3D_RECTANGLE}},
        {"numf larger than the elements",
         {Chunk("numf", Int(5)), cylinder[0], cylinder[1]},
         {EFX3D_CYLINDER}},
        {"numf of the largest count",
         {Chunk("numf", Int(INT32_MAX)), cylinder[0], cylinder[1]},
         {EFX3D_CYLINDER}},
        {"numf negative", {Chunk("numf", Int(-3)), cylinder[0], cylinder[1]}, {}},
        {"numf smaller than the elements",
         {Chunk("numf", Int(1)), cylinder[0], cylinder[1], rectangle[0], rectangle[1]},
         {EFX3D_CYLINDER}},
        {"a missing type ends the list",
         {Chunk("numf", Int(3)), cylinder[0], cylinder[1], rectangle[1], rectangle[0], rectangle[1]},
         {EFX3D_CYLINDER}},
        {"a type without its efxv ends the list",
         {Chunk("numf", Int(3)), cylinder[0], cylinder[1], rectangle[0], rectangle[0], rectangle[1]},
         {EFX3D_CYLINDER}},
        {"a short type names no kind", {Chunk("numf", Int(1)), Chunk("type", {1, 0}), cylinder[1]}, {}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CEfx3DVisualization> read = ReadBytes(Nest("fx3d", c.chunks));
        // Comparing the kinds in order checks at once how many elements were read, which ones, and
        // in what sequence.
        std::vector<int32_t> kinds;
        for (const std::unique_ptr<CEfx3DElement>& element : read->GetElements())
            kinds.push_back(element->Kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
    }
    EXPECT_TRUE(Logged("visualization element of kind 13 has no class; skipped", COLOR_YELLOW));
    // Bytes that are no visualisation at all.
    EXPECT_TRUE(ReadBytes(Chunk("junk", Int(1)))->GetElements().empty());
    EXPECT_TRUE(ReadBytes({})->GetElements().empty());
}

TEST_F(Efx3DVisualizationLibraryTest, PreloadingReachesEveryElementOfEveryVisualization)
{
    for (const char* name : {"storm", "rain"})
    {
        CEfx3DElementList elements;
        // Placed ahead of the sound so that preloading has to go past the first element to reach
        // the wave.
        elements.push_back(CreateEfx3DElement(EFX3D_CYLINDER));
        auto wave = CreateEfx3DElement(EFX3D_SOUND);
        static_cast<CEfx3DSound*>(wave.get())->Name.Text = std::string(name) + ".wav";
        elements.push_back(std::move(wave));
        WriteVisFile((std::string(name) + ".vis").c_str(), WriteElements(elements));
        ASSERT_TRUE(gEfx3DVisualizationLibrary.LoadVisualization(name));
    }
    // Reading registered each wave once; preloading asks for each once more, as 3D waves.
    const auto count = [this](const char* line)
    { return std::count(sound.registered.begin(), sound.registered.end(), std::string(line)); };
    // Loading "rain" afterwards must not register the first wave again.
    EXPECT_EQ(count("storm.wav 3d"), 1);
    gEfx3DVisualizationLibrary.PreloadAllVisualizationResources();
    EXPECT_EQ(count("storm.wav 3d"), 2);
    EXPECT_EQ(count("rain.wav 3d"), 2);
    // Registering a wave must not start it.
    EXPECT_TRUE(sound.played.empty());
}
