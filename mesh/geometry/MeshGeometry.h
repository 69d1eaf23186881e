// CMeshGeometry: the geometry of one mesh template: 32-byte vertices with an optional
// lightmap coordinate set, 16-bit triangles cut into runs by a chain of mesh materials,
// per-triangle surface bytes, the skeleton with its packed skin influences, collision boxes
// and placements; its ".xbn" cache in both directions, the loading road that prefers the
// cache to the dotXSI source, the import driver, posing and skinning.
#pragma once

#include "core/BoundingBox.h"
#include "core/Matrix.h"
#include "mesh/geometry/MeshNode.h"
#include "mesh/geometry/MeshRecords.h"
#include "mesh/geometry/TriangleBoxTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

class CAnimationClip;
class CMeshTemplate;
class CPerfCounter;
class CInputFile;
class CMeshMaterial;
class CBaseObject;
class CMeshObject;
class COptimizedModel;
class CTriangleConnectivity;
class CXSIScene;

// Thrown by the tool-side import when a texture cannot be imported.
class MeshException
{
public:
    explicit MeshException(const char* text);
    const char* GetText() const { return m_text; }

private:
    char m_text[512];
};

// The skinning section of the performance counters.
extern CPerfCounter gSkinningCounter;

// The cache path of a source: the extension of the path's last component becomes ".xbn".
std::string MakeMeshCachePath(const char* sourcePath);

// Ray-triangle tests made by the triangle queries (statistics only).
extern int64_t gRayTriangleTests;

// The three vertex pointers of one triangle.
struct MeshTriangleVertices
{
    CMeshGeometryVertex* v[3];
};

class CMeshGeometry
{
public:
    static constexpr int32_t kXbnVersion = 17;
    static constexpr int32_t kSpecialNodeCount = 14;
    static constexpr uint8_t kNoSpecialNode = 255;
    // Source kinds.
    static constexpr int32_t kSourceHrc = 2;
    static constexpr int32_t kSourceXsi = 4;
    static constexpr int32_t kSourceXsiSubscene = 5;
    static constexpr int32_t kSourceOptimizedTemplate = 6;
    static constexpr int32_t kSourceOptimizedHierarchy = 7;
    // Largest counts the 16-bit indices and the node arrays can hold.
    static constexpr int32_t kMaxVertices = 65535;
    // Defaults of the "Globals" settings Invalid_weight_threshold and Max_bones_per_vertex,
    // for imports without the settings.
    static constexpr float kDefaultInvalidWeightThreshold = 0.01f;
    static constexpr int32_t kDefaultMaxBonesPerVertex = 255;

    CMeshGeometry();
    ~CMeshGeometry();
    CMeshGeometry(const CMeshGeometry&) = delete;
    CMeshGeometry& operator=(const CMeshGeometry&) = delete;

    void SetOwner(CMeshTemplate* owner) { m_owner = owner; }
    CMeshTemplate* GetOwner() const { return m_owner; }
    // Null or empty for none.
    void SetName(const char* name);
    const char* GetName() const { return m_name.get(); }
    const char* GetSceneName() const { return m_sceneName.get(); }

    // Frees everything the geometry holds; the counts keep their values until the next load.
    void Clear();
    void AllocateVertices(int32_t count, bool withLightmap);

    // The cache. ReadXBN answers false, the geometry unchanged, for a cache that does not
    // open, has another version or does not hold what it claims.
    bool ReadXBN(const char* path);
    // Writes under a temporary name beside the target and renames it over the target;
    // false, with a red line and no file left behind, when a write fails.
    bool WriteXBN(const char* path);
    // The cache beside a source: the extension of the path's last component becomes ".xbn".
    bool SaveXBN(const char* sourcePath);

