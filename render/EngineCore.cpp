// The renderer core over the platform render device: device creation with its report,
// the shared depth-stencil surface, the viewport, the frame bracket and the ordered start
// and close of the renderer's managers.
#include "render/EngineCore.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCoreInternal.h"
#include "render/HardwareShaderManager.h"
#include "render/MeshDataPool.h"
#include "render/OcclusionQuerySystem.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/RendererHost.h"
#include "render/SelectionQueries.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace enginecore
{

EngineCoreState& GetState()
{
    static EngineCoreState state;
    return state;
}

void ComputeBackBufferSize(platform::RenderPresentParameters& present)
{
    int32_t width = 640;
    int32_t height = 480;
    bool fullScreen = false;
    if (const CGameFeel* gameFeel = gEngineGlobals.GameFeel)
    {
        const int32_t settingWidth = ScreenSettingToPixels(gameFeel->ScreenWidth);
        const int32_t settingHeight = ScreenSettingToPixels(gameFeel->ScreenHeight);
        if (settingWidth > 0 && settingHeight > 0)
        {
            width = settingWidth;
            height = settingHeight;
        }
        else if (gConsole)
        {
            ConsolePrint(COLOR_RED, "ScreenWidth %g x ScreenHeight %g is no screen size; using 640 x 480.",
                         double(gameFeel->ScreenWidth), double(gameFeel->ScreenHeight));
        }
        fullScreen = gameFeel->Start_game_in_fullscreen != 0;
    }
    uint32_t backWidth = uint32_t(width);
    uint32_t backHeight = uint32_t(height);
    if (gEngineMode != ENGINE_LOCAL_GAME)
    {
        // The editors draw into windows that may grow to the whole desktop.
        platform::DisplayMode desktop;
        if (platform::GetDesktopDisplayMode(desktop))
        {
            backWidth = std::max(backWidth, uint32_t(std::max(desktop.width, 0)));
            backHeight = std::max(backHeight, uint32_t(std::max(desktop.height, 0)));
        }
    }
    present.backBufferWidth = backWidth;
    present.backBufferHeight = backHeight;
    if (gEngineMode == ENGINE_LOCAL_GAME && fullScreen)
    {
        present.windowed = false;
        present.backBufferFormat = platform::RenderFormat::X8R8G8B8;
    }
    else
    {
        present.windowed = true;
        present.backBufferFormat = platform::RenderFormat::Unknown;
    }
}

} // namespace enginecore

