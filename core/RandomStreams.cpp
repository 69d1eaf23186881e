// Five states over the platform's one generator step.
#include "core/RandomStreams.h"

#include "core/Console.h"

#include "platform/CrtRandom.h"
#include "platform/Log.h"

#include <algorithm>

namespace
{

// Stage 0 of start-up seeds every stream with 1; starting there too keeps draws made
// before it reproducible.
uint32_t gRandomStates[kRandomStreamCount] = {1, 1, 1, 1, 1};

// The float nearest to 1/32767: the scale the data was tuned against.
constexpr float kRandomScale = 1.0f / 32767.0f;

constexpr int kRollStream = 1;

bool IsRandomStream(int stream)
{
    if (stream >= 0 && stream < kRandomStreamCount)
        return true;
    if (gConsole)
        ConsolePrint(COLOR_RED, "Random stream %d does not exist (0..%d)", stream, kRandomStreamCount - 1);
    else
        platform::PlatformLog("Random stream %d does not exist (0..%d)", stream, kRandomStreamCount - 1);
    return false;
}

} // namespace

int NextRandom(int stream)
{
    if (!IsRandomStream(stream))
        return 0;
    return platform::CrtRandNext(gRandomStates[stream]);
}

float RandomFloat(int stream)
{
    return static_cast<float>(NextRandom(stream)) * kRandomScale;
}

int RandomIntUpTo(int stream, int max)
{
    // In 64 bits: the product of a 15-bit value and a large maximum must not overflow.
    const int64_t product = static_cast<int64_t>(NextRandom(stream)) * max;
    const int64_t scaled = static_cast<int64_t>(static_cast<float>(product) * kRandomScale);
    // Float rounding may step one past a maximum near the int limits; never past max.
    return static_cast<int>(max >= 0 ? std::min<int64_t>(scaled, max) : std::max<int64_t>(scaled, max));
}

float RandomRoll(float scale, int n)
{
    if (n <= 0)
        return scale * 0.0f;
    const int k = NextRandom(kRollStream) % n + 1;
    return scale * static_cast<float>(k);
}

void SetRandomState(int stream, int32_t state)
{
    if (IsRandomStream(stream))
        gRandomStates[stream] = static_cast<uint32_t>(state);
}

int32_t GetRandomState(int stream)
{
    if (!IsRandomStream(stream))
        return 0;
    return static_cast<int32_t>(gRandomStates[stream]);
}
