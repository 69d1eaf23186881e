// The drawing half of SkiTexture: with a layer's target set as the render target, full-target
// quads through fixed-function texture stages recolour the colour layer by a hue matrix
// where the mask allows, lay the T-shirt over the suit and print the start number. The
// composed texture never passes through main memory.
#include "ski/SkiTexture.h"

#include "core/Console.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "render/RenderTextureTarget.h"
#include "render/TextureManager.h"

#include <cmath>
#include <cstring>

using namespace platform;

namespace
{
// Zero means no limit. The value is shared by the whole program and StageCount reads it again at
// each ComposeLayer call, so a change takes effect from the next composition on.
uint32_t gStageLimit = 0;

constexpr uint32_t kAllColour = COLORWRITE_RED | COLORWRITE_GREEN | COLORWRITE_BLUE;
constexpr uint32_t kAllChannels = kAllColour | COLORWRITE_ALPHA;

// Digit cells of the number sheet by their lower-left corner; each 0.25 x 0.30859375.
constexpr float kCellWidth = 0.25f;
constexpr float kCellHeight = 0.30859375f;

// The cells are laid out as 1 to 4, 5 to 8, then 9 and 0, one row each. Digit 7 gives u = (7 - 5)
// * 0.25 = 0.5 and v = 0.3828. Values outside 1 to 9 end in the cell of 0, so a caller must leave
// out an absent digit itself, as DrawDigits does.
void CellOf(int32_t digit, float& u, float& v)
{
    if (digit >= 1 && digit <= 4)
    {
        u = float(digit - 1) * 0.25f;
        v = 0.6914f;
    }
    else if (digit >= 5 && digit <= 8)
    {
        u = float(digit - 5) * 0.25f;
        v = 0.3828f;
    }
    else if (digit == 9)
    {
        u = 0.0f;
        v = 0.0742f;
    }
    else
    {
        u = 0.25f;
        v = 0.0742f;
    }
}

using Matrix4 = float[4][4];

void Identity(Matrix4& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0f : 0.0f;
}

// m := m * step (row vectors: the step applies after what m already does).
void Then(Matrix4& m, const Matrix4& step)
{
    // The product is built apart because each element of m is read for a whole row of results;
    // writing into m directly would mix old and new values.
    Matrix4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] =
                m[r][0] * step[0][c] + m[r][1] * step[1][c] + m[r][2] * step[2][c] + m[r][3] * step[3][c];
    std::memcpy(m, out, sizeof(out));
}

