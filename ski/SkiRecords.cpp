// The players list files' 64-byte block of a player.
#include "ski/SkiRecords.h"

#include "ski/SkiDataDetail.h"

using namespace skidata;

// Copies a player's numbers to and from a fixed byte layout one field at a time, so the stored
// form does not depend on the struct's member order or padding. The two functions mirror each
// other: an offset or width changed in one must change in the other. Both expect a block of 64
// bytes and check nothing.
void EncodePlayerBlock(const PlayerInfo& player, uint8_t* block)
{
    PutLe32(block, static_cast<uint32_t>(player.playerId));
    // The cast keeps the bits: -1 is stored as 255, and the int8_t cast in DecodePlayerBlock makes
    // it -1 again.
    block[4] = static_cast<uint8_t>(player.mode);
    block[5] = static_cast<uint8_t>(player.age);
    block[6] = static_cast<uint8_t>(player.nationality);
    block[7] = static_cast<uint8_t>(player.suit);
    block[8] = static_cast<uint8_t>(player.skis);
    block[9] = player.reservedByte;
    PutLe16(block + 10, player.gogglesColor);
    PutLe16(block + 12, player.helmetColor);
    PutLe16(block + 14, player.face);
    PutLe16(block + 16, player.suitColor);
    PutLe16(block + 18, player.skisColor);
    PutLeFloat(block + 20, player.form);
    PutLeFloat(block + 24, player.downhillSpeed);
    PutLeFloat(block + 28, player.takeOffForce);
    PutLeFloat(block + 32, player.flyingSkill);
    PutLeFloat(block + 36, player.landingSkill);
    // Bytes 40 to 63 complete the block, so the caller need not clear it first.
    std::memcpy(block + 40, player.reservedTail, PlayerInfo::kReservedTailSize);
}

// The name and surname keep what they held, and numbers are taken without a range check.
void DecodePlayerBlock(const uint8_t* block, PlayerInfo& player)
{
    player.playerId = static_cast<int32_t>(GetLe32(block));
    player.mode = static_cast<int8_t>(block[4]);
    player.age = static_cast<int8_t>(block[5]);
    player.nationality = static_cast<int8_t>(block[6]);
    player.suit = static_cast<int8_t>(block[7]);
    player.skis = static_cast<int8_t>(block[8]);
    player.reservedByte = block[9];
    player.gogglesColor = GetLeI16(block + 10);
    player.helmetColor = GetLeI16(block + 12);
    player.face = GetLeI16(block + 14);
    player.suitColor = GetLeI16(block + 16);
    player.skisColor = GetLeI16(block + 18);
    player.form = GetLeFloat(block + 20);
    player.downhillSpeed = GetLeFloat(block + 24);
    player.takeOffForce = GetLeFloat(block + 28);
    player.flyingSkill = GetLeFloat(block + 32);
    player.landingSkill = GetLeFloat(block + 36);
    std::memcpy(player.reservedTail, block + 40, PlayerInfo::kReservedTailSize);
}
