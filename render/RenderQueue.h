// The frame's render queue: the materials producers queue while the scene is walked, in
// the order queued. The frame flush draws and empties it.
#pragma once

#include <cstdint>

class CMaterial;

// Appends the material when its first range draws something and returns its position;
// -1 (nothing queued) for a null material or one without ranges or elements.
int32_t QueueMaterial(CMaterial* material);
int32_t GetRenderQueueLength();
// The material at a queue position, or null.
CMaterial* GetQueuedMaterial(int32_t position);
// Empties the queue without drawing.
void ClearRenderQueue();