    // The loading road: the cache when it may be used, else an import of the dotXSI source
    // and a new cache. True only when the geometry came from the cache.
    bool LoadMesh(const char* sourcePath);
    // Fills the geometry from an open dotXSI file; false, the geometry empty, when the
    // scene cannot be read or is too large for 16-bit indices or the node arrays.
    bool ImportXSI(CInputFile& file);
    // Tool side: the import with the textures; 0 on success, -1 otherwise.
    int32_t ImportXSIFile(const char* path);
    // The geometry of a static-model optimiser result; textures are taken from the folder and
    // sub-folder (joined as given) by the names of the scene's materials. 0 on success, -1
    // when the model refers past its vertices or the library.
    int32_t BuildFromOptimizedModel(const COptimizedModel& model, const CXSIScene& scene, const char* folder,
                                    const char* subFolder);

    void FindSpecialNodes();
    // vertices null: the rest pose (skinned) or the vertex array.
    void ComputeBoundingBox(const CMeshGeometryVertex* vertices, CBoundingBox& box, CBoundingBox& relative);
    // Measures the bounding box (and the query box with it) again from the vertices; a
    // geometry whose vertex data is gone keeps the boxes it has.
    void UpdateBoundingBox();
    void ComputeMaterialBoneCounts();
    void ComputeCollisionBox();
    void DropUnskinnedSkeleton();
    bool Validate() const;
    void PrintStatistics() const;

    // Game mode only.
    void ReleaseVertexData(bool releaseVertices, bool releaseAll);
    bool RestoreVertexData(const char* sourcePath);

    // Clean-up steps of the import.
    void BuildEdgeList();
    void RemoveDegenerateTriangles();
    // Keeps the influences above the threshold, at most maxBonesPerVertex per vertex (the
    // largest), and renormalises each vertex's weights to sum 1.
    void PruneInfluences(float invalidWeightThreshold = kDefaultInvalidWeightThreshold,
                         int32_t maxBonesPerVertex = kDefaultMaxBonesPerVertex);
    void OptimizeVertexCacheOrder();
    // Misses of the triangle order under a 24-entry FIFO vertex cache emptied per run.
    int32_t CountVertexCacheMisses() const;

    // Triangle queries in the geometry's own coordinates. The second point of a query is a
    // segment end when its w is not 0, a ray direction when it is 0.
    // The unit normal and distance of a triangle; (1, 0, 0, -a.x) for a degenerate one.
    Vector GetTrianglePlane(int32_t triangle) const;
    // Moller-Trumbore: t along direction, u the weight of corner b and v of corner c.
    bool IntersectTriangle(const Vector& origin, const Vector& direction, int32_t triangle, float& t,
                           float& u, float& v) const;
    // A hit beyond 1e-4 (and before 1 for a segment) on a triangle whose material is solid.
    bool TestTriangleHit(const Vector& start, const Vector& end, int32_t triangle, float& t) const;
    bool HitAnyTriangle(const Vector& start, const Vector& end, float& t) const;
    bool FindNearestTriangleHit(const Vector& start, const Vector& end, float& t, Vector& plane) const;
    // The light passed by one triangle: 1 fully transmitted, 0 blocked.
    float GetTriangleTransmission(const Vector& start, const Vector& end, int32_t triangle,
                                  const CMeshMaterial* receiver) const;
    // The light passed through the whole mesh along a shadow ray or segment, through the
    // triangle box tree when built. With exclude set, the triangle excluded does not shadow.
    float GetShadowRayTransmission(const Vector& start, const Vector& end, const CMeshMaterial* receiver,
                                   int32_t excluded, bool exclude);
    void BuildTriangleTree(bool rebuild);
    void ReleaseTriangleTree();
    const CTriangleBoxTree* GetTriangleTree() const { return m_triangleTree.get(); }
    int32_t GetLastBlocker() const { return m_lastBlocker; }

    // Texture references of the materials.
    void LoadTextures();
    void UnloadTextures();
    void BindTextures();
    void UnbindTextures();

