// CVertexBuffer: vertex layouts, the system copy, the device vertex buffer and
// incremental uploads.
#include "render/VertexBuffer.h"

#include "core/Console.h"
#include "platform/RenderDevice.h"
#include "render/BufferUpload.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace vertexbuffer
{
// One running total shared by every vertex buffer. It is passed by reference to the helpers that
// renew and free device buffers, so a size change must go through them to stay counted.
int64_t gTotalDeviceBytes = 0;

// Bytes of the components present, whatever the raw-byte bit says: the stride of the
// vertices a format describes.
int32_t ComponentBytesOfFormat(int32_t format)
{
    int32_t size = 0;
    // The order does not matter for the sum: position, normal and one texture coordinate set give
    // 12 + 12 + 8 = 32, the stride of the records SetPackedVertices reads.
    for (int32_t component : CVertexBuffer::kComponentOrder)
    {
        if (format & component)
            size += CVertexBuffer::GetComponentSize(component);
    }
    return size;
}

// Masks out the texture coordinate bits so that GetFormatFvf can count the sets with one popcount.
constexpr int32_t kTexCoordBits = VERTEX_TEXCOORD0 | VERTEX_TEXCOORD1 | VERTEX_TEXCOORD2 | VERTEX_TEXCOORD3;
} // namespace vertexbuffer

CVertexBuffer::CVertexBuffer(bool isStatic, int32_t extraUsage) : m_extraUsage(extraUsage), m_static(isStatic)
{
}

CVertexBuffer::~CVertexBuffer()
{
    // The lock has to end while the device buffer still exists, so it goes first. ReleaseLock is
    // used rather than Unlock because nothing needs to be counted as uploaded any more.
    ReleaseLock();
    FreeCopy();
    ReleaseDeviceBuffer();
}

int64_t CVertexBuffer::GetTotalDeviceBytes()
{
    return vertexbuffer::gTotalDeviceBytes;
}

// Expects a single component bit. A mask of several bits, or an unknown one, matches no case and
// gives 0.
int32_t CVertexBuffer::GetComponentSize(int32_t component)
{
    switch (component)
    {
    case VERTEX_POSITION:
    case VERTEX_NORMAL:
        return 12;
    case VERTEX_POSITION16:
    case VERTEX_EXTRA16:
        return 16;
    case VERTEX_COLOR:
        return 4;
    case VERTEX_TEXCOORD0:
    case VERTEX_TEXCOORD1:
    case VERTEX_TEXCOORD2:
    case VERTEX_TEXCOORD3:
        return 8;
    case VERTEX_EXTRA20:
        return 20;
    default:
        return 0;
    }
}

// The offset is the sum of the present components that come earlier in kComponentOrder, whatever
// order the caller has in mind. The result is -1 for a component that is unknown or absent, since
// 0 is a valid offset.
int32_t CVertexBuffer::GetFormatComponentOffset(int32_t format, int32_t component)
{
    if (ComponentSlot(component) < 0 || !(format & component))
        return -1;
    int32_t offset = 0;
    for (int32_t earlier : kComponentOrder)
    {
        if (earlier == component)
            break;
        if (format & earlier)
            offset += GetComponentSize(earlier);
    }
    return offset;
}

int32_t CVertexBuffer::GetFormatVertexSize(int32_t format)
{
    // A raw buffer counts in bytes: with a vertex size of 1, the vertex count is the byte count.
    // The real stride then comes from the format declared through SetComponentPointers.
    if (format & VERTEX_RAW_BYTES)
        return 1;
    return vertexbuffer::ComponentBytesOfFormat(format);
}

uint32_t CVertexBuffer::GetFormatFvf(int32_t format)
{
    uint32_t fvf = 0;
    // Both position sizes give the same flag, and the two extra components set none. They show
    // only in the stride, m_fvfSize.
    if (format & (VERTEX_POSITION | VERTEX_POSITION16))
        fvf |= platform::FVF_XYZ;
    if (format & VERTEX_NORMAL)
        fvf |= platform::FVF_NORMAL;
    if (format & VERTEX_COLOR)
        fvf |= platform::FVF_DIFFUSE;
    // The FVF holds the number of sets, not which ones: two texture coordinate bits give 2,
    // shifted into the count field.
    const uint32_t sets = uint32_t(std::popcount(uint32_t(format & vertexbuffer::kTexCoordBits)));
    return fvf | (sets << platform::FVF_TEXCOUNT_SHIFT);
}

