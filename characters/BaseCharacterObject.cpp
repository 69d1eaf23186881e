// CBaseCharacterObject: a character leaves the manager's character lists when it dies.
#include "characters/BaseCharacterObject.h"

#include "characters/WeaponObject.h"
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "core/DynArray.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "mesh/PhysicsDoll.h"
#include "movement/MovementController.h"
#include "scene/BaseCharacterTemplate.h"
#include "scene/BaseTemplate.h"
#include "scene/GameHost.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scenesound/ObjectSoundStub.h"
#include "script/LuaSystem.h"
#include "world/DeferredScriptCalls.h"
#include "world/PathObject.h"
#include "world/Pathfinder.h"
#include "world/PhysicsWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

namespace basecharacter
{
// The character whose step the physics world runs with script calls deferred.
CObjectPointer gControlled;
} // namespace basecharacter

CBaseCharacterObject::CBaseCharacterObject()
{
    typeBits |= TYPE_BASE_CHARACTER;
}

CBaseCharacterObject::~CBaseCharacterObject()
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

void CBaseCharacterObject::HearNoise(int32_t, const CVector3&, float, float, CBaseObject*, bool)
{
    // The base character has no perception; the AI classes react.
}

void CBaseCharacterObject::OnObjectDeleted(CBaseObject*)
{
    // The base character keeps no references to other objects; its classes drop theirs.
}

