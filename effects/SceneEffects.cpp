// CSceneEffects: the scene's combat and special effect lists, their frame step and draw,
// what a dying object and a cleared scene do to them, and the maker the object manager
// makes its part with.
#include "effects/SceneEffects.h"

#include "core/Matrix.h"
#include "effects/CombatEffect.h"
#include "effects/SpecialEffect.h"
#include "scene/ObjectLists.h"

#include <memory>

namespace
{

std::unique_ptr<ISceneEffectsPart> MakeSceneEffects()
{
    return std::make_unique<CSceneEffects>();
}

OBJECT_LIST_LINKS(CombatEffects, CCombatEffect, member->id)
OBJECT_LIST_LINKS(SpecialEffects, CSpecialEffect, member->id)

// The members of the part's lists at the start of the walk (see WalkEffectList).
template <typename Visit> void ForEachCombatEffect(CSceneEffects& effects, Visit visit)
{
    WalkEffectList([&effects] { return effects.CombatEffects_first; },
                   [](CCombatEffect* effect) { return effect->CombatEffects_next; },
                   [](CCombatEffect* effect) { return effect->IsOnCombatEffectsList != 0; }, visit);
}
template <typename Visit> void ForEachSpecialEffect(CSceneEffects& effects, Visit visit)
{
    WalkEffectList([&effects] { return effects.SpecialEffects_first; },
                   [](CSpecialEffect* effect) { return effect->SpecialEffects_next; },
                   [](CSpecialEffect* effect) { return effect->IsOnSpecialEffectsList != 0; }, visit);
}

} // namespace

CSceneEffects::~CSceneEffects()
{
    DeleteAll();
}

// --- Frame -------------------------------------------------------------------------------

void CSceneEffects::Step()
{
    // A fire step deletes its own effect once it is over and runs scripts that may delete any
    // other (the whole list on a level switch): each walk holds its effects by links.
    ForEachCombatEffect(*this, [](CCombatEffect* effect) { effect->FireStep(); });
    ForEachSpecialEffect(*this, [](CSpecialEffect* effect) { effect->FrameHook(); });
    ForEachCombatEffect(*this, [](CCombatEffect* effect) { effect->Update(); });
    ForEachSpecialEffect(*this,
                         [](CSpecialEffect* effect)
                         {
                             if (effect->Active)
                                 effect->Update();
                         });
    // Special effects that have ended carry nothing more; nothing else deletes them.
    ForEachSpecialEffect(*this,
                         [](CSpecialEffect* effect)
                         {
                             if (effect->HasEnded())
                                 delete effect;
                         });
}

void CSceneEffects::Draw()
{
    ForEachCombatEffect(*this, [](CCombatEffect* effect) { effect->Draw(0); });
    ForEachSpecialEffect(*this, [](CSpecialEffect* effect) { effect->Draw(0); });
}

// --- Clearing ----------------------------------------------------------------------------

void CSceneEffects::DeleteAll()
{
    while (CCombatEffect* effect = CombatEffects_first)
    {
        RemoveFromCombatEffectsList(effect);
        delete effect;
    }
    DeleteSpecialEffects();
}

void CSceneEffects::DeleteSpecialEffects()
{
    while (CSpecialEffect* effect = SpecialEffects_first)
    {
        RemoveFromSpecialEffectsList(effect);
        delete effect;
    }
}

void CSceneEffects::OnObjectDeleted(CBaseObject* object)
{
    if (object == nullptr)
        return;
    for (CSpecialEffect* effect = SpecialEffects_first; effect;)
    {
        CSpecialEffect* next = effect->SpecialEffects_next;
        // The object's own effects stop; one that only copied a hit on it plays on.
        if (effect->GetSource() == object)
            effect->StopAllElements();
        effect->DropAssociation(object);
        effect = next;
    }
}

// --- Starting ----------------------------------------------------------------------------

CSpecialEffect* CSceneEffects::StartSpecialEffect(const char* name, float duration, float delay,
                                                  const char* text, const CVector3& position)
{
    Matrix location = Matrix::IDENTITY;
    location[3] = Vector(position.x, position.y, position.z, 1.0f);
    return PlayNewSpecialEffect([&](CSpecialEffect& effect)
                                { effect.StartAtLocation(name, duration, delay, text, location); });
}

// --- Lists -------------------------------------------------------------------------------


OBJECT_LIST_OPERATIONS(CSceneEffects, *this, CombatEffects, CCombatEffect, CombatEffectsLinks)
OBJECT_LIST_OPERATIONS(CSceneEffects, *this, SpecialEffects, CSpecialEffect, SpecialEffectsLinks)


// --- Maker -------------------------------------------------------------------------------

void RegisterSceneEffects()
{
    SetSceneEffectsPartMaker(&MakeSceneEffects);
}

CSceneEffects& InstallSceneEffects(CObjectManager& manager)
{
    manager.effectsPart = std::make_unique<CSceneEffects>();
    return static_cast<CSceneEffects&>(*manager.effectsPart);
}
