// What every render-device backend shares: the device state it keeps (render states,
// transforms, clip planes, viewport, stream bindings), the fault hook, the bookkeeping of
// resources that a reset requires gone, and buffer locking.
#include "platform/RenderDevice.h"

#include "platform/Log.h"
#include "platform/RenderTexture.h"

#include <cstring>

namespace platform
{

namespace
{

uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

uint32_t GetFvfVertexSize(uint32_t fvf)
{
    uint32_t size = 0;
    switch (fvf & FVF_POSITION_MASK)
    {
    case FVF_XYZ:
        size = 12;
        break;
    case FVF_XYZRHW:
    case FVF_XYZW:
        size = 16;
        break;
    case FVF_XYZB1:
    case FVF_XYZB2:
    case FVF_XYZB3:
    case FVF_XYZB4:
    case FVF_XYZB5:
        size = 12 + 4 * (((fvf & FVF_POSITION_MASK) - FVF_XYZRHW) / 2);
        break;
    default:
        return 0;
    }
    size += (fvf & FVF_NORMAL) ? 12 : 0;
    size += (fvf & FVF_PSIZE) ? 4 : 0;
    size += (fvf & FVF_DIFFUSE) ? 4 : 0;
    size += (fvf & FVF_SPECULAR) ? 4 : 0;
    uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    for (uint32_t i = 0; i < texCount && i < 8; ++i)
    {
        // Two size bits per set from bit 16: 0 is two floats, 1 three, 2 four, 3 one.
        static const uint32_t kFloats[4] = {2, 3, 4, 1};
        size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    }
    return size;
}

RenderMatrix IdentityRenderMatrix()
{
    RenderMatrix matrix = {};
    for (int i = 0; i < 4; ++i)
    {
        matrix.m[i][i] = 1.0f;
    }
    return matrix;
}

RenderResource::RenderResource(RenderDevice& device, RenderPool pool) : m_device(device), m_pool(pool)
{
    if (pool == RenderPool::Default)
    {
        ++m_device.m_defaultPoolResources;
    }
}

bool RenderResource::ConsumeDeviceFault(RenderFault fault)
{
    return m_device.ConsumeFault(fault);
}

RenderResource::~RenderResource()
{
    if (m_pool == RenderPool::Default)
    {
        --m_device.m_defaultPoolResources;
    }
    m_device.OnResourceDestroyed(*this);
}

RenderSurface::RenderSurface(RenderDevice& device, uint32_t width, uint32_t height, RenderFormat format)
    : RenderResource(device, RenderPool::Default), m_width(width), m_height(height), m_format(format)
{
}

RenderBuffer::RenderBuffer(RenderDevice& device, uint32_t size, uint32_t usage, RenderPool pool)
    : RenderResource(device, pool), m_size(size), m_usage(usage), m_locked(false)
{
}

RenderResult RenderBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    if (data == nullptr)
    {
        return RenderResult::InvalidCall;
    }
    *data = nullptr;
    if (m_locked)
    {
        PlatformLog("A render buffer was locked twice.");
        return RenderResult::InvalidCall;
    }
    if (offset == 0 && size == 0)
    {
        size = m_size;
    }
    if (offset > m_size || size > m_size - offset || size == 0)
    {
        PlatformLog("Cannot lock %u bytes from byte %u of a render buffer of %u bytes.", size, offset,
                    m_size);
        return RenderResult::InvalidCall;
    }
    if (ConsumeDeviceFault(RenderFault::Lock))
    {
        return RenderResult::OutOfMemory;
    }
    void* mapped = MapRange(offset, size, flags);
    if (mapped == nullptr)
    {
        return RenderResult::OutOfMemory;
    }
    m_locked = true;
    *data = mapped;
    return RenderResult::Ok;
}

RenderResult RenderBuffer::Unlock()
{
    if (!m_locked)
    {
        return RenderResult::InvalidCall;
    }
    UnmapRange();
    m_locked = false;
    return RenderResult::Ok;
}

RenderVertexBuffer::RenderVertexBuffer(RenderDevice& device, const RenderVertexBufferDesc& desc)
    : RenderBuffer(device, desc.size, desc.usage, desc.pool), m_fvf(desc.fvf)
{
}

RenderVertexBufferDesc RenderVertexBuffer::GetDesc() const
{
    RenderVertexBufferDesc desc;
    desc.size = GetSize();
    desc.usage = GetUsage();
    desc.fvf = m_fvf;
    desc.pool = GetPool();
    return desc;
}

RenderIndexBuffer::RenderIndexBuffer(RenderDevice& device, const RenderIndexBufferDesc& desc)
    : RenderBuffer(device, desc.size, desc.usage, desc.pool), m_format(desc.format)
{
}

RenderIndexBufferDesc RenderIndexBuffer::GetDesc() const
{
    RenderIndexBufferDesc desc;
    desc.size = GetSize();
    desc.usage = GetUsage();
    desc.format = m_format;
    desc.pool = GetPool();
    return desc;
}

RenderDevice::RenderDevice()
    : m_inScene(false), m_viewport{}, m_depthStencil(nullptr), m_indices(nullptr), m_fvf(0), m_faults{},
      m_defaultPoolResources(0)
{
    ResetDeviceState();
}

RenderDevice::~RenderDevice()
{
    if (m_defaultPoolResources != 0)
    {
        PlatformLog("The render device closes with %d default-pool resources still alive.",
                    m_defaultPoolResources);
    }
}

void RenderDevice::GetPixelCenterOffset(float& x, float& y) const
{
    // Geometry moves half a pixel right and down, so a pixel is covered when its whole-number
    // centre is. One pixel is 2 / size in normalised coordinates, whose y grows upward.
    x = m_viewport.width != 0 ? 1.0f / float(m_viewport.width) : 0.0f;
    y = m_viewport.height != 0 ? -1.0f / float(m_viewport.height) : 0.0f;
}

uint32_t RenderDevice::GetRenderState(RenderState state) const
{
    uint32_t index = uint32_t(state);
    return index < kRenderStateCount ? m_renderStates[index] : 0;
}

int RenderDevice::TransformSlot(RenderTransform kind) const
{
    uint32_t value = uint32_t(kind);
    if (kind == RenderTransform::View)
    {
        return 0;
    }
    if (kind == RenderTransform::Projection)
    {
        return 1;
    }
    if (value >= uint32_t(RenderTransform::Texture0) && value <= uint32_t(RenderTransform::Texture7))
    {
        return 2 + int(value - uint32_t(RenderTransform::Texture0));
    }
    return -1;
}

RenderMatrix RenderDevice::GetTransform(RenderTransform kind) const
{
    if (kind == RenderTransform::World)
    {
        return m_world;
    }
    int slot = TransformSlot(kind);
    return slot >= 0 ? m_transforms[slot] : IdentityRenderMatrix();
}

bool RenderDevice::GetClipPlane(uint32_t index, float plane[4]) const
{
    if (index >= kMaxClipPlanes)
    {
        return false;
    }
    std::memcpy(plane, m_clipPlanes[index], sizeof m_clipPlanes[index]);
    return true;
}

RenderVertexBuffer* RenderDevice::GetStreamSource(uint32_t stream, uint32_t* offset, uint32_t* stride) const
{
    if (stream >= kMaxStreams)
    {
        return nullptr;
    }
    if (offset != nullptr)
    {
        *offset = m_streams[stream].offset;
    }
    if (stride != nullptr)
    {
        *stride = m_streams[stream].stride;
    }
    return m_streams[stream].buffer;
}

void RenderDevice::SetFault(RenderFault fault, int count)
{
    if (fault != RenderFault::Count)
    {
        m_faults[int(fault)] = count;
    }
}

bool RenderDevice::ConsumeFault(RenderFault fault)
{
    int& count = m_faults[int(fault)];
    if (count == 0)
    {
        return false;
    }
    if (count > 0)
    {
        --count;
    }
    return true;
}

void RenderDevice::ResetDeviceState()
{
    std::memset(m_renderStates, 0, sizeof m_renderStates);
    struct Default
    {
        RenderState state;
        uint32_t value;
    };
    const Default defaults[] = {
        {RenderState::FillMode, 3},
        {RenderState::ShadeMode, 2},
        {RenderState::ZWriteEnable, 1},
        {RenderState::LastPixel, 1},
        {RenderState::SrcBlend, uint32_t(RenderBlend::One)},
        {RenderState::DestBlend, uint32_t(RenderBlend::Zero)},
        {RenderState::CullMode, uint32_t(RenderCull::CounterClockwise)},
        {RenderState::ZFunc, uint32_t(RenderCompare::LessEqual)},
        {RenderState::AlphaFunc, uint32_t(RenderCompare::Always)},
        {RenderState::FogEnd, FloatBits(1.0f)},
        {RenderState::FogDensity, FloatBits(1.0f)},
        {RenderState::StencilFail, 1},
        {RenderState::StencilZFail, 1},
        {RenderState::StencilPass, 1},
        {RenderState::StencilFunc, uint32_t(RenderCompare::Always)},
        {RenderState::StencilMask, 0xFFFFFFFFu},
        {RenderState::StencilWriteMask, 0xFFFFFFFFu},
        {RenderState::TextureFactor, 0xFFFFFFFFu},
        {RenderState::Clipping, 1},
        {RenderState::Lighting, 1},
        {RenderState::ColorVertex, 1},
        {RenderState::LocalViewer, 1},
        {RenderState::DiffuseMaterialSource, 1},
        {RenderState::SpecularMaterialSource, 2},
        {RenderState::PointSize, FloatBits(1.0f)},
        {RenderState::PointSizeMin, FloatBits(1.0f)},
        {RenderState::PointScaleA, FloatBits(1.0f)},
        {RenderState::MultisampleAntialias, 1},
        {RenderState::MultisampleMask, 0xFFFFFFFFu},
        {RenderState::PointSizeMax, FloatBits(64.0f)},
        {RenderState::ColorWriteEnable, 0xF},
        {RenderState::BlendOp, 1},
        {RenderState::SrcBlendAlpha, uint32_t(RenderBlend::One)},
        {RenderState::DestBlendAlpha, uint32_t(RenderBlend::Zero)},
        {RenderState::BlendOpAlpha, 1},
    };
    for (const Default& entry : defaults)
    {
        m_renderStates[uint32_t(entry.state)] = entry.value;
    }
    m_world = IdentityRenderMatrix();
    for (RenderMatrix& matrix : m_transforms)
    {
        matrix = IdentityRenderMatrix();
    }
    std::memset(m_clipPlanes, 0, sizeof m_clipPlanes);
    std::memset(m_streams, 0, sizeof m_streams);
    std::memset(m_textures, 0, sizeof m_textures);
    m_indices = nullptr;
    m_fvf = 0;
    m_depthStencil = nullptr;
    m_inScene = false;
    m_viewport = RenderViewport{0, 0, m_present.backBufferWidth, m_present.backBufferHeight, 0.0f, 1.0f};
}

void RenderDevice::StoreRenderState(RenderState state, uint32_t value)
{
    uint32_t index = uint32_t(state);
    if (index < kRenderStateCount)
    {
        m_renderStates[index] = value;
    }
}

void RenderDevice::StoreTransform(RenderTransform kind, const RenderMatrix& matrix)
{
    if (kind == RenderTransform::World)
    {
        m_world = matrix;
        return;
    }
    int slot = TransformSlot(kind);
    if (slot >= 0)
    {
        m_transforms[slot] = matrix;
    }
}

bool RenderDevice::StoreClipPlane(uint32_t index, const float plane[4])
{
    if (index >= kMaxClipPlanes || plane == nullptr)
    {
        return false;
    }
    std::memcpy(m_clipPlanes[index], plane, sizeof m_clipPlanes[index]);
    return true;
}

bool RenderDevice::StoreStreamSource(uint32_t stream, RenderVertexBuffer* buffer, uint32_t offset,
                                     uint32_t stride)
{
    if (stream >= kMaxStreams)
    {
        return false;
    }
    m_streams[stream] = Stream{buffer, offset, stride};
    return true;
}

bool RenderDevice::StoreTexture(uint32_t stage, RenderTexture* texture)
{
    if (stage >= kMaxTextureStages)
    {
        return false;
    }
    m_textures[stage] = texture;
    return true;
}

void RenderDevice::OnResourceDestroyed(RenderResource& resource)
{
    for (RenderTexture*& texture : m_textures)
    {
        if (texture == &resource)
        {
            texture = nullptr;
        }
    }
    if (m_depthStencil == &resource)
    {
        m_depthStencil = nullptr;
    }
    if (m_indices == &resource)
    {
        m_indices = nullptr;
    }
    for (Stream& stream : m_streams)
    {
        if (stream.buffer == &resource)
        {
            stream = Stream{nullptr, 0, 0};
        }
    }
}

} // namespace platform
