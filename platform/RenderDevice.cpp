// What every render-device backend shares: the device state it keeps (render states,
// transforms, clip planes, viewport, stream bindings), the fault hook, the bookkeeping of
// resources that a reset requires gone, and buffer locking.
#include "platform/RenderDevice.h"

#include "platform/Log.h"
#include "platform/RenderTexture.h"

#include <algorithm>
#include <cstring>

namespace platform
{

namespace
{

// Render states are stored as 32-bit integers, and the ones that are floats keep their bit
// pattern: 1.0f becomes 0x3F800000, not 1. The copy through memcpy avoids reading a float through
// an integer pointer, which the language does not allow.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// Adds up the bytes of one vertex from its format flags. A position, a diffuse colour and one set
// of two texture coordinates take 12 + 4 + 8 = 24 bytes. A format without a known position gives
// 0, whatever else it contains, and callers can take 0 as not drawable.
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
        // Each blend value adds one 4-byte float to the 12 bytes of the position. The formula
        // relies on the blend formats following FVF_XYZRHW in steps of two: B1 gives 12 + 4 = 16
        // and B5 gives 12 + 20 = 32.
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
    // Stops at eight sets because their size bits fill bits 16 to 31. A ninth set would shift by
    // 32, which is undefined for a 32-bit value.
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

// Counts default-pool resources on the device; other pools are not counted. The destructor writes
// to the device again, so the device has to outlive every resource made with it.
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

// The derived part of the object is already destroyed here. OnResourceDestroyed may therefore
// compare the address with its bindings but must not use the object as a texture or buffer.
RenderResource::~RenderResource()
{
    if (m_pool == RenderPool::Default)
    {
        --m_device.m_defaultPoolResources;
    }
    m_device.OnResourceDestroyed(*this);
}

// Surfaces are always in the default pool, so each living one adds to the device's count.
RenderSurface::RenderSurface(RenderDevice& device, uint32_t width, uint32_t height, RenderFormat format)
    : RenderResource(device, RenderPool::Default), m_width(width), m_height(height), m_format(format)
{
}

RenderBuffer::RenderBuffer(RenderDevice& device, uint32_t size, uint32_t usage, RenderPool pool)
    : RenderResource(device, pool), m_size(size), m_usage(usage), m_locked(false)
{
}

// Checks the request, then lets the backend map the range. Of all failures only a null data
// pointer leaves the output unwritten; the others set it to null. One lock at a time is allowed,
// and the draw checks refuse a buffer while it is locked.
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
    // Offset 0 with size 0 stands for the whole buffer. Size 0 at any other offset is refused
    // below, and so is every lock of an empty buffer.
    if (offset == 0 && size == 0)
    {
        size = m_size;
    }
    // The offset is tested first so that m_size - offset cannot wrap, and offset + size is avoided
    // because it could. In a buffer of 100 bytes, 20 bytes from 90 fail because 20 > 10.
    if (offset > m_size || size > m_size - offset || size == 0)
    {
        PlatformLog("Cannot lock %u bytes from byte %u of a render buffer of %u bytes.", size, offset,
                    m_size);
        return RenderResult::InvalidCall;
    }
    // Placed after the argument checks, so a call that is invalid anyway does not use up a planned
    // fault.
    if (ConsumeDeviceFault(RenderFault::Lock))
    {
        return RenderResult::OutOfMemory;
    }
    void* mapped = MapRange(offset, size, flags);
    if (mapped == nullptr)
    {
        return RenderResult::OutOfMemory;
    }
    // Set only once the mapping succeeded, so a failed lock can be tried again and needs no
    // Unlock.
    m_locked = true;
    *data = mapped;
    return RenderResult::Ok;
}

// Refuses when nothing is locked, so UnmapRange runs exactly once for each successful Lock.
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

// Relies on ResetDeviceState for the default states. It touches neither the faults nor the
// resource count, which is why those are initialised in the list above.
RenderDevice::RenderDevice()
    : m_inScene(false), m_viewport{}, m_depthStencil(nullptr), m_indices(nullptr), m_fvf(0),
      m_stateGeneration(0), m_vertexShader(nullptr), m_pixelShader(nullptr),
      m_declaration(nullptr), m_faults{}, m_defaultPoolResources(0)
{
    ResetDeviceState();
}

RenderDevice::~RenderDevice()
{
    // Only reports. Resources still alive refer to this device and would reach for it in their own
    // destructors, so they should be released before it.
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
    // An edge on a whole number then runs through pixel centres, where the rasteriser's
    // tie rule decides; GL's rule keeps the bottom edge where the engine's keeps the top.
    // Moving down 1/256 pixel less (one step of the rasteriser's sub-pixel grid) breaks
    // such ties the engine's way.
    x = m_viewport.width != 0 ? 1.0f / float(m_viewport.width) : 0.0f;
    // Half a pixel is 1 / size in normalised coordinates, and y is negative because down is
    // negative there. The factor is 254 / 256: at height 600 the shift is about -0.001654 instead
    // of -0.001667. A size of 0 gives no shift rather than a division by zero.
    y = m_viewport.height != 0 ? -(1.0f - 2.0f / 256.0f) / float(m_viewport.height) : 0.0f;
}

// Each bone uses three constant vectors, a 3 x 4 matrix. With a budget of 256 vectors and 40
// reserved, 216 / 3 = 72 bones fit. When the reserve takes the whole budget the answer is 0, since
// the unsigned subtraction would otherwise wrap to a huge number.
uint32_t RenderDevice::GetMaxSkinningBones(uint32_t reservedVectors) const
{
    constexpr uint32_t kVectorsPerBone = 3;
    const uint32_t budget = std::min(m_caps.maxVertexShaderConstants, kMaxVertexShaderConstants);
    return budget > reservedVectors ? (budget - reservedVectors) / kVectorsPerBone : 0;
}

// A view without a texture is accepted without checks; on index 0 it selects the back buffer.
// Changing target 0 also resets the viewport to the whole target with depth 0 to 1, so a viewport
// of the caller's own has to be set after the target.
RenderResult RenderDevice::SetRenderTarget(uint32_t index, const RenderTargetView& view)
{
    if (index >= kMaxRenderTargets)
    {
        return RenderResult::InvalidCall;
    }
    if (view.texture != nullptr)
    {
        RenderTexture& texture = *view.texture;
        // The texture must have been created as a render target, and the level and face must exist
        // in it. A level width of 0 is taken to mean that there is no such level.
        if ((texture.GetUsage() & USAGE_RENDERTARGET) == 0 || texture.GetLevelWidth(view.level) == 0 ||
            view.face >= texture.GetFaceCount())
        {
            PlatformLog("Render target %u cannot be level %u, face %u of that texture.", index, view.level,
                        view.face);
            return RenderResult::InvalidCall;
        }
    }
    m_renderTargets[index] = view;
    if (index == 0)
    {
        uint32_t width = 0;
        uint32_t height = 0;
        // Reads m_renderTargets[0], so the new view has to be stored before this call.
        GetRenderTargetSize(width, height);
        m_viewport = RenderViewport{0, 0, width, height, 0.0f, 1.0f};
    }
    MarkStateChanged();
    return RenderResult::Ok;
}

// Occlusion queries and picking
RenderResult RenderDevice::SetScissorRect(const RenderRect& rect)
{
    // Only reversed edges are refused. An empty rectangle, with right equal to left or bottom
    // equal to top, is accepted.
    if (rect.right < rect.left || rect.bottom < rect.top)
    {
        return RenderResult::InvalidCall;
    }
    m_scissorRect = rect;
    MarkStateChanged();
    return RenderResult::Ok;
}

RenderTargetView RenderDevice::GetRenderTarget(uint32_t index) const
{
    return index < kMaxRenderTargets ? m_renderTargets[index] : RenderTargetView{};
}

// The size of target 0 at its chosen level, or the back buffer's size when it has no texture.
// Other targets are not considered.
void RenderDevice::GetRenderTargetSize(uint32_t& width, uint32_t& height) const
{
    const RenderTargetView& target = m_renderTargets[0];
    if (target.texture == nullptr)
    {
        width = m_present.backBufferWidth;
        height = m_present.backBufferHeight;
        return;
    }
    width = target.texture->GetLevelWidth(target.level);
    height = target.texture->GetLevelHeight(target.level);
}

uint32_t RenderDevice::GetRenderState(RenderState state) const
{
    uint32_t index = uint32_t(state);
    return index < kRenderStateCount ? m_renderStates[index] : 0;
}

// Maps a transform to its place in m_transforms: view 0, projection 1, texture transforms 0 to 7
// at 2 to 9. World is kept in m_world and gives -1 like an unknown kind, so GetTransform and
// StoreTransform have to handle it before they use the slot.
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
    // An unknown kind reads as the identity, so the caller cannot tell it from a transform that
    // was never set.
    return slot >= 0 ? m_transforms[slot] : IdentityRenderMatrix();
}

