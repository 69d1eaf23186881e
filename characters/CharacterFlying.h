// CFlyingParams: the flying parameter block a script gives a character. The character flies
// while the block exists and its first horizontal or first vertical parameter exceeds 1e-6.
#pragma once

#include <cstdint>

struct CFlyingParams
{
    // Bytes saved in "flb1": the reserved word, the eight flight parameters and the two
    // animation parameters.
    static constexpr int32_t kSavedSize = 44;

    int32_t Reserved = 0;
    float Horizontal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float Vertical[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float AnimFirst = 10.0f;
    float AnimSecond = 10.0f;
    // Not saved.
    int32_t Unsaved0 = 0;
    int32_t Unsaved1 = 0;

    bool Flies() const { return Horizontal[0] > 1e-6f || Vertical[0] > 1e-6f; }
};
