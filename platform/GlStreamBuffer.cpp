// The OpenGL backend's ring for draws from the caller's memory.
#include "platform/GlStreamBuffer.h"

#include "platform/Log.h"

#include <epoxy/gl.h>

#include <cstring>

namespace platform
{

// The capacity is rounded down to a multiple of 64: 1000 becomes 960, in segments of 240 bytes.
// Below 64 it becomes 0 and the ring stays unmapped.
GlStreamBuffer::GlStreamBuffer(uint32_t capacity)
{
    // Whole segments of whole 16-byte units.
    m_capacity = capacity / (kSegments * 16) * (kSegments * 16);
    // Drains errors left by earlier GL calls, so that the check below sees only those of creating
    // this buffer.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    glCreateBuffers(1, &m_buffer);
    // Persistent lets draws read the buffer while it stays mapped; coherent makes the writes
    // visible to them without an explicit flush.
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(m_buffer, GLsizeiptr(m_capacity), nullptr, flags);
    if (m_capacity != 0 && glGetError() == GL_NO_ERROR)
    {
        m_data = static_cast<uint8_t*>(glMapNamedBufferRange(m_buffer, 0, GLsizeiptr(m_capacity), flags));
    }
    if (m_data == nullptr)
    {
        PlatformLog("The %u-byte streaming vertex buffer could not be mapped (GL error 0x%x); draws from "
                    "memory copy their data each time.",
                    m_capacity, glGetError());
    }
}

GlStreamBuffer::~GlStreamBuffer()
{
    for (void*& fence : m_fences)
    {
        if (fence != nullptr)
        {
            glDeleteSync(static_cast<GLsync>(fence));
            fence = nullptr;
        }
    }
    if (m_data != nullptr)
    {
        glUnmapNamedBuffer(m_buffer);
    }
    glDeleteBuffers(1, &m_buffer);
}

uint32_t GlStreamBuffer::Write(const void* data, uint32_t size, uint32_t alignment)
{
    if (m_data == nullptr || size == 0 || size > GetLargestWrite() || alignment == 0)
    {
        return kNoSpace;
    }
    // Rounds up to the alignment, so 100 at 16 becomes 112, in 64 bits so the sum cannot overflow.
    uint64_t position = (uint64_t(m_position) + alignment - 1) / alignment * alignment;
    if (position + size > m_capacity)
    {
        // The tail of the ring is skipped, as a write is never split. Segment 0's fence is waited
        // on before the copy.
        EnterSegment(0);
        ++m_wraps;
        position = 0;
    }
    // The segment of the last byte: with 240-byte segments, 100 bytes at 200 end at 299, in
    // segment 1. Every segment up to it is entered before the copy touches it.
    const uint32_t last = uint32_t((position + size - 1) / GetLargestWrite());
    while (m_segment < last)
    {
        EnterSegment(m_segment + 1);
    }
    std::memcpy(m_data + position, data, size);
    m_position = uint32_t(position + size);
    return uint32_t(position);
}

void GlStreamBuffer::EnterSegment(uint32_t segment)
{
    // The segment is only marked here, because the draw that reads its bytes may not be issued
    // yet; FenceSegments places the fence afterwards.
    m_unfenced |= 1u << m_segment;
    m_segment = segment;
    auto fence = static_cast<GLsync>(m_fences[segment]);
    if (fence == nullptr)
    {
        return;
    }
    m_fences[segment] = nullptr;
    // The first wait flushes, so the fence is sure to reach the GPU; later rounds of one second
    // each need no further flush.
    GLbitfield flush = GL_SYNC_FLUSH_COMMANDS_BIT;
    for (;;)
    {
        const GLenum result = glClientWaitSync(fence, flush, 1000000000u);
        if (result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED)
        {
            break;
        }
        if (result != GL_TIMEOUT_EXPIRED)
        {
            PlatformLog("Waiting for the streaming vertex buffer failed (GL error 0x%x); finishing instead.",
                        glGetError());
            // Finishing completes all earlier commands, including the draws that read this
            // segment.
            glFinish();
            break;
        }
        flush = 0;
    }
    glDeleteSync(fence);
}

// The current segment gets no fence until the writes leave it, since later draws may still read
// from it.
void GlStreamBuffer::FenceSegments()
{
    for (uint32_t segment = 0; segment < kSegments; ++segment)
    {
        if ((m_unfenced & (1u << segment)) == 0)
        {
            continue;
        }
        if (m_fences[segment] != nullptr)
        {
            glDeleteSync(static_cast<GLsync>(m_fences[segment]));
        }
        m_fences[segment] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    m_unfenced = 0;
}

} // namespace platform
