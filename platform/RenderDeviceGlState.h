// How the OpenGL backend turns device state into GL state at draw time: render states
// (depth, stencil, blend, cull, fill, colour writes, depth bias, clip planes), sampler
// states and the vertex layout of an FVF. Only the OpenGL backend includes this.
#pragma once

#include "platform/RenderTypes.h"

#include <cstdint>

namespace platform
{

class GlStateCache;
class RenderDevice;

// The GL primitive of a type; 0 for an unknown one.
uint32_t GetGlPrimitiveMode(RenderPrimitive type);

// Render states for the next draw, sent through the cache so that only changes reach GL.
// Depth and stencil tests need a depth-stencil surface; clip planes apply to untransformed
// vertices only.
void ApplyGlRenderStates(const RenderDevice& device, GlStateCache& gl, bool hasDepthStencil,
                         bool pretransformed);

// Marks a vertex array whose attributes are in no known FVF layout.
constexpr uint32_t kNoGlVertexFormat = 0xFFFFFFFFu;
// Points vertex array `vertexArray`'s attributes at binding 0 in the FVF's layout (at the
// fixed-function attribute locations) and enables exactly those the FVF holds. `laidOut` is
// the FVF the array is laid out for now, or kNoGlVertexFormat: from a known layout only the
// attributes that differ are sent, since a switch between the few formats of a frame
// otherwise costs some forty GL calls.
void SetGlVertexFormat(uint32_t vertexArray, uint32_t fvf, uint32_t laidOut);

// Sampler `index`'s states on the device.
void ReadGlSamplerStates(const RenderDevice& device, uint32_t index, uint32_t states[kSamplerStateCount]);

// Writes sampler states as GL sampling parameters (wrapping, border, filters, level of detail,
// anisotropy) of a texture object, or of a sampler object when `samplerObject` is set.
void WriteGlSamplingParameters(const uint32_t states[kSamplerStateCount], uint32_t object,
                               bool samplerObject);

// One GL sampler object per sampler, updated only where the device's sampler states changed.
// Draws normally set a texture's own parameters instead; these serve a texture read through
// two samplers with different states in one draw.
class GlSamplers
{
public:
    static constexpr uint32_t kCount = 8;

    GlSamplers();
    // The GL context must be current.
    ~GlSamplers();
    GlSamplers(const GlSamplers&) = delete;
    GlSamplers& operator=(const GlSamplers&) = delete;

    // Binds sampler `index` to texture unit `index` with the device's states for it.
    void Apply(const RenderDevice& device, uint32_t index);
    // Forgets what was applied (after a reset).
    void Invalidate();

private:
    uint32_t m_samplers[kCount];
    uint32_t m_applied[kCount][kSamplerStateCount];
    bool m_valid[kCount];
};

} // namespace platform
