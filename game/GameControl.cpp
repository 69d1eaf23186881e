// The player control: the frame-input record, the control step that drives the player
// character or the player's vehicle, the vehicle operations, the per-scene reset and the
// control fields of the saved player-control state.
#include "game/GameControl.h"

#include "characters/BaseCharacterObject.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "game/Game.h"
#include "game/GameControlFields.h"
#include "movement/MovementController.h"
#include "movement/VehicleObject.h"
#include "scene/Camera.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "scene/SceneIterator.h"
#include "script/LuaSystem.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace gamecontrol
{
// The search radius of FindNearestVehicle when none is given.
constexpr float kVehicleSearchRange = 1000.0f;

// Movement controllers that turn the character themselves: the control step leaves the
// character's rotation alone while one of them is current (tested in this order).
constexpr int32_t kSelfTurningKinds[] = {
    MM_CLIMB, MM_WALL_WALK,     MM_TOPOINT, MM_TAKEHEALTH,     MM_SILENTKILL,
    MM_BLOCK, MM_TUNEL_JUMP_IN, MM_ROLL,    MM_TUNEL_JUMP_OUT, MM_PLACEOBJECT,
    MM_FENCE, MM_FENCE_JUMP,    MM_PIPES,   MM_FALL,           MM_PLACEOBJECTLOW,
};

// The character is looked up again on each call and not kept, so callers must test for null: there
// may be no object manager or no player character.
CBaseCharacterObject* PlayerCharacter()
{
    return gObjectManager ? AsBaseCharacter(gObjectManager->PlayerCharacters_first) : nullptr;
}

// Offsets of the control fields in the 1016-byte and 40-byte "gcon" blocks.
constexpr size_t kLatchedRotation = 4;
// The offsets are part of the saved format, so moving one makes existing saves read wrongly. The
// latched rotation takes three floats from 4 to 15, which puts this byte at 16.
constexpr size_t kLatched = 16;
constexpr size_t kLatchValid = 17;
constexpr size_t kLatchedYawStep = 20;
constexpr size_t kPlayerFacingYaw = 24;
constexpr size_t kForceObjectBlending = 48;
constexpr size_t kCameraModification = 96;
constexpr size_t kInputLocked = 937;
constexpr size_t kMouseWheelValue = 968;
constexpr size_t kMouseSensitivity = 972;
constexpr size_t kSpecialCameraMode = 984;
constexpr size_t kSpecialCameraModeParam = 985;
constexpr size_t kDoubleTapDirection = 1008;

// These count from the start of the 40-byte block, so they may equal offsets in the larger one.
// The last float starts at 36 and ends exactly at 40.
constexpr size_t kVehicleView = 4;
constexpr size_t kSteeringOverride = 8;
constexpr size_t kThrottleLock = 9;
constexpr size_t kAutomaticBrake = 10;
constexpr size_t kSteeringOverrideValue = 28;
constexpr size_t kSecondOverrideValue = 32;
constexpr size_t kThirdOverrideValue = 36;

} // namespace gamecontrol

CGameControl::CGameControl()
{
    // Construction and the scene reset share one set of starting values; a new field needs its
    // start value there.
    ResetControlState();
}

CGameControl::~CGameControl()
{
    gLua.RemoveMate(this, "CGameControl");
    m_targetter.Reset();
}

// --- The control step ------------------------------------------------------------------------

void CGameControl::ProcessPlayerControl()
{
    if (gCurrentCamera == nullptr)
        return;
    // A vehicle from a savegame must be taken first, or this step would drive the character
    // instead.
    TakeLoadedVehicle();
    if (m_playerVehicle != nullptr)
        ControlVehicle();
    else
        ControlCharacter();
    // The camera is updated before the code below reads its yaw, so the character faces where this
    // step's camera looks.
    UpdateCamera();

    CBaseCharacterObject* player = gamecontrol::PlayerCharacter();
    if (player == nullptr || (m_cameraMode != CAMERA_MODE_FREE && m_cameraMode != CAMERA_MODE_FPS))
        return;
    CMovementController* controller = player->CurrentMovementController;
    // While the controller holds its heading, the last facing yaw stays in force. Otherwise it is
    // the camera's yaw less half a turn: a camera at 180 looks along positive z, which is a
    // character yaw of 0.
    if (controller == nullptr || !controller->headingHold)
        m_playerFacingYaw = gCurrentCamera->camRotation.y - 180.0f;
    // Without a controller the facing yaw has been updated, but the character is not turned.
    if (controller == nullptr)
        return;
    for (int32_t kind : gamecontrol::kSelfTurningKinds)
    {
        if (player->TestMovementCtrl(kind))
            return;
    }
    const CVector3 rotation(0.0f, m_playerFacingYaw, 0.0f);
    player->SetRotation(rotation);
    // The physics doll gets the same rotation so that it and the character do not drift apart.
    if (player->physicsDoll != nullptr)
        player->physicsDoll->SetRotation(rotation, false);
}

