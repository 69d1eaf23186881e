// Mesh templates: the template file read and written back byte for byte with its backup,
// old type numbers, the meshes section's path rules, objects made and refused, the slot
// list (growth, compacting, loading clips into slots), associated cameras, the material
// check text, the unwritable file and the slot lock shared with the sound thread.
#include "tests/mesh/geometry/MeshGeometryFixture.h"

#include "files/InputFile.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimSoundKeys.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationSlot.h"
#include "platform/MessageBox.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "tools/EditorModule.h"

#include <atomic>
#include <thread>

namespace meshtemplatetest
{
// Records the renumbering table the template hands on after compacting its slots.
class RenumberedTemplate : public CMeshTemplate
{
public:
    using CMeshTemplate::CMeshTemplate;
    // Copies the table instead of keeping a reference to it. The position is a slot's old index
    // and the value its new one, with -1 for an entry that was dropped. Because assign replaces
    // the contents, the vector holds the table of the latest compaction.
    void OnAnimationSlotsRenumbered(const CDynArray<int32_t>& oldToNew) override
    {
        renumbered.assign(oldToNew.begin(), oldToNew.end());
    }
    std::vector<int32_t> renumbered;
};

// Text after the variables: two slots (2 is compacted to 1 on writing), the model, an
// empty material block and two cameras.
const char* const kSections = "animations\n"
                              "  slot\t0\n"
                              "    Name\tOpen\n"
                              "    Time\t2\n"
                              "    AnimSounds\n"
                              "*version 1\n"
                              "*soundKeys 1\n"
                              "\t*name click\n"
                              "\t*time 0.498039\n"
                              "\t*firstMat 0\n"
                              "\t*matCount 0\n"
                              "*soundKeyEnd\n"
                              "*endblock\n"
                              "*materials 0\n"
                              "*endblock\n"
                              "*sounds 0\n"
                              "*endblock\n"
                              "*end\n"
                              "    bbox02 -1 -2 -3 1 2 3\n"
                              "    relativeBB 0 0 0 0.5 0.5 0.5\n"
                              "  end-slot\n"
                              "  slot\t2\n"
                              "    Name\tClose\n"
                              "    bbox02 0 0 0 1 1 1\n"
                              "    relativeBB 0 0 0 1 1 1\n"
                              "  end-slot\n"
                              "end-animations\n"
                              "meshes\n"
                              "  slot 0\n"
                              "    file models\\crate.xsi\n"
                              "    dist 0\n"
                              "  end-slot\n"
                              "meshes-end\n"
                              "material-params\n"
                              "material-params-version 1\n"
                              "end-material-params\n"
                              "num-of-associated-cameras 2\n"
                              "  associated_camera cam1 1 2 3 4 5 6 7.5 11\n"
                              "  associated_camera Side 0 0 0 0 0 1 2 12\n";

// Lines end in a bare \n, while the engine writes \r\n, so reading this text also covers files
// with plain line ends. Extra variables go in after Mass and before end-variables, and the caller
// supplies their indent and line end, as in "    Has_geometry 0\n". Type and version are strings
// and go into the text unchanged.
std::string Header(const std::string& type, const std::string& version, const std::string& variables = "")
{
    return "template\n    Type " + type + "\n    Name Crate\n    Version 1\n    Format_version " + version +
           "\n    Mass 25.5\n" + variables + "  end-variables\n";
}
} // namespace meshtemplatetest

// Gives each test a templates folder and a backup folder on disk under m_root, both mounted in
// gFileSystem under the same names. Templates are opened by the mounted path, such as
// templates\crate.tmpdata, while the checks read the real files through m_root. Most tests write a
// file, construct the template, call SetDefaults and then read the sections, in that order.
class MeshTemplateTest : public MeshGeometryFixture
{
protected:
    void SetUp() override
    {
        MeshGeometryFixture::SetUp();
        BuildPropertySchemas();
        // Done here and again in TearDown, so that clip loads requested by one test are not still
        // waiting when the next one starts.
        ClearPendingClipLoads();
        std::filesystem::create_directories(m_root / "templates");
        std::filesystem::create_directories(m_root / "backup");
        ASSERT_TRUE(gFileSystem.MountDirectory("templates", (m_root / "templates").c_str()));
        ASSERT_TRUE(gFileSystem.MountDirectory("backup", (m_root / "backup").c_str()));
    }
    void TearDown() override
    {
        gFileSystem.UnmountDirectory("templates");
        gFileSystem.UnmountDirectory("backup");
        ClearPendingClipLoads();
        MeshGeometryFixture::TearDown();
    }

