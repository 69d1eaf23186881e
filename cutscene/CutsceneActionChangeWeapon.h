// CCutsceneActionChangeWeapon: the "ChangeWeapon" cutscene action. At its start a character
// takes a weapon of a category in hand; when it carries none, one is made from a template
// and taken away again when the cutscene ends.
#pragma once

#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

class CCutsceneActionChangeWeapon : public CCutsceneMeshAction
{
public:
    // The categories of the weapon templates, in their numbering.
    static constexpr int32_t kCategoryCount = 11;
    static const char* const kCategoryNames[kCategoryCount + 1];

    explicit CCutsceneActionChangeWeapon(CCutscene* cutscene);
    // Deletes the weapon the action made, when it still exists.
    ~CCutsceneActionChangeWeapon() override;

    const char* GetClassName() const override { return "CCutsceneActionChangeWeapon"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // "Change weapon [category]@ character"; "Unknown" for a category outside the table.
    const char* GetDisplayName() const override;
    bool AcceptsObject(const CBaseObject& object) const override;
    const char* GetActorKindName() const override { return "Character"; }
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }

    // Takes the character's weapon of the category in hand, making one from
    // Weapon_template when it has none; with neither the character is unarmed.
    void Begin(bool alreadyOver) override;
    // The character is unarmed again and the weapon the action made is deleted.
    void ResetTarget() override;
    void OnCutsceneEnd() override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The mesh base's chunks, then "CWch" (the name again), "CWcg" (category) and "CWtm"
    // (template).
    int32_t Serialize(ChunkSaver& saver) override;
    const char* PlaceFromEditor(CCamera* camera) override;

    // The weapon this action made, while it exists.
    CBaseObject* GetCreatedWeapon() const { return m_createdWeapon.Get(); }
    CBaseObject* GetMadeObject() const override { return m_createdWeapon.Get(); }
    // Takes a weapon object only: a damaged savegame must not make the action delete some
    // other object at its end.
    bool AdoptMadeObject(CBaseObject* object) override;

    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
    // An identifier: a weapon template's "Category".
    uint32_t Weapon_category = 0;
    char Weapon_template[CCutsceneMeshAction::kActorNameSize] = {};

private:
    void DeleteCreatedWeapon();

    // Self-clearing: a script may delete the character or the weapon at any time.
    TLinkPointer<CBaseObject> m_actorCache;
    TLinkPointer<CBaseObject> m_createdWeapon;
    mutable char m_displayName[112] = {};
};
