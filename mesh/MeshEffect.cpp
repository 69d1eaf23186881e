// The behaviour of the mesh effects: the motion-blur curve, its sampling ring and blurred
// pose and its drawing through copies of the owner's pieces; the gizmo's welded outline.
#include "mesh/MeshEffect.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/FrameTextureStats.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/MeshMaterial.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mesheffect
{
// Blend mode, sort class and depth offset of the blurred copies.
constexpr int32_t kBlurBlendMode = 1;
// Render puts the class in forcedSortClass and the offset in depthBias of each copy; the owner's
// own pieces keep their values.
constexpr uint8_t kBlurSortClass = 7;
constexpr float kBlurDepthOffset = 3.0f;
// The renderer's standard shader the gizmo draws its lines with.
constexpr int32_t kGizmoShader = 4;
// Vertex format 1: positions only.
constexpr int32_t kPositionFormat = 1;

// Looks a shader up by name and takes a reference when it exists, otherwise answers null. The
// reference belongs to the caller; the motion-blur destructor hands it back through ReleaseShader.
CHardwareShader* TakeShader(const char* name)
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, false, false);
    if (shader)
        shader->AddRef();
    return shader;
}

// The piece kind that stays hidden: the destroyed variant while intact, the intact one
// when destroyed.
int32_t HiddenVariantKind(const CMeshObject& owner)
{
    return owner.Destroyed ? CMeshMaterial::kKindIntactLook : CMeshMaterial::kKindDestroyedLook;
}

// Writes the first three columns one after another, four floats each, and leaves the fourth out.
// Element m[3][0] lands in out[3] and m[3][2] in out[11], so each group of four can be copied as
// one shader vector.
void StoreColumns(const Matrix& m, float (&out)[12])
{
    for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 4; ++row)
            out[column * 4 + row] = m.m[row][column];
}
} // namespace mesheffect

// --- Motion blur ---------------------------------------------------------------------------

CMotionBlurEffect::CMotionBlurEffect(CMeshObject* effectOwner) : CMeshEffect(effectOwner)
{
    shader = mesheffect::TakeShader("SYS_MotionBlur");
    shadowShader = mesheffect::TakeShader("SYS_MotionBlur_Shadow");
    ResetHistory();
    // Twelve floats per node of the owner, the same size ResetHistory gives every sample.
    blurred.nodes.assign(size_t(OwnerNodeCount() * kNodeFloats), 0.0f);
}

CMotionBlurEffect::~CMotionBlurEffect()
{
    gHardwareShaderManager.ReleaseShader(shader);
    gHardwareShaderManager.ReleaseShader(shadowShader);
}

int32_t CMotionBlurEffect::OwnerNodeCount() const
{
    CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    return meshTemplate ? meshTemplate->GetMeshData()->GetNodeCount() : 0;
}

// Replaces every sample, so recorded poses are lost. The read and write indices are not touched;
// callers set them to fit the new ring.
void CMotionBlurEffect::ResetHistory()
{
    const size_t floats = size_t(OwnerNodeCount() * kNodeFloats);
    history.assign(size_t(ringSize), Sample());
    for (Sample& sample : history)
        sample.nodes.assign(floats, 0.0f);
}

void CMotionBlurEffect::ResetState()
{
    // Must come before ResetHistory, which sizes the ring from it.
    ringSize = kRingSize;
    readIndex = 0;
    writeIndex = 0;
    blurTime = 0.0f;
    weight = 0.0f;
    curveActive = false;
    curveFrom = curveTo = curveAttack = curveHold = curveRelease = 0.0f;
    nextSampleTime = CGameTime::ZERO;
    curveStartTime = CGameTime::ZERO;
    // Forgets the cached frame, so the next ComputeBlurredSample works the pose out again.
    blurredFrame = -1;
    blurredValid = false;
    ResetHistory();
}

void CMotionBlurEffect::Start(float time)
{
    readIndex = 0;
    writeIndex = 0;
    weight = 0.0f;
    blurTime = std::min(time, kMaxBlurTime);
    // Update compares strictly, so the first sample is taken by the first call whose time is later
    // than this.
    nextSampleTime = gGlobalTimer.GetGameTime();
}

