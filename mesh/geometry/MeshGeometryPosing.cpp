// CMeshGeometry: posing the skeleton from its rest transforms or an animation clip, and
// skinning vertices, tangent frames and positions through a palette of 3x4 matrices with
// the packed influences.
#include "mesh/geometry/MeshGeometry.h"

#include "core/PerfCounter.h"
#include "mesh/MeshTemplate.h"
#include "mesh/animation/AnimationClip.h"
#include "platform/Cpu.h"
#include "render/MeshDataPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// Sixteen-lane position skinning, chosen at run time on processors that have it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SKIN_POSITIONS_WIDE 1
#include <immintrin.h>
#else
#define SKIN_POSITIONS_WIDE 0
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

#if SKIN_POSITIONS_WIDE
// GCC 12 warns inside its own AVX-512 headers, whose intrinsics start their results from a
// deliberately undefined register.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Palettes up to this size fit two 16-entry lookup tables per matrix entry.
constexpr int32_t kWidePaletteLimit = 32;

bool WideSkinningAvailable()
{
    static const bool available = platform::ProcessorSupportsAvx512();
    return available;
}

#define WIDE_SKINNING __attribute__((target("avx512f")))

WIDE_SKINNING inline __m512i LaneIndices(const int32_t (&values)[16])
{
    return _mm512_loadu_si512(values);
}

// x, y and z of sixteen vertices of `stride` bytes, one vertex per lane. The 32-byte
// vertex records are read as eight registers and sorted by permutes (a gather loads one
// lane at a time on many processors); other strides gather.
WIDE_SKINNING inline void LoadPositions(const uint8_t* p, int32_t stride, __m512& x, __m512& y, __m512& z)
{
    if (stride != int32_t(sizeof(CMeshGeometryVertex)))
    {
        const __m512i laneBytes =
            _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                               _mm512_set1_epi32(stride));
        x = _mm512_i32gather_ps(laneBytes, p, 1);
        y = _mm512_i32gather_ps(laneBytes, p + 4, 1);
        z = _mm512_i32gather_ps(laneBytes, p + 8, 1);
        return;
    }
    const auto* f = reinterpret_cast<const float*>(p);
    // Four vertices (two registers) to x0-3, y0-3, z0-3 in lanes 0-11.
    static constexpr int32_t kQuad[16] = {0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 0, 0, 0, 0};
    const __m512i quad = LaneIndices(kQuad);
    __m512 q[4];
    for (int32_t k = 0; k < 4; ++k)
        q[k] = _mm512_permutex2var_ps(_mm512_loadu_ps(f + 32 * k), quad, _mm512_loadu_ps(f + 32 * k + 16));
    // Two quads to eight x then eight y, and to eight z.
    static constexpr int32_t kPairXY[16] = {0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23};
    static constexpr int32_t kPairZ[16] = {8, 9, 10, 11, 24, 25, 26, 27, 8, 9, 10, 11, 24, 25, 26, 27};
    const __m512i pairXY = LaneIndices(kPairXY);
    const __m512i pairZ = LaneIndices(kPairZ);
    const __m512 xy01 = _mm512_permutex2var_ps(q[0], pairXY, q[1]);
    const __m512 xy23 = _mm512_permutex2var_ps(q[2], pairXY, q[3]);
    const __m512 z01 = _mm512_permutex2var_ps(q[0], pairZ, q[1]);
    const __m512 z23 = _mm512_permutex2var_ps(q[2], pairZ, q[3]);
    static constexpr int32_t kLowHalves[16] = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23};
    static constexpr int32_t kHighHalves[16] = {8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31};
    const __m512i lowHalves = LaneIndices(kLowHalves);
    x = _mm512_permutex2var_ps(xy01, lowHalves, xy23);
    y = _mm512_permutex2var_ps(xy01, LaneIndices(kHighHalves), xy23);
    z = _mm512_permutex2var_ps(z01, lowHalves, z23);
}

