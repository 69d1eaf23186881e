// The template classes of world/ that the template manager makes by type word: the terrain
// tile, the test boxes and spheres, the scene parameters box, the flag and the path.
#pragma once

// Registers their makers and the settings of their built-in templates (the wall path, the
// sector and battle boxes) with the scene (scene/KindFactories.h), and the maker of the
// scene's world part (world/SceneWorld.h). Running it again changes nothing.
void RegisterWorldKinds();
