// The debug text (one quad per character from the glyph sheet's 32 x 3 cells), its labels
// and the axis indicator.
#include "render/DebugText.h"

#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"

#include <cstring>
#include <vector>

namespace debugtext
{
// Cell sizes are fractions of the texture: 32 columns cover 32 x 0.029296875 = 0.9375 of its width
// and 3 rows cover 0.890625 of its height.
constexpr float kCellWidth = 0.029296875f;
constexpr float kCellHeight = 0.296875f;
// The insets trim each cell on its four sides, so a quad samples about 0.021 x 0.209 of the
// texture instead of the full cell and stays clear of the neighbouring glyphs.
constexpr float kInsetLeft = 0.0020833334f;
constexpr float kInsetRight = 0.00625f;
constexpr float kInsetTop = 0.017543860f;
constexpr float kInsetBottom = 0.070175439f;
constexpr int32_t kAlphaBlend = 4;
// Three position floats, a four-byte colour and two texture coordinates make 12 + 4 + 8 = 24
// bytes, which must match the FVF set in DrawDebugText.
constexpr int32_t kVertexBytes = 24;
constexpr float kLabelHalfWidth = 20.0f;
constexpr float kLabelHeight = 5.0f;
constexpr float kLabelWidth = 40.0f;

// The sheet's cell of a character: rows count up from the bottom of the texture; codes
// outside 32 to 127 take the corner cell.
void GlyphCell(unsigned char code, float& baseU, float& baseV)
{
    if (code < 32 || code > 127)
    {
        baseU = 0.0f;
        baseV = 0.0f;
        return;
    }
    // Code 65 gives 33 after subtracting 32, so row 1 and column 1: baseU is 0.029296875 and baseV
    // is 1 - 0.296875 x 2 = 0.40625.
    const int32_t row = (code - 32) / 32;
    const int32_t column = (code - 32) % 32;
    baseU = float(column) * kCellWidth;
    baseV = 1.0f - kCellHeight * float(row + 1);
}
} // namespace debugtext

// Vertices are built in system memory and sent in one draw call. Padding blanks are drawn and
// counted like other characters, so the returned width depends on height and maxWidth, not on the
// text's length. A null text draws blanks only.
float DrawDebugText(const char* text, float x, float y, float z, float height, float maxWidth)
{
    using namespace debugtext;
    // Short texts are padded with blanks to the whole field, as the labels always were.
    char field[kDebugTextField];
    std::memset(field, ' ', sizeof(field));
    // At most 127 characters are copied and no terminator is added; the loop below walks the array
    // by its size, not to a zero byte.
    if (text != nullptr)
        std::memcpy(field, text, std::min(std::strlen(text), sizeof(field)));

    const float characterWidth = height * kDebugTextCharacterWidth;
    std::vector<uint8_t> vertices;
    // Room for the longest case, 127 characters x 6 vertices x 24 bytes = 18288 bytes, keeps the
    // vector from reallocating while it grows.
    vertices.reserve(sizeof(field) * 6 * kVertexBytes);
    float penX = x;
    float drawn = 0.0f;
    int32_t characters = 0;
    for (const char c : field)
    {
        float baseU = 0.0f;
        float baseV = 0.0f;
        GlyphCell(static_cast<unsigned char>(c), baseU, baseV);
        const float u0 = baseU + kInsetLeft;
        const float u1 = baseU + kCellWidth - kInsetRight;
        const float vTop = baseV + kInsetTop;
        const float vBottom = baseV + kCellHeight - kInsetBottom;
        // Two triangles share the diagonal from (penX, y - height) to (penX + characterWidth, y),
        // so those two corners appear twice.
        const float corners[6][4] = {{penX, y - height, u0, vTop},
                                     {penX + characterWidth, y - height, u1, vTop},
                                     {penX + characterWidth, y, u1, vBottom},
                                     {penX, y - height, u0, vTop},
                                     {penX + characterWidth, y, u1, vBottom},
                                     {penX, y, u0, vBottom}};
        for (const auto& corner : corners)
        {
            const size_t at = vertices.size();
            vertices.resize(at + kVertexBytes);
            MakeColoredTexturedVertex(&vertices[at], corner[0], corner[1], z, 255, 255, 255, 255, corner[2],
                                      corner[3]);
        }
        ++characters;
        penX += characterWidth;
        drawn += characterWidth;
        // The test follows the addition, so the last character may cross the limit. At height 5 a
        // character is about 3.158 wide; with maxWidth 40, twelve give 37.9 and the thirteenth
        // gives 41.05, which ends the loop.
        if (drawn > maxWidth)
            break;
    }
    // The triangles are counted even when there is no device to draw them.
    gFrameTextureStats.AddPrimitives(2 * characters);

    platform::RenderDevice* device = GetRenderDevice();
    if (device != nullptr && characters > 0)
    {
        SetBlendMode(kAlphaBlend);
        rBindTexture(0, GetDebugTextTexture());
        rTexEnv(0, 0, 0);
        // The draw below goes straight to the device, so pending matrix changes have to be applied
        // first.
        rFlushTransforms();
        device->SetRenderState(platform::RenderState::ColorVertex, 1);
        device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
        device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleList, uint32_t(characters * 2),
                                vertices.data(), kVertexBytes);
        // Vertex colours are switched on only around the draw; 0 is also the value
        // RecoverLostDevice sets after a reset.
        device->SetRenderState(platform::RenderState::ColorVertex, 0);
        rBindTexture(0, nullptr);
        SetBlendMode(0);
    }
    return drawn;
}