// Takes the sine and cosine instead of an angle, so the fixed turns of BuildHueMatrix can be given
// as ratios of roots. With row vectors, the y axis goes to (0, c, s).
void RotateX(Matrix4& m, float s, float c)
{
    const Matrix4 step = {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
    Then(m, step);
}

void RotateY(Matrix4& m, float s, float c)
{
    const Matrix4 step = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
    Then(m, step);
}

void RotateZ(Matrix4& m, float s, float c)
{
    const Matrix4 step = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Then(m, step);
}

// Adds x * dx + y * dy to z and leaves x and y alone; calling it again with both amounts negated
// undoes it.
void ShearZ(Matrix4& m, float dx, float dy)
{
    const Matrix4 step = {{1, 0, dx, 0}, {0, 1, dy, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Then(m, step);
}

// A colour of 0..1 components as a device colour. Rounded rather than cut: the dot
// product doubles each component's error, and rounding keeps a hue of 0 the identity.
uint32_t DeviceColour(const float colour[4])
{
    auto byte = [](float v)
    {
        // 0.5 becomes 128.0 and so byte 128; 1.0 becomes 255.5 and is held at 255. Negative input
        // ends at 0, so a value outside 0..1 saturates instead of spilling into the neighbouring
        // byte.
        const float scaled = v * 255.0f + 0.5f;
        return uint32_t(scaled <= 0.0f ? 0.0f : scaled >= 255.0f ? 255.0f : scaled);
    };
    return (byte(colour[3]) << 24) | (byte(colour[0]) << 16) | (byte(colour[1]) << 8) | byte(colour[2]);
}

// The field order must match kQuadFvf: position, diffuse colour, then three texture coordinate
// pairs. DrawQuad passes the size of this struct as the vertex stride.
struct QuadVertex
{
    float x, y, z;
    uint32_t colour;
    float uv[3][2];
};

constexpr uint32_t kQuadFvf = FVF_XYZ | FVF_DIFFUSE | (3u << FVF_TEXCOUNT_SHIFT);

void DrawQuad(float left, float bottom, float right, float top, float z, uint32_t colour, float u0, float v0,
              float u1, float v1)
{
    RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    // All three coordinate sets are equal because Stage makes each stage read the set of its own
    // number, and every layer must be sampled at the same spot. The vertices run top left, top
    // right, bottom left, bottom right, as a strip of two triangles needs.
    QuadVertex quad[4] = {
        {left, top, z, colour, {{u0, v0}, {u0, v0}, {u0, v0}}},
        {right, top, z, colour, {{u1, v0}, {u1, v0}, {u1, v0}}},
        {left, bottom, z, colour, {{u0, v1}, {u0, v1}, {u0, v1}}},
        {right, bottom, z, colour, {{u1, v1}, {u1, v1}, {u1, v1}}},
    };
    device->SetFvf(kQuadFvf);
    device->DrawPrimitiveUP(RenderPrimitive::TriangleStrip, 2, quad, sizeof(QuadVertex));
}

// Sets up one whole stage, so nothing of an earlier pass is left in it. The device is not tested
// here: callers must have seen DrawingScope::Ready answer true.
void Stage(uint32_t stage, RenderTextureOp colourOp, uint32_t colourArg1, uint32_t colourArg2,
           RenderTextureOp alphaOp, uint32_t alphaArg1, uint32_t alphaArg2)
{
    RenderDevice* device = GetRenderDevice();
    device->SetTextureStageState(stage, RenderTextureStageState::ColorOp, uint32_t(colourOp));
    device->SetTextureStageState(stage, RenderTextureStageState::ColorArg1, colourArg1);
    device->SetTextureStageState(stage, RenderTextureStageState::ColorArg2, colourArg2);
    device->SetTextureStageState(stage, RenderTextureStageState::AlphaOp, uint32_t(alphaOp));
    device->SetTextureStageState(stage, RenderTextureStageState::AlphaArg1, alphaArg1);
    device->SetTextureStageState(stage, RenderTextureStageState::AlphaArg2, alphaArg2);
    device->SetTextureStageState(stage, RenderTextureStageState::TexCoordIndex, stage);
}

// A disabled colour operation also ends the stage chain, so the stages after this one no longer
// contribute.
void StageOff(uint32_t stage)
{
    RenderDevice* device = GetRenderDevice();
    device->SetTextureStageState(stage, RenderTextureStageState::ColorOp, uint32_t(RenderTextureOp::Disable));
    device->SetTextureStageState(stage, RenderTextureStageState::AlphaOp, uint32_t(RenderTextureOp::Disable));
}

void BindLayer(uint32_t stage, int32_t layer)
{
    rBindTexture(int32_t(stage), gTextureManager ? gTextureManager->GetDeviceTexture(layer) : nullptr);
}

// The default factors replace the target's content. Both factors are written even when blending is
// off, so no pass inherits those of an earlier one.
void Blend(bool on, RenderBlend source = RenderBlend::One, RenderBlend destination = RenderBlend::Zero)
{
    RenderDevice* device = GetRenderDevice();
    device->SetRenderState(RenderState::AlphaBlendEnable, on ? 1u : 0u);
    device->SetRenderState(RenderState::SrcBlend, uint32_t(source));
    device->SetRenderState(RenderState::DestBlend, uint32_t(destination));
}

void Writes(uint32_t mask)
{
    GetRenderDevice()->SetRenderState(RenderState::ColorWriteEnable, mask);
}

// Saves the viewport and the states the drawing changes, sets the viewport to the whole
// target and the fixed states; gives everything back and turns the used stages off.
class DrawingScope
{
public:
    explicit DrawingScope(const CRenderTextureTarget* target)
    {
        m_device = GetRenderDevice();
        if (m_device == nullptr)
            return;
        // The viewport and states are read before anything is set; reading later would save the
        // scope's own values and hand those back to the caller.
        m_viewport = m_device->GetViewport();
        for (size_t i = 0; i < kStateCount; ++i)
            m_states[i] = m_device->GetRenderState(kStates[i]);
        // The target supplies only its size here. Making it the current render target is left to
        // the caller, and without a target the viewport stays as it is.
        if (target != nullptr)
        {
            const RenderViewport whole = {
                0, 0, uint32_t(target->GetWidth()), uint32_t(target->GetHeight()), 0.0f, 1.0f};
            m_device->SetViewport(whole);
        }
        m_device->SetRenderState(RenderState::ZEnable, 0);
        m_device->SetRenderState(RenderState::ZWriteEnable, 0);
        m_device->SetRenderState(RenderState::Lighting, 0);
        m_device->SetRenderState(RenderState::FogEnable, 0);
        m_device->SetRenderState(RenderState::AlphaTestEnable, 0);
        m_device->SetRenderState(RenderState::CullMode, uint32_t(RenderCull::None));
        m_device->SetRenderState(RenderState::StencilEnable, 0);
        // With separate alpha blending off, the alpha channel blends by the same factors as the
        // colour. The two alpha passes of ApplyTShirt depend on this.
        m_device->SetRenderState(RenderState::SeparateAlphaBlendEnable, 0);
        m_device->SetRenderState(RenderState::BlendOp, 1);
    }
    ~DrawingScope()
    {
        if (m_device == nullptr)
            return;
        // Textures are unbound as well as switched off, so no layer stays bound to the device
        // after the composition.
        for (uint32_t stage = 0; stage < 3; ++stage)
        {
            rBindTexture(int32_t(stage), nullptr);
            StageOff(stage);
        }
        // The default stage 0 set-up: the texture modulated by the vertex colour.
        Stage(0, RenderTextureOp::Modulate, TA_TEXTURE, TA_DIFFUSE, RenderTextureOp::Modulate, TA_TEXTURE,
              TA_DIFFUSE);
        for (size_t i = 0; i < kStateCount; ++i)
            m_device->SetRenderState(kStates[i], m_states[i]);
        m_device->SetViewport(m_viewport);
    }
    bool Ready() const { return m_device != nullptr; }

private:
    // Each render state that the constructor, Blend, Writes or ComposeLayer changes has to be
    // listed here. A state set during drawing but missing from the list would leak into the
    // caller's rendering.
    static constexpr RenderState kStates[] = {
        RenderState::ZEnable,
        RenderState::ZWriteEnable,
        RenderState::Lighting,
        RenderState::FogEnable,
        RenderState::AlphaTestEnable,
        RenderState::CullMode,
        RenderState::StencilEnable,
        RenderState::AlphaBlendEnable,
        RenderState::SrcBlend,
        RenderState::DestBlend,
        RenderState::ColorWriteEnable,
        RenderState::TextureFactor,
        RenderState::SeparateAlphaBlendEnable,
        RenderState::BlendOp,
    };
    static constexpr size_t kStateCount = sizeof(kStates) / sizeof(kStates[0]);
    RenderDevice* m_device = nullptr;
    RenderViewport m_viewport{};
    uint32_t m_states[kStateCount] = {};
};

// Without a device the count is 0. The limit can only lower the device's figure: with 8 stages, a
// limit of 2 gives 2 and a limit of 16 still gives 8.
uint32_t StageCount()
{
    const RenderDevice* device = GetRenderDevice();
    uint32_t stages = device ? device->GetCaps().maxSimultaneousTextures : 0;
    if (gStageLimit != 0 && gStageLimit < stages)
        stages = gStageLimit;
    return stages;
}
} // namespace

void SkiTexture::SetStageLimit(uint32_t stages)
{
    gStageLimit = stages;
}

// The result keeps greys grey and keeps the luminance of a colour while its hue turns. No step has
// a translation, so the fourth row stays 0, 0, 0, 1.
void SkiTexture::BuildHueMatrix(float degrees, HueMatrix& out)
{
    Matrix4 m;
    Identity(m);
    const float rootTwo = std::sqrt(2.0f);
    const float rootThree = std::sqrt(3.0f);
    // The grey axis is turned onto z, the hue turns about it with the luminance plane
    // sheared flat, and everything is turned back.
    RotateX(m, 1.0f / rootTwo, 1.0f / rootTwo);
    // After the first turn grey (1, 1, 1) lies at (1, 0, 1.414); this one takes it to (0, 0,
    // 1.732), which is on the z axis.
    RotateY(m, -1.0f / rootThree, rootTwo / rootThree);
    const float r = 0.3086f, g = 0.6094f, b = 0.0820f;
    // The luminance weights are carried through the two turns like a vector. They sum to 1, which
    // makes lz about 0.577, so the divisions below never meet zero.
    const float lx = r * m[0][0] + g * m[1][0] + b * m[2][0] + m[3][0];
    const float ly = r * m[0][1] + g * m[1][1] + b * m[2][1] + m[3][1];
    const float lz = r * m[0][2] + g * m[1][2] + b * m[2][2] + m[3][2];
    const float sx = lx / lz;
    const float sy = ly / lz;
    // From here z equals the luminance divided by lz. A turn about z leaves z alone, so the hue
    // can change without changing the luminance.
    ShearZ(m, sx, sy);
    const float radians = degrees * kDegreesToRadians;
    RotateZ(m, std::sin(radians), std::cos(radians));
    // The steps are undone in reverse order, each with its sine or shear negated. Any other order
    // would not bring the axes back, and a hue of 0 would no longer give the identity.
    ShearZ(m, -sx, -sy);
    RotateY(m, 1.0f / rootThree, rootTwo / rootThree);
    RotateX(m, -1.0f / rootTwo, 1.0f / rootTwo);
    std::memcpy(out, m, sizeof(m));
}

void SkiTexture::DrawFullTargetQuad(const float colour[4])
{
    // All three matrices are pushed, since the quad is given directly in clip coordinates and
    // whatever the caller has loaded would move it. The pushes and pops must stay paired; the
    // matrix mode is left at world.
    rMatrixMode(R_WORLD);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_VIEW);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rLoadIdentity();
    rFlushTransforms();
    // The depth 0.5 lies inside the 0 to 1 clip range, which still counts with the depth test off.
    // The first texture row goes to the top of the target, so composing does not flip the image.
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, 0.5f, DeviceColour(colour), 0.0f, 0.0f, 1.0f, 1.0f);
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rMatrixMode(R_WORLD);
    rPopMatrix();
    // Flushed again after the pops, so that the caller's matrices are the last ones flushed.
    rFlushTransforms();
}

