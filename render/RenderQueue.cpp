// The frame's render queue: queueing, the class and depth sort, the flush and the drawing
// of one material through its shader.
#include "render/RenderQueue.h"

#include "core/DynArray.h"
#include "core/GlobalTimer.h"
#include "core/Matrix.h"
#include "core/PerfCounter.h"
#include "platform/RenderDevice.h"
#include "render/AnimationBuffer.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/ProjectedShadowManager.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/RendererHost.h"
#include "render/SelectionQueries.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"
#include "render/WireBoxQueue.h"

#include "core/Console.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Collects material pointers during the frame and draws them in one flush, ordered by sort class.
// QueueMaterial appends to a queue held in one static QueueState; the sort leaves that queue in
// place and fills a separate order array of queue positions, with depth keys stored per position.
// FlushRenderQueue resets the device state, lets the shadow manager add receivers on non-nested
// passes, sorts, hands the materials to RenderMaterial and empties the queue. RenderMaterial sends
// changes through the device-state material, which mirrors what the device was last told, so state
// sent past it must be recorded there too.
uint32_t gRenderQueueFlags = kDefaultRenderQueueFlags;
uint32_t gRenderFlags = 0;
bool gRenderTerrain = true;
bool gFrontToBackSort = false;

namespace renderqueue
{
constexpr int32_t kInitialCapacity = 1000;
// The built-in that draws materials without a shader.
constexpr int32_t kFallbackShader = 4;
// Goes both to the device and into the device-state material's depthFunc, so the two must keep
// using the same numbering.
constexpr uint32_t kDepthEqual = 3;
// The flag bits the flush may change on a material for the length of one draw and then puts back.
constexpr uint16_t kWriteBits = MATERIAL_COLOR_WRITE | MATERIAL_ALPHA_WRITE | MATERIAL_DEPTH_WRITE;

// order[slot] is a queue position, while keys is indexed by queue position, not by slot. Mixing
// the two up still compiles and gives a wrong draw order.
struct QueueState
{
    QueueState()
    {
        queue.SetCapacity(kInitialCapacity);
        order.SetCapacity(kInitialCapacity);
        keys.SetCapacity(kInitialCapacity);
    }