bool RenderDevice::GetClipPlane(uint32_t index, float plane[4]) const
{
    if (index >= kMaxClipPlanes)
    {
        return false;
    }
    // The size is taken from the stored array. The parameter is really a pointer, and its sizeof
    // would be the size of an address.
    std::memcpy(plane, m_clipPlanes[index], sizeof m_clipPlanes[index]);
    return true;
}

// Either output may be null if the caller does not need it. For a stream out of range both are
// left untouched, so a null result alone does not mean they were filled.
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

uint32_t RenderDevice::GetTextureStageState(uint32_t stage, RenderTextureStageState state) const
{
    uint32_t index = uint32_t(state);
    return stage < kMaxTextureStages && index < kTextureStageStateCount ? m_stageStates[stage][index] : 0;
}

uint32_t RenderDevice::GetSamplerState(uint32_t sampler, RenderSamplerState state) const
{
    uint32_t index = uint32_t(state);
    return sampler < kMaxSamplers && index < kSamplerStateCount ? m_samplerStates[sampler][index] : 0;
}

bool RenderDevice::GetLight(uint32_t index, RenderLight& light) const
{
    if (index >= kMaxLights)
    {
        return false;
    }
    light = m_lights[index];
    return true;
}

// The number of vertices, or of indices, that a draw consumes: 10 triangles take 30 as a list and
// 12 as a strip or fan. The result 0 covers no primitives, an unknown type and a count too large
// for 32 bits, and the Validate methods refuse all three through that one value.
uint32_t RenderDevice::GetPrimitiveVertexCount(RenderPrimitive type, uint32_t primitiveCount)
{
    if (primitiveCount == 0)
    {
        return 0;
    }
    uint64_t count = 0;
    switch (type)
    {
    case RenderPrimitive::PointList:
        count = primitiveCount;
        break;
    case RenderPrimitive::LineList:
        count = uint64_t(primitiveCount) * 2;
        break;
    case RenderPrimitive::LineStrip:
        count = uint64_t(primitiveCount) + 1;
        break;
    case RenderPrimitive::TriangleList:
        count = uint64_t(primitiveCount) * 3;
        break;
    case RenderPrimitive::TriangleStrip:
    case RenderPrimitive::TriangleFan:
        count = uint64_t(primitiveCount) + 2;
        break;
    default:
        return 0;
    }
    // The count is worked out in 64 bits so that it cannot wrap to a small number that looks
    // valid. As a list, 1431655765 triangles just fit with 4294967295 vertices; one more gives 0.
    return count > 0xFFFFFFFFu ? 0 : uint32_t(count);
}

