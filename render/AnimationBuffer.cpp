// The shared skinning buffer: per-frame vertex and collision-position allocation.
#include "render/AnimationBuffer.h"

#include "core/Console.h"
#include "core/StatisticsPanels.h"
#include "core/Vector.h"
#include "platform/RenderDevice.h"
#include "render/BufferUpload.h"
#include "render/RendererHost.h"

#include <algorithm>
#include <limits>

CAnimationBuffer* gAnimationBuffer = nullptr;

namespace animationbuffer
{
int32_t ClampSlotCount(int32_t vertexCount)
{
    constexpr int32_t kMaxSlots = std::numeric_limits<int32_t>::max() / CAnimationBuffer::kVertexSize;
    return std::clamp(vertexCount, 0, kMaxSlots);
}
} // namespace animationbuffer

CAnimationBuffer::CAnimationBuffer(int32_t vertexCount)
    : CVertexBuffer(false, 0), m_slotCount(animationbuffer::ClampSlotCount(vertexCount)),
      m_collisionPositions(std::make_unique<CVector3[]>(kCollisionCapacity))
{
    Allocate(m_slotCount * kVertexSize, VERTEX_RAW_BYTES, true, false);
}

CAnimationBuffer::~CAnimationBuffer()
{
    ReleaseLock();
}

void CAnimationBuffer::EndWriting()
{
    if (m_lockedPointer == nullptr)
        return;
    ReleaseLock();
    m_uploadPosition = m_writePosition;
    CountUploadedBytes(m_writePosition);
}

void CAnimationBuffer::ResetFrame()
{
    m_writePosition = 0;
    m_collisionUsed = 0;
    ++m_frameCounter;
    m_needsLock = true;
    m_writePointer = nullptr;
    ReleaseLock();
    m_uploadPosition = 0;
}

uint8_t* CAnimationBuffer::LockForWriting()
{
    if (m_needsLock)
    {
        m_needsLock = false;
        if (m_systemCopy)
            m_writePointer = const_cast<uint8_t*>(m_systemCopy);
        else if (Lock(false))
            m_writePointer = m_lockedPointer;
    }
    return m_writePointer;
}

void CAnimationBuffer::EndFrame()
{
    EndWriting();
    const int64_t size = GetByteSize();
    m_usePercent = size > 0 ? int32_t(int64_t(m_writePosition) * 100 / size) : 0;
    static const int slot = FindStatisticsPanel("AnimBuf");
    rendererhost::SetStatisticsValue(slot, float(m_usePercent));
    m_needsLock = true;
    m_writePointer = nullptr;
}

uint8_t* CAnimationBuffer::AllocateVertices(int32_t n, bool wide, int32_t* byteOffset)
{
    uint8_t* base = LockForWriting();
    if (base == nullptr || n < 0)
        return nullptr;
    const int64_t stride = wide ? kWideStride : kNarrowStride;
    if ((int64_t(n) + 1) * stride + m_writePosition > GetByteSize())
    {
        ConsolePrint(COLOR_RED, "Serious error! Animation buffer too small!");
        return nullptr;
    }
    const int64_t offset = (m_writePosition + stride - 1) / stride * stride;
    m_writePosition = int32_t(offset + n * stride);
    if (byteOffset)
        *byteOffset = int32_t(offset);
    return base + offset;
}

CVector3* CAnimationBuffer::AllocateCollisionPositions(int32_t n)
{
    if (n >= 0 && int64_t(m_collisionUsed) + n < kCollisionCapacity)
    {
        CVector3* positions = m_collisionPositions.get() + m_collisionUsed;
        m_collisionUsed += n;
        return positions;
    }
    ConsolePrint(COLOR_RED, "Serious error! Animation buffer too small for collision data!");
    return nullptr;
}

void CAnimationBuffer::CountReusedUpload(int32_t offset, int32_t n, bool wide)
{
    if (m_lockedPointer != nullptr || offset < 0 || n <= 0 || offset >= m_uploadPosition)
        return;
    const int64_t stride = wide ? kWideStride : kNarrowStride;
    const int32_t bytes = int32_t(std::min<int64_t>(n * stride, m_uploadPosition - offset));
    CountUploadedBytes(bytes);
    if (IsAgpReportOn())
        ConsolePrint(COLOR_GREEN, "Copy to AGP: %d\n", bytes);
}
