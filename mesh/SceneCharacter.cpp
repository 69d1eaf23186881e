// CSceneCharacter: a character leaves the manager's character lists when it goes; the
// pathfinder's reports. (The character class leaves the path queue first, and saves its path
// with its own chunks.)
#include "mesh/SceneCharacter.h"

#include "mesh/SceneCharacters.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"

CSceneCharacter::CSceneCharacter()
{
    typeBits |= TYPE_BASE_CHARACTER;
}

CSceneCharacter::~CSceneCharacter()
{
    if (gObjectManager)
    {
        RemoveFromPlayerCharactersList(*gObjectManager, this);
        RemoveFromCharactersList(*gObjectManager, this);
    }
}

void CSceneCharacter::HearNoise(int32_t, const CVector3&, float, float, CBaseObject*, bool)
{
    // The base character has no perception; the AI classes react.
}

void CSceneCharacter::OnObjectDeleted(CBaseObject*)
{
    // The base character keeps no references to other objects; its classes drop theirs.
}

bool CSceneCharacter::IsPlayerCharacter() const
{
    return (GetType() & TYPE_BASE_CHARACTER) != 0 && gObjectManager && IsOnPlayerCharactersList != 0;
}

void CSceneCharacter::RenumberPlayerLinks(CBaseObject* oldObject, CBaseObject* newObject)
{
    CSceneCharacter* replacement = newObject && (newObject->GetType() & TYPE_BASE_CHARACTER)
                                       ? static_cast<CSceneCharacter*>(newObject)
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

void CSceneCharacter::GameUpdate(bool cutsceneActive)
{
    CObjectPointer self;
    self.Attach(this);
    GameUpdate(cutsceneActive, self);
}

void CSceneCharacter::GameUpdate(bool cutsceneActive, const CObjectLink&)
{
    if (IsDead() || IsOnUpdateList == 0 || cutsceneActive)
        return;
    if (gObjectManager != nullptr && this == gObjectManager->PlayerCharacters_first)
        playertargetter::UpdatePlayerTargetter();
}

// --- Path requests -------------------------------------------------------------------------

void CSceneCharacter::CallOnPathFound()
{
    PathfinderStatus = PATHFINDER_PATH_READY;
    gLua.Play(this, "OnPathFound");
}

void CSceneCharacter::CallOnNoPath()
{
    PathfinderStatus = PATHFINDER_NO_PATH;
    gLua.Play(this, "OnNoPath");
}
