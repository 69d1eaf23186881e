// A scene of a static mesh and a skinned mesh drawn on the OpenGL device through their
// render pieces and the render queue, read back pixel by pixel: each object appears in
// its colour where its render matrix places it, the skinned one in its rest pose.
#include <gtest/gtest.h>

#include "../core/ConsoleLogCapture.h"
#include "MeshDrawGlFixture.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "render/EngineCore.h"
#include "render/MeshMaterial.h"
#include "render/RenderApi.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTextureTarget.h"
#include "render/ViewCamera.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace meshdrawgltest
{
Matrix Placement(float scale, float x, float y)
{
    Matrix m = Matrix::IDENTITY;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = scale;
    m.m[3][0] = x;
    m.m[3][1] = y;
    return m;
}

class MeshDrawGlTest : public MeshDrawGlFixture
{
protected:
    // One two-sided quad over x 0..1, y 0..1; with a bone, bound 5 units off, so its rest
    // pose lies at x 5..6.
    CMeshTemplate& MakeQuadTemplate(bool skinned)
    {
        auto owned = std::make_unique<CMeshTemplate>(1, skinned ? "skinned" : "static", nullptr);
        CMeshGeometry& g = *owned->GetMeshData();
        BuildTwoSidedQuad(g, 0.0f, 1.0f);
        if (skinned)
        {
            auto nodes = std::make_unique<CMeshNode[]>(1);
            nodes[0].SetName("Bone");
            nodes[0].nodeIndex = 0;
            nodes[0].paletteIndex = 0;
            nodes[0].parentIndex = CMeshNode::kNoParent;
            nodes[0].localMatrix = Matrix::IDENTITY;
            nodes[0].restPose = DecomposeMatrix(nodes[0].localMatrix);
            nodes[0].bindMatrix = Matrix::IDENTITY;
            nodes[0].bindMatrix.m[3][0] = 5.0f;
            nodes[0].typeBits = MESH_NODE_SKIN_BONE;
            g.SetNodes(1, std::move(nodes));
            auto influences = std::make_unique<uint32_t[]>(4);
            auto spans = std::make_unique<uint32_t[]>(4);
            for (uint32_t v = 0; v < 4; ++v)
            {
                influences[v] = 16777215u << 8;
                spans[v] = v | (1u << 24);
            }
            g.SetInfluences(4, std::move(influences), std::move(spans), 1);
        }
        owned->BuildRenderData();
        return Keep(std::move(owned));
    }
};

TEST_F(MeshDrawGlTest, StaticAndSkinnedMeshesAppearWhereTheyArePlaced)
{
    // Static: x -9..-5, y -2..2. Skinned at scale 2 from -4: rest pose x 6..8, y -1..1;
    // unposed it would cover x -4..-2.
    Place(MakeQuadTemplate(false), Placement(4.0f, -9.0f, -2.0f), Vector(1.0f, 0.0f, 0.0f, 1.0f));
    CMeshTemplate& skinned = MakeQuadTemplate(true);
    ASSERT_NE(skinned.vertexBuffer, nullptr);
    CMeshGeometryVertex posed[4];
    skinned.GetMeshData()->BuildPosedVertices(posed);
    ASSERT_FLOAT_EQ(posed[0].x, 5.0f) << "the rest pose lies 5 units off";
    Place(skinned, Placement(2.0f, -4.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f, 1.0f));
    DrawFrame();

    struct Case
    {
        const char* what;
        float x, y;
        uint32_t rgb;
    };
    const Case cases[] = {
        {"static mesh", -7.0f, 0.0f, 0x0000FFu},
        {"skinned mesh in its rest pose", 7.0f, 0.0f, 0x00FF00u},
        {"where the unposed skinned quad would be", -3.0f, 0.0f, 0x000000u},
        {"between them", 2.0f, 0.0f, 0x000000u},
        {"above the skinned mesh", 7.0f, 3.0f, 0x000000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelAt(c.x, c.y), c.rgb) << c.what;
}

// --- Rendering through a camera of the template -----------------------------------------------
// A red quad over x 0..1, y 0..1 seen by the template's camera "Portrait" 3 units from its
// centre (cameras look along -z): drawn with fractions of the target, the viewport counting y from the
// bottom; a missing camera draws nothing and says so.
TEST_F(MeshDrawGlTest, ModelCameraDrawsTheObjectIntoItsShareOfTheTarget)
{
    CMeshTemplate& quad = MakeQuadTemplate(false);
    CAssociatedCamera* camera = quad.AddAssociatedCamera("Portrait");
    camera->position[0] = 0.5f;
    camera->position[1] = 0.5f;
    camera->position[2] = 3.0f;
    CMeshObject& object = Place(quad, Matrix::IDENTITY, Vector(1.0f, 0.0f, 0.0f, 1.0f));
    CRenderTextureTarget target;
    ASSERT_TRUE(target.Init(kScreen, kScreen, false, false, "modelcamera"));
    const int32_t savedShadow = quad.Dynamic_shadow = 1;
    const float savedFar = gFarPlaneDistance;
    gFarPlaneDistance = 1000.0f;

    struct Case
    {
        const char* what;
        const char* camera;
        float x, y, width, height;
        // Pixels (row 0 at the top) that must show the quad, and that must stay black.
        int coveredX, coveredY, emptyX, emptyY;
    };
    const Case cases[] = {
        {"the whole target", "portrait", 0.0f, 0.0f, 1.0f, 1.0f, 32, 32, 3, 3},
        {"the bottom-left quarter", "Portrait", 0.0f, 0.0f, 0.5f, 0.5f, 16, 48, 16, 16},
        {"the top-right quarter", "Portrait", 0.5f, 0.5f, 0.5f, 0.5f, 48, 16, 48, 48},
        {"a missing camera", "Side", 0.0f, 0.0f, 1.0f, 1.0f, -1, -1, 32, 32},
    };
    for (const Case& c : cases)
    {
        SetViewport(0, 0, kScreen, kScreen);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        ClearRenderQueue();
        FlushRenderQueue(true, false);
        const CVector3 grey(0.5f, 0.5f, 0.5f);
        object.RenderInRenderTextureTarget(&target, c.camera, c.x, c.y, c.width, c.height, grey,
                                           CVector3(1.0f, 1.0f, 1.0f), CVector3(0.0f, 0.0f, 0.0f));
        EndScene();
        if (c.coveredX >= 0)
        {
            EXPECT_EQ(m_device.Pixel(c.coveredX, c.coveredY), 0x0000FFu) << c.what;
        }
        EXPECT_EQ(m_device.Pixel(c.emptyX, c.emptyY), 0x000000u) << c.what;
        EXPECT_EQ(quad.Dynamic_shadow, savedShadow) << c.what;
    }
    target.Release();
    gFarPlaneDistance = savedFar;
}

TEST(ModelCameraAngles, AnglesFollowTheMatrixWithTheFoldAtAHalfTurn)
{
    struct Case
    {
        const char* what;
        CVector3 rotationDegrees;
        CVector3 angles;
    };
    // Rotations built as objects are; the third angle rounding to 180 folds the set.
    const Case cases[] = {
        {"identity", {0, 0, 0}, {0, 0, 0}},
        {"a quarter turn about x", {90, 0, 0}, {90, 0, 0}},
        {"negative angles rise by 360", {-30, 0, 0}, {330, 0, 0}},
        {"a turn about y", {0, 40, 0}, {0, 40, 0}},
    };
    for (const Case& c : cases)
    {
        Matrix m;
        LoadComplexTransformation(m, CVector3(1, 2, 3), c.rotationDegrees);
        const CVector3 angles = CMeshObject::CameraAnglesOfMatrix(m);
        const float got[3] = {angles.x, angles.y, angles.z};
        const float want[3] = {c.angles.x, c.angles.y, c.angles.z};
        for (int i = 0; i < 3; ++i)
        {
            const float difference = std::fmod(std::fabs(got[i] - want[i]), 360.0f);
            EXPECT_LT(std::min(difference, 360.0f - difference), 0.01f)
                << c.what << " angle " << i << " " << got[i];
            EXPECT_GE(got[i], 0.0f) << c.what;
            EXPECT_LT(got[i], 360.0f) << c.what;
        }
    }
    // A half turn about z folds into (x + 180, 180 - y, 0).
    Matrix m = LoadZRotation(180.0f);
    const CVector3 folded = CMeshObject::CameraAnglesOfMatrix(m);
    EXPECT_NEAR(folded.x, 180.0f, 0.01f);
    EXPECT_NEAR(folded.y, 180.0f, 0.01f);
    EXPECT_NEAR(std::fmod(folded.z, 360.0f), 0.0f, 0.01f);
}
// --- Rendering through a camera of the template: its own light, fog, shadows, the log -----------
// The quad's normals face -z; the camera "Portrait" looks at it from +z. Drawn with its template's
// own (lit) shader and white, the quad shows the temporary light's colour only when the light
// shines onto the side its normals face, and the ambient colour alone otherwise.
class ModelCameraLightTest : public MeshDrawGlTest
{
protected:
    CMeshObject& PlaceLit(CMeshTemplate& meshTemplate)
    {
        auto object = std::make_unique<CMeshObject>();
        object->objectTemplate = &meshTemplate;
        object->renderMatrix = Matrix::IDENTITY;
        std::snprintf(object->Name, sizeof(object->Name), "portrait_object");
        EXPECT_TRUE(object->EnsureRenderData());
        m_objects.push_back(std::move(object));
        return *m_objects.back();
    }

    CMeshTemplate& PortraitQuad()
    {
        CMeshTemplate& quad = MakeQuadTemplate(false);
        CAssociatedCamera* camera = quad.AddAssociatedCamera("Portrait");
        camera->position[0] = 0.5f;
        camera->position[1] = 0.5f;
        camera->position[2] = 3.0f;
        return quad;
    }

    // Renders into a fresh target and reads the centre pixel back (0x00BBGGRR).
    uint32_t RenderCentre(CMeshObject& object, const char* cameraName, const CVector3& ambient,
                          const CVector3& colour, const CVector3& rotation)
    {
        CRenderTextureTarget target;
        EXPECT_TRUE(target.Init(kScreen, kScreen, false, false, "modelcameralight"));
        const float savedFar = gFarPlaneDistance;
        gFarPlaneDistance = 1000.0f;
        SetViewport(0, 0, kScreen, kScreen);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ(BeginScene(), 0);
        ClearRenderQueue();
        FlushRenderQueue(true, false);
        object.RenderInRenderTextureTarget(&target, cameraName, 0.0f, 0.0f, 1.0f, 1.0f, ambient, colour,
                                           rotation);
        EndScene();
        const uint32_t centre = m_device.Pixel(kScreen / 2, kScreen / 2);
        target.Release();
        gFarPlaneDistance = savedFar;
        return centre;
    }

    static int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFFu); }
};