void CGameControl::ControlCharacter()
{
    CBaseCharacterObject* player = gamecontrol::PlayerCharacter();
    if (player == nullptr)
        return;
    const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
    if (debugFeel != nullptr && debugFeel->Force_freelook != 0)
        return;

    // These starting values serve the other camera modes: the raw move input with the character's
    // own angles.
    CVector3 move = m_moveInput;
    int32_t flags = static_cast<int32_t>(m_actionFlags);
    CVector3 rotation;
    player->GetRotationCopy(rotation);
    float firstAngle = rotation.x;
    float secondAngle = rotation.y;
    if ((m_cameraMode == CAMERA_MODE_FREE || m_cameraMode == CAMERA_MODE_FPS) && gCurrentCamera != nullptr)
    {
        // Camera-relative: the keys say which way, the camera's ground forward says where.
        if (m_moveInput.z < 0.0f)
            flags |= 1;
        else if (m_moveInput.z > 0.0f)
            flags |= 2;
        // The key bits are added to the action flags already there. Negative z with positive x,
        // for instance, adds 1 and 8, which makes 9.
        if (m_moveInput.x < 0.0f)
            flags |= 4;
        else if (m_moveInput.x > 0.0f)
            flags |= 8;
        const float yaw = gCurrentCamera->camRotation.y;
        const float radians = yaw * kDegreesToRadians;
        // A unit vector on the ground: a camera yaw of 180 gives (0, 0, 1), and 90 gives (-1, 0,
        // 0).
        move = CVector3(-std::sin(radians), 0.0f, -std::cos(radians));
        // The turn from the character's facing to the camera's: camera 200 and character 0 give
        // 20, and an aligned pair gives 0. It is not wrapped, so it can exceed half a turn.
        firstAngle = yaw - (rotation.y + 180.0f);
        secondAngle = 0.0f;
    }
    player->ControlPlayerAction(m_actionCode);
    player->ControlPlayerMovement(move, firstAngle, secondAngle, flags);
}

void CGameControl::ControlVehicle()
{
    // Callers such as LockVehicleControl call this without checking for a vehicle first.
    if (m_playerVehicle == nullptr)
        return;
    float x = m_moveInput.x;
    const float y = m_moveInput.y;
    float z = m_moveInput.z;
    bool brake = false;
    // The override replaces only the steering; throttle and hand brake still follow the player.
    if (m_steeringOverride)
        x = m_steeringOverrideValue;
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    if (feel != nullptr && gGame.IsGameKeyPressed(feel->Hand_brake_key))
        brake = true;
    // The lock discards the player's throttle, and the automatic brake acts only under it. The
    // hand brake key keeps working in either case.
    if (m_throttleLock)
    {
        z = 0.0f;
        if (m_automaticBrake)
        {
            // Stop the vehicle: drive against its speed, hold it once it stands.
            const float speed = m_playerVehicle->GetVehicleVelocity();
            // A positive z works against a positive speed: 5 gives z = 1, -5 gives z = -1, and 0.5
            // falls in the dead band and sets the brake. Without that band the vehicle would rock
            // back and forth around zero.
            if (speed > 1.0f)
                z = 1.0f;
            else if (speed < -1.0f)
                z = -1.0f;
            else
                brake = true;
        }
    }
    m_playerVehicle->SetControlInput(x, y, z, brake ? 1.0f : 0.0f);
}

// --- Frame input -----------------------------------------------------------------------------

void CGameControl::ClearFrameInput()
{
    // Only the collected input goes back to zero; camera mode, locks and override values are left
    // as they are.
    m_keyPitchStep = 0.0f;
    m_keyYawStep = 0.0f;
    m_mousePitchStep = 0.0f;
    m_mouseYawStep = 0.0f;
    m_moveInput = CVector3(0.0f, 0.0f, 0.0f);
    m_actionFlags = 0;
    m_actionCode = 0;
}