    CDynArray<CMaterial*> queue;
    CDynArray<int32_t> order;
    CDynArray<float> keys;
    // Holds the rearranged positions of the opaque range during SortFrontToBack; nothing reads it
    // between sorts.
    CDynArray<int32_t> scratch;
    Matrix worldView = Matrix::IDENTITY;
    Matrix inverseWorldView = Matrix::IDENTITY;
    RenderQueueFrameStats stats{};
    CPerfCounter renderCounter;
    CPerfCounter drawCounter;
};

QueueState& State()
{
    static QueueState state;
    return state;
}

// Grows an index or key array to hold the queue (queue length + 2).
template <typename T> void FitToQueue(CDynArray<T>& array, int32_t queueLength)
{
    if (array.GetCapacity() < queueLength)
        array.SetCapacity(queueLength + 2);
    if (array.GetCount() < queueLength)
        array.Add(queueLength - array.GetCount(), true, false);
    while (array.GetCount() > queueLength)
        array.RemoveAt(array.GetCount() - 1);
}

// Distance from the camera to the material's source bounds placed by its matrix (zero
// inside); to the placed point when the bounds are one point.
float DepthKey(const CMaterial& material, const CVector3& camera)
{
    const CMaterial* source = material.GetSource();
    if (source == nullptr)
        source = &material;
    const Matrix& world = source->worldMatrix ? *source->worldMatrix : Matrix::IDENTITY;
    const CBoundingBox& bounds = source->bounds;
    // All three axes must be flat to count as a point; a box flat on one axis still goes through
    // VectorFromPoint.
    if (bounds.min.x == bounds.max.x && bounds.min.y == bounds.max.y && bounds.min.z == bounds.max.z)
        return (world.Mult(bounds.min) - camera).length();
    return bounds.VectorFromPoint(camera, world).length();
}

CVector3 CameraPosition()
{
    return gViewCamera ? gViewCamera->GetPosition() : CVector3(0.0f, 0.0f, 0.0f);
}

// A NaN key counts as nearest, so the comparisons stay a strict weak order.
float SortableKey(float key)
{
    return std::isnan(key) ? -std::numeric_limits<float>::infinity() : key;
}

struct BlendedEntry
{
    float key;
    uint8_t tieBreak;
    int32_t position;
};

// Reorders order[begin, end) farthest first. A single entry is still processed, because its depth
// key has to be stored for GetRenderQueueDepthKey.
void SortBlended(QueueState& state, int32_t begin, int32_t end)
{
    if (end - begin < 1)
        return;
    const CVector3 camera = CameraPosition();
    // Static and shared by all calls, so a sort must finish before another one starts.
    static CDynArray<BlendedEntry> entries;
    entries.RemoveAll();
    entries.Add(end - begin, false, false);
    for (int32_t i = begin; i < end; ++i)
    {
        const int32_t position = state.order[i];
        const CMaterial& material = *state.queue[position];
        const float key = DepthKey(material, camera);
        // The raw key is kept here, NaN included; just the copy used for comparing goes through
        // SortableKey. Keys 5, NaN and 2 are therefore drawn as 5, 2, NaN.
        state.keys[position] = key;
        entries[i - begin] = {SortableKey(key), material.sortTieBreak, position};
    }
    // std::sort is not stable: two entries with the same key and the same sortTieBreak may come
    // out in either order.
    std::sort(entries.begin(), entries.end(),
              [](const BlendedEntry& a, const BlendedEntry& b)
              {
                  if (a.key != b.key)
                      return a.key > b.key;
                  return a.tieBreak < b.tieBreak;
              });
    for (int32_t i = begin; i < end; ++i)
        state.order[i] = entries[i - begin].position;
}

// A counting sort into kFrontToBackSlices equal depth slices, nearest first. Inside a slice the
// queue order is kept, so this is a coarse ordering and not a full depth sort. With fewer than two
// entries it returns early and the key stays at the 0 SortRenderQueue wrote.
void SortFrontToBack(QueueState& state, int32_t begin, int32_t end)
{
    if (end - begin < 2)
        return;
    const CVector3 camera = CameraPosition();
    float minimum = std::numeric_limits<float>::max();
    float maximum = -std::numeric_limits<float>::max();
    for (int32_t i = begin; i < end; ++i)
    {
        const int32_t position = state.order[i];
        const float key = DepthKey(*state.queue[position], camera);
        state.keys[position] = key;
        // NaN keys are kept out of the range, since they can't take part in the slice arithmetic;
        // sliceOf puts them in slice 0.
        if (std::isnan(key))
            continue;
        minimum = std::min(minimum, key);
        maximum = std::max(maximum, key);
    }
    // One element longer than the slice count, so that counting into index slice + 1 turns into
    // start offsets after the running sum.
    int32_t counts[kFrontToBackSlices + 1] = {};
    auto sliceOf = [&](float key)
    {
        // Covers equal depths, and a range with no usable key, where maximum is still below
        // minimum. Either would make the slice width useless as a divisor.
        if (!(maximum > minimum) || std::isnan(key))
            return 0;
        // With depths from 10 to 60 a slice is 5 wide: 35 gives 25 / 5 = slice 5, and 60 gives 10,
        // which the clamp brings back to slice 9.
        const double slice = (double(key) - minimum) / ((double(maximum) - minimum) * 0.1);
        return std::clamp(static_cast<int32_t>(slice), 0, kFrontToBackSlices - 1);
    };
    for (int32_t i = begin; i < end; ++i)
        ++counts[sliceOf(state.keys[state.order[i]]) + 1];
    // Afterwards counts[s] is the first slot of slice s. Slices 2, 0, 2 for three materials give
    // start 0 for slice 0 and start 1 for slice 2.
    for (int32_t s = 1; s <= kFrontToBackSlices; ++s)
        counts[s] += counts[s - 1];
    FitToQueue(state.scratch, end - begin);
    for (int32_t i = begin; i < end; ++i)
    {
        const int32_t position = state.order[i];
        // Taking the slot and advancing the slice's start in one step keeps equal slices in their
        // incoming order. Writing straight into order would destroy positions not yet read.
        state.scratch[counts[sliceOf(state.keys[position])]++] = position;
    }
    for (int32_t i = begin; i < end; ++i)
        state.order[i] = state.scratch[i - begin];
}

// While no game is running both values are the timer's, so shaders that animate on game time keep
// moving.
void UpdateShaderTimes()
{
    const float timerSeconds = static_cast<float>(gGlobalTimer.GetUniversalTime().tonumber());
    const float gameSeconds = rendererhost::IsGameRunning()
                                  ? static_cast<float>(gGlobalTimer.GetGameTime().tonumber())
                                  : timerSeconds;
    SetShaderTimeValues(timerSeconds, gameSeconds);
}

void FlushPools()
{
    for (CMeshDataPool* pool : {&gMeshDataPool, &gParticleDataPool})
    {
        pool->FlushVertices();
        pool->FlushIndices();
    }
}

// Describes a raw-byte stream with the material's format bits and offset.
void DescribeRawStream(CVertexBuffer* stream, uint16_t format, intptr_t layout, bool indirect)
{
    if (stream == nullptr || !(stream->GetFormat() & VERTEX_RAW_BYTES))
        return;
    const int32_t offset =
        indirect ? (layout ? *reinterpret_cast<const int32_t*>(layout) : 0) : static_cast<int32_t>(layout);
    stream->SetComponentPointers(format, offset);
}
} // namespace renderqueue

