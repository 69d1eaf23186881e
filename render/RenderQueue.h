// The frame's render queue: the materials producers queue while the scene is walked, in
// the order queued. The frame flush draws and empties it.
#pragma once

#include <cstdint>

class CMaterial;

// Bits of the render-queue flag word (gRenderQueueFlags).
constexpr uint32_t NRA_SORT = 1;
constexpr uint32_t NRA_BIND_TEXTURES = 2;
constexpr uint32_t NRA_LIGHTMAP = 4;
constexpr uint32_t NRA_LIGHTS = 8;
constexpr uint32_t NRA_STENCIL = 16;
// The flush draws none of the queued materials while it is set.
constexpr uint32_t NRA_NODRAW = 32;
constexpr uint32_t kDefaultRenderQueueFlags = 0x1F;

// What the render-queue flush does; the debug commands change it.
extern uint32_t gRenderQueueFlags;

// Appends the material when its first range draws something and returns its position;
// -1 (nothing queued) for a null material or one without ranges or elements.
int32_t QueueMaterial(CMaterial* material);
int32_t GetRenderQueueLength();
// The material at a queue position, or null.
CMaterial* GetQueuedMaterial(int32_t position);
// Empties the queue without drawing.
void ClearRenderQueue();
