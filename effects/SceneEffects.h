// CSceneEffects: the effects part of a scene (scene/SceneEffectsPart.h), owned by the object
// manager: the CombatEffects and SpecialEffects lists, which own their members, with their
// frame step, draw and clearing. Code above the scene reaches it through SceneEffects().
#pragma once

#include "core/Vector.h"
#include "scene/ObjectManager.h"
#include "scene/SceneEffectsPart.h"

#include <cstdint>

class CCombatEffect;
class CSpecialEffect;

class CSceneEffects final : public ISceneEffectsPart
{
public:
    CSceneEffects() = default;
    // Deletes the effects still on the lists.
    ~CSceneEffects() override;
    CSceneEffects(const CSceneEffects&) = delete;
    CSceneEffects& operator=(const CSceneEffects&) = delete;

    void Step() override;
    void Draw() override;
    void DeleteAll() override;
    void OnObjectDeleted(CBaseObject* object) override;

    // Plays the named special effect at the position after delay seconds for duration
    // seconds, looking its name up in `text` (an effect list) and then in the game's list.
    // The effect, which the SpecialEffects list owns and deletes once it has ended (at the
    // end of the next frame step when it plays nothing); null when it did not start.
    CSpecialEffect* StartSpecialEffect(const char* name, float duration, float delay, const char* text,
                                       const CVector3& position);
    // Deletes every running special effect.
    void DeleteSpecialEffects();

    // --- Lists: seven operations per list ------------------------------------------------
    // AddTo: appends unless already a member. RemoveFrom: unlinks a member, leaving its own
    // links as they were. Clear: removes from the front until empty. FindIn: the member
    // nearest the front with the id. MoveAfter / MoveToFront: re-link a member (refused,
    // logged, unless both are distinct members).
    CCombatEffect* AddToCombatEffectsList(CCombatEffect* member);
    void RemoveFromCombatEffectsList(CCombatEffect* member);
    void ClearCombatEffectsList();
    CCombatEffect* FindInCombatEffectsList(int32_t id) const;
    uint8_t IsOnCombatEffectsList(const CCombatEffect* member) const;
    CCombatEffect* MoveCombatEffectsListMemberAfter(CCombatEffect* member, CCombatEffect* other);
    CCombatEffect* MoveCombatEffectsListMemberToFront(CCombatEffect* member);

    CSpecialEffect* AddToSpecialEffectsList(CSpecialEffect* member);
    void RemoveFromSpecialEffectsList(CSpecialEffect* member);
    void ClearSpecialEffectsList();
    CSpecialEffect* FindInSpecialEffectsList(int32_t id) const;
    uint8_t IsOnSpecialEffectsList(const CSpecialEffect* member) const;
    CSpecialEffect* MoveSpecialEffectsListMemberAfter(CSpecialEffect* member, CSpecialEffect* other);
    CSpecialEffect* MoveSpecialEffectsListMemberToFront(CSpecialEffect* member);

    // The list heads.
    CCombatEffect* CombatEffects_first = nullptr;
    CCombatEffect* CombatEffects_last = nullptr;
    CSpecialEffect* SpecialEffects_first = nullptr;
    CSpecialEffect* SpecialEffects_last = nullptr;
};

// Installs the maker of the scene's effects part (RegisterEffectKinds does it at start-up).
void RegisterSceneEffects();

// The manager's effects part. A manager made while no maker was installed gets its part
// here, on first use: the one maker is this folder's, so every part is a CSceneEffects.
CSceneEffects& InstallSceneEffects(CObjectManager& manager);
inline CSceneEffects& SceneEffects(CObjectManager& manager)
{
    ISceneEffectsPart* part = manager.effectsPart.get();
    return part != nullptr ? static_cast<CSceneEffects&>(*part) : InstallSceneEffects(manager);
}
// gObjectManager's part; gObjectManager must exist.
inline CSceneEffects& SceneEffects()
{
    return SceneEffects(*gObjectManager);
}
// gObjectManager's part without making one: null without a manager or a part, which then
// holds no effect (what only reads or leaves the lists asks this).
inline CSceneEffects* FindSceneEffects()
{
    return gObjectManager != nullptr ? static_cast<CSceneEffects*>(gObjectManager->effectsPart.get())
                                     : nullptr;
}
