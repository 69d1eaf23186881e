// The frame's render queue: producers queue materials while the scene is walked; the flush
// sorts them by sort class (blended ones back to front, opaque ones optionally front to
// back) and draws each through its shader, pass by pass, sending only the render states
// that change. RenderMaterial also draws single materials outside the queue.
#pragma once

#include <cstdint>

class CMaterial;
class Matrix;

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

// Bits of the renderer's global flag word (gRenderFlags), set by the passes that need them.
// Only characters are drawn while it is set (mesh objects of other kinds leave the frustum).
constexpr uint32_t RENDER_FLAG_CHARACTERS_ONLY = 8;

// The renderer's global flags; 0 outside such passes.
extern uint32_t gRenderFlags;

// The renderer's terrain switch: while off, the scene passes draw no terrain tiles.
extern bool gRenderTerrain;

// Mirrors the Rendering setting Front_to_back_sort (off by default): while set, the
// opaque class is drawn nearest slice first.
extern bool gFrontToBackSort;

// Number of sort classes; classes are drawn in ascending order.
constexpr int32_t kRenderSortClassCount = 8;
// Opaque materials, optionally ordered front to back.
constexpr uint8_t kRenderClassOpaque = 2;
// Blended materials, ordered back to front.
constexpr uint8_t kRenderClassBlended = 6;
// Slices of the front-to-back pass.
constexpr int32_t kFrontToBackSlices = 10;

// Appends the material when its first range draws something and returns its position;
// -1 (nothing queued) for a null material or one without ranges or elements.
int32_t QueueMaterial(CMaterial* material);
int32_t GetRenderQueueLength();
// The material at a queue position, or null.
CMaterial* GetQueuedMaterial(int32_t position);
// Empties the queue without drawing.
void ClearRenderQueue();

// Start of a frame: zeroes the frame's draw counters, resets the animation buffer when
// asked and empties both dynamic geometry pools.
void ResetFrameRenderPools(bool resetAnimationBuffer);
// Sorts and draws the queue, then empties it. The frame's main pass: (true, false); a
// mirrored or reflection pass: (false, true); user-interface shader elements: (false,
// false).
void FlushRenderQueue(bool clearBackground, bool nestedPass);
// Fills the draw order: classes ascending, queue order inside a class, then the blended
// class back to front (equal depths by ascending sortTieBreak) and, with
// gFrontToBackSort, the opaque class nearest slice first.
void SortRenderQueue();
// The draw order the last SortRenderQueue produced: GetRenderQueueLength() queue positions.
const int32_t* GetRenderQueueOrder();
// The depth key the last sort computed for a queue position (0 when none was).
float GetRenderQueueDepthKey(int32_t position);
// Recomputes world x view from the tops of the world and view stacks and its inverse.
void ComputeWorldViewMatrices();
// world x view and its inverse as the last flush or ComputeWorldViewMatrices left them.
const Matrix& GetWorldViewMatrix();
const Matrix& GetInverseWorldViewMatrix();

// Draws one material through its shader (the built-in 4 when it has none), every pass
// and range; returns the primitives drawn.
int32_t RenderMaterial(CMaterial* material);

// Counters of the current frame (zeroed by ResetFrameRenderPools).
struct RenderQueueFrameStats
{
    // Materials that reached a flush.
    int32_t queuedMaterials;
    // Materials drawn and their draw calls.
    int32_t renderedMaterials;
    int32_t drawCalls;
    int32_t primitives;
};
const RenderQueueFrameStats& GetRenderQueueFrameStats();
