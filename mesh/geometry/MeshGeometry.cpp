// CMeshGeometry: construction and clearing, the arrays, special nodes, bounding boxes,
// material bone counts, triangle accessors, and the game-mode release of vertex data.
#include "mesh/geometry/MeshGeometry.h"

#include "core/AsciiCase.h"
#include "core/Console.h"
#include "core/EngineMode.h"
#include "mesh/geometry/TriangleConnectivity.h"
#include "mesh/xsi/XSIScene.h"
#include "render/MeshMaterial.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace
{
// Holds one mesh's vertices, triangles, materials, nodes and skin influences, and derives boxes,
// special nodes, bone counts and triangle lookups from them. Triangles index the vertices in
// threes, and the material chain cuts the triangles into consecutive ranges. The Set methods take
// over arrays built elsewhere. FindSpecialNodes fills the slots from which ComputeBoundingBox
// takes its reference point, and both reset the pose in the global node matrices.
// ReleaseVertexData can later replace the full vertices by bare positions; the position getters
// work with either form, the vertex getters need the full one.
const char* const kSpecialNodeNames[CMeshGeometry::kSpecialNodeCount] = {
    "L_dlon",         "R_dlon",         "weap_mount_b",   "lufa",          "czubek",
    "glowa",          "eye_l",          "eye_r",          "ojciec",        "frame_corner_1",
    "frame_corner_2", "frame_corner_3", "frame_corner_4", "WargaUpWarczy",
};

// Grows the box by the lowest and highest positions and the relative box by the same minus
// the reference point.
void GrowBoxesTo(const float low[3], const float high[3], const CVector3& reference, CBoundingBox& box,
                 CBoundingBox& relative)
{
    box.Expand(low[0], low[1], low[2]);
    box.Expand(high[0], high[1], high[2]);
    // Subtracting one point shifts all positions alike, so the shifted extremes bound the relative
    // box and no second pass over the positions is needed.
    relative.Expand(low[0] - reference.x, low[1] - reference.y, low[2] - reference.z);
    relative.Expand(high[0] - reference.x, high[1] - reference.y, high[2] - reference.z);
}

// Grows the box by count positions (stride in floats) and the relative box by the same
// positions minus the reference point.
void GrowBoxes(const float* positions, int32_t stride, int32_t count, const CVector3& reference,
               CBoundingBox& box, CBoundingBox& relative)
{
    // Without this return an empty array would expand both boxes by the FLT_MAX start values.
    if (count <= 0)
        return;
    // Four floats wide because the vector path loads and stores four at a time; the fourth holds
    // whatever follows a position and is never read as a bound.
    float low[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    float high[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    int32_t scalarFrom = 0;
#if defined(__SSE2__)
    // Four floats from each position; the last position is done alone so that no load
    // reaches past the array.
    __m128 lowest = _mm_loadu_ps(low);
    __m128 highest = _mm_loadu_ps(high);
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        const __m128 p = _mm_loadu_ps(positions + size_t(i) * size_t(stride));
        lowest = _mm_min_ps(lowest, p);
        highest = _mm_max_ps(highest, p);
    }
    _mm_storeu_ps(low, lowest);
    _mm_storeu_ps(high, highest);
    // With 3 positions the vector loop takes 0 and 1 and the scalar loop takes 2. Without SSE2
    // scalarFrom stays 0 and the scalar loop does them all.
    scalarFrom = count - 1;
#endif
    for (int32_t i = scalarFrom; i < count; ++i)
    {
        const float* p = positions + size_t(i) * size_t(stride);
        for (int32_t k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    GrowBoxesTo(low, high, reference, box, relative);
}

std::unique_ptr<char[]> CopyName(const char* name)
{
    // Null and empty names both become a null pointer, so an unnamed geometry has just one form.
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const size_t length = std::strlen(name);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), name, length + 1);
    return copy;
}
} // namespace

MeshException::MeshException(const char* text)
{
    // Text longer than the buffer is cut, and snprintf still ends it with a null character.
    std::snprintf(m_text, sizeof(m_text), "%s", text ? text : "");
}

CMeshGeometry::CMeshGeometry()
    : m_boundingBox(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f)),
      m_collisionBox(CVector3(0.0f, 0.0f, 0.0f), CVector3(0.0f, 0.0f, 0.0f))
{
    std::fill(std::begin(m_specialNodes), std::end(m_specialNodes), kNoSpecialNode);
    std::fill(std::begin(m_specialMatrices), std::end(m_specialMatrices), nullptr);
}

