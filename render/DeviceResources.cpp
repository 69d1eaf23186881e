// The registries of default-pool resources and the device-loss recovery: record how each
// registered resource was made, release everything the reset would refuse to keep, reset
// the device until it takes, and make the resources again.
#include "render/DeviceResources.h"

#include "core/Console.h"
#include "core/DynArray.h"
#include "platform/RenderDevice.h"
#include "platform/RenderTexture.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "render/EngineCoreInternal.h"
#include "render/OcclusionQuerySystem.h"
#include "render/SelectionQueries.h"

#include <vector>

namespace deviceresources
{

// Holders live in the registries only by address; the arrays are freed at program exit.
CDynArray<void*> gSwapChains;
// Entries are stored as void* and cast back in RecoverLostDevice, so each registry may hold only
// addresses of its own kind. The typed register functions ensure that.
CDynArray<void*> gVertexBuffers;
CDynArray<void*> gIndexBuffers;
CDynArray<void*> gRenderTargets;

// What a render-texture target's texture was made as.
struct RenderTargetRecord
{
    // A width of 0 marks an entry that had no texture to record; the re-creation loop skips it.
    uint32_t width = 0;
    uint32_t height = 0;
    platform::RenderFormat format = platform::RenderFormat::Unknown;
    uint32_t levels = 0;
    bool cube = false;
};

// Null means that platform::SleepMs is used.
DeviceResetSleepFunction gSleep = nullptr;
// Goes up once per completed recovery, however many reset attempts that took.
uint32_t gResetCount = 0;

void AppendOnce(CDynArray<void*>& registry, void* entry)
{
    if (registry.Find(entry) < 0)
        registry.Append(entry);
}

// Walking from the end keeps the loop correct while it removes: entries that move down after a
// removal have already been checked, so none is skipped.
void RemoveEvery(CDynArray<void*>& registry, void* entry)
{
    for (int32_t i = registry.GetCount() - 1; i >= 0; --i)
    {
        if (registry[i] == entry)
            registry.RemoveAt(i);
    }
}

void SleepBetweenResets(uint32_t milliseconds)
{
    if (gSleep)
        gSleep(milliseconds);
    else
        platform::SleepMs(milliseconds);
}

// The window must stay responsive while the display is away; a quit that arrives now is
// posted again so the main loop still sees it once the device is back.
void PumpWindowEvents()
{
    int exitCode = 0;
    if (!platform::PumpMessages(exitCode))
        platform::PostQuitMessage(exitCode);
}

} // namespace deviceresources

using namespace deviceresources;

// The slot is the address of the owner's pointer rather than of the buffer, which lets recovery
// empty it and put a new buffer in its place without the owner taking part.
void RegisterDeviceVertexBuffer(std::unique_ptr<platform::RenderVertexBuffer>* slot)
{
    AppendOnce(gVertexBuffers, slot);
}

void UnregisterDeviceVertexBuffer(std::unique_ptr<platform::RenderVertexBuffer>* slot)
{
    RemoveEvery(gVertexBuffers, slot);
}

void RegisterDeviceIndexBuffer(std::unique_ptr<platform::RenderIndexBuffer>* slot)
{
    AppendOnce(gIndexBuffers, slot);
}

void UnregisterDeviceIndexBuffer(std::unique_ptr<platform::RenderIndexBuffer>* slot)
{
    RemoveEvery(gIndexBuffers, slot);
}

int32_t RegisterSwapChain(void* holder)
{
    const int32_t found = gSwapChains.Find(holder);
    if (found >= 0)
        return found;
    gSwapChains.Append(holder);
    return gSwapChains.GetCount();
}

void UnregisterSwapChain(void* holder)
{
    RemoveEvery(gSwapChains, holder);
}

void RegisterDeviceRenderTarget(DeviceRenderTarget* target)
{
    AppendOnce(gRenderTargets, target);
}

void UnregisterDeviceRenderTarget(DeviceRenderTarget* target)
{
    RemoveEvery(gRenderTargets, target);
}