// Keeps two sizes that differ for raw buffers: m_vertexSize (1 there) measures storage, while
// m_fvfSize is the stride of the described vertices. For other formats they are equal.
int32_t CVertexBuffer::ComputeLayout(int32_t format)
{
    m_format = format;
    m_vertexSize = GetFormatVertexSize(format);
    m_fvf = GetFormatFvf(format);
    m_fvfSize = vertexbuffer::ComponentBytesOfFormat(format);
    return m_vertexSize;
}

int32_t CVertexBuffer::ComponentSlot(int32_t component)
{
    for (int32_t slot = 0; slot < kComponentCount; ++slot)
    {
        if (kComponentOrder[slot] == component)
            return slot;
    }
    return -1;
}

void CVertexBuffer::ClearComponents()
{
    for (int32_t slot = 0; slot < kComponentCount; ++slot)
    {
        m_componentPointers[slot] = nullptr;
        m_componentOffsets[slot] = 0;
        m_componentStrides[slot] = 0;
    }
}

// An absent component gets offset 0, the same as the first present one, so the format must be
// tested before an offset is trusted.
void CVertexBuffer::PlaceComponents(int32_t format)
{
    int32_t offset = 0;
    for (int32_t slot = 0; slot < kComponentCount; ++slot)
    {
        m_componentOffsets[slot] = 0;
        if (format & kComponentOrder[slot])
        {
            m_componentOffsets[slot] = offset;
            offset += GetComponentSize(kComponentOrder[slot]);
        }
    }
}

// Describes the stored bytes without moving them, so a raw buffer can be given a new vertex format
// over the same data. m_format and m_vertexSize stay as allocated. The stream offset is used only
// when binding and is not added to the component pointers.
void CVertexBuffer::SetComponentPointers(int32_t format, int32_t streamOffset)
{
    m_declaredFormat = format;
    m_streamOffset = streamOffset;
    m_fvf = GetFormatFvf(format);
    m_fvfSize = vertexbuffer::ComponentBytesOfFormat(format);
    PlaceComponents(format);
    for (int32_t slot = 0; slot < kComponentCount; ++slot)
    {
        const bool present = (format & kComponentOrder[slot]) != 0;
        // Without an interleaved copy the pointers become null, so callers that have just set
        // m_systemCopy must call this again.
        m_componentPointers[slot] =
            present && m_systemCopy ? m_systemCopy + m_componentOffsets[slot] : nullptr;
        m_componentStrides[slot] = present ? m_fvfSize : 0;
    }
}

// Drops an owned copy and forgets a borrowed one; the caller's memory is not freed. The component
// pointers are left alone, so whoever calls this must clear or reset them if they pointed into the
// copy.
void CVertexBuffer::FreeCopy()
{
    m_ownedStorage.reset();
    m_ownedCopy = nullptr;
    m_systemCopy = nullptr;
    m_ownsCopy = false;
}

// Needs m_vertexSize and m_vertexCount to be set already. The new storage starts zeroed, so
// components that are not written read as 0.
void CVertexBuffer::AllocateCopy()
{
    const size_t bytes = size_t(m_vertexSize) * size_t(m_vertexCount);
    // Room to move the start onto a 16-byte boundary for the vector-math routines.
    m_ownedStorage = std::make_unique<uint8_t[]>(bytes + 32);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_ownedStorage.get());
    // If the address ends in 8, (16 - 8) & 15 moves it by 8; if it is already aligned, 16 & 15
    // gives 0. The shift is at most 15 bytes, within the 32 spare ones.
    m_ownedCopy = m_ownedStorage.get() + ((16 - (start & 15)) & 15);
    m_systemCopy = m_ownedCopy;
    m_ownsCopy = true;
}

void CVertexBuffer::ReleaseDeviceBuffer()
{
    FreeDeviceBuffer(m_deviceBuffer, m_deviceSize, m_static, vertexbuffer::gTotalDeviceBytes);
}

