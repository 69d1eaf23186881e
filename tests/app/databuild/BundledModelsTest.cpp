// The bundled game's model sources as the engine reads them: the hill scene loads through
// the scene reader, its templates import their dotXSI meshes without a red line, the jumper
// has its bones, clips and materials, and the hill's profile puts the table's lip, the K
// point and the hill size where the hills list says.
#include "../../scene/SceneFolderFixture.h"

#include "core/Console.h"
#include "effects/LightObject.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationChannel.h"
#include "mesh/animation/AnimationClip.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/animation/AnimationMixer.h"
#include "mesh/animation/AnimationSlot.h"
#include "mesh/geometry/MeshGeometry.h"
#include "mesh/geometry/NodeHierarchy.h"
#include "render/FrameTextureStats.h"
#include "render/MeshMaterial.h"
#include "scene/LightSource.h"
#include "ski/SkiDataContainer.h"
#include "ski/SkiJumperData.h"
#include "world/LightSelection.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace bundledmodelstest
{
const std::filesystem::path kModelSources = ENGINE_DATA_SOURCE_DIR;

std::string RedMarker()
{
    const ConsoleRgb rgb = GetConsoleColourRgb(COLOR_RED);
    char text[32];
    std::snprintf(text, sizeof(text), "<font color=\"#%02X%02X%02X\">", rgb.red, rgb.green, rgb.blue);
    return text;
}

std::set<std::string> MaterialTextures(const CMeshGeometry& geometry)
{
    std::set<std::string> names;
    for (const CMeshMaterial* m = geometry.GetMaterials(); m; m = m->GetNext())
        names.insert(m->GetTextureFileName());
    return names;
}

// The centre of the triangles of the material run whose texture is the given one, with the
// geometry's own vertices or posed ones.
CVector3 RunCentre(const CMeshGeometry& geometry, const std::string& texture,
                   const CMeshGeometryVertex* vertices = nullptr)
{
    if (vertices == nullptr)
        vertices = geometry.GetVertices();
    CVector3 sum(0.0f, 0.0f, 0.0f);
    int32_t count = 0;
    int32_t first = 0;
    for (const CMeshMaterial* m = geometry.GetMaterials(); m; m = m->GetNext())
    {
        if (texture == m->GetTextureFileName())
        {
            for (int32_t t = first; t < m->endTriangle; ++t)
            {
                for (int32_t c = 0; c < 3; ++c)
                {
                    const CMeshGeometryVertex& v = vertices[geometry.GetTriangles()[t * 3 + c]];
                    sum = sum + CVector3(v.x, v.y, v.z);
                    ++count;
                }
            }
        }
        first = m->endTriangle;
    }
    return count ? sum * (1.0f / float(count)) : sum;
}

// The height of the highest triangle of the material run with the given texture straight
// above or below (x, z); false where none is.
bool SurfaceHeight(const CMeshGeometry& geometry, const std::string& texture, float x, float z, float& height)
{
    const CMeshGeometryVertex* vertices = geometry.GetVertices();
    bool found = false;
    int32_t first = 0;
    for (const CMeshMaterial* m = geometry.GetMaterials(); m; m = m->GetNext())
    {
        for (int32_t t = first; texture == m->GetTextureFileName() && t < m->endTriangle; ++t)
        {
            const CMeshGeometryVertex& a = vertices[geometry.GetTriangles()[t * 3]];
            const CMeshGeometryVertex& b = vertices[geometry.GetTriangles()[t * 3 + 1]];
            const CMeshGeometryVertex& c = vertices[geometry.GetTriangles()[t * 3 + 2]];
            // Barycentric weights of (x, z) in the triangle seen from above.
            const float area = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
            if (std::fabs(area) < 1e-6f)
                continue;
            const float wb = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / area;
            const float wc = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / area;
            if (wb < -1e-5f || wc < -1e-5f || wb + wc > 1.0f + 1e-5f)
                continue;
            const float y = a.y + wb * (b.y - a.y) + wc * (c.y - a.y);
            height = found ? std::max(height, y) : y;
            found = true;
        }
        first = m->endTriangle;
    }
    return found;
}

// The extent of a pose: width across (x), height (y) and length along the hill (z).
struct PoseExtent
{
    float across = 0.0f;
    float height = 0.0f;
    float along = 0.0f;
};

PoseExtent ExtentOf(const std::vector<CMeshGeometryVertex>& vertices)
{
    CVector3 low(1e9f, 1e9f, 1e9f);
    CVector3 high(-1e9f, -1e9f, -1e9f);
    for (const CMeshGeometryVertex& v : vertices)
    {
        low = CVector3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
        high = CVector3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
    }
    return PoseExtent{high.x - low.x, high.y - low.y, high.z - low.z};
}
} // namespace bundledmodelstest