int32_t GetDeviceRenderTargetCount()
{
    return gRenderTargets.GetCount();
}

int32_t GetDeviceVertexBufferCount()
{
    return gVertexBuffers.GetCount();
}

int32_t GetDeviceVertexBufferCapacity()
{
    return gVertexBuffers.GetCapacity();
}

int32_t GetDeviceIndexBufferCount()
{
    return gIndexBuffers.GetCount();
}

int32_t GetDeviceIndexBufferCapacity()
{
    return gIndexBuffers.GetCapacity();
}

int32_t GetSwapChainCount()
{
    return gSwapChains.GetCount();
}

void SetDeviceResetSleepFunction(DeviceResetSleepFunction sleep)
{
    gSleep = sleep;
}

// Descriptions are matched to registry entries by index and the counts are read once, so nothing
// may register or unregister between the recording loops and the re-creation loops. Contents are
// not saved; owners have to draw or upload them again.
void RecoverLostDevice()
{
    enginecore::EngineCoreState& core = enginecore::GetState();
    ConsolePrint(COLOR_YELLOW, "Device lost!!!");
    // Without a device only the message is written: the registries and the reset count stay as
    // they are.
    if (!core.device)
        return;
    platform::RenderDevice& device = *core.device;
    // The scene that was open ends with the lost device, so it must not be taken for open
    // afterwards.
    core.sceneOpen = false;

    // A null entry or an empty pointer records a zero description and stays empty.
    const int32_t targetCount = gRenderTargets.GetCount();
    std::vector<RenderTargetRecord> targetRecords(static_cast<size_t>(targetCount));
    for (int32_t i = 0; i < targetCount; ++i)
    {
        auto* target = static_cast<DeviceRenderTarget*>(gRenderTargets[i]);
        if (target == nullptr || !target->texture)
            continue;
        // The description has to be read before the texture is released below, as it comes from
        // the texture itself.
        RenderTargetRecord& record = targetRecords[size_t(i)];
        record.width = target->texture->GetLevelWidth(0);
        record.height = target->texture->GetLevelHeight(0);
        record.format = target->texture->GetFormat();
        // Levels come from the target and not from the texture, because 0 has the special meaning
        // of a generated chain and has to survive the reset.
        record.levels = target->levels;
        record.cube = target->texture->IsCube();
        target->texture.reset();
        // Only bits 0 to 2 are cleared: flags of 0x0D become 0x08.
        target->flags &= uint8_t(~0x07u);
    }
    const int32_t vertexCount = gVertexBuffers.GetCount();
    std::vector<platform::RenderVertexBufferDesc> vertexDescs(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        auto* slot = static_cast<std::unique_ptr<platform::RenderVertexBuffer>*>(gVertexBuffers[i]);
        // An empty slot keeps its default description, whose size of 0 makes the re-creation loop
        // pass over it.
        if (slot && *slot)
        {
            vertexDescs[size_t(i)] = (*slot)->GetDesc();
            slot->reset();
        }
    }
    const int32_t indexCount = gIndexBuffers.GetCount();
    std::vector<platform::RenderIndexBufferDesc> indexDescs(static_cast<size_t>(indexCount));
    for (int32_t i = 0; i < indexCount; ++i)
    {
        auto* slot = static_cast<std::unique_ptr<platform::RenderIndexBuffer>*>(gIndexBuffers[i]);
        if (slot && *slot)
        {
            indexDescs[size_t(i)] = (*slot)->GetDesc();
            slot->reset();
        }
    }

    // Queries and the depth-stencil surface belong to the device too and are let go before the
    // reset, which fails while default-pool resources are still held.
    if (gOcclusionQueries)
        gOcclusionQueries->ReleaseDeviceQueries();
    ReleaseSelectionQueries();
    core.depthStencil.reset();

    // The size is computed once, before the loop, and each attempt passes the same parameters.
    enginecore::ComputeBackBufferSize(core.present);
    // There is no limit on attempts, so the call returns only once the device is back. The first
    // two failures wait 1 ms each and later ones 1000 ms: five failures sleep 1 + 1 + 1000 + 1000
    // + 1000 = 3002 ms.
    for (int attempt = 1; device.Reset(core.present) != platform::RenderResult::Ok; ++attempt)
    {
        ConsolePrint("Device reset failed. Sleeping...\n");
        PumpWindowEvents();
        SleepBetweenResets(attempt <= 2 ? 1 : 1000);
    }
    // The device may have settled on another size than asked (a window keeps its own).
    core.present = device.GetPresentParameters();

    // The drawing code switches this on around its own draws and off afterwards, so 0 has to be
    // set again after the reset.
    device.SetRenderState(platform::RenderState::ColorVertex, 0);
    device.EvictManagedResources();
    // Runs after core.present has taken the device's real values, so the new surface is made with
    // the settled parameters in place.
    RecreateDepthStencil(0, 0);

    for (int32_t i = 0; i < targetCount; ++i)
    {
        auto* target = static_cast<DeviceRenderTarget*>(gRenderTargets[i]);
        const RenderTargetRecord& record = targetRecords[size_t(i)];
        if (target == nullptr || record.width == 0)
            continue;
        ConsolePrint("Recreating RTT: %dx%d (levels: %d)", int(record.width), int(record.height),
                     int(record.levels));
        platform::RenderTextureDesc desc;
        desc.width = record.width;
        desc.height = record.height;
        desc.levels = record.levels;
        // A recorded level count of 0 adds the flag for generated mip levels; a target made with 3
        // levels is only a render target.
        desc.usage = platform::USAGE_RENDERTARGET | (record.levels == 0 ? platform::USAGE_AUTOGENMIPMAP : 0u);
        desc.format = record.format;
        desc.pool = platform::RenderPool::Default;
        desc.cube = record.cube;
        target->texture = device.CreateTexture(desc);
        // A failure affects this target alone: its content bits stay cleared from the release
        // above and the loop goes on with the next one.
        if (!target->texture)
        {
            ConsolePrint(COLOR_RED, "Render target %d (%u x %u) could not be recreated; it stays empty.", i,
                         record.width, record.height);
            continue;
        }
        // Bit 0 goes off and bits 1 and 2 go on, while higher bits are kept: 0x08 becomes 0x0E.
        target->flags = uint8_t((target->flags & ~0x01u) | 0x06u);
    }
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        auto* slot = static_cast<std::unique_ptr<platform::RenderVertexBuffer>*>(gVertexBuffers[i]);
        const platform::RenderVertexBufferDesc& desc = vertexDescs[size_t(i)];
        if (slot == nullptr || desc.size == 0)
            continue;
        *slot = device.CreateVertexBuffer(desc);
        // The owner is not told and its recorded size stays the same; RenewBuffer notices the
        // empty pointer and makes the buffer again on the next renewal.
        if (!*slot)
            ConsolePrint(COLOR_RED, "Vertex buffer %d (%u bytes) could not be recreated; it stays empty.", i,
                         desc.size);
    }
    // Index buffers follow the same steps as vertex buffers, with a size of 0 again marking slots
    // that were empty before the reset.
    for (int32_t i = 0; i < indexCount; ++i)
    {
        auto* slot = static_cast<std::unique_ptr<platform::RenderIndexBuffer>*>(gIndexBuffers[i]);
        const platform::RenderIndexBufferDesc& desc = indexDescs[size_t(i)];
        if (slot == nullptr || desc.size == 0)
            continue;
        *slot = device.CreateIndexBuffer(desc);
        if (!*slot)
            ConsolePrint(COLOR_RED, "Index buffer %d (%u bytes) could not be recreated; it stays empty.", i,
                         desc.size);
    }
    // The count moves after the re-creation loops, so an owner that sees a new value finds its
    // buffer already replaced, or empty if that failed.
    ++gResetCount;
    core.deviceWasReset = true;
}

uint32_t GetDeviceResetCount()
{
    return gResetCount;
}
