// The players list files' 64-byte block of a player.
#include "ski/SkiRecords.h"

#include <cstring>

namespace
{
void Put16(uint8_t* at, int16_t value)
{
    const uint16_t bits = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(bits);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

void Put32(uint8_t* at, uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void PutFloat(uint8_t* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Put32(at, bits);
}

int16_t Get16(const uint8_t* at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

float GetFloat(const uint8_t* at)
{
    const uint32_t bits = Get32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
} // namespace

void EncodePlayerBlock(const PlayerInfo& player, uint8_t* block)
{
    Put32(block, static_cast<uint32_t>(player.playerId));
    block[4] = static_cast<uint8_t>(player.mode);
    block[5] = static_cast<uint8_t>(player.age);
    block[6] = static_cast<uint8_t>(player.nationality);
    block[7] = static_cast<uint8_t>(player.suit);
    block[8] = static_cast<uint8_t>(player.skis);
    block[9] = player.reservedByte;
    Put16(block + 10, player.gogglesColor);
    Put16(block + 12, player.helmetColor);
    Put16(block + 14, player.face);
    Put16(block + 16, player.suitColor);
    Put16(block + 18, player.skisColor);
    PutFloat(block + 20, player.form);
    PutFloat(block + 24, player.downhillSpeed);
    PutFloat(block + 28, player.takeOffForce);
    PutFloat(block + 32, player.flyingSkill);
    PutFloat(block + 36, player.landingSkill);
    std::memcpy(block + 40, player.reservedTail, PlayerInfo::kReservedTailSize);
}

void DecodePlayerBlock(const uint8_t* block, PlayerInfo& player)
{
    player.playerId = static_cast<int32_t>(Get32(block));
    player.mode = static_cast<int8_t>(block[4]);
    player.age = static_cast<int8_t>(block[5]);
    player.nationality = static_cast<int8_t>(block[6]);
    player.suit = static_cast<int8_t>(block[7]);
    player.skis = static_cast<int8_t>(block[8]);
    player.reservedByte = block[9];
    player.gogglesColor = Get16(block + 10);
    player.helmetColor = Get16(block + 12);
    player.face = Get16(block + 14);
    player.suitColor = Get16(block + 16);
    player.skisColor = Get16(block + 18);
    player.form = GetFloat(block + 20);
    player.downhillSpeed = GetFloat(block + 24);
    player.takeOffForce = GetFloat(block + 28);
    player.flyingSkill = GetFloat(block + 32);
    player.landingSkill = GetFloat(block + 36);
    std::memcpy(player.reservedTail, block + 40, PlayerInfo::kReservedTailSize);
}
