// The weapon change action: the character's weapon of a category (made when missing) goes
// to its hand at the start, and a weapon the action made goes away with the cutscene.
#include "cutscene/CutsceneActionChangeWeapon.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/SchemaRegistry.h"
#include "scene/ObjectManager.h"
#include "schemas/SchemaBuilder.h"

#include <cstdio>

// Puts a weapon in a character's hand and remembers whether the action had to make it. Begin uses
// a weapon the character carries or creates one from the template and links it in m_createdWeapon.
// Reset, cutscene end and destruction delete through that link alone, so a weapon that was merely
// found is left to its character. Creating or changing a weapon can run scripts, so Begin and
// ResetTarget check that the action still exists before touching its members again.
const char* const CCutsceneActionChangeWeapon::kCategoryNames[kCategoryCount + 1] = {
    "White-Unarmed-S", "White-Knife-S", "White-Knife-D", "White-NJ-S",  "White-NJ-D",  "Pistol-Brt-S",
    "Pistol-Brt-D",    "Gun-MP5-S",     "Gun-MP5-D",     "Sp1-Ghost-S", "Sp1-Ghost-D", nullptr};

CCutsceneActionChangeWeapon::CCutsceneActionChangeWeapon(CCutscene* cutscene) : CCutsceneMeshAction(cutscene)
{
}

CCutsceneActionChangeWeapon::~CCutsceneActionChangeWeapon()
{
    DeleteCreatedWeapon();
}

const CPropertyList* CCutsceneActionChangeWeapon::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CCutsceneActionChangeWeapon);
}

const char* CCutsceneActionChangeWeapon::GetTypeName() const
{
    static const char* const name = FindCutsceneKindName("ChangeWeapon");
    return name;
}

const char* CCutsceneActionChangeWeapon::GetDisplayName() const
{
    // Weapon_category is unsigned, so one comparison bounds the index: 10 gives "Sp1-Ghost-D",
    // while 11 gives "Unknown" and does not reach the closing null entry.
    const bool known = Weapon_category < static_cast<uint32_t>(kCategoryCount);
    std::snprintf(m_displayName, sizeof(m_displayName), "Change weapon [%s]@ %s",
                  known ? kCategoryNames[Weapon_category] : "Unknown", ActorName);
    return m_displayName;
}

bool CCutsceneActionChangeWeapon::AcceptsObject(const CBaseObject& object) const
{
    return (object.GetType() & TYPE_BASE_CHARACTER) != 0;
}

void CCutsceneActionChangeWeapon::Begin(bool)
{
    // The character goes into a self-clearing link and not just a local pointer, because it is
    // read again after the weapon has been created.
    m_actorCache.Attach(FindActor());
    auto* character = dynamic_cast<CBaseCharacterObject*>(m_actorCache.Get());
    if (character == nullptr)
        return;
    CBaseObject* weapon = character->FindWeaponOfCategory(static_cast<int32_t>(Weapon_category));
    if (weapon == nullptr && Weapon_template[0] != '\0' && gObjectManager != nullptr)
    {
        // A weapon made by an earlier start that was never put back would be left behind.
        DeleteCreatedWeapon();
        // Making the weapon runs its scripts, which may delete the character, or end the
        // cutscene and with it this action.
        const CCutsceneActionAlive alive(*this);
        weapon = gObjectManager->CreateObject(Weapon_template, character, CVector3(0.0f, 0.0f, 0.0f));
        if (!alive.Alive())
            return;
        m_createdWeapon.Attach(weapon);
        if (weapon == nullptr)
            ConsolePrint(COLOR_RED, "%s: can't create weapon %s for %s", GetTypeName(), Weapon_template,
                         ActorName);
        // The pointer taken before the creation may be dangling by now; the link is null if the
        // character was deleted.
        character = dynamic_cast<CBaseCharacterObject*>(m_actorCache.Get());
        if (character == nullptr)
            return;
    }
    // The cast gives null when no weapon was found or made, or when the template produced some
    // other kind of object. The character then ends up with empty hands.
    character->SetCurrentWeapon(dynamic_cast<CWeaponObject*>(weapon), false);
}

void CCutsceneActionChangeWeapon::ResetTarget()
{
    m_actorCache.Attach(FindActor());
    // Changing the weapon raises the weapons' script events, which may end the cutscene.
    const CCutsceneActionAlive alive(*this);
    // The weapon leaves the hand before it is deleted, so the character is not left holding a
    // deleted object.
    if (auto* character = dynamic_cast<CBaseCharacterObject*>(m_actorCache.Get()))
        character->SetCurrentWeapon(nullptr, false);
    if (alive.Alive())
        DeleteCreatedWeapon();
}

void CCutsceneActionChangeWeapon::OnCutsceneEnd()
{
    DeleteCreatedWeapon();
}

bool CCutsceneActionChangeWeapon::AdoptMadeObject(CBaseObject* object)
{
    // The cast also fails for null, so a refused object leaves the present link untouched.
    if (dynamic_cast<CWeaponObject*>(object) == nullptr)
        return false;
    m_createdWeapon.Attach(object);
    return true;
}

void CCutsceneActionChangeWeapon::DeleteCreatedWeapon()
{
    CBaseObject* weapon = m_createdWeapon.Get();
    // The link is emptied before the deletion, so a nested call finds nothing to delete, and no
    // member is used afterwards.
    m_createdWeapon.Detach();
    if (weapon != nullptr && gObjectManager != nullptr)
        gObjectManager->DeleteObject(weapon);
}

CCutsceneAction* CCutsceneActionChangeWeapon::Clone(CCutsceneAction* target) const
{
    target = CCutsceneMeshAction::Clone(target);
    if (auto* change = dynamic_cast<CCutsceneActionChangeWeapon*>(target))
    {
        // The link to a created weapon is not copied: it stays with this action, and two actions
        // do not try to delete the same object.
        change->Weapon_category = Weapon_category;
        CopyActorName(change->Weapon_template, Weapon_template);
    }
    return target;
}

int32_t CCutsceneActionChangeWeapon::Serialize(ChunkSaver& saver)
{
    const int32_t result = CCutsceneMeshAction::Serialize(saver);
    saver.SerializeString("CWch", ActorName);
    saver.Process(ChunkSaver::OP_WHOLE, "CWcg", 4, &Weapon_category);
    saver.SerializeString("CWtm", Weapon_template);
    return result;
}

const char* CCutsceneActionChangeWeapon::PlaceFromEditor(CCamera* camera)
{
    if (const char* error = CCutsceneMeshAction::PlaceFromEditor(camera))
        return error;
    m_actorCache.Attach(FindActor());
    return nullptr;
}

void BuildCutsceneChangeWeaponSchema()
{
    static bool built = false;
    if (SchemaAlreadyBuilt(built))
        return;
    CSchemaBuilder builder(SchemaClass::CCutsceneActionChangeWeapon);
    using Change = CCutsceneActionChangeWeapon;
    // The property is called "CharacterName" although the member is ActorName, so the name is
    // spelled out here.
    builder.Of<Change>().String<decltype(Change::ActorName)>(
        "CharacterName", PROPERTY_OFFSET(Change, ActorName), PROPERTY_FLAGS_HEADER);
    SCHEMA_IDENTIFIER(builder, Change, Weapon_category, 0);
    SCHEMA_STRING(builder, Change, Weapon_template);
}