// The influence words of sixteen spans, one span per lane, slot by slot. When every span
// lies within 64 words of the first span's start (spans packed in vertex order do), the
// 64 words are loaded once and each slot is picked from them by permutes; otherwise each
// slot is gathered. Words outside the influence array are never read.
class WideInfluenceSlots
{
public:
    WIDE_SKINNING WideInfluenceSlots(const uint32_t* influences, int32_t influenceCount, __m512i start,
                                     __m512i count)
        : m_influences(influences), m_start(start)
    {
        const __mmask16 used = _mm512_test_epi32_mask(count, count);
        const uint32_t base = uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(start)));
        m_local = _mm512_sub_epi32(start, _mm512_set1_epi32(int32_t(base)));
        // Unsigned: a start before the base wraps far above the window.
        const __mmask16 outside = _mm512_mask_cmpgt_epu32_mask(
            used, _mm512_add_epi32(m_local, count), _mm512_set1_epi32(kWindow));
        m_windowed = outside == 0 && base <= uint32_t(influenceCount);
        if (!m_windowed)
            return;
        const uint32_t left = uint32_t(influenceCount) - base;
        if (left >= uint32_t(kWindow))
        {
            for (int32_t k = 0; k < 4; ++k)
                m_window[k] = _mm512_loadu_si512(influences + base + 16 * k);
            return;
        }
        for (int32_t k = 0; k < 4; ++k)
        {
            const uint32_t from = uint32_t(16 * k);
            const uint32_t inside = left > from ? std::min<uint32_t>(left - from, 16) : 0;
            const __mmask16 present = __mmask16((1u << inside) - 1u);
            m_window[k] = _mm512_maskz_loadu_epi32(present, influences + base + from);
        }
    }
    // The words at slot i of the spans in `lanes` (zero elsewhere).
    WIDE_SKINNING __m512i Slot(uint32_t i, __mmask16 lanes) const
    {
        const __m512i slot = _mm512_set1_epi32(int32_t(i));
        if (!m_windowed)
            return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, _mm512_add_epi32(m_start, slot),
                                               m_influences, 4);
        const __m512i at = _mm512_add_epi32(m_local, slot);
        const __m512i low = _mm512_permutex2var_epi32(m_window[0], at, m_window[1]);
        const __m512i high = _mm512_permutex2var_epi32(m_window[2], at, m_window[3]);
        const __mmask16 upper = _mm512_test_epi32_mask(at, _mm512_set1_epi32(32));
        return _mm512_maskz_mov_epi32(lanes, _mm512_mask_blend_epi32(upper, low, high));
    }

private:
    static constexpr int32_t kWindow = 64;
    const uint32_t* m_influences;
    __m512i m_start;
    __m512i m_local;
    __m512i m_window[4];
    bool m_windowed = false;
};