namespace
{

RenderResult RefuseDraw(const char* call, const char* why)
{
    PlatformLog("%s was refused: %s.", call, why);
    return RenderResult::InvalidCall;
}

// The checks every draw starts with: inside a scene, something to draw (noCountWhy when not)
// and a vertex format with a position.
RenderResult CheckDrawStart(const char* call, bool inScene, bool counted, const char* noCountWhy,
                            uint32_t vertexSize)
{
    // The order decides which reason is logged, because only the first failed check is reported.
    // Callers work out the counts and the vertex size beforehand and pass them in.
    if (!inScene)
    {
        return RefuseDraw(call, "outside BeginScene/EndScene");
    }
    if (!counted)
    {
        return RefuseDraw(call, noCountWhy);
    }
    if (vertexSize == 0)
    {
        return RefuseDraw(call, "the vertex format has no position");
    }
    return RenderResult::Ok;
}

// The vertex buffer on stream 0 must be set and unlocked, with a stride that holds a vertex
// and room for the vertexCount vertices from firstVertex (which a negative base vertex can
// push before the buffer's start) on.
RenderResult CheckStreamZeroVertices(const char* call, const RenderVertexBuffer* buffer, uint32_t offset,
                                     uint32_t stride, int64_t firstVertex, uint32_t vertexCount,
                                     uint32_t vertexSize)
{
    // The vertex size is not 0 at this point, as CheckDrawStart has passed, so a stride of 0 is
    // refused here too. The null test has to come before the lock and size queries on the buffer.
    if (buffer == nullptr || stride < vertexSize)
    {
        return RefuseDraw(call, "no vertex buffer on stream 0, or a stride smaller than a vertex");
    }
    if (buffer->IsLocked())
    {
        return RefuseDraw(call, "the vertex buffer is locked");
    }
    if (firstVertex < 0)
    {
        return RefuseDraw(call, "the base vertex lies before the start of the vertex buffer");
    }
    // The last vertex needs only its own bytes, not a full stride. Three vertices of 24 bytes with
    // a stride of 32 from the start end at 2 * 32 + 24 = 88, so a buffer of 88 bytes is enough.
    // vertexCount must be at least 1, which the callers have checked, or the subtraction would
    // wrap.
    uint64_t end = uint64_t(offset) + (uint64_t(firstVertex) + vertexCount - 1) * stride + vertexSize;
    if (end > buffer->GetSize())
    {
        return RefuseDraw(call, "the vertices reach past the end of the vertex buffer");
    }
    return RenderResult::Ok;
}

} // namespace

