// CPrimitiveRange: a draw call's extent and its chain.
#include "render/PrimitiveRange.h"

CPrimitiveRange::CPrimitiveRange(CIndexBuffer* indexBuffer, uint8_t kind)
    : m_indexBuffer(indexBuffer), m_kind(kind)
{
}

CPrimitiveRange::~CPrimitiveRange() = default;

void CPrimitiveRange::SetRange(uint16_t first, int32_t elementCount, uint16_t vertexCount)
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
