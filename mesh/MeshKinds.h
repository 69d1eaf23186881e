// The template classes of mesh/ that the template manager makes by type word: the mesh and
// the kinds built on it (item, vehicle, weapon, weapon module, the characters' template).
#pragma once

// Registers their makers (scene/KindFactories.h), the maker of the clip registry each
// template manager keeps (scene/TemplateSharedData.h) and that of each object manager's
// characters part (scene/SceneCharactersPart.h). Running it again changes nothing.
void RegisterMeshKinds();