// Starts the buffer over: old copy, pointers and colour swap go first, then the layout, then the
// copy whose size depends on it, and last the pointers into that copy. Without createDeviceBuffer
// the old device buffer stays until CreateDeviceBuffer runs.
void CVertexBuffer::Allocate(int32_t count, int32_t format, bool createDeviceBuffer, bool allocateCopy)
{
    FreeCopy();
    ClearComponents();
    m_swapColors = false;
    // Computed in 64 bits because later sizes are held in int32_t. For example, 100,000,000
    // vertices of 32 bytes make 3,200,000,000 bytes, over the limit of 2,147,483,647, so the count
    // becomes 0.
    const int64_t bytes = int64_t(GetFormatVertexSize(format)) * int64_t(count);
    if (count < 0 || bytes > std::numeric_limits<int32_t>::max())
    {
        ConsolePrint(COLOR_RED, "Vertex buffer: %d vertices of format 0x%x do not fit; the buffer is empty.",
                     count, uint32_t(format));
        count = 0;
    }
    m_vertexCount = count;
    // Negative means no fill count was given, and GetFilledBytes then takes all vertices as
    // filled.
    m_filledCount = -1;
    ComputeLayout(format);
    if (count > 0 && m_vertexSize > 0 && allocateCopy)
        AllocateCopy();
    SetComponentPointers(format, 0);
    if (createDeviceBuffer)
    {
        m_uploadPosition = 0;
        CreateDeviceBuffer();
    }
}

// Takes vertices already interleaved in the order of the format. Bad input empties the buffer and
// returns false. The source must lie outside this buffer's own copy, which Allocate frees before
// anything is read.
bool CVertexBuffer::SetData(int32_t format, int32_t count, const void* vertices, bool copy)
{
    if (count < 0 || (count > 0 && vertices == nullptr))
    {
        ConsolePrint(COLOR_RED, "Vertex buffer: no data for %d vertices; the buffer stays empty.", count);
        Allocate(0, format, false, false);
        return false;
    }
    Allocate(count, format, false, copy);
    if (copy)
    {
        // Null when Allocate ended with no vertices, so there is nothing to copy.
        if (m_ownedCopy)
            std::memcpy(m_ownedCopy, vertices, size_t(m_vertexSize) * size_t(m_vertexCount));
    }
    else
    {
        // The caller's memory is only borrowed and must stay valid for as long as this buffer
        // reads from it. The pointers are set again because Allocate ran while m_systemCopy was
        // null.
        m_systemCopy = static_cast<const uint8_t*>(vertices);
        SetComponentPointers(format, 0);
    }
    CreateDeviceBuffer();
    return true;
}

// Builds the format from the arrays that are not null; only positions are required. A refused call
// returns before Allocate, so the earlier contents survive, unlike in SetData.
bool CVertexBuffer::SetVertexArrays(int32_t count, const float* positions, const float* normals,
                                    const float* uv0, const float* uv1, const uint8_t* colors,
                                    const float* set16, bool copy)
{
    if (count < 0 || positions == nullptr)
    {
        ConsolePrint(COLOR_RED, "Vertex buffer: no positions for %d vertices.", count);
        return false;
    }
    const struct
    {
        int32_t component;
        const void* source;
    } sources[] = {{VERTEX_POSITION, positions}, {VERTEX_NORMAL, normals}, {VERTEX_COLOR, colors},
                   {VERTEX_TEXCOORD0, uv0},      {VERTEX_TEXCOORD1, uv1},  {VERTEX_EXTRA16, set16}};
    int32_t format = 0;
    for (const auto& source : sources)
    {
        if (source.source)
            format |= source.component;
    }

    Allocate(count, format, false, copy);
    // Kept aside because m_systemCopy is cleared below while the component pointers refer to the
    // caller's arrays.
    const uint8_t* interleaved = m_systemCopy;
    for (const auto& source : sources)
    {
        const int32_t slot = ComponentSlot(source.component);
        if (slot < 0)
            continue;
        m_componentPointers[slot] = static_cast<const uint8_t*>(source.source);
        m_componentStrides[slot] = source.source ? GetComponentSize(source.component) : 0;
    }
    // A null m_systemCopy marks the data as separate arrays, which makes UploadFromMemory
    // interleave them on the way to the device. Without copy, the arrays stay borrowed.
    m_systemCopy = nullptr;
    m_swapColors = true;
    if (interleaved)
    {
        InterleaveVertices(m_ownedCopy, 0, m_vertexCount);
        m_systemCopy = interleaved;
        // The copy now holds the swapped colours, so the flag must go off or a later interleave
        // would swap them back.
        m_swapColors = false;
        SetComponentPointers(format, 0);
    }
    CreateDeviceBuffer();
    return true;
}

