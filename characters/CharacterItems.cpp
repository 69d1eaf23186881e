// CBaseCharacterObject: the current weapon, the items in the hands, the barrel and the hand
// mounts.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"
#include "characters/weapons/WeaponAction.h"
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/GlobalFeel.h"
#include "mesh/ItemObject.h"
#include "mesh/ItemTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "render/RendererHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectsBindings.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"

#include <cstring>
#include <memory>
#include <string>

namespace characteritems
{
// Holds an object across script events: null once a handler deleted it.
class CHeld
{
public:
    explicit CHeld(CBaseObject* object) { m_link.Attach(object); }
    CBaseObject* Get() const { return m_link.GetTarget(); }
    bool Alive() const { return m_link.GetTarget() != nullptr; }

private:
    CObjectPointer m_link;
};

// Raises the handler on the object and on every object below it, in hierarchy order, each
// call timed in the script section. The hierarchy is taken before the first call; an
// object a handler deleted is passed over.
void PlayOverHierarchy(CBaseObject* root, const char* handler)
{
    CDynArray<CBaseObject*> hierarchy;
    root->CollectHierarchy(hierarchy, false);
    const int32_t count = hierarchy.GetCount();
    const std::unique_ptr<CObjectPointer[]> held(new CObjectPointer[static_cast<size_t>(count)]);
    for (int32_t i = 0; i < count; ++i)
        held[static_cast<size_t>(i)].Attach(hierarchy[i]);
    static const int panel = FindStatisticsPanel("LUA");
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* object = held[static_cast<size_t>(i)].GetTarget();
        if (object == nullptr)
            continue;
        CPerfCounter* timer = rendererhost::StatisticsCounter(panel);
        if (timer)
            timer->Begin();
        gLua.Play(object, handler);
        if (timer)
            timer->End();
    }
}

// The hand matrix of an item's template: where the item sits in the hand mount.
const Matrix& HandMatrixOf(const CBaseObject* item)
{
    const auto* itemTemplate = dynamic_cast<const CItemTemplate*>(item->GetTemplate());
    return itemTemplate != nullptr ? itemTemplate->HandMatrix : Matrix::IDENTITY;
}

// The current weapon when it is in a hand and the character's model has the mount of
// the hand the weapon is held by.
CWeaponObject* WeaponInHand(const CBaseCharacterObject& character)
{
    CWeaponObject* weapon = character.GetCurrentWeapon();
    if (weapon == nullptr || weapon->HandState != CItemObject::kInHand)
        return nullptr;
    return character.mountPoints[weapon->GetHoldingHand()] != nullptr ? weapon : nullptr;
}

// From the weapon's own space to the world: its template's hand matrix, then the holding
// hand's mount, then the character's world matrix (bones brought up to date first).
Matrix WeaponToWorld(CBaseCharacterObject& character, CWeaponObject& weapon)
{
    const Matrix hand = character.GetMountPosition(weapon.GetHoldingHand(), true);
    Matrix out;
    out.Mult(hand, HandMatrixOf(&weapon));
    return out;
}

// The world matrix of a mount of the weapon in hand; the character's world matrix without
// one.
Matrix WeaponMountMatrix(CBaseCharacterObject& character, int32_t mount)
{
    CWeaponObject* weapon = WeaponInHand(character);
    if (weapon == nullptr)
        return character.renderMatrix;
    const Matrix toWorld = WeaponToWorld(character, *weapon);
    Matrix out;
    out.Mult(toWorld, weapon->GetPureMountPosition(mount, false));
    return out;
}

// The item's box of the kind, placed by the item's location matrix, added to the box.
template <typename BoxOf> void GrowByItem(CBoundingBox& box, CBaseObject* item, BoxOf boxOf)
{
    auto* mesh = dynamic_cast<CMeshObject*>(item);
    if (mesh == nullptr)
        return;
    CBoundingBox itemBox;
    (mesh->*boxOf)(itemBox);
    box.Expand(itemBox, mesh->locationMatrix);
}

// Whether the character stands at a wall in a pose it shoots from; a weapon drawn there
// keeps what it has loaded.
bool InWallShootingPose(const CBaseCharacterObject& character)
{
    return character.TestMovementCtrl(MM_WALL_WALK) &&
           character.CurrentMovementController->IsShootingPose();
}