bool CBaseCharacterObject::IsPlayerCharacter() const
{
    return (GetType() & TYPE_BASE_CHARACTER) != 0 && gObjectManager &&
           gObjectManager->IsOnPlayerCharactersList(this);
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

void CBaseCharacterObject::InstallStepHooks(CBaseCharacterObject* controlled)
{
    basecharacter::gControlled.Detach();
    basecharacter::gControlled.Attach(controlled);
    CPhysicsWorld::StepHooks hooks;
    hooks.controlledCharacter = []
    {
        if (auto* character = dynamic_cast<CBaseCharacterObject*>(basecharacter::gControlled.GetTarget()))
            character->PhysicsStep();
    };
    hooks.characters = [](bool anotherStepFollows)
    {
        if (!gObjectManager)
            return;
        for (CBaseCharacterObject* character = gObjectManager->Characters_first; character;)
        {
            CBaseCharacterObject* next = character->Characters_next;
            character->PostPhysicsStep(anotherStepFollows);
            character = next;
        }
    };
    hooks.testBoxes = [] { CTestBoxObject::RunOccupantPass(); };
    gPhysicsWorld.SetStepHooks(std::move(hooks));
}

void CBaseCharacterObject::RaiseHitGround(float height)
{
    gDeferredScriptCalls.CallObjectMethodInt(this, "OnHitGround", height);
}

int32_t CBaseCharacterObject::SetSurfaceMaterial(int32_t material, const int32_t* soundMaterials,
                                                 int32_t tableSize)
{
    int32_t value = -1;
    if (material != 255 && material >= 0 && material < tableSize)
        value = soundMaterials && soundMaterials[material] >= 0 ? soundMaterials[material] : material;
    if (soundStub)
        soundStub->Material.store(value);
    return value;
}

void CBaseCharacterObject::ControlPlayerMovement(const CVector3& direction, float, float, int32_t flags)
{
    // Only a player character takes the player's input.
    if (!IsOnPlayerCharactersList)
        return;
    DesiredMovement = direction;
    MovementInputFlags = flags;
    if (CurrentMovementController != nullptr)
        CurrentMovementController->desiredMove = direction;
}

void CBaseCharacterObject::ControlPlayerAction(int32_t code)
{
    // The block action takes no other action input while it runs.
    if (TestMovementCtrl(MOVEMENT_BLOCK_ACTION))
        return;
    ActionInput = code;
}

bool CBaseCharacterObject::TestMovementCtrl(int32_t kind) const
{
    return CurrentMovementController != nullptr && CurrentMovementController->id == kind;
}

CVector3 CBaseCharacterObject::GetCameraTargetPoint()
{
    CVector3 point(renderMatrix.m[3][0], renderMatrix.m[3][1], renderMatrix.m[3][2]);
    if (physicsDoll != nullptr && physicsDoll->IsActive())
    {
        CBoundingBox box;
        GetMyBoundingBox(box);
        // Points are row vectors: rotated by the matrix, then moved by its fourth row.
        Vector centre(box.GetCenter(), 1.0f);
        centre.PreMul3(renderMatrix);
        point = CVector3(centre.x + renderMatrix.m[3][0], centre.y + renderMatrix.m[3][1],
                         centre.z + renderMatrix.m[3][2]);
    }
    point.y += 20.0f;
    return point;
}

void CBaseCharacterObject::GetObjectsInRadius(float, CDynArray<void*>& out)
{
    CDynArray<CBaseObject*> hierarchy;
    CollectHierarchy(hierarchy, true);
    for (CBaseObject* object : hierarchy)
        out.Append(object);
}

// ---- Targeting ----------------------------------------------------------------------------

namespace basecharacter
{
// The grid square holding a coordinate, kept inside the grid.
int32_t GridIndex(float coordinate, float cellSize)
{
    const float cell = coordinate / cellSize;
    if (!(cell > 0.0f))
        return 0;
    if (cell >= static_cast<float>(CTerrain::kTilesPerSide - 1))
        return CTerrain::kTilesPerSide - 1;
    return static_cast<int32_t>(cell);
}

// Whether an object near the character counts for its actions of kind 0: a colliding mesh
// that is a character, usable or noticeable, or targetable or noticeable by its template.
bool CountsForActions(const CBaseObject& object)
{
    if ((object.GetType() & TYPE_MESH) == 0 || (object.flagByte1 & OBJFLAG1_COLLISION_ENABLED) == 0)
        return false;
    if ((object.GetType() & TYPE_BASE_CHARACTER) != 0 ||
        (object.flagByte2 & (OBJFLAG2_NOTICEABLE | OBJFLAG2_USABLE)) != 0)
        return true;
    const CBaseTemplate* objectTemplate = object.GetTemplate();
    return objectTemplate != nullptr &&
           (objectTemplate->Object_targetable != 0 || objectTemplate->Object_noticable != 0);
}
} // namespace basecharacter

CWeaponObject* CBaseCharacterObject::GetCurrentWeapon() const
{
    return dynamic_cast<CWeaponObject*>(CurrentWeapon.GetTarget());
}

void CBaseCharacterObject::SetCurrentWeapon(CWeaponObject* weapon)
{
    CurrentWeapon.Detach();
    CurrentWeapon.Attach(weapon);
}

float CBaseCharacterObject::GetActionRange(int32_t kind)
{
    const auto* characterTemplate = dynamic_cast<const CBaseCharacterTemplate*>(GetTemplate());
    switch (kind)
    {
    case 0:
    {
        const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
        const float early = globals != nullptr ? globals->Character_early_collision_radius : 30.0f;
        return std::max(early, characterTemplate != nullptr ? characterTemplate->Action_range_0 : 0.0f);
    }
    case 1:
        return characterTemplate != nullptr ? characterTemplate->Action_range_1 : 0.0f;
    case 2:
        return characterTemplate != nullptr ? characterTemplate->Visibility_range : 0.0f;
    default:
        return 0.0f;
    }
}

// The world grid's squares within range of the character's box centre. The system keeps no
// physics bodies, so kind 0 looks at the squares' objects.
int32_t CBaseCharacterObject::FillActionSphereList(int32_t kind, float range)
{
    ActionSphereList.clear();
    if (gObjectManager == nullptr || !(range > 0.0f))
        return 0;
    CVector3 centre;
    GetGlobalCenter(centre);
    CTerrain& terrain = gObjectManager->terrain;
    const float cellSize = terrain.GetTileSize();
    const int32_t firstColumn = basecharacter::GridIndex(centre.x - range, cellSize);
    const int32_t lastColumn = basecharacter::GridIndex(centre.x + range, cellSize);
    const int32_t firstRow = basecharacter::GridIndex(centre.z - range, cellSize);
    const int32_t lastRow = basecharacter::GridIndex(centre.z + range, cellSize);
    std::unordered_set<const CBaseObject*> seen;
    for (int32_t row = firstRow; row <= lastRow; ++row)
    {
        for (int32_t column = firstColumn; column <= lastColumn; ++column)
        {
            const CTerrainGridCell* cell = terrain.FindGridCell(column, row);
            if (cell == nullptr)
                continue;
            for (int32_t i = 0; i < cell->objects.GetCount(); ++i)
            {
                CBaseObject* object = cell->objects[i];
                if (object == nullptr || object == this || !seen.insert(object).second)
                    continue;
                const bool counts = kind == 0   ? basecharacter::CountsForActions(*object)
                                    : kind == 1 ? (object->GetType() & TYPE_ITEM) != 0 &&
                                                      object->belongsTo != nullptr &&
                                                      (object->belongsTo->GetType() & TYPE_SCENE) != 0
                                                : false;
                if (!counts)
                    continue;
                CVector3 at;
                object->GetGlobalCenter(at);
                if ((at - centre).length() < range)
                    ActionSphereList.push_back(object);
            }
        }
    }
    return static_cast<int32_t>(ActionSphereList.size());
}

CBaseObject* CBaseCharacterObject::GetObjectFromActionShere(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= ActionSphereList.size())
        return nullptr;
    return ActionSphereList[static_cast<size_t>(index)];
}