    int32_t FindNodeByName(const char* name) const;
    int32_t FindNodeByNameId(int32_t nameId) const;
    // The vertex array (stride 32) when present, else the positions (stride 12).
    const float* GetPositionArray(int32_t& stride) const;
    void GetTriangleVertices(int32_t triangle, CMeshGeometryVertex*& a, CMeshGeometryVertex*& b,
                             CMeshGeometryVertex*& c) const;
    MeshTriangleVertices GetTriangleVertices(int32_t triangle) const;
    void GetTriangleLightmapUVs(int32_t triangle, const float*& a, const float*& b, const float*& c) const;
    void GetTriangleCorners(int32_t triangle, Vector corners[3]) const;
    void GetTrianglePositions(int32_t triangle, float out[9]) const;
    CMeshMaterial* FindSubMeshOfTriangle(int32_t triangle) const;
    int32_t GetObstacleOfTriangle(int32_t triangle) const;
    int32_t GetTextureOfTriangle(int32_t triangle) const;
    // 2 with a lower-body node, plus 1 with an upper-body node.
    int32_t GetAnimatedBodyParts() const;

    // Posing and skinning.
    void ResetNodePose() const;
    // Resets the node pose and answers the skin palette of that rest pose (entries no node
    // writes are zero).
    std::unique_ptr<Matrix3x4[]> BuildRestPalette() const;
    void PoseNodesFromAnimation(Matrix3x4* palette, const CAnimationClip* clip, float time) const;
    // The skeleton display, for a geometry with nodes and triangles: a white bone from each
    // node's parent towards it wherever either is a skin bone, and axes at special nodes,
    // placed by world. nodeMatrices holds the nodes' global matrices by node index (an
    // animated pose); without them the rest pose is drawn. Answers the bones drawn.
    int32_t DrawSkeleton(const Matrix& world, const Matrix* nodeMatrices = nullptr) const;
    void BuildPosedVertices(CMeshGeometryVertex* out) const;
    // The rest-pose positions of a skinned geometry, handed over in blocks (three floats
    // per vertex, vertex count).
    void ForEachPosedPositionBlock(const std::function<void(const float*, int32_t)>& visit) const;
    // The lowest and highest rest-pose position of a skinned geometry per axis, skinned
    // without writing the positions out; false (the bounds unusable) where that way is not
    // available or a position was not a number or negative zero, whose bounds depend on
    // the order the positions come in.
    bool BoundRestPose(float low[3], float high[3]) const;
    void SkinVertices(CMeshGeometryVertex* out, const CMeshGeometryVertex* in,
                      const Matrix3x4* palette) const;
    // 48-byte outputs: position, normal, texture coordinates, tangent and its fourth value.
    void SkinVerticesWithTangents(float* out, const CMeshGeometryVertex* in, const float* tangents,
                                  const Matrix3x4* palette) const;
    void SkinPositions(float* out, const float* in, int32_t stride, const Matrix3x4* palette) const;
    // SkinPositions of vertexCount vertices from vertex first on (in and out start there).
    void SkinPositionRange(float* out, const float* in, int32_t stride, const Matrix3x4* palette,
                           int32_t first, int32_t vertexCount) const;