// Stores the bare pointer, which the sort and the draw follow later, so the material has to stay
// valid until the flush. The same material may be queued more than once. At capacity 1000, the
// call that finds 901 entries doubles it to 2000, since 9010 > 9000; the product is 64-bit so that
// it can't overflow.
int32_t QueueMaterial(CMaterial* material)
{
    if (material == nullptr || material->ranges == nullptr || material->ranges->GetElementCount() == 0)
        return -1;
    CDynArray<CMaterial*>& queue = renderqueue::State().queue;
    // Doubles when full or more than 90 % full, so a frame's queue settles quickly.
    if (queue.GetCount() >= queue.GetCapacity() ||
        int64_t(queue.GetCount()) * 10 > int64_t(queue.GetCapacity()) * 9)
        queue.SetCapacity(queue.GetCapacity() == 0 ? 2 : queue.GetCapacity() * 2);
    const int32_t position = queue.Add(1, false, false);
    queue[position] = material;
    return position;
}

int32_t GetRenderQueueLength()
{
    return renderqueue::State().queue.GetCount();
}

CMaterial* GetQueuedMaterial(int32_t position)
{
    CDynArray<CMaterial*>& queue = renderqueue::State().queue;
    if (position < 0 || position >= queue.GetCount())
        return nullptr;
    return queue[position];
}

// The order and key arrays are not touched, so the last sort's depth keys can still be read after
// a flush has emptied the queue.
void ClearRenderQueue()
{
    CDynArray<CMaterial*>& queue = renderqueue::State().queue;
    while (queue.GetCount() > 0)
        queue.RemoveAt(queue.GetCount() - 1);
}

// Points into the array itself, which the next sort rewrites and may reallocate, so the pointer
// should not be kept across sorts.
const int32_t* GetRenderQueueOrder()
{
    return renderqueue::State().order.GetData();
}

float GetRenderQueueDepthKey(int32_t position)
{
    const renderqueue::QueueState& state = renderqueue::State();
    if (position < 0 || position >= state.keys.GetCount())
        return 0.0f;
    return state.keys[position];
}

const RenderQueueFrameStats& GetRenderQueueFrameStats()
{
    return renderqueue::State().stats;
}

