// Render-texture targets: creation and the device registry, the formats, standing in for a
// named texture and giving it back, the dirty list and its updates, device-loss recovery,
// and on the OpenGL device a target drawn into, then drawn as a texture and read back.
#include "render/RenderTextureTarget.h"

#include "core/EngineGlobals.h"
#include "core/Vector.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

#include "TestFiles.h"
#include "tests/core/ConsoleLogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rendertexturetargettest
{
namespace fs = std::filesystem;

// A 24-bit TGA of one colour (r, g, b in the low bytes of rgb).
std::string SolidTga(int width, int height, uint32_t rgb)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width);
    bytes[14] = char(height);
    bytes[16] = 24;
    for (int i = 0; i < width * height; ++i)
        bytes += std::string{char(rgb), char(rgb >> 8), char(rgb >> 16)};
    return bytes;
}

void NoSleep(uint32_t) {}

// Counts its calls; may mark the target dirty again or delete it.
class CountingUpdate : public CRenderTextureTarget::UpdateCallback
{
public:
    CountingUpdate(int* count, bool again, std::unique_ptr<CRenderTextureTarget>* owner = nullptr)
        : m_count(count), m_again(again), m_owner(owner)
    {
    }
    void Update(CRenderTextureTarget& target) override
    {
        int* count = m_count;
        ++*count;
        if (m_again)
            target.GetDirty();
        if (m_owner)
            m_owner->reset(); // deletes this callback too: nothing of it is touched after
    }

private:
    int* m_count;
    bool m_again;
    std::unique_ptr<CRenderTextureTarget>* m_owner;
};

const platform::RenderTextureAlias* AliasOf(const TextureHandle* handle)
{
    return handle ? dynamic_cast<const platform::RenderTextureAlias*>(handle->texture.get()) : nullptr;
}
} // namespace rendertexturetargettest

using namespace rendertexturetargettest;

class RenderTextureTargetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gEngineGlobals.GameFeel = &m_gameFeel;
        m_gameFeel.ScreenWidth = 64.0f;
        m_gameFeel.ScreenHeight = 64.0f;
        SetDeviceResetSleepFunction(&NoSleep);
        const std::string folder = MakeTempFolder("targets").string();
        ASSERT_FALSE(folder.empty());
        m_root = folder;
        ASSERT_TRUE(gFileSystem.MountDirectory("textures", m_root.string().c_str()));
        WriteFileBytes(m_root / "mirror.tga", SolidTga(4, 4, 0x3060A0u));
        for (const char* name : {"dummy.tga", "ShadowGradient_NoCompressionClamp.tga",
                                 "ShadowMask_NoCompressionClamp.tga", "ShadowCircle_Clamp.tga", "fonts.tga"})
            WriteFileBytes(m_root / "system" / name, SolidTga(4, 4, 0xFF00FFu));
        auto device = std::make_unique<platform::RecordingRenderDevice>(64, 64);
        m_device = device.get();
        ASSERT_EQ(InitEngineCoreWithDevice(std::move(device)), 0);
        m_savedTextures = gTextureManager;
        gTextureManager = &m_textures;
        m_textures.RegisterSystemTextures();
    }
    void TearDown() override
    {
        gTextureManager = m_savedTextures;
        m_textures.Shutdown();
        CloseEngineCore();
        SetDeviceResetSleepFunction(nullptr);
        gEngineGlobals.GameFeel = nullptr;
        gFileSystem.UnmountDirectory("textures");
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The mirror texture registered, loaded and bound as a material would hold it.
    CTexture* BoundMirror()
    {
        const int32_t id = m_textures.RegisterTexture("mirror.tga", TEXTURE_KIND_OBJECT);
        CTexture* entry = m_textures.GetTexture(id);
        EXPECT_EQ(entry->Load(TEXTURE_LOAD_NORMAL), id);
        EXPECT_NE(entry->Bind(true), nullptr);
        return entry;
    }

    ConsoleLogCapture m_log;
    CGameFeel m_gameFeel;
    fs::path m_root;
    CTextureManager m_textures;
    CTextureManager* m_savedTextures = nullptr;
    platform::RecordingRenderDevice* m_device = nullptr;
};