    // Writes the template file text and the model's cache beside it.
    std::string WriteTemplate(const std::string& text)
    {
        // The model in the cache is the sample geometry, so a template that finds crate.xbn has
        // four vertices without any dotXSI source on disk. The cache is named after the mesh file,
        // crate.xsi, and not after the template.
        CMeshGeometry sample;
        BuildSample(sample);
        // EXPECT is used because an ASSERT macro returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(sample.WriteXBN((m_root / "templates" / "crate.xbn").c_str()));
        WriteFileBytes(m_root / "templates" / "crate.tmpdata", text);
        return "templates\\crate.tmpdata";
    }
};

TEST_F(MeshTemplateTest, AFileTheEngineWroteReadsAndWritesBackByteForByte)
{
    using namespace meshtemplatetest;
    StartLog(ENGINE_LOCAL_GAME);
    const std::string file = WriteTemplate(Header("8", "6") + kSections);
    std::string first;
    {
        RenumberedTemplate crate(1, "Crate", file.c_str());
        crate.SetDefaults();
        crate.ReadTemplateSections();
        ASSERT_TRUE(crate.IsLoaded());
        EXPECT_FLOAT_EQ(crate.Mass, 25.5f);
        EXPECT_EQ(crate.GetMeshData()->GetVertexCount(), 4);
        // Slots 0 and 2 were read, so the list has three entries and entry 1 is null. An index is
        // the slot number from the file, not a running count.
        EXPECT_EQ(crate.GetAnimationSlots().GetCount(), 3);
        EXPECT_EQ(crate.GetAssociatedCameraCount(), 2);
        // Writing compacts the slots first. Old entry 0 stays, the null entry 1 maps to -1 and old
        // entry 2 becomes 1, which gives the table {0, -1, 1}.
        crate.WriteTemplateSections();
        EXPECT_EQ(crate.renumbered, (std::vector<int32_t>{0, -1, 1}));
        // Read inside the block, while the template still exists, so the text is what the save
        // itself left on disk and not something done at destruction.
        first = ReadFileBytes(m_root / "templates" / "crate.tmpdata");
    }
    // A search with rfind from position 0 can match at the very start and nowhere else, so this is
    // a prefix test. The \r\n shows that the writer chose its own line ends, as the input had \n
    // alone.
    EXPECT_EQ(first.rfind("template\r\n", 0), 0u) << first;
    EXPECT_NE(first.find("    Format_version 6\r\n"), std::string::npos);
    EXPECT_NE(first.find("  slot\t0\r\n    Name\tOpen\r\n"), std::string::npos) << "slot 0 keeps its place";
    EXPECT_NE(first.find("  slot\t1\r\n"), std::string::npos) << "slot 2 moved down to 1";
    EXPECT_EQ(first.find("  slot\t2\r\n"), std::string::npos);
    EXPECT_NE(first.find("    AnimSounds\r\n*version 1\r\n*soundKeys 1\r\n\t*name click\r\n"),
              std::string::npos);
    EXPECT_NE(
        first.find("    bbox02 -1.00000000 -2.00000000 -3.00000000 1.00000000 2.00000000 3.00000000\r\n"),
        std::string::npos);
    // The input said models\crate.xsi. The mesh of slot 0 is taken from the template's own folder,
    // so the save writes the bare file name.
    EXPECT_NE(first.find("\r\nmeshes\r\n  slot 0\r\n    file crate.xsi\r\n    dist 0\r\n"),
              std::string::npos);
    // The block was empty in the input. The entries written here come from the materials of the
    // model that was loaded, so the block is filled by the first save.
    EXPECT_NE(first.find("material-params-version 1\r\n  material\r\n"), std::string::npos);
    EXPECT_NE(first.find("num-of-associated-cameras 2\r\n  associated_camera cam1 1 2 3 4 5 6 7.5 11\r\n"
                         "  associated_camera Side 0 0 0 0 0 1 2 12\r\n"),
              std::string::npos)
        << first;
    // The file as it was before the save went into the backup folder.
    EXPECT_EQ(ReadFileBytes(m_root / "backup" / "templates" / "crate.tmpdata"), Header("8", "6") + kSections);

    // The first save turned the handwritten text into the engine's form: line ends, slot numbers,
    // number formats and material entries. From then on reading and writing must change nothing,
    // which is why the second pass is compared with the first output and not with the input.
    RenumberedTemplate again(1, "Crate", file.c_str());
    again.SetDefaults();
    again.ReadTemplateSections();
    ASSERT_TRUE(again.IsLoaded());
    again.WriteTemplateSections();
    EXPECT_EQ(ReadFileBytes(m_root / "templates" / "crate.tmpdata"), first);
    // The second save backed up the file it replaced, which was the first output. The older backup
    // with the handwritten text is therefore gone, as the folder holds one generation under this
    // name.
    EXPECT_EQ(ReadFileBytes(m_root / "backup" / "templates" / "crate.tmpdata"), first);
    // The name with .saving belongs to an intermediate file, and a finished save must not leave it
    // beside the template.
    EXPECT_FALSE(std::filesystem::exists(m_root / "templates" / "crate.tmpdata.saving"));
}