TEST_F(ModelCameraLightTest, TheObjectIsLitByTheGivenLightAndAmbientOnly)
{
    CMeshObject& object = PlaceLit(PortraitQuad());
    const CVector3 ambient(0.2f, 0.2f, 0.2f);
    const CVector3 red(1.0f, 0.0f, 0.0f);
    struct Case
    {
        const char* what;
        CVector3 rotation;
        // Expected red, green and blue (0..255), each within 8.
        int r, g, b;
    };
    const Case cases[] = {
        {"red light onto the lit side", {0.0f, 0.0f, 0.0f}, 255, 51, 51},
        {"red light from behind: ambient only", {0.0f, 180.0f, 0.0f}, 51, 51, 51},
        {"red light from the side: ambient only", {0.0f, 90.0f, 0.0f}, 51, 51, 51},
    };
    for (const Case& c : cases)
    {
        const uint32_t pixel = RenderCentre(object, "Portrait", ambient, red, c.rotation);
        EXPECT_NEAR(Channel(pixel, 0), c.r, 8) << c.what << std::hex << " 0x" << pixel;
        EXPECT_NEAR(Channel(pixel, 8), c.g, 8) << c.what << std::hex << " 0x" << pixel;
        EXPECT_NEAR(Channel(pixel, 16), c.b, 8) << c.what << std::hex << " 0x" << pixel;
        // The light is gone once drawn: nothing keeps pointing at it.
        EXPECT_EQ(object.lightSet.count, 0) << c.what;
    }
    // The camera and the light turn with the object: turned about y, it still shows its lit
    // side red, and the light from behind still leaves it in the ambient colour.
    for (const float yaw : {90.0f, 180.0f, 270.0f})
    {
        object.SetRotation(0.0f, yaw, 0.0f);
        object.SetPosition(2.0f, 0.0f, -1.0f);
        const uint32_t lit = RenderCentre(object, "Portrait", ambient, red, CVector3(0.0f, 0.0f, 0.0f));
        EXPECT_NEAR(Channel(lit, 0), 255, 8) << "turned " << yaw << std::hex << " 0x" << lit;
        EXPECT_NEAR(Channel(lit, 8), 51, 8) << "turned " << yaw << std::hex << " 0x" << lit;
        const uint32_t behind = RenderCentre(object, "Portrait", ambient, red, CVector3(0.0f, 180.0f, 0.0f));
        EXPECT_NEAR(Channel(behind, 0), 51, 8) << "turned " << yaw << std::hex << " 0x" << behind;
    }
}