using namespace bundledmodelstest;

class BundledModelsTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        // Imports write their caches beside the sources: the sources are copied first.
        for (const char* mount : {"templates", "animations", "scenes"})
        {
            std::filesystem::copy(kModelSources / mount, m_root / mount,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        }
        for (const char* mount : {"templates", "animations"})
            ASSERT_TRUE(gFileSystem.MountDirectory(mount, (m_root / mount).c_str()));
        m_templates->CreateBuiltInTemplates();
        m_templates->LoadTemplateFolder("templates", true);
    }

    void TearDown() override
    {
        // The scene's objects let go of their clips while the registry (a member) still stands.
        SceneFolderFixture::TearDown();
        for (const char* mount : {"templates", "animations"})
            gFileSystem.UnmountDirectory(mount);
    }

    CMeshObject* Object(const char* name)
    {
        return dynamic_cast<CMeshObject*>(gObjectManager->FindObjectByName(name));
    }

    CAnimationManager m_registry;
};

TEST_F(BundledModelsTest, HillSceneLoadsWithoutARedLine)
{
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\hill", 0));
    // What the fixture's own start-up logged comes before the scene.
    const std::string log = Log();
    const size_t scene = log.find("Loading scene scenes\\hill");
    ASSERT_NE(scene, std::string::npos) << log;
    EXPECT_EQ(log.find(RedMarker(), scene), std::string::npos) << log.substr(scene);
    EXPECT_EQ(log.find("Multiple instances", scene), std::string::npos) << log.substr(scene);
    for (const char* name : {"Hill", "Ground", "HillMarks", "Jumper", "Tree00", "FlagKL"})
    {
        CMeshObject* object = Object(name);
        ASSERT_NE(object, nullptr) << name;
        ASSERT_NE(object->GetMeshTemplate(), nullptr) << name;
        EXPECT_GT(object->GetMeshTemplate()->GetMeshData()->GetTriangleCount(), 0) << name;
    }
    EXPECT_NE(gObjectManager->FindObjectByName("Sun"), nullptr);

    // Small enough for the software rasterizer: every template's triangles, once each.
    int32_t triangles = 0;
    for (const char* name : {"Hill", "Ground", "HillMarks", "Jumper", "Tree00", "FlagKL"})
        triangles += Object(name)->GetMeshTemplate()->GetMeshData()->GetTriangleCount();
    EXPECT_LT(triangles, 1500);

    EXPECT_EQ(MaterialTextures(*Object("Hill")->GetMeshTemplate()->GetMeshData()),
              (std::set<std::string>{"inrun.tga", "wood.tga", "snow.tga"}));
    EXPECT_EQ(MaterialTextures(*Object("Jumper")->GetMeshTemplate()->GetMeshData()),
              (std::set<std::string>{"suit.tga", "helmet.tga", "boots.tga", "skis.tga"}));
}

TEST_F(BundledModelsTest, JumperHasItsSkeletonAndClips)
{
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\hill", 0));
    CMeshTemplate* jumper = Object("Jumper")->GetMeshTemplate();
    const CMeshGeometry& geometry = *jumper->GetMeshData();
    for (const char* bone : {"MDL-hips", "MDL-spine", "MDL-head", "MDL-arm_l", "MDL-arm_r", "MDL-thigh_l",
                             "MDL-shin_l", "MDL-foot_l", "MDL-thigh_r", "MDL-shin_r", "MDL-foot_r", "MDL-body"})
        EXPECT_GE(geometry.FindNodeByName(bone), 0) << bone;

    const char* const clips[] = {"crouch", "takeoff", "flight", "landing", "situp"};
    ASSERT_EQ(jumper->GetAnimationSlots().GetCount(), 5);
    for (int32_t slot = 0; slot < 5; ++slot)
    {
        EXPECT_STREQ(jumper->GetAnimationSlotName(slot), clips[slot]);
        const CAnimationSlot* animation = jumper->GetAnimationSlots()[slot];
        ASSERT_NE(animation, nullptr) << clips[slot];
        const CAnimationClip* clip = animation->GetClip();
        ASSERT_NE(clip, nullptr) << clips[slot];
        EXPECT_GT(clip->length, 0.3f) << clips[slot];
        // A curve for each of the eleven bones; the root does not move.
        EXPECT_EQ(clip->GetCurveCount(), 11) << clips[slot];
    }
}