// Each record is 32 bytes: position at 0, normal at 12, texture coordinates at 24. The optional
// sets come from their own arrays with strides of 16 and 20. As in SetVertexArrays, a refused call
// leaves the old contents.
bool CVertexBuffer::SetPackedVertices(int32_t count, const void* records, const void* set16,
                                      const void* set20, bool copy)
{
    if (count < 0 || (count > 0 && records == nullptr))
    {
        ConsolePrint(COLOR_RED, "Vertex buffer: no records for %d packed vertices.", count);
        return false;
    }
    int32_t format = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORD0;
    if (set16)
        format |= VERTEX_EXTRA16;
    if (set20)
        format |= VERTEX_EXTRA20;

    Allocate(count, format, false, copy);
    const uint8_t* interleaved = m_systemCopy;
    const uint8_t* packed = static_cast<const uint8_t*>(records);
    const struct
    {
        int32_t component;
        const uint8_t* source;
        // The record pointer may be null when the count is 0, so no offset is added to it then.
        int32_t stride;
    } sources[] = {{VERTEX_POSITION, packed, 32},
                   {VERTEX_NORMAL, packed ? packed + 12 : nullptr, 32},
                   {VERTEX_TEXCOORD0, packed ? packed + 24 : nullptr, 32},
                   {VERTEX_EXTRA16, static_cast<const uint8_t*>(set16), 16},
                   {VERTEX_EXTRA20, static_cast<const uint8_t*>(set20), 20}};
    for (const auto& source : sources)
    {
        const int32_t slot = ComponentSlot(source.component);
        m_componentPointers[slot] = source.source;
        m_componentStrides[slot] = source.source ? source.stride : 0;
    }
    m_systemCopy = nullptr;
    if (interleaved)
    {
        InterleaveVertices(m_ownedCopy, 0, m_vertexCount);
        m_systemCopy = interleaved;
        SetComponentPointers(format, 0);
    }
    CreateDeviceBuffer();
    return true;
}

// The destination receives vertex first at its start, not at first * m_vertexSize, while the
// sources are indexed by the absolute vertex number. The offsets must already be placed for
// m_format.
void CVertexBuffer::InterleaveVertices(uint8_t* destination, int32_t first, int32_t count) const
{
    for (int32_t i = first; i < first + count; ++i, destination += m_vertexSize)
    {
        for (int32_t slot = 0; slot < kComponentCount; ++slot)
        {
            const int32_t component = kComponentOrder[slot];
            if (!(m_format & component))
                continue;
            const int32_t bytes = GetComponentSize(component);
            uint8_t* to = destination + m_componentOffsets[slot];
            const uint8_t* from = m_componentPointers[slot];
            // A component that is in the format but has no source is filled with zeros, so no
            // stale bytes reach the destination.
            if (from == nullptr)
            {
                std::memset(to, 0, size_t(bytes));
                continue;
            }
            std::memcpy(to, from + ptrdiff_t(i) * m_componentStrides[slot], size_t(bytes));
            // Exchanges the first and third colour bytes: 10 20 30 40 becomes 30 20 10 40.
            if (component == VERTEX_COLOR && m_swapColors)
                std::swap(to[0], to[2]);
        }
    }
}

void CVertexBuffer::CreateDeviceBuffer()
{
    // Must come before the reset below, since Unlock sets the upload position to the filled size;
    // the other way round, the new buffer would look already uploaded.
    Unlock();
    m_uploadPosition = 0;
    if (!m_useDeviceBuffer)
        return;
    platform::RenderVertexBufferDesc desc;
    desc.fvf = m_fvf;
    RenewDeviceBuffer(m_deviceBuffer, m_deviceSize, int64_t(m_vertexSize) * int64_t(m_vertexCount), desc,
                      m_extraUsage, m_static, vertexbuffer::gTotalDeviceBytes);
}

// True for an interleaved copy, owned or borrowed, and also when just one separate component array
// is set.
bool CVertexBuffer::HasSystemData() const
{
    if (m_systemCopy)
        return true;
    for (const uint8_t* pointer : m_componentPointers)
    {
        if (pointer)
            return true;
    }
    return false;
}