// The new current weapon reloads with what its template names when it holds nothing.
void ReloadDrawnWeapon(CWeaponObject& weapon)
{
    const CWeaponTemplate* weaponTemplate = weapon.GetWeaponTemplate();
    if (weaponTemplate == nullptr || weaponTemplate->Ammo_types[0] == '\0' || weapon.HasAmmo(false))
        return;
    // The template's letters fill their field without a terminator when all ten are used.
    const std::string types(weaponTemplate->Ammo_types,
                            strnlen(weaponTemplate->Ammo_types, sizeof(weaponTemplate->Ammo_types)));
    weapon.CurrentAmmo.Detach();
    weapon.ReloadAmmo(types.c_str());
}

// What the character's hands and the shield point at, as an object of the class.
template <typename T> T* TargetAs(const CObjectPointer& link)
{
    return dynamic_cast<T*>(link.GetTarget());
}

// Re-points a self-clearing reference.
void Repoint(CObjectPointer& link, CBaseObject* target)
{
    if (link.GetTarget() == target)
        return;
    link.Detach();
    link.Attach(target);
}

// The common part of both drops: the item leaves the character's hands and weapon slot,
// then the character, and loses the held bit. False when the item is not the character's
// or a handler deleted it on the way.
bool ReleaseForDrop(CBaseCharacterObject& character, CItemObject* item)
{
    if (item == nullptr || item->belongsTo != &character)
        return false;
    const CHeld held(item);
    const CHeld self(&character);
    item->GoToBackpack();
    if (item == character.CurrentWeapon.GetTarget())
        character.SetCurrentWeapon(nullptr, false);
    // A handler run by the switch may have deleted the item or given it away.
    if (!held.Alive() || !self.Alive() || item->belongsTo != &character)
        return false;
    item->ChangeParent(nullptr, false, false);
    if (!held.Alive())
        return false;
    item->flags &= ~CItemObject::kItemHeld;
    // Leaving the character places the item: its "LocationUpdateCallback" may have deleted
    // the character.
    return self.Alive();
}

// The last part of both drops: the item hears of it, and its blends stop.
void FinishDrop(CBaseCharacterObject& character, CItemObject* item)
{
    const CHeld held(item);
    item->NotifyHolderChange(&character, false);
    if (!held.Alive())
        return;
    item->blend[0].active = 0;
    item->blend[1].active = 0;
}
} // namespace characteritems

CWeaponObject* CBaseCharacterObject::GetCurrentWeapon() const
{
    return characteritems::TargetAs<CWeaponObject>(CurrentWeapon);
}

CWeaponObject* CBaseCharacterObject::FindWeaponOfCategory(int32_t category) const
{
    for (CBaseObject* child = objfirst; child != nullptr; child = child->next)
    {
        auto* weapon = (child->typeBits & TYPE_WEAPON) != 0 ? dynamic_cast<CWeaponObject*>(child) : nullptr;
        if (weapon != nullptr && weapon->GetWeaponCategory() == category)
            return weapon;
    }
    return nullptr;
}

CWeaponObject* CBaseCharacterObject::GetCurrentOrQueuedWeapon() const
{
    if (CurrentWeaponAction != nullptr && CurrentWeaponAction->IsAction(AM_DRAW_WEAPON))
        return CurrentWeaponAction->GetWeaponToDraw();
    return GetCurrentWeapon();
}

void CBaseCharacterObject::SetCurrentWeapon(CWeaponObject* weapon, bool deferred)
{
    if (weapon == CurrentWeapon.GetTarget())
        return;

    if (deferred)
    {
        if (!IsOnPlayerCharactersList)
        {
            NPCDrawWeapon(weapon, nullptr);
            return;
        }
        if (CurrentWeaponAction == nullptr)
            return;
        if (weapon == nullptr)
        {
            CurrentWeaponAction->HandleInput(ACTION_HIDE_WEAPON);
            return;
        }
        // The input may change the current action and run scripts.
        const characteritems::CHeld self(this);
        const characteritems::CHeld drawn(weapon);
        CurrentWeaponAction->HandleInput(ACTION_DRAW_WEAPON);
        if (!self.Alive() || !drawn.Alive())
            return;
        if (CurrentWeaponAction != nullptr && CurrentWeaponAction->IsAction(AM_DRAW_WEAPON))
            CurrentWeaponAction->SetWeaponToDraw(weapon);
        return;
    }

    ConsolePrint("%s: performing weapon change", Name);
    const characteritems::CHeld self(this);
    const characteritems::CHeld next(weapon);
    if (CWeaponObject* old = GetCurrentWeapon())
    {
        old->GoToBackpack();
        old->SetCurrentWeaponMark(false);
        characteritems::PlayOverHierarchy(old, "OnDisable");
        if (!self.Alive())
            return;
    }

    // A handler may have deleted the weapon to draw: the character then holds none.
    weapon = static_cast<CWeaponObject*>(next.Get());
    characteritems::Repoint(CurrentWeapon, weapon);
    if (weapon != nullptr)
    {
        weapon->SetCurrentWeaponMark(true);
        weapon->GoToHand(false);
        if (!characteritems::InWallShootingPose(*this))
            characteritems::ReloadDrawnWeapon(*weapon);
        characteritems::PlayOverHierarchy(weapon, "OnEnable");
        if (!self.Alive())
            return;
    }

    if (IsOnPlayerCharactersList)
        playertargetter::ResetAimState();
    weapon = static_cast<CWeaponObject*>(next.Get());
    ConsolePrint("(%s) Current weapon set to %s", Name, weapon != nullptr ? weapon->Name : "NULL");
}