TEST_F(MeshTemplateTest, OldFilesTypeNumbersArePresentOnesBelowFormatTwo)
{
    struct Case
    {
        const char* type;
        const char* version;
        uint32_t expected;
    };
    // Below format 2 the number is a bit position, and the results for 4 and 6 also carry the bit
    // of type 3: 3 gives 1 << 3 = 8, 4 gives 16 + 8 = 24 and 6 gives 64 + 8 = 72. From format 2 on
    // the number is taken as it stands, so 4 stays 4. The last row shows an old file whose 9 is
    // not converted.
    const Case cases[] = {{"3", "1", 8}, {"4", "1", 24}, {"6", "0", 72},
                          {"4", "2", 4}, {"3", "3", 3},  {"9", "1", 9}};
    for (const Case& c : cases)
    {
        const std::string file =
            WriteTemplate(meshtemplatetest::Header(c.type, c.version) + "meshes\nmeshes-end\n");
        CMeshTemplate crate(1, "Crate", file.c_str());
        crate.SetDefaults();
        crate.ReadTemplateSections();
        EXPECT_EQ(crate.GetType(), c.expected) << c.type << " v" << c.version;
    }
}

TEST_F(MeshTemplateTest, MeshesSectionTakesSlotZeroFromTheTemplateFolderAndRefusesEscapes)
{
    // An empty expected name means that no mesh file was taken. The warned field separates a path
    // refused with a message from an entry that is passed over quietly.
    struct Case
    {
        const char* entry;
        std::string expected;
        bool warned;
    };
    // A plain name loses its folder and gets the template's, so models\a.xsi becomes
    // templates\a.xsi. A name that goes on after .xsi, such as town.xsi.House01, keeps its scene
    // folder, and for that reason parent steps, drive letters and rooted paths have to be refused
    // there. Slots 1 and 7 do not supply the mesh, even when slot 1 comes before slot 0.
    const Case cases[] = {
        {"  slot 0\n    file models\\a.xsi\n  end-slot\n", "templates\\a.xsi", false},
        {"  slot 1\n    file b.xsi\n  end-slot\n  slot 0\n    file c.xsi\n  end-slot\n", "templates\\c.xsi",
         false},
        {"  slot 0\n    file scenes\\town.xsi.House01\n  end-slot\n", "scenes\\town.xsi.House01", false},
        {"  slot 0\n    file ..\\..\\town.xsi.House01\n  end-slot\n", "", true},
        {"  slot 0\n    file c:\\town.xsi.House01\n  end-slot\n", "", true},
        {"  slot 0\n    file /etc/town.xsi.House01\n  end-slot\n", "", true},
        {"  slot 7\n    file d.xsi\n  end-slot\n", "", false},
    };
    for (const Case& c : cases)
    {
        // The log starts afresh for each row, so a warning from an earlier row cannot satisfy a
        // later one.
        StartLog(ENGINE_LOCAL_EDITOR);
        // None of the mesh files named in the rows exists in the folder. With Has_geometry 0 the
        // template is expected to count as loaded all the same, which leaves the path rule as the
        // thing under test.
        const std::string file = WriteTemplate(meshtemplatetest::Header("8", "6", "    Has_geometry 0\n") +
                                               "meshes\n" + c.entry + "meshes-end\n");
        CMeshTemplate crate(1, "Crate", file.c_str());
        crate.SetDefaults();
        crate.ReadTemplateSections();
        EXPECT_TRUE(crate.IsLoaded()) << c.entry;
        EXPECT_EQ(crate.GetMeshFileName(), c.expected) << c.entry;
        // Compares two truth values, so a missing warning fails the row and so does an unexpected
        // one.
        EXPECT_EQ(Log().find("lies outside the data folders") != std::string::npos, c.warned) << c.entry;
    }
}

