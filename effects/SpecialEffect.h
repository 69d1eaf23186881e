// CSpecialEffect: a named effect played on an object or at a location without any attack.
// Its elements come from the effect lists of the object's template and of the game settings,
// started with the effect's name as event word. The object manager keeps it on its
// SpecialEffects list, updates it while it is active and deletes it once it has ended.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "effects/CombatEffect.h"
#include "scene/LOSData.h"

#include <cstdint>
#include <memory>

class CBaseObject;

class CSpecialEffect : public CCombatEffect
{
public:
    // The longest name kept; longer names are cut.
    static constexpr size_t kMaxNameLength = 63;
    // The names StartByIndex plays.
    static constexpr int32_t kIndexedNameCount = 4;
    static const char* const kIndexedNames[kIndexedNameCount];

    CSpecialEffect() = default;
    // Also leaves the manager's SpecialEffects list.
    ~CSpecialEffect() override;

    // Plays the effect named `name` on the object for duration seconds, its elements updated
    // offset seconds ahead; a given hit record is copied into the effect's. The name is
    // either looked up in the template's and the game's "Special_effects" lists, or, holding
    // "#", is itself the list ("#Name(kind) ..."). A second start only refreshes the source,
    // the times and the hit record. Nothing without an object or a name.
    virtual void StartOnObject(CBaseObject* object, const char* name, double duration, float offset,
                               const sPreciseHitWrp* hit);
    // StartOnObject with the index's name ("Item-floater", "Item-taken", "Item-drop",
    // "Appear-character"); an index outside them starts nothing (logged).
    virtual void StartByIndex(CBaseObject* object, int32_t index, double duration, float offset);
    // The elements finish now; the effect is no longer started.
    virtual void Stop();
    // Every element goes at once; the effect is neither started nor active.
    virtual void Clear();
    // Called every frame for every special effect; nothing to do here.
    virtual void FrameHook() {}
    // The start and target points follow the source's box; the elements are updated and the
    // finished ones destroyed; without elements the effect is no longer active or started.
    virtual void Update();

    // Plays the named effect at the location, beginning startOffset seconds from now for
    // duration seconds; a stored name looks in `text` (an effect list), then in the game's
    // "Special_effects". Always true.
    bool StartAtLocation(const char* name, double duration, float startOffset, const char* text,
                         const Matrix& location);

    // The effect has been started and has nothing left to carry: the manager deletes it.
    bool HasEnded() const { return m_everStarted && !Active; }
    const char* GetName() const { return Name; }

    // At most kMaxNameLength characters.
    char Name[kMaxNameLength + 1] = {};
    // The effect has elements.
    bool Active = false;
    bool Started = false;
    CGameTime EffectStartTime;
    CGameTime EffectEndTime;

    uint8_t IsOnSpecialEffectsList = 0;
    CSpecialEffect* SpecialEffects_prev = nullptr;
    CSpecialEffect* SpecialEffects_next = nullptr;

private:
    // Starts the lists of the name at `start`: the inline list a "#" name carries, else
    // `ownList` and then, unless it said "no-commons", the game's "Special_effects". Joins
    // the manager's list and sets the flags.
    void StartNamed(const char* name, const char* ownList, const CGameTime& start);
    void SetName(const char* name, size_t length);

    bool m_everStarted = false;
};

// Makes a special effect and lets start(effect) start it. The SpecialEffects list owns an
// effect that joined it and deletes it once it has ended (at once when it made no element);
// one that did not join goes here. The effect on the list, or null.
template <typename Start> CSpecialEffect* PlayNewSpecialEffect(Start start)
{
    auto effect = std::make_unique<CSpecialEffect>();
    // What the lists start may run scripts that delete every effect (a level switch).
    const CEffectLink alive(effect.get());
    start(*effect);
    if (alive.Get() == nullptr)
    {
        (void)effect.release();
        return nullptr;
    }
    if (!effect->IsOnSpecialEffectsList)
        return nullptr;
    return effect.release();
}

// Stops every element of the object's special effects, and every special effect lets go of
// the object, so that none touches it once it is gone.
void StopSpecialEffectsAimedAt(CBaseObject* object);

// The game-debug switch that logs every event sent to special effects.
extern bool gReportSpecialEffectEvents;
