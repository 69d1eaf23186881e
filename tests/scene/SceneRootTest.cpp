// CScene: the root's identity, its refusal to move, selection of the tree, the blend of
// the background colours and of the two fogs, and its saved block.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>
#include <filesystem>
#include <memory>

#include "TestFiles.h"
#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "scene/ObjectManager.h"
#include "scene/Scene.h"
#include "scene/SceneMainFeel.h"
#include "schemas/PropertySchemas.h"
#include "scene/ObjectsBindings.h"
#include "tests/files/ChunkSaverScope.h"

namespace scenerootest
{
// Installs a scene settings group with known colours for the test's lifetime.
class SettingsScope
{
public:
    // Keeps the old global pointer and puts it back at the end of the test, so scopes that overlap
    // have to end in reverse order. The global borrows the settings; m_settings owns them.
    SettingsScope()
    {
        m_previous = gCurrentSceneFeel;
        m_settings = std::make_unique<CSceneMainFeel>("Current scene");
        const float fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(m_settings->Fog_color, fog, sizeof(fog));
        m_settings->Linear_fog_start = 10.0f;
        m_settings->Linear_fog_end = 300.0f;
        // The two colours differ in x, z and w, so a blend shows its weights directly: x and w
        // give the share of the first colour, z the share of the second.
        const float p[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        const float q[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        std::memcpy(m_settings->Background_color, p, sizeof(p));
        std::memcpy(m_settings->Alternative_background_color, q, sizeof(q));
        gCurrentSceneFeel = m_settings.get();
    }
    // The body runs before the members are destroyed, so the global has left the settings by the
    // time they are freed.
    ~SettingsScope() { gCurrentSceneFeel = m_previous; }

private:
    std::unique_ptr<CSceneMainFeel> m_settings;
    CSceneMainFeel* m_previous = nullptr;
};
} // namespace scenerootest

// Gives each test a new manager with its own root. m_scene is borrowed from the manager and must
// not be used once TearDown has reset it.
class SceneRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        // The cast is unchecked and the assertion catches just a null root; the class itself is
        // confirmed by name in the first test.
        m_scene = static_cast<CScene*>(m_manager->GetScene());
        ASSERT_NE(m_scene, nullptr);
        m_scene->MakeDefaultName(nullptr);
    }
    void TearDown() override { m_manager.reset(); }

    std::unique_ptr<CObjectManager> m_manager;
    CScene* m_scene = nullptr;
};

TEST_F(SceneRootTest, IsIdZeroNamedSceneAndNeverMoves)
{
    EXPECT_EQ(m_scene->GetID(), 0);
    EXPECT_STREQ(m_scene->Name, "#SCENE#");
    EXPECT_STREQ(m_scene->GetClassName(), "CScene");
    EXPECT_STREQ(m_scene->GetScriptClassName(), "CScene");
    EXPECT_NE(m_scene->GetType() & TYPE_SCENE, 0u);
    EXPECT_EQ(m_scene->GetSizeOf(), 920);
    EXPECT_EQ(m_manager->FindObjectByID(0), m_scene);

    // The matrix is copied before the calls and compared by bytes afterwards, which is stricter
    // than comparing floats: even 0.0 turned into -0.0 would fail.
    const Matrix before = m_scene->renderMatrix;
    // Both forms of SetPosition and SetScale are tried with values unlike the expected ones. A
    // call that got through would leave x at 1 or 5 instead of 0, or the scale at 2 or 3 instead
    // of 1.
    m_scene->SetPosition(CVector3(1.0f, 2.0f, 3.0f));
    m_scene->SetRotation(CVector3(10.0f, 0.0f, 0.0f));
    m_scene->SetScale(CVector3(2.0f, 2.0f, 2.0f));
    m_scene->SetScale(3.0f, 3.0f, 3.0f);
    m_scene->SetPosition(5.0f, 5.0f, 5.0f);
    m_scene->SetGlobalLocation(Matrix::IDENTITY);
    m_scene->RecomputeLocalLocation(Matrix::IDENTITY);
    CBaseObject other;
    m_scene->ChangeParent(&other, true, false);
    EXPECT_EQ(m_scene->belongsTo, nullptr);
    EXPECT_EQ(m_scene->Position.x, 0.0f);
    EXPECT_EQ(m_scene->Scale.x, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &m_scene->renderMatrix, sizeof(Matrix)), 0);
}