TEST_F(MeshTemplateTest, LongNamesAndWildSlotNumbersAreBoundedWithWarnings)
{
    // Longer than both limits checked below, 259 characters for the mesh file and 59 for a camera
    // name, so one string exercises both cuts.
    const std::string longName(300, 'n');
    const std::string file = WriteTemplate(meshtemplatetest::Header("8", "6", "    Has_geometry 0\n") +
                                           "animations\n  slot\t-3\n    Name\tA\n  end-slot\n"
                                           "  slot\t99999999999\n    Name\tB\n  end-slot\n"
                                           "  slot\t1\n    Name\tC\n  end-slot\nend-animations\n"
                                           "meshes\n  slot 0\n    file " +
                                           longName +
                                           ".xsi\n  end-slot\nmeshes-end\nmaterial-params\n"
                                           "end-material-params\nnum-of-associated-cameras 1\n"
                                           "  associated_camera " +
                                           longName + " 0 0 0 0 0 0 1 3\n");
    CMeshTemplate crate(1, "Crate", file.c_str());
    crate.SetDefaults();
    crate.ReadTemplateSections();
    ASSERT_TRUE(crate.IsLoaded());
    // Slots -3 and 99999999999 are skipped together with their Name lines, and the second does not
    // even fit in 32 bits. Slot 1 alone sets the size: two entries, with entry 0 null.
    ASSERT_EQ(crate.GetAnimationSlots().GetCount(), 2);
    EXPECT_EQ(crate.GetAnimationSlots()[0], nullptr);
    EXPECT_STREQ(crate.GetAnimationSlotName(1), "C");
    // The name in the file has 300 + 4 = 304 characters and is cut to 259 before the folder is put
    // in front, so the full path has 10 + 259 = 269. The cut also takes off the .xsi ending.
    EXPECT_EQ(crate.GetMeshFileName().size(), std::string("templates\\").size() + 259);
    ASSERT_NE(crate.GetFirstAssociatedCamera(), nullptr);
    EXPECT_EQ(std::strlen(crate.GetFirstAssociatedCamera()->name), 59u);
    const std::string log = Log();
    // One message for each of the two wild slot numbers; the two cuts counted next are the mesh
    // file name and the camera name.
    EXPECT_EQ(CountOf(log, "is outside 0..32767; slot skipped"), 2u) << log;
    EXPECT_EQ(CountOf(log, "characters; cut"), 2u) << log;
}

TEST_F(MeshTemplateTest, ObjectsComeOnlyFromLoadedConstructedTemplates)
{
    const std::string file =
        WriteTemplate(meshtemplatetest::Header("8", "6") + "animations\nend-animations\n" + "materials\n");
    // The sections are not read by hand in this test. Asking for an object makes the template read
    // its file on demand, so the result depends on what the file holds at that moment.
    CMeshTemplate unloaded(1, "Crate", file.c_str());
    unloaded.SetDefaults();
    EXPECT_EQ(unloaded.NewObject(), nullptr) << "a word other than meshes leaves the template unloaded";
    EXPECT_FALSE(unloaded.IsLoaded());

    // Overwrites the same path, so the string in file stays valid while the second template finds
    // a proper meshes section.
    WriteTemplate(meshtemplatetest::Header("8", "6") + "meshes\nmeshes-end\n");
    CMeshTemplate loaded(1, "Crate", file.c_str());
    loaded.SetDefaults();
    // The caller owns the object that comes back, hence the unique_ptr. It points to the template,
    // so it must be gone before the template is.
    std::unique_ptr<CBaseObject> object(loaded.NewMeshObject());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), "CMeshObject");
    EXPECT_EQ(object->GetTemplate(), &loaded);
    EXPECT_STREQ(object->GetScriptClassName(), "CMeshObject");
    object.reset();

    // The threadsafe style starts the test program again for the child process and does not carry
    // on from a plain fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exception that leaves a noexcept function ends the process through std::terminate, and
    // that counts as a death. Without noexcept the exception would merely leave the statement,
    // which googletest reports as a failure to die. The text is matched against what the child
    // wrote to stderr.
    EXPECT_DEATH(
        []() noexcept
        {
            CMeshTemplate bare;
            bare.NewObject();
        }(),
        "Exception: Not initialised mesh template used");
}

