// CVertexBuffer: vertices of a format given by component bits, interleaved in an owned
// system-memory copy or read from the caller's arrays. Uploads are counted by an upload
// position so that only bytes not yet sent are sent again.
#pragma once

#include <cstdint>
#include <vector>

// Vertex component bits; inside a vertex the components follow the order of
// CVertexBuffer::kComponentOrder, not the order of the bit values.
constexpr int32_t VERTEX_POSITION = 0x001;
constexpr int32_t VERTEX_NORMAL = 0x002;
constexpr int32_t VERTEX_TEXCOORD0 = 0x004;
constexpr int32_t VERTEX_TEXCOORD1 = 0x008;
constexpr int32_t VERTEX_TEXCOORD2 = 0x010;
constexpr int32_t VERTEX_TEXCOORD3 = 0x020;
constexpr int32_t VERTEX_COLOR = 0x040;
constexpr int32_t VERTEX_EXTRA20 = 0x080;
constexpr int32_t VERTEX_POSITION16 = 0x100;
constexpr int32_t VERTEX_EXTRA16 = 0x200;
constexpr int32_t VERTEX_RAW_BYTES = 0x8000;

class CVertexBuffer
{
public:
    static constexpr int32_t kComponentCount = 10;
    // Component bits in the order the components lie inside a vertex.
    static constexpr int32_t kComponentOrder[kComponentCount] = {
        VERTEX_POSITION,  VERTEX_POSITION16, VERTEX_NORMAL,    VERTEX_COLOR,   VERTEX_TEXCOORD0,
        VERTEX_TEXCOORD1, VERTEX_TEXCOORD2,  VERTEX_TEXCOORD3, VERTEX_EXTRA20, VERTEX_EXTRA16};

    CVertexBuffer(bool isStatic, int32_t extraUsage);
    virtual ~CVertexBuffer() = default;
    CVertexBuffer(const CVertexBuffer&) = delete;
    CVertexBuffer& operator=(const CVertexBuffer&) = delete;

    // Bytes of one vertex of the format (raw bytes count 1).
    static int32_t GetFormatVertexSize(int32_t format);
    // Stores the format and returns its vertex size.
    int32_t ComputeLayout(int32_t format);

    // The format follows from the arrays given: positions and normals 3 floats, texture
    // coordinates 2 floats, colours 4 bytes R, G, B, A, the 16-byte set 4 floats per
    // vertex. With copy the vertices are interleaved into an owned copy and the colours
    // stored B, G, R, A; without it the buffer reads the caller's arrays, which must
    // outlive it. False for a negative count or without positions.
    bool SetVertexArrays(int32_t count, const float* positions, const float* normals, const float* uv0,
                         const float* uv1, const uint8_t* colors, const float* set16, bool copy);
    // Counts every byte not yet uploaded as uploaded. Until the device side exists the
    // system copy is what gets drawn, so it is kept even when freeCopy asks otherwise.
    void CopyToDevice(bool freeCopy);

    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetFormat() const { return m_format; }
    int32_t GetVertexSize() const { return m_vertexSize; }
    bool IsStatic() const { return m_static; }
    int32_t GetExtraUsage() const { return m_extraUsage; }
    int32_t GetUploadPosition() const { return m_uploadPosition; }
    // Byte offset of a component inside an interleaved vertex; -1 when absent.
    int32_t GetComponentOffset(int32_t component) const;
    // Where vertex i's component lies (the copy or the caller's array); null when the
    // component is absent or i is out of range.
    const uint8_t* GetComponent(int32_t component, int32_t i) const;
    // Vertex i of the interleaved copy, or null.
    const uint8_t* GetVertexAddress(int32_t i) const;

private:
    void ClearComponents();
    static int32_t ComponentSlot(int32_t component);

    int32_t m_extraUsage;
    int32_t m_vertexCount = 0;
    int32_t m_vertexSize = 0;
    std::vector<uint8_t> m_copy;
    int32_t m_format = 0;
    bool m_static;
    int32_t m_uploadPosition = 0;
    const uint8_t* m_componentPointers[kComponentCount] = {};
    int32_t m_componentOffsets[kComponentCount] = {};
    int32_t m_componentStrides[kComponentCount] = {};
};
