// CMeshGeometry: the clean-up steps of an import: the edge list, removal of degenerate
// triangles, pruning and renormalisation of skin influences, and the triangle order that
// suits a post-transform vertex cache.
#include "mesh/geometry/MeshGeometry.h"

#include "core/Console.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
constexpr int32_t kVertexCacheSize = 24;

// The degenerate-triangle test rounds to float at every step, not as CVector3 does (once from
// double): which triangles it drops decides the bytes of the mesh cache.
struct Direction
{
    float x, y, z;
};

Direction Subtract(const float* a, const float* b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

float Length(const Direction& d)
{
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// To unit length unless every component is within 1e-6 of 0.
Direction NormalizedUnlessTiny(Direction d)
{
    if (std::fabs(d.x) <= 1e-6f && std::fabs(d.y) <= 1e-6f && std::fabs(d.z) <= 1e-6f)
        return d;
    const float length = Length(d);
    return {d.x / length, d.y / length, d.z / length};
}

bool IsDegenerateTriangle(const float* p)
{
    float a[3], b[3], c[3];
    for (int32_t k = 0; k < 3; ++k)
    {
        a[k] = p[k] * 0.1f;
        b[k] = p[3 + k] * 0.1f;
        c[k] = p[6 + k] * 0.1f;
    }
    const Direction ab = Subtract(a, b);
    const Direction cb = Subtract(c, b);
    const Direction ca = Subtract(c, a);
    if (Length(ab) <= 1e-6f || Length(cb) <= 1e-6f || Length(ca) <= 1e-6f)
        return true;
    const Direction u = NormalizedUnlessTiny(ab);
    const Direction v = NormalizedUnlessTiny(cb);
    if (std::fabs(std::fabs(u.x * v.x + u.y * v.y + u.z * v.z) - 1.0f) <= 1e-6f)
        return true;
    const Direction e1 = Subtract(b, a);
    const Direction e2 = Subtract(c, a);
    const Direction cross = NormalizedUnlessTiny(
        {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
    return std::fabs(Length(cross) - 1.0f) > 1e-6f;
}

// FIFO cache of vertex indices; -1 marks an empty entry.
class VertexCacheModel
{
public:
    VertexCacheModel() { Reset(); }
    void Reset() { std::fill(std::begin(m_entries), std::end(m_entries), -1); }
    bool Contains(int32_t vertex) const
    {
        return std::find(std::begin(m_entries), std::end(m_entries), vertex) != std::end(m_entries);
    }
    // True on a miss.
    bool Push(int32_t vertex)
    {
        if (Contains(vertex))
            return false;
        std::memmove(m_entries + 1, m_entries, sizeof(int32_t) * (kVertexCacheSize - 1));
        m_entries[0] = vertex;
        return true;
    }
    int32_t At(int32_t i) const { return m_entries[i]; }

private:
    int32_t m_entries[kVertexCacheSize];
};
// Sets of triangle numbers (0 to count - 1) by how many corners of each the cache holds; a
// summary bit per word of members finds the first member without walking every word.
class TriangleSets
{
public:
    void Reset(int32_t count)
    {
        const size_t words = size_t(count + 63) / 64;
        for (int32_t set = 0; set < 4; ++set)
        {
            m_words[set].assign(words, 0);
            m_summary[set].assign((words + 63) / 64, 0);
        }
    }
    void Insert(int32_t set, int32_t member)
    {
        const size_t word = size_t(member) / 64;
        m_words[set][word] |= uint64_t(1) << (member % 64);
        m_summary[set][word / 64] |= uint64_t(1) << (word % 64);
    }
    void Erase(int32_t set, int32_t member)
    {
        const size_t word = size_t(member) / 64;
        m_words[set][word] &= ~(uint64_t(1) << (member % 64));
        if (m_words[set][word] == 0)
            m_summary[set][word / 64] &= ~(uint64_t(1) << (word % 64));
    }
    // The lowest member, or -1 when the set is empty.
    int32_t First(int32_t set) const
    {
        for (size_t group = 0; group < m_summary[set].size(); ++group)
        {
            if (const uint64_t bits = m_summary[set][group])
            {
                const size_t word = group * 64 + size_t(std::countr_zero(bits));
                return int32_t(word * 64 + size_t(std::countr_zero(m_words[set][word])));
            }
        }
        return -1;
    }

private:
    std::vector<uint64_t> m_words[4];
    std::vector<uint64_t> m_summary[4];
};
} // namespace

void CMeshGeometry::BuildEdgeList()
{
    // Each undirected edge once, in the order first met; the hash of the (lower, higher)
    // pair answers what a search of the list so far would.
    std::vector<uint16_t> edges;
    edges.reserve(size_t(m_triangleCount) * 6);
    std::unordered_set<uint32_t> known;
    known.reserve(size_t(m_triangleCount) * 2);
    for (int32_t t = 0; t < m_triangleCount && m_triangles; ++t)
    {
        for (int32_t k = 0; k < 3; ++k)
        {
            const uint16_t a = m_triangles[t * 3 + k];
            const uint16_t b = m_triangles[t * 3 + (k + 1) % 3];
            const uint32_t key = a < b ? (uint32_t(a) << 16) | b : (uint32_t(b) << 16) | a;
            if (known.insert(key).second)
            {
                edges.push_back(a);
                edges.push_back(b);
            }
        }
    }
    m_edgeCount = int32_t(edges.size() / 2);
    m_edges.reset();
    if (!edges.empty())
    {
        m_edges = std::make_unique<uint16_t[]>(edges.size());
        std::memcpy(m_edges.get(), edges.data(), edges.size() * sizeof(uint16_t));
    }
}

void CMeshGeometry::RemoveDegenerateTriangles()
{
    if (!m_triangles || m_triangleCount == 0 || (!m_vertices && !m_positions))
        return;
    std::vector<bool> degenerate(static_cast<size_t>(m_triangleCount));
    int32_t total = 0;
    for (int32_t t = 0; t < m_triangleCount; ++t)
    {
        float p[9];
        GetTrianglePositions(t, p);
        degenerate[size_t(t)] = IsDegenerateTriangle(p);
        total += degenerate[size_t(t)] ? 1 : 0;
    }
    if (total == 0)
        return;
    int32_t start = 0;
    int32_t removedBefore = 0;
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        const int32_t end = std::min(material->endTriangle, m_triangleCount);
        for (int32_t t = start; t < end; ++t)
            removedBefore += degenerate[size_t(t)] ? 1 : 0;
        start = std::max(start, end);
        material->endTriangle -= removedBefore;
    }
    // A surface byte belongs to its triangle: the two are compacted together, or every later
    // triangle would take its predecessor's environment material.
    const int32_t kept = m_triangleCount - total;
    std::unique_ptr<uint16_t[]> triangles;
    std::unique_ptr<uint8_t[]> surfaces;
    if (kept > 0)
    {
        triangles = std::make_unique<uint16_t[]>(size_t(kept) * 3);
        if (m_surfaces)
            surfaces = std::make_unique<uint8_t[]>(size_t(kept));
        int32_t out = 0;
        for (int32_t t = 0; t < m_triangleCount; ++t)
        {
            if (degenerate[size_t(t)])
                continue;
            std::memcpy(&triangles[size_t(out) * 3], &m_triangles[size_t(t) * 3], 6);
            if (surfaces)
                surfaces[size_t(out)] = m_surfaces[size_t(t)];
            ++out;
        }
    }
    m_triangles = std::move(triangles);
    m_surfaces = std::move(surfaces);
    m_triangleCount = kept;
    ConsolePrint(COLOR_YELLOW, "Warning! %d degenerated faces found. Removing...\n", total);
}

void CMeshGeometry::PruneInfluences(float invalidWeightThreshold, int32_t maxBonesPerVertex)
{
    if (m_influenceCount <= 0 || !m_influences || !m_spans)
        return;
    auto weightOf = [&](int32_t i) { return float(m_influences[i] >> 8) / 16777215.0f; };
    std::vector<bool> kept(static_cast<size_t>(m_influenceCount));
    for (int32_t i = 0; i < m_influenceCount; ++i)
        kept[size_t(i)] = weightOf(i) > invalidWeightThreshold;
    for (int32_t v = 0; v < m_vertexCount; ++v)
    {
        const int32_t first = int32_t(m_spans[v] & 0xFFFFFF);
        const int32_t count = int32_t(m_spans[v] >> 24);
        int32_t keptCount = 0;
        for (int32_t i = first; i < first + count; ++i)
            keptCount += kept[size_t(i)] ? 1 : 0;
        while (keptCount > maxBonesPerVertex)
        {
            int32_t smallest = -1;
            for (int32_t i = first; i < first + count; ++i)
            {
                if (kept[size_t(i)] && (smallest < 0 || weightOf(i) < weightOf(smallest)))
                    smallest = i;
            }
            kept[size_t(smallest)] = false;
            --keptCount;
        }
    }
    const int32_t keptTotal = int32_t(std::count(kept.begin(), kept.end(), true));
    if (keptTotal < m_influenceCount)
    {
        float biggestRemoved = 0.0f;
        auto influences = std::make_unique<uint32_t[]>(size_t(std::max(keptTotal, 1)));
        int32_t out = 0;
        for (int32_t v = 0; v < m_vertexCount; ++v)
        {
            const int32_t first = int32_t(m_spans[v] & 0xFFFFFF);
            const int32_t count = int32_t(m_spans[v] >> 24);
            const int32_t newFirst = out;
            for (int32_t i = first; i < first + count; ++i)
            {
                if (kept[size_t(i)])
                    influences[out++] = m_influences[i];
                else
                    biggestRemoved = std::max(biggestRemoved, weightOf(i));
            }
            m_spans[v] = uint32_t(newFirst) | (uint32_t(out - newFirst) << 24);
        }
        ConsolePrint(COLOR_YELLOW, "Removed: %d influences. Biggest removed weight: %f\n",
                     m_influenceCount - keptTotal, double(biggestRemoved));
        m_influences = std::move(influences);
        m_influenceCount = keptTotal;
    }
    for (int32_t v = 0; v < m_vertexCount; ++v)
    {
        const int32_t first = int32_t(m_spans[v] & 0xFFFFFF);
        const int32_t count = int32_t(m_spans[v] >> 24);
        float sum = 0.0f;
        for (int32_t i = first; i < first + count; ++i)
            sum += weightOf(i);
        if (sum <= 0.0f)
            continue;
        for (int32_t i = first; i < first + count; ++i)
        {
            const float weight = std::clamp(weightOf(i) / sum, 0.0f, 1.0f);
            m_influences[i] = (uint32_t(weight * 16777215.0f) << 8) | (m_influences[i] & 0xFF);
        }
    }
}

int32_t CMeshGeometry::CountVertexCacheMisses() const
{
    int32_t misses = 0;
    int32_t start = 0;
    VertexCacheModel cache;
    auto countRun = [&](int32_t end)
    {
        cache.Reset();
        for (int32_t t = start; t < end; ++t)
        {
            for (int32_t k = 0; k < 3; ++k)
                misses += cache.Push(m_triangles[t * 3 + k]) ? 1 : 0;
        }
        start = std::max(start, end);
    };
    for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
        countRun(std::min(material->endTriangle, m_triangleCount));
    if (start < m_triangleCount)
        countRun(m_triangleCount);
    return misses;
}

void CMeshGeometry::OptimizeVertexCacheOrder()
{
    if (m_triangleCount <= 0 || m_vertexCount <= 0 || !m_triangles)
        return;
    const int32_t before = CountVertexCacheMisses();
    auto triangles = std::make_unique<uint16_t[]>(size_t(m_triangleCount) * 3);
    std::unique_ptr<uint8_t[]> surfaces;
    if (m_surfaces)
        surfaces = std::make_unique<uint8_t[]>(size_t(m_triangleCount));
    // A triangle with m of its corners missing from the cache costs m plus the remaining uses
    // of the m back entries those misses would push out. The remaining uses are never
    // negative, so each extra miss raises the cost by at least one: the cheapest triangle is
    // the first one (in the current order) with the fewest misses. The waiting triangles are
    // kept in four sets by how many of their corners the cache holds, updated through the
    // triangles of each vertex whenever that vertex enters or leaves the cache, so each step
    // costs the neighbours of six vertices instead of a walk over the whole run.
    std::vector<int32_t> firstUse(size_t(m_vertexCount) + 1, 0);
    for (int32_t i = 0; i < m_triangleCount * 3; ++i)
        ++firstUse[size_t(m_triangles[i]) + 1];
    for (size_t v = 1; v < firstUse.size(); ++v)
        firstUse[v] += firstUse[v - 1];
    std::vector<int32_t> uses(size_t(m_triangleCount) * 3);
    {
        std::vector<int32_t> fill(firstUse.begin(), firstUse.end() - 1);
        for (int32_t i = 0; i < m_triangleCount * 3; ++i)
            uses[size_t(fill[m_triangles[i]]++)] = i / 3;
    }
    std::vector<uint8_t> cached(size_t(m_vertexCount), 0);
    std::vector<uint8_t> found(size_t(m_triangleCount), 0);
    std::vector<uint8_t> waiting(size_t(m_triangleCount), 0);
    TriangleSets sets;
    int32_t out = 0;
    int32_t start = 0;
    auto setCached = [&](int32_t vertex, uint8_t value)
    {
        cached[size_t(vertex)] = value;
        for (int32_t u = firstUse[size_t(vertex)]; u < firstUse[size_t(vertex) + 1]; ++u)
        {
            const int32_t t = uses[size_t(u)];
            if (!waiting[size_t(t)])
                continue;
            sets.Erase(found[size_t(t)], t - start);
            found[size_t(t)] = uint8_t(value ? found[size_t(t)] + 1 : found[size_t(t)] - 1);
            sets.Insert(found[size_t(t)], t - start);
        }
    };
    auto orderRun = [&](int32_t end)
    {
        if (end <= start)
            return;
        VertexCacheModel cache;
        sets.Reset(end - start);
        for (int32_t t = start; t < end; ++t)
        {
            found[size_t(t)] = 0;
            waiting[size_t(t)] = 1;
            sets.Insert(0, t - start);
        }
        for (int32_t left = end - start; left > 0; --left)
        {
            int32_t best = -1;
            for (int32_t count = 3; best < 0; --count)
            {
                if (const int32_t first = sets.First(count); first >= 0)
                    best = start + first;
            }
            sets.Erase(found[size_t(best)], best - start);
            waiting[size_t(best)] = 0;
            for (int32_t k = 0; k < 3; ++k)
            {
                const uint16_t vertex = m_triangles[best * 3 + k];
                const int32_t evicted = cache.At(kVertexCacheSize - 1);
                if (cache.Push(vertex))
                {
                    if (evicted >= 0)
                        setCached(evicted, 0);
                    setCached(vertex, 1);
                }
            }
            std::memcpy(&triangles[size_t(out) * 3], &m_triangles[size_t(best) * 3], 6);
            if (surfaces)
                surfaces[out] = m_surfaces[best];
            ++out;
        }
        for (int32_t e = 0; e < kVertexCacheSize; ++e)
        {
            if (cache.At(e) >= 0)
                cached[size_t(cache.At(e))] = 0;
        }
        start = std::max(start, end);
    };
    for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
        orderRun(std::min(material->endTriangle, m_triangleCount));
    if (start < m_triangleCount)
        orderRun(m_triangleCount);
    m_triangles = std::move(triangles);
    if (surfaces)
        m_surfaces = std::move(surfaces);
    const int32_t after = CountVertexCacheMisses();
    const int32_t corners = 3 * m_triangleCount;
    ConsolePrint(COLOR_WHITE, "Vertex misses - before: %d (%d%%), after: %d (%d%%), reduced by %d%%\n",
                 before, before * 100 / corners, after, after * 100 / corners,
                 after > 0 ? (before - after) * 100 / after : 0);
}