TEST_F(MeshTemplateTest, SlotListGrowsCompactsAndTakesClips)
{
    const std::string file =
        WriteTemplate(meshtemplatetest::Header("8", "6", "    Has_geometry 0\n") +
                      "animations\n  slot\t5\n    Name\tJump\n  end-slot\nend-animations\n"
                      "meshes\nmeshes-end\n");
    meshtemplatetest::RenumberedTemplate crate(1, "Crate", file.c_str());
    crate.SetDefaults();
    crate.ReadTemplateSections();
    // A reference to the template's own list, so entries appended through it are seen by the
    // template, and changes the template makes show up in slots.
    CDynArray<CAnimationSlot*>& slots = crate.GetAnimationSlots();
    // Slot 5 is the single slot in the file, so the list grows to 5 + 1 = 6 entries and the five
    // before it are filled with null.
    ASSERT_EQ(slots.GetCount(), 6);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(slots[i], nullptr) << i;
    EXPECT_STREQ(crate.GetAnimationSlotName(5), "Jump");

    // [P, null, Q]: a clip loaded with -1 takes the free entry 1.
    crate.ClearAnimationSlots();
    slots.Append(new CAnimationSlot(0));
    slots.Append(nullptr);
    slots.Append(new CAnimationSlot(2));
    EXPECT_EQ(crate.LoadAnimationIntoSlot("missing_clip", -1, false, false, nullptr), 1);
    ASSERT_NE(slots[1], nullptr);
    // A null name gives the slot the name Unnamed. The clip object exists although no file called
    // missing_clip was written, so a non-null clip is no proof that its data was read.
    EXPECT_STREQ(slots[1]->GetName(), "Unnamed");
    ASSERT_NE(slots[1]->GetClip(), nullptr);
    // The new slot takes its time from the length of the clip, whatever that length is, and gets
    // fixed starting values for end and velocity.
    EXPECT_FLOAT_EQ(slots[1]->time, slots[1]->GetClip()->length);
    EXPECT_EQ(slots[1]->end, 100.0f);
    EXPECT_EQ(slots[1]->velocity, 0.0f);
    EXPECT_TRUE(crate.GetFlags() & MESH_TEMPLATE_HAS_ANIMATION_SLOTS);
    // With entry 1 taken the list has no gap left, so -1 now means append, and the index returned
    // is the old count, 3.
    EXPECT_EQ(crate.LoadAnimationIntoSlot("other", -1, false, true, "Named"), 3);
    EXPECT_STREQ(crate.GetAnimationSlotName(3), "Named");

    // Removing leaves a null entry and moves nothing, so the other indices stay valid until the
    // list is compacted. An index past the end is answered with false.
    EXPECT_TRUE(crate.RemoveAnimationSlot(1));
    EXPECT_FALSE(crate.RemoveAnimationSlot(9));
    crate.CompactAnimationSlots();
    // The four entries were 0, null, 2 and 3. The last two move down by one, and whoever stored
    // slot numbers has to translate them through this table.
    EXPECT_EQ(crate.renumbered, (std::vector<int32_t>{0, -1, 1, 2}));
    EXPECT_EQ(slots.GetCount(), 3);
}

TEST_F(MeshTemplateTest, CamerasAreFoundWithoutRegardToCase)
{
    CMeshTemplate crate(1, "Crate", "templates\\crate.tmpdata");
    crate.SetDefaults();
    // The new camera is returned so that its fields can be filled in. Cameras keep the order in
    // which they were added, which makes cam1 the first one below.
    crate.AddAssociatedCamera("cam1")->key = 4;
    crate.AddAssociatedCamera("Cam2")->key = 7;
    EXPECT_EQ(crate.FindAssociatedCamera("CAM1"), crate.GetFirstAssociatedCamera());
    // The comparison ignores case, but the stored name keeps its own spelling.
    EXPECT_STREQ(crate.FindAssociatedCamera("cAm2")->name, "Cam2");
    EXPECT_EQ(crate.FindAssociatedCamera("cam3"), nullptr);
    EXPECT_STREQ(crate.FindAssociatedCameraByKey(7)->name, "Cam2");
    // Key 5 lies between the existing keys 4 and 7, so this shows that the match is exact and not
    // the nearest key.
    EXPECT_EQ(crate.FindAssociatedCameraByKey(5), nullptr);
}