// The ValidateDraw methods change no device state. They log the first reason they find and return
// InvalidCall, or Ok when the draw may go ahead.
RenderResult RenderDevice::ValidateDrawPrimitive(RenderPrimitive type, uint32_t startVertex,
                                                 uint32_t primitiveCount) const
{
    const char* call = "DrawPrimitive";
    uint32_t vertexCount = GetPrimitiveVertexCount(type, primitiveCount);
    uint32_t vertexSize = GetDrawVertexSize();
    RenderResult result = CheckDrawStart(call, m_inScene, vertexCount != 0,
                                         "unknown primitive type or no primitives", vertexSize);
    if (result != RenderResult::Ok)
    {
        return result;
    }
    const Stream& stream = m_streams[0];
    return CheckStreamZeroVertices(call, stream.buffer, stream.offset, stream.stride, int64_t(startVertex),
                                   vertexCount, vertexSize);
}

RenderResult RenderDevice::ValidateDrawIndexedPrimitive(RenderPrimitive type, int32_t baseVertex,
                                                        uint32_t minIndex, uint32_t numVertices,
                                                        uint32_t startIndex, uint32_t primitiveCount) const
{
    const char* call = "DrawIndexedPrimitive";
    uint32_t indexCount = GetPrimitiveVertexCount(type, primitiveCount);
    uint32_t vertexSize = GetDrawVertexSize();
    RenderResult result = CheckDrawStart(call, m_inScene, indexCount != 0 && numVertices != 0,
                                         "unknown primitive type, no primitives or no vertices", vertexSize);
    if (result != RenderResult::Ok)
    {
        return result;
    }
    if (m_indices == nullptr || m_indices->IsLocked())
    {
        return RefuseDraw(call, "no index buffer is set, or it is locked");
    }
    uint64_t indexSize = m_indices->GetDesc().format == RenderFormat::Index32 ? 4 : 2;
    // Widened to 64 bits before adding and multiplying, so a large startIndex cannot wrap past the
    // check. Starting at index 6, six 16-bit indices need (6 + 6) * 2 = 24 bytes.
    if ((uint64_t(startIndex) + indexCount) * indexSize > m_indices->GetSize())
    {
        return RefuseDraw(call, "the indices reach past the end of the index buffer");
    }
    const Stream& stream = m_streams[0];
    // The lowest vertex used is baseVertex + minIndex, added in 64 bits because the base may be
    // negative. A base of -4 with minIndex 4 starts at vertex 0 and passes; with minIndex 3 it
    // gives -1 and is refused.
    return CheckStreamZeroVertices(call, stream.buffer, stream.offset, stream.stride,
                                   int64_t(baseVertex) + int64_t(minIndex), numVertices, vertexSize);
}