// Also opens the shadow manager's frame and drops the queued wire boxes. Materials already in the
// render queue stay queued.
void ResetFrameRenderPools(bool resetAnimationBuffer)
{
    renderqueue::State().stats = RenderQueueFrameStats{};
    if (resetAnimationBuffer && gAnimationBuffer)
        gAnimationBuffer->ResetFrame();
    gMeshDataPool.ResetFrame();
    gParticleDataPool.ResetFrame();
    gProjectedShadowManager.BeginFrame();
    ClearQueuedWireBoxes();
}

// A stable counting sort by class, followed by depth sorts inside two of the classes. Classes 2,
// 6, 2 for positions 0, 1, 2 give the order 0, 2, 1.
void SortRenderQueue()
{
    using namespace renderqueue;
    QueueState& state = State();
    const int32_t length = state.queue.GetCount();
    FitToQueue(state.order, length);
    FitToQueue(state.keys, length);

    int32_t starts[kRenderSortClassCount + 1] = {};
    for (int32_t i = 0; i < length; ++i)
    {
        // Classes that are not depth sorted keep this 0, so no key from an earlier frame shows
        // through.
        state.keys[i] = 0.0f;
        // The mask keeps the index inside the table whatever sortClass holds: 9 & 7 counts as
        // class 1. The scatter below must use the same mask.
        ++starts[(state.queue[i]->sortClass & (kRenderSortClassCount - 1)) + 1];
    }
    for (int32_t c = 1; c <= kRenderSortClassCount; ++c)
        starts[c] += starts[c - 1];
    // The scatter advances these copies; starts must stay intact because the depth sorts take
    // their class ranges from it.
    int32_t next[kRenderSortClassCount];
    std::copy(starts, starts + kRenderSortClassCount, next);
    for (int32_t i = 0; i < length; ++i)
        state.order[next[state.queue[i]->sortClass & (kRenderSortClassCount - 1)]++] = i;

    SortBlended(state, starts[kRenderClassBlended], starts[kRenderClassBlended + 1]);
    if (gFrontToBackSort)
        SortFrontToBack(state, starts[kRenderClassOpaque], starts[kRenderClassOpaque + 1]);
}

void ComputeWorldViewMatrices()
{
    renderqueue::QueueState& state = renderqueue::State();
    // The stacks live with the device.
    if (GetRenderDevice() == nullptr)
        return;
    state.worldView = rGetModelView();
    state.inverseWorldView = state.worldView.InverseMatrix();
}

const Matrix& GetWorldViewMatrix()
{
    return renderqueue::State().worldView;
}

const Matrix& GetInverseWorldViewMatrix()
{
    return renderqueue::State().inverseWorldView;
}

