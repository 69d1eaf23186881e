// CMovementController: what the player control reads of a character's current movement
// controller: its kind, the camera-settings name it asks the scripts for, and whether it
// keeps the player's facing itself.
#pragma once

#include <cstdint>
#include <string>

// Kind ids of the movement controllers the player control tells apart.
constexpr int32_t MOVEMENT_RUN = 1;
constexpr int32_t MOVEMENT_LADDER = 4;
constexpr int32_t MOVEMENT_WALK = 5;
constexpr int32_t MOVEMENT_SNEAK = 6;
constexpr int32_t MOVEMENT_SILENT_KILL = 8;
constexpr int32_t MOVEMENT_ROLL = 9;
constexpr int32_t MOVEMENT_WALLWALK = 10;
constexpr int32_t MOVEMENT_BLOCK = 12;
constexpr int32_t MOVEMENT_MOVE_TO_POINT = 13;
constexpr int32_t MOVEMENT_FENCE = 23;

struct CMovementController
{
    int32_t kindId = 0;
    // Handed to the character's script handler "RequestCamera".
    std::string cameraSettingsName;
    // While set the player control leaves the player facing yaw alone.
    uint8_t ownFacing = 0;
};