CMeshGeometry::~CMeshGeometry()
{
    Clear();
}

void CMeshGeometry::SetName(const char* name)
{
    m_name = CopyName(name);
}

void CMeshGeometry::FreeCollisionBoxes()
{
    while (m_collisionBoxes)
    {
        // The next pointer is read before the box that holds it is deleted.
        CMeshCollisionBox* next = m_collisionBoxes->next;
        delete m_collisionBoxes;
        m_collisionBoxes = next;
    }
}

// Frees the arrays but leaves the vertex, triangle, edge, material and node counts, the
// placements, the special node indices and the boxes as they were. Use Empty when the counts must
// match the missing arrays.
void CMeshGeometry::Clear()
{
    m_sceneName.reset();
    m_name.reset();
    m_vertexStorage.reset();
    // m_vertices only points into m_vertexStorage, so the two are reset together.
    m_vertices = nullptr;
    m_positions.reset();
    m_lightmap.reset();
    m_edges.reset();
    delete m_materials;
    m_materials = nullptr;
    m_nodes.reset();
    m_triangles.reset();
    m_surfaces.reset();
    m_influences.reset();
    m_spans.reset();
    FreeCollisionBoxes();
    m_specialMatrixBlock.reset();
    // These pointers lead into the matrix block freed just before.
    std::fill(std::begin(m_specialMatrices), std::end(m_specialMatrices), nullptr);
    m_released = 0;
    m_vertexBlockOffset = 0;
    m_restorable = false;
    m_sourceKind = 0;
    m_influenceCount = 0;
    m_paletteSize = 0;
    m_lastBlocker = -1;
    ReleaseTriangleTree();
    ReleaseTriangleConnectivity();
    ForgetMaterialMerges();
}

void CMeshGeometry::Empty()
{
    Clear();
    m_vertexCount = 0;
    m_triangleCount = 0;
    m_edgeCount = 0;
    m_materialCount = 0;
    m_nodeCount = 0;
    m_placements.clear();
}

// Exchanges ownership without copying array contents, so m_vertices and the special matrix
// pointers stay valid beside the storage they point into. A new member has to be added here as
// well, or it stays behind with the wrong geometry.
void CMeshGeometry::Swap(CMeshGeometry& other)
{
    std::swap(m_released, other.m_released);
    std::swap(m_hasLightmap, other.m_hasLightmap);
    std::swap(m_sourceKind, other.m_sourceKind);
    std::swap(m_sceneName, other.m_sceneName);
    std::swap(m_name, other.m_name);
    std::swap(m_boundingBox, other.m_boundingBox);
    std::swap(m_collisionBox, other.m_collisionBox);
    std::swap(m_vertexBlockOffset, other.m_vertexBlockOffset);
    std::swap(m_restorable, other.m_restorable);
    std::swap(m_vertexCount, other.m_vertexCount);
    std::swap(m_vertices, other.m_vertices);
    std::swap(m_vertexStorage, other.m_vertexStorage);
    std::swap(m_positions, other.m_positions);
    std::swap(m_lightmap, other.m_lightmap);
    std::swap(m_edgeCount, other.m_edgeCount);
    std::swap(m_edges, other.m_edges);
    std::swap(m_triangleCount, other.m_triangleCount);
    std::swap(m_triangles, other.m_triangles);
    std::swap(m_surfaces, other.m_surfaces);
    std::swap(m_materials, other.m_materials);
    std::swap(m_materialCount, other.m_materialCount);
    std::swap(m_nodes, other.m_nodes);
    std::swap(m_nodeCount, other.m_nodeCount);
    std::swap(m_placements, other.m_placements);
    std::swap(m_specialNodes, other.m_specialNodes);
    std::swap(m_specialMatrices, other.m_specialMatrices);
    std::swap(m_specialMatrixBlock, other.m_specialMatrixBlock);
    std::swap(m_lowerBodyNode, other.m_lowerBodyNode);
    std::swap(m_upperBodyNode, other.m_upperBodyNode);
    std::swap(m_influenceCount, other.m_influenceCount);
    std::swap(m_paletteSize, other.m_paletteSize);
    std::swap(m_influences, other.m_influences);
    std::swap(m_spans, other.m_spans);
    std::swap(m_collisionBoxes, other.m_collisionBoxes);
    std::swap(m_queryBox, other.m_queryBox);
    std::swap(m_lastBlocker, other.m_lastBlocker);
    std::swap(m_triangleTree, other.m_triangleTree);
    std::swap(m_treeHits, other.m_treeHits);
    // A connectivity describes the geometry it was made for: both are rebuilt on request.
    ReleaseTriangleConnectivity();
    other.ReleaseTriangleConnectivity();
}

