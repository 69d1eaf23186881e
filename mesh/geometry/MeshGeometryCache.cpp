// CMeshGeometry: the ".xbn" mesh cache. The reader checks every count, length and index
// against the bytes and arrays it has and fills a fresh geometry that replaces this one
// only when the whole file was good; the writer composes the file in memory and replaces
// the cache through a temporary beside it.
#include "mesh/geometry/MeshGeometry.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/EnvironmentMaterialManager.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "platform/SafeReplace.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// Room of a name read from a cache, terminator included.
constexpr int32_t kXbnNameBuffer = 260;

// Sequential reads from an open cache file of a known size; each fails, and every later
// read with it, when the bytes left cannot hold what is asked.
class XbnReader
{
public:
    // The file stands at offset `at`.
    XbnReader(CInputFile& file, size_t size, size_t at) : m_file(file), m_size(size), m_at(at) {}

    // The bytes left are computed as m_size - m_at, which cannot wrap because m_at never passes
    // m_size; testing m_at + n instead could overflow for a huge n.
    bool Bytes(void* out, size_t n)
    {
        if (!m_ok || n > m_size - m_at)
            return m_ok = false;
        // A zero-length request succeeds without calling the file, so an empty name costs no read.
        if (n > 0 && !m_file.Read(out, uint32_t(n)))
            return m_ok = false;
        m_at += n;
        return true;
    }
    bool Skip(size_t n)
    {
        // Nothing to skip asks nothing of the file: a seek there may cost system calls and
        // drop what the stream has buffered.
        if (m_ok && n == 0)
            return true;
        if (!m_ok || n > m_size - m_at || !m_file.Seek(int32_t(n), 1))
            return m_ok = false;
        // The position moves only after the seek succeeded, so it keeps matching the file's own
        // position.
        m_at += n;
        return true;
    }
    template <typename T> bool Get(T& value) { return Bytes(&value, sizeof(T)); }
    // A count of records of that size that the bytes left can hold.
    bool Count(int32_t& count, size_t recordSize)
    {
        // The bytes left are measured after the count itself has been consumed. With 10 bytes left
        // and 4-byte records, a count of 2 passes and 3 fails. This runs before the caller
        // allocates, so a damaged count cannot ask for more memory than the file could fill. A
        // record size of 0 checks the sign alone, for records whose length varies.
        if (!Get(count))
            return false;
        if (count < 0 || (recordSize > 0 && size_t(count) > (m_size - m_at) / recordSize))
            return m_ok = false;
        return true;
    }
    // A name field into a kXbnNameBuffer buffer; longer names fail.
    bool Name(char (&buffer)[kXbnNameBuffer])
    {
        int32_t length = 0;
        // The length is stored without a terminator, so at most 259 characters are accepted and
        // the last byte of the buffer stays free for the zero written below.
        if (!Get(length) || length < 0 || length >= kXbnNameBuffer)
            return m_ok = false;
        if (!Bytes(buffer, size_t(length)))
            return false;
        buffer[length] = '\0';
        return true;
    }
    // Counted from the start of the file, not from where the reader began, so the value can be
    // handed to an absolute seek later.
    size_t Offset() const { return m_at; }
    bool Ok() const { return m_ok; }

private:
    CInputFile& m_file;
    size_t m_size;
    size_t m_at;
    // Once false it is never set again. Callers may therefore ignore single results and test Ok()
    // once after a group of reads.
    bool m_ok = true;
};

