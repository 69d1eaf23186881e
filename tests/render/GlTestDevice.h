// What a test that draws real pixels on the OpenGL device stands on: a headless context, the
// engine core on the GL device, a texture manager with white system textures from a temporary
// "textures" mount, Rendering settings without ps 2.0 or dynamic shadows; and frames over an
// orthographic view whose pixels are read back. Stop puts every global Start changed back.
#pragma once

#include "TestFiles.h"
#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "files/FileSystem.h"
#include "files/RenderingFeel.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/MeshDataPool.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/TextureManager.h"
#include "tests/render/TgaBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

class GlTestDevice
{
public:
    // A fatal failure here skips the test; a fixture with more set-up after this call checks
    // HasFatalFailure first.
    void Start(const char* folder, int width, int height)
    {
        m_width = width;
        m_height = height;
        m_root = MakeTempFolder(folder);
        ASSERT_FALSE(m_root.empty());
        std::filesystem::create_directories(m_root / "textures" / "system");
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", (m_root / "textures").string().c_str()));
        m_mounted = true;
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "textures" / "system" / name, Tga32(4, 4, 255, 255, 255));
        m_textureSettings.Use_texture_compression_extension_if_available = 0;
        SetTextureSettingsOverride(&m_textureSettings);
        m_savedRendering = gEngineGlobals.RenderingFeel;
        m_rendering.Require_ps_20 = 0;
        m_rendering.Dynamic_shadows = 0;
        gEngineGlobals.RenderingFeel = &m_rendering;
        for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
            m_savedPlanes[i] = GetFrustumPlanes()[i];
        m_started = true;

        ASSERT_TRUE(m_context.CreateHeadless(width, height));
        std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(m_context);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_coreStarted = true;
        m_textures = std::make_unique<CTextureManager>();
        m_savedTextures = gTextureManager;
        gTextureManager = m_textures.get();
        m_textures->RegisterSystemTextures();
        m_textures->BindSystemTextures();
        ClearRenderQueue();
    }

    // Whatever holds device resources (objects, templates, scene settings) goes before this.
    void Stop()
    {
        ClearRenderQueue();
        if (m_textures)
        {
            gTextureManager = m_savedTextures;
            m_textures->Shutdown();
            m_textures.reset();
        }
        // The pool's buffers belong to the device.
        gMeshDataPool.Release();
        if (m_coreStarted)
            CloseEngineCore();
        m_coreStarted = false;
        if (m_started)
        {
            SetTextureSettingsOverride(nullptr);
            SetFrustumPlanes(m_savedPlanes);
            gEngineGlobals.RenderingFeel = m_savedRendering;
        }
        m_started = false;
        if (m_mounted)
            gFileSystem.UnmountDirectory("textures");
        m_mounted = false;
        std::error_code ignored;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, ignored);
    }

    // Left-handed projections suit the views below; the game's cameras project right-handed,
    // which culls the other winding.
    enum class Handedness
    {
        Left,
        Right,
    };

    // One frame cleared to black, seen through an orthographic projection of x and y from -half
    // to half (depth 1 to 100) and the given view, with planes that cull nothing; `draw` queues
    // what the frame shows.
    template <typename Draw>
    void Frame(float half, const Matrix& view, Draw draw, Handedness handedness = Handedness::Left)
    {
        static const Vector kOpen[kFrustumPlaneCount] = {{1, 0, 0, 1e7f}, {-1, 0, 0, 1e7f},
                                                         {0, 1, 0, 1e7f}, {0, -1, 0, 1e7f},
                                                         {0, 0, 1, 1e7f}, {0, 0, -1, 1e7f}};
        SetViewport(0, 0, m_width, m_height);
        SetBackgroundColor(0.0f, 0.0f, 0.0f, 1.0f);
        ASSERT_EQ(BeginScene(), 0);
        SetFrustumPlanes(kOpen);
        rMatrixMode(R_PROJECTION);
        rLoadMatrix(handedness == Handedness::Left ? MakeOrthoOffCenterLH(-half, half, -half, half, 1, 100)
                                                   : MakeOrthoOffCenterRH(-half, half, -half, half, 1, 100));
        rMatrixMode(R_VIEW);
        rLoadMatrix(view);
        gMeshDataPool.ResetFrame();
        draw();
        FlushRenderQueue(true, false);
        EndScene();
    }

    // A view down the +z axis (world x right, world y up) from 50 units back, shifted by (x, y).
    static Matrix FrontView(float x = 0.0f, float y = 0.0f)
    {
        return Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 50, 1);
    }
    // A view along the -z axis (world x right, world y up) from 50 units out, as the game's
    // right-handed cameras look; drawn with Handedness::Right.
    static Matrix GameFrontView() { return Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -50, 1); }
    // A view straight down (world x right, world z up the screen), shifted by (x, z).
    static Matrix TopView(float x, float z)
    {
        return Matrix(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, x, z, 50, 1);
    }

    // The colour of one pixel as 0x00BBGGRR, row 0 at the top; 0 when it cannot be read.
    uint32_t Pixel(int x, int row)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, row, 1, 1, rgba));
        return rgba.empty() ? 0u : rgba[0] & 0x00FFFFFFu;
    }

    // How many pixels of the rectangle (row 0 at the top) are not black.
    int CountLit(int x, int row, int width, int height)
    {
        std::vector<uint32_t> rgba;
        EXPECT_TRUE(m_context.ReadPixels(x, row, width, height, rgba));
        int lit = 0;
        for (uint32_t pixel : rgba)
            lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
        return lit;
    }

    platform::RenderContext& Context() { return m_context; }
    // The test's own temporary folder; the textures live in its "textures" folder.
    const std::filesystem::path& Root() const { return m_root; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    std::filesystem::path m_root;
    platform::RenderContext m_context;
    int m_width = 0;
    int m_height = 0;
    CRenderingFeel m_rendering;
    CRenderingFeel* m_savedRendering = nullptr;
    std::unique_ptr<CTextureManager> m_textures;
    CTextureManager* m_savedTextures = nullptr;
    CTextureSettings m_textureSettings;
    Vector m_savedPlanes[kFrustumPlaneCount];
    bool m_mounted = false;
    bool m_started = false;
    bool m_coreStarted = false;
};
