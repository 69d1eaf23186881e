// CAnimationBuffer (gAnimationBuffer): the shared dynamic vertex buffer into which skinned
// objects write their vertices every frame. Start-up stage 4 makes it; the shutdown
// deletes it.
#pragma once

#include <cstdint>

class CAnimationBuffer
{
public:
    // Bytes of one vertex slot.
    static constexpr int32_t kVertexSize = 64;

    explicit CAnimationBuffer(int32_t vertexCount);
    virtual ~CAnimationBuffer() = default;
    CAnimationBuffer(const CAnimationBuffer&) = delete;
    CAnimationBuffer& operator=(const CAnimationBuffer&) = delete;

    int32_t GetVertexCount() const { return m_vertexCount; }
    // What the device buffer holds: vertex count x kVertexSize.
    int64_t GetByteSize() const { return int64_t(m_vertexCount) * kVertexSize; }

private:
    int32_t m_vertexCount;
};

// Null while the buffer does not exist.
extern CAnimationBuffer* gAnimationBuffer;