// Builds the cache image in memory. Values go out as their raw bytes, so the type passed to Put
// decides the field's width and has to match the type the reader gets.
class XbnWriter
{
public:
    void Bytes(const void* data, size_t n)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + n);
    }
    template <typename T> void Put(const T& value) { Bytes(&value, sizeof(T)); }
    void Name(const char* name)
    {
        // A null name is written as length 0 with no characters, which reads back as an empty
        // string.
        const int32_t length = name ? int32_t(std::strlen(name)) : 0;
        Put(length);
        Bytes(name, size_t(length));
    }
    // Equals the later file offset, since the image starts with the version and is written out
    // unchanged.
    size_t Offset() const { return m_bytes.size(); }
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The largest of n 16-bit indices (0 for none).
uint32_t HighestOf(const uint16_t* values, size_t n)
{
    size_t i = 0;
    uint32_t highest = 0;
#if defined(__SSE2__)
    // Signed 16-bit maxima on values biased by 0x8000 give the unsigned maximum.
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    // 0x8000 is the biased form of 0, so lanes that see no value decode to 0. For example 0xFFFF
    // becomes 0x7FFF, the largest signed value, and 1 becomes 0x8001, which is -32767, so the
    // signed order matches the unsigned one.
    __m128i best = _mm_set1_epi16(int16_t(0x8000));
    for (; i + 8 <= n; i += 8)
        best = _mm_max_epi16(
            best, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), bias));
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_xor_si128(best, bias));
    for (uint16_t lane : lanes)
        highest = std::max<uint32_t>(highest, lane);
#endif
    // Takes the up to seven values left after the blocks of eight, or the whole array in a build
    // without SSE2.
    for (; i < n; ++i)
        highest = std::max<uint32_t>(highest, values[i]);
    return highest;
}

#if defined(__SSE2__)
// The largest of the four 32-bit lanes.
uint32_t HighestLaneOf(__m128i values)
{
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), values);
    uint32_t highest = 0;
    for (uint32_t lane : lanes)
        highest = std::max(highest, lane);
    return highest;
}
#endif

// The largest palette index (low byte) of n influence words (0 for none).
uint32_t HighestBoneOf(const uint32_t* words, size_t n)
{
    size_t i = 0;
    uint32_t highest = 0;
#if defined(__SSE2__)
    // Byte maxima over whole words, four registers a step: the low byte of each 32-bit lane
    // ends as the largest index that lane saw, and no step waits on the one before.
    const auto load = [words](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + at)); };
    __m128i best0 = _mm_setzero_si128();
    __m128i best1 = best0;
    __m128i best2 = best0;
    __m128i best3 = best0;
    for (; i + 16 <= n; i += 16)
    {
        best0 = _mm_max_epu8(best0, load(i));
        best1 = _mm_max_epu8(best1, load(i + 4));
        best2 = _mm_max_epu8(best2, load(i + 8));
        best3 = _mm_max_epu8(best3, load(i + 12));
    }
    // Folds the four registers into one, then takes the remaining whole groups of four words
    // before the scalar tail.
    __m128i all = _mm_max_epu8(_mm_max_epu8(best0, best1), _mm_max_epu8(best2, best3));
    for (; i + 4 <= n; i += 4)
        all = _mm_max_epu8(all, load(i));
    // The upper three bytes hold maxima of unrelated fields and are masked off. Words 0x00FF0003
    // and 0x00010007 in one lane give 0x00FF0007, and the mask leaves 7.
    highest = HighestLaneOf(_mm_and_si128(all, _mm_set1_epi32(0xFF)));
#endif
    for (; i < n; ++i)
        highest = std::max(highest, words[i] & 0xFF);
    return highest;
}

// Whether any of n spans ends (first + count) past limit.
bool AnySpanEndsPast(const uint32_t* spans, size_t n, uint32_t limit)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Ends stay below 2^25 and limit below 2^31, so signed comparisons order them; only
    // the verdict is kept, so no step waits on the one before but for one OR.
    const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
    // Capping the limit changes no verdict: the largest possible end is 0xFFFFFF + 255, far below
    // 0x7FFFFFFF, while an uncapped limit could turn negative in the signed comparison.
    const __m128i bound = _mm_set1_epi32(int32_t(std::min<uint32_t>(limit, 0x7FFFFFFF)));
    __m128i past = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4)
    {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spans + i));
        // A span packs its first influence in the low 24 bits and its count in the top 8.
        // 0x03000005 starts at 5, holds 3 and ends at 8, so it passes a limit of 8 and fails a
        // limit of 7.
        const __m128i end = _mm_add_epi32(_mm_and_si128(s, low24), _mm_srli_epi32(s, 24));
        past = _mm_or_si128(past, _mm_cmpgt_epi32(end, bound));
    }
    if (_mm_movemask_epi8(past) != 0)
        return true;
