// CWeaponModuleObject: the module's bullets, its ammunition letters and its saved chunks.
#include "mesh/WeaponModuleObject.h"

#include "core/ByteOrder.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "mesh/SceneCharacter.h"
#include "mesh/WeaponModuleTemplate.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectListWalk.h"
#include "scene/ObjectsBindings.h"

#include <cstring>

// Keeps an ammunition module's bullet count and accuracy factor, fills the count when a game
// starts and stores both as chunks. The size and letter queries go through GetModuleTemplate and
// fall back to 0 or an empty string when the template is of another class. When the module is
// dropped or deleted, a walk over its holder's children makes the items among them unload it.
CWeaponModuleObject::CWeaponModuleObject()
{
    typeBits |= TYPE_WEAPON_MODULE;
}

const CPropertyList* CWeaponModuleObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponModuleObject);
}

const CWeaponModuleTemplate* CWeaponModuleObject::GetModuleTemplate() const
{
    return dynamic_cast<const CWeaponModuleTemplate*>(GetTemplate());
}

int32_t CWeaponModuleObject::GetModuleSize() const
{
    const CWeaponModuleTemplate* moduleTemplate = GetModuleTemplate();
    return moduleTemplate != nullptr ? moduleTemplate->Size : 0;
}

int32_t CWeaponModuleObject::GetModuleMaxSize() const
{
    const CWeaponModuleTemplate* moduleTemplate = GetModuleTemplate();
    if (moduleTemplate == nullptr)
        return 0;
    // The flag lifts the maximum alone: with Size 30 and the flag set, GetModuleSize still gives
    // 30 while this gives the largest int32_t.
    return moduleTemplate->Infinite_max_size ? 2147483647 : moduleTemplate->Size;
}

const char* CWeaponModuleObject::GetAmmoString() const
{
    const CWeaponModuleTemplate* moduleTemplate = GetModuleTemplate();
    return moduleTemplate != nullptr ? moduleTemplate->Ammo_type : "";
}

bool CWeaponModuleObject::CheckAmmoString(const char* text) const
{
    if (text == nullptr)
        return false;
    const char* letters = GetAmmoString();
    for (const char* c = text; *c != '\0'; ++c)
    {
        // One shared letter is enough: against "AB", the text "XB" passes at its second character.
        // The loop must stop before the terminator, because strchr finds '\0' in every string.
        if (std::strchr(letters, *c) != nullptr)
            return true;
    }
    return false;
}

bool CWeaponModuleObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    // Filled before the item's start raises "GameStart" and "OnItemInit", so that those
    // handlers see a full module and may set another count.
    if (kind == 0 && !flag)
        CurrentBullets = GetModuleSize();
    return CItemObject::GameStart(time, kind, flag);
}

void CWeaponModuleObject::UnloadFromWeaponsOf(CBaseObject* holder) const
{
    auto* character = dynamic_cast<CSceneCharacter*>(holder);
    if (character == nullptr)
        return;
    WalkChildren(character,
                 [this](CBaseObject* child)
                 {
                     // The bit test spares children that are not items the dynamic_cast.
                     if ((child->typeBits & TYPE_ITEM) == 0)
                         return;
                     if (auto* item = dynamic_cast<CItemObject*>(child))
                         item->UnloadModule(this);
                 });
}

void CWeaponModuleObject::NotifyHolderChange(CBaseObject* holder, bool silent)
{
    // "OnPickedUp" and "OnDropped" may delete the module or its holder.
    CObjectPointer self;
    self.Attach(this);
    CObjectPointer heldBy;
    heldBy.Attach(holder);
    CItemObject::NotifyHolderChange(holder, silent);
    // This check must come before flags is read, since flags belongs to the module, which a
    // handler may have deleted.
    if (self.GetTarget() == nullptr || heldBy.GetTarget() == nullptr)
        return;
    if ((flags & kItemHeld) == 0)
        UnloadFromWeaponsOf(holder);
}

void CWeaponModuleObject::OnDelete()
{
    // A null parent, or one that is not a character, fails the cast in there, and nothing is
    // walked.
    UnloadFromWeaponsOf(belongsTo);
    CItemObject::OnDelete();
}

void CWeaponModuleObject::Serialize(int32_t phase)
{
    CItemObject::Serialize(phase);
    const bool reading = gChunkSaver.GetMode() == ChunkSaver::MODE_READ;
    uint8_t bullets[4] = {};
    // The buffer starts with the current value, so one call serves both directions; the member
    // changes only after a successful read.
    PutLeI32(bullets, CurrentBullets);
    if (SerializeFixedChunk(gChunkSaver, "CuBu", bullets, 4, "CWeaponModuleObject") && reading)
        CurrentBullets = GetLeI32(bullets);
    uint8_t multiplier[4] = {};
    PutLeFloat(multiplier, AccuracyMultiplier);
    if (SerializeFixedChunk(gChunkSaver, "AcMt", multiplier, 4, "CWeaponModuleObject") && reading)
        AccuracyMultiplier = GetLeFloat(multiplier);
}
