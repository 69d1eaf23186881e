// CSceneCharacter: a character leaves the path queue and the manager's character lists when
// it goes; its path request and the path chunks it saves.
#include "scene/SceneCharacter.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "scene/GameHost.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "script/LuaSystem.h"
#include "world/PathObject.h"
#include "world/Pathfinder.h"

#include <algorithm>
#include <functional>

CSceneCharacter::CSceneCharacter()
{
    typeBits |= TYPE_BASE_CHARACTER;
}

CSceneCharacter::~CSceneCharacter()
{
    // Leaves the path queue first, without a callback, so no search runs for a dead object.
    if (gObjectManager && gObjectManager->pathfinder)
        gObjectManager->pathfinder->CancelPathRequest(this);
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
    if (gObjectManager != nullptr && this == gObjectManager->PlayerCharacters_first)
        gamehost::Tell(&IGameHost::UpdatePlayerTargetter);
}

// --- Path requests -------------------------------------------------------------------------

void CSceneCharacter::RequestPath(const CVector3& destination, int32_t flags, int32_t range)
{
    Path.clear();
    PathDestination = destination;
    PathFlags = flags;
    PathRange = range;
    PathState = PATHFINDER_WORKING;
    if (gObjectManager && gObjectManager->pathfinder)
        gObjectManager->pathfinder->RequestPath(this);
}

void CSceneCharacter::OnPathFound()
{
    PathState = PATHFINDER_PATH_READY;
    gLua.Play(this, "OnPathFound");
}

void CSceneCharacter::CallOnNoPath()
{
    PathState = PATHFINDER_NO_PATH;
    gLua.Play(this, "OnNoPath");
}

bool CSceneCharacter::InWalkableArea() const
{
    if (gObjectManager == nullptr || !gObjectManager->pathfinder)
        return false;
    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    return gObjectManager->pathfinder->FindTile(GetWorldPosition(), layer, column, row, -2.0f, 2.0f);
}

void CSceneCharacter::AlterPointInRandomDirection(CVector3& point, float distance, bool longest) const
{
    if (gObjectManager && gObjectManager->pathfinder)
        gObjectManager->pathfinder->GetSearch().AlterPointInRandomDirection(point, distance, longest);
}

void CSceneCharacter::BuildBlockingGroups()
{
    BlockingGroups.clear();
    if (gObjectManager == nullptr)
        return;
    for (CPathObject* path = gObjectManager->Paths_first; path; path = path->Paths_next)
    {
        if (!(path->GetType() & TYPE_PATH) || !path->IsWallPath())
            continue;
        if (std::find(BlockingGroups.begin(), BlockingGroups.end(), path->AI_path_id) != BlockingGroups.end())
        {
            ConsolePrint(COLOR_RED, "AI map inconsistency. Please regenerate...");
            continue;
        }
        BlockingGroups.push_back(path->AI_path_id);
    }
}

// --- Saving --------------------------------------------------------------------------------

namespace scenecharacter
{
// A counted array chunk pair: the count chunk, then (only for a count above 0) the data
// chunk of count records. Reading trusts no count: the records kept are the whole ones
// the data chunk holds, at most the count, and a mismatch is logged.
template <typename T>
void SerializeCountedArray(ChunkSaver& file, const char* countTag, const char* dataTag,
                           std::vector<T>& values, const char* owner, const std::function<void()>& afterCount)
{
    // A file without the count chunk holds no records.
    int32_t count = file.GetMode() == ChunkSaver::MODE_READ ? 0 : static_cast<int32_t>(values.size());
    file.Process(ChunkSaver::OP_WHOLE, countTag, 4, &count);
    if (afterCount)
        afterCount();
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        if (count > 0)
            file.Process(ChunkSaver::OP_WHOLE, dataTag, count * static_cast<int32_t>(sizeof(T)),
                         values.data());
        return;
    }
    values.clear();
    if (count <= 0)
        return;
    file.BeginChunk(dataTag);
    if (!file.IsChunkMissing())
    {
        const int64_t whole = file.GetLastFoundSize() / static_cast<int64_t>(sizeof(T));
        values.resize(static_cast<size_t>(std::min<int64_t>(count, whole)));
        if (!values.empty())
            file.Process(ChunkSaver::OP_RAW, nullptr, static_cast<int32_t>(values.size() * sizeof(T)),
                         values.data());
    }
    file.EndChunk(dataTag);
    if (static_cast<int64_t>(values.size()) != count)
        ConsolePrint(COLOR_RED, "Character %s: chunk \"%s\" holds %d of %d records\n", owner, dataTag,
                     static_cast<int32_t>(values.size()), count);
}
} // namespace scenecharacter

void CSceneCharacter::Serialize(int32_t phase)
{
    CMeshObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    static_assert(sizeof(PathPoint) == 16, "a saved path point is 16 bytes");
    scenecharacter::SerializeCountedArray(file, "PtLn", "PtDt", Path, Name,
                                          [&]()
                                          {
                                              uint8_t queued = PathRequestQueued;
                                              file.Process(ChunkSaver::OP_WHOLE, "NPcl", 1, &queued);
                                              if (!reading)
                                                  return;
                                              // The flag is never copied alone: it must say whether the queue
                                              // holds the character, or a later cancel would unlink a
                                              // character that no queue holds.
                                              CPathfinder* pathfinder =
                                                  gObjectManager ? gObjectManager->pathfinder.get() : nullptr;
                                              if (pathfinder == nullptr)
                                                  return;
                                              if (queued)
                                                  pathfinder->RequestPath(this);
                                              else
                                                  pathfinder->CancelPathRequest(this);
                                          });
    scenecharacter::SerializeCountedArray(file, "AiWp", "AiWd", BlockingGroups, Name, nullptr);
}
