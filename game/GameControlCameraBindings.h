// Glue-only helpers of the player control's camera functions (game/bindings/
// gamecontrol_part.pkg): the script forms whose arguments differ from the engine's.
// Included by the generated glue only.
#pragma once

#include "game/GameControl.h"
#include "mesh/MeshObject.h"
#include "scene/BaseObject.h"

inline namespace gamecontrolcamerabindings
{
// The rotation argument is not used; the free camera targets the player view.
inline void GameControlUseFreeCameraAt(CGameControl* self, const CVector3& position, const CVector3&,
                                       float zoom)
{
    self->UseFreeCamera(position, zoom);
}

inline void GameControlUseFreeCameraDelta(CGameControl* self, const CVector3& delta, const CVector3&,
                                          float zoom)
{
    self->UseFreeCameraDelta(delta, zoom);
}

inline void GameControlUseLockedCameraAt(CGameControl* self, const CVector3& position, const CVector3&,
                                         float zoom)
{
    self->UseLockedCamera(position, zoom);
}

// 1 when the template holds the named camera, else 0.
inline int GameControlUseAssociatedCamera(CGameControl* self, CMeshObject* object, const char* name,
                                          float fov)
{
    return self->UseAssociatedCamera(object, name, fov) ? 1 : 0;
}

// The two further script arguments are not used.
inline bool GameControlUseNewSettings(CGameControl* self, const CCameraSettings& settings, float, bool)
{
    return self->UseNewSettings(settings);
}
} // namespace gamecontrolcamerabindings
