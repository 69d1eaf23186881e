// CIndexBuffer: index storage, the device index buffer and incremental uploads.
#include "render/IndexBuffer.h"

#include "core/Console.h"
#include "platform/RenderDevice.h"
#include "render/BufferUpload.h"
#include "render/DeviceResources.h"
#include "render/EngineCore.h"

#include <algorithm>
#include <cstring>

namespace indexbuffer
{
int64_t gTotalDeviceBytes = 0;
} // namespace indexbuffer

CIndexBuffer::CIndexBuffer(bool isStatic, int32_t extraUsage) : m_extraUsage(extraUsage), m_static(isStatic)
{
}

CIndexBuffer::~CIndexBuffer()
{
    if (m_lockedPointer && m_deviceBuffer && m_deviceBuffer->IsLocked())
        m_deviceBuffer->Unlock();
    m_lockedPointer = nullptr;
    FreeCopy();
    ReleaseDeviceBuffer();
}

int64_t CIndexBuffer::GetTotalDeviceBytes()
{
    return indexbuffer::gTotalDeviceBytes;
}

void CIndexBuffer::FreeCopy()
{
    m_ownedCopy.reset();
    m_systemCopy = nullptr;
    m_ownsCopy = false;
}

void CIndexBuffer::ReleaseDeviceBuffer()
{
    FreeDeviceBuffer(m_deviceBuffer, m_deviceSize, m_static, indexbuffer::gTotalDeviceBytes);
}

void CIndexBuffer::SetSize(int32_t count, bool createDeviceBuffer, bool allocateCopy)
{
    FreeCopy();
    if (count < 0)
    {
        ConsolePrint(COLOR_RED, "Index buffer: a count of %d indices is taken as 0.", count);
        count = 0;
    }
    m_count = count;
    if (allocateCopy && count > 0)
    {
        m_ownedCopy = std::make_unique<uint16_t[]>(size_t(count));
        m_systemCopy = m_ownedCopy.get();
        m_ownsCopy = true;
    }
    if (createDeviceBuffer)
        CreateDeviceBuffer();
}

void CIndexBuffer::SetData(int32_t count, const uint16_t* indices, bool copy)
{
    FreeCopy();
    m_count = 0;
    if (count < 0 || (count > 0 && indices == nullptr))
    {
        ConsolePrint(COLOR_RED, "Index buffer: no data for %d indices; the buffer stays empty.", count);
    }
    else if (count > 0)
    {
        m_count = count;
        if (copy)
        {
            m_ownedCopy = std::make_unique<uint16_t[]>(size_t(count));
            std::memcpy(m_ownedCopy.get(), indices, size_t(count) * sizeof(uint16_t));
            m_systemCopy = m_ownedCopy.get();
            m_ownsCopy = true;
        }
        else
        {
            m_systemCopy = indices;
        }
    }
    CreateDeviceBuffer();
}

void CIndexBuffer::CreateDeviceBuffer()
{
    Unlock();
    m_uploadPosition = 0;
    if (!m_useDeviceBuffer)
        return;
    platform::RenderIndexBufferDesc desc;
    desc.format = platform::RenderFormat::Index16;
    RenewDeviceBuffer(m_deviceBuffer, m_deviceSize, int64_t(m_count) * 2, desc, m_extraUsage, m_static,
                      indexbuffer::gTotalDeviceBytes);
}

int32_t CIndexBuffer::WriteIndices(const uint16_t* source, int32_t first, int32_t n)
{
    if (!m_ownsCopy || source == nullptr || first < 0 || first >= m_count)
        return 0;
    if (n < 0 || n > m_count - first)
        n = m_count - first;
    std::memcpy(m_ownedCopy.get() + first, source, size_t(n) * sizeof(uint16_t));
    return n;
}

int32_t CIndexBuffer::GetFilledBytes() const
{
    const int64_t filled = m_filledCount < 0 ? m_count : std::min(m_filledCount, m_count);
    return int32_t(std::min<int64_t>(filled * 2, m_deviceSize));
}

