// The render device: one interface with an OpenGL backend (on a RenderContext) and a
// recording backend (for tests). Both keep the render states, transforms, clip planes and
// viewport as device state, and both obey the fault hook that makes a call fail on purpose.
#pragma once

#include "platform/RenderTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

class RenderContext;
class RenderDevice;
class RenderTexture;
struct RenderTextureDesc;
// Programmable pipeline
class RenderQuery;
class RenderShader;
class RenderVertexDeclaration;
struct HlslShaderCode;

// Calls the fault hook can make fail.
enum class RenderFault
{
    Present,
    Reset,
    Create,
    Lock,
    BeginScene,
    // Occlusion queries: an Issue refused, GetData not ready yet, GetData on a lost device.
    QueryIssue,
    QueryNotReady,
    QueryDeviceLost,
    Count,
};

// A device object. Resources in the default pool do not survive Reset: their owners
// release them before it and create them again after it. A resource must not outlive
// its device.
class RenderResource
{
public:
    virtual ~RenderResource();
    RenderResource(const RenderResource&) = delete;
    RenderResource& operator=(const RenderResource&) = delete;

    RenderPool GetPool() const { return m_pool; }

protected:
    RenderResource(RenderDevice& device, RenderPool pool);
    // The device's fault hook, for calls made on the resource (locks).
    bool ConsumeDeviceFault(RenderFault fault);
    RenderDevice& m_device;

private:
    RenderPool m_pool;
};

class RenderSurface : public RenderResource
{
public:
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    RenderFormat GetFormat() const { return m_format; }

protected:
    RenderSurface(RenderDevice& device, uint32_t width, uint32_t height, RenderFormat format);

private:
    uint32_t m_width;
    uint32_t m_height;
    RenderFormat m_format;
};

// Vertex and index buffers lock a byte range: offset and size 0 mean the whole buffer.
// LOCK_DISCARD gives fresh storage, LOCK_NOOVERWRITE promises not to touch bytes the
// device may still be drawing from (no waiting).
class RenderBuffer : public RenderResource
{
public:
    RenderResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    RenderResult Unlock();
    bool IsLocked() const { return m_locked; }
    uint32_t GetSize() const { return m_size; }
    uint32_t GetUsage() const { return m_usage; }

protected:
    RenderBuffer(RenderDevice& device, uint32_t size, uint32_t usage, RenderPool pool);
    virtual void* MapRange(uint32_t offset, uint32_t size, uint32_t flags) = 0;
    virtual void UnmapRange() = 0;

private:
    uint32_t m_size;
    uint32_t m_usage;
    bool m_locked;
};

class RenderVertexBuffer : public RenderBuffer
{
public:
    RenderVertexBufferDesc GetDesc() const;
    uint32_t GetFvf() const { return m_fvf; }

protected:
    RenderVertexBuffer(RenderDevice& device, const RenderVertexBufferDesc& desc);

private:
    uint32_t m_fvf;
};

class RenderIndexBuffer : public RenderBuffer
{
public:
    RenderIndexBufferDesc GetDesc() const;

protected:
    RenderIndexBuffer(RenderDevice& device, const RenderIndexBufferDesc& desc);

private:
    RenderFormat m_format;
};

// One colour target: a level of a render-target texture (a face 0..5 of a cube). Without a
// texture, index 0 is the back buffer and the other indices draw nothing.
struct RenderTargetView
{
    RenderTexture* texture = nullptr;
    uint32_t level = 0;
    uint32_t face = 0;
};

class RenderDevice
{
public:
    static constexpr uint32_t kMaxClipPlanes = 6;
    static constexpr uint32_t kMaxStreams = 4;
    static constexpr uint32_t kMaxTextureStages = 8;
    static constexpr uint32_t kMaxSamplers = 8;
    static constexpr uint32_t kMaxLights = 8;

    virtual ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    const RenderDeviceCaps& GetCaps() const { return m_caps; }
    // The most bones a skinning program can take: each bone's 4 x 3 matrix fills three
    // vertex constant vectors, out of those left after `reservedVectors`.
    uint32_t GetMaxSkinningBones(uint32_t reservedVectors) const;
    const RenderPresentParameters& GetPresentParameters() const { return m_present; }
    // Whether textures of the format can be created.
    virtual bool CheckTextureFormat(RenderFormat format) = 0;