// Sets the blur directly or starts a curve of attack, hold and release, which RunCurve then
// follows from the current game time.
void CMotionBlurEffect::SetTime(float to, float attack, float hold, float release)
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    // With no blur running, Update has recorded nothing lately and the ring may hold old poses, so
    // it is emptied. A running blur keeps its history, and the change stays continuous.
    if (blurTime <= 0.0f)
    {
        readIndex = 0;
        writeIndex = 0;
        weight = 0.0f;
        nextSampleTime = now;
    }
    curveTo = std::min(to, kMaxBlurTime);
    // Read before the direct case below overwrites blurTime.
    curveFrom = blurTime;
    curveStartTime = now;
    curveAttack = attack;
    curveHold = hold;
    curveRelease = release;
    // A negative release alone starts no curve. Together with an attack or a hold it means that
    // the blur stays on afterwards.
    curveActive = attack > 0.0f || hold > 0.0f || release > 0.0f;
    if (!curveActive)
    {
        blurTime = to;
        weight = 1.0f;
    }
}

// Derives blur time and weight from the time since the curve began, not from the previous step, so
// the frame rate does not alter its shape.
void CMotionBlurEffect::RunCurve(const CGameTime& now)
{
    if (!curveActive)
        return;
    const float a = float(now.TimeDifference(curveStartTime));
    if (a < curveAttack)
    {
        // Linear rise. With attack 0.2, from 0 to 0.4, at 0.05 s f is 0.25: blur time 0.1, weight
        // 0.25.
        const float f = a / curveAttack;
        blurTime = (1.0f - f) * curveFrom + f * curveTo;
        weight = f;
    }
    else if (a - curveAttack < curveHold)
    {
        blurTime = curveTo;
        weight = 1.0f;
    }
    else if (curveRelease >= 0.0f)
    {
        const float t = a - curveAttack - curveHold;
        if (t < curveRelease)
        {
            // A quarter sine falls fast at first and flattens out towards 0. Halfway through the
            // release w is about 0.29, so a curveTo of 0.4 leaves a blur time of about 0.12.
            const float w = 1.0f - std::sin(t / curveRelease * kPi / 2.0f);
            blurTime = w * curveTo;
            weight = w;
        }
        else
        {
            // Also reached at once when release is 0. A blur time of 0 makes IsActive false and
            // stops Update from recording.
            blurTime = 0.0f;
            weight = 0.0f;
            curveActive = false;
        }
    }
    else
    {
        // Negative release: the curve ends, but the blur stays at its target with full weight
        // until it is set anew.
        blurTime = curveTo;
        weight = 1.0f;
        curveActive = false;
    }
}

// Writes the pose into the slot at writeIndex, then advances. The slot's own size decides how much
// is copied, so `nodes` must hold at least as many matrices as the sample has room for.
void CMotionBlurEffect::Update(const Matrix& renderMatrix, const Matrix3x4* nodes)
{
    const CGameTime now = gGlobalTimer.GetGameTime();
    if (!(now > nextSampleTime) || !(blurTime > 0.0f) || history.empty())
        return;
    Sample& sample = history[size_t(writeIndex)];
    sample.time = now;
    sample.matrix = renderMatrix;
    if (nodes && !sample.nodes.empty())
        std::memcpy(sample.nodes.data(), nodes, sample.nodes.size() * sizeof(float));
    // Equal indices mean an empty ring, so a full one gives up its oldest sample: writing slot 15
    // of 16 with readIndex 0 moves writeIndex to 0 and readIndex to 1. Thus 16 slots hold at most
    // 15 samples, about half a second at 30 a second.
    writeIndex = (writeIndex + 1) % ringSize;
    if (writeIndex == readIndex)
        readIndex = (readIndex + 1) % ringSize;
    // Counted from now, not from the missed due time, so a long frame is not followed by a burst
    // of samples.
    nextSampleTime = CGameTime::FromTicks(now.GetTicks() + int64_t(gCounterFrequency * (1.0 / 30.0)));
}

