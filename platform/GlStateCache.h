// The GL state the OpenGL backend set last on its context, so that a draw sends only what
// changed: the switches, depth, stencil, blend, culling, fill, colour writes, depth bias, the
// scissor rectangle and the texture bound to each unit. Only the OpenGL backend includes this.
#pragma once

#include <cstdint>

namespace platform
{

// Values are GL enums and names; the context must be current for every call but the
// forgetting ones. What is unknown (at first and after Invalidate) is always sent.
class GlStateCache
{
public:
    static constexpr uint32_t kTextureUnits = 8;

    GlStateCache();

    // Everything unknown: after a reset, when a scene begins and after GL drawn beside the
    // device, which may have left any state behind.
    void Invalidate();
    // The unit bindings unknown: a dead texture's name may come back for a new texture.
    void ForgetTextures();

    // The switches the device uses; clip distances 1-5 follow ClipDistance0.
    enum class Switch : uint32_t
    {
        DepthTest,
        StencilTest,
        Blend,
        CullFace,
        PolygonOffsetFill,
        PolygonOffsetLine,
        PolygonOffsetPoint,
        ScissorTest,
        ClipDistance0,
        Count = ClipDistance0 + 6,
    };
    void Enable(Switch which, bool on);
    void DepthFunc(uint32_t func);
    void DepthMask(bool on);
    // `face` is GL_FRONT or GL_BACK.
    void StencilFunc(uint32_t face, uint32_t func, int32_t reference, uint32_t mask);
    void StencilOp(uint32_t face, uint32_t fail, uint32_t depthFail, uint32_t pass);
    void StencilMask(uint32_t mask);
    void BlendFunc(uint32_t source, uint32_t destination, uint32_t sourceAlpha, uint32_t destinationAlpha);
    void BlendEquation(uint32_t color, uint32_t alpha);
    void BlendColor(const float color[4]);
    void FrontFace(uint32_t mode);
    void CullFace(uint32_t mode);
    void PolygonMode(uint32_t mode);
    void ColorMask(bool red, bool green, bool blue, bool alpha);
    void PolygonOffset(float factor, float units);
    void Scissor(int32_t x, int32_t y, int32_t width, int32_t height);
    void BindTexture(uint32_t unit, uint32_t texture);
    // Moves on whenever a unit's binding is sent or becomes unknown: equal values mean no
    // unit's binding changed in between.
    uint64_t GetTextureBindingEpoch() const { return m_textureEpoch; }

private:
    enum Slot : uint32_t
    {
        kDepthFunc,
        kDepthMask,
        kStencilFuncFront,
        kStencilFuncBack,
        kStencilOpFront,
        kStencilOpBack,
        kStencilMask,
        kBlendFunc,
        kBlendEquation,
        kBlendColor,
        kFrontFace,
        kCullFace,
        kPolygonMode,
        kColorMask,
        kPolygonOffset,
        kScissor,
        kFirstSwitch,
        kFirstTextureUnit = kFirstSwitch + uint32_t(Switch::Count),
        kSlotCount = kFirstTextureUnit + kTextureUnits,
    };
    static_assert(kSlotCount <= 64, "one bit of m_known per slot");

    // Whether the slot's values differ from the ones sent last (or are unknown); when they
    // do they are taken as sent, and the caller sends them.
    bool Changed(uint32_t slot, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);

    uint32_t m_values[kSlotCount][4];
    uint64_t m_known; // a bit per slot
    uint64_t m_textureEpoch = 0;
};

} // namespace platform