namespace
{

using enginecore::EngineCoreState;
using enginecore::GetState;

void PrintCore(int32_t colour, const char* text)
{
    ConsolePrint(colour, "%s", text);
}

// Logs "<name>: done in <seconds> sec." when it goes out of scope, also when the close it
// times is left by an exception.
class ScopedCloseTimer
{
public:
    explicit ScopedCloseTimer(const char* name) : m_name(name), m_start(platform::ReadPerformanceCounter()) {}
    ~ScopedCloseTimer()
    {
        const double seconds = double(platform::ReadPerformanceCounter() - m_start) / 1e9;
        ConsolePrint("%s: done in %.3f sec.", m_name, seconds);
    }
    ScopedCloseTimer(const ScopedCloseTimer&) = delete;
    ScopedCloseTimer& operator=(const ScopedCloseTimer&) = delete;

private:
    const char* m_name;
    int64_t m_start;
};

// Everything of device creation after the device exists.
void SetUpCreatedDevice()
{
    EngineCoreState& core = GetState();
    platform::RenderDevice& device = *core.device;
    core.present = device.GetPresentParameters();
    RecreateDepthStencil(0, 0);

    core.caps = device.GetCaps();
    core.textureUnits = int32_t(core.caps.maxSimultaneousTextures);
    core.r8g8b8Textures = device.CheckTextureFormat(platform::RenderFormat::R8G8B8);
    core.a8Textures = device.CheckTextureFormat(platform::RenderFormat::A8);
    core.l8Textures = device.CheckTextureFormat(platform::RenderFormat::L8);

    device.SetRenderState(platform::RenderState::Ambient, 0xFFFFFFFFu);
    device.SetRenderState(platform::RenderState::CullMode, uint32_t(platform::RenderCull::Clockwise));

    // Two black frames before anything else is drawn. Without a depth buffer the device
    // refuses a depth clear, and the colour must still be cleared.
    const uint32_t clearFlags =
        platform::CLEAR_TARGET | (core.depthStencil ? uint32_t(platform::CLEAR_ZBUFFER) : 0u);
    for (int frame = 0; frame < 2; ++frame)
    {
        if (device.BeginScene() != platform::RenderResult::Ok)
            continue;
        device.Clear(clearFlags, 0, 1.0f, 0);
        device.EndScene();
        device.Present();
    }

    rCreateMatrixStacks();

    if (gConsole)
    {
        ConsolePrint("DirectX initialized!");
        // The line above is the log's fixed mark; this one says what really draws.
        if (const platform::RenderContext* context = core.context.get())
            ConsolePrint("Renderer: %s, drawing %d x %d", context->GetRendererName().c_str(),
                         context->GetWidth(), context->GetHeight());
        ConsolePrint("Texture units: %d\nUser clip planes: %d\n", int(core.caps.maxSimultaneousTextures),
                     int(core.caps.maxUserClipPlanes));
        const bool pointSprites = core.caps.maxPointSize > 1.0f;
        ConsolePrint(pointSprites ? COLOR_WHITE : COLOR_RED,
                     "Point sprites %ssupported, max point size is %f", pointSprites ? "" : "un",
                     double(core.caps.maxPointSize));
        if (pointSprites)
        {
            ConsolePrint("User clip planes for point sprites uses %s",
                         core.caps.clipPlaneScaledPoints ? "position&size" : "position only");
            ConsolePrint("Point sprites can have different size per %s",
                         core.caps.perVertexPointSize ? "vertex" : "batch");
        }
    }
}

// The managers, in the order the rest of the renderer relies on.
void StartCoreManagers()
{
    EngineCoreState& core = GetState();
    SetRenderStateDevice(core.device.get());
    InitBlendRows();
    core.occlusionQueries = CreateOcclusionQuerySystem(2);
    gOcclusionQueries = core.occlusionQueries.get();
    gProjectedShadowManager.Init();
    // Ends the program when pixel shaders 2.0 are required and missing.
    gHardwareShaderManager.Init();
    core.started = true;
    gEffectBuffersEnabled = true;
    if (const IRendererHost* host = GetRendererHost())
        host->StartSceneEffects();
}

void StartCore(platform::PlatformWindow* window)
{
    if (GetState().started)
        return;
    CreateDirect3DDevice(window);
    StartCoreManagers();
}

// The scene objects rebuild their render data once a frame has been shown on the reset
// device.
void NotifyObjectsOfDeviceReset()
{
    if (const IRendererHost* host = GetRendererHost())
        host->OnDeviceReset();
}

uint32_t PackBackground(const float colour[4])
{
    auto byte = [](float value) { return uint32_t(value * 255.0f + 0.5f) & 0xFFu; };
    return (byte(colour[3]) << 24) | (byte(colour[0]) << 16) | (byte(colour[1]) << 8) | byte(colour[2]);
}

} // namespace

bool CreateDirect3DDevice(platform::PlatformWindow* window)
{
    EngineCoreState& core = GetState();
    core.present = {};
    enginecore::ComputeBackBufferSize(core.present);
    auto context = std::make_unique<platform::RenderContext>();
    if (window == nullptr || !context->CreateForWindow(*window))
        platform::FatalErrorBox("Error", "Unable to create Direct3D", window);
    std::unique_ptr<platform::RenderDevice> device = platform::CreateGlRenderDevice(*context, core.present);
    if (!device)
    {
        PrintCore(COLOR_RED, "Failed to create D3D device");
        platform::FatalErrorBox("Error", "Unable to create D3D device", window);
    }
    core.context = std::move(context);
    core.device = std::move(device);
    SetUpCreatedDevice();
    return true;
}

int32_t ReleaseDirect3D()
{
    EngineCoreState& core = GetState();
    if (core.device)
        rReleaseMatrixStacks();
    core.depthStencil.reset();
    core.device.reset();
    core.context.reset();
    core.sceneOpen = false;
    // What the released device reported goes with it: a texture made before the next
    // device starts must not pick a format only the old one took.
    core.present = {};
    core.caps = {};
    core.textureUnits = 0;
    core.r8g8b8Textures = false;
    core.a8Textures = false;
    core.l8Textures = false;
    core.viewport = {0, 0, 0, 0};
    core.renderTargetHeight = 0;
    std::fill(std::begin(core.subWindowFractions), std::end(core.subWindowFractions), 0.0f);
    return 0;
}

