// CCombatEffect: the attack's record, the links to the objects it names, and its life on the
// manager's list from the frame it is made to the frame after it fired.
#include "effects/CombatEffect.h"

#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"

CCombatEffect::CCombatEffect()
{
    LineOfSight.Material = -1;
    LineOfSight.Target = nullptr;
}

CCombatEffect::~CCombatEffect()
{
    if (gObjectManager)
        gObjectManager->RemoveFromCombatEffectsList(this);
}

void CCombatEffect::Update()
{
    UpdateTime = gFrameClock.CurrentFrameTime;
}

void CCombatEffect::Step()
{
    if (FireState == kMade)
    {
        FireState = kFired;
        return;
    }
    // Fired and carrying nothing: the attack is over.
    delete this;
}

bool CCombatEffect::IsAssociatedWith(const CBaseObject* object) const
{
    if (object == nullptr)
        return false;
    return GetSource() == object || GetTargetObject() == object || GetWeapon() == object ||
           LineOfSight.Target == object;
}

void CCombatEffect::DropAssociation(const CBaseObject* object)
{
    if (object == nullptr)
        return;
    if (GetSource() == object)
        m_source.Detach();
    if (GetTargetObject() == object)
        m_target.Detach();
    if (GetWeapon() == object)
        m_weapon.Detach();
    if (LineOfSight.Target == object)
        LineOfSight.Target = nullptr;
}

void CCombatEffect::SetParticipants(CBaseObject* source, CBaseObject* target, CBaseObject* weapon)
{
    m_source.Detach();
    m_source.Attach(source);
    m_target.Detach();
    m_target.Attach(target);
    m_weapon.Detach();
    m_weapon.Attach(weapon);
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