TEST_F(BundledModelsTest, HillProfileMatchesTheHillsRecord)
{
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\hill", 0));
    SkiDataContainer lists(SkiDataContainer::Empty{});
    ASSERT_TRUE(lists.LoadSkocznias());
    ASSERT_EQ(lists.GetSkoczniasSize(), 1);
    const SkoczniaInfo& record = *lists.GetSkocznia(1);
    EXPECT_EQ(record.name, "Bundled Hill");
    EXPECT_EQ(record.sceneFile, "hill");

    CSkiJumperData jumper;
    jumper.PreprocessSkiJumpData(Object("Hill"));
    ASSERT_GT(jumper.SegmentCount(), 100);
    float end = 0.0f;
    float flat = 0.0f;
    jumper.GetSkiJumpParameters(end, flat);

    // The table: the ski-jump end is the lip, the last in-run point, reached at 11 degrees
    // after the 35-degree straight.
    const CDynArray<CVector3>& points = jumper.GetProfilePoints();
    int32_t lip = 0;
    while (lip + 1 < points.GetCount() && points[lip].z < end)
        ++lip;
    ASSERT_FLOAT_EQ(points[lip].z, end);
    EXPECT_NEAR(jumper.GetRotation(end - 5.0f), 11.0f, 0.5f);
    EXPECT_NEAR(jumper.GetRotation(end - 400.0f), 35.0f, 0.5f);
    EXPECT_GT(points[lip].y - points[lip + 1].y, 20.0f) << "the drop under the lip";

    // The K point and the hill size: the distance measured at the marks on the slope is the
    // record's, in metres.
    const CMeshGeometry& marks = *Object("HillMarks")->GetMeshTemplate()->GetMeshData();
    const CVector3 k = RunCentre(marks, "kline.tga");
    jumper.SetPositionOutsideSimulation(CVector3(0.0f, k.y, k.z));
    EXPECT_NEAR(jumper.GetDistance(), record.punktL * 10.0f, 2.0f);
    EXPECT_NEAR(jumper.GetRotation(), 35.0f, 0.5f) << "the slope is steepest at the K point";
    const CVector3 hs = RunCentre(marks, "hsline.tga");
    jumper.SetPositionOutsideSimulation(CVector3(0.0f, hs.y, hs.z));
    EXPECT_NEAR(jumper.GetDistance(), record.size * 10.0f, 2.0f);

    // The out-run is level past the hill size, where the flat start is found.
    EXPECT_GT(flat, hs.z);
    jumper.SetPositionOutsideSimulation(CVector3(0.0f, 1.0f, flat + 300.0f));
    EXPECT_NEAR(jumper.GetRotation(), 0.0f, 3.0f);
}

// The ground is drawn from fewer stations than the hill's profile has, but stays where the
// profile puts it: under the landing slope, low enough never to show through it; beside
// the slope, about 3 units below the slope's edge; and the trees stand on it or a little
// in it.
TEST_F(BundledModelsTest, TheGroundStaysUnderTheLandingSlopeAndBesideItsEdge)
{
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\hill", 0));
    const CMeshGeometry& hill = *Object("Hill")->GetMeshTemplate()->GetMeshData();
    const CMeshGeometry& ground = *Object("Ground")->GetMeshTemplate()->GetMeshData();
    float top = 0.0f;
    ASSERT_TRUE(SurfaceHeight(hill, "snow.tga", 0.0f, 900.0f, top)) << "the landing slope";

    int32_t checked = 0;
    // Stations are 20 units apart: the odd step samples between them as well as on them.
    for (float z = 800.0f; z < 3000.0f; z += 13.0f)
    {
        float slope = 0.0f;
        float edge = 0.0f;
        if (!SurfaceHeight(hill, "snow.tga", 0.0f, z, slope) || !SurfaceHeight(hill, "snow.tga", 149.0f, z, edge))
            continue;
        ++checked;
        struct Case
        {
            float x;
            float below;   // units under the slope's surface there, at least
            float besides; // units under the slope's edge, at most (0: not checked)
        };
        const Case cases[] = {{0.0f, 1.5f, 0.0f}, {-149.0f, 1.5f, 0.0f}, {160.0f, 1.5f, 4.5f}, {-500.0f, 1.5f, 4.5f}};
        for (const Case& c : cases)
        {
            float field = 0.0f;
            ASSERT_TRUE(SurfaceHeight(ground, "snow.tga", c.x, z, field)) << "x " << c.x << " z " << z;
            const float reference = std::fabs(c.x) < 150.0f ? slope : edge;
            EXPECT_GE(reference - field, c.below) << "x " << c.x << " z " << z;
            if (c.besides > 0.0f)
            {
                EXPECT_LE(edge - field, c.besides) << "x " << c.x << " z " << z;
            }
        }
    }
    EXPECT_GT(checked, 100);

    for (int32_t index = 0; index < 100; ++index)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "Tree%02d", index);
        const CMeshObject* tree = Object(name);
        if (tree == nullptr)
            break;
        const Vector& at = tree->GetPositionByReference();
        float field = 0.0f;
        ASSERT_TRUE(SurfaceHeight(ground, "snow.tga", at.x, at.z, field)) << name;
        // On the snow or a little in it, never above it.
        EXPECT_LE(at.y, field + 0.05f) << name;
        EXPECT_GE(at.y, field - 1.5f) << name;
    }
}