RenderResult RenderDevice::ValidateDrawPrimitiveUP(RenderPrimitive type, uint32_t primitiveCount,
                                                   const void* vertices, uint32_t stride) const
{
    const char* call = "DrawPrimitiveUP";
    uint32_t vertexSize = GetDrawVertexSize();
    RenderResult result = CheckDrawStart(call, m_inScene, GetPrimitiveVertexCount(type, primitiveCount) != 0,
                                         "unknown primitive type or no primitives", vertexSize);
    if (result != RenderResult::Ok)
    {
        return result;
    }
    // The length of the caller's memory is unknown here, so only the pointer and the stride can be
    // checked.
    if (vertices == nullptr || stride < vertexSize)
    {
        return RefuseDraw(call, "no vertices, or a stride smaller than a vertex");
    }
    return RenderResult::Ok;
}

RenderResult RenderDevice::ValidateDrawIndexedPrimitiveUP(RenderPrimitive type, uint32_t minIndex,
                                                          uint32_t numVertices, uint32_t primitiveCount,
                                                          const uint16_t* indices, const void* vertices,
                                                          uint32_t stride) const
{
    const char* call = "DrawIndexedPrimitiveUP";
    uint32_t indexCount = GetPrimitiveVertexCount(type, primitiveCount);
    uint32_t vertexSize = GetDrawVertexSize();
    RenderResult result = CheckDrawStart(call, m_inScene, indexCount != 0 && numVertices != 0,
                                         "unknown primitive type, no primitives or no vertices", vertexSize);
    if (result != RenderResult::Ok)
    {
        return result;
    }
    if (indices == nullptr || vertices == nullptr || stride < vertexSize)
    {
        return RefuseDraw(call, "no indices or vertices, or a stride smaller than a vertex");
    }
    // The caller's memory holds only the vertices it names: an index outside them would read
    // memory that is not the caller's to give.
    uint64_t end = uint64_t(minIndex) + numVertices;
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        if (indices[i] < minIndex || indices[i] >= end)
        {
            return RefuseDraw(call, "an index lies outside the vertices given");
        }
    }
    return RenderResult::Ok;
}

// In Direct3D 9 a draw from user memory leaves stream 0 unset; the index buffer is dropped here as
// well. The next draw from buffers is refused until they have been set again.
void RenderDevice::UnbindAfterUserPointerDraw()
{
    m_streams[0] = Stream{nullptr, 0, 0};
    m_indices = nullptr;
}

