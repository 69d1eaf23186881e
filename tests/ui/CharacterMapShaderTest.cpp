// The character window, the map window's enemy indicators and the shader element: camera
// choice and field of view, the one-second sine blend and its way round through 0, the
// window's alpha and light reaching the drawn objects, a deleted character; indicators
// placed on the map, gated by the distance and edge fades; the shader element's material,
// parameters by name and stored values.
#include "../render/PlainShader.h"
#include "../render/TgaBytes.h"
#include "TestFiles.h"
#include "UiRenderSupport.h"
#include "UiScriptFixture.h"
#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/FileSystem.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacters.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/HardwareShaderParamPackage.h"
#include "render/Material.h"
#include "render/MeshMaterial.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "scene/FrameClock.h"
#include "scene/LightSource.h"
#include "scene/ObjectManager.h"
#include "ui/UserInterfaceCharacterWindow.h"
#include "ui/UserInterfaceElementShader.h"
#include "ui/UserInterfaceHWMapWindow.h"
#include "ui/UserInterfacePicture.h"
#include "world/LightSelection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace charactermapshadertest
{
// A mesh object that writes down how it was asked to draw and under which light.
class WatchedMesh : public CMeshObject
{
public:
    // The light set is a global that the window fills only for its draw, so the values are copied
    // here instead of being read after Draw, when its count is back to 0.
    void Render(int32_t drawKind, int32_t) override
    {
        passes.push_back(drawKind);
        ambient = Vector(gCurrentLightSet.ambient[0], gCurrentLightSet.ambient[1],
                         gCurrentLightSet.ambient[2], gCurrentLightSet.ambient[3]);
        lights = gCurrentLightSet.count;
        // Entry 0 is read only when a light is present; with none, direction keeps the value of an
        // earlier pass.
        if (lights > 0)
            direction =
                CVector3(gCurrentLightSet.lights[0]->direction[0], gCurrentLightSet.lights[0]->direction[1],
                         gCurrentLightSet.lights[0]->direction[2]);
        // The window's alpha reaches the mesh through this blend value: a window colour with alpha
        // 0.5 is expected to read back as 0.5.
        visibility = GetBlendValue(2);
    }
    std::vector<int32_t> passes;
    Vector ambient;
    int32_t lights = 0;
    CVector3 direction;
    // Starts below the 0 to 1 alpha range, so a mesh that was not drawn can't pass for a fully
    // faded one.
    float visibility = -1.0f;
};

// A character with a small box around its origin.
class MapCharacter : public CBaseCharacterObject
{
public:
    // A fixed box means the map tests can place characters without giving them a mesh template.
    void GetMyBoundingBox(CBoundingBox& box) override
    {
        box.Set(CVector3(-1.0f, -1.0f, -1.0f), CVector3(1.0f, 1.0f, 1.0f));
    }
};

// An indicator that records where it is drawn instead of drawing.
class RecordingIndicator : public CLEUserInterfacePicture
{
public:
    // The map window moves one indicator from character to character, so position and rotation are
    // copied at each call; the next character overwrites them. The base Render is not called, so
    // no texture or device is needed.
    void Render(const CVector2&, const UIClipRect&) override
    {
        drawn.push_back({GetPosition().x, GetPosition().y, Rotation()});
    }
    struct Drawn
    {
        float x, y, rotation;
    };
    std::vector<Drawn> drawn;
};

// Drops the fourth component of a pose's rotation and keeps the three angles, in degrees.
CVector3 AnglesOf(const Vector& rotation)
{
    return CVector3(rotation.x, rotation.y, rotation.z);
}
} // namespace charactermapshadertest

using charactermapshadertest::MapCharacter;
using charactermapshadertest::RecordingIndicator;
using charactermapshadertest::WatchedMesh;