// Runs three channel passes, then, with only two stages, one pass for alpha and one for offsets,
// and last the mask pass. The part's colour and mask layers must already hold the wanted skin.
void SkiTexture::ComposeLayer(float hue, const char* equip)
{
    int32_t index = -1;
    // The position in this list is used as the Equip value, so the order must follow the enum. A
    // null or unknown name leaves the index at -1.
    static const char* const kNames[EQUIP_COUNT] = {"body", "gogle", "kask", "narty"};
    for (int32_t i = 0; i < EQUIP_COUNT; ++i)
    {
        if (equip != nullptr && std::strcmp(equip, kNames[i]) == 0)
            index = i;
    }
    if (index < 0)
    {
        ConsolePrint(1, "Invalid equip string");
        return;
    }
    const Part& part = m_parts[index];
    DrawingScope scope(part.target.get());
    if (!scope.Ready())
        return;
    RenderDevice* device = GetRenderDevice();
    HueMatrix m;
    BuildHueMatrix(-hue, m);
    Blend(false);
    // Serves stage 0 twice: its colour is the 0.5 that is added, and its alpha is the 0.5 that
    // scales the texel.
    device->SetRenderState(RenderState::TextureFactor, 0x7F7F7F7Fu);
    const bool threeStages = StageCount() > 2;

    // Channel passes: stage 0 lifts the texel to c * 0.5 + 0.5, stage 1 takes its signed
    // dot product with column i of the matrix, stage 2 adds the offset and the alpha.
    // A vertex colour holds coefficients of -1 to 1 only; a column reaching beyond (hue
    // matrices reach about 1.45) goes in at half size and its product is doubled.
    BindLayer(0, part.colourLayer);
    Stage(0, RenderTextureOp::ModulateAlphaAddColor, TA_TFACTOR, TA_TEXTURE, RenderTextureOp::SelectArg1,
          TA_TEXTURE, TA_DIFFUSE);
    rBindTexture(1, nullptr);
    Stage(1, RenderTextureOp::DotProduct3, TA_CURRENT, TA_DIFFUSE, RenderTextureOp::SelectArg1, TA_CURRENT,
          TA_DIFFUSE);
    // The dot product overwrites the alpha as well, so the layer is bound a second time to bring
    // its own alpha back in stage 2.
    if (threeStages)
        BindLayer(2, part.colourLayer);
    else
        StageOff(2);
    static const uint32_t kChannel[3] = {COLORWRITE_RED, COLORWRITE_GREEN, COLORWRITE_BLUE};
    bool halved[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        // One flag for each output channel, because all three coefficients of a column must be
        // scaled alike or the resulting hue would shift.
        halved[i] = std::fabs(m[0][i]) > 1.0f || std::fabs(m[1][i]) > 1.0f || std::fabs(m[2][i]) > 1.0f;
        const float scale = halved[i] ? 0.5f : 1.0f;
        // Packs -1..1 into 0..1, which the dot product unpacks again. A coefficient of -0.3 is
        // stored as 0.35; one of 1.4 is halved to 0.7 and stored as 0.85, where unhalved it would
        // need 1.2 and be cut off.
        float colour[4] = {(m[0][i] * scale + 1.0f) * 0.5f, (m[1][i] * scale + 1.0f) * 0.5f,
                           (m[2][i] * scale + 1.0f) * 0.5f, 0.0f};
        if (threeStages && halved[i])
        {
            // 2 x (product + alpha - 0.5): the doubled product plus the offset.
            colour[3] = (m[3][i] + 1.0f) * 0.5f;
            Stage(2, RenderTextureOp::AddSigned2x, TA_CURRENT, TA_DIFFUSE | TA_ALPHAREPLICATE,
                  RenderTextureOp::SelectArg1, TA_TEXTURE, TA_DIFFUSE);
        }
        else if (threeStages)
        {
            colour[3] = m[3][i];
            Stage(2, RenderTextureOp::Add, TA_CURRENT, TA_DIFFUSE | TA_ALPHAREPLICATE,
                  RenderTextureOp::SelectArg1, TA_TEXTURE, TA_DIFFUSE);
        }
        // Only the channel of this column is written, since the dot product puts the same number
        // in red, green and blue. Blending is switched off anew because the two-stage path may
        // have left it adding.
        Writes(kChannel[i] | COLORWRITE_ALPHA);
        Blend(false);
        DrawFullTargetQuad(colour);
        if (!threeStages && halved[i])
        {
            // Two stages: the half product is drawn twice, adding up.
            Writes(kChannel[i]);
            Blend(true, RenderBlend::One, RenderBlend::One);
            DrawFullTargetQuad(colour);
        }
    }
    Blend(false);

    if (!threeStages)
    {
        // Two stages: the layer's alpha and the offsets come in two more passes.
        StageOff(1);
        // The colour now comes from the vertex and the alpha from the layer, so this one set-up
        // serves both passes below. The alpha pass also replaces the dot product that the channel
        // passes left in the target's alpha.
        Stage(0, RenderTextureOp::SelectArg1, TA_DIFFUSE, TA_TEXTURE, RenderTextureOp::SelectArg1, TA_TEXTURE,
              TA_DIFFUSE);
        Writes(COLORWRITE_ALPHA);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        DrawFullTargetQuad(white);
        Writes(kAllColour);
        Blend(true, RenderBlend::One, RenderBlend::One);
        // The fourth row of a hue matrix is zero, so for a plain hue this adds black.
        const float offsets[4] = {m[3][0], m[3][1], m[3][2], 0.0f};
        DrawFullTargetQuad(offsets);
        Blend(false);
    }

    // Mask pass: a = 1 - 2 x mask green blends the layer's own colour back in.
    BindLayer(0, part.maskLayer);
    Stage(0, RenderTextureOp::DotProduct3, TA_TEXTURE, TA_DIFFUSE, RenderTextureOp::SelectArg1, TA_TEXTURE,
          TA_DIFFUSE);
    BindLayer(1, part.colourLayer);
    // Takes its colour from the unchanged layer and passes on the alpha that stage 0 worked out
    // from the mask.
    Stage(1, RenderTextureOp::SelectArg1, TA_TEXTURE, TA_CURRENT, RenderTextureOp::SelectArg1, TA_CURRENT,
          TA_TEXTURE);
    rBindTexture(2, nullptr);
    StageOff(2);
    Writes(kAllColour);
    Blend(true, RenderBlend::SrcAlpha, RenderBlend::InvSrcAlpha);
    // Red and blue at 0.5 count as zero in the signed dot product and green at 0 counts as -1, so
    // only the mask's green matters. Green 0 gives a = 1 and the layer's own colour, 0.25 an even
    // mix, and 0.5 or more the full recolouring.
    const float maskColour[4] = {0.5f, 0.0f, 0.5f, 1.0f};
    DrawFullTargetQuad(maskColour);
    Writes(kAllChannels);
}

