// The world's side of scene/NeighbourhoodHost.h: the characters and test boxes around an
// object, found on the object manager's lists and the terrain grid.
#pragma once

// Installs the host with the scene. Running it again changes nothing.
void InstallNeighbourhoodHost();
