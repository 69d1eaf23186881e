// CWeightFader: the fade curves, the elapsed share and the 33-byte saved record.
#include "mesh/animation/WeightFader.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"

#include <cmath>
#include <cstring>

void CWeightFader::Start(const CGameTime& time, float target, float fadeDuration, uint8_t fadeKind)
{
    startValue = currentValue;
    startTime = time;
    targetValue = target;
    duration = fadeDuration;
    kind = fadeKind;
}

float CWeightFader::Shape(float f, uint8_t fadeKind)
{
    switch (fadeKind)
    {
    case FADE_EASE_IN:
        return 1.0f - std::sin((f + 1.0f) * 0.5f * kPi);
    case FADE_EASE_OUT:
        return std::sin(f * kPi * 0.5f);
    case FADE_EASE_IN_OUT:
        return (std::sin((f - 0.5f) * kPi) + 1.0f) * 0.5f;
    default:
        return f;
    }
}

float CWeightFader::Update(const CGameTime& time)
{
    float f = 1.0f;
    if (duration > 1e-6f)
    {
        // The elapsed ticks over the duration are truncated before the frequency divides
        // them, so a fade is measured in whole ticks. Past the fade's end or before its
        // start the share is whole or none without that count, which a saved start and a
        // short duration can put beyond int64's range.
        const double elapsed = double((time - startTime).GetTicks());
        const double ticks = elapsed / double(duration);
        if (ticks >= gCounterFrequency)
            f = 1.0f;
        else if (ticks <= 0.0)
            f = 0.0f;
        else
            f = float(double(int64_t(ticks)) / gCounterFrequency);
    }
    currentValue = startValue + Shape(f, kind) * (targetValue - startValue);
    return currentValue;
}

void CWeightFader::SetValue(float value)
{
    currentValue = value;
    startValue = 0.0f;
    targetValue = 0.0f;
    duration = 0.0f;
    startTime = CGameTime::ZERO;
    kind = FADE_LINEAR;
}

void CWeightFader::Encode(uint8_t out[kRecordSize]) const
{
    PutLeI32(out + 0, reserved0);
    PutLeFloat(out + 4, startValue);
    PutLeFloat(out + 8, targetValue);
    PutLeFloat(out + 12, duration);
    PutLeFloat(out + 16, currentValue);
    PutLeI32(out + 20, reserved1);
    PutLe64(out + 24, static_cast<uint64_t>(startTime.GetTicks()));
    out[32] = kind;
}

void CWeightFader::Decode(const uint8_t in[kRecordSize])
{
    reserved0 = GetLeI32(in + 0);
    startValue = GetLeFloat(in + 4);
    targetValue = GetLeFloat(in + 8);
    duration = GetLeFloat(in + 12);
    currentValue = GetLeFloat(in + 16);
    reserved1 = GetLeI32(in + 20);
    startTime.SetTicks(static_cast<int64_t>(GetLe64(in + 24)));
    kind = in[32];
}

void CWeightFader::Serialize()
{
    ChunkSaver& file = gChunkSaver;
    uint8_t record[kRecordSize];
    Encode(record);
    file.Process(ChunkSaver::OP_WHOLE, "weig", kRecordSize, record);
    if (file.GetMode() == ChunkSaver::MODE_READ)
        Decode(record);
}