TEST_F(RenderTextureTargetTest, InitRegistersOnceAndAnswersWhetherTheTextureWasMade)
{
    const int32_t before = GetDeviceRenderTargetCount();
    const int baseline = m_device->GetDefaultPoolResourceCount();
    CRenderTextureTarget target;
    ASSERT_TRUE(target.Init(32, 16, true, true, nullptr));
    ASSERT_TRUE(target.Init(16, 8, false, false, nullptr));
    EXPECT_EQ(GetDeviceRenderTargetCount(), before + 1) << "Init twice keeps one entry";
    EXPECT_EQ(m_device->GetDefaultPoolResourceCount(), baseline + 1) << "the first texture was released";
    ASSERT_TRUE(target.HasTexture());
    EXPECT_EQ(target.GetDeviceTexture()->GetFormat(), platform::RenderFormat::R8G8B8);
    EXPECT_EQ(target.GetLevels(), 1);
    EXPECT_EQ(target.BindAsTexture()->flags, TEXTURE_HANDLE_CLAMP_U | TEXTURE_HANDLE_CLAMP_V);

    struct Case
    {
        int32_t kind;
        bool cube;
        bool made;
        platform::RenderFormat format;
    };
    const Case cases[] = {
        {CRenderTextureTarget::FORMAT_R8G8B8, false, true, platform::RenderFormat::R8G8B8},
        {CRenderTextureTarget::FORMAT_A8R8G8B8, true, true, platform::RenderFormat::A8R8G8B8},
        {CRenderTextureTarget::FORMAT_A32B32G32R32F, false, true, platform::RenderFormat::A32B32G32R32F},
        {CRenderTextureTarget::FORMAT_R32F, false, true, platform::RenderFormat::R32F},
        {CRenderTextureTarget::FORMAT_G32R32F, false, true, platform::RenderFormat::G32R32F},
        {5, false, false, platform::RenderFormat::Unknown},
        {-1, false, false, platform::RenderFormat::Unknown},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(target.InitWithFormat(16, 8, false, c.cube, nullptr, c.kind), c.made) << c.kind;
        EXPECT_EQ(target.HasTexture(), c.made) << c.kind;
        if (!c.made)
            continue;
        EXPECT_EQ(target.GetDeviceTexture()->GetFormat(), c.format) << c.kind;
        EXPECT_EQ(target.IsCube(), c.cube) << c.kind;
        EXPECT_EQ(target.GetHeight(), c.cube ? 16 : 8) << "a cube's edge is the width";
    }

    // A size or a device fault the device refuses is answered, and nothing is held.
    EXPECT_FALSE(target.Init(0, 8, false, false, nullptr));
    EXPECT_FALSE(target.HasTexture());
    m_device->SetFault(platform::RenderFault::Create, 1);
    EXPECT_FALSE(target.Init(8, 8, false, false, nullptr));
    EXPECT_EQ(target.BindAsTexture(), nullptr);
    EXPECT_FALSE(target.SetAsRenderTarget());

    target.Release();
    EXPECT_EQ(GetDeviceRenderTargetCount(), before);
    EXPECT_EQ(m_device->GetDefaultPoolResourceCount(), baseline);
}

TEST_F(RenderTextureTargetTest, RenderTargetsAreSetStoredAndRestoredSafely)
{
    CRenderTextureTarget cube;
    ASSERT_TRUE(cube.Init(16, 16, false, true, nullptr, true));
    EXPECT_TRUE(cube.SetAsRenderTarget(3));
    EXPECT_TRUE(cube.IsCurrentRenderTarget(3, 0));
    EXPECT_FALSE(cube.IsCurrentRenderTarget(2, 0));
    EXPECT_FALSE(cube.SetAsRenderTarget(6)) << "a cube has six faces";
    EXPECT_EQ(m_device->GetViewport().width, 16u) << "the viewport is the whole target";

    // A stored target released before the switch back is not restored.
    CRenderTextureTarget::StoreRenderTarget(false, 1);
    m_device->SetRenderTarget(0, platform::RenderTargetView{});
    cube.Release();
    CRenderTextureTarget::SwitchToStoredRenderTarget(false, 1);
    EXPECT_EQ(m_device->GetRenderTarget(0).texture, nullptr);

    // ClearContent clears the target and leaves what is drawn into as it was.
    CRenderTextureTarget plain;
    ASSERT_TRUE(plain.Init(8, 4, false, true, nullptr));
    m_device->SetViewport(platform::RenderViewport{0, 0, 64, 64, 0.0f, 1.0f});
    m_device->ClearCalls();
    plain.ClearContent(Vector(1.0f, 0.5f, -2.0f, 1.5f));
    bool cleared = false;
    for (const std::string& call : m_device->GetCalls())
        cleared = cleared || (call.find("Clear(") == 0 && call.find("0xffff7f00") != std::string::npos);
    EXPECT_TRUE(cleared) << "components clamped and packed alpha, red, green, blue";
    EXPECT_EQ(m_device->GetRenderTarget(0).texture, nullptr);
    EXPECT_EQ(m_device->GetViewport().width, 64u);
}

