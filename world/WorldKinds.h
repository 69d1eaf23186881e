// The template classes of world/ that the template manager makes by type word: the terrain
// tile, the test boxes and spheres, the scene parameters box, the flag, the path and the
// camera; and the world's answers to the layers below: the light grid the light records are
// listed in, the cells terrain hit marks are cut from and the zone records of mesh objects.
#pragma once

// Registers their makers and the settings of their built-in templates (the wall path, the
// sector and battle boxes) with the scene (scene/KindFactories.h), installs the host
// objects reach the characters and boxes around them through (scene/NeighbourhoodHost.h),
// the maker of the scene's world part (world/SceneWorld.h), the grid hooks of the light
// records (scene/LightSource.h), the terrain patch reader of the hit marks
// (mesh/HitMarkList.h) and the zones maker of mesh objects (mesh/MeshObject.h). Running it
// again changes nothing.
void RegisterWorldKinds();
