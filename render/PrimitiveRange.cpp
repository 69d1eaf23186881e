// CPrimitiveRange: a draw call's extent, its chain and its draw.
#include "render/PrimitiveRange.h"

#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/IndexBuffer.h"

CPrimitiveRange::CPrimitiveRange(CIndexBuffer* indexBuffer, uint8_t kind)
    : m_indexBuffer(indexBuffer), m_kind(kind)
{
}

CPrimitiveRange::~CPrimitiveRange() = default;

void CPrimitiveRange::SetRange(int32_t first, int32_t elementCount, uint16_t vertexCount)
{
    m_first = first;
    m_elementCount = elementCount;
    m_vertexCount = vertexCount;
}

void CPrimitiveRange::Reset(uint8_t kind)
{
    m_indexBuffer = nullptr;
    m_kind = kind;
    m_flags = 0;
    m_first = 0;
    m_vertexCount = 0;
    m_elementCount = 0;
}

bool CPrimitiveRange::GetDevicePrimitive(uint8_t kind, int32_t elements, platform::RenderPrimitive& type,
                                         uint32_t& primitives)
{
    using platform::RenderPrimitive;
    int32_t count = 0;
    switch (kind)
    {
    case PRIMITIVE_TRIANGLE_LIST:
        type = RenderPrimitive::TriangleList;
        count = elements / 3;
        break;
    case PRIMITIVE_TRIANGLE_STRIP:
        type = RenderPrimitive::TriangleStrip;
        count = elements - 2;
        break;
    case PRIMITIVE_TRIANGLE_FAN:
        type = RenderPrimitive::TriangleFan;
        count = elements - 2;
        break;
    case PRIMITIVE_LINE_LIST:
        type = RenderPrimitive::LineList;
        count = elements / 2;
        break;
    case PRIMITIVE_LINE_STRIP:
        type = RenderPrimitive::LineStrip;
        count = elements - 1;
        break;
    case PRIMITIVE_POINT_LIST:
        type = RenderPrimitive::PointList;
        count = elements;
        break;
    default:
        return false;
    }
    if (count <= 0)
        return false;
    primitives = uint32_t(count);
    return true;
}

int32_t CPrimitiveRange::Draw() const
{
    platform::RenderPrimitive type{};
    uint32_t primitives = 0;
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || m_elementCount == 0 ||
        !GetDevicePrimitive(m_kind, m_elementCount, type, primitives))
        return 0;
    if (m_indexBuffer == nullptr)
        return device->DrawPrimitive(type, m_first, primitives) == platform::RenderResult::Ok
                   ? int32_t(primitives)
                   : 0;
    if ((m_flags & PRIMITIVE_RANGE_NOT_INDEXED) || m_vertexCount == 0 || !m_indexBuffer->Bind())
        return 0;
    const platform::RenderResult result =
        device->DrawIndexedPrimitive(type, 0, 0, m_vertexCount, m_first, primitives);
    m_indexBuffer->Unbind();
    return result == platform::RenderResult::Ok ? int32_t(primitives) : 0;
}