TEST_F(MeshTemplateTest, MaterialCheckTextListsTheProblemsInOrder)
{
    struct Case
    {
        uint8_t environment;
        uint8_t kind;
        int32_t obstacle;
        int32_t collisionType;
        const char* expected;
        // Whether the render data samples the lightmap coordinates the geometry holds.
        uint8_t usesLightmap = 1;
    };
    // The barrier text comes for kind 3 with obstacle 1 and kind 0 with obstacle 4, but not for
    // kind 6 with obstacle 2. Two problems are joined by a comma without a space, unset materials
    // first. The lightmap rows differ in one value at a time: collision type 8 is reported while
    // lightmap coordinates are in use, and is ok once they are not, as is type 1 with them.
    const Case cases[] = {
        {1, 1, 1, 1, "ok"},
        {CMeshMaterial::kNoEnvironmentMaterial, 1, 1, 1, "materials unset"},
        {1, 3, 1, 1, "invisible bullet barrier"},
        {1, 6, 2, 1, "ok"},
        {CMeshMaterial::kNoEnvironmentMaterial, 0, 4, 1, "materials unset,invisible bullet barrier"},
        {1, 1, 1, 8, "lightmaps on movable"},
        {1, 1, 1, 8, "ok", 0},
        {1, 1, 1, 1, "ok", 1},
    };
    for (const Case& c : cases)
    {
        CMeshTemplate crate(1, "Crate", "templates\\crate.tmpdata");
        crate.SetDefaults();
        // Fills the template's own geometry directly, so no template file or cache is needed for
        // these rows.
        BuildSample(*crate.GetMeshData());
        // All materials get the same values, so the answer does not depend on which of them the
        // check meets first.
        for (CMeshMaterial* m = crate.GetMeshData()->GetMaterials(); m; m = m->GetNext())
        {
            m->environmentMaterial = c.environment;
            m->enabled = c.kind;
            m->obstacle = c.obstacle;
        }
        crate.Collision_Type = c.collisionType;
        // The sample has to hold lightmap coordinates. If it did not, the rows that expect ok with
        // collision type 8 or with the coordinates unused would pass without showing anything.
        ASSERT_TRUE(crate.GetMeshData()->HasLightmapCoordinates());
        crate.usesLightmapCoordinates = c.usesLightmap;
        EXPECT_STREQ(crate.GetMaterialCheckText(), c.expected)
            << int(c.kind) << " " << c.obstacle << " " << int(c.usesLightmap);
    }
}

// Per group the batches of drawn kinds are counted twice, once without kind 4 and once
// without kind 5 (that count is 1 under the destruction shader); the largest count wins.
TEST_F(MeshTemplateTest, MaxBatchesPerGroupCountsTheDrawnKindsOfEachGroup)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> groups; // material kinds of each group's batches
        int32_t destruction;
        int32_t expected;
    };
    // Kinds 0 and 3 are left out of both counts. For {5, 5, 1} under the destruction shader the
    // count without kind 4 is 3 and the other is fixed at 1, so the answer is 3. For {4, 4, 4, 1}
    // the count without kind 4 is 1, so the shader brings the answer down from 4 to 1. In the last
    // row the middle group wins with kinds 1, 2 and 4.
    const Case cases[] = {
        {"no groups", {}, 0, 0},
        {"hidden kinds only", {{0, 3, 0}}, 0, 0},
        {"kind 4 counts without kind 5", {{1, 4, 4}}, 0, 3},
        {"kind 5 counts without kind 4", {{1, 5, 5, 5}}, 0, 4},
        {"kind 4 without the destruction shader", {{4, 4, 4, 1}}, 0, 4},
        {"destruction shader", {{4, 4, 4, 1}}, 1, 1},
        {"destruction leaves the other count", {{5, 5, 1}}, 1, 3},
        {"largest group", {{1}, {1, 2, 0, 4}, {2, 2}}, 0, 3},
    };
    for (const Case& c : cases)
    {
        CMeshTemplate crate(1, "Crate", "templates\\crate.tmpdata");
        crate.SetDefaults();
        crate.Random_destruction_shader = c.destruction;
        std::vector<std::unique_ptr<CMeshMaterial>> materials;
        for (const auto& kinds : c.groups)
        {
            auto group = std::make_unique<ShaderDefsGroup>();
            for (uint8_t kind : kinds)
            {
                // Each material has its own allocation, so the raw pointer handed to the batch
                // stays good while the vector grows.
                materials.push_back(std::make_unique<CMeshMaterial>("m.tga"));
                materials.back()->enabled = kind;
                group->batches.push_back(std::make_unique<CMeshShaderBatch>(materials.back().get(), nullptr));
            }
            crate.shaderDefsGroups.push_back(std::move(group));
        }
        EXPECT_EQ(crate.GetMaxBatchesPerGroup(), c.expected) << c.what;
        // The materials vector is declared after the template and is destroyed before it. Clearing
        // the groups here removes the batches while the materials they point to still exist.
        crate.shaderDefsGroups.clear();
    }
}