void CMeshGeometry::AllocateVertices(int32_t count, bool withLightmap)
{
    // The old storage goes before the new is requested, so the previous vertices can't be read
    // back. The new vertices and lightmap floats are uninitialised and must be filled by the
    // caller; a count of 0 or less leaves no storage.
    m_vertexStorage.reset();
    m_vertices = nullptr;
    m_lightmap.reset();
    m_vertexCount = count;
    m_hasLightmap = uint8_t(withLightmap && count > 0 ? 1 : 0);
    if (count <= 0)
        return;
    // The vector skinning path needs 16-byte aligned vertices.
    m_vertexStorage.reset(static_cast<CMeshGeometryVertex*>(
        ::operator new[](size_t(count) * sizeof(CMeshGeometryVertex), std::align_val_t(16))));
    m_vertices = m_vertexStorage.get();
    // Two floats, one UV pair, per vertex.
    if (withLightmap)
        m_lightmap.reset(new float[size_t(count) * 2]);
}

void CMeshGeometry::SetTriangles(int32_t count, std::unique_ptr<uint16_t[]> triangles,
                                 std::unique_ptr<uint8_t[]> surfaces)
{
    m_triangleCount = count;
    m_triangles = std::move(triangles);
    m_surfaces = std::move(surfaces);
}

void CMeshGeometry::SetEdges(int32_t count, std::unique_ptr<uint16_t[]> edges)
{
    m_edgeCount = count;
    m_edges = std::move(edges);
}

// Takes ownership of the chain and counts it by walking, so null gives 0. The held chain is
// deleted first, so the argument must not belong to it.
void CMeshGeometry::SetMaterials(CMeshMaterial* first)
{
    delete m_materials;
    m_materials = first;
    m_materialCount = 0;
    for (CMeshMaterial* at = first; at; at = at->GetNext())
        ++m_materialCount;
}

void CMeshGeometry::SetNodes(int32_t count, std::unique_ptr<CMeshNode[]> nodes)
{
    m_nodeCount = count;
    m_nodes = std::move(nodes);
}

void CMeshGeometry::SetInfluences(int32_t count, std::unique_ptr<uint32_t[]> influences,
                                  std::unique_ptr<uint32_t[]> spans, int32_t paletteSize)
{
    m_influenceCount = count;
    m_influences = std::move(influences);
    m_spans = std::move(spans);
    m_paletteSize = paletteSize;
}

void CMeshGeometry::AddCollisionBox(const CMeshCollisionBox& box)
{
    auto* added = new CMeshCollisionBox(box);
    // The copy also carries the source's next pointer; cleared, it can't tie this list to another
    // one, whose boxes would then be deleted twice.
    added->next = nullptr;
    // Walking the address of the link rather than the box lets an empty list and a filled one
    // share the same final assignment.
    CMeshCollisionBox** tail = &m_collisionBoxes;
    while (*tail)
        tail = &(*tail)->next;
    *tail = added;
}

int32_t CMeshGeometry::FindNodeByName(const char* name) const
{
    // Runs from the last node down, so among several matching names the highest index wins. Nodes
    // without a name are skipped.
    for (int32_t i = m_nodeCount - 1; i >= 0; --i)
    {
        const char* nodeName = m_nodes[i].GetName();
        if (nodeName && MatchModelNames(nodeName, name, false))
            return i;
    }
    return -1;
}