#endif
    for (; i < n; ++i)
    {
        if ((spans[i] & 0xFFFFFF) + (spans[i] >> 24) > limit)
            return true;
    }
    return false;
}

// A missing shader becomes an empty name, which ReadMaterials takes for the advanced shader as a
// sign to set none.
const char* ShaderNameOf(const CMaterialShaderDefinition* definition)
{
    return definition ? definition->GetShaderName() : "";
}

// The triangles' surface bytes, their environment materials renumbered from the file's
// table to this session's. One old-to-new table is applied once per byte, so that a remap of
// 1 to 2 and one of 2 to 3 do not chain.
bool ReadSurfaceTable(XbnReader& in, uint8_t* surfaces, int32_t surfaceCount)
{
    char name[kXbnNameBuffer];
    int32_t tableCount = 0;
    // A table entry takes at least 8 bytes: 4 for the stored number and 4 for the length of its
    // name.
    if (!in.Bytes(surfaces, size_t(surfaceCount)) || !in.Count(tableCount, 8))
        return false;
    uint8_t remap[128];
    // The table starts as the identity, so a value without an entry in the file's table keeps its
    // number. Slot 0 is never overwritten, because entries land at stored + 1.
    for (int32_t i = 0; i < 128; ++i)
        remap[i] = uint8_t(i);
    for (int32_t e = 0; e < tableCount; ++e)
    {
        int32_t stored = 0;
        // Stored numbers run from 0 to 62, so stored + 1 stays within 1 to 63 and inside the
        // table.
        if (!in.Get(stored) || !in.Name(name) || stored < 0 || stored > 62)
            return false;
        const int32_t now = FindEnvironmentMaterialName(name);
        // A name this session does not know, or one numbered 63 or higher, maps to 0. If stored
        // number 4 is now number 9, slot 5 receives 10.
        remap[stored + 1] = now >= 0 && now < 63 ? uint8_t(now + 1) : 0;
    }
    // The top bit is a separate flag and survives the renumbering. With slot 5 holding 10, byte
    // 0x85 becomes 0x8A.
    for (int32_t t = 0; t < surfaceCount; ++t)
        surfaces[t] = uint8_t((surfaces[t] & 0x80) | remap[surfaces[t] & 0x7F]);
    return true;
}

// The edge list; the game skips it.
bool ReadEdges(XbnReader& in, int32_t vertexCount, std::unique_ptr<uint16_t[]>& edges, int32_t& edgeCountOut)
{
    int32_t edgeCount = 0;
    // An edge is two 16-bit vertex indices, 4 bytes.
    if (!in.Count(edgeCount, 4))
        return false;
    if (gEngineMode == ENGINE_LOCAL_GAME)
    {
        // The result needs no test here: a failed skip leaves the reader failed, and the next read
        // the caller makes reports it.
        in.Skip(size_t(edgeCount) * 4);
        edgeCountOut = 0;
        return true;
    }
    // Set before the list is read, which is harmless on failure because the caller then throws the
    // whole fresh geometry away.
    edgeCountOut = edgeCount;
    if (edgeCount > 0)
    {
        edges = std::make_unique<uint16_t[]>(size_t(edgeCount) * 2);
        if (!in.Bytes(edges.get(), size_t(edgeCount) * 4))
            return false;
        if (HighestOf(edges.get(), size_t(edgeCount) * 2) >= uint32_t(vertexCount))
            return false;
    }
    return true;
}