TEST_F(MeshTemplateTest, AnUnwritableFileIsReportedAndTheOldOneStaysWhole)
{
    const std::string file = WriteTemplate(meshtemplatetest::Header("8", "6") + "meshes\nmeshes-end\n");
    const std::string before = ReadFileBytes(m_root / "templates" / "crate.tmpdata");
    CMeshTemplate crate(1, "Crate", file.c_str());
    crate.SetDefaults();
    crate.ReadTemplateSections();
    // Makes the new text differ from the old in content, so an unchanged file below really means
    // that the save did not replace it.
    crate.Mass = 99.0f;
    // A file-size cap stands for a full disk: the new text (several kilobytes) does not
    // fit, the console's log file keeps room for its line.
    const rlim_t cap = m_log->ReadLog().size() + 256;
    // Checks the premise: if the log had grown too long, the cap would also leave room for the
    // template text and the save would succeed.
    ASSERT_LT(cap, 3000u);
    {
        // The inner block confines the cap to the save, so reading the results and cleaning up run
        // under the normal limit.
        const FileSizeLimit limit(cap);
        ASSERT_TRUE(limit.Active());
        crate.WriteTemplateSections();
    }
    EXPECT_EQ(ReadFileBytes(m_root / "templates" / "crate.tmpdata"), before);
    const std::string log = Log();
    EXPECT_NE(log.find("Unable to save template: templates\\crate.tmpdata"), std::string::npos) << log;
}

TEST_F(MeshTemplateTest, SlotLockKeepsTheSoundThreadOutWhileTheGameHoldsIt)
{
    CMeshTemplate crate(1, "Crate", "templates\\crate.tmpdata");
    crate.SetDefaults();
    // Counts the threads between lock and unlock. fetch_add returns the value before the addition,
    // so anything but 0 means that the other side was inside at the same time.
    std::atomic<int32_t> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> done{false};
    // Deliberately plain integers. The slot lock is all that orders access to shared, while
    // soundReads belongs to the sound thread until join.
    int32_t shared = 0;
    int32_t soundReads = 0;
    std::thread sound(
        [&]
        {
            while (!done.load())
            {
                // The sound side tries and does not wait. After a refusal it goes back to the loop
                // condition, so it still notices done, and it must not unlock what it did not get.
                if (!crate.TryLockResourcesForSound())
                    continue;
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                soundReads += shared & 1;
                inside.fetch_sub(1);
                crate.UnlockResourcesForSound();
            }
        });
    for (int32_t i = 0; i < 20000; ++i)
    {
        // The game side has no refusal to handle: when this returns it holds the lock, so it has
        // to wait for a sound thread that is inside.
        crate.LockResources();
        if (inside.fetch_add(1) != 0)
            overlap = true;
        ++shared;
        inside.fetch_sub(1);
        crate.UnlockResources();
    }
    done = true;
    // The thread captured the locals by reference, so it must have ended before they are read
    // without a lock and before the function returns.
    sound.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(shared, 20000);
    // Zero is allowed, since the scheduler does not promise the sound thread a turn while the lock
    // is free.
    EXPECT_GE(soundReads, 0);
    // Both holder bits live in the template's flags, and after balanced calls neither may remain
    // set.
    EXPECT_EQ(crate.GetFlags() & (MESH_TEMPLATE_SOUND_THREAD_HOLDS | MESH_TEMPLATE_GAME_HOLDS), 0);
}

namespace meshtemplatetest
{
// At namespace scope so that the hook can add to it without capturing anything. The test empties
// it before use.
std::vector<int32_t> gMarkedWaves;
}