    int32_t GetVertexCount() const { return m_vertexCount; }
    CMeshGeometryVertex* GetVertices() const { return m_vertices; }
    const float* GetPositions() const { return m_positions.get(); }
    bool HasLightmapCoordinates() const { return m_hasLightmap != 0; }
    const float* GetLightmapCoordinates() const { return m_lightmap.get(); }
    int32_t GetEdgeCount() const { return m_edgeCount; }
    const uint16_t* GetEdges() const { return m_edges.get(); }
    int32_t GetTriangleCount() const { return m_triangleCount; }
    const uint16_t* GetTriangles() const { return m_triangles.get(); }
    const uint8_t* GetTriangleSurfaces() const { return m_surfaces.get(); }
    CMeshMaterial* GetMaterials() const { return m_materials; }
    int32_t GetMaterialCount() const { return m_materialCount; }
    int32_t GetNodeCount() const { return m_nodeCount; }
    CMeshNode* GetNodes() const { return m_nodes.get(); }
    const std::vector<CMeshPlacement>& GetPlacements() const { return m_placements; }
    std::vector<CMeshPlacement>& GetPlacements() { return m_placements; }
    uint8_t GetSpecialNode(int32_t index) const { return m_specialNodes[index]; }
    const Matrix* GetSpecialMatrix(int32_t index) const { return m_specialMatrices[index]; }
    int32_t GetLowerBodyNode() const { return m_lowerBodyNode; }
    int32_t GetUpperBodyNode() const { return m_upperBodyNode; }
    int32_t GetInfluenceCount() const { return m_influenceCount; }
    int32_t GetPaletteSize() const { return m_paletteSize; }
    const uint32_t* GetInfluences() const { return m_influences.get(); }
    const uint32_t* GetSpans() const { return m_spans.get(); }
    CMeshCollisionBox* GetCollisionBoxes() const { return m_collisionBoxes; }
    int32_t GetSourceKind() const { return m_sourceKind; }
    bool IsVertexDataReleased() const { return m_released != 0; }
    int32_t GetVertexBlockOffset() const { return m_vertexBlockOffset; }
    const CBoundingBox& GetBoundingBox() const { return m_boundingBox; }
    const CBoundingBox& GetCollisionBox() const { return m_collisionBox; }
    const CBoundingBox& GetQueryBox() const { return m_queryBox; }
    // The box the triangle queries reject rays with (a copy of the bounding box once loaded).
    void SetQueryBox(const CBoundingBox& box) { m_queryBox = box; }

    // --- Lightmap sizes and the static-model optimiser ---------------------------------
    // The lightmap of this geometry under transform (null: as it stands): the owner's
    // resolution settings where set, else the computed size (height = width).
    void GetLightmapSize(int32_t& width, int32_t& height, const Matrix* transform) const;
    // From the triangle count and area of the lightmapped materials; 0 without any.
    int32_t ComputeLightmapSize(const Matrix* transform) const;
    // Replaces this geometry by the mesh objects of the list merged under their transforms,
    // with one packed lightmap atlas. False, the geometry emptied and the reason in
    // reasonOut, when the merged geometry would pass the 16-bit vertex indices.
    bool OptimizeObjectsIntoGeometry(CBaseObject* const* objects, int32_t count, bool filter,
                                     std::string* reasonOut = nullptr);
    // Appends source under the object's location matrix; lightmap coordinates go through
    // lightmapTransform. False, nothing changed, past 65535 vertices.
    bool AppendGeometry(CMeshObject& object, const CMeshGeometry& source, const Matrix& lightmapTransform,
                        bool notObstacle, bool filter);
    // One placement matrix per object: where its lightmap lies in the packed atlas (the
    // zero matrix for an object without a lightmap).
    void PackObjectLightmaps(CMeshObject* const* objects, int32_t count, Matrix* slots);
    // Width and height of the atlas packed last.
    static void GetLastAtlasSize(int32_t& width, int32_t& height);
    // Marks the ends of open edges with lightmap coordinates (1, 1), all else (0, 0).
    void EncodeEdgesIntoLightmapCoordinates();
    // The placement matrix of that object number; null when none.
    const float* FindPlacement(uint32_t objectNumber) const;
    // The triangle connectivity for that key and smoothing angle in degrees: made on the
    // first request, rebuilt when the key or the angle changes, else reused; owned here.
    CTriangleConnectivity* GetTriangleConnectivity(int32_t key, float angle);
    void ReleaseTriangleConnectivity();
    // Exchanges everything but the owner with other (a fresh import swapped in).
    void SwapContents(CMeshGeometry& other) { Swap(other); }