void CGameControl::ShiftVehicleGear(int32_t step)
{
    // Going through GetPlayerVehicle also reaches a vehicle that has just been loaded; with none
    // the step is ignored.
    if (CVehicleObject* vehicle = GetPlayerVehicle())
        vehicle->ChangeGear(step);
}

// --- Reset -----------------------------------------------------------------------------------

void CGameControl::ResetControlState()
{
    m_cameraMode = CAMERA_MODE_FREE;
    m_mouseLook = 0;
    ForceObjectBlending = false;
    m_mouseWheelValue = 0.0f;
    m_mouseSensitivityMultiplier = 1.0f;
    m_inputLocked = 0;

    // The camera side resets its effects, settings records and third-person state.
    ResetCameraState();

    m_specialCameraMode = 0;
    m_specialCameraModeParam = 0;
    // The constructor comes through here too, so the old pointers are overwritten and not
    // followed.
    m_playerVehicle = nullptr;
    m_loadedPlayerVehicle = nullptr;
    // Cleared together with the loaded pointer; if the flag stayed set, the next TakeLoadedVehicle
    // would replace the player's vehicle once more.
    m_playerVehicleLoading = 0;
    m_vehicleView = 0;
    m_latched = 0;
    m_latchValid = 0;
    m_latchedRotation = CVector3(0.0f, 0.0f, 0.0f);
    m_latchedYawStep = 0.0f;
    m_playerFacingYaw = 0.0f;
    m_targetSelected = 0;
    m_steeringOverride = 0;
    m_throttleLock = 0;
    m_automaticBrake = 0;
    m_steeringOverrideValue = 0.0f;
    m_secondOverrideValue = 0.0f;
    m_thirdOverrideValue = 0.0f;
    ControlVehicle();
    m_doubleTapDirection = 0;

    m_targetter.Reset();
    ClearFrameInput();
}

void CGameControl::UseCameraModification(const CCameraSettingsMod& modification)
{
    // The slot is replaced as a whole. The record it belongs to is saved with the control fields,
    // so the change survives a savegame.
    m_cameraModification.Slots[2] = modification;
}

// --- Vehicles --------------------------------------------------------------------------------

CVehicleObject* CGameControl::FindNearestVehicle(CBaseCharacterObject* character, float range)
{
    if (character == nullptr)
        return nullptr;
    // Zero and negative ranges select the default, which is why SetPlayerVehicle passes -1.
    const float radius = range > 0.0f ? range : gamecontrol::kVehicleSearchRange;
    const Matrix& from = character->renderMatrix;
    const CVector3 origin(from.m[3][0], from.m[3][1], from.m[3][2]);
    CVehicleObject* nearest = nullptr;
    // The best distance starts at the search radius, so one comparison both limits the range and
    // finds the minimum. With 1000 and vehicles at 400, 250 and 300, it falls to 400, then 250,
    // and 300 is refused.
    float best = radius;
    CSceneIterator walk(CSceneIterator::kWalkAll);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
    {
        // The type bit rules out other objects cheaply before the costlier dynamic_cast.
        if ((object->GetType() & TYPE_VEHICLE) == 0)
            continue;
        auto* vehicle = dynamic_cast<CVehicleObject*>(object);
        if (vehicle == nullptr || !vehicle->AllowsPlayerControl())
            continue;
        const Matrix& at = vehicle->renderMatrix;
        const CVector3 offset(at.m[3][0] - origin.x, at.m[3][1] - origin.y, at.m[3][2] - origin.z);
        const float distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        // Of equal distances the one met last wins.
        if (distance <= best)
        {
            best = distance;
            nearest = vehicle;
        }
    }
    return nearest;
}

