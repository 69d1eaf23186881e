// The render-state layer: fog, blending, depth locks, alpha test and the small helpers
// that write straight to the current render device.
#include "render/RenderStates.h"

#include "core/Vector.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"

#include <cmath>
#include <cstring>

using platform::RenderState;

// Turns fog, blend, depth, cull and colour settings into render states for one registered device,
// and wraps the matrix stack work for 2D drawing and viewport changes. Setters funnel into
// SendRenderState, which drops the value when no device is set. The fog record and the wanted
// depth values are updated even then, but are not sent again when a device arrives. The blend
// table is separate data: it stays unset until InitBlendRows fills it, and the render queue reads
// it to recognise opaque rows.
FogState gFogState = {};
// The fog functions work through this pointer without checking it, so it must not be null.
// Pointing it at another record sends nothing to the device by itself.
FogState* gCurrentFogState = &gFogState;
namespace
{
// -1 marks a blend factor as not set. A row in this state fails the render queue's destBlend == 1
// test and so isn't treated as opaque.
constexpr BlendRow kUnsetBlendRow = {-1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
BlendRow gBlendRows[kBlendRowCount] = {kUnsetBlendRow, kUnsetBlendRow, kUnsetBlendRow, kUnsetBlendRow,
                                       kUnsetBlendRow, kUnsetBlendRow, kUnsetBlendRow, kUnsetBlendRow,
                                       kUnsetBlendRow, kUnsetBlendRow, kUnsetBlendRow, kUnsetBlendRow,
                                       kUnsetBlendRow, kUnsetBlendRow};

namespace
{

// Lets one piece of code pin a depth state while others go on setting it. After SetZWrite(1),
// LockZWrite(true) and SetZWrite(0) the device still has 1; LockZWrite(false) then sends the
// remembered 0.
struct DepthStateLock
{
    bool locked = false;
    uint32_t wanted = 0;
};

struct RenderStatesGlobals
{
    platform::RenderDevice* device = nullptr;
    DepthStateLock zWrite;
    DepthStateLock zEnable;
    DepthStateLock zFunc;
};

RenderStatesGlobals& GetRenderStatesGlobals()
{
    static RenderStatesGlobals globals;
    return globals;
}

void SendRenderState(RenderState state, uint32_t value)
{
    if (platform::RenderDevice* device = GetRenderStatesGlobals().device)
    {
        device->SetRenderState(state, value);
    }
}

// The device takes floats as raw bits in a 32-bit value: 1.0f travels as 0x3F800000, where a plain
// conversion would send 1.
void SendFloatRenderState(RenderState state, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    SendRenderState(state, bits);
}

// Scales 0..1 to 0..255, cutting off the fraction: 0.5 gives 127, and 2.0 ends at 255.
uint32_t PackColorComponent(float value)
{
    const float scaled = std::trunc(value * 255.0f);
    // The comparisons are written so that NaN ends at 0.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled > 255.0f)
        return 255;
    return uint32_t(scaled);
}

// Changes the applied colour but not the record's own color, which is how an override can be
// undone later from color.
void StoreAppliedFogColor(const float color[4])
{
    std::memcpy(gCurrentFogState->appliedColor, color, sizeof gCurrentFogState->appliedColor);
    SendRenderState(RenderState::FogColor, PackFogColor(color));
}

void SetDepthState(DepthStateLock& lock, RenderState state, uint32_t value)
{
    lock.wanted = value;
    if (!lock.locked)
    {
        SendRenderState(state, value);
    }
}

// Locking sends nothing; unlocking sends the last wanted value, or the initial 0 if none was ever
// set. The lock is a plain flag and not a count, so one unlock releases any number of locks.
void LockDepthState(DepthStateLock& lock, RenderState state, bool locked)
{
    lock.locked = locked;
    if (!locked)
    {
        SendRenderState(state, lock.wanted);
    }
}

struct BlendRowValues
{
    int32_t srcBlend;
    int32_t srcBlendAlpha;
    int32_t destBlend;
    int32_t destBlendAlpha;
    uint8_t noDepthWrite;
    uint8_t alphaTestable;
    uint8_t alphaTestLess;
    uint8_t tieBreakMark;
    uint8_t separateAlpha;
    // Signed and wider than the table's uint8_t field, so that -1 can stand for the row's own
    // index.
    int fadeRow; // -1: the row's own index
    int fadeRowInverted;
    uint8_t maxOperation;
    uint8_t fogBlack;
};

// The material blend modes, in the order materials number them.
constexpr BlendRowValues kMaterialBlendRows[kBlendRowCount] = {
    {2, -1, 1, -1, 0, 0, 0, 0, 0, 4, 5, 0, 0},   {2, -1, 2, -1, 1, 0, 0, 0, 0, 2, 2, 0, 1},
    {5, -1, 2, -1, 1, 1, 0, 1, 0, -1, -1, 0, 1}, {1, -1, 3, -1, 1, 0, 0, 0, 0, -1, -1, 0, 0},
    {5, -1, 6, -1, 0, 1, 0, 1, 0, -1, -1, 0, 0}, {6, -1, 5, -1, 0, 1, 1, 1, 0, -1, -1, 0, 0},
    {5, -1, 1, -1, 0, 1, 0, 1, 0, -1, -1, 0, 0}, {9, -1, 3, -1, 0, 0, 0, 0, 0, -1, -1, 0, 0},
    {2, -1, 3, -1, 0, 0, 0, 0, 0, -1, -1, 0, 0}, {2, -1, 5, -1, 0, 0, 0, 1, 0, -1, -1, 0, 0},
    {2, -1, 1, -1, 0, 0, 0, 0, 0, -1, -1, 0, 0}, {2, 2, 2, 1, 0, 0, 0, 0, 1, -1, -1, 1, 1},
    {14, 14, 4, 4, 0, 0, 0, 0, 0, -1, -1, 0, 1}, {-1, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, 0, 0},
};

} // namespace

// The pointer is just kept, so it has to be replaced or set to null before the device goes away.
void SetRenderStateDevice(platform::RenderDevice* device)
{
    GetRenderStatesGlobals().device = device;
}

platform::RenderDevice* GetRenderStateDevice()
{
    return GetRenderStatesGlobals().device;
}

void ResetBlendRows()
{
    for (BlendRow& row : gBlendRows)
    {
        row = kUnsetBlendRow;
    }
}

void InitBlendRows()
{
    for (int32_t i = 0; i < kBlendRowCount; ++i)
    {
        const BlendRowValues& values = kMaterialBlendRows[i];
        BlendRow& row = gBlendRows[i];
        row.srcBlend = values.srcBlend;
        row.srcBlendAlpha = values.srcBlendAlpha;
        row.destBlend = values.destBlend;
        row.destBlendAlpha = values.destBlendAlpha;
        row.noDepthWrite = values.noDepthWrite;
        row.alphaTestable = values.alphaTestable;
        row.alphaTestLess = values.alphaTestLess;
        row.tieBreakMark = values.tieBreakMark;
        row.separateAlpha = values.separateAlpha;
        // The -1 is replaced before the narrowing cast, which would turn it into 255, far beyond
        // the table. Row 0 fades through rows 4 and 5, while row 3 gets 3 for both.
        row.fadeRow = uint8_t(values.fadeRow < 0 ? i : values.fadeRow);
        row.fadeRowInverted = uint8_t(values.fadeRowInverted < 0 ? i : values.fadeRowInverted);
        row.maxOperation = values.maxOperation;
        row.fogBlack = values.fogBlack;
    }
}

// Calls must come in pairs: switching on pushes all three matrix stacks, and switching off pops
// them in reverse. Switching off sets fixed values instead of the earlier ones, and leaves the
// depth function at LessEqual. Depth changes still obey the depth locks.
void Set2DMode(bool on, int32_t width, int32_t height)
{
    if (on)
    {
        SetZEnable(0);
        SetZWrite(0);
        SendRenderState(RenderState::CullMode, uint32_t(platform::RenderCull::None));
        SetZFunc(int32_t(platform::RenderCompare::LessEqual));
        rMatrixMode(R_VIEW);
        rPushMatrix();
        rLoadIdentity();
        rMatrixMode(R_WORLD);
        rPushMatrix();
        rLoadIdentity();
        rMatrixMode(R_PROJECTION);
        rPushMatrix();
        rLoadIdentity();
        // Bottom is the height and top is 0, so y grows downwards: at 800 by 600 the point (0, 0)
        // is the top left corner.
        rOrtho2D(0.0f, float(width), float(height), 0.0f);
        rMatrixMode(R_VIEW);
        return;
    }
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(R_WORLD);
    rPopMatrix();
    rMatrixMode(R_VIEW);
    rPopMatrix();
    SetZEnable(1);
    SetZWrite(1);
    SendRenderState(RenderState::CullMode, uint32_t(platform::RenderCull::Clockwise));
}

// Overwrites the top of the projection stack without pushing, so a caller that needs the old
// projection must save it first. Note that the parameter order differs from rOrtho2D's.
void SetOrthoProjection(float left, float top, float right, float bottom)
{
    rMatrixMode(R_PROJECTION);
    rLoadIdentity();
    rOrtho2D(left, right, bottom, top);
    rMatrixMode(R_VIEW);
}

void SetRenderViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    SetViewport(x, y, width, height);
}

// Pushes copies of the projection and view matrices and leaves the view stack current, as
// PopViewport expects. Without a destination the old viewport is not saved, and the caller must
// have a rectangle of its own for PopViewport.
void PushViewport(ViewportRect* destination, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (destination != nullptr)
        *destination = GetViewport();
    SetViewport(x, y, width, height);
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rMatrixMode(R_VIEW);
    rPushMatrix();
}

// If code in between leaves another stack current, the first pop takes a matrix from the wrong
// stack.
void PopViewport(const ViewportRect& rect)
{
    // The caller is back on the view stack, which PushViewport pushed last.
    rPopMatrix();
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(R_VIEW);
    SetViewportRect(rect);
}

void SetBackgroundColor(const Vector& color)
{
    SetBackgroundColor(color.x, color.y, color.z, color.w);
}

// Alpha goes in the top byte, then red, green and blue: (1, 0.5, 0, 1) gives 0xFFFF7F00.
uint32_t PackFogColor(const float color[4])
{
    return (PackColorComponent(color[3]) << 24) | (PackColorComponent(color[0]) << 16) |
           (PackColorComponent(color[1]) << 8) | PackColorComponent(color[2]);
}

void SetBlendFunc(int32_t source, int32_t destination)
{
    SendRenderState(RenderState::SrcBlend, uint32_t(source));
    SendRenderState(RenderState::DestBlend, uint32_t(destination));
}

// The factor pairs for kinds 1 to 9, and the black fog of kinds 1 and 2, match the rows of the
// same number in kMaterialBlendRows, so the two need to change together. Kind 0 turns blending
// off; a kind outside 0..9 turns it on with the factors last set.
void SetBlendMode(int32_t kind)
{
    // Undoes the black fog a previous kind 1 or 2 may have applied; without it, kind 4 after kind
    // 1 would still fog to black.
    StoreAppliedFogColor(gCurrentFogState->color);
    SendRenderState(RenderState::AlphaBlendEnable, kind != 0 ? 1 : 0);

    static const float kBlackFog[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    switch (kind)
    {
    case 1:
        SetBlendFunc(2, 2);
        StoreAppliedFogColor(kBlackFog);
        break;
    case 2:
        SetBlendFunc(5, 2);
        StoreAppliedFogColor(kBlackFog);
        break;
    case 3:
        SetBlendFunc(1, 3);
        break;
    case 4:
        SetBlendFunc(5, 6);
        break;
    case 5:
        SetBlendFunc(6, 5);
        break;
    case 6:
        SetBlendFunc(5, 1);
        break;
    case 7:
        SetBlendFunc(9, 3);
        break;
    case 8:
        SetBlendFunc(2, 3);
        break;
    case 9:
        SetBlendFunc(2, 5);
        break;
    default:
        break;
    }
}

// The whole record is stored even when fog is switched off, so GetFogState returns what was asked
// for. The device then gets just the disable, and appliedColor keeps its old value. Linear fog
// sends start and end, the two exponential modes send density.
void SetFog(int32_t mode, const Vector& color, float start, float end, float density)
{
    FogState& fog = *gCurrentFogState;
    fog.mode = mode;
    fog.on = mode > 0 ? 1 : 0;
    fog.color[0] = color.x;
    fog.color[1] = color.y;
    fog.color[2] = color.z;
    fog.color[3] = color.w;
    fog.start = start;
    fog.end = end;
    fog.density = density;
    if (mode < 1)
    {
        SendRenderState(RenderState::FogEnable, 0);
        return;
    }
    SendRenderState(RenderState::FogEnable, 1);
    StoreAppliedFogColor(fog.color);
    switch (mode)
    {
    case 1:
        SendRenderState(RenderState::FogVertexMode, uint32_t(platform::RenderFogMode::Linear));
        SendFloatRenderState(RenderState::FogStart, start);
        SendFloatRenderState(RenderState::FogEnd, end);
        break;
    case 2:
        SendRenderState(RenderState::FogVertexMode, uint32_t(platform::RenderFogMode::Exp));
        SendFloatRenderState(RenderState::FogDensity, density);
        break;
    case 3:
        SendRenderState(RenderState::FogVertexMode, uint32_t(platform::RenderFogMode::Exp2));
        SendFloatRenderState(RenderState::FogDensity, density);
        break;
    default:
        // Unknown modes keep fog on with the formula already set.
        break;
    }
}

void GetFogState(FogState* destination)
{
    if (destination != nullptr)
    {
        *destination = *gCurrentFogState;
    }
}

// Goes through SetFog, so the applied colour is derived from color again. An override made with
// SetFogColor is therefore not brought back by saving and restoring the state.
void SetFogState(const FogState& fog)
{
    // Copied first: the record passed in may be the current one, which SetFog rewrites.
    const FogState copy = fog;
    SetFog(copy.mode, Vector(copy.color[0], copy.color[1], copy.color[2], copy.color[3]), copy.start,
           copy.end, copy.density);
}

// A temporary override: the next SetBlendMode, or a SetFog that enables fog, replaces it.
void SetFogColor(const Vector& color)
{
    const float components[4] = {color.x, color.y, color.z, color.w};
    StoreAppliedFogColor(components);
}

void SetZWrite(int32_t enable)
{
    SetDepthState(GetRenderStatesGlobals().zWrite, RenderState::ZWriteEnable, enable != 0 ? 1 : 0);
}

void SetZEnable(int32_t enable)
{
    SetDepthState(GetRenderStatesGlobals().zEnable, RenderState::ZEnable, enable != 0 ? 1 : 0);
}

void SetZFunc(int32_t func)
{
    SetDepthState(GetRenderStatesGlobals().zFunc, RenderState::ZFunc, uint32_t(func));
}

void LockZWrite(bool lock)
{
    LockDepthState(GetRenderStatesGlobals().zWrite, RenderState::ZWriteEnable, lock);
}

void LockZEnable(bool lock)
{
    LockDepthState(GetRenderStatesGlobals().zEnable, RenderState::ZEnable, lock);
}

void LockZFunc(bool lock)
{
    LockDepthState(GetRenderStatesGlobals().zFunc, RenderState::ZFunc, lock);
}

// A reference of 0.5 is sent as 127 and 1.0 as 255. Values outside 0..1 wrap to their low byte
// instead of being clamped, so 257 becomes 1.
void SetAlphaFunc(int32_t func, float reference)
{
    SendRenderState(RenderState::AlphaFunc, uint32_t(func));
    const float scaled = std::trunc(reference * 255.0f);
    // Out-of-range references (and NaN) are kept inside int range before the conversion.
    const int32_t whole = scaled > -1e9f && scaled < 1e9f ? int32_t(scaled) : 0;
    SendRenderState(RenderState::AlphaRef, uint32_t(whole) & 0xFF);
}

// One bit per channel: red and alpha alone give 1 + 8 = 9.
void SetColorWriteMask(bool red, bool green, bool blue, bool alpha)
{
    SendRenderState(RenderState::ColorWriteEnable,
                    (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u));
}

void SetPointSize(float size)
{
    SendFloatRenderState(RenderState::PointSize, size);
}

void SetLineWidth(float width)
{
    SendFloatRenderState(RenderState::LineWidth, width);
}

void SetCullMode(bool clockwise)
{
    SendRenderState(RenderState::CullMode, uint32_t(clockwise ? platform::RenderCull::Clockwise
                                                              : platform::RenderCull::CounterClockwise));
}

// Writes 16 bytes: three floats, then the colour as b, g, r, a, which a little-endian read sees as
// 0xAARRGGBB. Copying with memcpy means the destination needs no alignment.
void MakeColoredVertex(void* destination, float x, float y, float z, uint8_t r, uint8_t g, uint8_t b,
                       uint8_t a)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const float position[3] = {x, y, z};
    const uint8_t color[4] = {b, g, r, a};
    std::memcpy(out, position, sizeof position);
    std::memcpy(out + 12, color, sizeof color);
}

// Writes 24 bytes, with the texture coordinates at offset 16, right after the coloured vertex.
void MakeColoredTexturedVertex(void* destination, float x, float y, float z, uint8_t r, uint8_t g, uint8_t b,
                               uint8_t a, float u, float v)
{
    MakeColoredVertex(destination, x, y, z, r, g, b, a);
    const float uv[2] = {u, v};
    std::memcpy(static_cast<uint8_t*>(destination) + 16, uv, sizeof uv);
}

// Any format not listed, compressed ones included, is reported as 3.
int32_t BytesPerPixel(platform::RenderFormat format)
{
    switch (format)
    {
    case platform::RenderFormat::A8R8G8B8:
        return 4;
    case platform::RenderFormat::X1R5G5B5:
    case platform::RenderFormat::A1R5G5B5:
    case platform::RenderFormat::R5G6B5:
        return 2;
    case platform::RenderFormat::A8:
    case platform::RenderFormat::L8:
        return 1;
    default:
        return 3;
    }
}

void BeginImmediatePrimitive() {}
void EndImmediatePrimitive() {}
void BeginTexturedImmediateDraw() {}
void EndTexturedImmediateDraw() {}
void BeginSchematicDraw() {}
void SetImmediateColor(float, float, float) {}
void BeginDebugOverlayDraw() {}
