// CPrimitiveRange: one draw call over an index buffer (or over vertices alone), chained
// into the list of ranges a material draws.
#pragma once

#include <cstdint>
#include <memory>

class CIndexBuffer;

namespace platform
{
enum class RenderPrimitive : uint32_t;
}

// Primitive kinds of a range.
constexpr uint8_t PRIMITIVE_TRIANGLE_LIST = 0;
constexpr uint8_t PRIMITIVE_TRIANGLE_STRIP = 2;
constexpr uint8_t PRIMITIVE_TRIANGLE_FAN = 3;
constexpr uint8_t PRIMITIVE_LINE_LIST = 4;
constexpr uint8_t PRIMITIVE_LINE_STRIP = 5;
constexpr uint8_t PRIMITIVE_POINT_LIST = 6;

// Flag bit of a range: while it is clear a range with an index buffer is drawn indexed;
// a range with an index buffer and the bit set is not drawn.
constexpr uint8_t PRIMITIVE_RANGE_NOT_INDEXED = 0x01;

class CPrimitiveRange
{
public:
    // Everything else zero. The index buffer is used, not owned; null draws vertices.
    CPrimitiveRange(CIndexBuffer* indexBuffer, uint8_t kind);
    // Destroys the rest of the chain with it.
    virtual ~CPrimitiveRange();
    CPrimitiveRange(const CPrimitiveRange&) = delete;
    CPrimitiveRange& operator=(const CPrimitiveRange&) = delete;

    // first: first index (or first vertex without an index buffer), 32 bits wide because a
    // shared index buffer (the per-frame pools) holds more than 65,535 indices; elementCount:
    // indices (or vertices) drawn, 0 skipping the range; vertexCount: vertices the indices
    // reach.
    void SetRange(int32_t first, int32_t elementCount, uint16_t vertexCount);
    // Zeroes the range and detaches it from its index buffer.
    void Reset(uint8_t kind);

    // The device primitive and the number of primitives `elements` indices or vertices
    // make in a kind; false when they make none (an unknown kind, too few elements).
    static bool GetDevicePrimitive(uint8_t kind, int32_t elements, platform::RenderPrimitive& type,
                                   uint32_t& primitives);
    // Draws the range from the vertices bound on stream 0: indexed from its index buffer
    // (pending indices uploaded, the buffer unbound afterwards) when it reaches some
    // vertices and the buffer binds, else from its first vertex. Returns the primitives
    // drawn; 0 when the range is skipped, does not bind or the device refuses it.
    int32_t Draw() const;

    CIndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    uint8_t GetKind() const { return m_kind; }
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    int32_t GetFirst() const { return m_first; }
    uint16_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetElementCount() const { return m_elementCount; }
    // The index buffer drawn from (null: vertices alone); used, not owned.
    void SetIndexBuffer(CIndexBuffer* indexBuffer) { m_indexBuffer = indexBuffer; }
    CPrimitiveRange* GetNext() const { return m_next; }
    // The chain owns the next range from now on.
    void SetNext(std::unique_ptr<CPrimitiveRange> next)
    {
        m_ownedNext = std::move(next);
        m_next = m_ownedNext.get();
    }
    // Chains a range someone else owns (a pool's record); null ends the chain here.
    void LinkNext(CPrimitiveRange* next)
    {
        m_ownedNext.reset();
        m_next = next;
    }

private:
    CIndexBuffer* m_indexBuffer;
    uint8_t m_kind;
    uint8_t m_flags = 0;
    uint16_t m_vertexCount = 0;
    int32_t m_first = 0;
    int32_t m_elementCount = 0;
    CPrimitiveRange* m_next = nullptr;
    std::unique_ptr<CPrimitiveRange> m_ownedNext;
};
