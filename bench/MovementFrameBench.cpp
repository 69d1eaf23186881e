// One frame of player movement for a crowd, against its baseline in the same run:
// - BM_ControllersFrame: HandleInput and then Move on the current controller of 200
//   characters, a third each in run, walk and sneak, with input that changes every frame
//   (a new direction every frame, released every eighth, jump and use never pressed).
//   Target under 100 us per frame (counter us_per_frame); beside it the bare input decoding
//   of the same controllers and flags (UpdateDirection only, counter decode_us, and
//   "ratio"). The characters' animation starts and noise are counted, not played or
//   propagated: those are the mixer's and the senses' costs, with benchmarks of their own.
#include "BenchSupport.h"
#include "StillGameClock.h"

#include "characters/BaseCharacterObject.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/FrameClock.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace movementframebench
{
using benchsupport::BenchClock;
using benchsupport::SecondsSince;
using benchsupport::StillGameClock;

constexpr int32_t kCharacters = 200;
constexpr int32_t kFramesPerSample = 64;
constexpr double kFrameSeconds = 1.0 / 60.0;

// A character whose animation starts answer the slot's length and whose noise is counted.
class FrameCharacter : public CBaseCharacterObject
{
public:
    float StartAnimationBySlot(int32_t slotIndex, const CGameTime&, uint32_t, int32_t, int32_t nodeKind,
                               int32_t, float, float, float, float) override
    {
        ++starts;
        if (nodeKind & kLowerBodyMask)
            LowerBodyAnimSpeed = 10.0f + float(slotIndex);
        return 1.0f;
    }
    void GenerateNoise(int32_t, const CVector3&, float radius, bool) override { noise += radius; }
    int64_t starts = 0;
    float noise = 0.0f;
};

// 200 characters of one template with the directional and idle kinds mapped, each with run,
// walk and sneak, a third current in each.
class Crowd
{
public:
    Crowd()
    {
        characterTemplate.SetDefaults();
        CDynArray<CAnimationSlot*>& slots = characterTemplate.GetAnimationSlots();
        for (int32_t kind : {0, 72})
            Map(slots, kind);
        for (int32_t d = 0; d < 8; ++d)
        {
            Map(slots, 1 + d);
            Map(slots, 9 + d);
            Map(slots, 73 + d);
        }
        characterTemplate.Run_noise_range = 20.0f;
        characterTemplate.Walk_noise_range = 10.0f;
        characterTemplate.Crouch_noise_range = 4.0f;
        for (int32_t i = 0; i < kCharacters; ++i)
        {
            auto character = std::make_unique<FrameCharacter>();
            character->objectTemplate = &characterTemplate;
            character->MovementControllers.push_back(std::make_unique<CRunController>(character.get()));
            character->MovementControllers.push_back(std::make_unique<CWalkController>(character.get()));
            character->MovementControllers.push_back(std::make_unique<CSneakController>(character.get()));
            const int32_t current = i % 3;
            character->CurrentMovementController = character->MovementControllers[size_t(current)].get();
            characters.push_back(std::move(character));
        }
    }
    ~Crowd()
    {
        for (auto& character : characters)
        {
            character->CurrentMovementController = nullptr;
            character->MovementControllers.clear();
            character->objectTemplate = nullptr;
        }
    }

    CBaseCharacterTemplate characterTemplate{90, "bench_walker", nullptr};
    std::vector<std::unique_ptr<FrameCharacter>> characters;

private:
    void Map(CDynArray<CAnimationSlot*>& slots, int32_t kind)
    {
        auto* slot = new CAnimationSlot(int16_t(slots.GetCount()));
        slot->time = 1.0f;
        auto& entry = characterTemplate.AnimationMappings[0][kind];
        entry.first = uint16_t(characterTemplate.AnimationIndexList.size());
        entry.count = 1;
        characterTemplate.AnimationIndexList.push_back(uint16_t(slots.GetCount()));
        slots.Append(slot);
    }
};

// The frame's input: a new direction every frame, nothing held every eighth frame.
int32_t InputOf(int64_t frame, int32_t character)
{
    constexpr int32_t kDirections[] = {0x1, 0x1 | 0x4, 0x4, 0x2 | 0x4, 0x2, 0x2 | 0x8, 0x8, 0x1 | 0x8};
    const int64_t step = frame + character;
    return step % 8 == 7 ? 0 : kDirections[step % 8];
}
} // namespace movementframebench

void BM_ControllersFrame(benchmark::State& state)
{
    using namespace movementframebench;
    StillGameClock clock;
    const CGameTime savedFrameTime = gFrameClock.CurrentFrameTime;
    Crowd crowd;
    const CVector3 none(0.0f, 0.0f, 0.0f);
    double frames = 0.0;
    double decode = 0.0;
    int64_t frameCount = 0;
    int64_t frame = 0;
    for (auto _ : state)
    {
        auto start = BenchClock::now();
        for (int32_t f = 0; f < kFramesPerSample; ++f, ++frame)
        {
            StillGameClock::SetNow(10.0 + double(frame) * kFrameSeconds);
            gFrameClock.CurrentFrameTime = CGameTime(10.0 + double(frame) * kFrameSeconds);
            for (int32_t i = 0; i < kCharacters; ++i)
            {
                CMovementController* current = crowd.characters[size_t(i)]->CurrentMovementController;
                if (current->HandleInput(InputOf(frame, i)))
                    current->Move(none);
            }
        }
        const double sample = SecondsSince(start);
        // The same controllers and flags through the input decoding alone.
        start = BenchClock::now();
        for (int32_t f = 0; f < kFramesPerSample; ++f)
        {
            const int64_t at = frame - kFramesPerSample + f;
            StillGameClock::SetNow(10.0 + double(at) * kFrameSeconds);
            for (int32_t i = 0; i < kCharacters; ++i)
            {
                CMovementController* current = crowd.characters[size_t(i)]->CurrentMovementController;
                current->UpdateDirection(InputOf(at, i));
                benchmark::DoNotOptimize(current->directionKind);
            }
        }
        decode += SecondsSince(start);
        frames += sample;
        frameCount += kFramesPerSample;
        state.SetIterationTime(sample);
    }
    gFrameClock.CurrentFrameTime = savedFrameTime;
    int64_t starts = 0;
    for (const auto& character : crowd.characters)
        starts += character->starts;
    if (starts == 0)
        state.SkipWithError("no animation was started");
    else if (frameCount > 0 && decode > 0.0)
    {
        state.counters["us_per_frame"] = frames / double(frameCount) * 1e6;
        state.counters["decode_us"] = decode / double(frameCount) * 1e6;
        state.counters["ratio"] = frames / decode;
    }
}
BENCHMARK(BM_ControllersFrame)->UseManualTime();
