// Shared steps of copying into device buffers.
#include "render/BufferUpload.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/GameDebugFeel.h"
#include "platform/RenderDevice.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RendererHost.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace bufferupload
{
// The panel slot is looked up once, on the first call, and kept for the life of the process, while
// the counter itself is fetched from the host each time. The result can be null, so the callers
// test it before they use it.
CPerfCounter* CopyCounter()
{
    static const int slot = FindStatisticsPanel("AGPTime");
    return rendererhost::StatisticsCounter(slot);
}
} // namespace bufferupload

// Without Game debug settings the report counts as off; any nonzero value of the setting turns it
// on.
bool IsAgpReportOn()
{
    const CGameDebugFeel* feel = gEngineGlobals.GameDebugFeel;
    return feel != nullptr && feel->Report_agp_memory_access != 0;
}

// A non-null result must be followed by EndDeviceCopy on the same buffer, which unlocks it and
// stops the counter. After null the caller must not call EndDeviceCopy: nothing is locked and the
// counter has already been stopped here.
void* BeginDeviceCopy(platform::RenderBuffer& buffer, uint32_t offset, uint32_t size, uint32_t flags)
{
    CPerfCounter* counter = bufferupload::CopyCounter();
    if (counter)
        counter->Begin();
    void* data = nullptr;
    // Both the result code and the pointer are tested, so a caller that gets non-null can write
    // through it at once.
    if (buffer.Lock(offset, size, &data, flags) != platform::RenderResult::Ok || data == nullptr)
    {
        // The caller skips EndDeviceCopy after a failure, so the Begin above has to be matched
        // here.
        if (counter)
            counter->End();
        ConsolePrint(COLOR_RED, "Cannot lock %u bytes from byte %u of a device buffer.", size, offset);
        return nullptr;
    }
    return data;
}

// The unlock comes before the counter stops, so the measured time covers the lock, the caller's
// copy and the unlock.
void EndDeviceCopy(platform::RenderBuffer& buffer, int32_t bytes)
{
    buffer.Unlock();
    if (CPerfCounter* counter = bufferupload::CopyCounter())
        counter->End();
    CountUploadedBytes(bytes);
}

// Two appends of 600 and 200 bytes to a dynamic buffer at position 0 lock bytes 0 to 599 without a
// flag, then bytes 600 to 799 with LOCK_NOOVERWRITE, and leave the position at 800.
bool AppendDeviceBytes(platform::RenderBuffer& buffer, int32_t& uploadPosition, const void* source,
                       int32_t size, bool dynamic, bool indices)
{
    // A size of 0 must not reach Lock, where offset 0 with size 0 stands for the whole buffer, as
    // LockWholeDeviceBuffer uses it. A negative size or position would turn into a huge value in
    // the unsigned casts below.
    if (size <= 0 || source == nullptr || uploadPosition < 0)
        return false;
    // The line is written before the lock is tried, so it also appears for a copy that then fails.
    if (IsAgpReportOn())
    {
        if (indices)
            ConsolePrint(COLOR_GREEN, "Copy to AGP (elems): %d\n", size);
        else
            ConsolePrint(COLOR_GREEN, "Copy to AGP: %d\n", size);
    }
    // The flag promises the device that bytes handed over earlier stay untouched. That holds
    // because each block starts where the previous one ended.
    const uint32_t flags = dynamic && uploadPosition > 0 ? platform::LOCK_NOOVERWRITE : 0u;
    void* data = BeginDeviceCopy(buffer, uint32_t(uploadPosition), uint32_t(size), flags);
    if (data == nullptr)
        return false;
    std::memcpy(data, source, size_t(size));
    EndDeviceCopy(buffer, size);
    // The position moves only after a finished copy, so a failed lock leaves it where it was and
    // the same block can be appended again.
    uploadPosition += size;
    return true;
}

// Unlike BeginDeviceCopy this neither starts the counter nor leads to a byte count; the caller
// unlocks the buffer itself and can report its bytes through CountUploadedBytes. The size is used
// only in the failure message.
void* LockWholeDeviceBuffer(platform::RenderBuffer& buffer, uint32_t flags, int32_t size, bool indices)
{
    void* data = nullptr;
    // Offset 0 and size 0 together ask for the full range.
    if (buffer.Lock(0, 0, &data, flags) != platform::RenderResult::Ok || data == nullptr)
    {
        ConsolePrint(COLOR_RED,
                     indices ? "Cannot lock an index buffer of %d bytes."
                             : "Cannot lock a vertex buffer of %d bytes.",
                     size);
        return nullptr;
    }
    return data;
}

void CountUploadedBytes(int32_t bytes)
{
    gFrameTextureStats.AddUploadedBytes(bytes);
}

