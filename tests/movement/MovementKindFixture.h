// A player character for the movement kinds' tests: its template holds animation slots a
// test names (with lengths, movement speeds and "!EVENT" keys) mapped to animation kinds;
// the character records the slots it starts and the noise it makes instead of playing and
// propagating them. The script host notes every event the controllers raise.
#pragma once

#include "ControllerChunks.h"

#include "script/ScriptHostFixture.h"

#include "../characters/CharacterGameHost.h"
#include "characters/BaseCharacterObject.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/animation/AnimationSlot.h"
#include "movement/MovementController.h"
#include "movement/MovementKinds.h"
#include "scene/FrameClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace movementkindfixture
{
// A slot start the character was asked for.
struct StartedSlot
{
    int32_t slot;
    int32_t mask;
    uint32_t flags;
};

class KindCharacter : public CBaseCharacterObject
{
public:
    template <typename Kind> Kind* Add()
    {
        auto made = std::make_unique<Kind>(this);
        Kind* kind = made.get();
        MovementControllers.push_back(std::move(made));
        std::sort(MovementControllers.begin(), MovementControllers.end(),
                  [](const auto& a, const auto& b) { return a->id < b->id; });
        return kind;
    }
    // The slot's length; a lower-body start sets the movement speed as a clip would.
    float StartAnimationBySlot(int32_t slotIndex, const CGameTime& startTime, uint32_t flags, int32_t nameId,
                               int32_t nodeKind, int32_t extra, float timeScale, float startOffset,
                               float fadeInTime, float releaseTime) override
    {
        (void)startTime, (void)nameId, (void)extra, (void)timeScale, (void)startOffset, (void)fadeInTime,
            (void)releaseTime;
        started.push_back({slotIndex, nodeKind, flags});
        const CMeshTemplate* meshTemplate = GetMeshTemplate();
        const CAnimationSlot* slot = nullptr;
        if (meshTemplate != nullptr && slotIndex >= 0 &&
            slotIndex < const_cast<CMeshTemplate*>(meshTemplate)->GetAnimationSlots().GetCount())
            slot = const_cast<CMeshTemplate*>(meshTemplate)->GetAnimationSlots()[slotIndex];
        if (slot == nullptr)
            return 0.0f;
        if (nodeKind & kLowerBodyMask)
            LowerBodyAnimSpeed = slot->velocity / slot->time;
        return slot->time;
    }
    void GenerateNoise(int32_t kind, const CVector3& position, float radius, bool nearestOnly) override
    {
        (void)kind, (void)position, (void)nearestOnly;
        noises.push_back(radius);
    }
    void SetTargettingMode(const char* animationName, float blend) override
    {
        (void)blend;
        aiming.push_back(animationName);
    }

    std::vector<StartedSlot> started;
    std::vector<float> noises;
    std::vector<std::string> aiming;
};
} // namespace movementkindfixture

class MovementKindFixture : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedPause = gGlobalTimer.GetPauseState();
        m_savedTime = gGlobalTimer.GetGameTime();
        m_savedFrameTime = gFrameClock.CurrentFrameTime;
        gGlobalTimer.SetPauseState(1);
        SetNow(10.0);
        Run("events = '' "
            "local function note(name) return function(self, a) events = events .. name .. ':' .. "
            "tostring(a) .. ' ' end end "
            "for _, n in ipairs({'RequestCamera', 'ChangeMovementController', 'RequestPipeJump', "
            "'OnPlayerAction', 'MarkIdleTargeting', 'StopIdleTargeting', 'GetJumpParameters', "
            "'GetJumpRunParameters', 'OnHitGround'}) do CBaseObject[n] = note(n) end");
        characterTemplate.SetDefaults();
        character.objectTemplate = &characterTemplate;
        character.SetID(7);
    }

    void TearDown() override
    {
        gMovementPhysicsState.pipeJumpRequest = 0;
        gMovementPhysicsState.owner = nullptr;
        character.MovementControllers.clear();
        character.CurrentMovementController = nullptr;
        character.objectTemplate = nullptr;
        gFrameClock.CurrentFrameTime = m_savedFrameTime;
        gGlobalTimer.SetGameTime(m_savedTime);
        gGlobalTimer.SetPauseState(m_savedPause);
        ScriptHostFixture::TearDown();
    }

    // The game time and the frame time the animations start at.
    static void SetNow(double seconds)
    {
        gGlobalTimer.SetGameTime(CGameTime(seconds), false);
        gFrameClock.CurrentFrameTime = CGameTime(seconds);
    }

    std::string Events()
    {
        Run("e = events events = ''");
        return GlobalText("e");
    }

    // A slot of the template: its length, the distance its clip moves the body and, when
    // given, an event at a fraction of its length.
    int32_t AddSlot(const char* name, float time, float velocity = 1.0f, const char* event = nullptr,
                    float eventAt = 0.0f)
    {
        CDynArray<CAnimationSlot*>& slots = characterTemplate.GetAnimationSlots();
        const int32_t index = slots.GetCount();
        auto* slot = new CAnimationSlot(int16_t(index));
        slot->SetName(name);
        slot->time = time;
        slot->velocity = velocity;
        if (event != nullptr)
        {
            const int32_t key = slot->soundKeys.AddKey(event, eventAt, false);
            const_cast<SoundKey*>(slot->soundKeys.GetKey(key))->Event = uint16_t(gNamePool.AddName(event));
        }
        slots.Append(slot);
        return index;
    }

    // A slot named as the kind is, mapped to the kind for the bare-handed set.
    int32_t AddKind(int32_t kind, const char* name, float time, float velocity = 1.0f,
                    const char* event = nullptr, float eventAt = 0.0f)
    {
        const int32_t slot = AddSlot(name, time, velocity, event, eventAt);
        auto& entry = characterTemplate.AnimationMappings[0][kind];
        entry.first = uint16_t(characterTemplate.AnimationIndexList.size());
        entry.count = 1;
        characterTemplate.AnimationIndexList.push_back(uint16_t(slot));
        return slot;
    }

    // The name of the slot started last on the lower body; "" for none.
    std::string LastLowerSlotName() const
    {
        for (auto it = character.started.rbegin(); it != character.started.rend(); ++it)
        {
            if ((it->mask & CBaseCharacterObject::kLowerBodyMask) == 0)
                continue;
            if (it->slot < 0)
                return "";
            return const_cast<CBaseCharacterTemplate&>(characterTemplate)
                .GetAnimationSlots()[it->slot]
                ->GetName();
        }
        return "";
    }

    void SetOnGround(bool onGround)
    {
        if (onGround)
            character.MotionFlags |= CBaseCharacterObject::kOnGround;
        else
            character.MotionFlags &= static_cast<uint8_t>(~CBaseCharacterObject::kOnGround);
    }

    // One frame of player control: the input, then the move step when the input asks for it.
    bool Frame(int32_t flags)
    {
        CMovementController* current = character.CurrentMovementController;
        if (current == nullptr || !current->HandleInput(flags))
            return false;
        if (character.CurrentMovementController == current)
            current->Move(CVector3(0.0f, 0.0f, 0.0f));
        return true;
    }

    static std::vector<uint8_t> Save(CMovementController& controller) { return SaveControllerChunks(controller); }
    static void Load(CMovementController& controller, std::vector<uint8_t>& bytes)
    {
        LoadControllerChunks(controller, bytes);
    }

    CharacterGameHost game;
    CBaseCharacterTemplate characterTemplate{80, "hero_int", nullptr};
    movementkindfixture::KindCharacter character;
    int m_savedPause = 0;
    CGameTime m_savedTime;
    CGameTime m_savedFrameTime;
};