// The node records, each after its parent.
bool ReadNodes(XbnReader& in, CMeshNode* nodes, int32_t nodeCount)
{
    char name[kXbnNameBuffer];
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        CMeshNode& node = nodes[i];
        uint8_t typeBits = 0, parent = 0, childCount = 0, palette = 0;
        // The order and widths here mirror the node loop in WriteXBN; changing one side alone
        // shifts every field that follows. Each matrix is 64 bytes.
        if (!in.Get(typeBits) || !in.Name(name) || !in.Get(parent) || !in.Bytes(node.localMatrix.m, 64) ||
            !in.Bytes(node.bindMatrix.m, 64) || !in.Bytes(node.spareMatrix.m, 64) || !in.Get(childCount) ||
            !in.Get(palette))
            return false;
        // Posing computes a node after its parent.
        if (parent != CMeshNode::kNoParent && parent >= i)
            return false;
        node.typeBits = typeBits;
        node.SetName(name);
        node.parentIndex = parent;
        node.childCount = childCount;
        node.paletteIndex = palette;
        node.nodeIndex = uint8_t(i);
        // The index and the rest pose are not stored in the file. Both are derived here, the pose
        // from the local matrix just read.
        node.restPose = DecomposeMatrix(node.localMatrix);
    }
    return true;
}

// The materials in triangle order, each appended to the list as it is read, with its
// texture and its standard and advanced shaders; version 17 adds the bone count.
bool ReadMaterials(XbnReader& in, int32_t version, int32_t materialCount, int32_t triangleCount,
                   CMeshMaterial*& materials, int32_t& materialsRead)
{
    char name[kXbnNameBuffer];
    CMeshMaterial* last = nullptr;
    int32_t previousEnd = 0;
    for (int32_t i = 0; i < materialCount; ++i)
    {
        int32_t end = 0, obstacle = 0;
        uint8_t twoSided = 0, boneCount = 0;
        if (!in.Name(name) || !in.Get(end) || !in.Get(twoSided) || !in.Get(obstacle))
            return false;
        // A version 16 file has no such byte. The count stays 0 here and ReadXBNInto computes it
        // once the influences and spans are loaded.
        if (version >= 17 && !in.Get(boneCount))
            return false;
        // A material covers the triangles from the previous end up to its own. Ends 100, 100 and
        // 250 give triangles 0 to 99, an empty run, and 100 to 249. A falling end would make runs
        // overlap, and one past the triangle count would point outside the index array.
        if (end < previousEnd || end > triangleCount)
            return false;
        previousEnd = end;
        // The material joins the geometry's list before its shader names are read, so a failure
        // further down leaves it owned by the geometry instead of leaked. The count rises with it
        // and keeps matching the list.
        auto* material = new CMeshMaterial(name);
        if (last)
            last->Append(material);
        else
            materials = material;
        last = material;
        ++materialsRead;
        material->endTriangle = end;
        material->twoSided = twoSided;
        material->obstacle = obstacle;
        material->boneCount = boneCount;
        material->textureKind = 1;
        // Has to come before the next name is read, because the shader names reuse the same
        // buffer.
        material->SetTexture(name, true);
        material->registered = 1;
        if (!in.Name(name))
            return false;
        material->SetStandardShaderByName(name);
        if (!in.Name(name))
            return false;
        if (name[0])
            material->SetAdvancedShaderByName(name);
    }
    return true;
}
} // namespace

// A dot counts only inside the last path component, and both slash kinds end a component.
// "dir.v2/mesh" has its last dot at 3 and its name at 7, so nothing is cut and the result is
// "dir.v2/mesh.xbn"; "dir/mesh.xsi" gives "dir/mesh.xbn". A null source gives ".xbn".
std::string MakeMeshCachePath(const char* sourcePath)
{
    std::string path = sourcePath ? sourcePath : "";
    const size_t separator = path.find_last_of("\\/");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot >= nameStart)
        path.erase(dot);
    return path + ".xbn";
}