// Gives the window a watched mesh whose template has four cameras. Front and Side differ in
// position, angle and size, so a blend between them moves every part of the pose; Late and Early
// differ only in their y angle, 350 against 10 degrees, for the wrap through 0. The globals
// replaced in SetUp are put back in TearDown.
class CharacterWindowTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        m_globals = std::make_unique<UiRenderGlobals>();
        ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(1024, 768)), 0);
        m_savedGlobal = gEngineGlobals.GlobalFeel;
        // The fallback field of view in degrees: a camera chosen with fov 0 takes this 50.
        m_globalFeel.TPP_FOV = 50.0f;
        gEngineGlobals.GlobalFeel = &m_globalFeel;
        m_savedObjects = gObjectManager;
        gObjectManager = nullptr;
        meshTemplate = std::make_unique<CMeshTemplate>(1, "windowed", nullptr);
        // Camera positions are offsets from the character: with the character at x 100, Side's x
        // of 10 gives a pose at x 110. The size becomes the pose's zoom when the caller passes
        // zoom 0, and target[1] its y rotation in degrees.
        CAssociatedCamera* front = meshTemplate->AddAssociatedCamera("Front");
        front->position[2] = 10.0f;
        front->size = 2.0f;
        CAssociatedCamera* side = meshTemplate->AddAssociatedCamera("Side");
        side->position[0] = 10.0f;
        side->target[1] = 90.0f;
        side->size = 4.0f;
        CAssociatedCamera* late = meshTemplate->AddAssociatedCamera("Late");
        late->target[1] = 350.0f;
        CAssociatedCamera* early = meshTemplate->AddAssociatedCamera("Early");
        early->target[1] = 10.0f;
        character = std::make_unique<WatchedMesh>();
        character->objectTemplate = meshTemplate.get();
    }
    void TearDown() override
    {
        // The mesh points at a template that the fixture owns, so the link is cut and the mesh
        // destroyed before the template. The test that deletes the character itself leaves a null
        // pointer here, hence the check.
        if (character)
            character->objectTemplate = nullptr;
        character.reset();
        meshTemplate.reset();
        gObjectManager = m_savedObjects;
        gEngineGlobals.GlobalFeel = m_savedGlobal;
        CloseEngineCore();
        rCreateMatrixStacks();
        m_globals.reset();
        UiScriptTest::TearDown();
    }

    std::unique_ptr<CMeshTemplate> meshTemplate;
    std::unique_ptr<WatchedMesh> character;

private:
    std::unique_ptr<UiRenderGlobals> m_globals;
    CGlobalFeel m_globalFeel;
    CGlobalFeel* m_savedGlobal = nullptr;
    CObjectManager* m_savedObjects = nullptr;
};