TEST_F(RenderTextureTargetTest, StandInShowsTheTargetAndReleaseGivesTheImageBack)
{
    CTexture* mirror = BoundMirror();
    const TextureHandle* handle = mirror->GetDeviceTexture();
    ASSERT_NE(handle, nullptr);
    CRenderTextureTarget target;
    ASSERT_TRUE(target.Init(8, 8, false, true, "MIRROR.tga"));
    EXPECT_EQ(target.GetReplacedTexture(), mirror->GetId());
    ASSERT_NE(AliasOf(handle), nullptr);
    EXPECT_EQ(AliasOf(handle)->GetTarget(), target.GetDeviceTexture());
    EXPECT_NE(mirror->GetOptions() & TEXTURE_OPTION_NEVER_RELOADED, 0);
    m_textures.ReloadTexture(mirror->GetId(), true);
    EXPECT_NE(AliasOf(mirror->GetDeviceTexture()), nullptr) << "a stood-in texture is not reloaded";

    target.Release();
    EXPECT_EQ(target.GetReplacedTexture(), 0);
    EXPECT_EQ(mirror->GetOptions() & TEXTURE_OPTION_NEVER_RELOADED, 0);
    ASSERT_NE(mirror->GetDeviceTexture(), nullptr);
    EXPECT_EQ(AliasOf(mirror->GetDeviceTexture()), nullptr) << "its own image is back";
    EXPECT_NE(mirror->GetDeviceTexture()->texture, nullptr);
    EXPECT_EQ(mirror->GetBindRefs(), 1) << "the target's bind reference went back";

    // A name that is not registered replaces nothing.
    ASSERT_TRUE(target.Init(8, 8, false, true, "unknown.tga"));
    EXPECT_EQ(target.GetReplacedTexture(), 0);
}

TEST_F(RenderTextureTargetTest, CubeTargetCannotStandInForAPlainTexture)
{
    CTexture* mirror = BoundMirror();
    CRenderTextureTarget cube;
    ASSERT_TRUE(cube.Init(8, 8, false, true, "mirror.tga", true));
    EXPECT_EQ(AliasOf(mirror->GetDeviceTexture()), nullptr) << "the entry keeps its own texture";
    EXPECT_NE(m_log.ReadLog().find("Cannot replace texture: mirror.tga due to cube/non cube mismatch"),
              std::string::npos);
    cube.Release();
    EXPECT_EQ(AliasOf(mirror->GetDeviceTexture()), nullptr);
}

TEST_F(RenderTextureTargetTest, DirtyListKeepsEachTargetOnceAndSurvivesDeletion)
{
    CRenderTextureTarget a;
    CRenderTextureTarget b;
    CRenderTextureTarget c;
    a.GetDirty();
    b.GetDirty();
    c.GetDirty();
    a.GetDirty();
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 3);
    EXPECT_EQ(CRenderTextureTarget::GetDirtyHead(), &c);
    b.RemoveFromDirtyList();
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 2);
    EXPECT_EQ(CRenderTextureTarget::GetDirtyHead(), &c) << "removing from the middle keeps the head";
    EXPECT_FALSE(b.IsDirty());
    EXPECT_TRUE(a.IsDirty());
    {
        CRenderTextureTarget gone;
        gone.GetDirty();
        EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 3);
    }
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 2) << "a destroyed target leaves the list";

    int runsA = 0;
    int runsC = 0;
    int runsDeleted = 0;
    a.SetUpdateCallback(std::make_unique<CountingUpdate>(&runsA, false));
    c.SetUpdateCallback(std::make_unique<CountingUpdate>(&runsC, true));
    auto deleted = std::make_unique<CRenderTextureTarget>();
    deleted->SetUpdateCallback(std::make_unique<CountingUpdate>(&runsDeleted, false, &deleted));
    deleted->GetDirty();
    CRenderTextureTarget::RunDirtyUpdates();
    EXPECT_EQ(runsA, 1);
    EXPECT_EQ(runsC, 1) << "a target dirty again waits for the next pass";
    EXPECT_EQ(runsDeleted, 1);
    EXPECT_EQ(deleted, nullptr);
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 1);
    EXPECT_TRUE(c.IsDirty());
    c.SetUpdateCallback(nullptr);
    CRenderTextureTarget::RunDirtyUpdates();
    EXPECT_EQ(runsC, 1);
    EXPECT_EQ(CRenderTextureTarget::GetDirtyCount(), 0);
}

