// The glyph sheet the debug text draws from: the font texture among the renderer's system
// textures.
#pragma once

struct TextureHandle;

// Set by the texture manager as it binds its system textures, cleared as it unbinds them.
// Without one the debug text is drawn untextured.
void SetDebugTextTexture(const TextureHandle* texture);
void ClearDebugTextTexture();
const TextureHandle* GetDebugTextTexture();
