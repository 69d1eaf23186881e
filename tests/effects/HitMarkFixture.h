// Hit marks on the recording device: a still game clock, Globals and Rendering settings of
// the test's own (marks start to fade at 10 s and are gone 10 s later), a texture manager,
// and the effects pool with a sink that keeps every object it ends.
#pragma once

#include "../render/RecordingEngineCore.h"
#include "HitMarkTextures.h"
#include "TestFiles.h"
#include "tests/render/TgaBytes.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/FileSystem.h"
#include "files/GlobalFeel.h"
#include "files/RenderingFeel.h"
#include "mesh/HitMarkList.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

// Runs a hit-mark list through the real queue and mesh-data pool and keeps what came out, so that
// tests can check the drawn objects. Draw empties the last results, the queue and the pool's
// frame, then calls Render; the pool reports to the capture sink, which copies vertices, indices
// and material state out of memory the pool owns. SetUp saves the engine's global pointers, clock
// and pause state before replacing them, and TearDown puts them back. Time stands at 100 s until a
// test calls SetNow, so a mark made at once and shown without fade-in starts to fade at 110.
struct CapturedMarkObject
{
    int32_t format = 0;
    std::vector<HitMarkVertex> vertices;
    std::vector<uint16_t> indices;
    int32_t blendRow = 0;
    uint8_t sortTieBreak = 0;
    float depthBias = 0.0f;
    uint16_t flags = 0;
    uint8_t alphaTest = 0;
    float alphaScale = 0.0f;
    const Matrix* world = nullptr;
    CBoundingBox bounds;
    const void* texture = nullptr;
};

class HitMarkCapture : public IMeshDataPoolSink
{
public:
    void OnObject(const MeshDataPoolObject& object) override
    {
        CapturedMarkObject copy;
        copy.format = object.format;
        // The pool gives a byte count, so it is turned into whole vertices: 96 bytes of 24-byte
        // vertices make 4.
        copy.vertices.resize(size_t(object.vertexBytes) / sizeof(HitMarkVertex));
        std::memcpy(copy.vertices.data(), object.vertices, copy.vertices.size() * sizeof(HitMarkVertex));
        copy.indices.assign(object.indices, object.indices + object.indexCount);
        const CMaterial& m = *object.material;
        copy.blendRow = m.blendRow;
        copy.sortTieBreak = m.sortTieBreak;
        copy.depthBias = m.depthBias;
        copy.flags = m.flags;
        copy.alphaTest = m.alphaTest;
        copy.alphaScale = m.alphaScale;
        // Just the address is kept, not the matrix. Tests may compare it, but must not read
        // through it once the matrix's owner is gone.
        copy.world = m.worldMatrix;
        copy.bounds = m.bounds;
        copy.texture = m.parameters.textureSlots[0];
        objects.push_back(std::move(copy));
    }
    std::vector<CapturedMarkObject> objects;
};

class HitMarkFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_core.IsStarted());
        m_savedPause = gGlobalTimer.GetPauseState();
        // The clock is paused before it is read, so the time saved for TearDown cannot run on
        // between the two calls.
        gGlobalTimer.SetPauseState(1);
        m_savedTime = gGlobalTimer.GetGameTime();
        SetNow(100.0);
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        m_savedRendering = gEngineGlobals.RenderingFeel;
        globals.Hit_mark_start_blend_time = 10.0f;
        globals.Hit_mark_blend_time = 10.0f;
        gEngineGlobals.GlobalFeel = &globals;
        gEngineGlobals.RenderingFeel = &rendering;
        // Mark pictures of their own, so that each texture is its own entry; "missing" has
        // none and draws with the dummy.
        m_root = MakeTempFolder("hitmarks");
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "system");
        WriteFileBytes(m_root / "system" / "dummy.tga", Tga32(4, 4, 255, 255, 255));
        for (const char* name : {"mark.tga", "first.tga", "second.tga"})
            WriteFileBytes(m_root / name, Tga32(4, 4, 255, 255, 255));
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        m_mounted = true;
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_textures = std::make_unique<ScopedHitMarkTextures>();
        ASSERT_TRUE(gMeshDataPool.Configure(1 << 18, 256));
        gMeshDataPool.SetSink(&capture);
    }

    void TearDown() override
    {
        // The queue is emptied before the pool behind its objects is released. The textures go
        // while their settings override and folder are still in place.
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        m_textures.reset();
        SetTextureSettingsOverride(nullptr);
        // gtest runs TearDown even when an ASSERT ended SetUp early, so the mount and the folder
        // are undone only if they were reached.
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        gEngineGlobals.RenderingFeel = m_savedRendering;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
    }

    static void SetNow(double seconds) { gGlobalTimer.SetGameTime(CGameTime(seconds), false); }

    // Draws the list once into a fresh frame; the objects the pool ended.
    std::vector<CapturedMarkObject>& Draw(CHitMarkList& list, float opacity = 1.0f,
                                          const CBoundingBox* box = nullptr)
    {
        // The returned reference is to this same vector, so a second Draw replaces what an earlier
        // result shows. Copy the objects to compare two frames.
        capture.objects.clear();
        ClearRenderQueue();
        gMeshDataPool.ResetFrame();
        list.Render(opacity, box);
        return capture.objects;
    }

    RecordingEngineCore m_core;
    CGlobalFeel globals;
    CRenderingFeel rendering;
    HitMarkCapture capture;

private:
    std::filesystem::path m_root;
    bool m_mounted = false;
    CTextureSettings m_textureSettings;
    std::unique_ptr<ScopedHitMarkTextures> m_textures;
    int m_savedPause = 0;
    CGameTime m_savedTime;
    CGlobalFeel* m_savedGlobals = nullptr;
    CRenderingFeel* m_savedRendering = nullptr;
};
