// CVertexBuffer: vertex layouts, interleaving and upload bookkeeping.
#include "render/VertexBuffer.h"

#include <cstddef>
#include <cstring>

namespace vertexbuffer
{
int32_t ComponentBytes(int32_t component)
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
} // namespace vertexbuffer

CVertexBuffer::CVertexBuffer(bool isStatic, int32_t extraUsage) : m_extraUsage(extraUsage), m_static(isStatic)
{
}

int32_t CVertexBuffer::GetFormatVertexSize(int32_t format)
{
    if (format & VERTEX_RAW_BYTES)
        return 1;
    int32_t size = 0;
    for (int32_t component : kComponentOrder)
    {
        if (format & component)
            size += vertexbuffer::ComponentBytes(component);
    }
    return size;
}

int32_t CVertexBuffer::ComputeLayout(int32_t format)
{
    m_format = format;
    m_vertexSize = GetFormatVertexSize(format);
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

bool CVertexBuffer::SetVertexArrays(int32_t count, const float* positions, const float* normals,
                                    const float* uv0, const float* uv1, const uint8_t* colors,
                                    const float* set16, bool copy)
{
    if (count < 0 || positions == nullptr)
        return false;
    int32_t format = VERTEX_POSITION;
    if (normals)
        format |= VERTEX_NORMAL;
    if (uv0)
        format |= VERTEX_TEXCOORD0;
    if (uv1)
        format |= VERTEX_TEXCOORD1;
    if (colors)
        format |= VERTEX_COLOR;
    if (set16)
        format |= VERTEX_EXTRA16;

    ClearComponents();
    m_copy.clear();
    m_vertexCount = count;
    ComputeLayout(format);
    m_uploadPosition = 0;

    const struct
    {
        int32_t component;
        const void* source;
    } sources[] = {{VERTEX_POSITION, positions}, {VERTEX_NORMAL, normals}, {VERTEX_COLOR, colors},
                   {VERTEX_TEXCOORD0, uv0},      {VERTEX_TEXCOORD1, uv1},  {VERTEX_EXTRA16, set16}};

    // Offsets follow the component order; every present component gets one.
    int32_t offset = 0;
    for (int32_t slot = 0; slot < kComponentCount; ++slot)
    {
        if (format & kComponentOrder[slot])
        {
            m_componentOffsets[slot] = offset;
            offset += vertexbuffer::ComponentBytes(kComponentOrder[slot]);
        }
    }

    if (copy)
        m_copy.assign(static_cast<size_t>(m_vertexSize) * static_cast<size_t>(count), 0);
    for (const auto& source : sources)
    {
        if (source.source == nullptr)
            continue;
        const int32_t slot = ComponentSlot(source.component);
        const int32_t bytes = vertexbuffer::ComponentBytes(source.component);
        const uint8_t* from = static_cast<const uint8_t*>(source.source);
        if (!copy)
        {
            m_componentPointers[slot] = from;
            m_componentStrides[slot] = bytes;
            continue;
        }
        uint8_t* to = m_copy.data() + m_componentOffsets[slot];
        for (int32_t i = 0; i < count; ++i, to += m_vertexSize, from += bytes)
        {
            std::memcpy(to, from, static_cast<size_t>(bytes));
            if (source.component == VERTEX_COLOR)
            {
                to[0] = from[2];
                to[2] = from[0];
            }
        }
        m_componentPointers[slot] = m_copy.data() + m_componentOffsets[slot];
        m_componentStrides[slot] = m_vertexSize;
    }
    return true;
}

void CVertexBuffer::CopyToDevice(bool)
{
    m_uploadPosition = m_vertexSize * m_vertexCount;
}

int32_t CVertexBuffer::GetComponentOffset(int32_t component) const
{
    const int32_t slot = ComponentSlot(component);
    if (slot < 0 || !(m_format & component))
        return -1;
    return m_componentOffsets[slot];
}

const uint8_t* CVertexBuffer::GetComponent(int32_t component, int32_t i) const
{
    const int32_t slot = ComponentSlot(component);
    if (slot < 0 || i < 0 || i >= m_vertexCount || m_componentPointers[slot] == nullptr)
        return nullptr;
    return m_componentPointers[slot] + static_cast<ptrdiff_t>(i) * m_componentStrides[slot];
}

const uint8_t* CVertexBuffer::GetVertexAddress(int32_t i) const
{
    if (m_copy.empty() || i < 0 || i >= m_vertexCount)
        return nullptr;
    return m_copy.data() + static_cast<size_t>(i) * static_cast<size_t>(m_vertexSize);
}
