// The player control's entry for the ski cameras: their views reach the current game
// camera through the simple camera of the game's player control.
#include "game/GameControl.h"

#include "game/Game.h"
#include "ski/SkiCamera.h"

namespace
{
void GameSimpleCameraSink(const CVector3& from, const CVector3& to, float fov, float roll, float distance)
{
    if (CGameControl* control = gGame.GetControl())
        control->UseSimpleCamera(from, to, fov, roll, distance);
}
} // namespace

// The ski cameras' form: the camera stands `distance` along the view direction from `from`.
void CGameControl::UseSimpleCamera(const CVector3& from, const CVector3& to, float fov, float roll, float distance)
{
    ApplySimpleCamera(from, to, fov, roll, distance);
}

void CGameControl::InstallSkiCameraSink()
{
    SkiCamera::SetSimpleCameraSink(&GameSimpleCameraSink);
}