int32_t CVertexBuffer::GetFilledBytes() const
{
    // With 100 vertices of 32 bytes and a fill count of 40 this gives 1280 bytes; with -1 it gives
    // 3200. The device size caps the result.
    const int64_t filled = m_filledCount < 0 ? m_vertexCount : std::min(m_filledCount, m_vertexCount);
    return int32_t(std::min<int64_t>(filled * m_vertexSize, m_deviceSize));
}

// Refuses while a lock is held, because the locked pointer and an append would both write to the
// same buffer.
bool CVertexBuffer::UploadBytes(const void* source, int32_t size)
{
    return m_deviceBuffer && m_lockedPointer == nullptr &&
           AppendDeviceBytes(*m_deviceBuffer, m_uploadPosition, source, size, !m_static, false);
}

bool CVertexBuffer::UploadFromMemory(int32_t size)
{
    const int32_t offset = m_uploadPosition;
    // Interleaved data already has the device's layout, so any byte range can go straight from it.
    if (m_systemCopy)
        return UploadBytes(m_systemCopy + offset, size);
    if (m_vertexSize <= 0)
        return false;
    // Separate arrays: interleave the vertices the byte range touches.
    const int32_t first = offset / m_vertexSize;
    // Rounds up to take in a partly covered last vertex. With 32-byte vertices, offset 40 and size
    // 50, first is 1 and end is (40 + 50 + 31) / 32 = 3, so two vertices are built and the upload
    // starts 40 - 32 = 8 bytes into them.
    const int32_t end = int32_t((int64_t(offset) + size + m_vertexSize - 1) / m_vertexSize);
    std::vector<uint8_t> staging(size_t(end - first) * size_t(m_vertexSize));
    InterleaveVertices(staging.data(), first, end - first);
    return UploadBytes(staging.data() + (offset - first * m_vertexSize), size);
}

// Sends only the filled bytes after the upload position, so repeated calls continue where the last
// one stopped. With freeCopy the caller may give up its memory afterwards only if the data reached
// the device or was copied here.
void CVertexBuffer::CopyToDevice(bool freeCopy)
{
    if (m_useDeviceBuffer && HasSystemData())
    {
        const int32_t wanted = GetFilledBytes();
        if (m_uploadPosition < wanted)
            UploadFromMemory(wanted - m_uploadPosition);
    }
    if (!freeCopy)
        return;
    if (m_useDeviceBuffer)
    {
        // Vertices the device does not hold yet are kept: freeing them would lose them.
        if (m_deviceBuffer && m_uploadPosition >= m_deviceSize &&
            int64_t(m_deviceSize) == int64_t(m_vertexSize) * m_vertexCount)
        {
            FreeCopy();
            // FreeCopy leaves these pointers as they were. Clearing them keeps them from dangling
            // and makes HasSystemData answer false.
            for (const uint8_t*& pointer : m_componentPointers)
                pointer = nullptr;
        }
    }
    else if (!m_ownsCopy && HasSystemData() && m_vertexCount > 0 && m_vertexSize > 0)
    {
        // Saved first because AllocateCopy overwrites m_systemCopy. With no device buffer in use
        // the data must live on here, so borrowed memory is replaced by an owned copy.
        const uint8_t* borrowed = m_systemCopy;
        AllocateCopy();
        if (borrowed)
            std::memcpy(m_ownedCopy, borrowed, size_t(m_vertexSize) * size_t(m_vertexCount));
        else
            InterleaveVertices(m_ownedCopy, 0, m_vertexCount);
        m_swapColors = false;
        PlaceComponents(m_format);
        for (int32_t slot = 0; slot < kComponentCount; ++slot)
        {
            const bool present = (m_format & kComponentOrder[slot]) != 0;
            m_componentPointers[slot] = present ? m_ownedCopy + m_componentOffsets[slot] : nullptr;
            m_componentStrides[slot] = present ? m_vertexSize : 0;
        }
    }
}

int32_t CVertexBuffer::AppendToDevice(const void* bytes, int32_t n)
{
    if (!m_deviceBuffer || bytes == nullptr || n <= 0)
        return 0;
    // Clips to the room left: with a device size of 3200 and a position of 3000, a request for 500
    // bytes writes 200 and returns 200. A full buffer, a held lock or a failed upload gives 0, so
    // callers must check the result.
    const int32_t size = std::min(n, m_deviceSize - m_uploadPosition);
    if (size <= 0 || !UploadBytes(bytes, size))
        return 0;
    return size;
}

