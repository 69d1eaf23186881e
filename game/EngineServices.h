// The small engine functions the game-and-engine package gives scripts as globals: the
// loading progress, the display gamma and the editor's terrain selection.
#pragma once

// The progress of the active loading scheme, 0..1.
float getLoadSaveProgress();

// The gamma of the game settings (1 while they are not loaded).
float getGamma();
// Stores the gamma in the game settings and applies the display ramp built from it at
// once. A gamma that is not a finite number is refused with a console line, and the ramp
// already on the display stays.
void setGamma(float gamma);

// Marks every tile of the object manager's terrain map as selected; nothing while no
// object manager exists.
void selectTerrain();
// Kept for scripts that call it; it does nothing.
void flipTerrain();
// Kept for scripts that call it; it does nothing.
void ReportMemmoryAllocation();