TEST_F(CharacterWindowTest, TheCameraTakesTheRecordAndTheFieldOfView)
{
    CLEUserInterfaceCharacterWindow window;
    EXPECT_TRUE(window.DrawsIn3D());
    character->SetPosition(100.0f, 0.0f, 0.0f);
    window.SetCharacter(character.get());
    ASSERT_EQ(window.GetCharacter(), character.get());

    struct Case
    {
        // Names are matched without regard to case: "front" and "SIDE" find the records Front and
        // Side.
        const char* name;
        // A 0 means not given: fov then comes from TPP_FOV and zoom from the record's size. So
        // "front" with 0 and 0 expects 50 degrees and zoom 2, while "SIDE" with zoom 7 overrides
        // the record's 4.
        float fov, zoom;
        float expectedFovDegrees, expectedZoom;
        CVector3 position;
    };
    const Case cases[] = {
        {"front", 0.0f, 0.0f, 50.0f, 2.0f, {100, 0, 10}},
        {"Front", 45.0f, 0.0f, 45.0f, 2.0f, {100, 0, 10}},
        {"SIDE", 0.0f, 7.0f, 50.0f, 7.0f, {110, 0, 0}},
    };
    for (const Case& c : cases)
    {
        window.SetAssociatedCamera(c.name, c.fov, c.zoom);
        ASSERT_TRUE(window.HasCamera()) << c.name;
        // With the last argument left out the switch is immediate, so the pose can be checked
        // without advancing a clock.
        EXPECT_FALSE(window.IsBlending());
        const UICharacterCameraPose& pose = window.GetCurrentCamera();
        // The pose holds its field of view in radians although the setter takes degrees.
        EXPECT_NEAR(pose.fov, c.expectedFovDegrees * kPi / 180.0f, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(pose.zoom, c.expectedZoom) << c.name;
        EXPECT_NEAR(pose.position.x, c.position.x, 1e-3f) << c.name;
        EXPECT_NEAR(pose.position.z, c.position.z, 1e-3f) << c.name;
    }
    EXPECT_NEAR(window.GetCurrentCamera().rotation.y, 90.0f, 1e-3f);

    // Extra angles join the record's at the next choice.
    window.SetCameraRotation(0.0f, 30.0f, 0.0f);
    // SetCameraRotation only stores the angles. The current pose stays at 90 until
    // SetAssociatedCamera builds a new one, which then gives 90 + 30 = 120.
    EXPECT_NEAR(window.GetCurrentCamera().rotation.y, 90.0f, 1e-3f);
    window.SetAssociatedCamera("Side");
    EXPECT_NEAR(window.GetCurrentCamera().rotation.y, 120.0f, 1e-3f);

    // A missing name leaves no camera; no character, no camera either.
    window.SetAssociatedCamera("Back");
    EXPECT_FALSE(window.HasCamera());
    window.SetAssociatedCamera("Front");
    // Taking the character away leaves the pose alone. Only the next SetAssociatedCamera, which
    // has no template left to search, drops the camera.
    window.SetCharacter(nullptr);
    EXPECT_TRUE(window.HasCamera()) << "the camera stays with the character gone";
    window.SetAssociatedCamera("Front");
    EXPECT_FALSE(window.HasCamera());

    // Only meshes are taken.
    CBaseObject plain;
    // An object of the wrong kind is not an error; the window simply ends up without a character.
    window.SetCharacter(&plain);
    EXPECT_EQ(window.GetCharacter(), nullptr);
}

TEST_F(CharacterWindowTest, ASwitchBlendsOverOneSecondWithTheSineEase)
{
    CLEUserInterfaceCharacterWindow window;
    character->SetPosition(0.0f, 0.0f, 0.0f);
    window.SetCharacter(character.get());
    // A blend takes its start time from this clock at the moment of the switch, so it must be set
    // before the call that passes false.
    gFrameClock.CurrentFrameTime = CGameTime(10.0);
    window.SetAssociatedCamera("Front", 40.0f, 2.0f);
    // Passing false as the last argument asks for a blend from the current pose instead of a jump.
    window.SetAssociatedCamera("Side", 60.0f, 4.0f, false);
    ASSERT_TRUE(window.IsBlending());

    struct Case
    {
        double t;
        float f;
    };
    // f is (1 - cos(pi t)) / 2. At t = 0.25 that is (1 - 0.7071) / 2 = 0.1464, so x has moved from
    // 0 to 1.464, z from 10 to 8.536 and the field of view from 40 to about 42.9 degrees.
    const Case cases[] = {{0.0, 0.0f}, {0.25, 0.1464466f}, {0.5, 0.5f}, {0.75, 0.8535534f}, {1.0, 1.0f}};
    for (const Case& c : cases)
    {
        window.UpdateCameraBlend(CGameTime(10.0 + c.t));
        const UICharacterCameraPose& pose = window.GetCurrentCamera();
        EXPECT_NEAR(pose.position.x, 10.0f * c.f, 1e-3f) << c.t;
        EXPECT_NEAR(pose.position.z, 10.0f * (1.0f - c.f), 1e-3f) << c.t;
        EXPECT_NEAR(pose.rotation.y, 90.0f * c.f, 1e-2f) << c.t;
        EXPECT_NEAR(pose.fov, (40.0f + 20.0f * c.f) * (kPi / 180.0f), 1e-5f) << c.t;
        EXPECT_NEAR(pose.zoom, 2.0f + 2.0f * c.f, 1e-4f) << c.t;
        // This holds for t = 1.0 too: the update at exactly one second still writes the final
        // pose, and the blend ends only with an update past it.
        EXPECT_TRUE(window.IsBlending()) << c.t;
    }
    window.UpdateCameraBlend(CGameTime(11.001));
    EXPECT_FALSE(window.IsBlending());
    EXPECT_NEAR(window.GetCurrentCamera().position.x, 10.0f, 1e-3f) << "stays as last blended";

    // The system clock when asked for.
    window.UseGameSystemTime(true);
    // Far from the frame time of 10, so a start time taken from the wrong clock would show. Half a
    // second later f is 0.5 and x lies midway between Side's 10 and Front's 0.
    gFrameClock.CurrentSystemTime = CGameTime(500.0);
    window.SetAssociatedCamera("Front", 0.0f, 0.0f, false);
    window.UpdateCameraBlend(CGameTime(500.5));
    EXPECT_NEAR(window.GetCurrentCamera().position.x, 5.0f, 1e-3f);
    // A second switch during a blend starts from the pose reached so far.
    window.SetAssociatedCamera("Side", 0.0f, 0.0f, false);
    // The system clock still reads 500, so this is the start of the new blend with f = 0. The
    // expected 5 is the pose reached before; starting from Front's record would give 0 instead.
    window.UpdateCameraBlend(CGameTime(500.0));
    EXPECT_NEAR(window.GetCurrentCamera().position.x, 5.0f, 1e-3f);
}

TEST_F(CharacterWindowTest, AnglesBlendTheShortWayRoundThroughZero)
{
    CLEUserInterfaceCharacterWindow window;
    window.SetCharacter(character.get());
    gFrameClock.CurrentFrameTime = CGameTime(1.0);
    window.SetAssociatedCamera("Late");
    EXPECT_NEAR(window.GetCurrentCamera().rotation.y, 350.0f, 1e-3f);
    window.SetAssociatedCamera("Early", 0.0f, 0.0f, false);
    // Half a second in, f is 0.5. The short way from 350 to 10 passes 360 here, while plain
    // interpolation would give 180.
    window.UpdateCameraBlend(CGameTime(1.5));
    // Folds a full turn to 0, because the blended angle may run past 360 rather than restart.
    const float y = std::fmod(charactermapshadertest::AnglesOf(window.GetCurrentCamera().rotation).y, 360.0f);
    EXPECT_NEAR(y, 0.0f, 1e-2f) << window.GetCurrentCamera().rotation.y;
}

TEST_F(CharacterWindowTest, DrawingLightsAndFadesTheCharacterWithTheWindow)
{
    CLEUserInterfaceCharacterWindow window;
    window.SetSize(100.0f, 100.0f);
    window.SetCharacter(character.get());
    window.SetAssociatedCamera("Front");
    window.SetAmbient(0.2f, 0.4f, 0.6f);
    window.SetLightColor(1.0f, 0.5f, 0.25f);
    window.SetLightDir(0.0f, 90.0f, 0.0f);
    window.SetColor(1.0f, 1.0f, 1.0f, 0.5f);
    // Draw may change the template's shadow kind while it works, so a nonzero value is set to make
    // a missing restore visible.
    meshTemplate->Dynamic_shadow = 1;
    window.Draw();
    // Without RenderChildren one Draw makes exactly one pass over the character.
    ASSERT_EQ(character->passes, std::vector<int32_t>{21});
    EXPECT_FLOAT_EQ(character->ambient.x, 0.2f);
    EXPECT_FLOAT_EQ(character->ambient.y, 0.4f);
    EXPECT_FLOAT_EQ(character->ambient.z, 0.6f);
    // SetAmbient takes three values; the fourth reaches the light set as 1, independent of the
    // window's alpha of 0.5.
    EXPECT_FLOAT_EQ(character->ambient.w, 1.0f);
    EXPECT_EQ(character->lights, 1);
    // The light turns a quarter about y: its direction is the x axis.
    EXPECT_NEAR(std::fabs(character->direction.x), 1.0f, 1e-5f);
    EXPECT_NEAR(character->direction.z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(character->visibility, 0.5f);
    EXPECT_EQ(window.GetLight().color[1], 0.5f);
    EXPECT_EQ(meshTemplate->Dynamic_shadow, 1) << "the shadow kind comes back";
    // The light set is shared by other drawing, so an entry left behind would light whatever is
    // drawn next.
    EXPECT_EQ(gCurrentLightSet.count, 0) << "nothing keeps the window's light";

    // Without a camera nothing is drawn.
    character->passes.clear();
    window.SetAssociatedCamera("Nowhere");
    window.Draw();
    EXPECT_TRUE(character->passes.empty());
}

TEST_F(CharacterWindowTest, RenderChildrenDrawsTheWholeHierarchy)
{
    CLEUserInterfaceCharacterWindow window;
    window.SetSize(64.0f, 64.0f);
    window.SetCharacter(character.get());
    window.SetAssociatedCamera("Front");
    auto* mounted = new WatchedMesh();
    character->AddChild(mounted);
    window.Draw();
    // The passes are counted over both draws: the character goes from 1 to 2, while the mounted
    // mesh gets its first only once children are switched on.
    EXPECT_EQ(character->passes.size(), 1u);
    EXPECT_TRUE(mounted->passes.empty()) << "without render children only the character";
    window.RenderChildren(true);
    window.Draw();
    EXPECT_EQ(character->passes.size(), 2u);
    EXPECT_EQ(mounted->passes, std::vector<int32_t>{21});
    // The child is a plain allocation, so it is unhooked from the character first and then deleted
    // by the test.
    character->RemoveChild(mounted);
    delete mounted;
}

TEST_F(CharacterWindowTest, DeletingTheCharacterNeverCrashes)
{
    // Tries the script forms of the setters: SetZRange without arguments and then with 2 and 50,
    // which stay; rotation as three numbers or as one vector; nil objects; and RenderChildren
    // without an argument, which switches it on. The last call chooses a camera while there is no
    // character.
    Run("w = CLEUserInterfaceCharacterWindow:new() w:SetZRange() w:SetZRange(2, 50) "
        "w:SetCameraRotation(1, 2, 3) w:SetCameraRotation(CVector3:instance(4, 5, 6)) w:SetAmbient(0.1, 0.2, "
        "0.7) "
        "w:SetLightColor(1, 1, 0) w:SetLightDir(10, 20, 30) w:UseGameSystemTime(1) w:RenderChildren() "
        "w:SetCharacter(nil) w:InvalidateObject(nil) w:SetAssociatedCamera('Front')");
    auto* window = Global<CLEUserInterfaceCharacterWindow>("w");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetNear(), 2.0f);
    EXPECT_EQ(window->GetFar(), 50.0f);
    EXPECT_FLOAT_EQ(window->GetAmbient().z, 0.7f);
    EXPECT_EQ(window->GetLightDirection().y, 20.0f);
    EXPECT_TRUE(window->UsesGameSystemTime());
    EXPECT_TRUE(window->RendersChildren());

    window->SetSize(50.0f, 50.0f);
    window->SetCharacter(character.get());
    window->SetAssociatedCamera("Front");
    // Deletes the character while the window still refers to it. The test does not call
    // InvalidateObject, so the reference has to be dropped by the deletion itself; the Draw and
    // the camera choice that follow must cope with having no character.
    character->objectTemplate = nullptr;
    character.reset();
    EXPECT_EQ(window->GetCharacter(), nullptr);
    window->Draw();
    window->SetAssociatedCamera("Front");
    EXPECT_FALSE(window->HasCamera());

    // InvalidateObject forgets only its own character.
    auto other = std::make_unique<WatchedMesh>();
    auto kept = std::make_unique<WatchedMesh>();
    window->SetCharacter(kept.get());
    window->InvalidateObject(other.get());
    EXPECT_EQ(window->GetCharacter(), kept.get());
    window->InvalidateObject(kept.get());
    EXPECT_EQ(window->GetCharacter(), nullptr);
    // The script object owns the window, so the pointer fetched by Global must not be used after
    // this.
    Run("w:delete()");
}

// --- Map window ---------------------------------------------------------------------------

class MapWindowTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        m_savedObjects = gObjectManager;
        // The enemy and player lists live in the object manager, so each test gets a new one that
        // holds only the characters it adds.
        manager = std::make_unique<CObjectManager>();
        gObjectManager = manager.get();
        player = Add(0.0f, 0.0f, true);
    }
    void TearDown() override
    {
        // The characters are destroyed while the manager they were listed with still exists; the
        // old global comes back last.
        characters.clear();
        manager.reset();
        gObjectManager = m_savedObjects;
        UiScriptTest::TearDown();
    }

    // Creates a character at height 0 and lists it; a player goes into both lists. The fixture
    // keeps ownership, and the returned pointer stays valid as the vector grows because only the
    // unique_ptrs move.
    MapCharacter* Add(float x, float z, bool isPlayer = false)
    {
        auto character = std::make_unique<MapCharacter>();
        character->SetPosition(x, 0.0f, z);
        if (isPlayer)
            AddToPlayerCharactersList(*manager, character.get());
        AddToCharactersList(*manager, character.get());
        characters.push_back(std::move(character));
        return characters.back().get();
    }

    std::unique_ptr<CObjectManager> manager;
    std::vector<std::unique_ptr<MapCharacter>> characters;
    MapCharacter* player = nullptr;

