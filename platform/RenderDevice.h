// The render device: one interface with an OpenGL backend (on a RenderContext) and a
// recording backend (for tests). Both keep the render states, transforms, clip planes and
// viewport as device state, and both obey the fault hook that makes a call fail on purpose.
#pragma once

#include "platform/RenderTypes.h"

#include <cstdint>
#include <memory>

namespace platform
{

class RenderContext;
class RenderDevice;
class RenderTexture;
struct RenderTextureDesc;

// Calls the fault hook can make fail.
enum class RenderFault
{
    Present,
    Reset,
    Create,
    Lock,
    BeginScene,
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

class RenderDevice
{
public:
    static constexpr uint32_t kMaxClipPlanes = 6;
    static constexpr uint32_t kMaxStreams = 4;
    static constexpr uint32_t kMaxTextureStages = 8;

    virtual ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    const RenderDeviceCaps& GetCaps() const { return m_caps; }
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
    // their owners release them first and create them again afterwards. Render states,
    // transforms, clip planes, viewport and bindings return to their defaults.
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
    RenderTexture* GetTexture(uint32_t stage) const
    {
        return stage < kMaxTextureStages ? m_textures[stage] : nullptr;
    }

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
    int m_faults[int(RenderFault::Count)];
    int m_defaultPoolResources;
};

// The OpenGL backend on a created context (headless or windowed); null, with a log
// line, when the context is not usable. A back-buffer size of 0 takes the context's size,
// another size resizes the context's back buffer; a format of Unknown becomes the
// back buffer's real X8R8G8B8. The context must outlive the device.
std::unique_ptr<RenderDevice> CreateGlRenderDevice(RenderContext& context,
                                                   const RenderPresentParameters& parameters = {});

} // namespace platform