void CGameControl::SetPlayerVehicle(CVehicleObject* vehicle)
{
    TakeLoadedVehicle();
    CBaseCharacterObject* player = gamecontrol::PlayerCharacter();
    // The call works as a switch: while a vehicle is driven it only releases that one, even if
    // another was passed in. Changing vehicles takes two calls.
    if (m_playerVehicle != nullptr)
    {
        CVehicleObject* driven = m_playerVehicle;
        driven->SetPlayerControlled(false);
        if (player != nullptr)
            ConsolePrint(COLOR_WHITE, "Character %s lost control over vehicle %s,\n", player->Name,
                         driven->Name);
        UseFreeCameraPlayer();
        m_playerVehicle = nullptr;
        return;
    }
    // A null vehicle asks for the nearest one around the player; without a player there is nowhere
    // to search from, and the message below follows.
    if (vehicle == nullptr && player != nullptr)
        vehicle = FindNearestVehicle(player, -1.0f);
    if (vehicle == nullptr)
    {
        ConsolePrint(COLOR_RED, "%s", "Can't find vehicle, to take control over it");
        return;
    }
    m_playerVehicle = vehicle;
    if (player != nullptr)
        ConsolePrint(COLOR_WHITE, "Character %s take control over vehicle %s.\n", player->Name,
                     vehicle->Name);
    vehicle->SetPlayerControlled(true);
    // Hands over the view chosen through SetVehicleView, which may have been called before there
    // was a vehicle.
    vehicle->cameraView = m_vehicleView;
    if (gCurrentCamera != nullptr)
    {
        // The vehicle's camera is started with the current eye and pivot, so these are read before
        // the mode changes.
        CVector3 eye;
        gCurrentCamera->GetViewPoint(eye);
        vehicle->StartPlayerCamera(eye, CVector3(gCurrentCamera->camPosition));
    }
    // This test needs the old camera mode, so it must stay ahead of the assignment below.
    if (m_cameraMode == CAMERA_MODE_FREE && player != nullptr)
        player->BlendObject(0.0f, 0.0f, 3, 0xFFFFFFFFu);
    m_cameraMode = CAMERA_MODE_VEHICLE;
    // Locks and override values from an earlier vehicle must not carry over to this one.
    m_steeringOverride = 0;
    m_throttleLock = 0;
    m_automaticBrake = 0;
    m_steeringOverrideValue = 0.0f;
    m_secondOverrideValue = 0.0f;
    m_thirdOverrideValue = 0.0f;
    // Passes the present input on at once instead of waiting for the next control step.
    ControlVehicle();
}

CVehicleObject* CGameControl::GetPlayerVehicle()
{
    // Code that needs the vehicle should come through here: right after loading, the member itself
    // is still null.
    TakeLoadedVehicle();
    return m_playerVehicle;
}

void CGameControl::SetVehicleView(int32_t view)
{
    // Stored even without a vehicle, so that the next one taken over starts with it.
    m_vehicleView = view;
    if (CVehicleObject* vehicle = GetPlayerVehicle())
        vehicle->cameraView = view;
}

void CGameControl::LockVehicleControl(bool steer, bool throttle, bool brake)
{
    TakeLoadedVehicle();
    m_steeringOverride = steer ? 1 : 0;
    m_throttleLock = throttle ? 1 : 0;
    m_automaticBrake = brake ? 1 : 0;
    // The values restart at zero, so OverrideVehicleControl has to be called after this. Until
    // then a steering lock holds the wheel at 0.
    m_steeringOverrideValue = 0.0f;
    m_secondOverrideValue = 0.0f;
    m_thirdOverrideValue = 0.0f;
    ControlVehicle();
}

void CGameControl::OverrideVehicleControl(float a, float b, float c)
{
    if (GetPlayerVehicle() == nullptr)
        return;
    // This value reaches the vehicle only while the steering lock from LockVehicleControl is on.
    m_steeringOverrideValue = a;
    m_secondOverrideValue = c;
    m_thirdOverrideValue = b;
    ControlVehicle();
}

void CGameControl::ResetVehicleCamera()
{
    if (CVehicleObject* vehicle = GetPlayerVehicle())
        vehicle->ResetCamera();
}

void CGameControl::TakeLoadedVehicle()
{
    if (!m_playerVehicleLoading)
        return;
    // The flag makes this happen once per load. A saved reference to no vehicle arrives as null,
    // and the cast below leaves it null.
    m_playerVehicleLoading = 0;
    // A reference to an object of another class is dropped rather than driven.
    m_playerVehicle = dynamic_cast<CVehicleObject*>(m_loadedPlayerVehicle);
    m_loadedPlayerVehicle = nullptr;
}

// --- Deletion --------------------------------------------------------------------------------

void CGameControl::OnObjectDeleted(CBaseObject* object)
{
    if (object == nullptr)
        return;
    // The targetter forgets the object first: a focused object still hears "OnLooseFocus".
    m_targetter.InvalidateObject(object);
    // A loaded vehicle can be deleted before the control has taken it; without this,
    // TakeLoadedVehicle would cast a pointer to a dead object.
    if (m_playerVehicleLoading && m_loadedPlayerVehicle == object)
    {
        m_loadedPlayerVehicle = nullptr;
        m_playerVehicleLoading = 0;
    }
    if (m_playerVehicle != nullptr && static_cast<CBaseObject*>(m_playerVehicle) == object)
    {
        // The vehicle is still called here, so this function must run before the object is
        // destroyed. The pointer is cleared before the camera switch, which then finds no trace of
        // the dying vehicle in it.
        m_playerVehicle->SetPlayerControlled(false);
        m_playerVehicle = nullptr;
        UseFreeCameraPlayer();
    }
    ForgetCameraObject(object);
}