void RecreateDepthStencil(uint32_t minWidth, uint32_t minHeight)
{
    EngineCoreState& core = GetState();
    core.depthStencil.reset();
    if (!core.device)
        return;
    uint32_t width = std::max(core.present.backBufferWidth, 1024u);
    uint32_t height = std::max(core.present.backBufferHeight, 1024u);
    if (minWidth != 0 && minWidth > width)
        width = minWidth;
    if (minHeight != 0 && minHeight > height)
        height = minHeight;
    core.depthStencil = core.device->CreateDepthStencilSurface(width, height, platform::RenderFormat::D24S8);
    if (!core.depthStencil)
    {
        // Drawing then runs without depth; the next re-creation tries again.
        ConsolePrint(COLOR_RED, "Failed to create the %u x %u depth-stencil surface.", width, height);
        return;
    }
    core.device->SetDepthStencilSurface(core.depthStencil.get());
}

int32_t InitEngineCoreForWindow(platform::PlatformWindow* window)
{
    SetCurrentRenderContext(0);
    StartCore(window);
    return 0;
}

void InitEngineCore(platform::PlatformWindow* window)
{
    StartCore(window);
}

int32_t InitEngineCoreWithDevice(std::unique_ptr<platform::RenderDevice> device)
{
    EngineCoreState& core = GetState();
    if (core.started)
        return 0;
    if (!device)
    {
        PrintCore(COLOR_RED, "Failed to create D3D device");
        return -1;
    }
    core.device = std::move(device);
    SetUpCreatedDevice();
    StartCoreManagers();
    return 0;
}

int32_t CloseEngineCore()
{
    EngineCoreState& core = GetState();
    if (!core.started)
        return 0;
    // The editor's render hook has nothing to close here.
    ReleaseSelectionQueries();
    if (const IRendererHost* host = GetRendererHost())
    {
        ScopedCloseTimer timer("Closing FSEffect manager");
        host->CloseSceneEffects();
    }
    {
        ScopedCloseTimer timer("Closing Projected shadow manager");
        gProjectedShadowManager.Close();
    }
    {
        ScopedCloseTimer timer("Closing Hardware shader manager");
        gHardwareShaderManager.Close();
    }
    gOcclusionQueries = nullptr;
    core.occlusionQueries.reset();
    gEffectBuffersEnabled = false;
    SetRenderStateDevice(nullptr);
    const int32_t result = ReleaseDirect3D();
    core.started = false;
    core.deviceWasReset = false;
    SetCurrentRenderContext(-1);
    return result;
}

bool IsEngineCoreStarted()
{
    return GetState().started;
}

platform::RenderDevice* GetRenderDevice()
{
    return GetState().device.get();
}

platform::RenderContext* GetRenderDeviceContext()
{
    return GetState().context.get();
}

const platform::RenderDeviceCaps* GetDeviceCaps()
{
    return &GetState().caps;
}

platform::RenderPresentParameters& GetPresentParameters()
{
    return GetState().present;
}

int32_t GetTextureUnitCount()
{
    return GetState().textureUnits;
}

bool IsR8G8B8TextureSupported()
{
    return GetState().r8g8b8Textures;
}

bool IsA8TextureSupported()
{
    return GetState().a8Textures;
}

bool IsL8TextureSupported()
{
    return GetState().l8Textures;
}

int32_t BeginScene()
{
    EngineCoreState& core = GetState();
    if (!core.device)
    {
        PrintCore(COLOR_YELLOW, "Begin scene failed!");
        return -1;
    }
    const platform::RenderResult result = core.device->BeginScene();
    if (result != platform::RenderResult::Ok)
    {
        PrintCore(COLOR_YELLOW, "Begin scene failed!");
        return int32_t(result);
    }
    core.sceneOpen = true;
    return 0;
}

int32_t EndScene()
{
    EngineCoreState& core = GetState();
    core.sceneOpen = false;
    if (!core.device)
        return -1;
    return int32_t(core.device->EndScene());
}

bool BeginSceneRendering()
{
    EngineCoreState& core = GetState();
    if (core.device)
    {
        const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
        const bool normalize = rendering == nullptr || rendering->Normalize_normals != 0;
        core.device->SetRenderState(platform::RenderState::NormalizeNormals, normalize ? 1u : 0u);
    }
    return BeginScene() == 0;
}