// Draws over what is already in the target, so it belongs after ComposeLayer for the body, whose
// mask layer it reads as well.
void SkiTexture::ApplyTShirt(int32_t tshirt)
{
    if (tshirt < 0 || tshirt >= GetBufferCount())
    {
        ConsolePrint(1, "TShirt textureNr out of range!");
        return;
    }
    // The layer is decoded only when another T-shirt is asked for. After a failure the remembered
    // index is cleared, so the next call decodes again even for the same T-shirt.
    if (tshirt != m_lastTShirt)
    {
        if (!DecodeTShirt(tshirt))
        {
            m_lastTShirt = -1;
            ConsolePrint(1, "Cannot load textures from buffer");
            ConsolePrint(1, "Cannot load TShirt texture from buffer!");
            return;
        }
        m_lastTShirt = tshirt;
    }
    const Part& body = m_parts[EQUIP_BODY];
    DrawingScope scope(body.target.get());
    if (!scope.Ready())
        return;
    // a = 1 - 2 x body mask red: where the red is 0.5 or more the T-shirt replaces the suit.
    BindLayer(0, body.maskLayer);
    Stage(0, RenderTextureOp::DotProduct3, TA_TEXTURE, TA_DIFFUSE, RenderTextureOp::SelectArg1, TA_TEXTURE,
          TA_DIFFUSE);
    StageOff(2);
    const float colour[4] = {0.0f, 0.5f, 0.5f, 1.0f};

    BindLayer(1, m_tshirtLayer);
    Stage(1, RenderTextureOp::SelectArg1, TA_TEXTURE, TA_CURRENT, RenderTextureOp::SelectArg1, TA_CURRENT,
          TA_TEXTURE);
    Writes(kAllColour);
    // The result is shirt * (1 - a) + suit * a. Mask red 0 keeps the suit, and red 0.25 mixes both
    // evenly.
    Blend(true, RenderBlend::InvSrcAlpha, RenderBlend::SrcAlpha);
    DrawFullTargetQuad(colour);

    StageOff(1);
    Writes(COLORWRITE_ALPHA);
    // The alpha needs two passes. This one multiplies the target's alpha by a and must come first,
    // because the next one adds the shirt's share on top.
    Blend(true, RenderBlend::Zero, RenderBlend::SrcAlpha);
    DrawFullTargetQuad(colour);

    // Yields shirt alpha * (1 - a). With a = 0.5, a suit alpha of 1.0 and a shirt alpha of 0.4,
    // the target ends at 0.5 + 0.2 = 0.7.
    Stage(1, RenderTextureOp::SelectArg1, TA_CURRENT, TA_TEXTURE, RenderTextureOp::Modulate, TA_TEXTURE,
          TA_CURRENT | TA_COMPLEMENT);
    Blend(true, RenderBlend::One, RenderBlend::One);
    DrawFullTargetQuad(colour);
    Writes(kAllChannels);
}

