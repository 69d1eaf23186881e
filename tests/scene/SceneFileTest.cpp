// Scene files and object container files: the written lines, what the reader keeps and
// skips, duplicate ids, bounded fields, binary-data chunks, export and import.
#include "SceneFolderFixture.h"

#include "core/EngineMode.h"
#include "effects/BillboardContainerObject.h"
#include "files/InputFile.h"
#include "files/PropertyDescriptor.h"
#include "game/GameCamera.h"
#include "scene/SceneFile.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <cmath>
#include <memory>
#include <set>

// Checks the scene loader from both ends: tests build objects, cameras or terrain and inspect the
// saved text, or write text by hand and inspect what a load or import makes of it. The expected
// state is read from the global object manager, camera table and terrain. A scene load gives the
// objects new instances with their saved ids, so tests note ids and values beforehand and look
// objects up again by name. A container import instead adds to the current scene and moves the ids
// up by gNextObjectID, which therefore has to be read before the import.
class SceneFileTest : public SceneFolderFixture
{
protected:
    // Saves the current scene into scenes\<name>.scene and loads it back.
    void SaveAndLoad(const char* name)
    {
        // The name is passed with its extension, so "hill.scene" becomes "scenes\hill.scene". A
        // failed assertion in this helper leaves the helper alone; the calling test still goes on
        // to its next line.
        const std::string path = std::string("scenes\\") + name;
        ASSERT_TRUE(gSceneLoader.SaveScene(path.c_str(), 0));
        ASSERT_TRUE(gSceneLoader.LoadScene(path.c_str(), 0));
    }
};

// Covers parent links, templates, positions, the probe's own value, layers and the id counter in
// one round trip, then a second trip to show that the text is stable.
TEST_F(SceneFileTest, ASavedSceneReadsBackWithTheSameObjects)
{
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 10.0f);
    CBaseObject* lid = Make(m_crate, crate, "Lid", 0.5f);
    auto* probe = static_cast<scenefolderfixture::ProbeObject*>(Make(m_probe, nullptr, "Probe", -4.0f));
    probe->value = 42;
    const int32_t props = gObjectManager->AddLayer("Props");
    gObjectManager->SetLayerFlag(props, 0, true);
    // Flag 2 is set but does not survive the file: the layer line reads "1 0 0", and the flag
    // answers 0 after the load, while flag 0 keeps its 1.
    gObjectManager->SetLayerFlag(props, 2, true);
    crate->Layer = props;
    const int32_t crateId = crate->GetID();
    const int32_t lidId = lid->GetID();
    const int32_t probeId = probe->GetID();

    SaveAndLoad("hill.scene");

    const std::string text = ReadFile(Scene("hill.scene") / "scene.sce");
    // Searching backwards from position 0 can match just at the start, so this requires the text
    // to begin with the word "scene".
    EXPECT_EQ(text.rfind("scene\n", 0), 0u);
    EXPECT_NE(text.find("\nFormat-version 2\n"), std::string::npos);
    // The two numbers are the template's type and version, here 1 and 3; a load compares both with
    // the template it finds.
    EXPECT_NE(text.find("\n using-template crate_int 1 3 n/a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nlayer Props 1 0 0\n"), std::string::npos);
    // The root is not counted: the three are the crate, its lid and the probe.
    EXPECT_NE(text.find("\nobject-count 3\n"), std::string::npos);
    EXPECT_NE(text.find("\nscene-id "), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    ASSERT_EQ(CountObjects(), 3);
    CBaseObject* crate2 = Find("Crate");
    CBaseObject* lid2 = Find("Lid");
    auto* probe2 = dynamic_cast<scenefolderfixture::ProbeObject*>(Find("Probe"));
    ASSERT_TRUE(crate2 && lid2 && probe2);
    EXPECT_EQ(crate2->GetID(), crateId);
    EXPECT_EQ(lid2->GetID(), lidId);
    EXPECT_EQ(probe2->GetID(), probeId);
    EXPECT_EQ(lid2->belongsTo, crate2);
    // The crate was made with a null parent, which places it directly under the root, and it has
    // to return there under the new root.
    EXPECT_EQ(crate2->belongsTo, gObjectManager->rootObject);
    EXPECT_EQ(crate2->GetTemplate(), m_crate);
    EXPECT_EQ(probe2->GetTemplate(), m_probe);
    EXPECT_EQ(crate2->Position.x, 10.0f);
    EXPECT_EQ(probe2->Position.x, -4.0f);
    EXPECT_EQ(probe2->value, 42);
    ASSERT_EQ(gObjectManager->GetLayerCount(), 2);
    EXPECT_STREQ(gObjectManager->GetLayerName(1), "Props");
    EXPECT_EQ(crate2->Layer, 1);
    EXPECT_EQ(gObjectManager->GetLayerFlag(1, 0), 1);
    EXPECT_EQ(gObjectManager->GetLayerFlag(1, 2), 0);
    // The counter has to stand past every loaded id, or the next object made would take an id
    // already in use.
    EXPECT_GT(gNextObjectID, probeId);

    // A second round gives the same lines apart from the header and the scene id.
    const auto body = [](const std::string& scene) { return scene.substr(scene.find("object-count")); };
    SaveAndLoad("hill.scene");
    // Cutting at "object-count" drops the lines that may differ between saves; everything from
    // there to the end has to match exactly.
    EXPECT_EQ(body(ReadFile(Scene("hill.scene") / "scene.sce")), body(text));
}