// The scene's sun is a light of the running game: it stays when the game drops the editor's
// objects, and the objects under it are lit by it, from where it stands as seen from the
// world's centre, besides the scene's ambient colour.
TEST_F(BundledModelsTest, TheSunLightsTheHillAndTheJumper)
{
    const SceneLighting savedLighting = gSceneLighting;
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\hill", 0));
    gObjectManager->RemoveEditorObjects();
    auto* sun = dynamic_cast<CLightObject*>(gObjectManager->FindObjectByName("Sun"));
    ASSERT_NE(sun, nullptr) << "the sun is not an editor object";
    const CLightSource& light = sun->GetLightSource();
    EXPECT_TRUE(light.IsDirectional());
    EXPECT_NE(light.flags & LIGHT_DYNAMIC, 0);
    EXPECT_FLOAT_EQ(light.color[0], sun->Color.x);
    // Towards the sun: up, and out to its side of the hill.
    EXPECT_GT(light.position[1], 0.0f);
    EXPECT_LT(light.position[0], 0.0f);
    for (const char* name : {"Hill", "Jumper"})
    {
        gCurrentLightSet = CLightSet();
        Object(name)->UpdateLighting(CVector3(0.0f, 0.0f, 0.0f));
        ASSERT_EQ(gCurrentLightSet.count, 1) << name;
        EXPECT_EQ(gCurrentLightSet.lights[0], &light) << name;
        EXPECT_GT(gCurrentLightSet.weights[0], 0.0f) << name;
    }
    gCurrentLightSet = CLightSet();
    gSceneLighting = savedLighting;
}

// Each clip, started the way the game's script starts it and played to its end, moves the
// skinned body: the in-run crouch is lower than the upright rest pose, the flight lies flat
// over the skis (longer than high) with the skis opened, the telemark puts one ski ahead of
// the other; crouched and flying, the head is ahead of the boots (the skis point to +z).
TEST_F(BundledModelsTest, TheJumpersClipsBendTheSkinnedBody)
{
    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\hill", 0));
    CMeshObject* jumper = Object("Jumper");
    ASSERT_NE(jumper, nullptr);
    CMeshGeometry& geometry = *jumper->GetMeshTemplate()->GetMeshData();
    std::vector<CMeshGeometryVertex> rest(size_t(geometry.GetVertexCount()));
    geometry.BuildPosedVertices(rest.data());
    const PoseExtent upright = ExtentOf(rest);
    ASSERT_GT(upright.height, 15.0f) << "the rest pose stands";

    struct Case
    {
        const char* clip;
        uint32_t flags;
        float heightShare; // of the upright height, at most
        float alongGain;   // length along the hill beyond the upright one, at least
        bool flat;         // longer along the hill than high
        float headAhead;   // how far the helmet is ahead of the boots, at least
    };
    const Case cases[] = {
        {"crouch", ANIM_LOOPED, 0.8f, -1.0f, false, 1.0f},
        {"takeoff", 0, 1.0f, -1.0f, false, 0.0f},
        {"flight", 0, 0.6f, -3.0f, true, 8.0f},
        {"landing", 0, 1.0f, 3.0f, false, -3.0f},
    };
    double seconds = 0.0;
    for (const Case& c : cases)
    {
        jumper->RemoveAllAnimations("root");
        const CGameTime start = CGameTime(seconds);
        jumper->StartAnimationByName(c.clip, c.flags, 0, &start, 1.0f, 0.0f, 0.0f, 0.0f);
        seconds += 5.0;
        gFrameTextureStats.BeginFrame();
        jumper->AnimateAt(CGameTime(seconds), false);
        const CNodeHierarchy* pose = jumper->GetAnimationMixer()->GetPose();
        ASSERT_TRUE(pose != nullptr && pose->GetPalette() != nullptr) << c.clip << ": the mixer made no pose";
        std::vector<CMeshGeometryVertex> posed(rest.size());
        geometry.SkinVertices(posed.data(), geometry.GetVertices(), pose->GetPalette());
        const PoseExtent extent = ExtentOf(posed);
        EXPECT_LE(extent.height, upright.height * c.heightShare) << c.clip;
        EXPECT_GE(extent.along, upright.along + c.alongGain) << c.clip;
        const float ahead = RunCentre(geometry, "helmet.tga", posed.data()).z -
                            RunCentre(geometry, "boots.tga", posed.data()).z;
        EXPECT_GE(ahead, c.headAhead) << c.clip;
        if (c.flat)
        {
            EXPECT_GT(extent.along, extent.height * 1.5f) << c.clip;
            EXPECT_GT(extent.across, upright.across * 1.5f) << c.clip << ": the skis open in a V";
        }
    }
}