// Fog on in the scene (thick, green) and a template that casts dynamic shadows: the render
// through the camera draws without fog and without the shadow setting, and both come back.
TEST_F(ModelCameraLightTest, FogAndDynamicShadowAreRestoredAfterTheRender)
{
    CMeshTemplate& quad = PortraitQuad();
    CMeshObject& object = PlaceLit(quad);
    quad.Dynamic_shadow = 2;
    FogState saved{};
    GetFogState(&saved);
    FogState thick = saved;
    thick.on = 1;
    thick.mode = 1;
    thick.color[0] = 0.0f;
    thick.color[1] = 1.0f;
    thick.color[2] = 0.0f;
    thick.color[3] = 1.0f;
    thick.start = 0.0f;
    thick.end = 0.01f;
    SetFogState(thick);

    const uint32_t pixel = RenderCentre(object, "Portrait", CVector3(0.0f, 0.0f, 0.0f),
                                        CVector3(0.0f, 0.0f, 1.0f), CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(Channel(pixel, 16), 255, 8) << "drawn unfogged in the light's blue " << std::hex << pixel;
    EXPECT_LT(Channel(pixel, 8), 8) << "no fog colour " << std::hex << pixel;

    FogState after{};
    GetFogState(&after);
    EXPECT_EQ(after.on, 1);
    EXPECT_EQ(after.mode, 1);
    EXPECT_FLOAT_EQ(after.color[1], 1.0f);
    EXPECT_FLOAT_EQ(after.end, 0.01f);
    EXPECT_EQ(quad.Dynamic_shadow, 2);
    SetFogState(saved);
}

TEST_F(ModelCameraLightTest, AMissingCameraIsLoggedInRedAndDrawsNothing)
{
    ConsoleLogCapture::Options options;
    options.engineMode = ENGINE_LOCAL_EDITOR;
    ConsoleLogCapture console(options);
    CMeshTemplate& quad = PortraitQuad();
    CMeshObject& object = PlaceLit(quad);
    quad.Dynamic_shadow = 1;
    const uint32_t pixel = RenderCentre(object, "Side", CVector3(1.0f, 1.0f, 1.0f),
                                        CVector3(1.0f, 1.0f, 1.0f), CVector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(pixel, 0x000000u);
    EXPECT_EQ(quad.Dynamic_shadow, 1);
    const ConsoleRgb red = GetConsoleColourRgb(COLOR_RED);
    char expected[96];
    std::snprintf(expected, sizeof(expected),
                  "<font color=\"#%02X%02X%02X\">Camera: Side not found in object: portrait_object", red.red,
                  red.green, red.blue);
    EXPECT_NE(console.ReadLogBody().find(expected), std::string::npos) << console.ReadLogBody();
}
// --- end rendering through a camera of the template ---
} // namespace meshdrawgltest