CItemObject* CBaseCharacterObject::GetLeftHandItem() const
{
    return characteritems::TargetAs<CItemObject>(LeftHandItem);
}

CItemObject* CBaseCharacterObject::GetRightHandItem() const
{
    return characteritems::TargetAs<CItemObject>(RightHandItem);
}

CMeshObject* CBaseCharacterObject::GetShieldObject() const
{
    return characteritems::TargetAs<CMeshObject>(ShieldObject);
}

void CBaseCharacterObject::SetShieldObject(CMeshObject* shield)
{
    characteritems::Repoint(ShieldObject, shield);
}

int32_t CBaseCharacterObject::GetWeaponAnimationSet() const
{
    const CWeaponObject* weapon = GetCurrentWeapon();
    const CWeaponTemplate* weaponTemplate = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    return weaponTemplate != nullptr ? weaponTemplate->Category : 0;
}

int32_t CBaseCharacterObject::GetCurrentWeaponType() const
{
    const CWeaponObject* weapon = GetCurrentWeapon();
    const CWeaponTemplate* weaponTemplate = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
    return weaponTemplate != nullptr ? weaponTemplate->Weapon_type : 0;
}

void CBaseCharacterObject::SetCloseCombatMode(bool on)
{
    CharacterFlags =
        on ? CharacterFlags | kCloseCombatMode : CharacterFlags & static_cast<uint8_t>(~kCloseCombatMode);
    if (CWeaponObject* weapon = GetCurrentWeapon())
        weapon->UpdateCloseCombatMode();
}

CWeaponObject* CBaseCharacterObject::FindWeaponByTemplate(const CBaseTemplate* weaponTemplate) const
{
    for (CBaseObject* child = objfirst; child != nullptr; child = child->next)
    {
        if ((child->typeBits & TYPE_WEAPON) != 0 && child->GetTemplate() == weaponTemplate)
        {
            if (auto* weapon = dynamic_cast<CWeaponObject*>(child))
                return weapon;
        }
    }
    return nullptr;
}

CWeaponObject* CBaseCharacterObject::FindWeaponByCategory(int32_t category) const
{
    for (CBaseObject* child = objfirst; child != nullptr; child = child->next)
    {
        if ((child->typeBits & TYPE_WEAPON) == 0)
            continue;
        auto* weapon = dynamic_cast<CWeaponObject*>(child);
        const CWeaponTemplate* weaponTemplate = weapon != nullptr ? weapon->GetWeaponTemplate() : nullptr;
        if (weaponTemplate != nullptr && static_cast<int32_t>(weaponTemplate->Category) == category)
            return weapon;
    }
    return nullptr;
}

void CBaseCharacterObject::TakeItem(CItemObject* item, bool force, float)
{
    if (item == nullptr || (item->belongsTo == this && !force))
        return;
    const characteritems::CHeld held(item);
    item->ChangeParent(this, false, false);
    // The move is refused for an object the character hangs below, and a handler run by
    // the previous holder may have deleted the item.
    if (!held.Alive() || item->belongsTo != this)
        return;
    item->flags |= CItemObject::kItemHeld;
    item->HandState = CItemObject::kInBackpack;
    item->NotifyHolderChange(this, force);
}

void CBaseCharacterObject::DropItem(CItemObject* item, float forward, float side)
{
    const characteritems::CHeld self(this);
    if (!characteritems::ReleaseForDrop(*this, item))
        return;
    const float raise =
        gEngineGlobals.GlobalFeel != nullptr ? gEngineGlobals.GlobalFeel->Item_floating_height : 0.0f;
    CVector3 position = GetWorldPosition() + GetGlobalDirVector() * forward + GetGlobalLeftVector() * side;
    position.y += raise;
    const float yaw = Rotation.y;
    // Each placement may run the item's "LocationUpdateCallback", which may delete the item
    // or the character.
    const characteritems::CHeld held(item);
    item->SetPosition(position);
    if (!held.Alive())
        return;
    item->SetRotation(CVector3(0.0f, yaw, 0.0f));
    if (self.Alive() && held.Alive())
        characteritems::FinishDrop(*this, item);
}