private:
    CObjectManager* m_savedObjects = nullptr;
};

TEST_F(MapWindowTest, IndicatorsLandOnTheMapAndFadesOnlyGateThem)
{
    CLEUserInterfaceHWMapWindow map;
    RecordingIndicator indicator;
    // The scale first: a picture's scale sets its size from its texture.
    indicator.SetScale(1.0f);
    indicator.SetSize(4.0f, 4.0f);
    const CVector2 mapSize(100.0f, 100.0f);
    // An explicit centre takes the place of the player's position. Both are the origin here, so
    // map offsets equal world coordinates.
    const CVector3 centre(0.0f, 0.0f, 0.0f);
    struct Case
    {
        const char* what;
        float x, z;
        // With fadeWidth 3, x = 48 lands at 98, 2 inside the edge, and is drawn; x = 50 lands on
        // 100 and is faded out. With edgeMargin 6, x = 45 lands at 95, only 5 from the edge, and
        // is dropped. With fadeWidth 0 only the size counts: 101 still overlaps the map by half of
        // the 4-wide indicator, 103 does not.
        float fadeWidth, edgeMargin, nearDistance, farDistance;
        // For distances 10 and 20, a target 30 away is dropped, while one at 15 is partly faded
        // but keeps its full position on the map.
        bool drawn;
        // Read only when drawn is true; the other cases hold zeros.
        float mapX, mapY;
    };
    // Origin (50, 50), scale 1, no rotation: world x and z map to 50 + x and 50 + z.
    const Case cases[] = {
        {"inside", 10, 20, 3, 0, 0, 0, true, 60, 70},
        {"far distance 0: no distance fade", 40, 0, 3, 0, 0, 0, true, 90, 50},
        {"two units inside the edge", 48, 0, 3, 0, 0, 0, true, 98, 50},
        {"on the edge", 50, 0, 3, 0, 0, 0, false, 0, 0},
        {"beyond the edge with fades off", 51, 0, 0, 0, 0, 0, true, 101, 50},
        {"beyond half the indicator", 53, 0, 0, 0, 0, 0, false, 0, 0},
        {"inside the margin", 45, 0, 3, 6, 0, 0, false, 0, 0},
        {"beyond the far distance", 30, 0, 3, 0, 10, 20, false, 0, 0},
        {"between near and far", 15, 0, 3, 0, 10, 20, true, 65, 50},
    };
    for (const Case& c : cases)
    {
        // One enemy per case, removed again at the end of the turn, so each count belongs to that
        // case alone.
        MapCharacter* target = Add(c.x, c.z);
        indicator.drawn.clear();
        // Setting the scale back after each call sizes an untextured picture to 0.
        indicator.SetSize(4.0f, 4.0f);
        map.RenderEnemyIndicators(CVector2(50.0f, 50.0f), 1.0f, 0.0f, 1.0f, &indicator, mapSize, 0.0f,
                                  c.fadeWidth, c.edgeMargin, &centre, c.nearDistance, c.farDistance);
        // The player is in the characters list as well and stands at the centre, so a count of 1
        // also shows that the player is skipped.
        ASSERT_EQ(indicator.drawn.size(), c.drawn ? 1u : 0u) << c.what;
        if (c.drawn)
        {
            EXPECT_NEAR(indicator.drawn[0].x, c.mapX, 1e-3f) << c.what;
            EXPECT_NEAR(indicator.drawn[0].y, c.mapY, 1e-3f) << c.what;
            // Facing +z: angleOffset + 180.
            EXPECT_NEAR(indicator.drawn[0].rotation, 180.0f, 1e-3f) << c.what;
        }
        // Unlisted before the erase below destroys it; otherwise the manager would keep a pointer
        // to a dead character for the next case.
        RemoveFromCharactersList(*manager, target);
        std::erase_if(characters, [&](const auto& owned) { return owned.get() == target; });
    }
}

