// CSceneCharacter: a character leaves the path queue and the manager's character lists when
// it goes; its path request. (The character saves its path with its own chunks.)
#include "scene/SceneCharacter.h"

#include "core/Console.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/TargetterHost.h"
#include "script/LuaSystem.h"
#include "world/PathObject.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <algorithm>

// Ties a character to the manager's character lists and to the pathfinder, and reports path
// results to its scripts. RequestPath resets the path state and queues the character;
// CallOnPathFound and CallOnNoPath record the outcome and then play the script event. The manager
// and the pathfinder are both optional, so each use tests for null first. The type bit set at
// construction is what the casts and list tests below go by.
CSceneCharacter::CSceneCharacter()
{
    typeBits |= TYPE_BASE_CHARACTER;
}

CSceneCharacter::~CSceneCharacter()
{
    // Leaves the path queue first, without a callback, so no search runs for a dead object.
    if (ScenePathfinder())
        ScenePathfinder()->CancelPathRequest(this);
    // Without this the manager's list ends and the neighbours' links could still point at the
    // freed character.
    if (gObjectManager)
    {
        gObjectManager->RemoveFromPlayerCharactersList(this);
        gObjectManager->RemoveFromCharactersList(this);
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
    return (GetType() & TYPE_BASE_CHARACTER) != 0 && gObjectManager &&
           gObjectManager->IsOnPlayerCharactersList(this);
}

void CSceneCharacter::RenumberPlayerLinks(CBaseObject* oldObject, CBaseObject* newObject)
{
    // A new object that is null or no character becomes a null link, so no wrongly cast pointer
    // enters the list.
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
    if (IsDead() || IsOnUpdateList == 0 || cutsceneActive)
        return;
    // Only the head of the player list steps the targetter, so several player characters do not
    // step it several times in one pass.
    if (gObjectManager != nullptr && this == gObjectManager->PlayerCharacters_first)
        playertargetter::UpdatePlayerTargetter();
}

// --- Path requests -------------------------------------------------------------------------

void CSceneCharacter::RequestPath(const CVector3& destination, int32_t flags, int32_t range)
{
    PathPoints.clear();
    PathTarget = destination;
    PathRequestParam1 = flags;
    PathRequestParam2 = range;
    // The state is complete before the character is queued, so an answer given during the call is
    // not overwritten.
    PathfinderStatus = PATHFINDER_WORKING;
    if (ScenePathfinder())
        ScenePathfinder()->RequestPath(this);
}

void CSceneCharacter::CallOnPathFound()
{
    // The status is set before the script runs, so a new path requested inside the event keeps its
    // own working status.
    PathfinderStatus = PATHFINDER_PATH_READY;
    gLua.Play(this, "OnPathFound");
}

void CSceneCharacter::CallOnNoPath()
{
    PathfinderStatus = PATHFINDER_NO_PATH;
    gLua.Play(this, "OnNoPath");
}

bool CSceneCharacter::InWalkableArea() const
{
    if (ScenePathfinder() == nullptr)
        return false;
    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    return ScenePathfinder()->FindTile(GetWorldPosition(), layer, column, row, -2.0f, 2.0f);
}

void CSceneCharacter::AlterPointInRandomDirection(CVector3& point, float distance, bool longest) const
{
    if (ScenePathfinder())
        ScenePathfinder()->GetSearch().AlterPointInRandomDirection(point, distance, longest);
}

void CSceneCharacter::BuildBlockingGroups()
{
    // Emptied before the manager test, so without a manager the list ends up empty, not stale.
    AIWallPaths.clear();
    if (gObjectManager == nullptr)
        return;
    for (CPathObject* path = gObjectManager->Paths_first; path; path = path->Paths_next)
    {
        if (!(path->GetType() & TYPE_PATH) || !path->IsWallPath())
            continue;
        // Each id is kept once: paths with ids 3, 5 and 3 leave 3 and 5 and one message.
        if (std::find(AIWallPaths.begin(), AIWallPaths.end(), path->AI_path_id) != AIWallPaths.end())
        {
            ConsolePrint(COLOR_RED, "AI map inconsistency. Please regenerate...");
            continue;
        }
        AIWallPaths.push_back(path->AI_path_id);
    }
}