// Loads into a local geometry and swaps on success. The previous contents then sit in the local
// object and go with it on return; on failure the half-read one goes instead.
bool CMeshGeometry::ReadXBN(const char* path)
{
    CInputFile file;
    if (!file.Open(path, true))
        return false;
    int32_t version = 0;
    if (!file.Read(&version, sizeof(version)))
    {
        ConsolePrint(COLOR_YELLOW, "Mesh cache %s is damaged; it is not used\n", path);
        return false;
    }
    // Version 16 differs from 17 in lacking the per-material bone count, so both can be read.
    if (version != 16 && version != kXbnVersion)
    {
        ConsolePrint(COLOR_WHITE, "Old XBN version found. Skipping...");
        return false;
    }
    CMeshGeometry fresh;
    // The swap leaves owners alone, so the local geometry gets the same owner for the time of its
    // own load.
    fresh.m_owner = m_owner;
    if (!fresh.ReadXBNInto(file, version))
    {
        ConsolePrint(COLOR_YELLOW, "Mesh cache %s is damaged; it is not used\n", path);
        return false;
    }
    Swap(fresh);
    // Set after the swap so that it lands on this geometry, whose vertex block now matches the
    // file just read.
    m_restorable = true;
    return true;
}

// Reads the sections in the order WriteXBN puts them. On false the geometry is left partly filled,
// so it must be called on one that can be discarded.
bool CMeshGeometry::ReadXBNInto(CInputFile& file, int32_t version)
{
    // The caller has read the version.
    const int32_t size = file.GetSize();
    const int32_t at = file.Tell();
    // The position must be just past the 4-byte version, and a size below it would make the
    // reader's count of bytes left wrap around.
    if (size < at || at != int32_t(sizeof(int32_t)))
        return false;
    XbnReader in(file, size_t(size), size_t(at));
    char name[kXbnNameBuffer];
    if (!in.Name(name))
        return false;
    SetName(name);
    int32_t vertexCount = 0, triangleCount = 0, nodeCount = 0, materialCount = 0;
    uint8_t hasLightmap = 0;
    // Vertices and triangles have fixed record sizes and are checked against the file at once.
    // Node and material records contain names and vary in length, so only the sign is checked
    // here: the node count is capped below, and too high a material count fails when the bytes run
    // out.
    if (!in.Count(vertexCount, sizeof(CMeshGeometryVertex)) || !in.Count(triangleCount, 6) ||
        !in.Count(nodeCount, 0) || !in.Count(materialCount, 0) || !in.Get(hasLightmap))
        return false;
    // 65536 vertices are the most that 16-bit indices 0 to 65535 can address.
    if (nodeCount > MAX_HIERARCHY_SIZE || hasLightmap > 1 || vertexCount > kMaxVertices + 1)
        return false;
    AllocateVertices(vertexCount, hasLightmap != 0);
    m_hasLightmap = hasLightmap;
    // Taken right before the vertices. RestoreVertexData seeks here and expects vertices, lightmap
    // coordinates and triangles to follow one another without a gap.
    m_vertexBlockOffset = int32_t(in.Offset());
    if (vertexCount > 0 && !in.Bytes(m_vertices, size_t(vertexCount) * sizeof(CMeshGeometryVertex)))
        return false;
    if (vertexCount > 0 && hasLightmap && !in.Bytes(m_lightmap.get(), size_t(vertexCount) * 8))
        return false;
    m_triangleCount = triangleCount;
    if (triangleCount > 0)
    {
        // Plain new leaves the array unset, unlike make_unique, which would zero it first; the
        // read below fills it completely or the load fails.
        m_triangles.reset(new uint16_t[size_t(triangleCount) * 3]);
        if (!in.Bytes(m_triangles.get(), size_t(triangleCount) * 6))
            return false;
        // With no vertices this refuses any triangle, as even index 0 is then out of range.
        if (HighestOf(m_triangles.get(), size_t(triangleCount) * 3) >= uint32_t(vertexCount))
            return false;
    }

    int32_t surfaceCount = 0;
    // Surface bytes come one per triangle or not at all. The material name table follows only when
    // there are some, as in the writer.
    if (!in.Count(surfaceCount, 1) || (surfaceCount != 0 && surfaceCount != triangleCount))
        return false;
    if (surfaceCount > 0)
    {
        m_surfaces = std::make_unique<uint8_t[]>(size_t(surfaceCount));
        if (!ReadSurfaceTable(in, m_surfaces.get(), surfaceCount))
            return false;
    }
    if (!ReadEdges(in, vertexCount, m_edges, m_edgeCount))
        return false;

    m_nodeCount = nodeCount;
    if (nodeCount > 0)
        m_nodes = std::make_unique<CMeshNode[]>(size_t(nodeCount));
    if (!ReadNodes(in, m_nodes.get(), nodeCount) ||
        !ReadMaterials(in, version, materialCount, triangleCount, m_materials, m_materialCount))
        return false;
    int32_t influenceCount = 0, spanCount = 0, paletteSize = 0;
    if (!in.Count(influenceCount, 4))
        return false;
    m_influenceCount = influenceCount;
    if (influenceCount > 0)
    {
        m_influences.reset(new uint32_t[size_t(influenceCount)]);
        if (!in.Bytes(m_influences.get(), size_t(influenceCount) * 4))
            return false;
    }
    // Spans come one per vertex or not at all.
    if (!in.Count(spanCount, 4) || (spanCount != 0 && spanCount != vertexCount))
        return false;
    if (spanCount > 0)
    {
        m_spans.reset(new uint32_t[size_t(spanCount)]);
        if (!in.Bytes(m_spans.get(), size_t(spanCount) * 4))
            return false;
        // Skinning walks the influences through these spans, so an end beyond the influence count
        // would read past the array.
        if (AnySpanEndsPast(m_spans.get(), size_t(spanCount), uint32_t(influenceCount)))
            return false;
    }
    if (!in.Get(paletteSize) || paletteSize < 0 || paletteSize > MAX_HIERARCHY_SIZE)
        return false;
    m_paletteSize = paletteSize;
    // This check waits until here because the file stores the palette size after the influences.
    // An index equal to the size is already out of range.
    if (influenceCount > 0 &&
        int32_t(HighestBoneOf(m_influences.get(), size_t(influenceCount))) >= paletteSize)
        return false;
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        // Nodes that take no palette entry carry kNoPalette and are exempt; the others index an
        // array of paletteSize matrices when posed.
        if (m_nodes[i].paletteIndex != CMeshNode::kNoPalette && m_nodes[i].paletteIndex >= paletteSize)
            return false;
    }

    int32_t placementCount = 0;
    if (!in.Count(placementCount, sizeof(CMeshPlacement)))
        return false;
    m_placements.resize(size_t(placementCount));
    if (placementCount > 0 && !in.Bytes(m_placements.data(), size_t(placementCount) * sizeof(CMeshPlacement)))
        return false;

    // Placed after the influences, the spans and the palette size, all of which are in the
    // geometry by now.
    if (version == 16)
        ComputeMaterialBoneCounts();

    int32_t boxCount = 0;
    if (!in.Count(boxCount, 64))
        return false;
    // The boxes are the last section, so game mode can leave them unread without having to skip
    // over them.
    if (gEngineMode != ENGINE_LOCAL_GAME)
    {
        FreeCollisionBoxes();
        for (int32_t i = 0; i < boxCount; ++i)
        {
            CMeshCollisionBox box;
            in.Get(box.kind);
            in.Get(box.environmentMaterial);
            in.Bytes(box.rotation, sizeof(box.rotation));
            in.Bytes(box.centre, sizeof(box.centre));
            in.Bytes(box.halfExtents, sizeof(box.halfExtents));
            AddCollisionBox(box);
        }
    }
    // Catches a failure in the unchecked box reads above.
    if (!in.Ok())
        return false;

    FindSpecialNodes();
    m_sourceKind = kSourceXsi;
    FinishLoad();
    return true;
}

