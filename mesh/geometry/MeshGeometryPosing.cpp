// CMeshGeometry: posing the skeleton from its rest transforms or an animation clip, and
// skinning vertices, tangent frames and positions through a palette of 3x4 matrices with
// the packed influences.
#include "mesh/geometry/MeshGeometry.h"

#include "core/PerfCounter.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationClip.h"
#include "render/MeshDataPool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

CPerfCounter gSkinningCounter;

namespace
{
constexpr float kWeightScale = 1.0f / 16777215.0f;

// Brackets the skinning section of the performance counters.
class SkinningSection
{
public:
    SkinningSection() { gSkinningCounter.Begin(); }
    ~SkinningSection() { gSkinningCounter.End(); }
};

inline void TransformPoint(const Matrix3x4& m, const float* p, float* out)
{
    out[0] = m.m[0][0] * p[0] + m.m[0][1] * p[1] + m.m[0][2] * p[2] + m.m[0][3];
    out[1] = m.m[1][0] * p[0] + m.m[1][1] * p[1] + m.m[1][2] * p[2] + m.m[1][3];
    out[2] = m.m[2][0] * p[0] + m.m[2][1] * p[1] + m.m[2][2] * p[2] + m.m[2][3];
}

inline void TransformDirection(const Matrix3x4& m, const float* d, float* out)
{
    out[0] = m.m[0][0] * d[0] + m.m[0][1] * d[1] + m.m[0][2] * d[2];
    out[1] = m.m[1][0] * d[0] + m.m[1][1] * d[1] + m.m[1][2] * d[2];
    out[2] = m.m[2][0] * d[0] + m.m[2][1] * d[1] + m.m[2][2] * d[2];
}

// The palette matrices of a span summed by their weights.
inline void BlendPalette(const uint32_t* influences, uint32_t count, const Matrix3x4* palette, Matrix3x4& out)
{
#if defined(__SSE2__)
    __m128 r0 = _mm_setzero_ps();
    __m128 r1 = _mm_setzero_ps();
    __m128 r2 = _mm_setzero_ps();
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t word = influences[i];
        const __m128 w = _mm_set1_ps(float(word >> 8) * kWeightScale);
        const float* m = palette[word & 0xFF].m[0];
        r0 = _mm_add_ps(r0, _mm_mul_ps(w, _mm_load_ps(m)));
        r1 = _mm_add_ps(r1, _mm_mul_ps(w, _mm_load_ps(m + 4)));
        r2 = _mm_add_ps(r2, _mm_mul_ps(w, _mm_load_ps(m + 8)));
    }
    _mm_store_ps(out.m[0], r0);
    _mm_store_ps(out.m[1], r1);
    _mm_store_ps(out.m[2], r2);
#else
    std::memset(out.m, 0, sizeof(out.m));
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t word = influences[i];
        const float w = float(word >> 8) * kWeightScale;
        const float* src = palette[word & 0xFF].m[0];
        float* dst = out.m[0];
        for (int32_t e = 0; e < 12; ++e)
            dst[e] += w * src[e];
    }
#endif
}
} // namespace

void CMeshGeometry::ResetNodePose() const
{
    for (int32_t i = 0; i < m_nodeCount; ++i)
        m_nodes[i].ComputeGlobalMatrix();
}

void CMeshGeometry::PoseNodesFromAnimation(Matrix3x4* palette, const CAnimationClip* clip, float time) const
{
    int32_t node = 0;
    if (clip && clip->kind == ANIMATION_DATA_CLIP)
    {
        const CAnimationKey* keys = clip->GetKeys();
        const int32_t curveCount = clip->GetCurveCount();
        int32_t curve = 0;
        while (node < m_nodeCount && curve < curveCount)
        {
            const CAnimationCurve& current = clip->curves[size_t(curve)];
            if (current.nameId == int16_t(m_nodes[node].nameId))
            {
                CAnimTransform pose;
                current.Sample(pose, time, keys, false, clip->length);
                m_nodes[node].ComputeGlobalMatrix(true, pose);
                ++node;
            }
            else if (m_nodeCount < curveCount)
            {
                // A surplus curve names a node this mesh does not have.
            }
            else
            {
                m_nodes[node].ComputeGlobalMatrix();
                ++node;
                continue;
            }
            keys += current.GetKeyCount();
            ++curve;
        }
    }
    for (; node < m_nodeCount; ++node)
        m_nodes[node].ComputeGlobalMatrix();
    if (palette)
    {
        for (int32_t i = 0; i < m_nodeCount; ++i)
            m_nodes[i].WriteSkinMatrix(palette);
    }
}

std::unique_ptr<Matrix3x4[]> CMeshGeometry::BuildRestPalette() const
{
    auto palette = std::make_unique<Matrix3x4[]>(size_t(m_paletteSize));
    std::memset(static_cast<void*>(palette.get()), 0, sizeof(Matrix3x4) * size_t(m_paletteSize));
    ResetNodePose();
    for (int32_t i = 0; i < m_nodeCount; ++i)
    {
        if (m_nodes[i].paletteIndex < m_paletteSize)
            m_nodes[i].WriteSkinMatrix(palette.get());
    }
    return palette;
}

