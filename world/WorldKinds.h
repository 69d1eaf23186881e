// The template classes of world/ that the template manager makes by type word: the terrain
// tile, the test boxes and spheres, the scene parameters box, the flag, the path and the
// camera.
#pragma once

// Registers their makers and the settings of their built-in templates (the wall path, the
// sector and battle boxes) with the scene (scene/KindFactories.h), and installs the host
// objects reach the characters and boxes around them through (scene/NeighbourhoodHost.h).
// Running it again changes nothing.
void RegisterWorldKinds();
