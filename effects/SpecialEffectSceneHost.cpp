// The special effects' side of scene/SpecialEffectHost.h: starting, stopping and messaging the
// effects an object started, letting go of an object that is deleted and preloading the
// resources an effect list names.
#include "effects/SpecialEffectSceneHost.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/NamePool.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "scene/BaseObject.h"
#include "scene/SpecialEffectHost.h"

#include <string>

namespace
{

// Carries out what scene objects ask of the effects, keeping no state of its own. Starting goes
// through PlayNewSpecialEffect, which leaves the new effect to the SpecialEffects list. Stopping
// and messaging walk that list and pick the effects whose source is the given object, while
// dropping associations covers the combat effects too. The walks look the lists up afresh through
// FindSceneEffects and do nothing when there are none.
class CSpecialEffectSceneHost final : public ISpecialEffectHost
{
public:
    void StartEffect(CBaseObject* source, const char* effectName, float value,
                     const sPreciseHitWrp* hit) const override
    {
        PlayNewSpecialEffect(
            [&](CSpecialEffect& effect)
            {
                const CGameTime now = gGlobalTimer.GetGameTime();
                // StartNamed sets EffectStartTime only after the lists have started, so both times
                // get a value here for anything that reads them earlier.
                effect.EffectStartTime = now;
                effect.EffectEndTime = now;
                // The endless duration leaves the end to the elements themselves or to a later
                // stop. The value is passed as the offset, in seconds, by which the elements are
                // updated ahead.
                effect.StartOnObject(source, effectName, kEffectEndless, value, hit);
            });
    }

    void StopEffectsOf(const CBaseObject* source) const override
    {
        CSceneEffects* effects = FindSceneEffects();
        if (effects == nullptr)
            return;
        for (CSpecialEffect* effect = effects->SpecialEffects_first; effect;)
        {
            // Read before the effect is stopped, so the walk needs nothing from it afterwards.
            CSpecialEffect* next = effect->SpecialEffects_next;
            if (effect->GetSource() == source)
                effect->StopAllElements();
            effect = next;
        }
    }

    void SendEventToEffectsOf(const CBaseObject* source, const char* eventName) const override
    {
        CSceneEffects* effects = FindSceneEffects();
        if (eventName == nullptr || effects == nullptr)
            return;
        // Elements enter their end events in capitals: an event matches whatever its case.
        std::string upper(eventName);
        for (char& c : upper)
            c = AsciiToUpper(c);
        // The id is made from the capitals, so "Open" and "OPEN" reach the elements as the same
        // event. The log below still shows the name as it was sent.
        const int32_t eventId = gNamePool.AddName(upper.c_str());
        if (gReportSpecialEffectEvents)
            ConsolePrint(COLOR_GREEN, "[SPECIAL_EFFECTS] << %s (%.2f) (c)", eventName,
                         gGlobalTimer.GetGameTime().tonumber());
        for (CSpecialEffect* effect = effects->SpecialEffects_first; effect;)
        {
            // Taken before SendEvent, as the walk must not depend on what the event does to this
            // effect.
            CSpecialEffect* next = effect->SpecialEffects_next;
            if (effect->GetSource() == source)
                effect->SendEvent(eventId);
            effect = next;
        }
    }

    void StopEffectsAimedAt(CBaseObject* object) const override { StopSpecialEffectsAimedAt(object); }

    void DropAssociationsWith(CBaseObject* object) const override
    {
        CSceneEffects* effects = FindSceneEffects();
        if (effects == nullptr || object == nullptr)
            return;
        // Both walks here read the link after DropAssociation has run, so that call must neither
        // delete the effect nor take it off its list.
        for (CCombatEffect* effect = effects->CombatEffects_first; effect;
             effect = effect->CombatEffects_next)
        {
            if (!effect->IsAssociatedWith(object))
                continue;
            ConsolePrint(COLOR_WHITE, "CCombatEffect - Dropping associations with: %s\n", object->Name);
            effect->DropAssociation(object);
        }
        for (CSpecialEffect* effect = effects->SpecialEffects_first; effect;
             effect = effect->SpecialEffects_next)
        {
            if (!effect->IsAssociatedWith(object))
                continue;
            ConsolePrint(COLOR_WHITE, "CSpecialEffect - Dropping associations with: %s\n", object->Name);
            effect->DropAssociation(object);
        }
    }

    void PreloadEffectResources(const char* effectList) const override { CreateEffectResources(effectList); }
};

const CSpecialEffectSceneHost gSpecialEffectSceneHost;

} // namespace

void InstallSpecialEffectHost()
{
    // The host has static storage, so the pointer stays valid while the program runs, and a
    // repeated call hands over the same address.
    SetSpecialEffectHost(&gSpecialEffectSceneHost);
}