// Skins positions sixteen vertices at a time, one vertex per lane, for a palette of at most
// kWidePaletteLimit matrices, and hands each step's x, y and z registers to the sink;
// answers the vertices done (a multiple of 16), the caller does the rest. Each matrix entry
// is looked up per lane by bone from two 16-entry tables, and each lane makes the same
// products and sums in the same order as the 4-wide loop, so the results agree to the bit:
// the _round_ forms (at the current rounding) keep the compiler from fusing a product and a
// sum into one rounding.
template <typename Sink>
WIDE_SKINNING int32_t SkinPositionsWide(const uint8_t* in, int32_t stride, const uint32_t* spans,
                                        const uint32_t* influences, int32_t influenceCount,
                                        const Matrix3x4* palette, int32_t paletteSize, int32_t vertexCount,
                                        Sink& sink)
{
    constexpr int kRound = _MM_FROUND_CUR_DIRECTION;
    // entries[k * 3 + r][b]: row r, column k of matrix b; zero past the palette.
    alignas(64) float entries[12][kWidePaletteLimit] = {};
    for (int32_t b = 0; b < paletteSize; ++b)
    {
        for (int32_t r = 0; r < 3; ++r)
        {
            for (int32_t k = 0; k < 4; ++k)
                entries[k * 3 + r][b] = palette[b].m[r][k];
        }
    }
    __m512 lowTable[12];
    __m512 highTable[12];
    for (int32_t e = 0; e < 12; ++e)
    {
        lowTable[e] = _mm512_load_ps(entries[e]);
        highTable[e] = _mm512_load_ps(entries[e] + 16);
    }
    const __m512i boneMask = _mm512_set1_epi32(0xFF);
    const __m512i startMask = _mm512_set1_epi32(0xFFFFFF);
    const __m512i limit = _mm512_set1_epi32(paletteSize);
    const __m512 scale = _mm512_set1_ps(kWeightScale);
    // The vertex records, read first, have left the nearer caches by the time the walk
    // comes; asking for them a few blocks ahead hides part of the wait.
    constexpr uintptr_t kAheadBytes = 4096;
    const int32_t linesPerBlock = (16 * stride + 63) / 64;
    int32_t v = 0;
    for (; v + 16 <= vertexCount; v += 16)
    {
        __m512 x, y, z;
        const uint8_t* records = in + size_t(v) * size_t(stride);
        // An address past the array is only a hint: a prefetch never faults.
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(records) + kAheadBytes;
        for (int32_t line = 0; line < linesPerBlock; ++line)
            _mm_prefetch(reinterpret_cast<const char*>(ahead + 64 * uintptr_t(line)), _MM_HINT_T0);
        LoadPositions(records, stride, x, y, z);
        const __m512i span = _mm512_loadu_si512(spans + v);
        const __m512i count = _mm512_srli_epi32(span, 24);
        const WideInfluenceSlots slots(influences, influenceCount, _mm512_and_si512(span, startMask), count);
        __m512 sum[3] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps()};
        for (uint32_t i = 0;; ++i)
        {
            const __mmask16 inSpan = _mm512_cmpgt_epu32_mask(count, _mm512_set1_epi32(int32_t(i)));
            if (inSpan == 0)
                break;
            const __m512i word = slots.Slot(i, inSpan);
            const __m512i bone = _mm512_and_si512(word, boneMask);
            // A bone outside the palette adds nothing, as in the 4-wide loop.
            const __mmask16 live = _mm512_mask_cmplt_epi32_mask(inSpan, bone, limit);
            const __m512 weight =
                _mm512_mul_round_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(word, 8)), scale, kRound);
            for (int32_t r = 0; r < 3; ++r)
            {
                const __m512 c0 = _mm512_permutex2var_ps(lowTable[r], bone, highTable[r]);
                const __m512 c1 = _mm512_permutex2var_ps(lowTable[3 + r], bone, highTable[3 + r]);
                const __m512 c2 = _mm512_permutex2var_ps(lowTable[6 + r], bone, highTable[6 + r]);
                const __m512 c3 = _mm512_permutex2var_ps(lowTable[9 + r], bone, highTable[9 + r]);
                const __m512 point = _mm512_add_round_ps(
                    _mm512_add_round_ps(_mm512_mul_round_ps(c0, x, kRound), _mm512_mul_round_ps(c1, y, kRound),
                                        kRound),
                    _mm512_add_round_ps(_mm512_mul_round_ps(c2, z, kRound), c3, kRound), kRound);
                sum[r] = _mm512_mask_add_round_ps(sum[r], live, sum[r], _mm512_mul_round_ps(weight, point, kRound),
                                                  kRound);
            }
        }
        sink.Take(v, sum);
    }
    return v;
}

// Writes the positions out, three floats per vertex.
class WidePositionWriter
{
public:
    WIDE_SKINNING explicit WidePositionWriter(float* out) : m_out(out)
    {
        // Output register o holds floats 16 o to 16 o + 15: first x and y are taken (the
        // second operand from 16 on), then z over the x-y result.
        for (int32_t o = 0; o < 3; ++o)
        {
            for (int32_t lane = 0; lane < 16; ++lane)
            {
                const int32_t vertex = (o * 16 + lane) / 3;
                const int32_t axis = (o * 16 + lane) % 3;
                m_pickXY[o][lane] = axis == 1 ? 16 + vertex : vertex;
                m_pickZ[o][lane] = axis == 2 ? 16 + vertex : lane;
            }
        }
    }
    WIDE_SKINNING void Take(int32_t first, const __m512 (&position)[3])
    {
        float* dst = m_out + size_t(first) * 3;
        for (int32_t o = 0; o < 3; ++o)
        {
            const __m512 xy = _mm512_permutex2var_ps(position[0], _mm512_load_si512(m_pickXY[o]), position[1]);
            _mm512_storeu_ps(dst + o * 16, _mm512_permutex2var_ps(xy, _mm512_load_si512(m_pickZ[o]), position[2]));
        }
    }

private:
    float* m_out;
    alignas(64) int32_t m_pickXY[3][16];
    alignas(64) int32_t m_pickZ[3][16];
};