void EndSceneAndPresent(bool present)
{
    EngineCoreState& core = GetState();
    EndScene();
    if (!present || !core.device)
        return;
    if (core.device->Present() != platform::RenderResult::Ok)
    {
        RecoverLostDevice();
        return;
    }
    if (core.deviceWasReset)
    {
        core.deviceWasReset = false;
        NotifyObjectsOfDeviceReset();
    }
}

bool IsSceneOpen()
{
    return GetState().sceneOpen;
}

void SetBackgroundColor(float red, float green, float blue, float alpha)
{
    float* background = GetState().background;
    background[0] = std::clamp(red, 0.0f, 1.0f);
    background[1] = std::clamp(green, 0.0f, 1.0f);
    background[2] = std::clamp(blue, 0.0f, 1.0f);
    background[3] = std::clamp(alpha, 0.0f, 1.0f);
}

void ClearRenderTarget()
{
    EngineCoreState& core = GetState();
    if (!core.sceneOpen || !core.device)
        return;
    uint32_t flags = platform::CLEAR_TARGET;
    if (core.device->GetDepthStencilSurface() != nullptr)
        flags |= platform::CLEAR_ZBUFFER | platform::CLEAR_STENCIL;
    core.device->Clear(flags, PackBackground(core.background), 1.0f, 0);
}

void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    EngineCoreState& core = GetState();
    if (!core.device)
        return;
    // y counts from the bottom of what is being drawn into: an off-screen target of its own
    // size, not the back buffer.
    uint32_t renderTargetWidth = 0;
    uint32_t renderTargetHeight = 0;
    core.device->GetRenderTargetSize(renderTargetWidth, renderTargetHeight);
    const int32_t targetWidth = int32_t(renderTargetWidth);
    const int32_t targetHeight = int32_t(renderTargetHeight);
    if (w < 0)
        w = targetWidth;
    if (h < 0)
        h = targetHeight;
    core.viewport = {x, y, w, h};
    core.renderTargetHeight = targetHeight;

    // The far edges come from the requested rectangle, not from the clipped near edge:
    // a rectangle starting left of (or above) the target keeps only its on-target part,
    // and the projection narrows to that same part.
    const int32_t left = std::max(x, 0);
    const int32_t right = std::min(x + w, targetWidth);
    const int32_t topDownStart = targetHeight - y - h;
    const int32_t top = std::max(topDownStart, 0);
    const int32_t bottom = std::min(topDownStart + h, targetHeight);
    float* fractions = core.subWindowFractions;
    if (w > 0 && h > 0)
    {
        // A rectangle wholly off the target is cut away entirely, never more than that.
        fractions[0] = std::min(float(left - x) / float(w), 1.0f);
        fractions[1] = std::clamp(float(x + w - right) / float(w), 0.0f, 1.0f);
        fractions[2] = std::min(float(top - topDownStart) / float(h), 1.0f);
        fractions[3] = std::clamp(float(targetHeight - y - bottom) / float(h), 0.0f, 1.0f);
    }
    else
    {
        // An empty viewport cuts nothing off; its fractions would be 0 / 0.
        std::fill(fractions, fractions + 4, 0.0f);
    }

    // A rectangle wholly outside the target leaves an empty viewport at its edge.
    platform::RenderViewport viewport;
    viewport.x = uint32_t(std::clamp(left, 0, targetWidth));
    viewport.y = uint32_t(std::clamp(top, 0, targetHeight));
    viewport.width = uint32_t(std::max(right - left, 0));
    viewport.height = uint32_t(std::max(bottom - top, 0));
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    core.device->SetViewport(viewport);
}

void SetViewportRect(const ViewportRect& rect)
{
    SetViewport(rect.x, rect.y, rect.width, rect.height);
}

ViewportRect GetViewport()
{
    return GetState().viewport;
}

ViewportRect GetViewportTopDown()
{
    const EngineCoreState& core = GetState();
    ViewportRect rect = core.viewport;
    rect.y = core.renderTargetHeight - rect.height - rect.y;
    return rect;
}

void GetSubWindowFractions(float& left, float& right, float& top, float& bottom)
{
    const float* fractions = GetState().subWindowFractions;
    left = fractions[0];
    right = fractions[1];
    top = fractions[2];
    bottom = fractions[3];
}

int32_t ShowErrorBox(const char* text)
{
    platform::MessageBox("Error", text);
    return platform::MESSAGEBOX_ANSWER_OK;
}

void SetDeviceWasReset()
{
    GetState().deviceWasReset = true;
}

bool GetDeviceWasReset()
{
    return GetState().deviceWasReset;
}
