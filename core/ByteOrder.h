// Little-endian byte packing for every binary record and file the engine stores, so the bytes
// are the same whatever the host order: fixed-place reads and writes (GetLe32/PutLe32), cursor
// forms that step past what they handle (ReadLe32/WriteLe32), appenders for a growing buffer,
// and CByteReader, which checks every read against the bytes left.
#pragma once

#include "core/Vector.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// --- At a fixed place ---------------------------------------------------------------------------

inline void PutLe16(uint8_t* at, uint16_t value)
{
    // The narrowing cast keeps only the low eight bits, so 0x1234 is stored as 0x34, then 0x12.
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Shifts act on the value and not on its memory, which makes the result independent of the host
// order and lets `at` have any alignment. The caller provides four writable bytes; nothing is
// checked here.
inline void PutLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutLeI32(uint8_t* at, int32_t value)
{
    // The conversion to unsigned is modulo 2^32, so -2 becomes 0xFFFFFFFE and is stored as FE FF
    // FF FF.
    PutLe32(at, static_cast<uint32_t>(value));
}

inline void PutLeFloat(uint8_t* at, float value)
{
    // Stores the bit pattern, not a converted number: 1.0f is 0x3F800000 and goes out as 00 00 80
    // 3F. Negative zero and NaN bits are kept too.
    PutLe32(at, std::bit_cast<uint32_t>(value));
}

inline void PutLe64(uint8_t* at, uint64_t value)
{
    // The low half goes first, so that the eight bytes together are little-endian as well.
    PutLe32(at, static_cast<uint32_t>(value));
    PutLe32(at + 4, static_cast<uint32_t>(value >> 32));
}

// Takes exactly 12 bytes, whatever padding or alignment the type has in memory.
inline void PutLeVector3(uint8_t* at, const CVector3& v)
{
    PutLeFloat(at, v.x);
    PutLeFloat(at + 4, v.y);
    PutLeFloat(at + 8, v.z);
}

inline void PutLeVector4(uint8_t* at, const Vector& v)
{
    PutLeFloat(at, v.x);
    PutLeFloat(at + 4, v.y);
    PutLeFloat(at + 8, v.z);
    PutLeFloat(at + 12, v.w);
}

inline uint16_t GetLe16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline int16_t GetLeI16(const uint8_t* at)
{
    return static_cast<int16_t>(GetLe16(at));
}

inline uint32_t GetLe32(const uint8_t* at)
{
    // Each byte is widened to unsigned before its shift. Left as a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

inline int32_t GetLeI32(const uint8_t* at)
{
    return static_cast<int32_t>(GetLe32(at));
}

inline float GetLeFloat(const uint8_t* at)
{
    return std::bit_cast<float>(GetLe32(at));
}

inline uint64_t GetLe64(const uint8_t* at)
{
    // The high half must be widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<uint64_t>(GetLe32(at)) | (static_cast<uint64_t>(GetLe32(at + 4)) << 32);
}

inline CVector3 GetLeVector3(const uint8_t* at)
{
    return CVector3(GetLeFloat(at), GetLeFloat(at + 4), GetLeFloat(at + 8));
}

inline Vector GetLeVector4(const uint8_t* at)
{
    return Vector(GetLeFloat(at), GetLeFloat(at + 4), GetLeFloat(at + 8), GetLeFloat(at + 12));
}

// --- Through a cursor that steps past the bytes -------------------------------------------------

inline void WriteLe32(uint8_t*& cursor, uint32_t value)
{
    // The cursor is a reference, so the caller's own pointer advances. Room for the four bytes is
    // the caller's duty.
    PutLe32(cursor, value);
    cursor += 4;
}

inline void WriteLeFloat(uint8_t*& cursor, float value)
{
    WriteLe32(cursor, std::bit_cast<uint32_t>(value));
}

inline void WriteLeFloats(uint8_t*& cursor, const float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        WriteLeFloat(cursor, values[i]);
}

inline uint32_t ReadLe32(const uint8_t*& cursor)
{
    // Unchecked: the caller makes sure that four bytes are left, as CByteReader::Float does before
    // it gets here.
    const uint32_t value = GetLe32(cursor);
    cursor += 4;
    return value;
}

inline float ReadLeFloat(const uint8_t*& cursor)
{
    return std::bit_cast<float>(ReadLe32(cursor));
}

inline void ReadLeFloats(const uint8_t*& cursor, float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = ReadLeFloat(cursor);
}

// --- Appended to a growing buffer (std::vector<uint8_t> or std::string) -------------------------

template <typename Bytes> void AppendLe16(Bytes& out, uint16_t value)
{
    using Byte = typename Bytes::value_type;
    // The element type is char for a std::string, so each byte is cast to the container's own
    // type.
    out.push_back(static_cast<Byte>(value & 0xFF));
    out.push_back(static_cast<Byte>(value >> 8));
}

template <typename Bytes> void AppendLe32(Bytes& out, uint32_t value)
{
    using Byte = typename Bytes::value_type;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<Byte>((value >> shift) & 0xFF));
}

template <typename Bytes> void AppendLeFloat(Bytes& out, float value)
{
    AppendLe32(out, std::bit_cast<uint32_t>(value));
}

// Any number of 1, 2, 4 or 8 bytes, for the records that store a C type whole.
template <size_t Size> struct LeBitsOfSize;
// The general template has no definition, so a type of any other size fails to compile instead of
// being stored wrongly.
template <> struct LeBitsOfSize<1>
{
    using Type = uint8_t;
};
template <> struct LeBitsOfSize<2>
{
    using Type = uint16_t;
};
template <> struct LeBitsOfSize<4>
{
    using Type = uint32_t;
};
template <> struct LeBitsOfSize<8>
{
    using Type = uint64_t;
};

// The argument's type sets the number of bytes: a plain literal 1 appends sizeof(int) bytes, so
// pass a value of the record's exact type.
template <typename T, typename Bytes> void AppendLeValue(Bytes& out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    using Byte = typename Bytes::value_type;
    const auto bits = std::bit_cast<typename LeBitsOfSize<sizeof(T)>::Type>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<Byte>((bits >> (8 * i)) & 0xFF));
}

