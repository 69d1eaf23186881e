// Debug text of the 2D layer: short labels in a fixed 96-character bitmap font held in one
// of the renderer's system textures, the object labels drawn through it, and the axis
// indicator of the editor cameras.
#pragma once

#include "render/GlyphSheet.h"

#include <cstdint>

// Every character is height x 12 / 19 wide.
constexpr float kDebugTextCharacterWidth = 0.6315789f;
// Texts are padded or cut to this many characters.
constexpr int32_t kDebugTextField = 127;

// Draws the text from (x, y - height) to the right at depth z and returns the width drawn:
// drawing stops after the character that takes the width past maxWidth.
float DrawDebugText(const char* text, float x, float y, float z, float height, float maxWidth);
// A label centred over (x, y): DrawDebugText(text, x - 20, y, 1 or 0, 5, 40). With
// countPrimitives the renderer's frame statistics gain 4 (the back label one more).
void DrawDebugLabel(float x, float y, const char* text, bool countPrimitives);
void DrawDebugLabelBack(float x, float y, float unusedA, float unusedB, const char* text,
                        bool countPrimitives);
// The object labels of the scene (installed as the object manager's label writer): each
// label in screen space over the current viewport.
void WriteObjectDebugLabel(float x, float y, const char* text, float scale);

// Nine lines, the three axes with arrow heads (x red, y green, z blue), turned by
// -rotationX about x and -rotationY about y (degrees), in a 50 x 50 viewport at (0, 0).
void DrawAxisIndicator(float rotationX, float rotationY);
