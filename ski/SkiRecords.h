// The plain records of the ski game's lists: a jumper, a hill, a sponsor and a piece of
// equipment. They are values copied field by field; the data container keeps them and
// hands scripts references to its entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A jumper, human or computer. The numbers form the 64-byte block that the players list
// files store (see EncodePlayerBlock); the two texts follow the block in those files.
struct PlayerInfo
{
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kReservedTailSize = 24;

    int32_t playerId = 0;
    // Players read from the text lists get 3.
    int8_t mode = 0;
    int8_t age = 0;
    int8_t nationality = 0;
    int8_t suit = 0;
    int8_t skis = 0;
    int16_t gogglesColor = 0;
    int16_t helmetColor = 0;
    int16_t face = 0;
    int16_t suitColor = 0;
    int16_t skisColor = 0;
    float form = 0.0f;
    float downhillSpeed = 0.0f;
    float takeOffForce = 0.0f;
    float flyingSkill = 0.0f;
    float landingSkill = 0.0f;
    std::string name;
    std::string surname;
    // The block's bytes 9 and 40 to 63: meaningless, zero for new records, kept as a file
    // gave them so that a load and a save give the file's bytes back.
    uint8_t reservedByte = 0;
    uint8_t reservedTail[kReservedTailSize] = {};
};

// The 64-byte block of a player, little-endian: playerId at 0, mode, age, nationality,
// suit and skis at 4 to 8, the reserved byte 9, the five 16-bit colours and face at 10 to
// 19, the five floats at 20 to 39 and 24 reserved bytes.
void EncodePlayerBlock(const PlayerInfo& player, uint8_t* block);
void DecodePlayerBlock(const uint8_t* block, PlayerInfo& player);

// A hill.
struct SkoczniaInfo
{
    int32_t skoczniaId = 0;
    float downhillCoeff = 0.0f;
    float takeoffCoeff = 0.0f;
    float flyingCoeff = 0.0f;
    float downhillZeroCoeff = 0.0f;
    float takeoffZeroCoeff = 0.0f;
    float flyingZeroCoeff = 0.0f;
    int16_t size = 0;
    int16_t punktL = 0;
    std::string name;
    int16_t recordLength = 0;
    std::string recordHolder;
    std::string sceneFile;
};

struct SponsorInfo
{
    int32_t sponsorId = 0;
    int8_t rank = 0;
    std::string name;
};

// A suit or a pair of skis; what `first` and `second` mean is the scripts' business.
// Suits are numbered from 1, skis from 101.
struct StuffInfo
{
    static constexpr int32_t kFirstSkiId = 101;

    int32_t stuffId = 0;
    int16_t first = 0;
    int16_t second = 0;
    int32_t price = 0;
    std::string name;
};

// The results of one computer player (entry k of the records table belongs to the
// computer player with id k + 1).
struct PlayerRecordsInfo
{
    int32_t wins = 0;
    int32_t podiums = 0;
    int32_t rowFirst = 0;
    int32_t rowSecond = 5;
    int32_t seasonFirst = 0;
    int32_t seasonSecond = 5;
    float longestValue = -1.0f;
    int32_t longestFirst = 0;
    int32_t longestSecond = 0;
    float highestValue = -1.0f;
    int32_t highestFirst = 0;
    int32_t highestSecond = 0;
};