int32_t CMeshGeometry::FindNodeByNameId(int32_t nameId) const
{
    for (int32_t i = m_nodeCount - 1; i >= 0; --i)
    {
        // An unnamed node never matches, even when the id searched for is kNoName itself.
        if (m_nodes[i].nameId != CMeshNode::kNoName && m_nodes[i].nameId == nameId)
            return i;
    }
    return -1;
}

void CMeshGeometry::FindSpecialNodes()
{
    std::fill(std::begin(m_specialMatrices), std::end(m_specialMatrices), nullptr);
    int32_t found = 0;
    for (int32_t s = 0; s < kSpecialNodeCount; ++s)
    {
        int32_t node = FindNodeByName(kSpecialNodeNames[s]);
        // Only slot 3 has a second name to fall back on; ComputeBoundingBox measures its relative
        // box from this slot.
        if (node < 0 && s == 3)
            node = FindNodeByName("jnt_klata");
        if (node >= 0)
        {
            // Replaces the low four bits with the special type and keeps the high four: 0x25 keeps
            // 0x20 and gains MESH_NODE_SPECIAL.
            m_nodes[node].typeBits = uint8_t((m_nodes[node].typeBits & ~0x0F) | MESH_NODE_SPECIAL);
            m_specialNodes[s] = uint8_t(node);
            ++found;
        }
        else
        {
            m_specialNodes[s] = kNoSpecialNode;
        }
    }
    if (found > 0)
    {
        // Allocated once after the search has counted the hits, because the slots keep pointers
        // into the block. Matrices are packed in slot order: if only slots 3 and 7 are found, they
        // get entries 0 and 1.
        m_specialMatrixBlock = std::make_unique<Matrix[]>(size_t(found));
        int32_t slot = 0;
        for (int32_t s = 0; s < kSpecialNodeCount; ++s)
        {
            if (m_specialNodes[s] != kNoSpecialNode)
                m_specialMatrices[s] = &m_specialMatrixBlock[slot++];
        }
    }
    m_lowerBodyNode = FindNodeByName("Lower_body");
    m_upperBodyNode = FindNodeByName("Upper_body");
    // The node matrices are global and may hold another pose, so the pose is reset before the
    // special matrices are copied from them.
    ResetNodePose();
    for (int32_t s = 0; s < kSpecialNodeCount; ++s)
    {
        if (m_specialMatrices[s])
            const_cast<Matrix&>(*m_specialMatrices[s]) = gNodeGlobalMatrices[m_specialNodes[s]];
    }
}

// Box is reset here, but relative is only grown, so the caller passes it in empty. Given vertices
// are measured as they are; null selects the geometry's own, posed first when it is skinned.
void CMeshGeometry::ComputeBoundingBox(const CMeshGeometryVertex* vertices, CBoundingBox& box,
                                       CBoundingBox& relative)
{
    CVector3 reference(0.0f, 0.0f, 0.0f);
    // The index is checked against the node count because DropUnskinnedSkeleton and Empty set that
    // count to 0 without clearing the special slots.
    if (m_specialNodes[3] != kNoSpecialNode && m_specialNodes[3] < m_nodeCount)
    {
        ResetNodePose();
        const Matrix& global = gNodeGlobalMatrices[m_specialNodes[3]];
        reference = CVector3(global.m[3][0], global.m[3][1], global.m[3][2]);
    }
    box.Reset();
    // A skinned geometry's box is that of its rest pose; only the positions are needed.
    if (vertices == nullptr && m_influenceCount > 0 && m_spans && m_vertices && m_paletteSize > 0)
    {
        float low[3];
        float high[3];
        // When the rest pose can be bounded directly, its two extremes are enough; otherwise the
        // posed positions arrive in blocks, and each block grows the same boxes.
        if (BoundRestPose(low, high))
        {
            GrowBoxesTo(low, high, reference, box, relative);
            return;
        }
        ForEachPosedPositionBlock([&](const float* positions, int32_t count)
                                  { GrowBoxes(positions, 3, count, reference, box, relative); });
        return;
    }
    if (vertices == nullptr)
        vertices = m_vertices;
    // The stride here is 8 floats, whereas GetPositionArray reports its stride in bytes.
    if (vertices != nullptr)
        GrowBoxes(&vertices[0].x, 8, m_vertexCount, reference, box, relative);
}