TEST_F(MapWindowTest, ScriptsReachTheIndicatorsAndNilVectorsAreRefused)
{
    Add(10.0f, 0.0f);
    // The nil origin must raise a script error instead of reaching the drawing code. The two valid
    // calls, one with the fade arguments and centre and one without, must both return, since the
    // note 'drawn' comes after them.
    Run("m = CLEUserInterfaceHWMapWindow:new() p = CLEUserInterfacePicture:new() "
        "note(fails(m.RenderEnemyIndicators, m, nil, 1, 0, 1, p, CVector2:instance(100, 100), 0)) "
        "m:RenderEnemyIndicators(CVector2:instance(50, 50), 1, 0, 1, p, CVector2:instance(100, 100), 0, 3, "
        "0, "
        "CVector3:instance(0, 0, 0), 0, 0) "
        "m:RenderEnemyIndicators(CVector2:instance(50, 50), 1, 0, 1, p, CVector2:instance(100, 100), 0) "
        "note('drawn') p:delete() m:delete()");
    const std::string log = TakeLog();
    EXPECT_NE(log.find("error (nil passed as reference)"), std::string::npos) << log;
    EXPECT_NE(log.find("drawn"), std::string::npos) << log;
}

TEST_F(MapWindowTest, HiddenCharactersThePlayerAndNoCentreDrawNothing)
{
    CLEUserInterfaceHWMapWindow map;
    RecordingIndicator indicator;
    indicator.SetScale(2.0f);
    indicator.SetSize(4.0f, 4.0f);
    MapCharacter* hidden = Add(5.0f, 5.0f);
    hidden->Hide(true, false);
    Add(-5.0f, 0.0f);
    // Without a centre the first player character stands in the middle; it is not drawn.
    player->SetPosition(10.0f, 0.0f, 0.0f);
    // The second and third arguments are the cosine and sine of the map's rotation, here 0 and 1
    // for a quarter turn, followed by the scale of 2. The enemy is at dx = -5 - 10 = -15 and dz =
    // 0, so X = 50 and Y = 2 * 15 + 50 = 80. The angle offset of 90 gives a rotation of 90 + 180 =
    // 270.
    map.RenderEnemyIndicators(CVector2(50.0f, 50.0f), 0.0f, 1.0f, 2.0f, &indicator, CVector2(100.0f, 100.0f),
                              90.0f);
    ASSERT_EQ(indicator.drawn.size(), 1u);
    // Rotated a quarter: X = 2 (sine dz) + 50, Y = 2 (-sine dx) + 50.
    EXPECT_NEAR(indicator.drawn[0].x, 50.0f, 1e-3f);
    EXPECT_NEAR(indicator.drawn[0].y, 80.0f, 1e-3f);
    EXPECT_NEAR(indicator.drawn[0].rotation, 270.0f, 1e-3f);
    // The indicator belongs to the caller, so its scale must be the same after the call as before.
    EXPECT_EQ(indicator.GetScale(), 2.0f);

    // With no centre passed and no player listed there is nothing to measure from, so the visible
    // enemy is not drawn either.
    RemoveFromPlayerCharactersList(*manager, player);
    indicator.drawn.clear();
    map.RenderEnemyIndicators(CVector2(50.0f, 50.0f), 1.0f, 0.0f, 1.0f, &indicator, CVector2(100.0f, 100.0f),
                              0.0f);
    EXPECT_TRUE(indicator.drawn.empty());
}