namespace bufferupload
{
// The overloads from here to UnregisterFromRecovery let the templates below serve both kinds of
// buffer: the description or pointer type picks the matching device call or registry.
std::unique_ptr<platform::RenderVertexBuffer> CreateOnDevice(platform::RenderDevice& device,
                                                             const platform::RenderVertexBufferDesc& desc)
{
    return device.CreateVertexBuffer(desc);
}

std::unique_ptr<platform::RenderIndexBuffer> CreateOnDevice(platform::RenderDevice& device,
                                                            const platform::RenderIndexBufferDesc& desc)
{
    return device.CreateIndexBuffer(desc);
}

// The registry keeps the address of the owner's pointer, so that pointer must stay at the same
// place in memory until it is unregistered.
void RegisterForRecovery(std::unique_ptr<platform::RenderVertexBuffer>* buffer)
{
    RegisterDeviceVertexBuffer(buffer);
}

void RegisterForRecovery(std::unique_ptr<platform::RenderIndexBuffer>* buffer)
{
    RegisterDeviceIndexBuffer(buffer);
}

void UnregisterFromRecovery(std::unique_ptr<platform::RenderVertexBuffer>* buffer)
{
    UnregisterDeviceVertexBuffer(buffer);
}

void UnregisterFromRecovery(std::unique_ptr<platform::RenderIndexBuffer>* buffer)
{
    UnregisterDeviceIndexBuffer(buffer);
}

// Calling this on an empty buffer does no harm: deviceSize is then normally 0 and the total does
// not change. isStatic must be the value the buffer was made with, or a dynamic buffer's address
// would stay in the registry.
template <class DeviceBuffer>
void FreeBuffer(std::unique_ptr<DeviceBuffer>& buffer, int32_t& deviceSize, bool isStatic,
                int64_t& totalDeviceBytes)
{
    if (!isStatic)
        UnregisterFromRecovery(&buffer);
    buffer.reset();
    // The total is reduced before deviceSize is cleared, so a second call subtracts nothing.
    totalDeviceBytes -= deviceSize;
    deviceSize = 0;
}

// Replacing a 4096-byte buffer by one of 8192 bytes with a total of 10000 first lowers the total
// to 5904, then raises it to 14096. If the creation fails, the total stays at 5904 and deviceSize
// at 0. The description is a copy, so the fields set here do not reach the caller.
template <class DeviceBuffer, class Desc>
void RenewBuffer(std::unique_ptr<DeviceBuffer>& buffer, int32_t& deviceSize, int64_t size, Desc desc,
                 int32_t extraUsage, bool isStatic, int64_t& totalDeviceBytes)
{
    // A size of 0 or less leaves an existing buffer as it is. The pointer is tested as well as the
    // size because a failed re-creation in RecoverLostDevice empties the pointer but leaves
    // deviceSize unchanged.
    if (size <= 0 || (size == deviceSize && buffer))
        return;
    FreeBuffer(buffer, deviceSize, isStatic, totalDeviceBytes);
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    if (!isStatic)
        device->EvictManagedResources();
    desc.size = uint32_t(size);
    desc.usage = uint32_t(extraUsage) | platform::USAGE_WRITEONLY | (isStatic ? 0u : platform::USAGE_DYNAMIC);
    desc.pool = isStatic ? platform::RenderPool::Managed : platform::RenderPool::Default;
    buffer = CreateOnDevice(*device, desc);
    constexpr bool indices = std::is_same_v<DeviceBuffer, platform::RenderIndexBuffer>;
    // Leaving here keeps the failed buffer out of the total and the recovery registry.
    if (!buffer)
    {
        ConsolePrint(COLOR_RED,
                     indices ? "Cannot create an index buffer of %d bytes."
                             : "Cannot create a vertex buffer of %d bytes.",
                     int32_t(size));
        return;
    }
    totalDeviceBytes += size;
    // Dividing by 1048576 turns bytes into mebibytes: 3145728 is logged as 3.0.
    if (IsAgpReportOn())
        ConsolePrint(COLOR_GREEN, "Total AGP %s memory: %f\n", indices ? "index" : "vertex",
                     double(totalDeviceBytes) / 1048576.0);
    // Registration waits for a successful creation and is undone by FreeBuffer, which the next
    // renewal calls first.
    if (!isStatic)
        RegisterForRecovery(&buffer);
    deviceSize = int32_t(size);
}
} // namespace bufferupload

void RenewDeviceBuffer(std::unique_ptr<platform::RenderVertexBuffer>& buffer, int32_t& deviceSize,
                       int64_t size, platform::RenderVertexBufferDesc desc, int32_t extraUsage, bool isStatic,
                       int64_t& totalDeviceBytes)
{
    bufferupload::RenewBuffer(buffer, deviceSize, size, desc, extraUsage, isStatic, totalDeviceBytes);
}

void RenewDeviceBuffer(std::unique_ptr<platform::RenderIndexBuffer>& buffer, int32_t& deviceSize,
                       int64_t size, platform::RenderIndexBufferDesc desc, int32_t extraUsage, bool isStatic,
                       int64_t& totalDeviceBytes)
{
    bufferupload::RenewBuffer(buffer, deviceSize, size, desc, extraUsage, isStatic, totalDeviceBytes);
}

void FreeDeviceBuffer(std::unique_ptr<platform::RenderVertexBuffer>& buffer, int32_t& deviceSize,
                      bool isStatic, int64_t& totalDeviceBytes)
{
    bufferupload::FreeBuffer(buffer, deviceSize, isStatic, totalDeviceBytes);
}

void FreeDeviceBuffer(std::unique_ptr<platform::RenderIndexBuffer>& buffer, int32_t& deviceSize,
                      bool isStatic, int64_t& totalDeviceBytes)
{
    bufferupload::FreeBuffer(buffer, deviceSize, isStatic, totalDeviceBytes);
}
