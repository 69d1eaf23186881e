// The character's savegame chunks, in their fixed order after the mesh object's: the held
// objects, the PlayerCharacters flag, the member block "bc_1", the NPC action object, the
// path and the wall paths, the Characters list links, the current movement controller and
// weapon action with their own chunks, the aim and the flying block.
//
// Reading checks what it takes: fixed-size chunks of another size are skipped with one logged
// line and leave the state the character had, a missing chunk (a savegame written before the
// chunk existed) leaves it as well, and values that would index past an array are dropped.
#include "characters/BaseCharacterObject.h"

#include "characters/weapons/WeaponAction.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectManager.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace characterpersistence
{
// Bytes of "bc_1", the member block from ShadowBlendMult's reserved lead to
// AutoDisableCharacterDoll.
constexpr int32_t kBlockSize = 425;
constexpr int32_t kFlyingWordAt = 315;

// One direction of the member block: writing puts each member at its offset, reading takes
// it back (all values little-endian, times as tick counts).
struct BlockIo
{
    uint8_t* bytes;
    bool reading;

    void Byte(int32_t at, uint8_t& value) const
    {
        if (reading)
            value = bytes[at];
        else
            bytes[at] = value;
    }
    void SignedByte(int32_t at, int8_t& value) const
    {
        uint8_t raw = static_cast<uint8_t>(value);
        Byte(at, raw);
        value = static_cast<int8_t>(raw);
    }
    void Bytes(int32_t at, uint8_t* values, int32_t count) const
    {
        if (reading)
            std::memcpy(values, bytes + at, static_cast<size_t>(count));
        else
            std::memcpy(bytes + at, values, static_cast<size_t>(count));
    }
    // A value the byte-order helpers put and get.
    template <typename T, typename Put, typename Get> void Value(int32_t at, T& value, Put put, Get get) const
    {
        if (reading)
            value = get(bytes + at);
        else
            put(bytes + at, value);
    }
    void Int(int32_t at, int32_t& value) const { Value(at, value, PutLeI32, GetLeI32); }
    void Float(int32_t at, float& value) const { Value(at, value, PutLeFloat, GetLeFloat); }
    void Vector(int32_t at, CVector3& value) const { Value(at, value, PutLeVector3, GetLeVector3); }
    void Time(int32_t at, CGameTime& value) const
    {
        Value(
            at, value,
            [](uint8_t* out, const CGameTime& time) { PutLe64(out, static_cast<uint64_t>(time.GetTicks())); },
            [](const uint8_t* in) { return CGameTime::FromTicks(static_cast<int64_t>(GetLe64(in))); });
    }
};

// Every member of "bc_1" at its offset; the gaps between them are reserved (zero).
void VisitBlock(const BlockIo& io, CBaseCharacterObject& c)
{
    io.Bytes(0, c.reservedBytes, 3);
    io.Float(3, c.ShadowBlendMult);
    io.Byte(7, c.Dead);
    io.Byte(8, c.Deaf);
    io.Byte(9, c.InfiniteAmmo);
    io.Int(11, c.MovementMode);
    io.Float(15, c.LowerBodyAnimSpeed);
    io.Float(19, c.LowerBodyAnimDirection);
    io.Float(23, c.NoiseRangeMultiplier);
    io.Int(27, c.ChannelAnimSlot[0]);
    io.Int(31, c.ChannelAnimSlot[1]);
    io.Int(35, c.ChannelAnimKind[0]);
    io.Int(39, c.ChannelAnimKind[1]);
    io.Int(43, c.ChannelWords[0]);
    io.Int(47, c.ChannelWords[1]);
    io.Bytes(51, c.reservedBlock, 12);
    io.Time(63, c.MoveStartTime);
    io.Time(71, c.AnimationBlockerEnd);
    io.Time(79, c.NextVisibilityCheckTime);
    io.Time(87, c.NextAttackLOSTime);
    io.Byte(95, c.UseAlternateAimPoint);
    io.Byte(96, c.NoIdleAnim);
    io.Byte(97, c.NoHitAnim);
    io.SignedByte(98, c.PeekSide);
    io.SignedByte(99, c.NextPeekSide);
    io.Float(103, c.StoredMovementSpeed);
    io.Int(107, c.NPCAction);
    io.Time(111, c.NPCActionStart);
    io.Time(119, c.NPCActionEnd);
    io.Time(127, c.NPCActionEventTime);
    io.Time(135, c.AttackEndTime);
    io.Time(143, c.ShootingEndTime);
    io.Time(151, c.LastNoiseTime);
    io.Time(159, c.LastVelocityTime);
    io.Vector(167, c.LastVelocity);
    io.Vector(179, c.ProgressMark);
    io.Byte(191, c.CharacterFlags);
    io.Float(195, c.NPCActionDuration);
    io.Time(199, c.AvoidanceTime);
    io.Time(207, c.NPCAvoidedTime);
    io.Vector(215, c.AvoidanceDirection);
    io.Vector(227, c.MovementDir);
    io.Vector(239, c.SeekTarget);
    io.Vector(251, c.DesiredMovement);
    io.Byte(263, c.MotionFlags);
    io.Vector(267, c.FallStart);
    io.Vector(279, c.BodyTargetVelocity);
    io.Vector(291, c.GroundNormal);
    io.Vector(303, c.CarrierVelocity);
    // The flying block's word only says whether there is one (no address goes into a file);
    // reading leaves the block to the flying chunks.
    if (!io.reading)
        PutLeI32(io.bytes + kFlyingWordAt, c.FlyingParams ? 1 : 0);
    io.Vector(319, c.AlignStartOffset);
    io.Vector(331, c.AlignEndOffset);
    io.Float(343, c.AlignStartYaw);
    io.Float(347, c.AlignTargetYaw);
    io.Byte(351, c.AlignFlags);
    io.Float(355, c.LastNoiseRange);
    io.Vector(359, c.LOSEndDisplacement);
    io.Vector(371, c.LOSStartDisplacement);
    io.Float(383, c.VisibilityRangeMultiplier);
    io.Int(387, c.AIState);
    io.Vector(391, c.PathTarget);
    io.Int(403, c.PathfinderStatus);
    io.Int(407, c.PathRequestParam1);
    io.Int(411, c.PathRequestParam2);
    io.Float(415, c.CollisionHeightTiles);
    io.Float(419, c.CollisionWidthTiles);
    io.Byte(423, c.DollContactAllowed);
    io.Byte(424, c.AutoDisableCharacterDoll);
}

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

// A four-byte id chunk ("mcMd", "acMd"); true when reading found it whole.
bool SerializeId(ChunkSaver& file, const char* tag, int32_t& id, const char* owner)
{
    uint8_t bytes[4];
    PutLeI32(bytes, id);
    if (!SerializeFixedChunk(file, tag, bytes, 4, owner) || file.GetMode() != ChunkSaver::MODE_READ)
        return false;
    id = GetLeI32(bytes);
    return true;
}

// A one-byte flag chunk; true when reading found it whole (the flag then holds 0 or 1).
bool SerializeFlag(ChunkSaver& file, const char* tag, uint8_t& flag, const char* owner)
{
    uint8_t byte = flag;
    if (!SerializeFixedChunk(file, tag, &byte, 1, owner) || file.GetMode() != ChunkSaver::MODE_READ)
        return false;
    flag = byte != 0 ? 1 : 0;
    return true;
}
} // namespace characterpersistence

