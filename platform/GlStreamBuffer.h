// The ring of GL buffer memory that the OpenGL backend's draws from the caller's memory
// stream through. It is mapped once for good and written with no synchronisation at an
// advancing offset. The ring is cut into segments: once the draw that left a segment is
// issued, a fence follows it, and entering that segment again on a later lap waits on the
// fence, so bytes a queued draw may still read are never overwritten. Only the OpenGL
// backend includes this.
#pragma once

#include <cstdint>

namespace platform
{

class GlStreamBuffer
{
public:
    static constexpr uint32_t kSegments = 4;
    static constexpr uint32_t kNoSpace = 0xFFFFFFFFu;

    // The GL context must be current. A ring that cannot be made or mapped stays unusable
    // (logged), and every write reports kNoSpace.
    explicit GlStreamBuffer(uint32_t capacity);
    // The GL context must be current.
    ~GlStreamBuffer();
    GlStreamBuffer(const GlStreamBuffer&) = delete;
    GlStreamBuffer& operator=(const GlStreamBuffer&) = delete;

    bool IsUsable() const { return m_data != nullptr; }
    uint32_t GetBuffer() const { return m_buffer; }
    uint32_t GetCapacity() const { return m_capacity; }
    // The most one write takes: a segment.
    uint32_t GetLargestWrite() const { return m_capacity / kSegments; }

    // Copies `size` bytes (1 to GetLargestWrite()) to an offset that is a multiple of
    // `alignment` and returns that offset; kNoSpace when the ring cannot take them.
    uint32_t Write(const void* data, uint32_t size, uint32_t alignment);
    // Called once the draw reading the last writes is issued (or given up): fences the
    // segments the writes left.
    void FenceLeftSegments()
    {
        if (m_unfenced != 0)
        {
            FenceSegments();
        }
    }

    // Times the write position went back to the start of the ring, and the offset the next
    // write starts from (before its alignment): bytes of an earlier lap below it are gone.
    uint64_t GetWrapCount() const { return m_wraps; }
    uint32_t GetPosition() const { return m_position; }

private:
    void EnterSegment(uint32_t segment);
    void FenceSegments();

    uint32_t m_buffer = 0;
    uint32_t m_capacity = 0;
    uint8_t* m_data = nullptr;
    uint32_t m_position = 0;
    uint32_t m_segment = 0;
    uint32_t m_unfenced = 0; // segments left since the last fence, one bit each
    void* m_fences[kSegments] = {};
    uint64_t m_wraps = 0;
};

} // namespace platform