// Steps the curve, finds the two samples around the moment blurTime seconds ago and blends them
// into `blurred`. It also drops samples that are no longer needed.
bool CMotionBlurEffect::ComputeBlurredSample()
{
    const int32_t frame = gFrameTextureStats.GetFrameNumber();
    if (frame == blurredFrame)
        return blurredValid;
    // Stored before the checks below, so a failed attempt is remembered too and the curve is
    // stepped once per renderer frame.
    blurredFrame = frame;
    blurredValid = false;
    const CGameTime now = gGlobalTimer.GetGameTime();
    // Runs before the test, since the curve may just have lifted the weight above 0 or ended the
    // blur.
    RunCurve(now);
    if (!(blurTime > 0.0f) || !(weight > 0.0f) || history.empty() || readIndex == writeIndex)
        return false;
    // Comes before the search because the owner's animation steps feed Update, which may add a
    // sample and move both indices.
    if (owner)
        owner->Animate(true);

    const CGameTime target = now - blurTime;
    // Walks from oldest to newest. Afterwards `earlier` is the last sample before the target and
    // `index` the first at or after it. With samples at 1.0, 1.1 and 1.2 and a target of 1.13
    // these are 1.1 and 1.2, and t becomes 0.3.
    int32_t earlier = -1;
    int32_t index = readIndex;
    while (index != writeIndex && history[size_t(index)].time < target)
    {
        earlier = index;
        index = (index + 1) % ringSize;
    }
    if (earlier >= 0 && index != writeIndex)
    {
        const Sample& a = history[size_t(earlier)];
        const Sample& b = history[size_t(index)];
        const double span = b.time.TimeDifference(a.time);
        const float t = span > 0.0 ? float(target.TimeDifference(a.time) / span) : 1.0f;
        blurred.time = CGameTime::FromTicks(a.time.GetTicks() +
                                            int64_t(double(b.time.GetTicks() - a.time.GetTicks()) * t));
        // Each element is blended linearly, which does not keep a rotation rigid; the closely
        // spaced samples keep the difference small.
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 4; ++c)
                blurred.matrix.m[r][c] = a.matrix.m[r][c] * (1.0f - t) + b.matrix.m[r][c] * t;
        blurred.nodes.resize(a.nodes.size());
        for (size_t i = 0; i < a.nodes.size() && i < b.nodes.size(); ++i)
            blurred.nodes[i] = a.nodes[i] * (1.0f - t) + b.nodes[i] * t;
        // The left sample stays because the next frame may still need it; older ones are given up.
        // If the blur time grows later, the target can fall before this sample, and the oldest one
        // left is then used.
        readIndex = earlier;
    }
    else
    {
        // No sample before the target, or all of them before it: the oldest one left.
        if (earlier >= 0)
            readIndex = earlier;
        blurred = history[size_t(readIndex)];
    }
    if (owner)
        mesheffect::StoreColumns(owner->renderMatrix, currentColumns);
    mesheffect::StoreColumns(blurred.matrix, blurredColumns);
    blurredValid = true;
    return true;
}