// A positive count makes that many attempts fail, a negative one makes them fail until it is
// changed, and 0 turns the fault off. RenderFault::Count is ignored because it names no fault.
void RenderDevice::SetFault(RenderFault fault, int count)
{
    if (fault != RenderFault::Count)
    {
        m_faults[int(fault)] = count;
    }
}

// Tells whether the operation should fail now and uses up one planned failure. After SetFault with
// Lock and 2, the next two otherwise valid locks return OutOfMemory and the third goes through. A
// negative count is not changed, so it does not run out.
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

// Puts the state back to its defaults and drops all bindings; the bound resources themselves are
// not released. Faults and the default-pool count are left alone. The viewport and scissor
// rectangle come from m_present, so a new back buffer size has to be stored there before this
// call.
void RenderDevice::ResetDeviceState()
{
    // States missing from the table below start at 0, so the table lists only those with another
    // default.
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
        {RenderState::CcwStencilFail, 1},
        {RenderState::CcwStencilZFail, 1},
        {RenderState::CcwStencilPass, 1},
        {RenderState::CcwStencilFunc, uint32_t(RenderCompare::Always)},
        {RenderState::BlendFactor, 0xFFFFFFFFu},
    };
    for (const Default& entry : defaults)
    {
        m_renderStates[uint32_t(entry.state)] = entry.value;
    }
    // Shader-related state is reset separately, and this has to stay part of the reset so that no
    // old shader binding survives it.
    ResetProgrammableState();
    m_world = IdentityRenderMatrix();
    for (RenderMatrix& matrix : m_transforms)
    {
        matrix = IdentityRenderMatrix();
    }
    std::memset(m_stageStates, 0, sizeof m_stageStates);
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
    {
        uint32_t* states = m_stageStates[stage];
        // Stage 0 shows the texture lit by the diffuse colour; the others start switched off.
        states[uint32_t(RenderTextureStageState::ColorOp)] =
            uint32_t(stage == 0 ? RenderTextureOp::Modulate : RenderTextureOp::Disable);
        states[uint32_t(RenderTextureStageState::ColorArg1)] = TA_TEXTURE;
        states[uint32_t(RenderTextureStageState::ColorArg2)] = TA_CURRENT;
        // Alpha comes from the texture alone in stage 0, while colour is multiplied with the
        // diffuse colour.
        states[uint32_t(RenderTextureStageState::AlphaOp)] =
            uint32_t(stage == 0 ? RenderTextureOp::SelectArg1 : RenderTextureOp::Disable);
        states[uint32_t(RenderTextureStageState::AlphaArg1)] = TA_TEXTURE;
        states[uint32_t(RenderTextureStageState::AlphaArg2)] = TA_CURRENT;
        // Each stage starts with the texture coordinate set of its own number.
        states[uint32_t(RenderTextureStageState::TexCoordIndex)] = stage;
        states[uint32_t(RenderTextureStageState::ColorArg0)] = TA_CURRENT;
        states[uint32_t(RenderTextureStageState::AlphaArg0)] = TA_CURRENT;
        states[uint32_t(RenderTextureStageState::ResultArg)] = TA_CURRENT;
    }
    std::memset(m_samplerStates, 0, sizeof m_samplerStates);
    // Samplers have their own generation number, so it is raised here in addition to
    // MarkStateChanged at the end.
    ++m_samplerGeneration;
    for (uint32_t* states : m_samplerStates)
    {
        states[uint32_t(RenderSamplerState::AddressU)] = uint32_t(RenderTextureAddress::Wrap);
        states[uint32_t(RenderSamplerState::AddressV)] = uint32_t(RenderTextureAddress::Wrap);
        states[uint32_t(RenderSamplerState::AddressW)] = uint32_t(RenderTextureAddress::Wrap);
        states[uint32_t(RenderSamplerState::MagFilter)] = uint32_t(RenderTextureFilter::Point);
        states[uint32_t(RenderSamplerState::MinFilter)] = uint32_t(RenderTextureFilter::Point);
        states[uint32_t(RenderSamplerState::MipFilter)] = uint32_t(RenderTextureFilter::None);
        states[uint32_t(RenderSamplerState::MaxAnisotropy)] = 1;
    }
    for (uint32_t index = 0; index < kMaxLights; ++index)
    {
        m_lights[index] = RenderLight{};
        // Set after the plain default because an untouched light should have a white diffuse
        // colour. All lights start disabled.
        m_lights[index].diffuse = RenderColorValue{1.0f, 1.0f, 1.0f, 0.0f};
        m_lightEnabled[index] = false;
    }
    m_material = RenderMaterial{};
    std::memset(m_clipPlanes, 0, sizeof m_clipPlanes);
    std::memset(m_streams, 0, sizeof m_streams);
    std::memset(m_textures, 0, sizeof m_textures);
    for (RenderTargetView& target : m_renderTargets)
    {
        target = RenderTargetView{};
    }
    m_indices = nullptr;
    m_fvf = 0;
    m_depthStencil = nullptr;
    m_inScene = false;
    m_viewport = RenderViewport{0, 0, m_present.backBufferWidth, m_present.backBufferHeight, 0.0f, 1.0f};
    // Occlusion queries and picking
    m_scissorRect = RenderRect{0, 0, int32_t(m_present.backBufferWidth), int32_t(m_present.backBufferHeight)};
    MarkStateChanged();
}

