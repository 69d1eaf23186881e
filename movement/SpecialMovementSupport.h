// What the special movement controllers share: the game time, the animation start, the aim
// dropped as a movement starts, the yaw of a ladder frame and the saved object handles.
#pragma once

#include "characters/BaseCharacterObject.h"
#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "core/NamePool.h"
#include "files/ChunkSaver.h"
#include "movement/MovementController.h"
#include "scene/ObjectLink.h"

#include <cstdint>

namespace specialmovement
{
inline CGameTime Now()
{
    return gGlobalTimer.GetGameTime();
}

// Starts the animation of the kind on the channels of the mask, now, with the current weapon
// set at weight 1 and the slot's own blend times; the longest length started.
inline float PlayKind(CBaseCharacterObject* owner, int32_t mask, int32_t kind, uint32_t flags)
{
    if (owner == nullptr)
        return 0.0f;
    return owner->PlayAnimationKind(mask, kind, flags, gNoneNameId, -1, nullptr, 0.0f, 1.0f, -1.0f, -1.0f);
}

// A start that takes the owner out of aiming: idle targeting stopped (its channels and the
// scripts told), then the owner's targetting mode cleared over blendSeconds. False when a
// script on the way left the controller no longer its owner's current one: the caller then
// touches nothing more.
inline bool DropAimForStart(CMovementController& controller, const CControllerWatch& watch,
                            float blendSeconds)
{
    controller.StopIdleTargeting(true, true);
    if (!watch.StillCurrent())
        return false;
    watch.Character()->SetTargettingMode("", blendSeconds);
    return watch.StillCurrent();
}

inline CVector3 Translation(const Matrix& frame)
{
    return CVector3(frame.m[3][0], frame.m[3][1], frame.m[3][2]);
}

// The owner's yaw in degrees (its facing about the vertical axis).
inline float OwnerYaw(const CBaseCharacterObject* owner)
{
    CVector3 rotation(0.0f, 0.0f, 0.0f);
    if (owner != nullptr)
        owner->GetRotationCopy(rotation);
    return rotation.y;
}

// The three angles (degrees, each in [0, 360)) of a frame's rotation: its rows normalised,
// a mirrored frame turned right-handed, and a roll of 180 turned over; the second angle is
// the frame's yaw.
CVector3 FrameAngles(const Matrix& frame);
inline float FrameYaw(const Matrix& frame)
{
    return FrameAngles(frame).y;
}
// Three angles (degrees) with a roll of 180 turned over and each brought into [0, 360).
CVector3 TidyAngles(const CVector3& angles);

// An object handle in the chunk file's direction; on reading, the id the savegame named
// (-1 for none or a missing chunk). The link itself is filled when the savegame's objects
// are joined up, after every object has been read.
inline int32_t SerializeHandleKeepingId(const char* tag, CObjectPointer& link)
{
    CDynArray<ChunkFixup>& fixups = gChunkSaver.GetFixups();
    const int32_t before = fixups.GetCount();
    gChunkSaver.SerializeObjectHandle(tag, link);
    if (gChunkSaver.GetMode() != ChunkSaver::MODE_READ || fixups.GetCount() <= before)
        return -1;
    return fixups[fixups.GetCount() - 1].id;
}

// A link a loaded savegame named whose object did not come back: logged once (naming the
// kind and what the link held) and left empty; the id is forgotten either way.
inline void CheckLoadedLink(int32_t& loadedId, const CObjectPointer& link, const char* kind, const char* what)
{
    if (loadedId >= 0 && link.GetTarget() == nullptr)
        ConsolePrint("%s: the saved %s (object %d) no longer exists; going on without it\n", kind, what,
                     loadedId);
    loadedId = -1;
}
} // namespace specialmovement
