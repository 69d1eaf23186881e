// The template class of mesh/ that the template manager makes by type word: the mesh.
#pragma once

// Registers its maker (scene/KindFactories.h). Running it again changes nothing.
void RegisterMeshKinds();
