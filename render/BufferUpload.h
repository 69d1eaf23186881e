// The steps every copy into a device vertex or index buffer shares: the upload report
// switch, the lock of the target range, the frame's upload counter and the timing of
// device copies.
#pragma once

#include "platform/RenderTypes.h"

#include <cstdint>
#include <memory>

namespace platform
{
class RenderBuffer;
class RenderIndexBuffer;
class RenderVertexBuffer;
} // namespace platform

// The Game debug setting Report_agp_memory_access: upload and device-memory lines.
bool IsAgpReportOn();

// Locks size bytes at offset for a copy and starts timing it. Null (logged in colour 1)
// when the lock fails; nothing is counted then.
void* BeginDeviceCopy(platform::RenderBuffer& buffer, uint32_t offset, uint32_t size, uint32_t flags);
// Unlocks, stops the timing and adds the bytes to the frame's upload counter.
void EndDeviceCopy(platform::RenderBuffer& buffer, int32_t bytes);
// Copies size bytes from source into the buffer at the upload position and advances it.
// A dynamic buffer's later blocks are locked with LOCK_NOOVERWRITE so the device never
// waits for bytes it may still draw from; the first block takes no flag. With the report
// switch on the byte count is logged in colour 3 ("(elems)" for indices). False when
// nothing was copied.
bool AppendDeviceBytes(platform::RenderBuffer& buffer, int32_t& uploadPosition, const void* source,
                       int32_t size, bool dynamic, bool indices);
// Locks all of a vertex or index buffer of size bytes for the engine's own writes (or reads,
// with LOCK_READONLY in flags). Null, logged in colour 1, when the lock fails.
void* LockWholeDeviceBuffer(platform::RenderBuffer& buffer, uint32_t flags, int32_t size, bool indices);
// Adds bytes to the frame's upload counter.
void CountUploadedBytes(int32_t bytes);

// The one way a vertex or index buffer gets its device buffer of size bytes; desc carries the
// kind's own fields (the FVF, the index format). A size of 0 or less makes nothing. The
// buffer already there is kept when it has that size; otherwise it is freed and a new one
// made (one lost in a failed re-creation after a reset is made again even at the same size).
// A static buffer is write-only in the managed pool; a dynamic one is also dynamic, lives in
// the default pool (managed resources are evicted first to make room in video memory) and is
// registered for device-loss recovery. The size joins the kind's device total, which the
// report switch logs in colour 3; without a device buffer (logged in colour 1 when the device
// refuses) deviceSize is 0.
void RenewDeviceBuffer(std::unique_ptr<platform::RenderVertexBuffer>& buffer, int32_t& deviceSize,
                       int64_t size, platform::RenderVertexBufferDesc desc, int32_t extraUsage, bool isStatic,
                       int64_t& totalDeviceBytes);
void RenewDeviceBuffer(std::unique_ptr<platform::RenderIndexBuffer>& buffer, int32_t& deviceSize,
                       int64_t size, platform::RenderIndexBufferDesc desc, int32_t extraUsage, bool isStatic,
                       int64_t& totalDeviceBytes);
// Frees the device buffer: a dynamic one leaves the recovery registry first, and its size
// leaves the kind's device total.
void FreeDeviceBuffer(std::unique_ptr<platform::RenderVertexBuffer>& buffer, int32_t& deviceSize,
                      bool isStatic, int64_t& totalDeviceBytes);
void FreeDeviceBuffer(std::unique_ptr<platform::RenderIndexBuffer>& buffer, int32_t& deviceSize,
                      bool isStatic, int64_t& totalDeviceBytes);
