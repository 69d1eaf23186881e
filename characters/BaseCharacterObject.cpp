// CBaseCharacterObject: a character leaves the manager's character lists when it dies.
#include "characters/BaseCharacterObject.h"

#include "scene/ObjectManager.h"

CBaseCharacterObject::CBaseCharacterObject()
{
    typeBits |= TYPE_BASE_CHARACTER;
}

CBaseCharacterObject::~CBaseCharacterObject()
{
    if (gObjectManager)
    {
        gObjectManager->RemoveFromPlayerCharactersList(this);
        gObjectManager->RemoveFromCharactersList(this);
    }
}

void CBaseCharacterObject::HearNoise(int32_t, const CVector3&, float, float, CBaseObject*, bool)
{
    // The base character has no perception; the AI classes react.
}

void CBaseCharacterObject::OnObjectDeleted(CBaseObject*)
{
    // The base character keeps no references to other objects; its classes drop theirs.
}

void CBaseCharacterObject::RenumberPlayerLinks(CBaseObject* oldObject, CBaseObject* newObject)
{
    CBaseCharacterObject* replacement = newObject && (newObject->GetType() & TYPE_BASE_CHARACTER)
                                            ? static_cast<CBaseCharacterObject*>(newObject)
                                            : nullptr;
    if (PlayerCharacters_prev == oldObject)
        PlayerCharacters_prev = replacement;
    if (PlayerCharacters_next == oldObject)
        PlayerCharacters_next = replacement;
    if (gObjectManager)
    {
        if (gObjectManager->PlayerCharacters_first == oldObject)
            gObjectManager->PlayerCharacters_first = replacement;
        if (gObjectManager->PlayerCharacters_last == oldObject)
            gObjectManager->PlayerCharacters_last = replacement;
    }
}