// Marks the state as changed only when the value differs, so setting the same value again causes
// no extra work. A state out of range is dropped silently, just as GetRenderState reads it as 0.
void RenderDevice::StoreRenderState(RenderState state, uint32_t value)
{
    uint32_t index = uint32_t(state);
    if (index < kRenderStateCount && m_renderStates[index] != value)
    {
        m_renderStates[index] = value;
        MarkStateChanged();
    }
}

void RenderDevice::StoreTransform(RenderTransform kind, const RenderMatrix& matrix)
{
    int slot = TransformSlot(kind);
    RenderMatrix* stored =
        kind == RenderTransform::World ? &m_world : (slot >= 0 ? &m_transforms[slot] : nullptr);
    // Compares bytes, not numbers: 0.0 and -0.0 count as different, which costs no more than one
    // needless change mark. Unknown kinds have no storage and are ignored.
    if (stored != nullptr && std::memcmp(stored, &matrix, sizeof matrix) != 0)
    {
        *stored = matrix;
        MarkStateChanged();
    }
}

// Marks a change even when the plane is the same as before, since it is not compared with the
// stored one.
bool RenderDevice::StoreClipPlane(uint32_t index, const float plane[4])
{
    if (index >= kMaxClipPlanes || plane == nullptr)
    {
        return false;
    }
    std::memcpy(m_clipPlanes[index], plane, sizeof m_clipPlanes[index]);
    MarkStateChanged();
    return true;
}

bool RenderDevice::StoreStreamSource(uint32_t stream, RenderVertexBuffer* buffer, uint32_t offset,
                                     uint32_t stride)
{
    if (stream >= kMaxStreams)
    {
        return false;
    }
    // Stores the binding without checking the buffer, its lock or the stride; the draw checks do
    // that for stream 0. MarkStateChanged is not called, so code watching only the state
    // generation does not notice a new stream.
    m_streams[stream] = Stream{buffer, offset, stride};
    return true;
}

bool RenderDevice::StoreTexture(uint32_t stage, RenderTexture* texture)
{
    if (stage >= kMaxTextureStages)
    {
        return false;
    }
    // The device keeps only the pointer. OnResourceDestroyed clears it when the texture dies, so a
    // binding does not outlive its texture.
    if (m_textures[stage] != texture)
    {
        m_textures[stage] = texture;
        MarkStateChanged();
    }
    return true;
}

