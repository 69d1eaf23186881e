// The dust pass of an object lightmap: which dusts of the scene act on an object, that a
// texel is multiplied by every factor (spheres first) once, which texels are visited and
// marked, and what is left alone.
#include "../scene/SceneFolderFixture.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"

#include "files/PropertyDescriptor.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "render/TextureManager.h"
#include "scene/SceneMainFeel.h"
#include "tools/LightmapDustObject.h"
#include "tools/LightmapSphereDustObject.h"
#include "tools/ObjectLightmapCompute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace objectlightmapdusttest
{
// A mesh template that makes plain mesh objects of its in-memory geometry.
class DustMeshTemplate : public CMeshTemplate
{
public:
    using CMeshTemplate::CMeshTemplate;
    CBaseObject* NewObject() override
    {
        auto* object = new CMeshObject();
        object->MakeDefaultName(this);
        return object;
    }
};

// The lit object's geometry: the flat square (0, 0, 0) to (10, 10, 0), normals up, lightmap
// UVs spanning the image; triangle 0 has a lightmapped material, triangle 1 no material.
void BuildDustGeometry(CMeshGeometry& g)
{
    g.Clear();
    g.SetName("Floor");
    meshsamples::SetSampleQuad(g, true, nullptr);
    g.GetVertices()[3].z = 0.0f;
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    std::copy(uvs, uvs + 8, g.GetLightmapArray());
    auto* lit = new CMeshMaterial("floor.tga");
    lit->endTriangle = 1;
    lit->SetStandardShaderByName(meshsamples::BuiltInShaderName(1).c_str());
    g.SetMaterials(lit);
}

// A one-row TGA of 24-bit pixels 0xRRGGBB.
std::string WhiteTga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 1;
    bytes[16] = 24;
    bytes += std::string(6, char(0xff));
    return bytes;
}
} // namespace objectlightmapdusttest

using namespace objectlightmapdusttest;

