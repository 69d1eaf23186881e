// CCombatEffect: the attack's record and the objects it names, its fire step, and the
// elements it carries (updated, drawn, stopped and destroyed here). The shot itself is in
// CombatEffectShot.cpp.
#include "effects/CombatEffect.h"

#include "core/BoundingBox.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "effects/CombatWeapon.h"
#include "effects/EffectElement.h"
#include "effects/SceneEffects.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "scene/BaseObject.h"
#include "scene/DrawFilter.h"

namespace
{
// The draw-filter bit of the debug command DISABLE_EFFECTS.
constexpr uint32_t kDrawFilterNoEffects = 32;
} // namespace

// ---- Life ---------------------------------------------------------------------------------------

CCombatEffect::~CCombatEffect()
{
    // The elements go first, while the effect's links and record are still whole, because each
    // Destroy call is handed this effect.
    DestroyAllElements();
    // The part's own clearing takes its members off the list first.
    CSceneEffects* effects = IsOnCombatEffectsList ? FindSceneEffects() : nullptr;
    if (effects != nullptr)
        effects->RemoveFromCombatEffectsList(this);
}

// ---- Associations -------------------------------------------------------------------------------

bool CCombatEffect::IsAssociatedWith(const CBaseObject* object) const
{
    if (object == nullptr)
        return false;
    // The struck object counts too: elements place themselves on it, and a special effect
    // copies the record of a hit on another object.
    return GetSource() == object || GetTargetObject() == object || GetWeapon() == object ||
           LineOfSight.Target == object || Hit.HitObject == object;
}

void CCombatEffect::DropAssociation(CBaseObject* object)
{
    // Null is never associated, so past this test the comparisons below cannot match an empty
    // link.
    if (!IsAssociatedWith(object))
        return;
    // Elements hear of the loss before the effect clears its own links, so they can still find the
    // object through it.
    for (size_t i = 0; i < Elements.size(); ++i)
        Elements[i]->DropAssociation(object);
    if (GetSource() == object)
        m_source.Detach();
    if (GetTargetObject() == object)
        m_target.Detach();
    if (Hit.HitObject == object)
        Hit.HitObject = nullptr;
    if (LineOfSight.Target == object)
        LineOfSight.Target = nullptr;
    if (GetWeapon() == object)
    {
        m_weapon.Detach();
        m_combatWeapon = nullptr;
    }
}

void CCombatEffect::ReplaceAssociation(CBaseObject* oldObject, CBaseObject* newObject)
{
    // Without this test a null old object would match every empty link and fill it with the new
    // one.
    if (oldObject == nullptr)
        return;
    if (GetSource() == oldObject)
    {
        m_source.Detach();
        m_source.Attach(newObject);
    }
    if (GetTargetObject() == oldObject)
    {
        m_target.Detach();
        m_target.Attach(newObject);
    }
    if (Hit.HitObject == oldObject)
        Hit.HitObject = newObject;
    for (size_t i = 0; i < Elements.size(); ++i)
        Elements[i]->ReplaceAssociation(oldObject, newObject);
}

void CCombatEffect::SendEvent(int32_t eventId)
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    for (size_t i = 0; i < Elements.size(); ++i)
        Elements[i]->OnEndEvent(now, eventId);
}

void CCombatEffect::SetParticipants(CBaseObject* source, CBaseObject* target, CBaseObject* weapon)
{
    m_source.Detach();
    m_source.Attach(source);
    m_target.Detach();
    m_target.Attach(target);
    m_weapon.Detach();
    m_weapon.Attach(weapon);
    // A null weapon, or one without the combat interface, leaves this pointer null, and
    // StartAttackLists then goes straight to the common effects.
    m_combatWeapon = dynamic_cast<ICombatWeapon*>(weapon);
}

ICombatWeapon* CCombatEffect::GetCombatWeapon() const
{
    // The interface pointer is only as alive as the self-clearing link to its object.
    return GetWeapon() != nullptr ? m_combatWeapon : nullptr;
}

void CCombatEffect::SetSourceAndDirection(const CVector3& start, const CVector3& direction)
{
    StartPoint = start;
    Direction = direction;
}

void CCombatEffect::SetLineOfSightResult(const LOSData& result)
{
    LineOfSight = result;
    HasLineOfSightResult = true;
}

// ---- Fire step ----------------------------------------------------------------------------------

bool CCombatEffect::StartList(int32_t code, const char* text, const CGameTime* start,
                              CBaseObject* conditionObject)
{
    return StartEffects(this, code, text, Material, nullptr, start, conditionObject);
}

