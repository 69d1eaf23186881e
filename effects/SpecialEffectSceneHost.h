// The special effects' side of scene/SpecialEffectHost.h: what scene objects and templates
// ask of the effects, done on the object manager's effect lists.
#pragma once

// Installs the host with the scene. Running it again changes nothing.
void InstallSpecialEffectHost();