class ObjectLightmapDustTest : public SceneFolderFixture
{
protected:
    static constexpr int32_t kSize = 4;
    static constexpr int32_t kTexels = kSize * kSize;
    static constexpr uint32_t kInside = CObjectLightmapTexture::TEXEL_INSIDE;
    static constexpr uint32_t kEmpty = CObjectLightmapTexture::TEXEL_EMPTY;

    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        std::filesystem::create_directories(m_root / "textures");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").c_str()));
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "textures" / "system" / name, WhiteTga());
        WriteFileBytes(m_root / "textures" / "white.tga", WhiteTga());
        m_settings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_settings);
        m_savedTextures = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();

        m_savedScene = gSceneMainFeel;
        m_scene = std::make_unique<CSceneMainFeel>(nullptr);
        m_scene->Lightmap_dust = 1;
        gSceneMainFeel = m_scene.get();

        // Through a cache file, as templates read their geometry (which also sets its box).
        const std::string cache = (m_root / "floor.xbn").string();
        {
            CMeshGeometry source;
            BuildDustGeometry(source);
            ASSERT_TRUE(source.WriteXBN(cache.c_str()));
        }
        auto made = std::make_unique<DustMeshTemplate>(70, "floor_int", nullptr);
        made->SetDefaults();
        ASSERT_TRUE(made->GetMeshData()->ReadXBN(cache.c_str()));
        const int32_t at = m_templates->AddTemplate(std::move(made), 70);
        m_floorTemplate = static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
        m_floor = static_cast<CMeshObject*>(Make(m_floorTemplate, nullptr, "Floor", 0.0f));
        m_floor->SetPosition(0.0f, 0.0f, 0.0f);

        m_texture = std::make_unique<CObjectLightmapTexture>(m_floor, 0);
        m_texture->width = kSize;
        m_texture->height = kSize;
        // Row 0 belongs to nobody, row 1 to triangle 1, rows 2 and 3 to triangle 0 (its
        // first column only by dilation).
        for (int32_t i = 0; i < kTexels; ++i)
        {
            const int32_t row = i / kSize;
            m_map[i] = row == 0 ? kEmpty : row == 1 ? (1u | kInside) : i % kSize == 0 ? 0u : kInside;
            m_colours[i] = Vector(0.8f, 0.6f, 0.4f, 0.25f);
            m_lastLight[i] = 5;
        }
    }

    void TearDown() override
    {
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        m_texture.reset();
        gSceneMainFeel = m_savedScene;
        m_scene.reset();
        m_textures->Shutdown();
        gTextureManager = m_savedTextures;
        m_textures.reset();
        SetTextureSettingsOverride(nullptr);
        gFileSystem.UnmountDirectory("textures");
        SceneFolderFixture::TearDown();
    }

    // A textured dust sphere at the point, reaching the whole floor.
    CLightmapSphereDustObject* AddSphere(const Vector& colour, const char* texture = "white.tga")
    {
        auto* sphere = new CLightmapSphereDustObject();
        sphere->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(sphere);
        sphere->SetPosition(5.0f, 5.0f, 1.0f);
        sphere->Start_falloff = 50.0f;
        sphere->End_falloff = 60.0f;
        sphere->Color = colour;
        if (texture != nullptr)
            CTextProperty::AssignText(sphere->Texture_file, texture);
        sphere->UpdateProperties();
        return sphere;
    }

    // A textured, self-projecting dust quad 10 above the floor looking down on it.
    CLightmapDustObject* AddQuad(const Vector& colour, float x = 5.0f)
    {
        auto* quad = new CLightmapDustObject();
        quad->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(quad);
        quad->SetScale(20.0f, 20.0f, 1.0f);
        quad->SetRotation(180.0f, 0.0f, 0.0f);
        quad->SetPosition(x, 5.0f, 10.0f);
        quad->Color = colour;
        quad->Self_projection_enabled = 1;
        quad->Self_projection_start_falloff = 50.0f;
        CTextProperty::AssignText(quad->Texture_file, "white.tga");
        quad->UpdateProperties();
        return quad;
    }

    void Apply() { ApplyObjectLightmapDust(*m_texture, m_floor, m_colours, m_map, m_lastLight); }

    CTextureSettings m_settings;
    CTextureManager* m_savedTextures = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CSceneMainFeel* m_savedScene = nullptr;
    std::unique_ptr<CSceneMainFeel> m_scene;
    CMeshTemplate* m_floorTemplate = nullptr;
    CMeshObject* m_floor = nullptr;
    std::unique_ptr<CObjectLightmapTexture> m_texture;
    uint32_t m_map[kTexels] = {};
    Vector m_colours[kTexels];
    int32_t m_lastLight[kTexels] = {};
};

TEST_F(ObjectLightmapDustTest, WithoutDustNearTheTexelsAndMarksAreUntouched)
{
    // Dust that cannot reach the floor: a sphere far away, an untextured sphere, a quad
    // without self-projection and a self-projecting quad aimed beside the floor.
    CLightmapSphereDustObject* far = AddSphere(Vector(0.5f, 0.5f, 0.5f, 1.0f));
    far->SetPosition(500.0f, 0.0f, 0.0f);
    AddSphere(Vector(0.5f, 0.5f, 0.5f, 1.0f), nullptr);
    CLightmapDustObject* flat = AddQuad(Vector(0.5f, 0.5f, 0.5f, 1.0f));
    flat->Self_projection_enabled = 0;
    AddQuad(Vector(0.5f, 0.5f, 0.5f, 1.0f), 40.0f);
    Apply();
    for (int32_t i = 0; i < kTexels; ++i)
    {
        EXPECT_EQ(m_lastLight[i], 5) << i;
        EXPECT_EQ(m_colours[i].x, 0.8f) << i;
    }

    // Near dust with Lightmap_dust off: the same.
    AddSphere(Vector(0.5f, 0.5f, 0.5f, 1.0f));
    m_scene->Lightmap_dust = 0;
    Apply();
    for (int32_t i = 0; i < kTexels; ++i)
    {
        EXPECT_EQ(m_lastLight[i], 5) << i;
        EXPECT_EQ(m_colours[i].y, 0.6f) << i;
    }
}

