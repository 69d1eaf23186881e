// The field writer and reader of the player control's saved blocks. Each side of the
// player control walks one list of (block, offset, field) entries with either of them,
// so writing and reading can never drift apart. Every value is little-endian.
#pragma once

#include "core/ByteOrder.h"
#include "core/GameTime.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "game/CameraSettings.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace gamecontrol
{
// Writes the fields into the blocks: `second` picks the second block.
struct FieldWriter
{
    uint8_t* first;
    uint8_t* second;

    uint8_t* Block(bool inSecond) const { return inSecond ? second : first; }
    void Byte(bool inSecond, size_t at, const uint8_t& value) { Block(inSecond)[at] = value; }
    void Flag(bool inSecond, size_t at, const bool& value) { Block(inSecond)[at] = value ? 1 : 0; }
    void U32(bool inSecond, size_t at, const uint32_t& value) { PutLe32(Block(inSecond) + at, value); }
    void I32(bool inSecond, size_t at, const int32_t& value) { PutLeI32(Block(inSecond) + at, value); }
    void Float(bool inSecond, size_t at, const float& value) { PutLeFloat(Block(inSecond) + at, value); }
    void Time(bool inSecond, size_t at, const CGameTime& value)
    {
        PutLe64(Block(inSecond) + at, static_cast<uint64_t>(value.GetTicks()));
    }
    void Vector3(bool inSecond, size_t at, const CVector3& value)
    {
        Float(inSecond, at, value.x);
        Float(inSecond, at + 4, value.y);
        Float(inSecond, at + 8, value.z);
    }
    void Vector4(bool inSecond, size_t at, const Vector& value)
    {
        Float(inSecond, at, value.x);
        Float(inSecond, at + 4, value.y);
        Float(inSecond, at + 8, value.z);
        Float(inSecond, at + 12, value.w);
    }
    void Rotation(bool inSecond, size_t at, const Quaternion& value)
    {
        Float(inSecond, at, value.c);
        Float(inSecond, at + 4, value.x);
        Float(inSecond, at + 8, value.y);
        Float(inSecond, at + 12, value.z);
    }
    void Modification(bool inSecond, size_t at, const CCameraModificationBlock& value)
    {
        uint8_t bytes[CCameraModificationBlock::kStoredSize] = {};
        value.ToBytes(bytes);
        std::memcpy(Block(inSecond) + at, bytes, sizeof(bytes));
    }
    // A settings record takes its stored form, its reserved byte and one zero byte.
    void Settings(bool inSecond, size_t at, const CCameraSettings& value)
    {
        uint8_t bytes[CCameraSettings::kStoredSize];
        value.ToBytes(bytes);
        uint8_t* slot = Block(inSecond) + at;
        std::memcpy(slot, bytes, sizeof(bytes));
        slot[CCameraSettings::kStoredSize] = value.Reserved258;
        slot[CCameraSettings::kStoredSize + 1] = 0;
    }
};

// Reads the fields from the blocks.
struct FieldReader
{
    const uint8_t* first;
    const uint8_t* second;

    const uint8_t* Block(bool inSecond) const { return inSecond ? second : first; }
    void Byte(bool inSecond, size_t at, uint8_t& value) { value = Block(inSecond)[at]; }
    void Flag(bool inSecond, size_t at, bool& value) { value = Block(inSecond)[at] != 0; }
    void U32(bool inSecond, size_t at, uint32_t& value) { value = GetLe32(Block(inSecond) + at); }
    void I32(bool inSecond, size_t at, int32_t& value) { value = GetLeI32(Block(inSecond) + at); }
    void Float(bool inSecond, size_t at, float& value) { value = GetLeFloat(Block(inSecond) + at); }
    void Time(bool inSecond, size_t at, CGameTime& value)
    {
        value = CGameTime::FromTicks(static_cast<int64_t>(GetLe64(Block(inSecond) + at)));
    }
    void Vector3(bool inSecond, size_t at, CVector3& value)
    {
        Float(inSecond, at, value.x);
        Float(inSecond, at + 4, value.y);
        Float(inSecond, at + 8, value.z);
    }
    void Vector4(bool inSecond, size_t at, Vector& value)
    {
        Float(inSecond, at, value.x);
        Float(inSecond, at + 4, value.y);
        Float(inSecond, at + 8, value.z);
        Float(inSecond, at + 12, value.w);
    }
    void Rotation(bool inSecond, size_t at, Quaternion& value)
    {
        Float(inSecond, at, value.c);
        Float(inSecond, at + 4, value.x);
        Float(inSecond, at + 8, value.y);
        Float(inSecond, at + 12, value.z);
    }
    void Modification(bool inSecond, size_t at, CCameraModificationBlock& value)
    {
        uint8_t bytes[CCameraModificationBlock::kStoredSize];
        std::memcpy(bytes, Block(inSecond) + at, sizeof(bytes));
        value.FromBytes(bytes);
    }
    // The stored form and the reserved byte; the zero byte after them is not read.
    void Settings(bool inSecond, size_t at, CCameraSettings& value)
    {
        uint8_t bytes[CCameraSettings::kStoredSize];
        const uint8_t* slot = Block(inSecond) + at;
        std::memcpy(bytes, slot, sizeof(bytes));
        value.FromBytes(bytes);
        value.Reserved258 = slot[CCameraSettings::kStoredSize];
    }
};
} // namespace gamecontrol
