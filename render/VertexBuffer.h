// CVertexBuffer: vertices of a format given by component bits, interleaved in a 16-byte
// aligned system-memory copy (owned or the caller's) or read from the caller's separate
// arrays, and a device vertex buffer. Static buffers live in the managed pool; dynamic
// ones in the default pool, registered for device-loss recovery. Uploads are incremental:
// the buffer remembers how many bytes the device holds and sends only the rest.
#pragma once

#include <cstdint>
#include <memory>

namespace platform
{
class RenderVertexBuffer;
}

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
    // More bytes than this waiting for upload make FlushPending upload them.
    static constexpr int32_t kFlushThreshold = 16384;

    // Empty; the device buffer is used and the filled count is -1 (all).
    CVertexBuffer(bool isStatic, int32_t extraUsage);
    virtual ~CVertexBuffer();
    CVertexBuffer(const CVertexBuffer&) = delete;
    CVertexBuffer& operator=(const CVertexBuffer&) = delete;

    // Bytes one component takes inside a vertex: positions and normals 12, the 16-byte
    // position and set 16, colours 4, texture sets 8, the 20-byte set 20; 0 for a bit that
    // is no component. The device's vertex declarations place their elements by it too.
    static int32_t GetComponentSize(int32_t component);
    // Byte offset of the component inside an interleaved vertex of the format; -1 when the
    // format lacks it.
    static int32_t GetFormatComponentOffset(int32_t format, int32_t component);
    // Bytes of one vertex of the format (raw bytes count 1).
    static int32_t GetFormatVertexSize(int32_t format);
    // The fixed-function vertex format code of the components present.
    static uint32_t GetFormatFvf(int32_t format);
    // Stores the format with its vertex size, FVF and FVF size; returns the vertex size.
    int32_t ComputeLayout(int32_t format);
    // Describes the data with a format (for a raw-byte buffer: what the bytes hold) and
    // the byte offset the device stream starts at: the FVF and its size follow the format,
    // and each component present is found at its offset in the interleaved copy.
    void SetComponentPointers(int32_t format, int32_t streamOffset);

    // Frees an owned copy and forgets the component arrays; takes count and format (the
    // filled count back to -1); allocates a zeroed, 16-byte aligned copy when asked; with
    // createDeviceBuffer makes the device buffer and starts uploading from byte 0.
    void Allocate(int32_t count, int32_t format, bool createDeviceBuffer, bool allocateCopy);
    // Interleaved vertices of the format: copied with copy, else the caller's memory is
    // used and must outlive the buffer. Then the device buffer is made. False (logged,
    // buffer empty) for a negative count or no vertices for a positive count.
    bool SetData(int32_t format, int32_t count, const void* vertices, bool copy);
    // The format follows from the arrays given: positions and normals 3 floats, texture
    // coordinates 2 floats, colours 4 bytes R, G, B, A, the 16-byte set 4 floats per
    // vertex. With copy the vertices are interleaved into an owned copy and the colours
    // stored B, G, R, A; without it the buffer reads the caller's arrays, which must
    // outlive it. Then the device buffer is made. False for a negative count or without
    // positions.
    bool SetVertexArrays(int32_t count, const float* positions, const float* normals, const float* uv0,
                         const float* uv1, const uint8_t* colors, const float* set16, bool copy);
    // 32-byte records of position, normal and uv0 (format 0x7), with a 16-byte set and a
    // 20-byte set when given. With copy they are interleaved into an owned copy; without
    // it the caller's arrays are read (strides 32, 16 and 20). Then the device buffer is
    // made. False for a negative count or no records.
    bool SetPackedVertices(int32_t count, const void* records, const void* set16, const void* set20,
                           bool copy);

    // Makes the device buffer for vertex size x count bytes (kept when it already has
    // that size) and starts uploading from byte 0.
    void CreateDeviceBuffer();
    // Uploads the filled vertices the device does not hold yet (interleaving separate
    // arrays on the way). With freeCopy, an owned copy is freed once the device holds
    // every vertex; without the device buffer the vertices are kept in memory instead (the
    // caller's data becomes an owned interleaved copy).
    void CopyToDevice(bool freeCopy);
    // Uploads n bytes from the caller's memory at the upload position, as far as the
    // device buffer reaches. Returns the bytes uploaded.
    int32_t AppendToDevice(const void* bytes, int32_t n);
    // Uploading starts again from byte 0 (refused for a static buffer).
    void ResetUpload();
    // Uploads what waits when more than kFlushThreshold bytes do and nothing is locked.
    void FlushPending();

    // Locks the whole device buffer (unlocking first); true with a pointer.
    bool Lock(bool readOnly);
    // The device holds the filled count's bytes afterwards.
    void Unlock();
    uint8_t* GetLockedPointer() const { return m_lockedPointer; }

    // Sets the FVF and the device buffer as stream 0, and lighting and vertex colours as
    // the format's normals and colours say. A non-zero mask limits the format and must be
    // contained in it. False (nothing to draw) without data or device buffer.
    bool Bind(int32_t formatMask);
    // The same on another stream, leaving the FVF alone.
    bool BindStream(uint32_t stream, int32_t formatMask);
    void Unbind() {}

    // Vertex-by-vertex writing: Allocate with a device buffer and a copy, cursor at 0.
    // Attributes of a vertex are written first; AddPosition completes it.
    void BeginVertices(int32_t count, int32_t format);
    void SetTexCoord0(float u, float v);
    void SetTexCoord1(float u, float v);
    void SetTexCoord2(float u, float v);
    void SetTexCoord3(float u, float v);
    void SetNormal(float x, float y, float z);
    // 0xAARRGGBB, stored as the bytes B, G, R, A.
    void SetColor(uint32_t color);
    void AddPosition(float x, float y, float z);

    // Vertices (bytes for a raw-byte buffer) written through the lock or appended up to
    // this count; -1 means all.
    void SetFilledCount(int32_t count) { m_filledCount = count; }
    int32_t GetFilledCount() const { return m_filledCount; }
    // Kept in memory only when off.
    void SetUseDeviceBuffer(bool use) { m_useDeviceBuffer = use; }

    int32_t GetVertexCount() const { return m_vertexCount; }
    int32_t GetFormat() const { return m_format; }
    int32_t GetDeclaredFormat() const { return m_declaredFormat; }
    int32_t GetVertexSize() const { return m_vertexSize; }
    uint32_t GetFvf() const { return m_fvf; }
    int32_t GetFvfSize() const { return m_fvfSize; }
    int32_t GetStreamOffset() const { return m_streamOffset; }
    bool IsStatic() const { return m_static; }
    int32_t GetExtraUsage() const { return m_extraUsage; }
    int32_t GetUploadPosition() const { return m_uploadPosition; }
    int32_t GetDeviceSize() const { return m_deviceSize; }
    int32_t GetWriteCursor() const { return m_writeCursor; }
    bool OwnsCopy() const { return m_ownsCopy; }
    platform::RenderVertexBuffer* GetDeviceBuffer() const { return m_deviceBuffer.get(); }
    // Byte offset of a component inside an interleaved vertex; -1 when absent.
    int32_t GetComponentOffset(int32_t component) const;
    // Where vertex i's component lies (the copy or the caller's array); null when the
    // component is absent or i is out of range.
    const uint8_t* GetComponent(int32_t component, int32_t i) const;
    // Vertex i of the interleaved copy, or null.
    const uint8_t* GetVertexAddress(int32_t i) const;

    // Bytes of every device vertex buffer alive.
    static int64_t GetTotalDeviceBytes();

