// The OpenGL backend's record of the GL state it set last.
#include "platform/GlStateCache.h"

#include "platform/GlCallCounts.h"

#include <epoxy/gl.h>

#include <bit>

namespace platform
{

namespace
{

// The GL capability of each switch, in the order of GlStateCache::Switch.
constexpr GLenum kSwitchCapabilities[] = {
    GL_DEPTH_TEST,
    GL_STENCIL_TEST,
    GL_BLEND,
    GL_CULL_FACE,
    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE,
    GL_POLYGON_OFFSET_POINT,
    GL_SCISSOR_TEST,
    GL_CLIP_DISTANCE0,
    GL_CLIP_DISTANCE1,
    GL_CLIP_DISTANCE2,
    GL_CLIP_DISTANCE3,
    GL_CLIP_DISTANCE4,
    GL_CLIP_DISTANCE5,
};
// This checks the count alone (8 + 6 = 14), not the order: an entry out of step with Switch still
// compiles, and Enable then toggles the wrong capability.
static_assert(sizeof kSwitchCapabilities / sizeof kSwitchCapabilities[0] ==
                  size_t(GlStateCache::Switch::Count),
              "a capability per switch");

} // namespace

// With no slot known, the zeros in m_values are never mistaken for state the context really has.
GlStateCache::GlStateCache() : m_values{}, m_known(0) {}

void GlStateCache::Invalidate()
{
    // The old values stay in m_values but count for nothing while their bits are clear. The epoch
    // moves too, because the unit bindings are now unknown with the rest.
    m_known = 0;
    ++m_textureEpoch;
}

void GlStateCache::ForgetTextures()
{
    // Clears only the texture slots, bits 30 to 37, so the other recorded state still saves its
    // calls.
    for (uint32_t unit = 0; unit < kTextureUnits; ++unit)
    {
        m_known &= ~(uint64_t(1) << (kFirstTextureUnit + unit));
    }
    ++m_textureEpoch;
}

// The shared test behind the setters. It records the new values before the GL call is made, so a
// caller that gets true must send them, or the record and the context part ways.
bool GlStateCache::Changed(uint32_t slot, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    // The shift has to be 64 bits wide, as the slots run up to 37.
    const uint64_t bit = uint64_t(1) << slot;
    uint32_t* values = m_values[slot];
    // Setters with fewer than four values leave the rest at 0, which then always compare equal
    // once the slot is known.
    if ((m_known & bit) != 0 && values[0] == a && values[1] == b && values[2] == c && values[3] == d)
    {
        return false;
    }
    m_known |= bit;
    // Every change found here is sent.
    ++tGlCallCounts.stateChanges;
    values[0] = a;
    values[1] = b;
    values[2] = c;
    values[3] = d;
    return true;
}

void GlStateCache::Enable(Switch which, bool on)
{
    // The range test comes first because the switch slots end where the texture slots begin: a
    // value of 14 would land on slot 30 and overwrite the record of unit 0.
    if (uint32_t(which) >= uint32_t(Switch::Count) || !Changed(kFirstSwitch + uint32_t(which), on ? 1 : 0))
    {
        return;
    }
    const GLenum capability = kSwitchCapabilities[uint32_t(which)];
    if (on)
    {
        glEnable(capability);
    }
    else
    {
        glDisable(capability);
    }
}

void GlStateCache::DepthFunc(uint32_t func)
{
    if (Changed(kDepthFunc, func))
    {
        glDepthFunc(func);
    }
}

void GlStateCache::DepthMask(bool on)
{
    if (Changed(kDepthMask, on ? 1 : 0))
    {
        glDepthMask(on ? GL_TRUE : GL_FALSE);
    }
}

void GlStateCache::StencilFunc(uint32_t face, uint32_t func, int32_t reference, uint32_t mask)
{
    // Each face has its own slot, so setting one leaves the record of the other valid. Anything
    // but GL_FRONT is recorded as the back face.
    if (Changed(face == GL_FRONT ? kStencilFuncFront : kStencilFuncBack, func, uint32_t(reference), mask))
    {
        glStencilFuncSeparate(face, func, reference, mask);
    }
}

void GlStateCache::StencilOp(uint32_t face, uint32_t fail, uint32_t depthFail, uint32_t pass)
{
    if (Changed(face == GL_FRONT ? kStencilOpFront : kStencilOpBack, fail, depthFail, pass))
    {
        glStencilOpSeparate(face, fail, depthFail, pass);
    }
}

void GlStateCache::StencilMask(uint32_t mask)
{
    if (Changed(kStencilMask, mask))
    {
        glStencilMask(mask);
    }
}

void GlStateCache::BlendFunc(uint32_t source, uint32_t destination, uint32_t sourceAlpha,
                             uint32_t destinationAlpha)
{
    if (Changed(kBlendFunc, source, destination, sourceAlpha, destinationAlpha))
    {
        glBlendFuncSeparate(source, destination, sourceAlpha, destinationAlpha);
    }
}

void GlStateCache::BlendEquation(uint32_t color, uint32_t alpha)
{
    if (Changed(kBlendEquation, color, alpha))
    {
        glBlendEquationSeparate(color, alpha);
    }
}

void GlStateCache::BlendColor(const float color[4])
{
    // Floats are compared by their bits, so 0.0 and -0.0 count as different and are sent again,
    // which costs a call but never leaves a stale colour.
    if (Changed(kBlendColor, std::bit_cast<uint32_t>(color[0]), std::bit_cast<uint32_t>(color[1]),
                std::bit_cast<uint32_t>(color[2]), std::bit_cast<uint32_t>(color[3])))
    {
        glBlendColor(color[0], color[1], color[2], color[3]);
    }
}

void GlStateCache::FrontFace(uint32_t mode)
{
    if (Changed(kFrontFace, mode))
    {
        glFrontFace(mode);
    }
}

void GlStateCache::CullFace(uint32_t mode)
{
    if (Changed(kCullFace, mode))
    {
        glCullFace(mode);
    }
}

void GlStateCache::PolygonMode(uint32_t mode)
{
    if (Changed(kPolygonMode, mode))
    {
        glPolygonMode(GL_FRONT_AND_BACK, mode);
    }
}

void GlStateCache::ColorMask(bool red, bool green, bool blue, bool alpha)
{
    if (Changed(kColorMask, red, green, blue, alpha))
    {
        glColorMask(red, green, blue, alpha);
    }
}

void GlStateCache::PolygonOffset(float factor, float units)
{
    // Compared by bits, as the blend colour is; the slot holds both numbers, so a change in either
    // sends the pair.
    if (Changed(kPolygonOffset, std::bit_cast<uint32_t>(factor), std::bit_cast<uint32_t>(units)))
    {
        glPolygonOffset(factor, units);
    }
}

void GlStateCache::Scissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The casts keep negative origins distinct, since each int32_t maps to its own uint32_t value.
    if (Changed(kScissor, uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)))
    {
        glScissor(x, y, width, height);
    }
}

void GlStateCache::BindTexture(uint32_t unit, uint32_t texture)
{
    // Units past kTextureUnits have no slot, so they are sent every time. The range test must stay
    // in front, or Changed would index beyond m_values. The epoch moves only when a binding is
    // sent, so a repeated bind leaves it alone.
    if (unit >= kTextureUnits || Changed(kFirstTextureUnit + unit, texture))
    {
        glBindTextureUnit(unit, texture);
        ++m_textureEpoch;
    }
}

} // namespace platform