// --- Shader element ---------------------------------------------------------------------

TEST_F(UiScriptTest, ShaderElementKeepsItsMaterialParametersAndValues)
{
    const char* shaderName = "UiElementShaderTestShader";
    // The parameter "Level" sits in float slot 2, which is why the checks below read floats[2].
    CHardwareShader* shader = PlainShaderWithFloat(shaderName, "Level", 2);
    ASSERT_NE(shader, nullptr);

    Run("s = CLEUserInterfaceElementShader:new() s:SetShaderParameter('Level', '5') "
        "s:SetTextureTiling(2, 3) s:SetTimeScale(0.5, 7)");
    auto* element = Global<CLEUserInterfaceElementShader>("s");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetMaterial(), nullptr) << "a parameter without a shader does nothing";
    EXPECT_EQ(element->GetTilingU(), 2.0f);
    EXPECT_EQ(element->GetTilingV(), 3.0f);
    EXPECT_EQ(element->GetTimeScale(), 0.5f);
    EXPECT_EQ(element->GetTimeValue(), 7.0f);
    // Calling without arguments restores the defaults: tiling 1 by 1, time scale 1 and time value
    // 0.
    Run("s:SetTextureTiling() s:SetTimeScale()");
    EXPECT_EQ(element->GetTilingU(), 1.0f);
    EXPECT_EQ(element->GetTilingV(), 1.0f);
    EXPECT_EQ(element->GetTimeScale(), 1.0f);
    EXPECT_EQ(element->GetTimeValue(), 0.0f);

    // The text '2.5' is converted to a float for "Level"; a name the shader does not have is
    // ignored and leaves the other values alone.
    Run(std::string("s:SetShader('") + shaderName +
        "') s:SetShaderParameter('Level', '2.5') "
        "s:SetShaderParameter('Missing', '9')");
    ASSERT_NE(element->GetMaterial(), nullptr);
    EXPECT_EQ(element->GetMaterial()->GetShader(), shader);
    EXPECT_EQ(element->GetPackage()->GetShader(), shader);
    // One call must update both copies, the package's parameters and those stored in the material.
    EXPECT_FLOAT_EQ(element->GetPackage()->GetParameters().floats[2], 2.5f);
    EXPECT_FLOAT_EQ(element->GetMaterial()->parameters.floats[2], 2.5f);
    // A new shader starts from fresh defaults.
    Run(std::string("s:SetShader('") + shaderName + "')");
    // Setting a shader resets the parameters even when it is the same one: 2.5 is back to 0. The
    // material is fetched again rather than kept from before the call.
    EXPECT_FLOAT_EQ(element->GetMaterial()->parameters.floats[2], 0.0f);
    Run("s:delete()");
}