protected:
    // Copies size bytes at the upload position and advances it; false when nothing was
    // copied (no device buffer, locked, or the lock failed).
    bool UploadBytes(const void* source, int32_t size);
    // Unlocks the device buffer without touching the upload position.
    void ReleaseLock();

    const uint8_t* m_systemCopy = nullptr;
    uint8_t* m_lockedPointer = nullptr;
    int32_t m_uploadPosition = 0;
    int32_t m_deviceSize = 0;
    std::unique_ptr<platform::RenderVertexBuffer> m_deviceBuffer;

private:
    static int32_t ComponentSlot(int32_t component);
    void FreeCopy();
    void ClearComponents();
    void ReleaseDeviceBuffer();
    // Offsets of the format's components in an interleaved vertex.
    void PlaceComponents(int32_t format);
    // An owned, zeroed, 16-byte aligned copy of the current size.
    void AllocateCopy();
    bool HasSystemData() const;
    // Bytes the filled count covers, clipped to the device buffer.
    int32_t GetFilledBytes() const;
    // Writes `count` vertices from `first` on, interleaved, from the component arrays.
    void InterleaveVertices(uint8_t* destination, int32_t first, int32_t count) const;
    bool UploadFromMemory(int32_t size);
    // The format Bind and BindStream describe to the device, limited by the mask.
    bool GetBoundFormat(int32_t formatMask, int32_t& format) const;
    void SetVertexStates(int32_t format) const;
    bool BindTo(uint32_t stream, int32_t formatMask, bool setFvf);
    void WriteComponent(int32_t component, const void* data, int32_t size);

    int32_t m_extraUsage;
    int32_t m_vertexCount = 0;
    int32_t m_vertexSize = 0;
    std::unique_ptr<uint8_t[]> m_ownedStorage;
    uint8_t* m_ownedCopy = nullptr;
    int32_t m_format = 0;
    int32_t m_declaredFormat = 0;
    int32_t m_streamOffset = 0;
    int32_t m_filledCount = -1;
    bool m_ownsCopy = false;
    bool m_static;
    bool m_useDeviceBuffer = true;
    // Colours of a caller's separate array are R, G, B, A and are swapped when interleaved.
    bool m_swapColors = false;
    const uint8_t* m_componentPointers[kComponentCount] = {};
    int32_t m_componentOffsets[kComponentCount] = {};
    int32_t m_componentStrides[kComponentCount] = {};
    int32_t m_writeCursor = 0;
    uint32_t m_fvf = 0;
    int32_t m_fvfSize = 0;
};
