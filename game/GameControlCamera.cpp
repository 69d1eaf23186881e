// The camera side of the player control: camera modes, transitions, effects, the
// third-person player camera and the saved player-control state.
#include "game/GameControl.h"

void CGameControl::UseCutsceneCamera() {}

void CGameControl::UseFreeCameraPlayer()
{
    m_cameraMode = CAMERA_MODE_FREE;
}

void CGameControl::ForgetCameraObject(CBaseObject*) {}

void CGameControl::Serialize(ChunkSaver&) {}