// --- Saved state -----------------------------------------------------------------------------

template <typename Self, typename Io> void CGameControl::VisitControlFields(Self& self, Io& io)
{
    using namespace gamecontrol;
    // The 1016-byte block (false) and the 40-byte block (true).
    io.Float(false, kLatchedRotation, self.m_latchedRotation.x);
    // One list serves both saving and loading, so a field added here is handled in both
    // directions. Each entry names its own offset, so the order of the lines does not matter.
    io.Float(false, kLatchedRotation + 4, self.m_latchedRotation.y);
    io.Float(false, kLatchedRotation + 8, self.m_latchedRotation.z);
    io.Byte(false, kLatched, self.m_latched);
    io.Byte(false, kLatchValid, self.m_latchValid);
    io.Float(false, kLatchedYawStep, self.m_latchedYawStep);
    io.Float(false, kPlayerFacingYaw, self.m_playerFacingYaw);
    io.Flag(false, kForceObjectBlending, self.ForceObjectBlending);
    io.Modification(false, kCameraModification, self.m_cameraModification);
    io.Byte(false, kInputLocked, self.m_inputLocked);
    io.Float(false, kMouseWheelValue, self.m_mouseWheelValue);
    io.Float(false, kMouseSensitivity, self.m_mouseSensitivityMultiplier);
    io.Byte(false, kSpecialCameraMode, self.m_specialCameraMode);
    io.Byte(false, kSpecialCameraModeParam, self.m_specialCameraModeParam);
    io.U32(false, kDoubleTapDirection, self.m_doubleTapDirection);

    // From here on the first argument selects the 40-byte block.
    io.I32(true, kVehicleView, self.m_vehicleView);
    io.Byte(true, kSteeringOverride, self.m_steeringOverride);
    io.Byte(true, kThrottleLock, self.m_throttleLock);
    io.Byte(true, kAutomaticBrake, self.m_automaticBrake);
    io.Float(true, kSteeringOverrideValue, self.m_steeringOverrideValue);
    io.Float(true, kSecondOverrideValue, self.m_secondOverrideValue);
    io.Float(true, kThirdOverrideValue, self.m_thirdOverrideValue);
}

void CGameControl::PackControlFields(uint8_t* block2, uint8_t* block3) const
{
    // Both blocks are required, and nothing is written if either is null. Their sizes are not
    // checked here, so the caller must supply the full 1016 and 40 bytes.
    if (block2 == nullptr || block3 == nullptr)
        return;
    gamecontrol::FieldWriter writer{block2, block3};
    VisitControlFields(*this, writer);
}

void CGameControl::UnpackControlFields(const uint8_t* block2, const uint8_t* block3)
{
    if (block2 == nullptr || block3 == nullptr)
        return;
    // Values are taken over as stored, without range checks, and the vehicle is not told; its
    // input follows at the next ControlVehicle.
    gamecontrol::FieldReader reader{block2, block3};
    VisitControlFields(*this, reader);
}

void CGameControl::SerializePlayerVehicle(ChunkSaver& saver)
{
    if (saver.GetMode() == ChunkSaver::MODE_WRITE)
    {
        // Saving soon after loading would otherwise write an empty reference, because the loaded
        // vehicle has not been taken yet.
        TakeLoadedVehicle();
        CBaseObject* vehicle = m_playerVehicle;
        saver.SerializeObjectRef("$Vel", &vehicle);
        return;
    }
    // In modes other than reading and writing the state stays untouched.
    if (saver.GetMode() != ChunkSaver::MODE_READ)
        return;
    // The id becomes a pointer once every object of the savegame exists; the control takes
    // it at its next use.
    m_playerVehicle = nullptr;
    m_loadedPlayerVehicle = nullptr;
    m_playerVehicleLoading = 1;
    // The saver gets the address of the member, not of a local as when writing, because the
    // pointer is filled in later. This object must therefore stay in place until then.
    saver.SerializeObjectRef("$Vel", &m_loadedPlayerVehicle);
}