bool CCombatEffect::StartAttackLists(int32_t code)
{
    // Starting a list can end with this effect deleted. The link then reads null, and no member
    // may be touched after that; false tells the caller the same.
    CEffectLink self(this);
    bool commons = true;
    if (ICombatWeapon* weapon = GetCombatWeapon())
    {
        // Each list's result decides whether the next may run, in the order ammunition, weapon,
        // common. If the ammunition's list returns false, both of the others are skipped.
        commons = StartList(code, weapon->GetAmmoShotEffectList(), nullptr, nullptr);
        if (self.Get() == nullptr)
            return false;
        // What the first list started may have deleted the weapon.
        weapon = GetCombatWeapon();
        if (commons && weapon != nullptr)
            commons = StartList(code, weapon->GetShotEffectList(), nullptr, nullptr);
        if (self.Get() == nullptr)
            return false;
    }
    if (commons)
    {
        const CGlobalFeel* settings = gEngineGlobals.GlobalFeel;
        StartList(code, settings ? settings->Combat_effects : nullptr, nullptr, GetWeapon());
    }
    return self.Get() != nullptr;
}

void CCombatEffect::FireStep()
{
    // The first call fires and later calls only wait for the elements to run out. FireState
    // changes after the lists, the shot and the attack notices, so it still reads kMade while they
    // run.
    if (FireState == kMade)
    {
        CEffectLink self(this);
        if (!StartAttackLists(EFFECT_EVENT_FIRE))
            return;
        ProcessShot();
        if (self.Get() == nullptr)
            return;
        const CGameTime now = gGlobalTimer.GetGameTime();
        for (size_t i = 0; i < Elements.size(); ++i)
            Elements[i]->OnAttack(now);
        FireState = kFired;
        return;
    }
    // The effect deletes itself here, so a caller must not use it after this call without checking
    // a link.
    if (FireState == kFired && Elements.empty())
        delete this;
}

// ---- Elements -----------------------------------------------------------------------------------

void CCombatEffect::Update()
{
    CEffectLink self(this);
    UpdateTime = gGlobalTimer.GetGameTime();
    // One time is taken for the whole pass, so all elements advance to the same moment.
    const CGameTime at = UpdateTime + ElementTimeOffset;
    // An element's work may run scripts; the array is read afresh at every step.
    for (size_t i = 0; i < Elements.size(); ++i)
    {
        Elements[i]->Update(this, at);
        if (self.Get() == nullptr)
            return;
    }
    // Finished elements are removed only after the loop, so marking one finished during the pass
    // does not shift its neighbours.
    DestroyFinishedElements();
}

bool CCombatEffect::DestroyFinishedElements()
{
    CEffectLink self(this);
    // The index moves only past unfinished elements. With running, finished, running, removing the
    // second slides the third into index 1, where it is examined next.
    for (size_t i = 0; i < Elements.size();)
    {
        CEffectElement* element = Elements[i];
        if (element->State != CEffectElement::kFinished)
        {
            ++i;
            continue;
        }
        const size_t before = Elements.size();
        element->Destroy(this);
        if (self.Get() == nullptr)
            return false;
        // If Destroy left the array at its old length, the element is erased here; otherwise the
        // loop would meet it again without end.
        if (Elements.size() == before)
            Elements.erase(Elements.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return true;
}

void CCombatEffect::DestroyAllElements()
{
    // Destroy takes the element out of the array; one that failed to would be met again.
    while (!Elements.empty())
    {
        CEffectElement* element = Elements.back();
        const size_t before = Elements.size();
        element->Destroy(this);
        if (Elements.size() == before)
            Elements.pop_back();
    }
}

void CCombatEffect::StopAllElements()
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    for (size_t i = 0; i < Elements.size(); ++i)
    {
        // Elements are only marked here and stay in the array until DestroyFinishedElements takes
        // them out, normally at the end of the next Update.
        Elements[i]->Finish(now);
        Elements[i]->State = CEffectElement::kFinished;
    }
}

void CCombatEffect::Draw(int32_t pass)
{
    if ((gDrawFilter & kDrawFilterNoEffects) != 0 || pass != 0)
        return;
    CBaseObject* source = GetSource();
    // The source's blend value fades the elements with it; an effect without a source draws at
    // full strength.
    const float fade = source != nullptr ? source->GetBlendValueAt(2, gGlobalTimer.GetGameTime()) : 1.0f;
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    const bool drawBoxes = debug != nullptr && debug->Display_sfx_bounding_boxes != 0;
    CEffectLink self(this);
    for (size_t i = 0; i < Elements.size(); ++i)
    {
        CEffectElement* element = Elements[i];
        if (element->State != CEffectElement::kRunning || !element->IsDrawable())
            continue;
        const CBoundingBox& box = element->GetBoundingBox();
        // The debug box is drawn before the frustum test, so it does not depend on the element
        // being drawn.
        if (drawBoxes)
            box.Draw(Vector(1.0f, 1.0f, 1.0f, 1.0f));
        if (box.IsInViewFrustum())
            element->Draw(fade);
        // The link is tested before the loop reads Elements again, in case drawing deleted the
        // effect.
        if (self.Get() == nullptr)
            return;
    }
}
