// CMovementController: the base of a character's movement controllers. What every kind
// holds that the player control and the camera read: the kind id, the kind's name (also
// the camera-settings name handed to the character's script handler "RequestCamera"), the
// own-facing flag and the movement vector the character hands over each frame.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CBaseCharacterObject;

// Kind ids of the movement controllers.
constexpr int32_t MOVEMENT_RUN = 1;
constexpr int32_t MOVEMENT_JUMP_RUN = 2;
constexpr int32_t MOVEMENT_JUMP_WALK = 3;
constexpr int32_t MOVEMENT_LADDER = 4;
constexpr int32_t MOVEMENT_WALK = 5;
constexpr int32_t MOVEMENT_SNEAK = 6;
constexpr int32_t MOVEMENT_SILENT_KILL = 8;
constexpr int32_t MOVEMENT_ROLL = 9;
constexpr int32_t MOVEMENT_WALL_WALK = 10;
constexpr int32_t MOVEMENT_BLOCK_ACTION = 11;
constexpr int32_t MOVEMENT_BLOCK = 12;
constexpr int32_t MOVEMENT_MOVE_TO_POINT = 13;
constexpr int32_t MOVEMENT_TAKE_HEALTH = 18;
constexpr int32_t MOVEMENT_PLACE_OBJECT = 21;
constexpr int32_t MOVEMENT_PLACE_OBJECT_LOW = 22;
constexpr int32_t MOVEMENT_FENCE = 23;
constexpr int32_t MOVEMENT_FENCE_JUMP = 24;
constexpr int32_t MOVEMENT_TELEPORT = 25;
constexpr int32_t MOVEMENT_SELECT_TARGET = 26;
constexpr int32_t MOVEMENT_PIPES = 28;
constexpr int32_t MOVEMENT_FALL = 29;

class CMovementController
{
public:
    // A search key: no owner.
    CMovementController() = default;
    CMovementController(CBaseCharacterObject* controllerOwner, int32_t kindId, const char* kindName)
        : owner(controllerOwner), name(kindName), id(kindId)
    {
    }
    virtual ~CMovementController() = default;
    CMovementController(const CMovementController&) = delete;
    CMovementController& operator=(const CMovementController&) = delete;

    // Whether the current pose allows firing; only the wall controller has such poses.
    virtual bool IsShootingPose() const { return false; }

    // While set on the current controller, the player control leaves the player facing yaw
    // alone (the controller turns the character itself).
    uint8_t ownFacing = 0;
    // The movement vector the character handed over this frame.
    CVector3 desiredMove{0.0f, 0.0f, 0.0f};
    // The character that owns the controller (null only in a search key).
    CBaseCharacterObject* owner = nullptr;
    // The kind's name, a static string; also the camera-settings name the player camera
    // asks the character's scripts for.
    const char* name = "";
    int32_t id = 0;
};
