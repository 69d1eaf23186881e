// What billboard tests stand on: the renderer core on a recording device, a texture
// manager over a temporary "textures" folder holding "spark.tga", "smoke.tga", "solid.tga"
// (opaque, read without alpha) and the nearly transparent "clear.tga" (and the system
// textures), an eye the
// billboards face, and the per-frame pool with every object it ends copied for the test.
#pragma once

#include "../render/RecordingEngineCore.h"

#include "TestFiles.h"
#include "core/Matrix.h"
#include "files/FileSystem.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "render/ViewCamera.h"
#include "tests/render/TgaBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace billboardtestbench
{
class FixedEye : public CViewCamera
{
public:
    CVector3 GetPosition() const override { return position; }
    CVector3 position{0.0f, 0.0f, 0.0f};
};

// Copies of every object the pool ends.
struct CapturedObject
{
    int32_t format = 0;
    int32_t vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    float colour[4] = {};
    uint8_t blendRow = 0;
    uint16_t flags = 0;
    const CHardwareShader* shader = nullptr;
    const void* textures[2] = {};
    Matrix world;
    CBoundingBox bounds;
    uint32_t selectionId = 0;
};

class Capture : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override
    {
        CapturedObject copy;
        copy.format = object.format;
        copy.vertexCount = object.vertexCount;
        copy.vertices.assign(object.vertices, object.vertices + object.vertexBytes);
        copy.indices.assign(object.indices, object.indices + object.indexCount);
        std::memcpy(copy.colour, object.material->parameters.vectors[0], sizeof(copy.colour));
        copy.blendRow = object.material->blendRow;
        copy.flags = object.material->flags;
        copy.shader = object.material->GetShader();
        copy.textures[0] = object.material->parameters.textureSlots[0];
        copy.textures[1] = object.material->parameters.textureSlots[1];
        copy.world = object.material->worldMatrix ? *object.material->worldMatrix : Matrix::IDENTITY;
        copy.bounds = object.material->bounds;
        copy.selectionId = object.material->selectionId;
        objects.push_back(std::move(copy));
    }
    std::vector<CapturedObject> objects;
};

inline float FloatAt(const std::vector<uint8_t>& bytes, size_t at)
{
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A location `distance` units in front of the eye at the origin, moved sideways by x.
inline Matrix At(float distance, float x = 0.0f)
{
    Matrix m = Matrix::IDENTITY;
    m.m[3][0] = x;
    m.m[3][2] = distance;
    return m;
}

class BillboardTestBench
{
public:
    void Start(const char* folder)
    {
        ASSERT_TRUE(m_core.IsStarted());
        m_root = MakeTempFolder(folder);
        std::filesystem::create_directories(m_root / "system");
        std::filesystem::create_directories(m_root / "Sfx");
        // Red 50, green 100, blue 200; alpha 128 but in the last pixel, so it is kept.
        const std::string tga = Tga32(4, 4, 50, 100, 200, 128, 255);
        WriteFileBytes(m_root / "system" / "dummy.tga", tga);
        WriteFileBytes(m_root / "Sfx" / "spark.tga", tga);
        WriteFileBytes(m_root / "Sfx" / "smoke.tga", tga);
        WriteFileBytes(m_root / "Sfx" / "solid.tga", Tga32(4, 4, 50, 100, 200, 255));
        WriteFileBytes(m_root / "Sfx" / "clear.tga", Tga32(4, 4, 50, 100, 200, 0, 1));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        m_mounted = true;
        // Uncompressed: the pictures keep their alpha bytes for the ray queries.
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_settingsSet = true;
        m_savedTextures = gTextureManager;
        m_textures = std::make_unique<CTextureManager>();
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_savedCamera = gViewCamera;
        m_savedView = GetViewMatrix();
        SetViewCamera(&eye, &Matrix::IDENTITY);
        m_cameraSet = true;
        ASSERT_TRUE(gMeshDataPool.Configure(1 << 16, 64));
        gMeshDataPool.SetSink(&capture);
        ClearRenderQueue();
    }
    // Whatever holds textures goes before this.
    void Stop()
    {
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        if (m_cameraSet)
            SetViewCamera(m_savedCamera, &m_savedView);
        m_cameraSet = false;
        if (m_textures)
        {
            m_textures->Shutdown();
            m_textures.reset();
            gTextureManager = m_savedTextures;
        }
        if (m_settingsSet)
            SetTextureSettingsOverride(nullptr);
        m_settingsSet = false;
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        m_mounted = false;
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }

    FixedEye eye;
    Capture capture;

private:
    RecordingEngineCore m_core;
    std::filesystem::path m_root;
    bool m_mounted = false;
    bool m_cameraSet = false;
    bool m_settingsSet = false;
    CTextureSettings m_textureSettings;
    CTextureManager* m_savedTextures = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CViewCamera* m_savedCamera = nullptr;
    Matrix m_savedView;
};
} // namespace billboardtestbench