bool CMeshGeometry::WriteXBN(const char* path)
{
    ConsolePrint(COLOR_YELLOW, "Compressing mesh to XBN '%s'", path);
    // Without its vertex data the geometry would replace a complete cache by one lacking the very
    // block RestoreVertexData needs.
    if (m_released)
    {
        ConsolePrint(COLOR_RED, "Mesh cache %s not written: the vertex data is released\n", path);
        return false;
    }
    CIString localPath;
    if (!gFileSystem.GetLocalWritePath(gFileSystem.ResolvePath(path, nullptr, nullptr), localPath))
    {
        ConsolePrint(COLOR_RED, "Mesh cache %s cannot be written there\n", path);
        return false;
    }
    XbnWriter out;
    out.Put(kXbnVersion);
    out.Name(m_name.get());
    out.Put(m_vertexCount);
    out.Put(m_triangleCount);
    out.Put(m_nodeCount);
    // The reader expects exactly this number of material records, so the count must agree with the
    // length of the list written further down.
    out.Put(m_materialCount);
    out.Put(uint8_t(m_hasLightmap && m_lightmap ? 1 : 0));
    // Measured anew for this image, since the length of the name before it shifts the vertex
    // block.
    m_vertexBlockOffset = int32_t(out.Offset());
    if (m_vertexCount > 0 && m_vertices)
        out.Bytes(m_vertices, size_t(m_vertexCount) * sizeof(CMeshGeometryVertex));
    if (m_vertexCount > 0 && m_hasLightmap && m_lightmap)
        out.Bytes(m_lightmap.get(), size_t(m_vertexCount) * 8);
    if (m_triangleCount > 0)
        out.Bytes(m_triangles.get(), size_t(m_triangleCount) * 6);

    const int32_t surfaceCount = m_surfaces ? m_triangleCount : 0;
    out.Put(surfaceCount);
    if (surfaceCount > 0)
    {
        out.Bytes(m_surfaces.get(), size_t(surfaceCount));
        std::vector<int32_t> values;
        for (int32_t t = 0; t < surfaceCount; ++t)
        {
            // Material numbers differ between sessions, so the file carries the names of those in
            // use. Bytes 0x85, 0x05 and 0x02 yield the values 5 and 2, stored as 4 and 1 with
            // their names. At most 63 distinct values can collect, which keeps the linear search
            // short.
            const int32_t value = m_surfaces[t] & 0x7F;
            if (value >= 1 && value <= 63 && std::find(values.begin(), values.end(), value) == values.end())
                values.push_back(value);
        }
        out.Put(int32_t(values.size()));
        for (int32_t value : values)
        {
            out.Put(int32_t(value - 1));
            out.Name(gMaterialManager.GetMaterialName(value - 1));
        }
    }

    // Clear keeps the counts: an edge count without its list is written as none.
    const int32_t edgeCount = m_edges ? m_edgeCount : 0;
    out.Put(edgeCount);
    if (edgeCount > 0)
        out.Bytes(m_edges.get(), size_t(edgeCount) * 4);

    for (int32_t i = 0; i < m_nodeCount; ++i)
    {
        const CMeshNode& node = m_nodes[i];
        out.Put(node.typeBits);
        out.Name(node.GetName());
        out.Put(node.parentIndex);
        out.Bytes(node.localMatrix.m, 64);
        out.Bytes(node.bindMatrix.m, 64);
        out.Bytes(node.spareMatrix.m, 64);
        out.Put(node.childCount);
        out.Put(node.paletteIndex);
    }

    // The list runs in triangle order, which gives the rising ends that ReadMaterials insists on.
    for (const CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        out.Name(material->GetName());
        out.Put(material->endTriangle);
        out.Put(material->twoSided);
        out.Put(material->obstacle);
        out.Put(material->boneCount);
        out.Name(ShaderNameOf(material->GetStandardShaderDefinition()));
        out.Name(ShaderNameOf(material->GetAdvancedShaderDefinition()));
    }

    out.Put(m_influenceCount);
    if (m_influenceCount > 0)
        out.Bytes(m_influences.get(), size_t(m_influenceCount) * 4);
    const int32_t spanCount = m_spans ? m_vertexCount : 0;
    out.Put(spanCount);
    if (spanCount > 0)
        out.Bytes(m_spans.get(), size_t(spanCount) * 4);
    out.Put(m_paletteSize);
    out.Put(int32_t(m_placements.size()));
    if (!m_placements.empty())
        out.Bytes(m_placements.data(), m_placements.size() * sizeof(CMeshPlacement));

    // The boxes form a linked list without a stored length, and the count has to precede them in
    // the file, hence two passes.
    int32_t boxCount = 0;
    for (const CMeshCollisionBox* box = m_collisionBoxes; box; box = box->next)
        ++boxCount;
    out.Put(boxCount);
    for (const CMeshCollisionBox* box = m_collisionBoxes; box; box = box->next)
    {
        out.Put(box->kind);
        out.Put(box->environmentMaterial);
        out.Bytes(box->rotation, sizeof(box->rotation));
        out.Bytes(box->centre, sizeof(box->centre));
        out.Bytes(box->halfExtents, sizeof(box->halfExtents));
    }

    const std::vector<uint8_t>& bytes = out.GetBytes();
    if (!platform::ReplaceFileContents(localPath.str(), bytes.data(), bytes.size()))
    {
        ConsolePrint(COLOR_RED, "Mesh cache %s could not be written\n", path);
        return false;
    }
    // Reached only once the file is in place, so a failed write does not newly mark the vertex
    // data as recoverable.
    m_restorable = true;
    return true;
}