void CMeshGeometry::UpdateBoundingBox()
{
    // Without vertices the previous boxes stay, so a geometry whose vertices were released keeps
    // its last bounds. Unlike FinishLoad, this leaves the collision box alone.
    if (m_vertices == nullptr || m_vertexCount <= 0)
        return;
    CBoundingBox relative;
    ComputeBoundingBox(nullptr, m_boundingBox, relative);
    m_queryBox = m_boundingBox;
}

void CMeshGeometry::FinishLoad()
{
    CBoundingBox relative;
    ComputeBoundingBox(nullptr, m_boundingBox, relative);
    m_queryBox = m_boundingBox;
    m_collisionBox = m_boundingBox;
}

void CMeshGeometry::ComputeMaterialBoneCounts()
{
    // Each material covers the triangles from the previous end up to its own: ends of 10 and 25
    // give 0..9 and 10..24.
    int32_t start = 0;
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        const int32_t end = std::min(material->endTriangle, m_triangleCount);
        if (m_paletteSize == 0 || !m_spans || !m_influences)
        {
            material->boneCount = 0;
            // Taking the larger value keeps start from moving back when a material's end lies
            // below an earlier one.
            start = std::max(start, end);
            continue;
        }
        bool used[256] = {};
        int32_t count = 0;
        for (int32_t t = start; t < end; ++t)
        {
            for (int32_t k = 0; k < 3; ++k)
            {
                // A span packs the first influence in its low 24 bits and the count in its top
                // byte: 0x02000005 means influences 5 and 6. At most four are read.
                const uint32_t span = m_spans[m_triangles[t * 3 + k]];
                const uint32_t first = span & 0xFFFFFF;
                const uint32_t n = std::min<uint32_t>(span >> 24, 4);
                for (uint32_t i = 0; i < n; ++i)
                {
                    // The bone is the low byte of the influence, so 256 flags cover every possible
                    // value.
                    const uint32_t bone = m_influences[first + i] & 0xFF;
                    if (!used[bone])
                    {
                        used[bone] = true;
                        ++count;
                    }
                }
            }
        }
        // All 256 bones in use would wrap to 0 in a byte, which would read as unskinned; the cap
        // keeps it at 255.
        material->boneCount = uint8_t(std::min(count, 255));
        start = std::max(start, end);
    }
}

void CMeshGeometry::DropUnskinnedSkeleton()
{
    for (int32_t i = 0; i < m_nodeCount; ++i)
    {
        // A single node with a palette index keeps the whole skeleton and its influences.
        if (m_nodes[i].paletteIndex != CMeshNode::kNoPalette)
            return;
    }
    m_nodes.reset();
    m_nodeCount = 0;
    m_paletteSize = 0;
    m_influences.reset();
    m_influenceCount = 0;
    m_spans.reset();
}

// Returns the full vertices when present, else the packed positions that ReleaseVertexData kept,
// or null when neither exists. The stride is in bytes, so callers step through a byte pointer.
const float* CMeshGeometry::GetPositionArray(int32_t& stride) const
{
    if (m_vertices)
    {
        stride = int32_t(sizeof(CMeshGeometryVertex));
        return &m_vertices[0].x;
    }
    stride = 12;
    return m_positions.get();
}

void CMeshGeometry::GetTriangleVertices(int32_t triangle, CMeshGeometryVertex*& a, CMeshGeometryVertex*& b,
                                        CMeshGeometryVertex*& c) const
{
    // The results point into m_vertices, so writes through them change the mesh, and they are
    // valid only until the vertices are released or reallocated.
    const uint16_t* t = &m_triangles[triangle * 3];
    a = &m_vertices[t[0]];
    b = &m_vertices[t[1]];
    c = &m_vertices[t[2]];
}

MeshTriangleVertices CMeshGeometry::GetTriangleVertices(int32_t triangle) const
{
    MeshTriangleVertices out;
    GetTriangleVertices(triangle, out.v[0], out.v[1], out.v[2]);
    return out;
}