// The tree is two levels deep, root to a to b, so that b shows whether the selection goes on past
// the direct children.
TEST_F(SceneRootTest, SelectingWithChildrenSelectsTheTreeButNotTheRoot)
{
    CBaseObject* a = new CBaseObject();
    CBaseObject* b = new CBaseObject();
    m_scene->AddChild(a);
    a->AddChild(b);
    m_scene->Select(SELMODE_SELECT | SELMODE_DOWNTREE);
    EXPECT_TRUE(a->IsSelected());
    EXPECT_TRUE(b->IsSelected());
    EXPECT_FALSE(m_scene->IsSelected());
    EXPECT_EQ(m_scene->displayColor.x, 1.0f);
    // Toggling object by object would turn a off here, as it was selected just before. The
    // direction comes from the root and is applied to the whole tree.
    m_scene->Select(SELMODE_TOGGLE | SELMODE_DOWNTREE);
    EXPECT_TRUE(a->IsSelected()) << "the root's bit is clear, so a toggle selects again";
    m_scene->Select(SELMODE_UNSELECT | SELMODE_DOWNTREE);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
}

// The weight runs from 0, the global fog of the settings, to 1, the alternative fog kept on the
// root. Colour, start and end follow the same weight.
TEST_F(SceneRootTest, FogWeightBlendsTheGlobalAndAlternativeFog)
{
    scenerootest::SettingsScope settings;
    // With weight 0 the alternative values must have no effect; they differ from the global ones
    // in every value checked below.
    m_scene->SetAlternativeFogParams(0.0f, Vector(0.9f, 0.8f, 0.7f, 0.0f), 50.0f, 90.0f);
    Vector color;
    float start = 0.0f;
    float end = 0.0f;
    m_scene->ComputeFog(color, start, end);
    EXPECT_EQ(color.x, 0.25f);
    EXPECT_EQ(color.z, 0.75f);
    EXPECT_EQ(start, 10.0f);
    EXPECT_EQ(end, 300.0f);

    // At weight 1 the alternative fog replaces colour and distances, but w is expected to be 1
    // although 0 was passed, so the alternative w is not taken over.
    m_scene->SetAlternativeFogParams(1.0f, Vector(0.9f, 0.8f, 0.7f, 0.0f), 50.0f, 90.0f);
    m_scene->ComputeFog(color, start, end);
    EXPECT_EQ(color.x, 0.9f);
    EXPECT_EQ(color.y, 0.8f);
    EXPECT_EQ(color.w, 1.0f);
    EXPECT_EQ(start, 50.0f);
    EXPECT_EQ(end, 90.0f);

    // Halfway, x is 0.25 * 0.5 + 0.75 * 0.5 = 0.5 and the start is 10 * 0.5 + 30 * 0.5 = 20.
    m_scene->SetAlternativeFogParams(0.5f, Vector(0.75f, 0.0f, 0.0f, 0.0f), 30.0f, 100.0f);
    m_scene->ComputeFog(color, start, end);
    EXPECT_FLOAT_EQ(color.x, 0.5f);
    EXPECT_FLOAT_EQ(start, 20.0f);
}

