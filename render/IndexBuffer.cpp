// CIndexBuffer: index storage and upload bookkeeping.
#include "render/IndexBuffer.h"

CIndexBuffer::CIndexBuffer(bool isStatic, int32_t extraUsage) : m_extraUsage(extraUsage), m_static(isStatic)
{
}

void CIndexBuffer::SetData(int32_t count, const uint16_t* indices, bool copy)
{
    m_copy.clear();
    m_indices = nullptr;
    m_count = 0;
    m_uploadPosition = 0;
    if (count <= 0 || indices == nullptr)
        return;
    m_count = count;
    if (copy)
    {
        m_copy.assign(indices, indices + count);
        m_indices = m_copy.data();
    }
    else
    {
        m_indices = indices;
    }
}

void CIndexBuffer::CopyToDevice(bool)
{
    m_uploadPosition = m_count * 2;
}
