// CCameraSettings: the player control's camera settings record (distances, rotation limits,
// spring speeds, collision and blending options, field-of-view limits, the near plane);
// CCameraSettingsMod, the activate and deactivate times of a camera modification; their
// savegame forms; and the player control's target and actual records.
#pragma once

#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

class ChunkSaver;

// A record made by a script starts all zero. The first 258 bytes are the savegame form
// ("camS"): every field sits at a fixed offset, written little-endian, padding zero.
struct CCameraSettings
{
    uint8_t Reserved0 = 0; // only kept and copied
    int32_t ID = 0;
    int32_t InterpolationType = 0;
    bool Collision = false;
    bool AllowYRotation = false;
    bool AllowXRotation = false;
    float IsometricCameraXRotation = 0.0f;
    float IsometricCameraMinXRotation = 0.0f;
    float IsometricCameraYRotation = 0.0f;
    float IsometricCameraMinYRotation = 0.0f;
    bool IsometricCameraDefaultRotation = false;
    float IsometricCameraDefaultXRotation = 0.0f;
    float IsometricCameraDefaultYRotation = 0.0f;
    // The orbit distance a new game camera starts from.
    float IsometricCameraDistance = 0.0f;
    float IsometricCameraMinDistance = 0.0f;
    float MouseWheelZoomSensitivity = 0.0f;
    bool ZoomControlsXRotation = false;
    bool XRotationControlsZoom = false;
    // Field of view in degrees.
    float CurrentFOV = 0.0f;
    float OldFOV = 0.0f;
    float NearClipPlane = 0.0f;
    float TPPHeight = 0.0f;
    bool DisableCharactersCollidingWithCamera = false;
    float CameraCollisionsDistance = 0.0f;
    float MaxBlendDistance = 0.0f;
    float MinBlendDistance = 0.0f;
    float CameraFwTranslation = 0.0f;
    float CameraLeftTranslation = 0.0f;
    float CameraZRotation = 0.0f;
    float CameraCrouchYTranslation = 0.0f;
    bool EnableCameraCollisions = false;
    float MinCollisionDistance = 0.0f;
    bool BlendObjectsCollidingWithCamera = false;
    float BlendingTime = 0.0f;
    float BlendingValue = 0.0f;
    int32_t TargetingSystem = 0;
    bool MouseControlsFOV = false;
    float MinFOV = 0.0f;
    float MaxFOV = 0.0f;
    CVector3 XRotationTranslation{0.0f, 0.0f, 0.0f};
    float CameraSpeed = 0.0f;
    float CameraSpringSpeedZoom = 0.0f;
    float CameraSpringSpeedUnZoom = 0.0f;
    float forwardDistance = 0.0f;
    float backDistance = 0.0f;
    float BackToDefaultSpeed = 0.0f;
    float ToPlayerDistance = 0.0f;
    float DownLimit = 0.0f;
    float UpLimit = 0.0f;
    float CameraDistance = 0.0f;
    float CameraSpringDistance = 0.0f;
    CVector3 LookAtPoint{0.0f, 0.0f, 0.0f};
    // Not seen by scripts: 1 after the player control's reset, blended with the other three.
    float LookAtPointW = 0.0f;
    float UpDown_Jump_Distance = 0.0f;
    float UpDown_Jump_Time = 0.0f;
    float ChangeCameraTime = 0.0f;
    float YRotationRange = 0.0f;
    float DownToHeadMult = 0.0f;
    float AddXAngle = 0.0f;
    float AddXDistance = 0.0f;
    float AddYDistance = 0.0f;
    float AdditionalYAngle = 0.0f;
    float AdditionalXAngle = 0.0f;
    bool DontUseSectorBox = false;
    bool BlockRotationLimit = false;
    // Kept and copied, never saved.
    uint8_t Reserved258 = 0;

    // Size of the "camS" chunk payload.
    static constexpr size_t kStoredSize = 258;

    // The stored form: every field at its offset, little-endian, padding zero.
    void ToBytes(uint8_t (&out)[kStoredSize]) const;
    // Fills every saved field from the stored form; Reserved258 stays.
    void FromBytes(const uint8_t (&in)[kStoredSize]);
};

// A camera modification's times (seconds); a record made by a script is all zero.
struct CCameraSettingsMod
{
    int32_t Reserved0 = 0; // only kept and copied
    float ActivateTime = 0.0f;
    float DeactivateTime = 0.0f;
    int32_t Reserved12 = 0; // only kept and copied

    static constexpr size_t kStoredSize = 16;
    void ToBytes(uint8_t* out) const;
    void FromBytes(const uint8_t* in);
};

// The player control's held camera modification: a small header and three slots whose
// times start at 0.25 s. `UseCameraModification` fills the last slot. Nothing reads it;
// it is only saved with the player control's state.
struct CCameraModificationBlock
{
    uint8_t Header0 = 0;
    uint8_t Header1 = 0;
    int32_t Header4 = 0;
    uint8_t Header8 = 0;
    CCameraSettingsMod Slots[3] = {{0, 0.25f, 0.25f, 0}, {0, 0.25f, 0.25f, 0}, {0, 0.25f, 0.25f, 0}};

    // Stored as 60 bytes: the header in 12 (bytes at 0 and 1, the 32-bit field at 4, the
    // byte at 8, the rest zero), then the three slots of 16 bytes.
    static constexpr size_t kStoredSize = 60;
    void ToBytes(uint8_t (&out)[kStoredSize]) const;
    void FromBytes(const uint8_t (&in)[kStoredSize]);
};

// What reading a fixed-size chunk found.
enum class StoredChunkResult
{
    Read,    // found with its size; the value was replaced
    Missing, // not in the file; the value stays
    Damaged, // found with another size; logged, the value stays
};

// "camS": the record's 258 stored bytes.
void SaveCameraSettings(ChunkSaver& saver, const CCameraSettings& settings);
StoredChunkResult LoadCameraSettings(ChunkSaver& saver, CCameraSettings& settings);

// Reads a chunk of exactly `size` bytes into `data` (left alone unless the result is
// Read); a chunk of another size logs "<tag> chunk has size N, expected M".
StoredChunkResult ReadFixedSizeChunk(ChunkSaver& saver, const char* tag, void* data, int32_t size);

// The player control's settings it moves towards and those in force; both null while
// there is no player control.
extern CCameraSettings* gTargetCameraSettings;
extern CCameraSettings* gActualCameraSettings;