// Works from the matrix stacks as the caller left them. Nested passes skip the pool flush, the
// shadow passes and the end-of-frame calls, which belong to the enclosing frame.
void FlushRenderQueue(bool clearBackground, bool nestedPass)
{
    using namespace renderqueue;
    QueueState& state = State();
    UpdateShaderTimes();
    // Counted on entry, before the shadow manager queues its receivers; those add to
    // renderedMaterials but not to this total.
    state.stats.queuedMaterials += state.queue.GetCount();

    // Nothing below runs for an empty queue, including the shadow manager's Render and both
    // EndFrame calls.
    if (state.queue.GetCount() == 0)
    {
        if (clearBackground)
            ClearRenderTarget();
        return;
    }

    state.renderCounter.Begin();
    if (gAnimationBuffer)
        gAnimationBuffer->EndFrame();
    CMaterial& deviceState = GetDeviceStateMaterial();
    deviceState.SetDefaultDeviceState();

    ComputeWorldViewMatrices();
    if (!nestedPass)
    {
        FlushPools();
        deviceState.SetDefaultDeviceState();
        // The shadow passes draw into their own targets and queue their receivers here.
        gProjectedShadowManager.Render();
        // The shadow passes may leave other matrices and device state behind, so both are set up
        // again before the queue is drawn.
        ComputeWorldViewMatrices();
        deviceState.SetDefaultDeviceState();
    }

    // Has to follow the shadow passes: they may have added receivers, and the draw loop indexes
    // order by the current queue length.
    SortRenderQueue();
    if (clearBackground)
        ClearRenderTarget();

    platform::RenderDevice* device = GetRenderDevice();
    if (device)
        device->SetRenderState(platform::RenderState::SeparateAlphaBlendEnable, 1);

    // Skips just the drawing. The sort, the clear and the clean-up after the loop still happen, so
    // the queue is empty either way.
    if (!(gRenderQueueFlags & NRA_NODRAW))
    {
        // An opaque row keeps the alpha of a texture target unless the material asks to write
        // it. The back buffer's alpha is never read (the engine's back buffer has none), so
        // there alpha goes with the colour: a channel left out makes a software rasterizer
        // load and merge every pixel it covers.
        const bool keepTargetAlpha = device == nullptr || device->GetRenderTarget(0).texture != nullptr;
        const int32_t length = state.queue.GetCount();
        for (int32_t i = 0; i < length; ++i)
        {
            CMaterial* material = state.queue[state.order[i]];
            const uint16_t flags = material->flags;
            // The range check must come first, as blendRow indexes the table. After InitBlendRows,
            // rows 0, 6 and 10 have destBlend 1.
            if (material->blendRow < kBlendRowCount && gBlendRows[material->blendRow].destBlend == 1 &&
                !(flags & MATERIAL_KEEP_ALPHA))
            {
                if (keepTargetAlpha)
                    material->flags = static_cast<uint16_t>(flags & ~MATERIAL_ALPHA_WRITE);
                else if (flags & MATERIAL_COLOR_WRITE)
                    material->flags = static_cast<uint16_t>(flags | MATERIAL_ALPHA_WRITE);
            }
            RenderMaterial(material);
            // Puts back the three write bits and keeps other flag changes made while drawing.
            // Without it the adjusted alpha bit would stick to the material and affect its next
            // draw, perhaps into another kind of target.
            material->flags = static_cast<uint16_t>((material->flags & ~kWriteBits) | (flags & kWriteBits));
        }
    }

    deviceState.SetDefaultDeviceState();
    if (device)
        device->SetRenderState(platform::RenderState::SeparateAlphaBlendEnable, 0);
    state.renderCounter.End();
    ClearRenderQueue();

    if (!nestedPass)
    {
        gProjectedShadowManager.EndFrame();
        gHardwareShaderManager.EndFrame();
    }
}