TEST_F(SceneRootTest, BackgroundBlendsByTheRootBlendValue)
{
    scenerootest::SettingsScope settings;
    Vector color;
    m_scene->GetBackgroundColor(color);
    EXPECT_EQ(color.x, 1.0f) << "no blend: the first colour";
    EXPECT_EQ(color.z, 0.0f);

    // A finished blend to 0.25 on channel 0.
    m_scene->blend[0].active = 1;
    // With no duration the blend is at its target at once, so the test needs no clock.
    m_scene->blend[0].duration = 0.0f;
    m_scene->blend[0].target = 0.25f;
    m_scene->GetBackgroundColor(color);
    // The blend value is the share of the first colour: x is 1 * 0.25 = 0.25, z is 1 * 0.75 = 0.75
    // from the second colour, and w is 1 * 0.25 = 0.25.
    EXPECT_FLOAT_EQ(color.x, 0.25f);
    EXPECT_FLOAT_EQ(color.z, 0.75f);
    EXPECT_FLOAT_EQ(color.w, 0.25f);
}

TEST_F(SceneRootTest, SavedBlockRoundTripsByteForByte)
{
    // The size is part of the saved format. Three leading bytes and the 120 bytes of light record
    // written in the next test leave 28, the room that seven fog floats take: weight, four of
    // colour, start and end.
    EXPECT_EQ(CScene::kBlockSize, 151);
    m_scene->flagA = 7;
    m_scene->SkyEnabled = 0;
    m_scene->light.color[1] = 0.5f;
    m_scene->light.effectiveRange = 42.0f;
    m_scene->light.spotExponent = 3.0f;
    m_scene->light.farRange = 31.0f;
    m_scene->light.position[3] = 0.0f;
    m_scene->SetAlternativeFogParams(0.3f, Vector(0.1f, 0.2f, 0.3f, 1.0f), -5.0f, 1e6f);
    uint8_t first[CScene::kBlockSize] = {};
    m_scene->StoreBlock(first);
    // Byte 0 is flagA and byte 2 SkyEnabled; byte 1 comes from a value this test does not set.
    EXPECT_EQ(first[0], 7);
    EXPECT_EQ(first[1], 1);
    EXPECT_EQ(first[2], 0);

    CScene loaded;
    // The defaults are checked before loading, so the 0 found in SkyEnabled later must have come
    // from the block.
    EXPECT_EQ(loaded.SkyEnabled, 1);
    EXPECT_EQ(loaded.light.spotCutoff, 180.0f);
    EXPECT_EQ(loaded.light.constantAttenuation, 1.0f);
    loaded.LoadBlock(first);
    uint8_t second[CScene::kBlockSize] = {};
    loaded.StoreBlock(second);
    // Comparing the bytes also covers values without a check of their own. A value that StoreBlock
    // left out would match on both sides, which is why single fields are read back as well.
    EXPECT_EQ(std::memcmp(first, second, sizeof(first)), 0);
    EXPECT_EQ(loaded.SkyEnabled, 0);
    EXPECT_EQ(loaded.light.effectiveRange, 42.0f);
    EXPECT_EQ(loaded.light.spotExponent, 3.0f);
    EXPECT_EQ(loaded.light.farRange, 31.0f);
    EXPECT_EQ(loaded.fogEnd, 1e6f);
    EXPECT_EQ(loaded.fogColor[2], 0.3f);
}