TEST_F(RenderTextureTargetTest, DeviceLossRecreatesTheTextureAndTheStandInFollows)
{
    CTexture* mirror = BoundMirror();
    CRenderTextureTarget target;
    ASSERT_TRUE(target.Init(8, 4, false, true, "mirror.tga"));
    TextureHandle* own = target.BindAsTexture();
    ASSERT_NE(own, nullptr);

    const int baseline = m_device->GetDefaultPoolResourceCount();
    RecoverLostDevice();
    EXPECT_NE(m_log.ReadLog().find("Recreating RTT: 8x4 (levels: 1)"), std::string::npos);
    ASSERT_TRUE(target.HasTexture());
    ASSERT_NE(AliasOf(mirror->GetDeviceTexture()), nullptr);
    EXPECT_EQ(AliasOf(mirror->GetDeviceTexture())->GetTarget(), target.GetDeviceTexture())
        << "the stand-in binds the new texture";
    EXPECT_EQ(AliasOf(own)->GetTarget(), target.GetDeviceTexture());
    EXPECT_EQ(m_device->GetDefaultPoolResourceCount(), baseline);
}

// The OpenGL device: a target cleared red gets a green left half drawn into it, then it is
// drawn as a texture onto the back buffer, whose pixels are read back.
TEST(RenderTextureTargetDrawTest, DrawnTargetShowsAsATexture)
{
    platform::RenderContext context;
    ASSERT_TRUE(context.CreateHeadless(32, 32));
    std::unique_ptr<platform::RenderDevice> created = platform::CreateGlRenderDevice(context);
    ASSERT_NE(created, nullptr);
    platform::RenderDevice* device = created.get();
    ASSERT_EQ(InitEngineCoreWithDevice(std::move(created)), 0);
    {
        CRenderTextureTarget target;
        ASSERT_TRUE(target.Init(8, 8, false, true, nullptr));
        for (int32_t kind : {CRenderTextureTarget::FORMAT_A32B32G32R32F, CRenderTextureTarget::FORMAT_R32F,
                             CRenderTextureTarget::FORMAT_G32R32F})
        {
            CRenderTextureTarget floats;
            EXPECT_TRUE(floats.InitWithFormat(8, 8, false, false, nullptr, kind)) << kind;
            EXPECT_TRUE(floats.SetAsRenderTarget()) << kind;
        }

        struct ColouredVertex
        {
            float x, y, z, rhw;
            uint32_t colour;
        };
        struct TexturedVertex
        {
            float x, y, z, rhw;
            uint32_t colour;
            float u, v;
        };
        ASSERT_EQ(device->BeginScene(), platform::RenderResult::Ok);
        target.ClearContent(Vector(1.0f, 0.0f, 0.0f, 1.0f));
        ASSERT_TRUE(target.SetAsRenderTarget());
        device->SetRenderState(platform::RenderState::Lighting, 0);
        device->SetRenderState(platform::RenderState::ZEnable, 0);
        device->SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::None));
        device->SetTexture(0, nullptr);
        const ColouredVertex half[4] = {{0, 0, 0, 1, 0xFF00FF00u},
                                        {4, 0, 0, 1, 0xFF00FF00u},
                                        {0, 8, 0, 1, 0xFF00FF00u},
                                        {4, 8, 0, 1, 0xFF00FF00u}};
        device->SetFvf(platform::FVF_XYZRHW | platform::FVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, half, sizeof half[0]),
                  platform::RenderResult::Ok);

        ASSERT_EQ(device->SetRenderTarget(0, platform::RenderTargetView{}), platform::RenderResult::Ok);
        device->Clear(platform::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        ASSERT_EQ(rBindTexture(0, target.BindAsTexture()), 0);
        rTexEnv(0, 0, -1);
        const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                                        {7.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                        {-0.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                                        {7.5f, 7.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
        device->SetFvf(platform::FVF_XYZRHW | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
        ASSERT_EQ(device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleStrip, 2, quad, sizeof quad[0]),
                  platform::RenderResult::Ok);
        device->EndScene();

        std::vector<uint32_t> rgba;
        struct Probe
        {
            int x, y;
            uint32_t colour; // as read: r, g, b, a bytes
        };
        const Probe probes[] = {
            {1, 1, 0xFF00FF00u}, {2, 6, 0xFF00FF00u},  {5, 1, 0xFF0000FFu},
            {6, 6, 0xFF0000FFu}, {12, 3, 0xFF000000u},
        };
        for (const Probe& probe : probes)
        {
            ASSERT_TRUE(context.ReadPixels(probe.x, probe.y, 1, 1, rgba));
            EXPECT_EQ(rgba[0], probe.colour) << probe.x << ", " << probe.y;
        }
        rBindTexture(0, nullptr);
    }
    CloseEngineCore();
}