template <typename T> void PutLeValue(uint8_t* at, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    const auto bits = std::bit_cast<typename LeBitsOfSize<sizeof(T)>::Type>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>((bits >> (8 * i)) & 0xFF);
}

// T cannot be deduced from the arguments and must be named, as in GetLeValue<double>(at). It has
// to match the type that was written.
template <typename T> T GetLeValue(const uint8_t* at)
{
    static_assert(std::is_arithmetic_v<T>);
    using Bits = typename LeBitsOfSize<sizeof(T)>::Type;
    Bits bits = 0;
    // Widening to Bits first lets the upper bytes of an 8-byte value shift by up to 56. The outer
    // cast narrows the int that the smaller types promote to.
    for (size_t i = 0; i < sizeof(T); ++i)
        bits = static_cast<Bits>(bits | (static_cast<Bits>(at[i]) << (8 * i)));
    return std::bit_cast<T>(bits);
}

// --- Checked reading ----------------------------------------------------------------------------

// Reads over bytes it does not own: a read that needs more than is left fails and moves nothing.
class CByteReader
{
public:
    // The bytes are not copied, so they must outlive the reader.
    CByteReader(const void* bytes, size_t size)
        : m_cursor(static_cast<const uint8_t*>(bytes)), m_end(m_cursor + size)
    {
    }

    size_t Left() const { return static_cast<size_t>(m_end - m_cursor); }
    bool Skip(size_t n)
    {
        // Comparing with the bytes left, instead of testing m_cursor + n against the end, keeps a
        // huge n from overflowing the pointer.
        if (Left() < n)
            return false;
        m_cursor += n;
        return true;
    }
    bool Bytes(void* out, size_t n)
    {
        if (Left() < n)
            return false;
        // An empty reader may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n > 0)
            std::memcpy(out, m_cursor, n);
        m_cursor += n;
        return true;
    }
    bool Byte(uint8_t& out) { return Bytes(&out, 1); }
    bool UInt16(uint16_t& out)
    {
        // On failure both `out` and the cursor keep their values, so the caller must test the
        // result before using `out`.
        if (Left() < 2)
            return false;
        out = GetLe16(m_cursor);
        m_cursor += 2;
        return true;
    }
    bool Int32(int32_t& out)
    {
        if (Left() < 4)
            return false;
        out = GetLeI32(m_cursor);
        m_cursor += 4;
        return true;
    }
    bool Float(float& out)
    {
        if (Left() < 4)
            return false;
        // ReadLeFloat advances m_cursor itself, so no step follows here as it does in Int32.
        out = ReadLeFloat(m_cursor);
        return true;
    }
    // Where the next read starts, for a reader that walks the same bytes itself.
    const uint8_t*& Cursor() { return m_cursor; }
    // Code that moves Cursor() must not pass this point: Left() would turn the negative difference
    // into a huge size and the checks would then succeed.
    const uint8_t* End() const { return m_end; }

private:
    // Must stay declared before m_end, whose initialiser reads it; members are initialised in
    // declaration order.
    const uint8_t* m_cursor;
    const uint8_t* m_end;
};