// A block written before the record kept exponent and ranges: colour, attenuation, range,
// cone, model and flags sit where they always did, and the slots that held the specular
// and ambient colours and the outer cone read as nothing.
TEST_F(SceneRootTest, BlocksOfTheEarlierRecordLayoutStillLoad)
{
    uint8_t block[CScene::kBlockSize] = {};
    block[0] = 1;
    block[2] = 1;
    uint8_t* record = block + 3;
    // The position in this array gives the byte offset, four per entry: range is entry 23 and so
    // lands at byte 92 of the record.
    const float earlier[] = {
        10, 20, 30, 1,     // position
        0, -1, 0, 0,       // direction
        0.5f, 0.25f, 1, 1, // colour
        0, 0, 0, 1,        // specular, now exponent, near, far and an unused word
        0, 0, 0, 1,        // ambient
        0.75f, 0, 0.125f,  // c, l, q
        88.0f,             // range
        45.0f,             // cone
        50.0f, 0.9f, 0.8f  // outer cone, falloff, intensity
    };
    // The record begins at byte 3 and is not aligned for floats, hence the copy by bytes. The 28
    // floats fill 112 bytes, so the model follows at 112.
    for (size_t i = 0; i < sizeof(earlier) / sizeof(earlier[0]); ++i)
        std::memcpy(record + 4 * i, &earlier[i], 4);
    const int32_t model = 1, flags = 0x13;
    std::memcpy(record + 112, &model, 4);
    std::memcpy(record + 116, &flags, 4);
    CScene loaded;
    loaded.LoadBlock(block);
    EXPECT_EQ(loaded.light.position[2], 30.0f);
    EXPECT_EQ(loaded.light.direction[1], -1.0f);
    EXPECT_EQ(loaded.light.color[1], 0.25f);
    // Exponent, near and far read the three zeros of the old specular colour; its fourth value, 1,
    // falls on the unused word.
    EXPECT_EQ(loaded.light.spotExponent, 0.0f);
    EXPECT_EQ(loaded.light.nearRange, 0.0f);
    EXPECT_EQ(loaded.light.farRange, 0.0f);
    EXPECT_EQ(loaded.light.constantAttenuation, 0.75f);
    EXPECT_EQ(loaded.light.quadraticAttenuation, 0.125f);
    EXPECT_EQ(loaded.light.effectiveRange, 88.0f);
    EXPECT_EQ(loaded.light.spotCutoff, 45.0f);
    EXPECT_EQ(loaded.light.lightModel, 1);
    EXPECT_EQ(loaded.light.flags, 0x13);
    // Written again, the unused slots hold zeros.
    uint8_t again[CScene::kBlockSize] = {};
    loaded.StoreBlock(again);
    // Bytes 100 to 111 of the record held 50, 0.9 and 0.8 when loaded. Zeros here show that the
    // old values are dropped and not carried along.
    EXPECT_EQ(std::memcmp(again + 3 + 100, std::vector<uint8_t>(12, 0).data(), 12), 0);
}

TEST(SceneRootChunkTest, BlockChunkRoundTripsThroughASavegameFile)
{
    const ChunkSaverScope chunks;
    const TempFolder folder("sceneroot");
    ASSERT_TRUE(folder.Made());
    // Both roots live on the stack and are built and serialized while no manager is current.
    CObjectManager* savedManager = gObjectManager;
    gObjectManager = nullptr;
    const std::string path = (folder.Path() / "blk1.chunks").string();
    CScene saved;
    saved.SkyEnabled = 0;
    saved.flagA = 3;
    saved.light.color[0] = 0.125f;
    saved.SetAlternativeFogParams(0.75f, Vector(0.5f, 0.25f, 1.0f, 1.0f), 12.0f, 480.0f);
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_WRITE, path.c_str(), nullptr, nullptr));
    // Serialize serves both directions; the mode in which gChunkSaver was opened decides whether
    // it writes or reads.
    saved.Serialize(0);
    EXPECT_TRUE(gChunkSaver.Close());

    CScene loaded;
    ASSERT_TRUE(gChunkSaver.Open(ChunkSaver::MODE_READ, path.c_str(), nullptr, nullptr));
    loaded.Serialize(0);
    gChunkSaver.Close();
    // The buffers are not cleared, so the comparison relies on StoreBlock filling all 151 bytes.
    uint8_t first[CScene::kBlockSize];
    uint8_t second[CScene::kBlockSize];
    saved.StoreBlock(first);
    loaded.StoreBlock(second);
    EXPECT_EQ(std::memcmp(first, second, sizeof(first)), 0);
    EXPECT_EQ(loaded.SkyEnabled, 0);
    EXPECT_EQ(loaded.fogWeight, 0.75f);
    EXPECT_EQ(loaded.light.color[0], 0.125f);
    gObjectManager = savedManager;
}
