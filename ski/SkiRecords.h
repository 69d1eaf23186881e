// The plain records of the ski game's lists: a jumper, a hill, a sponsor and a piece of
// equipment. They are values copied field by field; the data container keeps them and
// hands scripts references to its entries.
#pragma once

#include <cstdint>
#include <string>

struct PlayerInfo
{
    int32_t playerId = 0;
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
};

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
struct StuffInfo
{
    int32_t stuffId = 0;
    int16_t first = 0;
    int16_t second = 0;
    int32_t price = 0;
    std::string name;
};