TEST_F(ObjectLightmapDustTest, EveryFactorMultipliesTheLitTrianglesTexelsOnce)
{
    AddQuad(Vector(0.5f, 1.0f, 1.0f, 1.0f));
    AddSphere(Vector(1.0f, 0.25f, 1.0f, 1.0f));
    AddQuad(Vector(0.5f, 1.0f, 0.5f, 1.0f));
    Apply();
    for (int32_t i = 0; i < kTexels; ++i)
    {
        const int32_t row = i / kSize;
        if (row < 2)
        {
            // Nobody's texels and those of the triangle without a material keep their colour.
            EXPECT_EQ(m_lastLight[i], -1) << i;
            EXPECT_EQ(m_colours[i].x, 0.8f) << i;
            EXPECT_EQ(m_colours[i].y, 0.6f) << i;
            continue;
        }
        EXPECT_EQ(m_lastLight[i], 0) << i;
        EXPECT_FLOAT_EQ(m_colours[i].x, 0.8f * 0.5f * 0.5f) << i << ": both quads";
        EXPECT_FLOAT_EQ(m_colours[i].y, 0.6f * 0.25f) << i << ": the sphere";
        EXPECT_FLOAT_EQ(m_colours[i].z, 0.4f * 0.5f) << i << ": the second quad";
        EXPECT_EQ(m_colours[i].w, 0.25f) << i << ": the fourth component is left alone";
    }
}

TEST_F(ObjectLightmapDustTest, AnObjectWithBothTypeBitsActsAsASphereOnly)
{
    CLightmapSphereDustObject* sphere = AddSphere(Vector(0.5f, 0.5f, 0.5f, 1.0f));
    sphere->typeBits |= TYPE_LIGHTMAP_DUST;
    // A quad marked as a sphere is no sphere and is not taken as a quad either.
    CLightmapDustObject* quad = AddQuad(Vector(0.1f, 0.1f, 0.1f, 1.0f));
    quad->typeBits |= TYPE_LIGHTMAP_SPHERE_DUST;
    Apply();
    const int32_t texel = 2 * kSize + 2;
    EXPECT_FLOAT_EQ(m_colours[texel].x, 0.8f * 0.5f);
    EXPECT_EQ(m_lastLight[texel], 0);
}

TEST_F(ObjectLightmapDustTest, DustDeletedBetweenPassesIsNotRemembered)
{
    CLightmapSphereDustObject* sphere = AddSphere(Vector(0.5f, 0.5f, 0.5f, 1.0f));
    Apply();
    const int32_t texel = 3 * kSize + 3;
    EXPECT_FLOAT_EQ(m_colours[texel].x, 0.4f);
    gObjectManager->DeleteObject(sphere);
    Apply();
    EXPECT_FLOAT_EQ(m_colours[texel].x, 0.4f) << "no dust left: nothing changes";
}

TEST_F(ObjectLightmapDustTest, AFactorThatIsNotANumberLeavesBlackNotNaN)
{
    AddQuad(Vector(std::nanf(""), 1.0f, 1.0f, 1.0f));
    Apply();
    const int32_t texel = 3 * kSize + 1;
    EXPECT_EQ(m_colours[texel].x, 0.0f);
    EXPECT_FLOAT_EQ(m_colours[texel].y, 0.6f);
    EXPECT_EQ(m_lastLight[texel], 0);
}

TEST_F(ObjectLightmapDustTest, TheTexelsOfTheBuiltMapAreTintedWhereTheirTriangleIsLit)
{
    // The object's own texel map: both triangles cover it; only triangle 0 is lit.
    m_texture->geometry = m_floorTemplate->GetMeshData();
    std::vector<uint32_t> map;
    ASSERT_TRUE(m_texture->BuildTexelTriangleMap(map));
    ASSERT_EQ(map.size(), size_t(kTexels));
    AddSphere(Vector(0.5f, 0.5f, 0.5f, 1.0f));
    ApplyObjectLightmapDust(*m_texture, m_floor, m_colours, map.data(), m_lastLight);
    int32_t tinted = 0;
    for (int32_t i = 0; i < kTexels; ++i)
    {
        const bool lit = (map[size_t(i)] & ~kInside) == 0u;
        EXPECT_FLOAT_EQ(m_colours[i].x, lit ? 0.4f : 0.8f) << i;
        EXPECT_EQ(m_lastLight[i], lit ? 0 : -1) << i;
        tinted += lit ? 1 : 0;
    }
    EXPECT_GT(tinted, 0);
    EXPECT_LT(tinted, kTexels);
}