bool RenderDevice::StoreTextureStageState(uint32_t stage, RenderTextureStageState state, uint32_t value)
{
    uint32_t index = uint32_t(state);
    if (stage >= kMaxTextureStages || index >= kTextureStageStateCount)
    {
        PlatformLog("Texture-stage state %u of stage %u is out of range.", index, stage);
        return false;
    }
    if (m_stageStates[stage][index] != value)
    {
        m_stageStates[stage][index] = value;
        MarkStateChanged();
    }
    return true;
}

bool RenderDevice::StoreSamplerState(uint32_t sampler, RenderSamplerState state, uint32_t value)
{
    uint32_t index = uint32_t(state);
    if (sampler >= kMaxSamplers || index >= kSamplerStateCount)
    {
        PlatformLog("Sampler state %u of sampler %u is out of range.", index, sampler);
        return false;
    }
    if (m_samplerStates[sampler][index] != value)
    {
        m_samplerStates[sampler][index] = value;
        // Raises the sampler generation instead of calling MarkStateChanged, so sampler changes
        // are tracked apart from the rest of the state. Code that caches samplers has to watch
        // this number.
        ++m_samplerGeneration;
    }
    return true;
}

bool RenderDevice::StoreLight(uint32_t index, const RenderLight& light)
{
    if (index >= kMaxLights)
    {
        PlatformLog("Light %u is out of range (at most %u lights).", index, kMaxLights);
        return false;
    }
    // An unknown type is refused before anything is written, so the light stored earlier stays as
    // it was. Storing a light does not switch it on; StoreLightEnable does.
    if (light.type != RenderLightType::Point && light.type != RenderLightType::Spot &&
        light.type != RenderLightType::Directional)
    {
        PlatformLog("Light %u has an unknown type %u.", index, uint32_t(light.type));
        return false;
    }
    m_lights[index] = light;
    MarkStateChanged();
    return true;
}

bool RenderDevice::StoreLightEnable(uint32_t index, bool enable)
{
    if (index >= kMaxLights)
    {
        PlatformLog("Light %u is out of range (at most %u lights).", index, kMaxLights);
        return false;
    }
    if (m_lightEnabled[index] != enable)
    {
        m_lightEnabled[index] = enable;
        MarkStateChanged();
    }
    return true;
}

void RenderDevice::StoreMaterial(const RenderMaterial& material)
{
    m_material = material;
    MarkStateChanged();
}

// Removes a dying resource from the bindings, so that no later draw or size query follows a dead
// pointer. The same resource may be bound in several places, so each loop runs to its end. Only
// addresses are compared, because the resource is already partly destroyed.
void RenderDevice::OnResourceDestroyed(RenderResource& resource)
{
    for (RenderTexture*& texture : m_textures)
    {
        if (texture == &resource)
        {
            texture = nullptr;
            MarkStateChanged();
        }
    }
    for (uint32_t index = 0; index < kMaxRenderTargets; ++index)
    {
        if (m_renderTargets[index].texture == &resource)
        {
            // Must be cleared before GetRenderTargetSize below, which would otherwise ask the
            // dying texture for its size. With the view empty, the viewport falls back to the
            // whole back buffer.
            m_renderTargets[index] = RenderTargetView{};
            if (index == 0)
            {
                uint32_t width = 0;
                uint32_t height = 0;
                GetRenderTargetSize(width, height);
                m_viewport = RenderViewport{0, 0, width, height, 0.0f, 1.0f};
            }
            MarkStateChanged();
        }
    }
    if (m_depthStencil == &resource)
    {
        m_depthStencil = nullptr;
    }
    // Passes the resource on so that the shader-related bindings can drop it too.
    ForgetProgrammableResource(resource);
    if (m_indices == &resource)
    {
        m_indices = nullptr;
    }
    for (Stream& stream : m_streams)
    {
        if (stream.buffer == &resource)
        {
            // Offset and stride are cleared along with the buffer, so the stream reads as never
            // set and the next draw that needs it is refused.
            stream = Stream{nullptr, 0, 0};
        }
    }
}

} // namespace platform