// --- Pixels of the character window ---------------------------------------------------

// A red quad over x 0..1, y 0..1 seen by its template's camera "Portrait" 3 units in
// front of its centre, drawn in a window on the left half of a headless screen.
class CharacterWindowPixelTest : public UiPixelTest
{
protected:
    void SetUp() override
    {
        UiPixelTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would run with no screen or context.
        if (HasFatalFailure())
            return;
        m_root = MakeTempFolder("characterwindowgl");
        std::filesystem::create_directories(m_root / "system");
        // The system textures need files to load, so small white images are written under their
        // names and mounted before the texture manager registers them.
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "system" / name, Tga32(4, 4, 255, 255, 255));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        // The override points at a member of this fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedTextures = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_textures->BindSystemTextures();
        m_savedObjects = gObjectManager;
        gObjectManager = nullptr;
        ClearRenderQueue();

        quad = std::make_unique<CMeshTemplate>(1, "portrait", nullptr);
        CMeshGeometry& g = *quad->GetMeshData();
        g.AllocateVertices(4, false);
        // v % 2 gives x and v / 2 gives y, so vertices 0 to 3 are (0,0), (1,0), (0,1) and (1,1).
        for (int v = 0; v < 4; ++v)
            g.GetVertices()[v] = {float(v % 2), float(v / 2), 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        auto triangles = std::make_unique<uint16_t[]>(6);
        // Two triangles that share the diagonal from vertex 0 to vertex 3 and together fill the
        // square.
        const uint16_t corners[6] = {0, 1, 3, 0, 3, 2};
        std::memcpy(triangles.get(), corners, sizeof(corners));
        g.SetTriangles(2, std::move(triangles), std::make_unique<uint8_t[]>(2));
        auto* material = new CMeshMaterial("quad");
        // Covers both triangles; twoSided keeps the quad visible whichever way its corners wind.
        material->endTriangle = 2;
        material->twoSided = 1;
        g.SetMaterials(material);
        quad->BuildRenderData();
        CAssociatedCamera* camera = quad->AddAssociatedCamera("Portrait");
        camera->position[0] = 0.5f;
        camera->position[1] = 0.5f;
        camera->position[2] = 3.0f;
        object = std::make_unique<CMeshObject>();
        object->objectTemplate = quad.get();
        object->renderMatrix = Matrix::IDENTITY;
        ASSERT_TRUE(object->EnsureRenderData());
        // A constant red keeps the pixel checks independent of the window's lights and of
        // textures.
        object->KillSolidShadersAndSwitchToConstantColor(Vector(1.0f, 0.0f, 0.0f, 1.0f));
    }
    void TearDown() override
    {
        // The queue is emptied before the mesh, its template and the textures go, so no queued
        // draw can refer to them afterwards.
        ClearRenderQueue();
        if (object)
            object->objectTemplate = nullptr;
        object.reset();
        quad.reset();
        gObjectManager = m_savedObjects;
        screen.reset();
        gTextureManager = m_savedTextures;
        // SetUp can return before the manager is created, hence the check here and on the object
        // above.
        if (m_textures)
            m_textures->Shutdown();
        m_textures.reset();
        SetTextureSettingsOverride(nullptr);
        gFileSystem.UnmountDirectory("textures");
        // With an error code remove_all does not throw, so a file that can't be deleted does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
        UiPixelTest::TearDown();
    }