void CMeshGeometry::GetTriangleLightmapUVs(int32_t triangle, const float*& a, const float*& b,
                                           const float*& c) const
{
    const uint16_t* t = &m_triangles[triangle * 3];
    // Vertex 5 has its pair at floats 10 and 11. The geometry must have a lightmap array.
    a = &m_lightmap[t[0] * 2];
    b = &m_lightmap[t[1] * 2];
    c = &m_lightmap[t[2] * 2];
}

void CMeshGeometry::GetTriangleCorners(int32_t triangle, Vector corners[3]) const
{
    float p[9];
    GetTrianglePositions(triangle, p);
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = Vector(p[k * 3], p[k * 3 + 1], p[k * 3 + 2], 1.0f);
}

void CMeshGeometry::GetTrianglePositions(int32_t triangle, float out[9]) const
{
    int32_t stride = 0;
    const float* positions = GetPositionArray(stride);
    const uint16_t* t = &m_triangles[triangle * 3];
    for (int32_t k = 0; k < 3; ++k)
    {
        // With packed positions, vertex 4 starts at byte 4 x 12 = 48.
        const float* p = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(positions) +
                                                        size_t(t[k]) * size_t(stride));
        out[k * 3] = p[0];
        out[k * 3 + 1] = p[1];
        out[k * 3 + 2] = p[2];
    }
}

CMeshMaterial* CMeshGeometry::FindSubMeshOfTriangle(int32_t triangle) const
{
    for (CMeshMaterial* material = m_materials; material; material = material->GetNext())
    {
        // Relies on ends that rise along the chain. With ends of 10 and 25, triangle 9 belongs to
        // the first material, 10 to the second, and 25 to none, which returns null.
        if (material->endTriangle > triangle)
            return material;
    }
    return nullptr;
}

int32_t CMeshGeometry::GetObstacleOfTriangle(int32_t triangle) const
{
    const CMeshMaterial* material = FindSubMeshOfTriangle(triangle);
    // A triangle beyond the last material reads as obstacle 0.
    return material ? material->obstacle : 0;
}

int32_t CMeshGeometry::GetTextureOfTriangle(int32_t triangle) const
{
    const CMeshMaterial* material = FindSubMeshOfTriangle(triangle);
    return material ? material->GetTextureIndex() : 0;
}

int32_t CMeshGeometry::GetAnimatedBodyParts() const
{
    // Bit 1 stands for the lower body node and bit 0 for the upper one, so a mesh with both gives
    // 3.
    return (m_lowerBodyNode >= 0 ? 2 : 0) + (m_upperBodyNode >= 0 ? 1 : 0);
}

void CMeshGeometry::ReleaseVertexData(bool releaseVertices, bool releaseAll)
{
    // Data no cache can bring back stays: a mesh imported where its cache could not be
    // written (an archive) would otherwise come back empty.
    if (gEngineMode != ENGINE_LOCAL_GAME || !m_restorable)
        return;
    // The vertices are dealt with on the first call alone; later calls can only go on to the
    // releaseAll step below.
    if (m_released == 0)
    {
        m_released = 1;
        if (releaseVertices && m_vertices)
        {
            // The positions are copied out before the storage goes, and only if they are to stay;
            // releaseAll would drop them again at once.
            if (!releaseAll)
            {
                m_positions = std::make_unique<float[]>(size_t(m_vertexCount) * 3);
                for (int32_t i = 0; i < m_vertexCount; ++i)
                {
                    m_positions[i * 3] = m_vertices[i].x;
                    m_positions[i * 3 + 1] = m_vertices[i].y;
                    m_positions[i * 3 + 2] = m_vertices[i].z;
                }
            }
            m_vertexStorage.reset();
            m_vertices = nullptr;
        }
        m_lightmap.reset();
    }
    // Stands outside the first-call check, so a mesh reduced to positions earlier can still lose
    // its positions and triangles. The counts remain, so they don't tell whether the arrays exist.
    if (releaseAll)
    {
        m_positions.reset();
        m_triangles.reset();
    }
}
