// CCollisionFileWriter and CCollisionFileReader: the little-endian byte forms of the shape and
// body records of "freespacemap.data". The reader checks every length against the bytes left
// and keeps the first failure; the records answer false once it failed.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class CFreeSpaceMap;

class CCollisionFileWriter
{
public:
    explicit CCollisionFileWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void WriteBytes(const void* data, size_t n)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), bytes, bytes + n);
    }
    void WriteInt32(int32_t value) { WriteBytes(&value, 4); }
    void WriteUInt16(uint16_t value) { WriteBytes(&value, 2); }
    void WriteUInt8(uint8_t value) { m_out.push_back(value); }
    void WriteFloat(float value) { WriteBytes(&value, 4); }
    void WriteVector(const CVector3& v)
    {
        WriteFloat(v.x);
        WriteFloat(v.y);
        WriteFloat(v.z);
    }
    void WriteBox(const CBoundingBox& box)
    {
        WriteVector(box.min);
        WriteVector(box.max);
    }
    void WriteMatrix(const Matrix& m) { WriteBytes(m.m, 64); }

private:
    std::vector<uint8_t>& m_out;
};

class CCollisionFileReader
{
public:
    // `map` gives the shapes that body records name and the grid children register in.
    CCollisionFileReader(const uint8_t* data, size_t size, CFreeSpaceMap* map = nullptr)
        : m_data(data), m_size(size), m_map(map)
    {
    }

    size_t Remaining() const { return m_failed ? 0 : m_size - m_position; }
    size_t GetPosition() const { return m_position; }
    bool Failed() const { return m_failed; }
    const std::string& GetError() const { return m_error; }
    CFreeSpaceMap* GetMap() const { return m_map; }
    // Keeps the first reason; always false.
    bool Fail(const std::string& reason)
    {
        if (!m_failed)
        {
            m_failed = true;
            m_error = reason + " at byte " + std::to_string(m_position);
        }
        return false;
    }

    bool ReadBytes(void* out, size_t n)
    {
        if (m_failed || n > m_size - m_position)
            return Fail("record runs past the end");
        std::memcpy(out, m_data + m_position, n);
        m_position += n;
        return true;
    }
    // The next byte without consuming it; false at the end.
    bool PeekUInt8(uint8_t& value) const
    {
        if (m_failed || m_position >= m_size)
            return false;
        value = m_data[m_position];
        return true;
    }
    bool ReadInt32(int32_t& value) { return ReadBytes(&value, 4); }
    bool ReadUInt16(uint16_t& value) { return ReadBytes(&value, 2); }
    bool ReadUInt8(uint8_t& value) { return ReadBytes(&value, 1); }
    bool ReadFloat(float& value) { return ReadBytes(&value, 4); }
    bool ReadVector(CVector3& v) { return ReadFloat(v.x) && ReadFloat(v.y) && ReadFloat(v.z); }
    bool ReadBox(CBoundingBox& box) { return ReadVector(box.min) && ReadVector(box.max); }
    bool ReadMatrix(Matrix& m) { return ReadBytes(m.m, 64); }
    // A count of records of at least `recordSize` bytes each: never negative and never more
    // than the bytes left can hold.
    bool ReadCount(int32_t& count, size_t recordSize, const char* what)
    {
        if (!ReadInt32(count))
            return false;
        if (count < 0 || (recordSize > 0 && static_cast<size_t>(count) > Remaining() / recordSize))
            return Fail(std::string("bad ") + what + " count " + std::to_string(count));
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    CFreeSpaceMap* m_map;
    bool m_failed = false;
    std::string m_error;
};
