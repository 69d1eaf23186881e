// Lit scenes on disk for the object lightmap computation: a 10 x 10 floor in the x-z plane
// (normals up, lightmap UVs spanning the image) whose template asks for a 16 x 16 lightmap,
// an optional roof square above it that casts lightmap shadows, lights placed directly, a
// scene folder "scenes\lit.scene" with its Lightmaps folder, and the scene and rendering
// settings the computation reads. Objects hang under the scene root and sit in grid cell
// (0, 0), where the shadow casters are looked up.
#pragma once

#include "../scene/SceneFolderFixture.h"
#include "tests/mesh/geometry/MeshGeometrySamples.h"

#include "core/EngineGlobals.h"
#include "core/RandomStreams.h"
#include "effects/DirectionalLightObject.h"
#include "effects/PointLightObject.h"
#include "files/MainFeel.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/ObjectLightmapTexture.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/MeshMaterial.h"
#include "render/TextureManager.h"
#include "scene/SceneLoader.h"
#include "scene/SceneMainFeel.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace objectlightmapfixture
{
class LitMeshTemplate : public CMeshTemplate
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

struct LitVertex
{
    float x, y, z, u, v;
};

// A square of two triangles in the x-z plane at height y, normals up, with the lightmap UVs
// given per corner; the material uses a lightmap when lit is set, else only throws shadows.
inline void BuildLitSquare(CMeshGeometry& g, const char* name, const LitVertex corners[4], bool lit)
{
    g.Clear();
    g.SetName(name);
    g.AllocateVertices(4, true);
    for (int32_t i = 0; i < 4; ++i)
    {
        g.GetVertices()[i] =
            CMeshGeometryVertex{corners[i].x, corners[i].y, corners[i].z, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
        g.GetLightmapArray()[i * 2] = corners[i].u;
        g.GetLightmapArray()[i * 2 + 1] = corners[i].v;
    }
    auto triangles = std::make_unique<uint16_t[]>(6);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(triangles.get(), indices, sizeof(indices));
    g.SetTriangles(2, std::move(triangles), nullptr);
    auto* material = new CMeshMaterial("white.tga");
    material->endTriangle = 2;
    material->obstacle = 1;
    material->lightmapShadow = 1;
    if (lit)
        material->SetStandardShaderByName(meshsamples::BuiltInShaderName(1).c_str());
    g.SetMaterials(material);
}

inline std::string LitWhiteTga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 1;
    bytes[16] = 24;
    bytes += std::string(6, char(0xff));
    return bytes;
}

inline const char* LitSceneFolderQuery()
{
    return gSceneLoader.GetCurrentSceneFolder().c_str();
}
} // namespace objectlightmapfixture

class ObjectLightmapFixture : public SceneFolderFixture
{
protected:
    static constexpr const char* kSceneFolder = "scenes\\lit.scene";
    // The random stream of the soft-shadow jitter.
    static constexpr int kJitterStream = 3;

    void SetUp() override
    {
        SceneFolderFixture::SetUp();
        using namespace objectlightmapfixture;
        std::filesystem::create_directories(m_root / "textures");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").c_str()));
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "textures" / "system" / name, LitWhiteTga());
        WriteFileBytes(m_root / "textures" / "white.tga", LitWhiteTga());
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedTextures = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();

        m_savedScene = gSceneMainFeel;
        m_scene = std::make_unique<CSceneMainFeel>(nullptr);
        m_scene->Lightmap_shadowing = 1;
        m_scene->Lightmap_terrain_shadowing = 0;
        m_scene->Lightmap_soft_shadowing = 0;
        m_scene->Lightmap_soft_shadow_scale_samples_nr = 0;
        m_scene->Lightmap_dust = 0;
        m_scene->Lightmap_blur = 0;
        m_scene->Lightmap_supersampling = 0;
        m_scene->Scene_ambient_color[0] = 0.1f;
        m_scene->Scene_ambient_color[1] = 0.15f;
        m_scene->Scene_ambient_color[2] = 0.2f;
        gSceneMainFeel = m_scene.get();

        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering = std::make_unique<CRenderingFeel>();
        m_rendering->GPU_Lightmaps = 0;
        m_rendering->Lightmap_supersampling_pases = 3;
        gEngineGlobals.RenderingFeel = m_rendering.get();

        m_savedQuery = CMainFeel::GetSceneFolderQuery();
        CMainFeel::SetSceneFolderQuery(LitSceneFolderQuery);
        gSceneLoader.SetCurrentSceneFolder(kSceneFolder);
        std::filesystem::create_directories(LightmapFolder());

        SceneTerrain().GetGridCell(0, 0, true);
        // Soft shadows jitter their rays with this stream: a fixed start makes every run
        // draw the same rays.
        m_savedJitterState = GetRandomState(kJitterStream);
        SetRandomState(kJitterStream, 20261217);

