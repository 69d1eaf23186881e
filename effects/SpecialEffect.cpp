// CSpecialEffect: starting a named effect on an object or at a location, its per-frame
// update, stopping and clearing it, and what a dying or disabled object asks of the running
// effects.
#include "effects/SpecialEffect.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "files/GlobalFeel.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"

#include <algorithm>
#include <cstring>

// Takes one effect from its start to its end. StartOnObject and StartAtLocation set the
// participants, points and times, then StartNamed turns the name into elements through
// StartEffects. What a start or an update runs may delete the effect, so a CEffectLink is held
// across those calls and the method returns without touching its members once the link is empty.
// Update follows the source, stops the effect at its end time and lowers Started and Active when
// no element is left, after which HasEnded tells the manager to delete it.
bool gReportSpecialEffectEvents = false;

const char* const CSpecialEffect::kIndexedNames[kIndexedNameCount] = {"Item-floater", "Item-taken",
                                                                      "Item-drop", "Appear-character"};

namespace
{

const char* GlobalSpecialEffects()
{
    const CGlobalFeel* settings = gEngineGlobals.GlobalFeel;
    return settings != nullptr ? settings->Special_effects : nullptr;
}

} // namespace

void StopSpecialEffectsAimedAt(CBaseObject* object)
{
    if (CSceneEffects* effects = FindSceneEffects())
        effects->OnObjectDeleted(object);
}

CSpecialEffect::~CSpecialEffect()
{
    CSceneEffects* effects = IsOnSpecialEffectsList ? FindSceneEffects() : nullptr;
    if (effects != nullptr)
        effects->RemoveFromSpecialEffectsList(this);
}

void CSpecialEffect::SetName(const char* name, size_t length)
{
    // A name of 70 characters keeps its first 63, and the terminator then lands in Name[63], the
    // last byte of the array.
    length = std::min(length, kMaxNameLength);
    std::memcpy(Name, name, length);
    Name[length] = '\0';
}

void CSpecialEffect::StartNamed(const char* name, const char* ownList, const CGameTime& start)
{
    CEffectLink self(this);
    if (const char* inlineList = std::strchr(name, '#'))
    {
        // "#Name(kind) ...": the text is the list and the name is its first item's event word.
        const char* kind = std::strchr(inlineList, '(');
        // In "#Glow(kind)" the '#' is at 0 and the '(' at 5, so the name is the 5 - 0 - 1 = 4
        // characters "Glow". Without a '(' nothing starts and the effect does not join the list.
        if (kind == nullptr)
            return;
        SetName(inlineList + 1, static_cast<size_t>(kind - inlineList - 1));
        StartEffects(this, EFFECT_EVENT_NAMED, inlineList, Material, Name, &start, nullptr);
    }
    else
    {
        SetName(name, std::strlen(name));
        // The first call's result decides whether the game's list follows. The link is tested
        // after that call and before the second, which reads Material and Name of an effect that
        // may be gone by then.
        if (StartEffects(this, EFFECT_EVENT_NAMED, ownList, Material, Name, &start, nullptr) && self.Get())
            StartEffects(this, EFFECT_EVENT_NAMED, GlobalSpecialEffects(), Material, Name, &start, nullptr);
    }
    if (self.Get() == nullptr)
        return;
    EffectStartTime = start;
    // The effect joins even if no element was made, because the list is what deletes it. The flag
    // keeps a start after Stop from linking it twice.
    if (gObjectManager != nullptr && !IsOnSpecialEffectsList)
        SceneEffects().AddToSpecialEffectsList(this);
}

void CSpecialEffect::StartOnObject(CBaseObject* object, const char* name, double duration, float offset,
                                   const sPreciseHitWrp* hit)
{
    if (object == nullptr || name == nullptr || name[0] == '\0')
    {
        ConsolePrint(COLOR_RED, "Error - special effect '%s' needs an object and a name\n", name ? name : "");
        return;
    }
    const CGameTime now = gGlobalTimer.GetGameTime();
    SetParticipants(object, nullptr, nullptr);
    object->GetGlobalCenter(StartPoint);
    TargetPoint = StartPoint;
    EffectEndTime = EffectTimeAfter(now, duration);
    ElementTimeOffset = offset;
    // Without a hit record the one from an earlier start stays.
    if (hit != nullptr)
        static_cast<sPreciseHitWrp&>(Hit) = *hit;
    // While Started holds, a repeated call ends with the refresh above. After Stop or Clear the
    // flag is down and the lists are played again.
    if (!Started)
    {
        CEffectLink self(this);
        const CBaseTemplate* objectTemplate = object->GetTemplate();
        StartNamed(name, objectTemplate != nullptr ? objectTemplate->Special_effects : nullptr, now);
        if (self.Get() == nullptr)
            return;
    }
    Started = true;
    m_everStarted = true;
    // With no element Active stays false while m_everStarted is true, so HasEnded holds at once.
    Active = !Elements.empty();
}

void CSpecialEffect::StartByIndex(CBaseObject* object, int32_t index, double duration, float offset)
{
    if (index < 0 || index >= kIndexedNameCount)
    {
        ConsolePrint(COLOR_RED, "Error - no special effect of index %d\n", index);
        return;
    }
    StartOnObject(object, kIndexedNames[index], duration, offset, nullptr);
}

bool CSpecialEffect::StartAtLocation(const char* name, double duration, float startOffset, const char* text,
                                     const Matrix& location)
{
    if (name == nullptr || name[0] == '\0')
    {
        ConsolePrint(COLOR_RED, "Error - a special effect at a location needs a name\n");
        return true;
    }
    // The end is counted from the delayed start: an offset of 2 and a duration of 5 begin the
    // effect 2 seconds from now and end it 7 seconds from now.
    const CGameTime start = EffectTimeAfter(gGlobalTimer.GetGameTime(), startOffset);
    // With no source, Update has nothing to follow and the points set below stay where they are.
    SetParticipants(nullptr, nullptr, nullptr);
    StartPoint = CVector3(location[3]);
    TargetPoint = StartPoint;
    LocationMatrix = std::make_unique<Matrix>(location);
    ElementTimeOffset = 0.0f;
    EffectEndTime = EffectTimeAfter(start, duration);
    if (!Started)
    {
        CEffectLink self(this);
        StartNamed(name, text, start);
        if (self.Get() == nullptr)
            return true;
    }
    Started = true;
    m_everStarted = true;
    Active = !Elements.empty();
    return true;
}

void CSpecialEffect::Stop()
{
    // Active is left alone: the elements are only told to finish, and Update lowers it once
    // Elements is empty. Until then HasEnded stays false.
    Started = false;
    const CGameTime now = gGlobalTimer.GetGameTime();
    for (size_t i = 0; i < Elements.size(); ++i)
        Elements[i]->Finish(now);
}

void CSpecialEffect::Clear()
{
    Started = false;
    Active = false;
    // m_everStarted is kept, so an effect that had been started counts as ended from here on and
    // can be deleted by the manager.
    DestroyAllElements();
}

void CSpecialEffect::Update()
{
    if (CBaseObject* source = GetSource())
    {
        source->GetGlobalCenter(StartPoint);
        TargetPoint = StartPoint;
    }
    // The effect lasts its duration: then its elements finish like those of a stopped one.
    if (Started && gGlobalTimer.GetGameTime() >= EffectEndTime)
        Stop();
    // The base update may lead to this effect's deletion, so Elements is read only while the link
    // still holds.
    CEffectLink self(this);
    CCombatEffect::Update();
    if (self.Get() == nullptr)
        return;
    if (Elements.empty())
    {
        Active = false;
        Started = false;
    }
}