    // Direct fills for the importers and the optimiser: each takes ownership.
    void SetTriangles(int32_t count, std::unique_ptr<uint16_t[]> triangles,
                      std::unique_ptr<uint8_t[]> surfaces);
    void SetEdges(int32_t count, std::unique_ptr<uint16_t[]> edges);
    void SetMaterials(CMeshMaterial* first);
    void SetNodes(int32_t count, std::unique_ptr<CMeshNode[]> nodes);
    void SetInfluences(int32_t count, std::unique_ptr<uint32_t[]> influences,
                       std::unique_ptr<uint32_t[]> spans, int32_t paletteSize);
    void AddCollisionBox(const CMeshCollisionBox& box);
    float* GetLightmapArray() { return m_lightmap.get(); }
    void SetSourceKind(int32_t kind) { m_sourceKind = kind; }

private:
    struct AlignedFree
    {
        void operator()(CMeshGeometryVertex* p) const { ::operator delete[](p, std::align_val_t(16)); }
    };

    void FreeCollisionBoxes();
    // Clear with every count 0: what a refused import leaves.
    void Empty();
    void Swap(CMeshGeometry& other);
    bool ReadXBNInto(CInputFile& file, int32_t version);
    bool WriteXBNTo(class COutputFile& file);
    void FinishLoad();
    void PackInfluences(const std::vector<CBoneInfluenceList>& lists);
    // Drops the optimiser's material merge entries that point into this geometry.
    void ForgetMaterialMerges() const;
    void RegisterTextures(int32_t kind);

    uint8_t m_released = 0;
    uint8_t m_hasLightmap = 0;
    CMeshTemplate* m_owner = nullptr;
    int32_t m_sourceKind = 0;
    std::unique_ptr<char[]> m_sceneName;
    std::unique_ptr<char[]> m_name;
    CBoundingBox m_boundingBox;
    CBoundingBox m_collisionBox;
    int32_t m_vertexBlockOffset = 0;
    // The mesh cache at the source's cache path holds this geometry's vertex block (it was
    // read from there or written there): only then may game mode release the vertex data.
    bool m_restorable = false;
    int32_t m_vertexCount = 0;
    CMeshGeometryVertex* m_vertices = nullptr;
    std::unique_ptr<CMeshGeometryVertex[], AlignedFree> m_vertexStorage;
    std::unique_ptr<float[]> m_positions;
    std::unique_ptr<float[]> m_lightmap;
    int32_t m_edgeCount = 0;
    std::unique_ptr<uint16_t[]> m_edges;
    int32_t m_triangleCount = 0;
    std::unique_ptr<uint16_t[]> m_triangles;
    std::unique_ptr<uint8_t[]> m_surfaces;
    CMeshMaterial* m_materials = nullptr;
    int32_t m_materialCount = 0;
    std::unique_ptr<CMeshNode[]> m_nodes;
    int32_t m_nodeCount = 0;
    std::vector<CMeshPlacement> m_placements;
    uint8_t m_specialNodes[kSpecialNodeCount];
    const Matrix* m_specialMatrices[kSpecialNodeCount];
    std::unique_ptr<Matrix[]> m_specialMatrixBlock;
    int32_t m_lowerBodyNode = -1;
    int32_t m_upperBodyNode = -1;
    int32_t m_influenceCount = 0;
    int32_t m_paletteSize = 0;
    std::unique_ptr<uint32_t[]> m_influences;
    std::unique_ptr<uint32_t[]> m_spans;
    CMeshCollisionBox* m_collisionBoxes = nullptr;
    CBoundingBox m_queryBox;
    int32_t m_lastBlocker = -1;
    std::unique_ptr<CTriangleBoxTree> m_triangleTree;
    CTriangleBoxTreeHits m_treeHits;
    std::unique_ptr<CTriangleConnectivity> m_triangleConnectivity;
};