// Queues altered copies, so the owner's pieces keep their own blend mode, flags and parameters.
void CMotionBlurEffect::Render()
{
    // The queue holds plain pointers to last frame's copies, so they are released only here, at
    // the next drawing.
    drawn.clear();
    if (owner == nullptr || !ComputeBlurredSample())
        return;
    const float alpha = 1.0f - owner->GetBlendValue(1);
    const int32_t hidden = mesheffect::HiddenVariantKind(*owner);
    for (const auto& piece : owner->solidPieces)
    {
        if (piece->materialKind == 0 || piece->materialKind == hidden || !piece->IsEnabled())
            continue;
        // The cast relies on every entry of solidPieces being a CMeshPieceMaterial.
        auto copy = std::make_unique<CMeshPieceMaterial>(static_cast<const CMeshPieceMaterial&>(*piece));
        copy->SetBlendMode(mesheffect::kBlurBlendMode, false);
        copy->forcedSortClass = mesheffect::kBlurSortClass;
        copy->UpdateSortClass();
        copy->depthBias = mesheffect::kBlurDepthOffset;
        // Without depth writing a blurred copy cannot hide what is drawn after it.
        copy->flags = uint16_t(copy->flags & ~MATERIAL_DEPTH_WRITE);
        for (float& v : copy->parameters.vectors[0])
            v = 1.0f;
        copy->alphaScale = alpha;
        // Without the blur shader the copy keeps the shader of its piece.
        if (shader)
            copy->SetShader(shader);
        // Vectors 2 to 4 take the current columns and 5 to 7 the blurred ones; for n = 2, floats 8
        // to 11 go to vectors 4 and 7.
        for (int32_t n = 0; n < 3; ++n)
        {
            std::memcpy(copy->parameters.vectors[2 + n], currentColumns + n * 4, 4 * sizeof(float));
            std::memcpy(copy->parameters.vectors[5 + n], blurredColumns + n * 4, 4 * sizeof(float));
        }
        if (!blurred.nodes.empty())
        {
            // The flag goes with clipPlanes pointing at the blurred node matrices. All copies
            // share that one array, so blurred.nodes must not be resized before the queue is
            // flushed.
            copy->flags = uint16_t(copy->flags | MATERIAL_SECOND_BONE_SET);
            copy->clipPlanes = blurred.nodes.data();
        }
        QueueMaterial(copy.get());
        // Moving the owning pointer leaves the object where it is, so the pointer just queued
        // stays valid.
        drawn.push_back(std::move(copy));
    }
}

// --- Gizmo -----------------------------------------------------------------------------------

namespace mesheffect
{
// One side of a triangle: welded indices in winding order and the normal of its face.
struct GizmoEdge
{
    uint16_t i0;
    uint16_t i1;
    float normal[3];
};

// Packs the position within the bounding box into ten bits per axis, x highest and z lowest. A
// value a quarter along its axis gives 255 (0.25 x 1023, cut). An axis without extent gives 0,
// which avoids a division by zero for flat meshes.
uint32_t WeldKey(const CVector3& v, const CVector3& min, const CVector3& size)
{
    auto field = [](float value, float low, float extent) -> uint32_t
    {
        const float f = extent > 0.0f ? (value - low) / extent : 0.0f;
        return uint32_t(std::clamp(int32_t(f * 1023.0f), 0, 1023));
    };
    return (field(v.x, min.x, size.x) << 20) | (field(v.y, min.y, size.y) << 10) | field(v.z, min.z, size.z);
}
} // namespace mesheffect

CGizmoEffect::CGizmoEffect(CMeshObject* effectOwner) : CMeshEffect(effectOwner)
{
    Build();
}

// Defined here, where the buffer and material types are complete, as the unique_ptr members need;
// the header only declares them.
CGizmoEffect::~CGizmoEffect() = default;

