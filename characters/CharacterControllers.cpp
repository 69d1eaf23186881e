// CBaseCharacterObject: the player character's movement controllers and weapon actions, its
// hooks into the physics step and the contacts the physics world reports.
#include "characters/BaseCharacterObject.h"

void CBaseCharacterObject::CreateMovementControllers() {}
