// The template classes of mesh/ that the template manager makes by type word: the mesh and
// the item kinds built on it (item, vehicle, weapon, weapon module).
#pragma once

// Registers their makers (scene/KindFactories.h). Running it again changes nothing.
void RegisterMeshKinds();
