// Fixed-size records of the movement controllers' chunks ("mv_C", "$phs", the kinds'
// "mvM1"): one field list per record visits the fields at their offsets, written to or read
// from the record's little-endian bytes (padding left 0), and the record travels as one
// whole chunk whose size is checked when read.
#pragma once

#include "core/ByteOrder.h"
#include "core/GameTime.h"
#include "core/Vector.h"
#include "files/ChunkSaver.h"
#include "scene/FixedChunk.h"

#include <cstdint>

// A saved record's fields at their offsets, written to or read from the record's bytes by
// one field list per record (little-endian, padding left 0).
struct MovementRecordWriter
{
    uint8_t* bytes;
    void Byte(int32_t at, const uint8_t& value) const { bytes[at] = value; }
    void Int(int32_t at, const int32_t& value) const { PutLeI32(bytes + at, value); }
    void Float(int32_t at, const float& value) const { PutLeFloat(bytes + at, value); }
    void Vector(int32_t at, const CVector3& value) const { PutLeVector3(bytes + at, value); }
    void Time(int32_t at, const CGameTime& value) const
    {
        PutLe64(bytes + at, static_cast<uint64_t>(value.GetTicks()));
    }
};

struct MovementRecordReader
{
    const uint8_t* bytes;
    void Byte(int32_t at, uint8_t& value) const { value = bytes[at]; }
    void Int(int32_t at, int32_t& value) const { value = GetLeI32(bytes + at); }
    void Float(int32_t at, float& value) const { value = GetLeFloat(bytes + at); }
    void Vector(int32_t at, CVector3& value) const { value = GetLeVector3(bytes + at); }
    void Time(int32_t at, CGameTime& value) const
    {
        value = CGameTime::FromTicks(static_cast<int64_t>(GetLe64(bytes + at)));
    }
};

// The record of Size bytes as the chunk `tag` in the chunk file's direction: the fields the
// visitor lists are written from the object, or read back into it. A missing chunk or one of
// another size changes nothing (logged, naming `owner`) and answers false.
template <int32_t Size, typename Object, typename Visit>
bool ProcessRecord(const char* tag, Object& object, const Visit& visit, const char* owner = "movement controller")
{
    uint8_t bytes[Size] = {};
    visit(MovementRecordWriter{bytes}, object);
    if (!SerializeFixedChunk(gChunkSaver, tag, bytes, Size, owner))
        return false;
    if (gChunkSaver.GetMode() == ChunkSaver::MODE_READ)
        visit(MovementRecordReader{bytes}, object);
    return true;
}