// Collects the visible triangles, welds their vertices, keeps the edges that form the outline and
// makes the line buffers. Each early return leaves `material` null, and Render then draws nothing.
void CGizmoEffect::Build()
{
    using namespace mesheffect;
    CMeshTemplate* meshTemplate = owner ? owner->GetMeshTemplate() : nullptr;
    if (meshTemplate == nullptr)
        return;
    if (!meshTemplate->staticMesh)
    {
        ConsolePrint(COLOR_RED, "Gizmo effect has no support for animated meshes yet. %s is an animated one",
                     owner->Name);
        return;
    }
    const CMeshGeometry& geometry = *meshTemplate->GetMeshData();
    const int32_t vertexCount = geometry.GetVertexCount();
    const uint16_t* triangles = geometry.GetTriangles();
    // Welding needs positions only: game mode keeps them when it releases the vertices.
    int32_t stride = 0;
    const float* positionArray = geometry.GetPositionArray(stride);
    if (vertexCount == 0 || triangles == nullptr || positionArray == nullptr)
        return;
    std::vector<CVector3> vertices(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
    {
        // The stride counts bytes, hence the step through a char pointer.
        const float* at = reinterpret_cast<const float*>(reinterpret_cast<const char*>(positionArray) +
                                                         size_t(i) * size_t(stride));
        vertices[size_t(i)] = CVector3(at[0], at[1], at[2]);
    }

    // The visible triangles, by the material groups' kinds.
    const int32_t hidden = HiddenVariantKind(*owner);
    // The variant is chosen once, at construction; the outline does not follow a later change of
    // the owner's Destroyed state.
    std::vector<int32_t> visible;
    int32_t start = 0;
    for (const CMeshMaterial* m = geometry.GetMaterials(); m; m = m->GetNext())
    {
        // Groups lie one after another and endTriangle is exclusive: ends 10 and 25 give triangles
        // 0 to 9 and 10 to 24. The clamp keeps a bad end from running backwards or past the mesh.
        const int32_t end = std::clamp(m->endTriangle, start, geometry.GetTriangleCount());
        if (m->enabled != 0 && m->enabled != 3 && m->enabled != hidden)
            for (int32_t t = start; t < end; ++t)
                visible.push_back(t);
        // Advanced for skipped groups too, or the next group would begin at the wrong triangle.
        start = end;
    }
    if (visible.empty())
        return;

    // Welding: vertices sorted by a 30-bit grid key; a marked vertex near the one before
    // it in that order shares its index.
    std::vector<uint8_t> marked(size_t(vertexCount), 0);
    for (int32_t t : visible)
        for (int32_t c = 0; c < 3; ++c)
            if (triangles[t * 3 + c] < vertexCount)
                marked[triangles[t * 3 + c]] = 1;
    CVector3 low(vertices[0].x, vertices[0].y, vertices[0].z);
    CVector3 high = low;
    for (int32_t i = 1; i < vertexCount; ++i)
    {
        low = CVector3(std::min(low.x, vertices[i].x), std::min(low.y, vertices[i].y),
                       std::min(low.z, vertices[i].z));
        high = CVector3(std::max(high.x, vertices[i].x), std::max(high.y, vertices[i].y),
                        std::max(high.z, vertices[i].z));
    }
    const CVector3 size(high.x - low.x, high.y - low.y, high.z - low.z);
    std::vector<std::pair<uint32_t, int32_t>> order;
    order.reserve(size_t(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i)
        order.emplace_back(WeldKey(vertices[i], low, size), i);
    // Stable, so vertices with equal keys keep their mesh order and the result is repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // -1 marks a vertex without a welded index.
    std::vector<int32_t> welded(size_t(vertexCount), -1);
    int32_t weldedCount = 0;
    for (size_t k = 0; k < order.size(); ++k)
    {
        const int32_t v = order[k].second;
        if (!marked[size_t(v)])
            continue;
        if (k > 0)
        {
            const int32_t before = order[k - 1].second;
            const float dx = vertices[v].x - vertices[before].x;
            const float dy = vertices[v].y - vertices[before].y;
            const float dz = vertices[v].z - vertices[before].z;
            // The limit is a squared distance, about 0.032 units. A predecessor that no visible
            // triangle uses has no index to share. A cube with 24 split vertices thus comes down
            // to 8.
            if (welded[size_t(before)] >= 0 && dx * dx + dy * dy + dz * dz < 0.001f)
            {
                welded[size_t(v)] = welded[size_t(before)];
                continue;
            }
        }
        // `positions` grows by three floats with each new index, so index i starts at float 3 * i.
        welded[size_t(v)] = weldedCount++;
        positions.push_back(vertices[v].x);
        positions.push_back(vertices[v].y);
        positions.push_back(vertices[v].z);
    }
    // Edge indices have 16 bits. Stopping here also keeps the sort key below within 32 bits, as
    // 65535 x 65535 still fits.
    if (weldedCount > 0xFFFF)
    {
        positions.clear();
        return;
    }

    // Edges with their face normals; shared edges between faces in one plane drop out.
    std::vector<GizmoEdge> list;
    for (int32_t t : visible)
    {
        uint16_t w[3];
        bool ok = true;
        for (int32_t c = 0; c < 3; ++c)
        {
            const uint16_t v = triangles[t * 3 + c];
            // One bad corner rejects the whole triangle; the range test must come before welded[v]
            // is read.
            ok = ok && v < vertexCount && welded[v] >= 0;
            w[c] = ok ? uint16_t(welded[v]) : 0;
        }
        if (!ok)
            continue;
        const float* p = &positions[size_t(w[0]) * 3];
        const float* q = &positions[size_t(w[1]) * 3];
        const float* r = &positions[size_t(w[2]) * 3];
        const float a[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
        const float b[3] = {p[0] - r[0], p[1] - r[1], p[2] - r[2]};
        float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        // A triangle without area keeps its tiny normal, which avoids dividing by zero. Its dot
        // product with a neighbour then stays near 0, so it never counts as lying in the same
        // plane.
        if (std::fabs(n[0]) > 1e-6f || std::fabs(n[1]) > 1e-6f || std::fabs(n[2]) > 1e-6f)
        {
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float& c : n)
                c /= length;
        }
        const uint16_t pairs[3][2] = {{w[0], w[1]}, {w[1], w[2]}, {w[2], w[0]}};
        for (const auto& pair : pairs)
            list.push_back({pair[0], pair[1], {n[0], n[1], n[2]}});
    }
    // Brings both directions of an edge together: (1,5) and (5,1) have product 12 and smaller
    // index 1. Edge (2,3) also has product 12, but its smaller index 2 keeps it apart. Equal
    // product and equal minimum mean the same pair.
    std::stable_sort(list.begin(), list.end(),
                     [](const GizmoEdge& a, const GizmoEdge& b)
                     {
                         const uint32_t ka = uint32_t(a.i0 + 1) * uint32_t(a.i1 + 1);
                         const uint32_t kb = uint32_t(b.i0 + 1) * uint32_t(b.i1 + 1);
                         if (ka != kb)
                             return ka < kb;
                         return std::min(a.i0, a.i1) < std::min(b.i0, b.i1);
                     });
    std::vector<uint8_t> kept(list.size(), 1);
    for (size_t k = 1; k < list.size(); ++k)
    {
        const GizmoEdge& e = list[k];
        const GizmoEdge& before = list[k - 1];
        const bool same =
            (e.i0 == before.i0 && e.i1 == before.i1) || (e.i0 == before.i1 && e.i1 == before.i0);
        if (!same)
            continue;
        // A repeat always goes; the first one goes too when the two faces are within about a
        // quarter of a degree of one plane. A cube's 36 triangle sides thus become 12 edges, its
        // six diagonals vanishing. An edge with a single face stays.
        kept[k] = 0;
        const float dot =
            e.normal[0] * before.normal[0] + e.normal[1] * before.normal[1] + e.normal[2] * before.normal[2];
        if (kept[k - 1] && dot > 0.99999f)
            kept[k - 1] = 0;
    }
    for (size_t k = 0; k < list.size(); ++k)
        if (kept[k])
        {
            edges.push_back(list[k].i0);
            edges.push_back(list[k].i1);
        }
    if (edges.empty())
        return;

    vertexBuffer = std::make_unique<CVertexBuffer>(true, 0);
    vertexBuffer->SetData(kPositionFormat, weldedCount, positions.data(), true);
    vertexBuffer->CopyToDevice(false);
    indexBuffer = std::make_unique<CIndexBuffer>(true, 0);
    indexBuffer->SetData(int32_t(edges.size()), edges.data(), true);
    indexBuffer->CopyToDevice(false);
    // Range and material refer to the buffers by plain pointer. The members keep them alive, and
    // `material`, declared last, is destroyed first.
    range = std::make_unique<CPrimitiveRange>(indexBuffer.get(), PRIMITIVE_LINE_LIST);
    range->SetRange(0, int32_t(edges.size()), uint16_t(weldedCount));
    material = std::make_unique<CMaterial>(range.get(), vertexBuffer.get(), nullptr);
    material->SetShader(gHardwareShaderManager.GetStandardShader(kGizmoShader));
    // A pointer, not a copy: the outline follows the owner's matrix, so the owner must outlive the
    // effect.
    material->worldMatrix = &owner->renderMatrix;
}

void CGizmoEffect::Render()
{
    if (material)
        QueueMaterial(material.get());
}
