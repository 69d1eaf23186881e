// AI map generation tiles: the height range every generated tile height is coded within.
#pragma once

// Stores the range in gAIMapMinHeight and gAIMapMaxHeight; set it before the first tile of a
// run is made.
void SetAIMapHeightRange(float minimum, float maximum);