void CMeshGeometry::BuildPosedVertices(CMeshGeometryVertex* out) const
{
    if (m_vertices == nullptr || out == nullptr)
        return;
    if (m_influenceCount > 0 && m_spans && m_paletteSize > 0)
    {
        const std::unique_ptr<Matrix3x4[]> palette = BuildRestPalette();
        SkinVertices(out, m_vertices, palette.get());
        return;
    }
    const float scale = m_owner ? m_owner->Scale : 1.0f;
    for (int32_t i = 0; i < m_vertexCount; ++i)
    {
        out[i] = m_vertices[i];
        out[i].x *= scale;
        out[i].y *= scale;
        out[i].z *= scale;
    }
}

void CMeshGeometry::ForEachPosedPositionBlock(const std::function<void(const float*, int32_t)>& visit) const
{
    const std::unique_ptr<Matrix3x4[]> palette = BuildRestPalette();
    // Blocks small enough to stay in the cache between skinning and visiting.
    constexpr int32_t kBlock = 1024;
    float block[kBlock * 3];
    for (int32_t first = 0; first < m_vertexCount; first += kBlock)
    {
        const int32_t count = std::min(kBlock, m_vertexCount - first);
        SkinPositionRange(block, &m_vertices[first].x, int32_t(sizeof(CMeshGeometryVertex)), palette.get(),
                          first, count);
        visit(block, count);
    }
}

void CMeshGeometry::SkinVertices(CMeshGeometryVertex* out, const CMeshGeometryVertex* in,
                                 const Matrix3x4* palette) const
{
    SkinningSection section;
    if (!m_spans || !m_influences)
    {
        std::memcpy(static_cast<void*>(out), in, size_t(m_vertexCount) * sizeof(CMeshGeometryVertex));
        return;
    }
    for (int32_t v = 0; v < m_vertexCount; ++v)
    {
        const CMeshGeometryVertex& src = in[v];
        CMeshGeometryVertex& dst = out[v];
        const uint32_t span = m_spans[v];
        const uint32_t count = span >> 24;
        const uint32_t* influences = &m_influences[span & 0xFFFFFF];
        dst.u = src.u;
        dst.v = src.v;
        if (count == 1)
        {
            const float w = float(influences[0] >> 8) * kWeightScale;
            const Matrix3x4& m = palette[influences[0] & 0xFF];
            float p[3], n[3];
            TransformPoint(m, &src.x, p);
            TransformDirection(m, &src.nx, n);
            dst.x = w * p[0];
            dst.y = w * p[1];
            dst.z = w * p[2];
            dst.nx = w * n[0];
            dst.ny = w * n[1];
            dst.nz = w * n[2];
            continue;
        }
        // Summing the weighted matrices first gives the same sum of weighted transforms.
        Matrix3x4 blended;
        BlendPalette(influences, count, palette, blended);
        TransformPoint(blended, &src.x, &dst.x);
        TransformDirection(blended, &src.nx, &dst.nx);
    }
}

void CMeshGeometry::SkinVerticesWithTangents(float* out, const CMeshGeometryVertex* in, const float* tangents,
                                             const Matrix3x4* palette) const
{
    if (m_influenceCount == 0 || !m_spans || !m_influences)
    {
        std::memcpy(out, in, size_t(m_vertexCount) * sizeof(CMeshGeometryVertex));
        return;
    }
    if (tangents == nullptr)
    {
        SkinVertices(reinterpret_cast<CMeshGeometryVertex*>(out), in, palette);
        return;
    }
    SkinningSection section;
    for (int32_t v = 0; v < m_vertexCount; ++v)
    {
        const CMeshGeometryVertex& src = in[v];
        const float* tangent = tangents + size_t(v) * 4;
        float* dst = out + size_t(v) * 12;
        const uint32_t span = m_spans[v];
        const uint32_t count = span >> 24;
        const uint32_t* influences = &m_influences[span & 0xFFFFFF];
        dst[6] = src.u;
        dst[7] = src.v;
        dst[11] = tangent[3];
        if (count == 0)
        {
            std::memset(dst, 0, 6 * sizeof(float));
            dst[8] = dst[9] = dst[10] = 0.0f;
            continue;
        }
        Matrix3x4 m;
        float w = 1.0f;
        if (count == 1)
        {
            m = palette[influences[0] & 0xFF];
            w = float(influences[0] >> 8) * kWeightScale;
        }
        else
        {
            BlendPalette(influences, count, palette, m);
        }
        TransformPoint(m, &src.x, dst);
        TransformDirection(m, &src.nx, dst + 3);
        TransformDirection(m, tangent, dst + 8);
        if (count == 1)
        {
            for (int32_t e : {0, 1, 2, 3, 4, 5, 8, 9, 10})
                dst[e] *= w;
        }
    }
}

void CMeshGeometry::SkinPositions(float* out, const float* in, int32_t stride, const Matrix3x4* palette) const
{
    SkinPositionRange(out, in, stride, palette, 0, m_vertexCount);
}