// Can be called outside the flush. It saves and restores the matrix stacks it changes but leaves
// the render states of the last pass set, recorded in the device-state material. Returning 0 can
// mean that nothing was drawn or that the material was skipped.
int32_t RenderMaterial(CMaterial* material)
{
    using namespace renderqueue;
    if (material == nullptr || material->ranges == nullptr || material->stream0 == nullptr ||
        material->stream0->GetVertexCount() <= 0)
        return 0;
    // The fallback is stored in the material, so later draws find it there. The lookup may still
    // yield nothing, hence the second check.
    if (material->GetShader() == nullptr)
        material->SetShader(gHardwareShaderManager.GetStandardShader(kFallbackShader));
    CHardwareShader* shader = material->GetShader();
    if (shader == nullptr)
        return 0;
    platform::RenderDevice* device = GetRenderDevice();

    bool fixedTransform = shader->UsesFixedFunctionTransform();
    if (IsSelectionMode())
    {
        // A pick counts the pixels each object covers: what has no object is left out.
        if (material->selectionId == 0)
            return 0;
        BeginSelectionQuery(int32_t(material->selectionId));
        // Forces the matrix stack path during picking, whatever the shader would do with the
        // transform itself.
        fixedTransform = true;
    }
    const bool fixedLighting = shader->UsesFixedFunctionLighting();
    if (fixedLighting)
    {
        // Lit without a light set of its own: a plain white surface.
        if (material->lights == nullptr && device)
        {
            platform::RenderMaterial white{};
            white.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
            device->SetMaterial(white);
        }
        // --- Light set to device lights ---
        else if (material->lights != nullptr)
        {
            if (const IRendererHost* host = GetRendererHost())
                host->ApplyLights(*material->lights);
        }
        // --- end light set to device lights ---
        shader->SetupLights(*material);
    }

    for (CVertexBuffer* stream : {material->stream0, material->stream1})
    {
        if (stream)
            stream->CopyToDevice(false);
    }
    DescribeRawStream(material->stream0, material->rawFormat0, material->rawLayout0,
                      (material->flags & MATERIAL_STREAM0_INDIRECT) != 0);
    DescribeRawStream(material->stream1, material->rawFormat1, material->rawLayout1,
                      (material->flags & MATERIAL_STREAM1_INDIRECT) != 0);

    CMaterial& deviceState = GetDeviceStateMaterial();
    // Compares against the state last sent, so a run of similar materials costs few device calls.
    deviceState.ApplyDifferences(*material);

    const bool cameraAnchored = (material->flags & MATERIAL_CAMERA_ANCHORED) != 0;
    if (fixedTransform)
    {
        rMatrixMode(R_WORLD);
        rPushMatrix();
        if (cameraAnchored)
        {
            // Drawn around the camera: the view keeps its rotation only.
            Matrix view = rGetViewMatrix();
            // Row 3 holds the translation, so a view translated by (5, 0, -20) draws as if the
            // camera stood at the origin. The material's own world matrix is not applied in this
            // case.
            view[3] = Vector(0.0f, 0.0f, 0.0f, 1.0f);
            rMatrixMode(R_VIEW);
            rPushMatrix();
            rLoadMatrix(view);
            rMatrixMode(R_WORLD);
        }
        else if (material->worldMatrix)
        {
            rMultMatrix(*material->worldMatrix);
        }
        // Must come after both stacks have their final content, and before the first pass draws.
        rFlushTransforms();
    }

    int32_t drawn = 0;
    const int32_t passes = shader->GetPassCount(*material);
    for (int32_t pass = 0; pass < passes; ++pass)
    {
        // A pass that can't bind is reported and skipped; the remaining passes still run.
        if (!shader->BeginPass(*material, pass))
        {
            ConsolePrint(COLOR_RED, "Shader cannot bind!");
            continue;
        }
        gFrameTextureStats.AddToCounter(FRAME_COUNTER_SHADER_PASSES, 1);
        if (pass > 0)
        {
            // Later passes add to the pixels the first pass laid down.
            if (device)
                device->SetRenderState(platform::RenderState::ZFunc, kDepthEqual);
            // The state above went straight to the device, so the mirror has to be told. Otherwise
            // ApplyDifferences would take the old function as still set and could leave the next
            // material testing for equal depth.
            deviceState.depthFunc = static_cast<int32_t>(kDepthEqual);
        }
        for (const CPrimitiveRange* range = material->ranges; range; range = range->GetNext())
        {
            if (range->GetElementCount() == 0)
                continue;
            if (range->GetKind() == PRIMITIVE_POINT_LIST)
                SetPointSize(material->pointSize);
            // Materials of line ranges carry their line width in the same field.
            else if (range->GetKind() == PRIMITIVE_LINE_LIST || range->GetKind() == PRIMITIVE_LINE_STRIP)
                SetLineWidth(material->pointSize);
            State().drawCounter.Begin();
            const int32_t primitives = range->Draw();
            State().drawCounter.End();
            // Ranges that draw nothing don't count as draw calls.
            if (primitives > 0)
            {
                drawn += primitives;
                ++State().stats.drawCalls;
                gFrameTextureStats.AddPrimitives(primitives);
            }
        }
    }
    // --- Light set to device lights ---
    if (fixedLighting && material->lights != nullptr)
    {
        if (const IRendererHost* host = GetRendererHost())
            host->DisableLights(*material->lights);
    }
    // --- end light set to device lights ---
    shader->EndPass(*material);

    // Undoes the pushes above under the same conditions. The view stack ends up current whether or
    // not it had been pushed.
    if (fixedTransform)
    {
        rMatrixMode(R_WORLD);
        rPopMatrix();
        rMatrixMode(R_VIEW);
        if (cameraAnchored)
            rPopMatrix();
    }
    ++State().stats.renderedMaterials;
    State().stats.primitives += drawn;
    return drawn;
}