// Makes the next upload start at the front again, over the data sent before; a static buffer
// refuses this.
void CVertexBuffer::ResetUpload()
{
    if (m_static)
    {
        ConsolePrint(COLOR_RED, "Updating data in a static buffer. Request ignored.");
        return;
    }
    m_uploadPosition = 0;
}

// Uploads only once more than kFlushThreshold bytes are waiting, so small additions are gathered.
// A smaller rest stays until CopyToDevice is called.
void CVertexBuffer::FlushPending()
{
    if (m_lockedPointer == nullptr && m_useDeviceBuffer && HasSystemData() &&
        GetFilledBytes() - m_uploadPosition > kFlushThreshold)
        CopyToDevice(false);
}

bool CVertexBuffer::Lock(bool readOnly)
{
    // Ends an earlier lock first, so locks do not nest and the old pointer is no longer valid.
    Unlock();
    if (!m_deviceBuffer)
        return false;
    m_lockedPointer = static_cast<uint8_t*>(
        LockWholeDeviceBuffer(*m_deviceBuffer, readOnly ? platform::LOCK_READONLY : 0u, m_deviceSize, false));
    return m_lockedPointer != nullptr;
}

// Ends the lock without touching the upload position. The pointer is cleared even when the device
// buffer is gone or no longer locked.
void CVertexBuffer::ReleaseLock()
{
    if (m_lockedPointer == nullptr)
        return;
    m_lockedPointer = nullptr;
    if (m_deviceBuffer && m_deviceBuffer->IsLocked())
        m_deviceBuffer->Unlock();
}

void CVertexBuffer::Unlock()
{
    if (m_lockedPointer == nullptr)
        return;
    ReleaseLock();
    // Counts the filled range as already on the device, so a later CopyToDevice does not write the
    // system copy over what was written through the lock.
    m_uploadPosition = GetFilledBytes();
    CountUploadedBytes(m_uploadPosition);
}

// A mask of 0 accepts the whole format. Otherwise every masked component must be present, and the
// format is narrowed to the mask. Raw buffers answer with their declared format, as their own
// describes only bytes.
bool CVertexBuffer::GetBoundFormat(int32_t formatMask, int32_t& format) const
{
    format = (m_format & VERTEX_RAW_BYTES) ? m_declaredFormat : m_format;
    if (formatMask == 0)
        return true;
    if ((format & formatMask) != formatMask)
        return false;
    format &= formatMask;
    return true;
}

void CVertexBuffer::SetVertexStates(int32_t format) const
{
    platform::RenderDevice* device = GetRenderDevice();
    // Lighting needs normals, so vertices without them are drawn unlit; vertex colours are
    // switched on only when the format has them.
    device->SetRenderState(platform::RenderState::Lighting, (format & VERTEX_NORMAL) ? 1u : 0u);
    device->SetRenderState(platform::RenderState::ColorVertex, (format & VERTEX_COLOR) ? 1u : 0u);
}

bool CVertexBuffer::Bind(int32_t formatMask)
{
    return BindTo(0, formatMask, true);
}

// Leaves the device's current FVF in place, unlike Bind, so the vertex format has to be set
// elsewhere.
bool CVertexBuffer::BindStream(uint32_t stream, int32_t formatMask)
{
    return BindTo(stream, formatMask, false);
}

bool CVertexBuffer::BindTo(uint32_t stream, int32_t formatMask, bool setFvf)
{
    if (m_useDeviceBuffer ? !m_deviceBuffer : !HasSystemData())
        return false;
    platform::RenderDevice* device = GetRenderDevice();
    int32_t format = 0;
    // Checked before any device call, so a format that lacks a masked component changes no state.
    if (device == nullptr || !GetBoundFormat(formatMask, format))
        return false;
    if (setFvf)
        device->SetFvf(m_fvf);
    // The stride is m_fvfSize rather than m_vertexSize, which would be 1 for a raw buffer.
    if (device->SetStreamSource(stream, m_deviceBuffer.get(), uint32_t(m_streamOffset),
                                uint32_t(m_fvfSize)) != platform::RenderResult::Ok)
        return false;
    SetVertexStates(format);
    return true;
}

