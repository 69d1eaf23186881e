// CWeaponObject: construction, loading and spending ammunition, holder changes, inventory
// visibility and the saved chunks.
#include "characters/WeaponObject.h"

#include "characters/BaseCharacterObject.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/WeaponModuleObject.h"
#include "mesh/WeaponModuleTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

CWeaponObject::CWeaponObject()
{
    typeBits |= TYPE_WEAPON;
}

const CPropertyList* CWeaponObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CWeaponObject);
}

const CWeaponTemplate* CWeaponObject::GetWeaponTemplate() const
{
    return dynamic_cast<const CWeaponTemplate*>(GetTemplate());
}

CBaseCharacterObject* CWeaponObject::GetHolder() const
{
    return AsBaseCharacter(GetHolderCharacter());
}

void CWeaponObject::SetCurrentWeaponMark(bool marked)
{
    if (marked)
        flagByte1 |= OBJFLAG1_CURRENT_WEAPON;
    else
        flagByte1 &= static_cast<uint8_t>(~OBJFLAG1_CURRENT_WEAPON);
}

// ---- Ammunition -------------------------------------------------------------------------------

namespace
{
// The letters of a fixed letter field: up to its first NUL, never past its end.
template <size_t N> std::string_view LetterField(const char (&field)[N])
{
    return {field, strnlen(field, N)};
}

// Whether any of the letters occurs in the text.
bool SharesLetter(std::string_view letters, std::string_view text)
{
    return !letters.empty() && text.find_first_of(letters) != std::string_view::npos;
}

// The child as an ammunition module; null for any other object.
CWeaponModuleObject* AsAmmoModule(CBaseObject* child)
{
    return (child->typeBits & TYPE_WEAPON_MODULE) != 0 ? dynamic_cast<CWeaponModuleObject*>(child) : nullptr;
}

// A module that holds bullets, with its template; null template when it holds none or its
// template is not a module template.
const CWeaponModuleTemplate* LoadableModuleKind(const CWeaponModuleObject& module)
{
    return module.CurrentBullets > 0 ? module.GetModuleTemplate() : nullptr;
}
} // namespace

std::string_view CWeaponObject::AmmoLetters() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? LetterField(weaponTemplate->Ammo_types) : std::string_view();
}

bool CWeaponObject::FitsLetters(const CWeaponModuleTemplate& moduleTemplate) const
{
    return SharesLetter(AmmoLetters(), LetterField(moduleTemplate.Ammo_type));
}

namespace
{
// The first module of the holder's ammunition in child order that holds bullets and fits:
// byLetters, by sharing a letter with the weapon; otherwise by being of moduleTemplate.
CWeaponModuleObject* FindModuleToLoad(const CWeaponObject& weapon, bool byLetters,
                                      const CWeaponModuleTemplate* moduleTemplate)
{
    const CBaseCharacterObject* holder = weapon.GetHolder();
    if (holder == nullptr || (!byLetters && moduleTemplate == nullptr))
        return nullptr;
    const std::string_view letters = weapon.AmmoLetters();
    for (CBaseObject* child = holder->objfirst; child != nullptr; child = child->next)
    {
        CWeaponModuleObject* module = AsAmmoModule(child);
        const CWeaponModuleTemplate* kind = module != nullptr ? LoadableModuleKind(*module) : nullptr;
        if (kind == nullptr)
            continue;
        if (byLetters ? SharesLetter(letters, LetterField(kind->Ammo_type)) : kind == moduleTemplate)
            return module;
    }
    return nullptr;
}

// The first module after the loaded one, wrapping round to the first child, that holds
// bullets, fits the weapon and is of another kind than the loaded one.
CWeaponModuleObject* FindModuleOfAnotherKind(const CWeaponObject& weapon, const CWeaponModuleObject& loaded)
{
    const CBaseCharacterObject* holder = weapon.GetHolder();
    // The walk goes once round the holder's children from the loaded module back to it; a
    // module that is not one of them has no place to start from (and none to stop at).
    if (holder == nullptr || loaded.belongsTo != holder)
        return nullptr;
    const CBaseTemplate* loadedKind = loaded.GetTemplate();
    const std::string_view letters = weapon.AmmoLetters();
    const auto fits = [&](CBaseObject* child) -> CWeaponModuleObject*
    {
        CWeaponModuleObject* module = AsAmmoModule(child);
        const CWeaponModuleTemplate* kind = module != nullptr ? LoadableModuleKind(*module) : nullptr;
        return kind != nullptr && kind != loadedKind && SharesLetter(letters, LetterField(kind->Ammo_type))
                   ? module
                   : nullptr;
    };
    for (CBaseObject* child = loaded.next; child != nullptr; child = child->next)
    {
        if (CWeaponModuleObject* module = fits(child))
            return module;
    }
    for (CBaseObject* child = holder->objfirst; child != nullptr && child != &loaded; child = child->next)
    {
        if (CWeaponModuleObject* module = fits(child))
            return module;
    }
    return nullptr;
}

// Whether the loaded module holds bullets; with none loaded, reload first loads one of the
// weapon's kinds.
bool LoadedModuleHasBullets(CWeaponObject& weapon, bool reload)
{
    if (weapon.GetCurrentAmmo() == nullptr)
    {
        if (!reload)
            return false;
        // Reloading refreshes the close-combat mode, which edits the script class.
        CObjectPointer held;
        held.Attach(&weapon);
        const std::string letters(weapon.AmmoLetters());
        weapon.ReloadAmmo(letters.c_str(), nullptr, false, false);
        if (held.GetTarget() == nullptr)
            return false;
    }
    const CWeaponModuleObject* module = weapon.GetCurrentAmmo();
    return module != nullptr && module->CurrentBullets > 0;
}
} // namespace

