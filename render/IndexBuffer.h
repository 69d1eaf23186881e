// CIndexBuffer: 16-bit indices, in an owned copy or read from the caller's array, with
// the same upload bookkeeping as the vertex buffer.
#pragma once

#include <cstdint>
#include <vector>

class CIndexBuffer
{
public:
    CIndexBuffer(bool isStatic, int32_t extraUsage);
    virtual ~CIndexBuffer() = default;
    CIndexBuffer(const CIndexBuffer&) = delete;
    CIndexBuffer& operator=(const CIndexBuffer&) = delete;

    // With copy the indices are copied; without it the caller's array is used and must
    // outlive the buffer. A negative count or a missing array with a positive count
    // leaves the buffer empty.
    void SetData(int32_t count, const uint16_t* indices, bool copy);
    // Counts every index byte not yet uploaded as uploaded; the copy stays until the
    // device side exists.
    void CopyToDevice(bool freeCopy);

    int32_t GetCount() const { return m_count; }
    // The indices, or null when empty.
    const uint16_t* GetIndices() const { return m_indices; }
    bool IsStatic() const { return m_static; }
    int32_t GetExtraUsage() const { return m_extraUsage; }
    int32_t GetUploadPosition() const { return m_uploadPosition; }

private:
    std::vector<uint16_t> m_copy;
    const uint16_t* m_indices = nullptr;
    int32_t m_count = 0;
    int32_t m_uploadPosition = 0;
    int32_t m_extraUsage;
    bool m_static;
};