bool CIndexBuffer::UploadBytes(const void* source, int32_t size)
{
    return m_deviceBuffer && m_lockedPointer == nullptr &&
           AppendDeviceBytes(*m_deviceBuffer, m_uploadPosition, source, size, !m_static, true);
}

void CIndexBuffer::CopyToDevice(bool freeCopy)
{
    if (m_useDeviceBuffer && m_systemCopy)
    {
        const int32_t wanted = GetFilledBytes();
        if (m_uploadPosition < wanted)
            UploadBytes(reinterpret_cast<const uint8_t*>(m_systemCopy) + m_uploadPosition,
                        wanted - m_uploadPosition);
    }
    if (!freeCopy)
        return;
    if (m_useDeviceBuffer)
    {
        // Indices the device does not hold yet are kept: freeing them would lose them.
        if (m_deviceBuffer && m_uploadPosition >= m_deviceSize && m_deviceSize == m_count * 2)
            FreeCopy();
    }
    else if (m_systemCopy && !m_ownsCopy)
    {
        m_ownedCopy = std::make_unique<uint16_t[]>(size_t(m_count));
        std::memcpy(m_ownedCopy.get(), m_systemCopy, size_t(m_count) * sizeof(uint16_t));
        m_systemCopy = m_ownedCopy.get();
        m_ownsCopy = true;
    }
}

int32_t CIndexBuffer::AppendToDevice(const uint16_t* indices, int32_t n)
{
    if (!m_deviceBuffer || indices == nullptr || n <= 0)
        return 0;
    const int32_t bytes = int32_t(std::min<int64_t>(int64_t(n) * 2, m_deviceSize - m_uploadPosition));
    if (bytes <= 0 || !UploadBytes(indices, bytes))
        return 0;
    return bytes / 2;
}

void CIndexBuffer::ResetUpload()
{
    if (m_static)
    {
        ConsolePrint(COLOR_RED, "Updating data in a static index buffer. Request ignored.");
        return;
    }
    m_uploadPosition = 0;
}

bool CIndexBuffer::Lock()
{
    Unlock();
    if (!m_deviceBuffer)
        return false;
    m_lockedPointer = static_cast<uint16_t*>(LockWholeDeviceBuffer(*m_deviceBuffer, 0, m_deviceSize, true));
    return m_lockedPointer != nullptr;
}

void CIndexBuffer::Unlock()
{
    if (m_lockedPointer == nullptr)
        return;
    m_lockedPointer = nullptr;
    if (m_deviceBuffer && m_deviceBuffer->IsLocked())
        m_deviceBuffer->Unlock();
    m_uploadPosition = GetFilledBytes();
    CountUploadedBytes(m_uploadPosition);
}

bool CIndexBuffer::Bind()
{
    if (!m_useDeviceBuffer)
        return m_systemCopy != nullptr;
    CopyToDevice(false);
    platform::RenderDevice* device = GetRenderDevice();
    if (!m_deviceBuffer || device == nullptr)
        return false;
    return device->SetIndices(m_deviceBuffer.get()) == platform::RenderResult::Ok;
}

void CIndexBuffer::Unbind()
{
    platform::RenderDevice* device = GetRenderDevice();
    if (m_useDeviceBuffer && device)
        device->SetIndices(nullptr);
}

uintptr_t CIndexBuffer::GetIndexAddress(int32_t i) const
{
    if (m_useDeviceBuffer)
        return uintptr_t(i) * 2;
    return m_systemCopy ? reinterpret_cast<uintptr_t>(m_systemCopy + i) : 0;
}

void CIndexBuffer::RemapIndices(const uint32_t* table)
{
    if (!m_ownsCopy || table == nullptr)
        return;
    for (int32_t i = 0; i < m_count; ++i)
        m_ownedCopy[size_t(i)] = uint16_t(table[m_ownedCopy[size_t(i)]] & 0xFFFFu);
}