bool CWeaponObject::ReloadAmmo(const char* types, const CWeaponModuleTemplate* moduleTemplate, bool testOnly,
                               bool cycle)
{
    if (types != nullptr)
    {
        if (!CheckModule(types))
            return false;
    }
    else if (moduleTemplate != nullptr && !FitsLetters(*moduleTemplate))
    {
        return false;
    }

    CWeaponModuleObject* found = nullptr;
    const CWeaponModuleObject* loaded = GetCurrentAmmo();
    if (cycle && loaded != nullptr)
    {
        found = FindModuleOfAnotherKind(*this, *loaded);
    }
    else
    {
        // The types only filtered the request: a module fits by the weapon's own letters.
        // Cycling from nothing loaded takes the first module of any of the weapon's kinds.
        found = FindModuleToLoad(*this, types != nullptr || cycle, moduleTemplate);
    }
    if (found == nullptr)
        return false;

    if (!testOnly)
    {
        SetCurrentAmmo(found);
        const CWeaponModuleTemplate* kind = found->GetModuleTemplate();
        if (kind != nullptr && kind->Infinite_number != 0)
            found->CurrentBullets = kind->Size;
        NextReloadTemplate = nullptr;
    }
    UpdateCloseCombatMode();
    return true;
}

bool CWeaponObject::ReloadAmmoWithModule(const char* types, CWeaponModuleObject* module)
{
    const CWeaponModuleTemplate* kind = module != nullptr ? module->GetModuleTemplate() : nullptr;
    if (types != nullptr)
        return ReloadAmmo(types, kind, false, false);
    // A module of another parent stands for its kind among the holder's own ammunition.
    if (module != nullptr && module->belongsTo != belongsTo)
        return ReloadAmmo(nullptr, kind, false, false);
    SetCurrentAmmo(module);
    NextReloadTemplate = nullptr;
    return true;
}

bool CWeaponObject::ConsumeBullets(int32_t& count, CBaseObject* holder)
{
    ModuleJustEmptied = false;
    CWeaponModuleObject* module = GetCurrentAmmo();
    if (CloseCombat || module == nullptr)
    {
        count = 0;
        return false;
    }
    // A module not yet filled (-1) or a negative request takes nothing.
    count = std::clamp(count, 0, std::max(module->CurrentBullets, 0));
    const CWeaponModuleTemplate* kind = module->GetModuleTemplate();
    if (kind != nullptr && kind->No_bullet_consumption != 0)
        return false;
    module->CurrentBullets -= count;
    if (module->CurrentBullets > 0)
        return false;

    ConsolePrint(COLOR_WHITE, "ZERO BULLETS!");
    const auto* character = dynamic_cast<const CBaseCharacterObject*>(holder);
    if (kind != nullptr &&
        (kind->Infinite_number != 0 || (character != nullptr && character->InfiniteAmmo != 0)))
    {
        module->CurrentBullets = kind->Size;
        SetCurrentAmmo(nullptr);
        NextReloadTemplate = kind;
        ModuleJustEmptied = true;
    }
    else if (kind != nullptr && kind->Delete_when_empty != 0)
    {
        NextReloadTemplate = kind;
        ModuleJustEmptied = true;
        SetCurrentAmmo(nullptr);
        // The module's "OnDelete" handlers may delete anything, this weapon too: nothing of
        // it is touched afterwards.
        if (gObjectManager != nullptr)
            gObjectManager->DeleteObject(module);
    }
    return true;
}