void CBaseCharacterObject::RequestPath(const CVector3& destination, int32_t flags, int32_t range)
{
    Path.clear();
    PathDestination = destination;
    PathFlags = flags;
    PathRange = range;
    PathState = PATHFINDER_WORKING;
    if (gObjectManager && gObjectManager->pathfinder)
        gObjectManager->pathfinder->RequestPath(this);
}

namespace basecharacter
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
} // namespace basecharacter

void CBaseCharacterObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    static_assert(sizeof(PathPoint) == 16, "a saved path point is 16 bytes");
    basecharacter::SerializeCountedArray(file, "PtLn", "PtDt", Path, Name,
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
    basecharacter::SerializeCountedArray(file, "AiWp", "AiWd", BlockingGroups, Name, nullptr);
}

void CBaseCharacterObject::BuildBlockingGroups()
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

bool CBaseCharacterObject::InWalkableArea() const
{
    if (gObjectManager == nullptr || !gObjectManager->pathfinder)
        return false;
    CAIMapLayer* layer = nullptr;
    int32_t column = 0;
    int32_t row = 0;
    return gObjectManager->pathfinder->FindTile(GetWorldPosition(), layer, column, row, -2.0f, 2.0f);
}

void CBaseCharacterObject::AlterPointInRandomDirection(CVector3& point, float distance, bool longest) const
{
    if (gObjectManager && gObjectManager->pathfinder)
        gObjectManager->pathfinder->GetSearch().AlterPointInRandomDirection(point, distance, longest);
}

void CBaseCharacterObject::OnPathFound()
{
    PathState = PATHFINDER_PATH_READY;
    gLua.Play(this, "OnPathFound");
}

void CBaseCharacterObject::CallOnNoPath()
{
    PathState = PATHFINDER_NO_PATH;
    gLua.Play(this, "OnNoPath");
}

void CBaseCharacterObject::OnTargettedByPlayer()
{
    gLua.Play(this, "OnTargettedByPlayer");
}

void CBaseCharacterObject::OnNoLongerTargettedByPlayer()
{
    gLua.Play(this, "OnNoLongerTargettedByPlayer");
}

void CBaseCharacterObject::RememberCutsceneStart()
{
    GetPositionCopy(CutsceneStartPosition);
    GetRotationCopy(CutsceneStartRotation);
}

void CBaseCharacterObject::OnCutsceneBegin()
{
    gLua.Play(this, "OnCutsceneBegin");
}

void CBaseCharacterObject::OnCutsceneEnd()
{
    // The player comes back fully visible, whatever the cutscene's camera faded.
    if (IsPlayerCharacter())
        BlendObject(0.0f, 0.0f, BLEND_FLAG_DOWNTREE, 0xFFFFFFFFu);
    gLua.Play(this, "OnCutsceneEnd");
}

void CBaseCharacterObject::GameUpdate(bool cutsceneActive)
{
    if (IsDead() || IsOnUpdateList == 0 || cutsceneActive)
        return;
    if (gObjectManager != nullptr && this == gObjectManager->PlayerCharacters_first)
        gamehost::Tell(&IGameHost::UpdatePlayerTargetter);
}