    // The scene bracket: drawing and clearing happen between the two.
    virtual RenderResult BeginScene() = 0;
    virtual RenderResult EndScene() = 0;
    bool IsInScene() const { return m_inScene; }
    // Clears the viewport's rectangle of the chosen buffers; colour is 0xAARRGGBB.
    virtual RenderResult Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) = 0;
    virtual RenderResult Present() = 0;
    // Applies new presentation parameters. Refused while default-pool resources exist:
    // their owners release them first and create them again afterwards. Render, stage and
    // sampler states, lights, material, transforms, clip planes, viewport and bindings return
    // to their defaults.
    virtual RenderResult Reset(const RenderPresentParameters& parameters) = 0;
    // Managed resources always stay resident here.
    virtual RenderResult EvictManagedResources() = 0;

    virtual std::unique_ptr<RenderSurface> CreateDepthStencilSurface(uint32_t width, uint32_t height,
                                                                     RenderFormat format) = 0;
    // The surface stays owned by the caller; destroying it unbinds it.
    virtual RenderResult SetDepthStencilSurface(RenderSurface* surface) = 0;
    RenderSurface* GetDepthStencilSurface() const { return m_depthStencil; }

    virtual RenderResult SetViewport(const RenderViewport& viewport) = 0;
    const RenderViewport& GetViewport() const { return m_viewport; }

    // Pixel centres lie on whole pixel coordinates here, half a pixel off OpenGL's: adding
    // this offset (times w) to a clip-space position makes geometry cover the pixels it
    // covers in the engine's convention. Zero for an empty viewport.
    void GetPixelCenterOffset(float& x, float& y) const;

    virtual RenderResult SetRenderState(RenderState state, uint32_t value) = 0;
    uint32_t GetRenderState(RenderState state) const;
    virtual RenderResult SetTransform(RenderTransform kind, const RenderMatrix& matrix) = 0;
    // Identity for an unknown kind.
    RenderMatrix GetTransform(RenderTransform kind) const;
    // Plane (a, b, c, d) in world space; a point p is kept where a*x + b*y + c*z + d >= 0.
    virtual RenderResult SetClipPlane(uint32_t index, const float plane[4]) = 0;
    bool GetClipPlane(uint32_t index, float plane[4]) const;

    // Texture-stage and sampler states; 0 for a stage, sampler or state out of range. Stage n
    // samples the texture of stage n with the states of sampler n; a stage without a texture
    // reads its texture argument as opaque white.
    virtual RenderResult SetTextureStageState(uint32_t stage, RenderTextureStageState state,
                                              uint32_t value) = 0;
    uint32_t GetTextureStageState(uint32_t stage, RenderTextureStageState state) const;
    virtual RenderResult SetSamplerState(uint32_t sampler, RenderSamplerState state, uint32_t value) = 0;
    uint32_t GetSamplerState(uint32_t sampler, RenderSamplerState state) const;

    // Lights 0 to kMaxLights - 1, each set and enabled on its own; lighting uses the enabled
    // ones while the Lighting render state is on. A light never set is a white directional
    // light shining along +z.
    virtual RenderResult SetLight(uint32_t index, const RenderLight& light) = 0;
    bool GetLight(uint32_t index, RenderLight& light) const;
    virtual RenderResult LightEnable(uint32_t index, bool enable) = 0;
    bool GetLightEnable(uint32_t index) const { return index < kMaxLights && m_lightEnabled[index]; }
    virtual RenderResult SetMaterial(const RenderMaterial& material) = 0;
    const RenderMaterial& GetMaterial() const { return m_material; }

    // Draws from stream 0 in the current FVF. Counts are primitives, not vertices; a draw
    // outside the scene bracket, without a vertex format or beyond a buffer's end is refused.
    virtual RenderResult DrawPrimitive(RenderPrimitive type, uint32_t startVertex,
                                       uint32_t primitiveCount) = 0;
    // Indices from the current index buffer, each added to baseVertex; minIndex and numVertices
    // bound the vertices the indices reach (relative to baseVertex).
    virtual RenderResult DrawIndexedPrimitive(RenderPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                              uint32_t numVertices, uint32_t startIndex,
                                              uint32_t primitiveCount) = 0;
    // Vertices (and indices) from the caller's memory, read during the call. Stream 0 and
    // the index buffer are unbound afterwards. The OpenGL backend streams them through a ring
    // of kUserDataStreamBytes, written without waiting; a draw's vertices or indices larger
    // than a quarter of it are copied on their own.
    static constexpr uint32_t kUserDataStreamBytes = 4u << 20;
    virtual RenderResult DrawPrimitiveUP(RenderPrimitive type, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride) = 0;
    virtual RenderResult DrawIndexedPrimitiveUP(RenderPrimitive type, uint32_t minIndex, uint32_t numVertices,
                                                uint32_t primitiveCount, const uint16_t* indices,
                                                const void* vertices, uint32_t stride) = 0;

    // Programs made so far for fixed-function state combinations; a backend that draws
    // nothing makes none.
    virtual uint32_t GetFixedFunctionProgramCount() const { return 0; }

    virtual std::unique_ptr<RenderVertexBuffer> CreateVertexBuffer(const RenderVertexBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderIndexBuffer> CreateIndexBuffer(const RenderIndexBufferDesc& desc) = 0;
    virtual RenderResult SetFvf(uint32_t fvf) = 0;
    uint32_t GetFvf() const { return m_fvf; }
    // The buffer stays owned by the caller; destroying it unbinds it.
    virtual RenderResult SetStreamSource(uint32_t stream, RenderVertexBuffer* buffer, uint32_t offset,
                                         uint32_t stride) = 0;
    RenderVertexBuffer* GetStreamSource(uint32_t stream, uint32_t* offset, uint32_t* stride) const;
    virtual RenderResult SetIndices(RenderIndexBuffer* buffer) = 0;
    RenderIndexBuffer* GetIndices() const { return m_indices; }

    // Plain or cube (desc.cube); a level count of 0 makes the whole chain.
    virtual std::unique_ptr<RenderTexture> CreateTexture(const RenderTextureDesc& desc) = 0;
    // The texture stays owned by the caller; destroying it unbinds it.
    virtual RenderResult SetTexture(uint32_t stage, RenderTexture* texture) = 0;

    // Render targets by index. Setting index 0 makes the viewport the whole new target;
    // the texture needs render-target usage. A destroyed texture leaves its index (index 0
    // returns to the back buffer); so does a reset.
    static constexpr uint32_t kMaxRenderTargets = 4;
    virtual RenderResult SetRenderTarget(uint32_t index, const RenderTargetView& view);
    RenderTargetView GetRenderTarget(uint32_t index) const;
    // Size of what index 0 draws into.
    void GetRenderTargetSize(uint32_t& width, uint32_t& height) const;
    // The top-left width x height pixels of what index 0 draws into, as 3-byte blue-green-red
    // pixels with the rows bottom-up and no gaps. False (nothing read) for a rectangle beyond
    // the target or a backend that keeps no pixels.
    virtual bool ReadRenderTarget(uint32_t width, uint32_t height, std::vector<uint8_t>& bgrBottomUp)
    {
        (void)width;
        (void)height;
        bgrBottomUp.clear();
        return false;
    }
    // Level 0 of a four-float texture (A32B32G32R32F, not a cube) as r, g, b, a per texel,
    // rows in the order the texture's memory holds them (row 0 first) and no gaps. False
    // (nothing read) for another format or a backend that keeps no pixels.
    virtual bool ReadTextureFloats(const RenderTexture& texture, std::vector<float>& rgba)
    {
        (void)texture;
        rgba.clear();
        return false;
    }
    RenderTexture* GetTexture(uint32_t stage) const
    {
        return stage < kMaxTextureStages ? m_textures[stage] : nullptr;
    }

    // Programmable pipeline (platform/RenderShader.h). Shaders are made from the HLSL compile
    // service's code of their stage; null, with a log line, for another stage's code or a
    // program the backend cannot build. A vertex shader replaces the fixed-function vertex
    // stage and reads the vertex declaration when one is set, else the FVF; a pixel shader
    // replaces the texture stages (alpha test still applies after it). Sampler n reads the
    // texture of stage n. Constants are float4 registers; a write past the register file is
    // refused whole. The caller owns shaders, declarations and queries; destroying one unbinds it.
    static constexpr uint32_t kMaxVertexShaderConstants = 256;
    static constexpr uint32_t kMaxPixelShaderConstants = 224;
    virtual std::unique_ptr<RenderShader> CreateVertexShader(const HlslShaderCode& code) = 0;
    virtual std::unique_ptr<RenderShader> CreatePixelShader(const HlslShaderCode& code) = 0;
    virtual RenderResult SetVertexShader(RenderShader* shader);
    virtual RenderResult SetPixelShader(RenderShader* shader);
    RenderShader* GetVertexShader() const { return m_vertexShader; }
    RenderShader* GetPixelShader() const { return m_pixelShader; }
    virtual RenderResult SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
    virtual RenderResult SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);
    // Register r is floats 4r..4r+3.
    const float* GetVertexShaderConstants() const { return &m_vertexConstants[0][0]; }
    const float* GetPixelShaderConstants() const { return &m_pixelConstants[0][0]; }
    // Elements up to an Unused one (or count); null for an element of unknown type or usage,
    // or a stream out of range. SetFvf drops the declaration, as a new vertex format.
    virtual std::unique_ptr<RenderVertexDeclaration>
    CreateVertexDeclaration(const RenderVertexElement* elements, uint32_t count);
    virtual RenderResult SetVertexDeclaration(RenderVertexDeclaration* declaration);
    RenderVertexDeclaration* GetVertexDeclaration() const { return m_declaration; }
    // Null when the backend has no queries of that type.
    virtual std::unique_ptr<RenderQuery> CreateQuery(RenderQueryType type) = 0;

    // Occlusion queries and picking: the scissor rectangle, used while the ScissorTestEnable
    // render state is on. A new or reset device has the whole back buffer.
    virtual RenderResult SetScissorRect(const RenderRect& rect);
    const RenderRect& GetScissorRect() const { return m_scissorRect; }

    // The fault hook: the next `count` calls of that kind fail (-1: every call until set
    // to 0). Present and Reset then report a lost device, BeginScene an invalid call,
    // creation gives null and a lock OutOfMemory.
    void SetFault(RenderFault fault, int count);
    // Default-pool resources alive now.
    int GetDefaultPoolResourceCount() const { return m_defaultPoolResources; }