// Starts vertex-by-vertex filling: set the other components first, then call AddPosition, which
// completes the vertex and moves on.
void CVertexBuffer::BeginVertices(int32_t count, int32_t format)
{
    Allocate(count, format, true, true);
    m_writeCursor = 0;
}

// Silently ignores a component the format lacks, a write past the last vertex and a buffer without
// its own copy, so callers can set values without checking the format. The size must equal the
// component's size.
void CVertexBuffer::WriteComponent(int32_t component, const void* data, int32_t size)
{
    if (m_ownedCopy == nullptr || m_writeCursor >= m_vertexCount || !(m_format & component))
        return;
    uint8_t* vertex = m_ownedCopy + size_t(m_writeCursor) * size_t(m_vertexSize);
    std::memcpy(vertex + m_componentOffsets[ComponentSlot(component)], data, size_t(size));
}

// Applies only to the vertex under the cursor and is not carried over to the next. A vertex whose
// coordinates are never set keeps the zeros of the fresh copy.
void CVertexBuffer::SetTexCoord0(float u, float v)
{
    const float uv[2] = {u, v};
    WriteComponent(VERTEX_TEXCOORD0, uv, sizeof(uv));
}

void CVertexBuffer::SetTexCoord1(float u, float v)
{
    const float uv[2] = {u, v};
    WriteComponent(VERTEX_TEXCOORD1, uv, sizeof(uv));
}

void CVertexBuffer::SetTexCoord2(float u, float v)
{
    const float uv[2] = {u, v};
    WriteComponent(VERTEX_TEXCOORD2, uv, sizeof(uv));
}

void CVertexBuffer::SetTexCoord3(float u, float v)
{
    const float uv[2] = {u, v};
    WriteComponent(VERTEX_TEXCOORD3, uv, sizeof(uv));
}

void CVertexBuffer::SetNormal(float x, float y, float z)
{
    const float normal[3] = {x, y, z};
    WriteComponent(VERTEX_NORMAL, normal, sizeof(normal));
}

void CVertexBuffer::SetColor(uint32_t color)
{
    // Stores the lowest byte first on any host: 0x11223344 becomes 44 33 22 11. No channel swap
    // applies on this path.
    const uint8_t bytes[4] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16),
                              uint8_t(color >> 24)};
    WriteComponent(VERTEX_COLOR, bytes, sizeof(bytes));
}

// Must be the last call for a vertex because it advances the cursor. It tries both position sizes
// and WriteComponent keeps those the format has; the 16-byte one gets 1 as its fourth value. Once
// the buffer is full, further vertices are dropped.
void CVertexBuffer::AddPosition(float x, float y, float z)
{
    const float position[4] = {x, y, z, 1.0f};
    WriteComponent(VERTEX_POSITION, position, 12);
    WriteComponent(VERTEX_POSITION16, position, 16);
    if (m_writeCursor < m_vertexCount)
        ++m_writeCursor;
}

int32_t CVertexBuffer::GetComponentOffset(int32_t component) const
{
    const int32_t slot = ComponentSlot(component);
    const int32_t format = (m_format & VERTEX_RAW_BYTES) ? m_declaredFormat : m_format;
    if (slot < 0 || !(format & component))
        return -1;
    return m_componentOffsets[slot];
}

// Works for interleaved and separate data alike, since each component has its own pointer and
// stride. Colours still in a borrowed array come back in the caller's byte order, before the swap.
const uint8_t* CVertexBuffer::GetComponent(int32_t component, int32_t i) const
{
    const int32_t slot = ComponentSlot(component);
    if (slot < 0 || i < 0 || i >= m_vertexCount || m_componentPointers[slot] == nullptr)
        return nullptr;
    return m_componentPointers[slot] + ptrdiff_t(i) * m_componentStrides[slot];
}

// Needs interleaved data, so it returns null for separate arrays and after the copy is freed. In a
// raw buffer i is a byte index, as the vertex size is 1.
const uint8_t* CVertexBuffer::GetVertexAddress(int32_t i) const
{
    if (m_systemCopy == nullptr || i < 0 || i >= m_vertexCount)
        return nullptr;
    return m_systemCopy + size_t(i) * size_t(m_vertexSize);
}