// The billboards are grouped by texture, so their order after the load differs from the order in
// which they were added.
TEST_F(SceneFileTest, BillboardContainersKeepTheirBillboardsInTheScenesData)
{
    CBaseTemplate* packs =
        m_templates->CreateTemplate(TYPE_BILLBOARD_CONTAINER, "BillboardContainer", nullptr);
    ASSERT_NE(packs, nullptr);
    auto* container = dynamic_cast<CBillboardContainerObject*>(Make(packs, nullptr, "~Lamps", 0.0f));
    ASSERT_NE(container, nullptr);
    // The stubs stand at x = 0, 10 and 20 with sizes 2, 3 and 4; the middle one has the smoke
    // texture and the outer two share the spark texture.
    for (int32_t i = 0; i < 3; ++i)
    {
        BillboardStub& stub = container->AddStub();
        stub.matrix = Matrix::IDENTITY;
        stub.matrix.m[3][0] = float(10 * i);
        stub.system.Size = 2.0f + float(i);
        CTextProperty::AssignText(stub.system.Texture_file, i == 1 ? "smoke.tga" : "spark.tga");
    }
    container->BuildPacks();
    container->ComputeBounds();
    container->Animated = 1;
    const float reach = container->containerBox.max.x;
    // The farthest billboard has its centre at x = 20, so a larger bound shows that the box takes
    // in the billboard's extent and not just its centre.
    ASSERT_GT(reach, 20.0f);

    SaveAndLoad("lamps.scene");

    auto* loaded = dynamic_cast<CBillboardContainerObject*>(Find("~Lamps"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Animated, 1);
    ASSERT_EQ(loaded->GetStubCount(), 3);
    // The two spark stubs now lie together, so the added order 0, 1, 2 has become 0, 2, 1. Index 1
    // is therefore the stub at x = 20 with size 4, index 2 is the smoke one, and the packs hold
    // two and one.
    EXPECT_EQ(loaded->packSizes, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(loaded->packBoxes.size(), 2u);
    EXPECT_FLOAT_EQ(loaded->GetStub(1).matrix.m[3][0], 20.0f);
    EXPECT_FLOAT_EQ(loaded->GetStub(1).system.Size, 4.0f);
    EXPECT_STREQ(loaded->GetStub(2).system.Texture_file, "smoke.tga");
    EXPECT_FLOAT_EQ(loaded->containerBox.max.x, reach);
}

TEST_F(SceneFileTest, CommentsUnknownWordsOrphansAndMissingChunksAreSurvived)
{
    // Object 5 names a parent that does not exist, while object 6 hangs under object 4. The words
    // "object 7" inside the comment line must not start an object, and the unknown word must not
    // stop the read.
    WriteFile(Scene("odd.scene") / "scene.sce", "scene\n"
                                                "; a comment with object 7 in it\n"
                                                "frobnicate 1 2 3\n"
                                                "object 4\n"
                                                "  based-on-template crate_int\n"
                                                "  parent 0\n"
                                                "  variables\n"
                                                "    Name Kept\n"
                                                "  end-variables\n"
                                                "object 5\n"
                                                "  based-on-template crate_int\n"
                                                "  parent 99\n"
                                                "  variables\n"
                                                "    Name Orphan\n"
                                                "  end-variables\n"
                                                "object 6\n"
                                                "  based-on-template probe_int\n"
                                                "  parent 4\n"
                                                "  variables\n"
                                                "    Name Probe\n"
                                                "  end-variables\n"
                                                "layer Extra 1 0 0\n");
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\odd.scene", 0));
    EXPECT_EQ(CountObjects(), 2);
    EXPECT_EQ(Find("Orphan"), nullptr);
    ASSERT_NE(Find("Kept"), nullptr);
    auto* probe = dynamic_cast<scenefolderfixture::ProbeObject*>(Find("Probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->belongsTo, Find("Kept"));
    // The test writes no data for the probe beside the scene text, so the value stays at -1 and
    // the probe itself is still kept.
    EXPECT_EQ(probe->value, -1);
    EXPECT_EQ(gObjectManager->GetLayerFlag(1, 0), 1);
    EXPECT_EQ(gObjectManager->GetLayerFlag(1, 2), 0);
}

// Both objects claim id 3. The load has to keep both, report the clash once and leave each
// reachable by an id of its own.
TEST_F(SceneFileTest, RepeatedIdsAreRenumbered)
{
    WriteFile(Scene("dup.scene") / "scene.sce", "scene\n"
                                                "object 3\n  based-on-template crate_int\n  parent 0\n"
                                                "  variables\n    Name First\n  end-variables\n"
                                                "object 3\n  based-on-template crate_int\n  parent 0\n"
                                                "  variables\n    Name Second\n  end-variables\n");
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\dup.scene", 0));
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Object with id="), 1u);
    EXPECT_EQ(Count(log, "Found object First with duplicated ID"), 1u);
    CBaseObject* first = Find("First");
    CBaseObject* second = Find("Second");
    ASSERT_TRUE(first && second);
    // Just the difference is required; the test does not fix which of the two keeps id 3.
    EXPECT_NE(first->GetID(), second->GetID());
    EXPECT_EQ(gObjectManager->FindObjectByID(first->GetID()), first);
    EXPECT_EQ(gObjectManager->FindObjectByID(second->GetID()), second);
}

TEST_F(SceneFileTest, OverLongFieldsAreRefusedAndTheReadGoesOn)
{
    // The 40 digits overrun the scene id, and the 300 letters overrun the names of a template, a
    // layer and an object's template.
    const std::string longId(40, '7');
    const std::string longName(300, 'x');
    WriteFile(Scene("long.scene") / "scene.sce",
              "scene\nscene-id " + longId + "\n" + " using-template " + longName + " 1 1 n/a\n" + "layer " +
                  longName + " 1 1 1\n" + "object 2\n  based-on-template " + longName +
                  "\n  parent 0\n  variables\n    Name Lost\n  end-variables\n" +
                  "object 3\n  based-on-template crate_int\n  parent 0\n  variables\n    Name Found\n"
                  "  end-variables\n");
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\long.scene", 0));
    EXPECT_STREQ(gObjectManager->IdString, "");
    // The long layer is not added, which leaves the one layer the scene has anyway. Object 2 is
    // lost with its template name, and object 3 after it is still read.
    EXPECT_EQ(gObjectManager->GetLayerCount(), 1);
    EXPECT_EQ(Find("Lost"), nullptr);
    EXPECT_NE(Find("Found"), nullptr);
    EXPECT_GE(Count(Log(), "longer than"), 3u);
}

// Ids the counter could not move past (or that would give an object the root's id) are
// refused with their object, in scene files and in containers, whose ids move up by the
// counter; the objects around them still come in.
TEST_F(SceneFileTest, ObjectIdsOutsideTheUsableRangeAreSkipped)
{
    // Builds the text of one object. The ids are strings, so the cases can give the limits of a
    // 32-bit number as they would stand in a file.
    const auto object = [](const std::string& id, const std::string& parent, const char* name)
    {
        return "object " + id + "\n  based-on-template crate_int\n  parent " + parent +
               "\n  variables\n    Name " + name + "\n  end-variables\n";
    };
    // 2147483647 is the largest 32-bit id, so the counter could not be set to the one after it.
    WriteFile(Scene("ids.scene") / "scene.sce", "scene\n" + object("2147483647", "0", "Largest") +
                                                    object("-5", "0", "Negative") + object("7", "0", "Kept"));
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\ids.scene", 0));
    EXPECT_EQ(Find("Largest"), nullptr);
    EXPECT_EQ(Find("Negative"), nullptr);
    ASSERT_NE(Find("Kept"), nullptr);
    EXPECT_EQ(Find("Kept")->GetID(), 7);
    EXPECT_EQ(Count(Log(), "lies outside the ids objects may have"), 2u);

    const std::string path = (m_root / "ids.objcnt").string();
    // With a base of at least 2, moving 2147483646 up passes the 32-bit limit, and so does the
    // parent of object 3, whose own id would fit. The -1 would land on base - 1, a usable number,
    // so it has to be refused by its value in the file.
    WriteFile(path, "objcnt\n" + object("2147483646", "0", "Moved") + object("3", "2147483647", "Orphan") +
                        object("-1", "0", "Below") + object("4", "0", "Imported"));
    const int32_t base = gNextObjectID;
    ASSERT_GT(base, 1);
    ASSERT_TRUE(gSceneLoader.ImportObjects(path.c_str(), 0));
    EXPECT_EQ(Find("Moved"), nullptr);
    EXPECT_EQ(Find("Orphan"), nullptr);
    EXPECT_EQ(Find("Below"), nullptr);
    ASSERT_NE(Find("Imported"), nullptr);
    // If the base were 8, the object would get id 12 and the counter would stand at 13. The
    // refused objects must not push the counter further.
    EXPECT_EQ(Find("Imported")->GetID(), 4 + base);
    EXPECT_EQ(gNextObjectID, 5 + base);
}

// A template that is missing or has changed is reported in the log, and the load still succeeds.
TEST_F(SceneFileTest, TemplateLinesReportMissingAndChangedTemplates)
{
    // The crate line gives type 7 where a saved scene writes 1 for it, and the probe line gives
    // version 9 where the template has 3. Each line should cause one message of its own.
    WriteFile(Scene("tpl.scene") / "scene.sce", "scene\ntemplate-count 3\n"
                                                " using-template nowhere_int 1 1 n/a\n"
                                                " using-template crate_int 7 3 n/a\n"
                                                " using-template probe_int 2 9 n/a\n");
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\tpl.scene", 0));
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Cannot load template (file not found). Internal name: nowhere_int"), 1u);
    EXPECT_EQ(Count(log, "of incompatible type with version used in scene"), 1u);
    EXPECT_EQ(Count(log, "is 3. Scene used version 9."), 1u);
    EXPECT_EQ(Count(log, "Templates loaded in: "), 1u);
}

TEST_F(SceneFileTest, TheUserLineTakesAConfiguredAuthor)
{
    CBaseTemplate::SetConfiguredAuthor("Level Team");
    const bool saved = gSceneLoader.SaveScene("scenes\\author.scene", 0);
    // The author is a static setting, so it is cleared before the assertion; a failed save would
    // otherwise leave the test with the name still set for later ones.
    CBaseTemplate::SetConfiguredAuthor(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_NE(ReadFile(Scene("author.scene") / "scene.sce").find("\n; user Level Team\n"), std::string::npos);
}

TEST_F(SceneFileTest, ObjectChunkTagsAreDistinctAndWhole)
{
    // 255, 65025 and 16581375 are 255 to the powers 1, 2 and 3, where a count in base 255 carries
    // into the next byte. The list takes these values and some neighbours, and ends with the
    // largest 32-bit id.
    const int32_t ids[] = {0, 1, 254, 255, 256, 65025, 65026, 16581375, 2147483647};
    std::set<std::string> tags;
    for (int32_t id : ids)
    {
        char tag[5];
        ASSERT_TRUE(MakeObjectChunkTag(id, tag)) << id;
        // A length of 4 means that none of the four bytes is zero, so the tag is not cut short
        // when used as a string. That leaves 255 values for each byte, and 255 to the power 4 is
        // above 2147483647.
        EXPECT_EQ(std::strlen(tag), 4u) << id;
        tags.insert(tag);
    }
    EXPECT_EQ(tags.size(), std::size(ids));
    char tag[5];
    EXPECT_FALSE(MakeObjectChunkTag(-1, tag));
}

// The selected crate goes out with its child, while the unselected "Left" stays behind. The import
// then puts copies next to the originals.
TEST_F(SceneFileTest, ContainersCarryTheSelectionWithWorldMatrices)
{
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 10.0f);
    crate->SetRotation(0.0f, 90.0f, 0.0f);
    CBaseObject* lid = Make(m_crate, crate, "Lid", 0.5f);
    Make(m_crate, nullptr, "Left", 1.0f);
    crate->Select(1);
    ASSERT_TRUE(crate->IsSelected());
    const std::string path = (m_root / "picked.objcnt").string();
    ASSERT_TRUE(gSceneLoader.ExportObjects(path.c_str()));

    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("objcnt\n", 0), 0u);
    EXPECT_NE(text.find("\nobject-count 2\n"), std::string::npos);
    EXPECT_NE(text.find("\n  parent 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n  parent " + std::to_string(crate->GetID()) + "\n"), std::string::npos);
    // One matrix for two objects: the lid, which keeps its parent in the container, is written
    // without one.
    EXPECT_EQ(Count(text, "Location-matrix"), 1u);
    const size_t matrix = text.find("Location-matrix ");
    // The 16 skips "Location-matrix" and its space, and the cut ends at the line feed. Reading
    // numbers until one fails then counts the values of this line, which have to be the 16 of a 4
    // by 4 matrix.
    std::istringstream numbers(text.substr(matrix + 16, text.find('\n', matrix) - matrix - 16));
    double value = 0.0;
    int32_t count = 0;
    while (numbers >> value)
        ++count;
    EXPECT_EQ(count, 16);

    const int32_t base = gNextObjectID;
    const int32_t lidId = lid->GetID();
    ASSERT_TRUE(gSceneLoader.ImportObjects(path.c_str(), 0));
    // Three originals and two copies.
    EXPECT_EQ(CountObjects(), 5);
    CBaseObject* copy = gObjectManager->FindObjectByID(crate->GetID() + base);
    CBaseObject* lidCopy = gObjectManager->FindObjectByID(lidId + base);
    ASSERT_TRUE(copy && lidCopy);
    EXPECT_EQ(copy->belongsTo, gObjectManager->rootObject);
    EXPECT_EQ(lidCopy->belongsTo, copy);
    // The position and rotation have passed through a matrix and text, so they are compared with a
    // tolerance. The lid's 0.5 is still relative to its parent.
    EXPECT_NEAR(copy->Position.x, 10.0f, 1e-4f);
    EXPECT_NEAR(copy->Rotation.y, 90.0f, 1e-3f);
    EXPECT_NEAR(lidCopy->Position.x, 0.5f, 1e-4f);
    EXPECT_GT(gNextObjectID, lidId + base);
    // The import must leave nothing on the temporary list.
    EXPECT_EQ(gObjectManager->Temporary_first, nullptr);
    // The copies took new names; the originals kept theirs.
    EXPECT_EQ(Find("Crate"), crate);
    EXPECT_NE(std::string(copy->Name), "Crate");
}

TEST_F(SceneFileTest, ContainerFailuresAnswerFalse)
{
    const std::string notContainer = (m_root / "plain.txt").string();
    WriteFile(notContainer, "scene\nobject 1\n");
    const std::string tiles = (m_root / "tiles.objcnt").string();
    WriteFile(tiles, "objcnt\nterrain-count 2\n");
    const std::string unwritable = (m_root / "no" / "such" / "folder.objcnt").string();
    struct Case
    {
        std::string path;
        int32_t kind;
    };
    // The three cases are a file with the wrong first word, a path that does not exist, and a
    // container with two tiles checked against a scene with none marked.
    for (const Case& c : {Case{notContainer, 0}, Case{(m_root / "missing").string(), 0}, Case{tiles, 2}})
        EXPECT_FALSE(gSceneLoader.ImportObjects(c.path.c_str(), c.kind)) << c.path;
    // A refused import must not leave objects behind in the scene.
    EXPECT_EQ(CountObjects(), 0);
    EXPECT_FALSE(gSceneLoader.ExportObjects(unwritable.c_str()));
    EXPECT_FALSE(gSceneLoader.ExportObjects(""));
}

// The editor cameras go out slot by slot and come back through their types; a game
// session drops them.
TEST_F(SceneFileTest, EditorCamerasRoundTripAndAreDroppedInGameMode)
{
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_EDITOR;
    auto ortho = std::make_unique<OrthoCamera>(0, 0);
    ortho->camZoom = 7.5f;
    ortho->camPosition = Vector(1.0f, 2.0f, 3.0f, 1.0f);
    auto game = std::make_unique<GameCamera>(0, 0);
    game->camFOV = 0.5f;
    // A value other than the type number 5 that the file gives this camera, so the two cannot be
    // mistaken for each other.
    game->cameraKind = 4;
    // The table takes ownership here, and both local pointers are empty afterwards. The arguments
    // are view and slot, the same two numbers that open the camera's line in the file.
    gCameraTable.Set(0, 1, std::move(ortho));
    gCameraTable.Set(3, 4, std::move(game));

    SaveAndLoad("views.scene");
    const std::string text = ReadFile(Scene("views.scene") / "scene.sce");
    // The line holds view 0, slot 1 and type 1; the game camera below stands at view 3, slot 4
    // with type 5.
    EXPECT_NE(text.find("cameras\n   camera 0 1 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("end-variables\n   camera 3 4 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("end-variables\nend-cameras\n"), std::string::npos) << text;

    auto* ortho2 = dynamic_cast<OrthoCamera*>(gCameraTable.Get(0, 1));
    auto* game2 = dynamic_cast<GameCamera*>(gCameraTable.Get(3, 4));
    ASSERT_NE(ortho2, nullptr);
    ASSERT_NE(game2, nullptr);
    EXPECT_FLOAT_EQ(ortho2->camZoom, 7.5f);
    EXPECT_FLOAT_EQ(ortho2->camPosition.z, 3.0f);
    EXPECT_FLOAT_EQ(game2->camFOV, 0.5f);
    EXPECT_EQ(game2->cameraKind, 4);
    int filled = 0;
    for (int32_t view = 0; view < CCameraTable::kViews; ++view)
        for (int32_t slot = 0; slot < CCameraTable::kSlots; ++slot)
            filled += gCameraTable.Get(view, slot) != nullptr;
    // Counting the whole table shows that the load filled no slot besides the two saved ones.
    EXPECT_EQ(filled, 2);
    // Saved again, the same block.
    SaveAndLoad("views.scene");
    const std::string again = ReadFile(Scene("views.scene") / "scene.sce");
    EXPECT_EQ(again.substr(again.find("cameras\n")), text.substr(text.find("cameras\n")));

    // Read without keeping cameras, as a game session reads it.
    CInputFile in((Scene("views.scene") / "scene.sce").string().c_str(), false);
    SceneFileReadResult result;
    // The false asks the reader not to keep cameras. Both slots are still filled from the load
    // before, so finding them empty shows that this read also clears the table.
    ASSERT_TRUE(ReadSceneFile(in, nullptr, nullptr, false, result));
    EXPECT_EQ(gCameraTable.Get(0, 1), nullptr);
    EXPECT_EQ(gCameraTable.Get(3, 4), nullptr);
    gEngineMode = savedMode;
}

// A third-person camera, an unknown type or a slot outside the table is skipped with its
// variables; what follows is still read.
TEST_F(SceneFileTest, CamerasThatCannotBePlacedAreSkipped)
{
    const int32_t savedMode = gEngineMode;
    gEngineMode = ENGINE_LOCAL_EDITOR;
    // View 9 lies outside the table, and types 6 and 8 give no camera. The last entry is a usable
    // one, and its zoom of 6 differs from the skipped 3, so a value leaking from a skipped block
    // would show.
    WriteFile(Scene("cams.scene") / "scene.sce", "scene\n"
                                                 "cameras\n"
                                                 "   camera 0 0 6\n"
                                                 "camZoom 3\n"
                                                 "end-variables\n"
                                                 "   camera 9 0 4\n"
                                                 "camZoom 3\n"
                                                 "end-variables\n"
                                                 "   camera 1 2 8\n"
                                                 "end-variables\n"
                                                 "   camera 1 3 4\n"
                                                 "camZoom 6\n"
                                                 "end-variables\n"
                                                 "end-cameras\n"
                                                 "object 4\n"
                                                 "  based-on-template crate_int\n"
                                                 "  parent 0\n"
                                                 "  variables\n"
                                                 "    Name After\n"
                                                 "  end-variables\n");
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\cams.scene", 0));
    EXPECT_EQ(gCameraTable.Get(0, 0), nullptr);
    EXPECT_EQ(gCameraTable.Get(1, 2), nullptr);
    ASSERT_NE(gCameraTable.Get(1, 3), nullptr);
    EXPECT_STREQ(gCameraTable.Get(1, 3)->GetClassName(), "PerspectiveCamera");
    EXPECT_FLOAT_EQ(gCameraTable.Get(1, 3)->camZoom, 6.0f);
    EXPECT_NE(Find("After"), nullptr);
    // The table is global, so the camera is removed before the mode is restored and does not reach
    // later tests.
    gCameraTable.ClearEditorCameras();
    gEngineMode = savedMode;
}

// The terrain: its tile-template list inside the scene text, its tiles in "terrain.data"
// beside it; and the marked tiles going through containers by import kind.
class SceneTerrainTest : public SceneFileTest
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first, because the template manager used below belongs to it.
        SceneFileTest::SetUp();
        // The manager takes ownership of the template, so it is reached again through the returned
        // index to add the terrain bit to its type. The 60 is the number the tests' cells refer
        // to.
        const int32_t at =
            m_templates->AddTemplate(std::make_unique<CTerrainTileTemplate>(60, "snow_int", nullptr), 60);
        m_templates->GetTemplate(at)->Type |= TYPE_TERRAIN_TILE;
    }

    static CTerrain& Terrain() { return SceneTerrain(); }

    // A tile at (x, z) whose first cell uses the snow template and whose first height is h.
    static void AddTile(int32_t x, int32_t z, float h)
    {
        ASSERT_TRUE(Terrain().CreateTile(x, z));
        CTerrainTile* tile = Terrain().GetTile(x, z);
        tile->GetCell(0, 0).SetTemplates(60, 0);
        tile->vertices[0].height = h;
    }

    // A cell can be marked before it has a tile, as the import test does at (20, 30). Marked() in
    // turn takes a cell that is not found as unmarked.
    static void Mark(int32_t x, int32_t z) { Terrain().GetGridCell(x, z, true)->selected = true; }

    static bool Marked(int32_t x, int32_t z)
    {
        const CTerrainGridCell* cell = Terrain().FindGridCell(x, z);
        return cell != nullptr && cell->selected;
    }
};

TEST_F(SceneTerrainTest, TheSceneKeepsItsTilesAndTheirTemplates)
{
    AddTile(2, 3, 4.5f);
    AddTile(5, 3, -1.25f);
    SaveAndLoad("hill.scene");

    const std::string text = ReadFile(Scene("hill.scene") / "scene.sce");
    // The text lists each template once: both tiles use the snow template, and the count is 1.
    EXPECT_NE(text.find("\nterrain\n\t1\n\tsnow_int\nend-terrain\n"), std::string::npos) << text;
    // The file takes 8 bytes plus 5106 for each tile, so two tiles make 10220 bytes.
    EXPECT_EQ(ReadFile(Scene("hill.scene") / "terrain.data").size(), 8u + 2u * 5106u);
    ASSERT_NE(Terrain().GetTile(2, 3), nullptr);
    ASSERT_NE(Terrain().GetTile(5, 3), nullptr);
    EXPECT_EQ(Terrain().GetTile(2, 3)->vertices[0].height, 4.5f);
    EXPECT_EQ(Terrain().GetTile(5, 3)->vertices[0].height, -1.25f);
    EXPECT_EQ(Terrain().GetTile(5, 3)->GetCell(0, 0).layer0Template, 60);
    EXPECT_EQ(Terrain().GetFileVersion(), 10);
    EXPECT_NE(Log().find("Terrain loaded = "), std::string::npos);
}

TEST_F(SceneTerrainTest, ASceneWhoseTilesCannotBeWrittenFailsToSave)
{
    AddTile(0, 0, 1.0f);
    // A folder in the place of "terrain.data" cannot be opened for writing.
    std::filesystem::create_directories(Scene("blocked.scene") / "terrain.data");
    // The failure of the tile file has to reach the result of the whole save.
    EXPECT_FALSE(gSceneLoader.SaveScene("scenes\\blocked.scene", 0));
}

// A disk that fills while the tiles are written (here a file-size cap that only the final
// flush of "terrain.data" crosses) fails the save and leaves the previous scene whole.
TEST_F(SceneTerrainTest, ASceneCutByAFullDiskFailsAndKeepsThePreviousFiles)
{
    AddTile(2, 3, 4.5f);
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\full.scene", 0));
    const std::string previousTiles = ReadFile(Scene("full.scene") / "terrain.data");
    const std::string previousText = ReadFile(Scene("full.scene") / "scene.sce");
    ASSERT_EQ(previousTiles.size(), 8u + 5106u);
    AddTile(5, 3, -1.25f);
    // Remembering the log's length lets the checks below look at the messages of the second save
    // alone.
    const size_t logged = Log().size();
    bool saved = true;
    {
        // The limit lies between the 5114 bytes of one tile and the 10220 of two, so the second
        // save is the one that crosses it. The inner scope lifts the limit before the files are
        // read back.
        const FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.Active());
        saved = gSceneLoader.SaveScene("scenes\\full.scene", 0);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(Scene("full.scene") / "terrain.data"), previousTiles);
    EXPECT_EQ(ReadFile(Scene("full.scene") / "scene.sce"), previousText);
    const std::string log = Log().substr(logged);
    EXPECT_NE(log.find("terrain.data: cannot write the file"), std::string::npos) << log;
    EXPECT_NE(log.find("could not be written"), std::string::npos) << log;

    // The load brings back the state of the first save: the tile added afterwards at (5, 3) is
    // gone from the terrain too.
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\full.scene", 0));
    EXPECT_NE(Terrain().GetTile(2, 3), nullptr);
    EXPECT_EQ(Terrain().GetTile(5, 3), nullptr);
}

TEST_F(SceneTerrainTest, ContainersCarryTheMarkedTilesByImportKind)
{
    AddTile(2, 3, 4.5f);
    AddTile(3, 3, 6.0f);
    AddTile(9, 9, 1.0f);
    Mark(2, 3);
    Mark(3, 3);
    const std::string path = (m_root / "tiles.objcnt").string();
    ASSERT_TRUE(gSceneLoader.ExportObjects(path.c_str()));
    const std::string text = ReadFile(path);
    // The third tile is not marked, so it is not counted or written.
    EXPECT_NE(text.find("\nterrain-count 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nterrain 2 3\n\t1\n\tsnow_int\nterrain-object 2 3\n"), std::string::npos);
    EXPECT_EQ(Count(text, "terrain-object"), 2u);

    // Kind 2 checks the container against the scene's marked tiles.
    EXPECT_TRUE(gSceneLoader.ImportObjects(path.c_str(), 2));
    Terrain().FindGridCell(3, 3)->selected = false;
    // The scene now has one marked tile against the container's two, so the check fails.
    EXPECT_FALSE(gSceneLoader.ImportObjects(path.c_str(), 2));

    // Kind 1 marks the container's tiles.
    Terrain().FindGridCell(2, 3)->selected = false;
    ASSERT_TRUE(gSceneLoader.ImportObjects(path.c_str(), 1));
    EXPECT_TRUE(Marked(2, 3) && Marked(3, 3));
    EXPECT_FALSE(Marked(9, 9));

    // Kind 3 places the tiles from the scene's last marked tile on; a tile already there is
    // reported and kept.
    Terrain().FindGridCell(2, 3)->selected = false;
    Terrain().FindGridCell(3, 3)->selected = false;
    Mark(9, 9);
    // The container's tiles (2, 3) and (3, 3) move by 7 and 6 so that the first lands on (9, 9)
    // and the second on (10, 9). With this tile both places are taken, which gives the two
    // messages counted below.
    AddTile(10, 9, -7.0f);
    ASSERT_TRUE(gSceneLoader.ImportObjects(path.c_str(), 3));
    ASSERT_NE(Terrain().GetTile(9, 9), nullptr);
    EXPECT_EQ(Terrain().GetTile(9, 9)->vertices[0].height, 1.0f);
    EXPECT_EQ(Terrain().GetTile(10, 9)->vertices[0].height, -7.0f);
    EXPECT_EQ(Count(Log(), "One of the terrain blocks is overlapping!"), 2u);

    Terrain().FindGridCell(9, 9)->selected = false;
    Mark(20, 30);
    AddTile(20, 30, 0.0f);
    ASSERT_TRUE(gSceneLoader.ImportObjects(path.c_str(), 3));
    ASSERT_NE(Terrain().GetTile(21, 30), nullptr);
    // The same move now starts at (20, 30), so the tile from (3, 3) with height 6 lands on the
    // free place (21, 30), and its cell again refers to template 60.
    EXPECT_EQ(Terrain().GetTile(21, 30)->vertices[0].height, 6.0f);
    EXPECT_EQ(Terrain().GetTile(21, 30)->GetCell(0, 0).layer0Template, 60);
}