protected:
    RenderDevice();
    // True when the hook makes this call fail (and counts it down).
    bool ConsumeFault(RenderFault fault);
    // The defaults a new or reset device starts from.
    void ResetDeviceState();
    void StoreRenderState(RenderState state, uint32_t value);
    void StoreTransform(RenderTransform kind, const RenderMatrix& matrix);
    bool StoreClipPlane(uint32_t index, const float plane[4]);
    bool StoreStreamSource(uint32_t stream, RenderVertexBuffer* buffer, uint32_t offset, uint32_t stride);
    bool StoreTexture(uint32_t stage, RenderTexture* texture);
    bool StoreTextureStageState(uint32_t stage, RenderTextureStageState state, uint32_t value);
    bool StoreSamplerState(uint32_t sampler, RenderSamplerState state, uint32_t value);
    bool StoreLight(uint32_t index, const RenderLight& light);
    bool StoreLightEnable(uint32_t index, bool enable);
    void StoreMaterial(const RenderMaterial& material);
    // Counts changes of the state that drawing depends on (render, stage and light states,
    // transforms, clip planes, material, texture bindings, shader constants, and what backends report through
    // MarkStateChanged), so a backend can keep what it derived from the state until then.
    uint64_t GetStateGeneration() const { return m_stateGeneration; }
    void MarkStateChanged() { ++m_stateGeneration; }
    // Counts changes of the sampler states, which the state generation leaves out: they
    // change no program, only how the textures are read.
    uint64_t GetSamplerGeneration() const { return m_samplerGeneration; }
    // Vertices a draw of that many primitives reads; 0 for an unknown type or no primitives.
    static uint32_t GetPrimitiveVertexCount(RenderPrimitive type, uint32_t primitiveCount);
    // The checks each draw makes before it reaches the backend, logged when one fails: inside
    // the scene, a known primitive type and count, a vertex format with a position, and every
    // vertex and index the draw may read lying inside its buffer or the caller's memory.
    RenderResult ValidateDrawPrimitive(RenderPrimitive type, uint32_t startVertex,
                                       uint32_t primitiveCount) const;
    RenderResult ValidateDrawIndexedPrimitive(RenderPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                              uint32_t numVertices, uint32_t startIndex,
                                              uint32_t primitiveCount) const;
    RenderResult ValidateDrawPrimitiveUP(RenderPrimitive type, uint32_t primitiveCount, const void* vertices,
                                         uint32_t stride) const;
    RenderResult ValidateDrawIndexedPrimitiveUP(RenderPrimitive type, uint32_t minIndex, uint32_t numVertices,
                                                uint32_t primitiveCount, const uint16_t* indices,
                                                const void* vertices, uint32_t stride) const;
    // Bytes of one stream-0 vertex the draw reads: the declaration's extent when one is set,
    // else the FVF's size; 0 when it has no position.
    uint32_t GetDrawVertexSize() const;
    // Shaders, declaration and constants back to none and zero; a dying one unbound.
    void ResetProgrammableState();
    void ForgetProgrammableResource(RenderResource& resource);
    // A draw from the caller's memory leaves stream 0 and the indices unbound.
    void UnbindAfterUserPointerDraw();
    // Called as a resource dies: drops every binding of it.
    virtual void OnResourceDestroyed(RenderResource& resource);

    RenderDeviceCaps m_caps;
    RenderPresentParameters m_present;
    bool m_inScene;
    RenderViewport m_viewport;
    RenderSurface* m_depthStencil;
    RenderIndexBuffer* m_indices;
    uint32_t m_fvf;