void CWeaponObject::ThrowAwayCurrentAmmoClip()
{
    const CWeaponModuleObject* module = GetCurrentAmmo();
    if (module == nullptr)
        return;
    int32_t count = module->CurrentBullets;
    ConsumeBullets(count, belongsTo);
}

bool CWeaponObject::HasAmmo(bool tryReload) const
{
    if (CloseCombat || AmmoLetters().empty())
        return true;
    // Asking with tryReload is asking to load: the one answer that changes the weapon.
    return LoadedModuleHasBullets(*const_cast<CWeaponObject*>(this), tryReload);
}

bool CWeaponObject::TryToLoadAmmo(bool reload)
{
    return AmmoLetters().empty() || LoadedModuleHasBullets(*this, reload);
}

int32_t CWeaponObject::CountHolderBullets(const CWeaponModuleTemplate* moduleTemplate) const
{
    const CBaseCharacterObject* holder = GetHolder();
    if (holder == nullptr || moduleTemplate == nullptr)
        return 0;
    int64_t total = 0;
    for (CBaseObject* child = holder->objfirst; child != nullptr; child = child->next)
    {
        const CWeaponModuleObject* module = AsAmmoModule(child);
        // A module not yet filled (-1) adds nothing.
        if (module != nullptr && module->GetTemplate() == moduleTemplate && module->CurrentBullets > 0)
            total += module->CurrentBullets;
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

bool CWeaponObject::CheckModule(const CWeaponModuleObject* module) const
{
    const CWeaponModuleTemplate* kind = module != nullptr ? module->GetModuleTemplate() : nullptr;
    return kind != nullptr && FitsLetters(*kind);
}

bool CWeaponObject::CheckModule(const char* types) const
{
    return types != nullptr && SharesLetter(AmmoLetters(), types);
}

const char* CWeaponObject::GetAmmoString() const
{
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    return weaponTemplate != nullptr ? weaponTemplate->Ammo_types : "";
}

CWeaponModuleObject* CWeaponObject::GetCurrentAmmo() const
{
    return dynamic_cast<CWeaponModuleObject*>(CurrentAmmo.GetTarget());
}

void CWeaponObject::SetCurrentAmmo(CWeaponModuleObject* module)
{
    CurrentAmmo.Detach();
    if (module != nullptr)
        CurrentAmmo.Attach(module);
}

void CWeaponObject::UnloadModule(const CWeaponModuleObject* module)
{
    if (module != nullptr && CurrentAmmo.GetTarget() == module)
        CurrentAmmo.Detach();
}

// ---- Holder changes and the inventory ---------------------------------------------------------

void CWeaponObject::ChangeParent(CBaseObject* newParent, bool force, bool keepLocal)
{
    // Even under the same character again, the weapon leaves its hand first.
    CBaseCharacterObject* holder = GetHolder();
    if (holder != nullptr && holder->GetCurrentWeapon() == this)
    {
        // Putting the weapon away runs its "OnDisable" handlers, which may delete it.
        CObjectPointer self;
        self.Attach(this);
        holder->SetCurrentWeapon(nullptr, false);
        if (self.GetTarget() == nullptr)
            return;
    }
    CItemObject::ChangeParent(newParent, force, keepLocal);
}

void CWeaponObject::GoToHand(bool otherHand)
{
    CItemObject::GoToHand(otherHand);
    UpdateCloseCombatMode();
}

void CWeaponObject::NotifyHolderChange(CBaseObject* holder, bool silent)
{
    // "OnPickedUp" and "OnDropped" may delete the weapon.
    CObjectPointer self;
    self.Attach(this);
    CItemObject::NotifyHolderChange(holder, silent);
    if (self.GetTarget() != nullptr && (flags & kItemHeld) == 0)
        SetCurrentAmmo(nullptr);
}

bool CWeaponObject::VisibleInInventory() const
{
    if (!CItemObject::VisibleInInventory())
        return false;
    const CWeaponTemplate* weaponTemplate = GetWeaponTemplate();
    if (weaponTemplate == nullptr || weaponTemplate->Visible_only_when_ammo_available == 0 || CloseCombat ||
        AmmoLetters().empty())
        return true;
    const CWeaponModuleObject* module = GetCurrentAmmo();
    return module != nullptr && module->CurrentBullets > 0;
}

bool CWeaponObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    // The item's first pass raises "OnItemInit", whose handler may delete the weapon.
    CObjectPointer self;
    self.Attach(this);
    const bool result = CItemObject::GameStart(time, kind, flag);
    if (self.GetTarget() == nullptr || kind != 0)
        return result;
    ShotTime = CGameTime::ZERO;
    AttackTime = CGameTime::ZERO;
    IdleTargetingMark = CGameTime::ZERO;
    DrawBurstLength();
    return result;
}

// ---- Saved chunks -----------------------------------------------------------------------------

namespace
{
// "wbk1": three tick counts, the aim multiplier, the close-combat byte and the burst count
// at fixed places; the bytes between them are reserved (written as zero).
constexpr int32_t kWeaponRecordSize = 43;
constexpr size_t kShotTimeAt = 7;
constexpr size_t kAttackTimeAt = 15;
constexpr size_t kIdleTargetingAt = 23;
constexpr size_t kAimMultiplierAt = 31;
constexpr size_t kCloseCombatAt = 35;
constexpr size_t kSeriesShotsAt = 39;

void PutTimeMark(uint8_t* at, const CGameTime& time)
{
    PutLe64(at, static_cast<uint64_t>(time.GetTicks()));
}

CGameTime GetTimeMark(const uint8_t* at)
{
    return CGameTime::FromTicks(static_cast<int64_t>(GetLe64(at)));
}

void StoreWeaponRecord(const CWeaponObject& weapon, uint8_t* record)
{
    std::memset(record, 0, kWeaponRecordSize);
    PutTimeMark(record + kShotTimeAt, weapon.ShotTime);
    PutTimeMark(record + kAttackTimeAt, weapon.AttackTime);
    PutTimeMark(record + kIdleTargetingAt, weapon.IdleTargetingMark);
    PutLeFloat(record + kAimMultiplierAt, weapon.TimeToAimMultiplier);
    record[kCloseCombatAt] = weapon.CloseCombat ? 1 : 0;
    PutLeI32(record + kSeriesShotsAt, weapon.SeriesShotsLeft);
}

void LoadWeaponRecord(CWeaponObject& weapon, const uint8_t* record)
{
    weapon.ShotTime = GetTimeMark(record + kShotTimeAt);
    weapon.AttackTime = GetTimeMark(record + kAttackTimeAt);
    weapon.IdleTargetingMark = GetTimeMark(record + kIdleTargetingAt);
    const float multiplier = GetLeFloat(record + kAimMultiplierAt);
    if (std::isfinite(multiplier))
        weapon.TimeToAimMultiplier = multiplier;
    else
        ConsolePrint(COLOR_RED, "Error - CWeaponObject %s: saved aim multiplier is not a number; kept %g\n",
                     weapon.Name, static_cast<double>(weapon.TimeToAimMultiplier));
    weapon.CloseCombat = record[kCloseCombatAt] != 0;
    weapon.SeriesShotsLeft = GetLeI32(record + kSeriesShotsAt);
}
} // namespace

void CWeaponObject::Serialize(int32_t phase)
{
    CItemObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    uint8_t record[kWeaponRecordSize] = {};
    if (!reading)
        StoreWeaponRecord(*this, record);
    if (SerializeFixedChunk(file, "wbk1", record, kWeaponRecordSize, "CWeaponObject") && reading)
        LoadWeaponRecord(*this, record);

    // Read as an id; the savegame resolves it once every object exists (RestoreAfterLoad
    // checks its kind).
    file.SerializeObjectHandle("CuAm", CurrentAmmo);

    CBaseTemplate* kind = const_cast<CWeaponModuleTemplate*>(NextReloadTemplate);
    file.SerializeTemplateRef("NrOt", &kind);
    if (reading && kind != NextReloadTemplate)
    {
        NextReloadTemplate = dynamic_cast<const CWeaponModuleTemplate*>(kind);
        if (kind != nullptr && NextReloadTemplate == nullptr)
            ConsolePrint(COLOR_RED,
                         "Error - CWeaponObject %s: saved reload kind %s is not a module template\n", Name,
                         kind->GetName());
    }
}

void CWeaponObject::RestoreAfterLoad()
{
    CItemObject::RestoreAfterLoad();
    CBaseObject* saved = CurrentAmmo.GetTarget();
    if (saved != nullptr && AsAmmoModule(saved) == nullptr)
    {
        ConsolePrint(COLOR_RED,
                     "Error - CWeaponObject %s: saved loaded module %s (id %d) is not an ammunition "
                     "module; none is loaded\n",
                     Name, saved->Name, saved->GetID());
        CurrentAmmo.Detach();
    }
}
