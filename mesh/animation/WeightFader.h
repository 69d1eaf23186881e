// CWeightFader: a value that moves from where it stands to a target over a duration along
// one of four curves, sampled at game times. Animation channels fade their weights with it;
// cameras, targeting and movement controllers use it for their own blends.
#pragma once

#include "core/GameTime.h"

#include <cstdint>

// Curve kinds of a fade.
constexpr uint8_t FADE_LINEAR = 0;
constexpr uint8_t FADE_EASE_IN = 1;
constexpr uint8_t FADE_EASE_OUT = 2;
constexpr uint8_t FADE_EASE_IN_OUT = 3;

class CWeightFader
{
public:
    // Bytes of the saved record "weig".
    static constexpr int32_t kRecordSize = 33;

    // From the current value towards target, beginning at time.
    void Start(const CGameTime& time, float target, float duration, uint8_t kind);
    // The value at time (stored as the current value): the target at once for a duration
    // of 1e-6 or less, else the curve at the elapsed share of the duration.
    float Update(const CGameTime& time);
    float GetValue() const { return currentValue; }
    // Stands still at value.
    void SetValue(float value);
    // The elapsed share of the fade through the curve of kind (0..1 in, 0..1 out).
    static float Shape(float f, uint8_t kind);

    // The whole record as the chunk "weig", in the direction of the chunk file's mode.
    void Serialize();
    void Encode(uint8_t out[kRecordSize]) const;
    void Decode(const uint8_t in[kRecordSize]);

    int32_t reserved0 = 0;
    float startValue = 0.0f;
    float targetValue = 0.0f;
    float duration = 0.0f;
    float currentValue = 0.0f;
    int32_t reserved1 = 0;
    CGameTime startTime;
    uint8_t kind = FADE_LINEAR;
};