private:
    friend class RenderResource;

    struct Stream
    {
        RenderVertexBuffer* buffer;
        uint32_t offset;
        uint32_t stride;
    };

    static constexpr uint32_t kTransformSlots = 10; // view, projection, texture 0-7
    int TransformSlot(RenderTransform kind) const;

    uint32_t m_renderStates[kRenderStateCount];
    RenderMatrix m_world;
    RenderMatrix m_transforms[kTransformSlots];
    float m_clipPlanes[kMaxClipPlanes][4];
    Stream m_streams[kMaxStreams];
    RenderTexture* m_textures[kMaxTextureStages];
    RenderTargetView m_renderTargets[kMaxRenderTargets];
    uint32_t m_stageStates[kMaxTextureStages][kTextureStageStateCount];
    uint32_t m_samplerStates[kMaxSamplers][kSamplerStateCount];
    RenderLight m_lights[kMaxLights];
    bool m_lightEnabled[kMaxLights];
    RenderMaterial m_material;
    uint64_t m_stateGeneration;
    uint64_t m_samplerGeneration = 0;
    // Programmable pipeline
    RenderShader* m_vertexShader;
    RenderShader* m_pixelShader;
    RenderVertexDeclaration* m_declaration;
    float m_vertexConstants[kMaxVertexShaderConstants][4];
    float m_pixelConstants[kMaxPixelShaderConstants][4];
    int m_faults[int(RenderFault::Count)];
    int m_defaultPoolResources;
    // Occlusion queries and picking
    RenderRect m_scissorRect;
};

// The OpenGL backend on a created context (headless or windowed); null, with a log
// line, when the context is not usable. A back-buffer size of 0 takes the context's size,
// another size resizes the context's back buffer; a format of Unknown becomes the
// back buffer's real X8R8G8B8. The context must outlive the device.
std::unique_ptr<RenderDevice> CreateGlRenderDevice(RenderContext& context,
                                                   const RenderPresentParameters& parameters = {});

// Test seam, process-wide: the OpenGL backend answers CheckTextureFormat with false for a
// refused format (the 8-bit alpha and luminance fallbacks are tested this way).
void RefuseGlTextureFormat(RenderFormat format, bool refuse);

// Test seam, process-wide: the OpenGL backend keeps DXT textures compressed on the driver
// even on a software rasterizer, where it otherwise keeps them decoded (a software
// rasterizer decodes compressed texels on every lookup).
void KeepGlCompressedTextures(bool keep);

} // namespace platform