void CBaseCharacterObject::SerializeMemberBlock(const char* owner)
{
    using namespace characterpersistence;
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    uint8_t block[kBlockSize] = {};
    VisitBlock(BlockIo{block, false}, *this);
    if (!SerializeFixedChunk(file, "bc_1", block, kBlockSize, owner) || !reading)
        return;
    VisitBlock(BlockIo{block, true}, *this);
    // The channels' slots index the template's slot array: a slot it does not have (another
    // template, or a damaged file) would send the legs' phase lookup past it.
    const CMeshTemplate* meshTemplate = GetMeshTemplate();
    const int32_t slotCount = meshTemplate != nullptr ? meshTemplate->GetAnimationSlots().GetCount() : 0;
    for (int32_t& slot : ChannelAnimSlot)
    {
        if (slot >= -1 && slot < slotCount)
            continue;
        ConsolePrint(COLOR_RED, "%s: saved animation slot %d is not one of the template's %d; none taken\n",
                     owner, slot, slotCount);
        slot = -1;
    }
}

void CBaseCharacterObject::SerializeCharactersLinks(const char* owner)
{
    using namespace characterpersistence;
    ChunkSaver& file = gChunkSaver;
    uint8_t listed = IsOnCharactersList;
    const bool found = SerializeFlag(file, "^Ch1", listed, owner);
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        if (listed)
        {
            file.SerializeObjectRef("^Ch2", reinterpret_cast<CBaseObject**>(&Characters_next));
            file.SerializeObjectRef("^Ch3", reinterpret_cast<CBaseObject**>(&Characters_prev));
        }
        return;
    }
    if (!found)
        return;
    // The links are the saved ones, turned into objects once the whole savegame is read; the
    // manager's check after the load rebuilds the list from the members' flags when they do
    // not make one list (a link to a character the savegame lacks). Whatever list the
    // character was on before is left first, so no live neighbour keeps pointing at it.
    if (gObjectManager != nullptr)
        RemoveFromCharactersList(*gObjectManager, this);
    Characters_next = nullptr;
    Characters_prev = nullptr;
    IsOnCharactersList = listed;
    if (listed)
    {
        file.SerializeObjectRef("^Ch2", reinterpret_cast<CBaseObject**>(&Characters_next));
        file.SerializeObjectRef("^Ch3", reinterpret_cast<CBaseObject**>(&Characters_prev));
    }
}