// Moving x left by half of the 40-unit field centres the field, not the visible text: a short
// label starts at the left edge and blanks fill the rest.
void DrawDebugLabel(float x, float y, const char* text, bool countPrimitives)
{
    using namespace debugtext;
    DrawDebugText(text, x - kLabelHalfWidth, y, 1.0f, kLabelHeight, kLabelWidth);
    // This comes on top of what DrawDebugText counts: 13 characters give 26 triangles, so the
    // label adds 30 in total.
    if (countPrimitives)
        gFrameTextureStats.AddPrimitives(4);
}

void DrawDebugLabelBack(float x, float y, float, float, const char* text, bool countPrimitives)
{
    using namespace debugtext;
    DrawDebugText(text, x - kLabelHalfWidth, y, 0.0f, kLabelHeight, kLabelWidth);
    if (countPrimitives)
        gFrameTextureStats.AddPrimitives(5);
}

// The 2D mode is sized to the current viewport and switched off again with the same dimensions.
// The last parameter has no effect.
void WriteObjectDebugLabel(float x, float y, const char* text, float)
{
    const ViewportRect viewport = GetViewport();
    Set2DMode(true, viewport.width, viewport.height);
    DrawDebugLabel(x, y, text, true);
    Set2DMode(false, viewport.width, viewport.height);
}

void DrawAxisIndicator(float rotationX, float rotationY)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    // The caller's matrix mode is kept and set again as the last step, since the code below
    // switches between all three matrices.
    const int32_t mode = rGetMatrixMode();
    rBindTexture(0, nullptr);
    rTexEnv(7, 7, 0);
    ViewportRect saved{};
    PushViewport(&saved, 0, 0, 50, 50);
    rMatrixMode(R_PROJECTION);
    rLoadIdentity();
    rOrtho2D(-1.0f, 1.0f, -1.0f, 1.0f);
    rMatrixMode(R_VIEW);
    rLoadIdentity();
    rMatrixMode(R_WORLD);
    // The world matrix is pushed before it is replaced and popped after the draw, so the caller's
    // transform survives.
    rPushMatrix();
    rLoadIdentity();
    rRotate(-rotationX, 0.0f, 0.0f);
    rRotate(0.0f, -rotationY, 0.0f);
    rFlushTransforms();
    // The depth test is switched off so the axes show over whatever is already drawn; the old
    // value is put back afterwards.
    const uint32_t depth = device->GetRenderState(platform::RenderState::ZEnable);
    SetZEnable(0);

    struct Axis
    {
        float tip[3];
        float headA[3];
        float headB[3];
        uint8_t r, g, b;
    };
    // Each arrow head has two points 0.1 back from the tip and 0.1 off the axis on opposite sides.
    static const Axis kAxes[3] = {
        {{1, 0, 0}, {0.9f, -0.1f, 0.1f}, {0.9f, 0.1f, -0.1f}, 255, 0, 0},
        {{0, 1, 0}, {-0.1f, 0.9f, 0.1f}, {0.1f, 0.9f, -0.1f}, 0, 255, 0},
        {{0, 0, 1}, {-0.1f, 0.1f, 0.9f}, {0.1f, -0.1f, 0.9f}, 0, 0, 255},
    };
    // Three axes of three lines with two ends each make 18 vertices; 16 bytes hold three position
    // floats and a colour.
    uint8_t lines[18][16];
    int32_t vertex = 0;
    const auto put = [&](const float* p, const Axis& axis)
    { MakeColoredVertex(lines[vertex++], p[0], p[1], p[2], axis.r, axis.g, axis.b, 255); };
    static const float kOrigin[3] = {0, 0, 0};
    for (const Axis& axis : kAxes)
    {
        // Each pair of calls is one line: the shaft from the origin, then both strokes of the head
        // from the tip.
        put(kOrigin, axis);
        put(axis.tip, axis);
        put(axis.tip, axis);
        put(axis.headA, axis);
        put(axis.tip, axis);
        put(axis.headB, axis);
    }
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
    device->DrawPrimitiveUP(platform::RenderPrimitive::LineList, 9, lines, 16);
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    gFrameTextureStats.AddPrimitives(9);

    SetZEnable(int32_t(depth));
    rMatrixMode(R_WORLD);
    rPopMatrix();
    rMatrixMode(R_VIEW);
    PopViewport(saved);
    rFlushTransforms();
    rTexEnv(0, 0, 0);
    rMatrixMode(mode);
}