    // Reads one pixel and returns the lowest byte of its packed value, the red channel. A failed
    // read is reported as a test failure and gives 0.
    uint32_t Red(int x, int y)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(context.ReadPixels(x, y, 1, 1, rgba));
        return rgba.empty() ? 0 : rgba[0] & 0xFF;
    }

    std::unique_ptr<CMeshTemplate> quad;
    std::unique_ptr<CMeshObject> object;

private:
    std::filesystem::path m_root;
    CTextureSettings m_textureSettings;
    CTextureManager* m_savedTextures = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CObjectManager* m_savedObjects = nullptr;
};

TEST_F(CharacterWindowPixelTest, TheCharacterAppearsInsideTheWindowOnly)
{
    CLEUserInterfaceCharacterWindow window;
    window.SetPosition(0.0f, 0.0f);
    window.SetSize(128.0f, 96.0f);
    window.SetCharacter(object.get());
    window.SetAssociatedCamera("Portrait", 60.0f);
    ASSERT_TRUE(window.HasCamera());
    // The screen belongs to the fixture and outlives this local window, so the window is removed
    // from it at the end of the test.
    screen->Add(&window);
    RenderFrame();
    EXPECT_NE(Pixel(64, 48), '.') << "the quad in the middle of the window";
    // From 3 units away a 60 degree view spans about 3.5 units, so the quad, 1 unit wide, leaves
    // the window's corners empty.
    EXPECT_EQ(Pixel(4, 4), '.') << "the window's corner shows the background";
    EXPECT_EQ(Pixel(192, 144), '.') << "outside the window";
    EXPECT_EQ(Pixel(192, 48), '.');
    // The measured value serves as the base for the fade check below, so shading that falls short
    // of 255 does not upset the half.
    const uint32_t full = Red(64, 48);
    EXPECT_GT(full, 200u);

    // The window's alpha fades the character with it.
    window.SetColor(1.0f, 1.0f, 1.0f, 0.5f);
    RenderFrame();
    EXPECT_NEAR(double(Red(64, 48)), full * 0.5, 12.0);
    // Full alpha again, so the empty pixel checked next can only come from the missing camera.
    window.SetColor(1.0f, 1.0f, 1.0f, 1.0f);

    // Without a camera the window shows nothing.
    window.SetAssociatedCamera("Nowhere");
    RenderFrame();
    EXPECT_EQ(Pixel(64, 48), '.');
    screen->Remove(&window);
}