void SkiTexture::ApplyStartNumber(int32_t number)
{
    // Numbers outside 0 to 99 are skipped without a message, which covers the default of -1 for no
    // number.
    if (number < 0 || number > 99)
        return;
    const Part& body = m_parts[EQUIP_BODY];
    DrawingScope scope(body.target.get());
    if (!scope.Ready())
        return;
    // The sheet's white digits print dark; its black background leaves the suit.
    Writes(kAllColour);
    // The stage inverts the sheet to s, and the result is s * (1 - s) + suit * s. A white digit
    // gives s = 0 and so black; the black background gives s = 1 and so the suit unchanged.
    Blend(true, RenderBlend::InvSrcColor, RenderBlend::SrcColor);
    BindLayer(0, m_numbersLayer);
    Stage(0, RenderTextureOp::SelectArg1, TA_TEXTURE | TA_COMPLEMENT, TA_DIFFUSE, RenderTextureOp::SelectArg1,
          TA_TEXTURE, TA_DIFFUSE);
    StageOff(1);
    // 47 gives cells 4 and 7. A number below 10 is printed as one digit without a leading zero.
    const int32_t first = number < 10 ? number : number / 10;
    const int32_t second = number < 10 ? -1 : number % 10;
    DrawDigits(number, -199.0f, 207.0f, first, second, false);
    DrawDigits(number, 95.0f, 197.0f, first, second, true);
    Writes(kAllChannels);
}