        const LitVertex floor[4] = {{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {10, 0, 10, 1, 1}, {0, 0, 10, 0, 1}};
        m_floorTemplate = AddLitTemplate(80, "floor_int", floor, true);
        m_floorTemplate->Lightmap_resolution_x = 5;
        const LitVertex roof[4] = {{-1, 0, -1, 0, 0}, {1, 0, -1, 1, 0}, {1, 0, 1, 1, 1}, {-1, 0, 1, 0, 1}};
        m_roofTemplate = AddLitTemplate(81, "roof_int", roof, false);
    }

    void TearDown() override
    {
        if (CTerrainGridCell* cell = SceneTerrain().FindGridCell(0, 0))
            cell->objects.RemoveAll();
        for (CLightObject* light : m_lights)
            light->ClearOccluders();
        while (CBaseObject* child = gObjectManager->rootObject->objfirst)
            gObjectManager->DeleteObject(child);
        SetRandomState(kJitterStream, m_savedJitterState);
        CMainFeel::SetSceneFolderQuery(m_savedQuery);
        gEngineGlobals.RenderingFeel = m_savedRendering;
        m_rendering.reset();
        gSceneMainFeel = m_savedScene;
        m_scene.reset();
        m_textures->Shutdown();
        gTextureManager = m_savedTextures;
        m_textures.reset();
        SetTextureSettingsOverride(nullptr);
        gFileSystem.UnmountDirectory("textures");
        SceneFolderFixture::TearDown();
    }

    std::filesystem::path LightmapFolder() const { return m_root / "scenes" / "lit.scene" / "Lightmaps"; }

    // A registered mesh template whose geometry is read from a cache file, as templates
    // read theirs (which also sets the geometry's box).
    CMeshTemplate* AddLitTemplate(int32_t id, const char* name,
                                  const objectlightmapfixture::LitVertex corners[4], bool lit)
    {
        const std::string cache = (m_root / (std::string(name) + ".xbn")).string();
        {
            CMeshGeometry source;
            objectlightmapfixture::BuildLitSquare(source, name, corners, lit);
            EXPECT_TRUE(source.WriteXBN(cache.c_str()));
        }
        auto made = std::make_unique<objectlightmapfixture::LitMeshTemplate>(id, name, nullptr);
        made->SetDefaults();
        EXPECT_TRUE(made->GetMeshData()->ReadXBN(cache.c_str()));
        made->usesLightmapCoordinates = lit ? 1 : 0;
        const int32_t at = m_templates->AddTemplate(std::move(made), id);
        return static_cast<CMeshTemplate*>(m_templates->GetTemplate(at));
    }

    // A mesh object of the template, named and placed, listed in grid cell (0, 0).
    CMeshObject* AddMesh(CMeshTemplate* meshTemplate, const char* name, const CVector3& position)
    {
        auto* object = static_cast<CMeshObject*>(Make(meshTemplate, nullptr, name, 0.0f));
        object->SetPosition(position.x, position.y, position.z);
        SceneTerrain().FindGridCell(0, 0)->objects.Append(object);
        return object;
    }

    CMeshObject* AddFloor() { return AddMesh(m_floorTemplate, "Floor", CVector3(0, 0, 0)); }
    CMeshObject* AddRoof(const CVector3& at) { return AddMesh(m_roofTemplate, "Roof", at); }

    // A light of that class under the root, with its light vector set directly (w 0: the
    // direction towards a directional light).
    template <typename Light> Light* AddLight(const char* name, const Vector& where, const Vector& colour)
    {
        auto* light = new Light();
        light->SetID(gObjectManager->NextFreeObjectID());
        gObjectManager->rootObject->AddChild(light);
        std::memset(light->Name, 0, sizeof(light->Name));
        std::strncpy(light->Name, name, sizeof(light->Name) - 1);
        light->Color = colour;
        light->UpdateProperties();
        float* position = light->GetLightSource().position;
        position[0] = where.x;
        position[1] = where.y;
        position[2] = where.z;
        position[3] = where.w;
        m_lights.push_back(light);
        return light;
    }

    std::string ImageBytes(const char* name) const { return ReadFileBytes(LightmapFolder() / name); }
    bool ImageExists(const char* name) const { return std::filesystem::exists(LightmapFolder() / name); }

    CTextureSettings m_textureSettings;
    CTextureManager* m_savedTextures = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CSceneMainFeel* m_savedScene = nullptr;
    std::unique_ptr<CSceneMainFeel> m_scene;
    CRenderingFeel* m_savedRendering = nullptr;
    std::unique_ptr<CRenderingFeel> m_rendering;
    CMainFeel::SceneFolderQuery m_savedQuery = nullptr;
    CMeshTemplate* m_floorTemplate = nullptr;
    CMeshTemplate* m_roofTemplate = nullptr;
    std::vector<CLightObject*> m_lights;
    int32_t m_savedJitterState = 0;
};
