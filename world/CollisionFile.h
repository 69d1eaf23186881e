// CCollisionFileWriter and CCollisionFileReader: the little-endian byte forms of the shape and
// body records of "freespacemap.data". The reader walks a CByteReader, which checks every
// length against the bytes left; it keeps the first failure, and the records answer false
// once it failed.
#pragma once

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Matrix.h"

#include <cstddef>
#include <cstdint>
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
    void WriteInt32(int32_t value) { AppendLe32(m_out, static_cast<uint32_t>(value)); }
    void WriteUInt16(uint16_t value) { AppendLe16(m_out, value); }
    void WriteUInt8(uint8_t value) { m_out.push_back(value); }
    void WriteFloat(float value) { AppendLeFloat(m_out, value); }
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
    // Row by row.
    void WriteMatrix(const Matrix& m)
    {
        for (const auto& row : m.m)
            for (const float value : row)
                WriteFloat(value);
    }

private:
    std::vector<uint8_t>& m_out;
};

class CCollisionFileReader
{
public:
    // `map` gives the shapes that body records name and the grid children register in.
    CCollisionFileReader(const uint8_t* data, size_t size, CFreeSpaceMap* map = nullptr)
        : m_bytes(data, size), m_size(size), m_map(map)
    {
    }

    size_t Remaining() const { return m_failed ? 0 : m_bytes.Left(); }
    size_t GetPosition() const { return m_size - m_bytes.Left(); }
    bool Failed() const { return m_failed; }
    const std::string& GetError() const { return m_error; }
    CFreeSpaceMap* GetMap() const { return m_map; }
    // Keeps the first reason; always false.
    bool Fail(const std::string& reason)
    {
        if (!m_failed)
        {
            m_failed = true;
            m_error = reason + " at byte " + std::to_string(GetPosition());
        }
        return false;
    }

    // After the first failure every read refuses and leaves its target as it was.
    bool ReadBytes(void* out, size_t n) { return (!m_failed && m_bytes.Bytes(out, n)) || RunsPastEnd(); }
    // The next byte without consuming it; false at the end.
    bool PeekUInt8(uint8_t& value) const
    {
        CByteReader ahead = m_bytes;
        return !m_failed && ahead.Byte(value);
    }
    bool ReadInt32(int32_t& value) { return (!m_failed && m_bytes.Int32(value)) || RunsPastEnd(); }
    bool ReadUInt16(uint16_t& value) { return (!m_failed && m_bytes.UInt16(value)) || RunsPastEnd(); }
    bool ReadUInt8(uint8_t& value) { return (!m_failed && m_bytes.Byte(value)) || RunsPastEnd(); }
    bool ReadFloat(float& value) { return (!m_failed && m_bytes.Float(value)) || RunsPastEnd(); }
    bool ReadVector(CVector3& v) { return ReadFloat(v.x) && ReadFloat(v.y) && ReadFloat(v.z); }
    bool ReadBox(CBoundingBox& box) { return ReadVector(box.min) && ReadVector(box.max); }
    // Row by row; a matrix cut short is left as it was.
    bool ReadMatrix(Matrix& m)
    {
        if (m_failed || m_bytes.Left() < sizeof(m.m))
            return RunsPastEnd();
        for (auto& row : m.m)
            for (float& value : row)
                m_bytes.Float(value);
        return true;
    }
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
    bool RunsPastEnd() { return Fail("record runs past the end"); }

    CByteReader m_bytes;
    size_t m_size;
    CFreeSpaceMap* m_map;
    bool m_failed = false;
    std::string m_error;
};