void CBaseCharacterObject::DropItemInPlace(CItemObject* item)
{
    const characteritems::CHeld self(this);
    if (!characteritems::ReleaseForDrop(*this, item))
        return;
    // The placement may run the item's "LocationUpdateCallback", which may delete the item
    // or the character.
    const characteritems::CHeld held(item);
    item->Scale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    item->UpdateLocation(1, 1);
    if (self.Alive() && held.Alive())
        characteritems::FinishDrop(*this, item);
}

CVector3 CBaseCharacterObject::GetGunBarrelPosition()
{
    if (CWeaponObject* weapon = characteritems::WeaponInHand(*this))
    {
        const Matrix toWorld = characteritems::WeaponToWorld(*this, *weapon);
        return toWorld.Mult(CVector3(weapon->GetPureMountPosition(SFXM_BARREL, false)[3]));
    }
    CVector3 point;
    GetLOSStart(point);
    return point;
}

CVector3 CBaseCharacterObject::GetGunBarrelDirection()
{
    if (CWeaponObject* weapon = characteritems::WeaponInHand(*this))
    {
        const Matrix toWorld = characteritems::WeaponToWorld(*this, *weapon);
        CVector3 direction = toWorld.Mult3(CVector3(weapon->GetPureMountPosition(SFXM_BARREL, false)[2]));
        return direction.normalize();
    }
    return GetGlobalDirVector();
}

void CBaseCharacterObject::GunitoBarrello(Matrix& out)
{
    out = characteritems::WeaponMountMatrix(*this, SFXM_BARREL);
}

Matrix CBaseCharacterObject::GetWeaponMount4Matrix()
{
    return characteritems::WeaponMountMatrix(*this, SFXM_CZUBEK);
}

Matrix CBaseCharacterObject::GetWeaponMount5Matrix()
{
    return characteritems::WeaponMountMatrix(*this, SFXM_HEAD);
}

void CBaseCharacterObject::AlignChildObjectsToMountPositions()
{
    const characteritems::CHeld self(this);
    CMeshObject::AlignChildObjectsToMountPositions();
    // Placing an item may run its location handler, which may delete anything.
    const int32_t hands[2] = {SFXM_HAND_L, SFXM_HAND_R};
    for (int32_t hand : hands)
    {
        if (!self.Alive())
            return;
        CBaseObject* item = (hand == SFXM_HAND_L ? LeftHandItem : RightHandItem).GetTarget();
        if (item == nullptr)
            continue;
        Matrix placement;
        placement.Mult(GetPureMountPosition(hand, true), characteritems::HandMatrixOf(item));
        item->SetLocationMatrix(placement);
    }
}

void CBaseCharacterObject::GetRenderBoundingBox(CBoundingBox& box)
{
    CMeshObject::GetRenderBoundingBox(box);
    characteritems::GrowByItem(box, LeftHandItem.GetTarget(), &CMeshObject::GetRenderBoundingBox);
    characteritems::GrowByItem(box, RightHandItem.GetTarget(), &CMeshObject::GetRenderBoundingBox);
}

void CBaseCharacterObject::GetCullingBoundingBox(CBoundingBox& box)
{
    CMeshObject::GetCullingBoundingBox(box);
    characteritems::GrowByItem(box, LeftHandItem.GetTarget(), &CMeshObject::GetCullingBoundingBox);
    characteritems::GrowByItem(box, RightHandItem.GetTarget(), &CMeshObject::GetCullingBoundingBox);
}

void CBaseCharacterObject::SetHandItem(int32_t hand, CBaseObject* item)
{
    characteritems::Repoint(hand == SFXM_HAND_L ? LeftHandItem : RightHandItem, item);
}

void CBaseCharacterObject::ClearHandItem(CBaseObject* item)
{
    if (item == nullptr)
        return;
    if (LeftHandItem.GetTarget() == item)
        LeftHandItem.Detach();
    if (RightHandItem.GetTarget() == item)
        RightHandItem.Detach();
}

void CBaseCharacterObject::LetGoOfItem(CBaseObject* item)
{
    ClearHandItem(item);
    if (item != nullptr && item == CurrentWeapon.GetTarget())
        SetCurrentWeapon(nullptr, false);
}
