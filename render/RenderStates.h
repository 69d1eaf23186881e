// The render-state layer: thin free functions between the engine and the device's render
// states, with the little state they keep themselves (the fog record, the depth-state locks,
// the material blend rows), the immediate vertex builders and the empty drawing hooks.
#pragma once

#include "platform/RenderTypes.h"

#include <cstdint>

namespace platform
{
class RenderDevice;
}
class Vector;
struct ViewportRect;

// The device the states go to; null sends nothing (the layer still keeps its own state).
void SetRenderStateDevice(platform::RenderDevice* device);
platform::RenderDevice* GetRenderStateDevice();

struct FogState
{
    int32_t on;
    int32_t mode; // 0 off, 1 linear, 2 exponential, 3 exponential squared
    float color[4];
    float appliedColor[4]; // the colour last sent to the device
    float start;
    float end;
    float density;
};

// The engine-wide fog record and the pointer to the current one (it points at the record).
extern FogState gFogState;
extern FogState* gCurrentFogState;

// One blend row per material blend mode; factors are blend numbers, -1 when unset.
struct BlendRow
{
    int32_t srcBlend;
    int32_t srcBlendAlpha;
    int32_t destBlend; // 1 (zero) draws without blending
    int32_t destBlendAlpha;
    uint8_t noDepthWrite;
    uint8_t alphaTestable;
    uint8_t alphaTestLess;
    uint8_t tieBreakMark;
    uint8_t separateAlpha;
    uint8_t fadeRow;
    uint8_t fadeRowInverted;
    uint8_t maxOperation;
    uint8_t fogBlack;
};

constexpr int32_t kBlendRowCount = 14;
extern BlendRow gBlendRows[kBlendRowCount];

// All factors -1 and all bytes 0: the table before the renderer core starts.
void ResetBlendRows();
// The rows materials choose from; run once at renderer-core start-up.
void InitBlendRows();

// 2D drawing: on, depth test and write go off (through the locks), culling off, and the
// view, world and projection stacks are pushed with a projection of one unit per pixel,
// y growing downward over width x height. Off pops them and turns depth and culling back on.
void Set2DMode(bool on, int32_t width, int32_t height);
// The projection stack becomes an orthographic projection of the rectangle; the view
// stack is current afterwards.
void SetOrthoProjection(float left, float top, float right, float bottom);
void SetRenderViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Saves the current viewport into destination (null: not saved), sets the new one and
// pushes the projection and view stacks; PopViewport pops them and sets the saved one.
void PushViewport(ViewportRect* destination, int32_t x, int32_t y, int32_t width, int32_t height);
void PopViewport(const ViewportRect& rect);

// The frame clear colour from a vector (r, g, b, a in x, y, z, w); the renderer core keeps it.
void SetBackgroundColor(const Vector& color);

// Each component x 255, truncated and clamped to 0..255, as 0xAARRGGBB.
uint32_t PackFogColor(const float color[4]);

void SetBlendFunc(int32_t source, int32_t destination);
void SetBlendMode(int32_t kind);

void SetFog(int32_t mode, const Vector& color, float start, float end, float density);
void GetFogState(FogState* destination);
void SetFogState(const FogState& fog);
void SetFogColor(const Vector& color);

// While a depth state is locked, setting it only records the wanted value; unlocking
// sends the recorded value.
void SetZWrite(int32_t enable);
void SetZEnable(int32_t enable);
void SetZFunc(int32_t func);
void LockZWrite(bool lock);
void LockZEnable(bool lock);
void LockZFunc(bool lock);

// reference 0..1; the device gets the low 8 bits of reference x 255, truncated.
void SetAlphaFunc(int32_t func, float reference);
void SetColorWriteMask(bool red, bool green, bool blue, bool alpha);
void SetPointSize(float size);
// Pixels; the width of the line ranges drawn next.
void SetLineWidth(float width);
void SetCullMode(bool clockwise);

// 16 bytes: position, then colour bytes b, g, r, a.
void MakeColoredVertex(void* destination, float x, float y, float z, uint8_t r, uint8_t g, uint8_t b,
                       uint8_t a);
// 24 bytes: position, colour bytes b, g, r, a, texture coordinates u, v.
void MakeColoredTexturedVertex(void* destination, float x, float y, float z, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t a, float u, float v);

// 4, 2 or 1 byte for the 32-, 16- and 8-bit formats, 3 for anything else.
int32_t BytesPerPixel(platform::RenderFormat format);

// Points where the immediate drawing code brackets its work; this renderer needs nothing
// there, so they are empty.
void BeginImmediatePrimitive();
void EndImmediatePrimitive();
void BeginTexturedImmediateDraw();
void EndTexturedImmediateDraw();
void BeginSchematicDraw();
void SetImmediateColor(float r, float g, float b);
void BeginDebugOverlayDraw();