void CBaseCharacterObject::ReinstatePlayerAfterReading(bool playerFound, bool player)
{
    if (playerFound && gObjectManager != nullptr)
    {
        // Off whatever PlayerCharacters place the character had; a player character is
        // filed again at the end, with its controllers and weapon actions made afresh for the
        // saved ones to be read into.
        RemoveFromPlayerCharactersList(*gObjectManager, this);
        PlayerCharacters_prev = nullptr;
        PlayerCharacters_next = nullptr;
        IsOnPlayerCharactersList = 0;
        if (player)
        {
            AddToPlayerCharactersList(*gObjectManager, this);
            CreateMovementControllers();
            CreateWeaponActions();
        }
    }
}

void CBaseCharacterObject::SerializeCurrentMovementController(const char* owner)
{
    using namespace characterpersistence;
    ChunkSaver& file = gChunkSaver;
    int32_t controllerId = CurrentMovementController != nullptr ? CurrentMovementController->id : -1;
    const bool found = SerializeId(file, "mcMd", controllerId, owner);
    if (file.GetMode() != ChunkSaver::MODE_READ)
    {
        if (CurrentMovementController != nullptr)
            CurrentMovementController->Serialize();
        return;
    }
    // Whatever the savegame holds, the next collision-mode request is applied again, as
    // after reading a controller's chunks.
    gMovementPhysicsState.collisionMode = -1;
    // No id saved (none, or a damaged chunk): the controller made at the start stays, and the
    // chunks that follow are not its own.
    if (!found || controllerId < 0)
        return;
    CMovementController* saved = FindMovementController(controllerId);
    if (saved == nullptr)
    {
        // Another kind of character saved it: its chunks would not fit the current one.
        ConsolePrint(COLOR_RED, "%s: the saved movement controller %d is not one of its own; the current one stays\n",
                     owner, controllerId);
        return;
    }
    // The saved controller is current as it was: no switch, no script event, no entering.
    CurrentMovementController = saved;
    saved->Serialize();
}

void CBaseCharacterObject::Serialize(int32_t phase)
{
    using namespace characterpersistence;
    CSceneCharacter::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    const std::string ownerText = std::string("Character ") + Name;
    const char* owner = ownerText.c_str();

    file.SerializeObjectHandle("CuWe", CurrentWeapon);
    file.SerializeObjectHandle("LhIt", LeftHandItem);
    file.SerializeObjectHandle("RhIt", RightHandItem);
    file.SerializeObjectHandle("ShLd", ShieldObject);
    uint8_t player = IsOnPlayerCharactersList;
    const bool playerFound = SerializeFlag(file, "PLYR", player, owner);
    // New controllers reset the animation channels: they are made before the saved members
    // are read, so the channels come back as saved.
    if (reading)
        ReinstatePlayerAfterReading(playerFound, player != 0);
    SerializeMemberBlock(owner);
    file.SerializeObjectHandle("NPAo", NPCActionObject);

    static_assert(sizeof(PathPoint) == 16, "a saved path point is 16 bytes");
    SerializeCountedArray(file, "PtLn", "PtDt", PathPoints, Name,
                          [&]()
                          {
                              uint8_t queued = IsOnPathfinderQueue;
                              file.Process(ChunkSaver::OP_WHOLE, "NPcl", 1, &queued);
                              if (!reading)
                                  return;
                              // The flag is never copied alone: it must say whether the queue
                              // holds the character, or a later cancel would unlink a character
                              // that no queue holds. A queued character asks again, so the
                              // queue is rebuilt in load order.
                              CPathfinder* pathfinder = ScenePathfinder();
                              if (pathfinder == nullptr)
                                  return;
                              if (queued)
                                  pathfinder->RequestPath(this);
                              else
                                  pathfinder->CancelPathRequest(this);
                          });
    SerializeCountedArray(file, "AiWp", "AiWd", AIWallPaths, Name, nullptr);
    SerializeCharactersLinks(owner);

    if (reading && !TestClass("NoPhysics") && !TestClass("CutsceneOnly"))
        CreatePhysics(false);

    SerializeCurrentMovementController(owner);

    int32_t actionId = CurrentWeaponAction != nullptr ? CurrentWeaponAction->ActionId : -1;
    if (SerializeId(file, "acMd", actionId, owner))
        CurrentWeaponAction = actionId < 0 ? nullptr : FindWeaponAction(actionId);
    if (CurrentWeaponAction != nullptr)
        CurrentWeaponAction->Serialize(file.GetMode());

    SerializeAimingState(owner);
    SerializeFlyingParams();
}