void SkiTexture::DrawDigits(int32_t number, float x, float y, int32_t firstCell, int32_t secondCell,
                            bool back)
{
    const bool twoDigits = number >= 10;
    // A pair starts further left so that it stays roughly centred on the given place: 47 at x =
    // -199 puts its digits at -236 and -172.
    if (twoDigits)
        x -= 37.0f;
    const uint32_t white = 0xFFFFFFFFu;
    rMatrixMode(R_WORLD);
    rPushMatrix();
    rLoadIdentity();
    rMatrixMode(R_PROJECTION);
    rPushMatrix();
    rLoadIdentity();
    rTranslate(0.0f, 0.0f, 0.5f);
    // The negative y scale flips the picture, so a positive y in the calls lies below the middle
    // of the target.
    rScale(1.0f, -1.0f, -0.5f);
    rMatrixMode(R_VIEW);
    rPushMatrix();
    auto drawCell = [&](int32_t digit, float px, float py, float degrees)
    {
        // Each cell starts from the identity, so the second digit does not inherit the place and
        // turn of the first.
        rLoadIdentity();
        // Positions are in 1/512 of half the target's width or height from its centre, so the
        // print keeps its relative place at any target size.
        rTranslate(px / 512.0f, py / 512.0f, 0.0f);
        rRotate(0.0f, 0.0f, degrees);
        rScale(0.072265625f, 0.0888671875f, 1.0f);
        rFlushTransforms();
        float u = 0.0f, v = 0.0f;
        CellOf(digit, u, v);
        // The cell's corner (u, v) goes to the quad's top-left corner (y = 1), which the
        // flipped projection puts at the bottom.
        DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, -1.0f, white, u, v, u + kCellWidth, v + kCellHeight);
    };
    drawCell(firstCell, x, y, back ? -15.0f : 0.0f);
    if (twoDigits)
    {
        // On the back both digits are tilted by the same angle, and the second is also moved in y
        // to follow the slanted line.
        if (back)
            drawCell(secondCell, x + 54.0f, y - 17.0f, -15.0f);
        else
            drawCell(secondCell, x + 64.0f, y, 5.0f);
    }
    rMatrixMode(R_VIEW);
    rPopMatrix();
    rMatrixMode(R_PROJECTION);
    rPopMatrix();
    rMatrixMode(R_WORLD);
    rPopMatrix();
    rFlushTransforms();
}