void CMeshGeometry::SkinPositionRange(float* out, const float* in, int32_t stride, const Matrix3x4* palette,
                                      int32_t first, int32_t vertexCount) const
{
    SkinningSection section;
    if (!m_spans || !m_influences)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(in);
#if defined(__SSE2__)
    // The palette as columns, so that a point is c0 x + c1 y + c2 z + c3.
    __m128 columns[MAX_HIERARCHY_SIZE][4];
    const int32_t paletteSize = std::min(m_paletteSize, MAX_HIERARCHY_SIZE);
    for (int32_t b = 0; b < paletteSize; ++b)
    {
        __m128 r0 = _mm_load_ps(palette[b].m[0]);
        __m128 r1 = _mm_load_ps(palette[b].m[1]);
        __m128 r2 = _mm_load_ps(palette[b].m[2]);
        __m128 r3 = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        columns[b][0] = r0;
        columns[b][1] = r1;
        columns[b][2] = r2;
        columns[b][3] = r3;
    }
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        const float* p = reinterpret_cast<const float*>(bytes + size_t(v) * size_t(stride));
        const __m128 x = _mm_set1_ps(p[0]);
        const __m128 y = _mm_set1_ps(p[1]);
        const __m128 z = _mm_set1_ps(p[2]);
        const uint32_t span = m_spans[first + v];
        const uint32_t count = span >> 24;
        const uint32_t* influences = &m_influences[span & 0xFFFFFF];
        __m128 sum = _mm_setzero_ps();
        const auto addInfluence = [&](uint32_t word, __m128 weight)
        {
            const uint32_t bone = word & 0xFF;
            if (int32_t(bone) >= paletteSize)
                return;
            const __m128* c = columns[bone];
            const __m128 point = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], x), _mm_mul_ps(c[1], y)),
                                            _mm_add_ps(_mm_mul_ps(c[2], z), c[3]));
            sum = _mm_add_ps(sum, _mm_mul_ps(weight, point));
        };
        uint32_t i = 0;
        // Four weights converted at once (each the same float product as one at a time),
        // then summed in influence order as below.
        for (; i + 4 <= count; i += 4)
        {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(influences + i));
            const __m128 weights =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(words, 8)), _mm_set1_ps(kWeightScale));
            addInfluence(influences[i], _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(0, 0, 0, 0)));
            addInfluence(influences[i + 1], _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(1, 1, 1, 1)));
            addInfluence(influences[i + 2], _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(2, 2, 2, 2)));
            addInfluence(influences[i + 3], _mm_shuffle_ps(weights, weights, _MM_SHUFFLE(3, 3, 3, 3)));
        }
        for (; i < count; ++i)
            addInfluence(influences[i], _mm_set1_ps(float(influences[i] >> 8) * kWeightScale));
        alignas(16) float result[4];
        _mm_store_ps(result, sum);
        float* dst = out + size_t(v) * 3;
        dst[0] = result[0];
        dst[1] = result[1];
        dst[2] = result[2];
    }
#else
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        const float* p = reinterpret_cast<const float*>(bytes + size_t(v) * size_t(stride));
        const uint32_t span = m_spans[first + v];
        Matrix3x4 blended;
        BlendPalette(&m_influences[span & 0xFFFFFF], span >> 24, palette, blended);
        TransformPoint(blended, p, out + size_t(v) * 3);
    }
#endif
}

int32_t CMeshGeometry::DrawSkeleton(const Matrix& world, const Matrix* nodeMatrices) const
{
    if (m_nodeCount <= 0 || m_triangleCount <= 0 || !m_nodes)
        return 0;
    if (nodeMatrices == nullptr)
    {
        ResetNodePose();
        nodeMatrices = gNodeGlobalMatrices;
    }
    // Records are in pre-order, so each child is met right after its parent's earlier
    // children: a bone from the parent towards the child wherever a skin bone is involved,
    // and axes at the special nodes.
    const Vector boneColour(1.0f, 1.0f, 1.0f, 1.0f);
    int32_t bones = 0;
    const int32_t count = std::min(m_nodeCount, MAX_HIERARCHY_SIZE);
    for (int32_t i = 1; i < count; ++i)
    {
        const CMeshNode& child = m_nodes[i];
        const uint8_t parentIndex = child.parentIndex;
        if (parentIndex == CMeshNode::kNoParent || parentIndex >= count)
            continue;
        const CMeshNode& parent = m_nodes[parentIndex];
        const int32_t childType = child.typeBits & MESH_NODE_KIND_MASK;
        const int32_t parentType = parent.typeBits & MESH_NODE_KIND_MASK;
        if (childType == MESH_NODE_SKIN_BONE || parentType == MESH_NODE_SKIN_BONE)
        {
            const Matrix parentPlaced = nodeMatrices[parent.nodeIndex] * world;
            const Vector& offset = child.localMatrix[3];
            CMeshDataPool::DrawVectorSpike(parentPlaced, CVector3(offset.x, offset.y, offset.z), boneColour);
            ++bones;
        }
        if (childType == 3)
            CMeshDataPool::DrawAxes(nodeMatrices[child.nodeIndex] * world, 1.0f);
    }
    return bones;
}