// A wave that could not be registered keeps its file name through a save.
TEST_F(MeshTemplateTest, MarkSoundsMarksTheRegisteredWavesOfEverySlot)
{
    AnimationWaveHooks hooks;
    // Wave 7 stands for step.wav and -1 for a file that could not be registered, which is what
    // happens to gone.wav.
    hooks.registerWave = [](const char* file) { return std::string(file) == "step.wav" ? 7 : -1; };
    hooks.waveName = [](int32_t wave) -> const char* { return wave == 7 ? "step.wav" : nullptr; };
    hooks.markWaveUsed = [](int32_t wave) { meshtemplatetest::gMarkedWaves.push_back(wave); };
    // The hooks are global state. The earlier set is returned here and put back after the
    // template's block ends, so the template is destroyed while its own hooks are still in place.
    const AnimationWaveHooks saved = SetAnimationWaveHooks(hooks);
    meshtemplatetest::gMarkedWaves.clear();
    // One key leads to one material, and that material covers two sounds starting at index 0. The
    // second sound has no volume line, so its default shows up in the saved text.
    const std::string file =
        WriteTemplate(meshtemplatetest::Header("8", "6", "    Has_geometry 0\n") +
                      "animations\n  slot\t1\n    AnimSounds\n*version 1\n"
                      "*soundKeys 1\n\t*name step\n\t*time 0.2\n\t*firstMat 0\n\t*matCount 1\n"
                      "*soundKeyEnd\n*endblock\n*materials 1\n\t*firstSound 0\n"
                      "\t*soundCount 2\n*keyMaterialEnd\n*endblock\n*sounds 2\n"
                      "\t*file step.wav\n\t*vol 0.5\n*soundEnd\n\t*file gone.wav\n*soundEnd\n"
                      "*endblock\n*end\n  end-slot\nend-animations\nmeshes\nmeshes-end\n");
    {
        CMeshTemplate crate(1, "Crate", file.c_str());
        crate.SetDefaults();
        crate.ReadTemplateSections();
        // Calling through the base class checks that the mesh template overrides MarkSounds.
        // Together with the direct call below, wave 7 is reported twice, giving {7, 7}, and
        // gone.wav with its -1 is not passed to the hook.
        CBaseTemplate& base = crate;
        base.MarkSounds();
        EXPECT_EQ(crate.MarkAnimationSoundsUsed(), 2);
        crate.WriteTemplateSections();
    }
    SetAnimationWaveHooks(saved);
    EXPECT_EQ(meshtemplatetest::gMarkedWaves, (std::vector<int32_t>{7, 7}));
    const std::string text = ReadFileBytes(m_root / "templates" / "crate.tmpdata");
    // The volume is kept as a byte: 0.5 * 255 = 127.5 becomes 127, and 127 / 255 is written as
    // 0.498039. The sound that was not registered is saved under its own name with the default
    // volume 1.
    EXPECT_NE(
        text.find("*sounds 2\r\n\t*file step.wav\r\n\t*vol 0.498039\r\n\t*frqRnd 0.000000\r\n*soundEnd\r\n"
                  "\t*file gone.wav\r\n\t*vol 1.000000\r\n"),
        std::string::npos)
        << text;
}

TEST_F(MeshTemplateTest, EditorAutoFillWritesTheTemplateTextAgain)
{
    // Format 2 in the input against format 6 in the result shows that the file was really written
    // again.
    const std::string file = WriteTemplate(meshtemplatetest::Header("8", "2") + "meshes\nmeshes-end\n");
    CTemplateManager* const saved = gTemplateManager;
    {
        CTemplateManager manager;
        gTemplateManager = &manager;
        auto crate = std::make_unique<CMeshTemplate>(0, "Crate", file.c_str());
        crate->SetDefaults();
        manager.AddTemplate(std::move(crate), -1);
        EditorAutoFillAnimations("crate");
        // Put back before the block ends, because the local manager is destroyed there and the
        // global must not go on pointing to it.
        gTemplateManager = saved;
    }
    const std::string text = ReadFileBytes(m_root / "templates" / "crate.tmpdata");
    EXPECT_NE(text.find("    Format_version 6\r\n"), std::string::npos) << text;
    // The value comes from the file, so the variables were read before the save and not
    // overwritten with defaults. The six decimals are the writer's format.
    EXPECT_NE(text.find("    Mass 25.500000\r\n"), std::string::npos) << text;
}

TEST_F(MeshTemplateTest, PhysicsRecordIsAnIdentityMatrixAndAZeroWord)
{
    // No file is written and no section is read here, so the record does not depend on a loaded
    // template.
    CMeshTemplate crate(1, "Crate", "templates\\crate.tmpdata");
    CTemplatePhysicsRecord* record = crate.GetPhysicsRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(crate.GetPhysicsRecord(), record) << "made once, on the first request";
    for (int32_t row = 0; row < 4; ++row)
    {
        for (int32_t column = 0; column < 4; ++column)
            EXPECT_EQ(record->rows[row][column], row == column ? 1.0f : 0.0f);
    }
    EXPECT_EQ(record->word, 0u);
}

TEST_F(MeshTemplateTest, ATruncatedSoundKeyBlockEndsTheReadWithoutLoadingTheTemplate)
{
    // The text stops after the first key, before its *endblock and before the materials and sounds
    // blocks, so the reader meets the end of the file inside the slot.
    const std::string file = WriteTemplate(meshtemplatetest::Header("8", "6", "    Has_geometry 0\n") +
                                           "animations\n  slot\t0\n    AnimSounds\n*version 1\n*soundKeys 1\n"
                                           "\t*name step\n*soundKeyEnd\n");
    CMeshTemplate crate(1, "Crate", file.c_str());
    crate.SetDefaults();
    crate.ReadTemplateSections();
    EXPECT_FALSE(crate.IsLoaded());
    // What was read before the break stays in the list: the slot and its one key. Slots being
    // present therefore says nothing about success, and callers have to ask IsLoaded.
    ASSERT_EQ(crate.GetAnimationSlots().GetCount(), 1);
    EXPECT_EQ(crate.GetAnimationSlots()[0]->soundKeys.GetKeyCount(), 1);
}
