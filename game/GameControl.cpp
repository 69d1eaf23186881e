// The player control's frame-input record and its per-scene reset.
#include "game/GameControl.h"

CGameControl::CGameControl()
{
    ResetControlState();
}

void CGameControl::ProcessPlayerControl()
{
    // The control step reads the frame input; the player and camera modes that consume it
    // build on this record.
}

void CGameControl::ClearFrameInput()
{
    m_keyPitchStep = 0.0f;
    m_keyYawStep = 0.0f;
    m_mousePitchStep = 0.0f;
    m_mouseYawStep = 0.0f;
    m_moveInput = CVector3(0.0f, 0.0f, 0.0f);
    m_actionFlags = 0;
    m_actionCode = 0;
}

void CGameControl::ResetControlState()
{
    m_cameraMode = CAMERA_MODE_FREE;
    m_mouseLook = 0;
    m_mouseWheelValue = 0.0f;
    m_mouseSensitivityMultiplier = 1.0f;
    // ---- camera side
    ResetCameraState();
    // ---- end of camera side
}

void CGameControl::OnObjectDeleted(CBaseObject* object)
{
    ForgetCameraObject(object);
}

void CGameControl::PackControlFields(uint8_t*, uint8_t*) const {}

void CGameControl::UnpackControlFields(const uint8_t*, const uint8_t*) {}

void CGameControl::SerializePlayerVehicle(ChunkSaver&) {}
