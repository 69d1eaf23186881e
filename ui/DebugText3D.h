// DrawDebugText3D: a line of debug text drawn into the 3D scene (the names of group objects
// and the like), one glyph quad per character at a fixed advance, in the system font.
#pragma once

#include "core/Vector.h"

#include <cstdint>

// Every character advances the pen by this share of the character height.
constexpr float kDebugText3DAdvance = 0.6315789f;

// How many characters of the text fit: a character is drawn while its pen offset from the
// start does not pass the width limit.
int32_t CountDebugText3DCharacters(const char* text, float height, float widthLimit);

// Draws the text from the point (x, y, z) of the current world transform along its x axis,
// characters of the given height upright along y, advancing kDebugText3DAdvance x height per
// character and stopping when the width limit is passed. Nothing is drawn without a device
// or a loaded system font.
void DrawDebugText3D(const char* text, float x, float y, float z, float height, float widthLimit,
                     const Vector& colour = Vector(1.0f, 1.0f, 1.0f, 1.0f));