bool CMeshGeometry::SaveXBN(const char* sourcePath)
{
    const std::string cachePath = MakeMeshCachePath(sourcePath);
    // This changes the geometry in memory before writing, so the cache and the loaded mesh
    // describe the same skeleton.
    DropUnskinnedSkeleton();
    return WriteXBN(cachePath.c_str());
}

// Brings back the arrays that were released, using the offset and counts kept in memory. Nothing
// in the file's header is read again, so the cache must still be the one this geometry was read
// from or written to.
bool CMeshGeometry::RestoreVertexData(const char* sourcePath)
{
    if (m_released != 1)
        return true;
    const std::string cachePath = MakeMeshCachePath(sourcePath);
    CInputFile file;
    if (!file.Open(cachePath.c_str(), true))
    {
        ConsolePrint(COLOR_RED, "Mesh cache %s could not be opened to restore its vertices\n",
                     cachePath.c_str());
        return false;
    }
    if (m_vertexCount > 0)
    {
        // Triangles are reloaded only if they were released too; a list still present is kept.
        const bool readTriangles = !m_triangles && m_triangleCount > 0;
        const size_t vertexBytes = size_t(m_vertexCount) * sizeof(CMeshGeometryVertex);
        const size_t lightmapBytes = m_hasLightmap ? size_t(m_vertexCount) * 8 : 0;
        const size_t triangleBytes = readTriangles ? size_t(m_triangleCount) * 6 : 0;
        // The three arrays lie side by side in the file, so one read fetches them. 100 vertices
        // with lightmap coordinates and 50 missing triangles take 3200 + 800 + 300 = 4300 bytes.
        std::vector<uint8_t> block(vertexBytes + lightmapBytes + triangleBytes);
        // Reading into a temporary block first means a short file leaves the geometry as it was,
        // still released and with its position array.
        if (!file.Seek(m_vertexBlockOffset, 0) || !file.Read(block.data(), uint32_t(block.size())))
        {
            ConsolePrint(COLOR_RED, "Mesh cache %s is too short to restore its vertices\n",
                         cachePath.c_str());
            return false;
        }
        // The separate positions are no longer needed once the full vertices, which contain them,
        // are back.
        m_positions.reset();
        AllocateVertices(m_vertexCount, m_hasLightmap != 0);
        std::memcpy(m_vertices, block.data(), vertexBytes);
        if (lightmapBytes)
            std::memcpy(m_lightmap.get(), block.data() + vertexBytes, lightmapBytes);
        if (readTriangles)
        {
            m_triangles = std::make_unique<uint16_t[]>(size_t(m_triangleCount) * 3);
            std::memcpy(m_triangles.get(), block.data() + vertexBytes + lightmapBytes, triangleBytes);
        }
    }
    // Cleared last, after the copies; a geometry without vertices needs nothing more than this.
    m_released = 0;
    return true;
}