// Keeps the lowest and highest x, y and z per lane, and whether any position was not a
// number or negative zero: without either, the lowest and highest are the same whichever
// order the positions come in.
class WideBoundsKeeper
{
public:
    WIDE_SKINNING WideBoundsKeeper()
    {
        for (int32_t r = 0; r < 3; ++r)
        {
            m_low[r] = _mm512_set1_ps(FLT_MAX);
            m_high[r] = _mm512_set1_ps(-FLT_MAX);
        }
    }
    WIDE_SKINNING void Take(int32_t, const __m512 (&position)[3])
    {
        const __m512i negativeZero = _mm512_set1_epi32(int32_t(0x80000000u));
        for (int32_t r = 0; r < 3; ++r)
        {
            m_low[r] = _mm512_min_ps(m_low[r], position[r]);
            m_high[r] = _mm512_max_ps(m_high[r], position[r]);
            m_irregular |= _mm512_cmp_ps_mask(position[r], position[r], _CMP_UNORD_Q);
            m_irregular |= _mm512_cmpeq_epi32_mask(_mm512_castps_si512(position[r]), negativeZero);
        }
    }
    // False when a position was irregular.
    WIDE_SKINNING bool Finish(float low[3], float high[3]) const
    {
        alignas(64) float lows[16];
        alignas(64) float highs[16];
        for (int32_t r = 0; r < 3; ++r)
        {
            _mm512_store_ps(lows, m_low[r]);
            _mm512_store_ps(highs, m_high[r]);
            low[r] = *std::min_element(std::begin(lows), std::end(lows));
            high[r] = *std::max_element(std::begin(highs), std::end(highs));
        }
        return m_irregular == 0;
    }

private:
    __m512 m_low[3];
    __m512 m_high[3];
    __mmask16 m_irregular = 0;
};

WIDE_SKINNING int32_t WriteSkinnedPositionsWide(float* out, const uint8_t* in, int32_t stride, const uint32_t* spans,
                                                const uint32_t* influences, int32_t influenceCount,
                                                const Matrix3x4* palette, int32_t paletteSize, int32_t vertexCount)
{
    WidePositionWriter writer(out);
    return SkinPositionsWide(in, stride, spans, influences, influenceCount, palette, paletteSize, vertexCount,
                             writer);
}

// The bounds of the skinned positions of the first vertices (the count answered, a
// multiple of 16); false when a position was irregular.
WIDE_SKINNING bool BoundSkinnedPositionsWide(const uint8_t* in, int32_t stride, const uint32_t* spans,
                                             const uint32_t* influences, int32_t influenceCount,
                                             const Matrix3x4* palette, int32_t paletteSize, int32_t vertexCount,
                                             float low[3], float high[3], int32_t& done)
{
    WideBoundsKeeper keeper;
    done = SkinPositionsWide(in, stride, spans, influences, influenceCount, palette, paletteSize, vertexCount,
                             keeper);
    return keeper.Finish(low, high);
}
#undef WIDE_SKINNING
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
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

bool CMeshGeometry::BoundRestPose(float low[3], float high[3]) const
{
#if SKIN_POSITIONS_WIDE
    if (!m_vertices || m_vertexCount <= 0 || !m_spans || !m_influences || m_paletteSize > kWidePaletteLimit ||
        !WideSkinningAvailable())
        return false;
    const std::unique_ptr<Matrix3x4[]> palette = BuildRestPalette();
    int32_t done = 0;
    bool regular = false;
    {
        SkinningSection section;
        regular = BoundSkinnedPositionsWide(reinterpret_cast<const uint8_t*>(&m_vertices[0].x),
                                            int32_t(sizeof(CMeshGeometryVertex)), m_spans.get(), m_influences.get(),
                                            m_influenceCount, palette.get(), std::max(m_paletteSize, 0),
                                            m_vertexCount, low, high, done);
    }
    // The last vertices of an uneven count go one by one.
    constexpr int32_t kTail = 16;
    float tail[kTail * 3];
    const int32_t rest = m_vertexCount - done;
    SkinPositionRange(tail, &m_vertices[done].x, int32_t(sizeof(CMeshGeometryVertex)), palette.get(), done, rest);
    for (int32_t i = 0; i < rest * 3; ++i)
    {
        const float p = tail[i];
        regular = regular && p == p && !(p == 0.0f && std::signbit(p));
        low[i % 3] = std::min(low[i % 3], p);
        high[i % 3] = std::max(high[i % 3], p);
    }
    return regular;
#else
    (void)low;
    (void)high;
    return false;
#endif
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
    int32_t done = 0;
#if SKIN_POSITIONS_WIDE
    if (m_paletteSize <= kWidePaletteLimit && WideSkinningAvailable())
        done = WriteSkinnedPositionsWide(out, bytes, stride, &m_spans[first], m_influences.get(), m_influenceCount,
                                         palette, std::max(m_paletteSize, 0), vertexCount);
#endif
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
    for (int32_t v = done; v < vertexCount; ++v)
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
    for (int32_t v = done; v < vertexCount; ++v)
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
