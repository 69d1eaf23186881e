// CMeshDataPool: the per-frame pool for geometry rebuilt every frame (effects, helpers,
// particles). Callers write objects between BeginObject and EndObject, opening primitive
// ranges inside them; each object becomes a material with its own world matrix, queued in
// the render queue. Vertices and indices go through two staging areas shared by both pools
// and reach the pool's dynamic device buffers in blocks. Two static pools exist:
// gMeshDataPool (effects and helpers) and gParticleDataPool (particle systems).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CBoundingBox;
class CIndexBuffer;
class CMaterial;
class CPrimitiveRange;
class CVector3;
class CVertexBuffer;
class Matrix;
class Vector;

// One object as the pool ended it: its vertex format, the vertex bytes and indices written
// into it (indices as stored, vertex offsets added) and its material.
struct MeshDataPoolObject
{
    int32_t format = 0;
    int32_t vertexCount = 0;
    const uint8_t* vertices = nullptr;
    int32_t vertexBytes = 0;
    const uint16_t* indices = nullptr;
    int32_t indexCount = 0;
    const CMaterial* material = nullptr;
};

// Receives every object a pool ends while it is installed (tests and benchmarks read the
// geometry there without a device); the data lives until the call returns.
class IMeshDataPoolSink
{
public:
    virtual ~IMeshDataPoolSink() = default;
    virtual void OnObject(const MeshDataPoolObject& object) = 0;
};

class CMeshDataPool
{
public:
    // Bytes each vertex slot takes.
    static constexpr int32_t kVertexStride = 32;
    static constexpr int32_t kMinVertices = 4;
    static constexpr int32_t kMinObjects = 1;
    static constexpr int32_t kMaxObjects = 2000;
    // A settings file can ask for any count; beyond this the byte sizes would no longer
    // fit the pool's 32-bit counters, so larger requests are cut (logged).
    static constexpr int32_t kMaxVertices = 16 * 1024 * 1024;
    // The shared staging areas.
    static constexpr int32_t kVertexStagingBytes = 65536;
    static constexpr int32_t kIndexStagingCount = 8192;
    // Vertex staging is uploaded once more than this many bytes wait.
    static constexpr int32_t kVertexFlushMark = 0xff80;

    CMeshDataPool();
    virtual ~CMeshDataPool();
    CMeshDataPool(const CMeshDataPool&) = delete;
    CMeshDataPool& operator=(const CMeshDataPool&) = delete;

    // Releases the previous configuration, then sizes the pool: the vertex count at least
    // 4 (and at most kMaxVertices), the object count within 1..2000; logs "Allocated memory
    // for NRA effects: %d bytes". False (logged, pool left released) when the memory cannot
    // be had.
    bool Configure(int32_t vertexCount, int32_t objectCount);
    // Resets the frame, then frees the buffers, materials, ranges and matrices.
    void Release();
    // Start of a frame: every record used last frame back to its defaults, nothing used.
    void ResetFrame();

    // Opens an object of the vertex format with the vertex and index counts it will
    // write; false (a capacity failure, logged once per frame) when it cannot be opened.
    bool BeginObject(int32_t format, int32_t vertexCount, int32_t indexCount);
    // Opens a range of a primitive kind (PRIMITIVE_*) inside the open object.
    bool BeginRange(uint8_t kind);
    // Appends base + k + i for i = 0 .. n-1, k being the indices already in the range.
    void AddSequentialIndices(int32_t n, int32_t base);
    // Appends n indices, each plus the offset.
    void AddIndices(const uint16_t* indices, int32_t n, int32_t offset);
    // Copies n vertices of vertexSize bytes into the object.
    void AddVertices(const void* vertices, int32_t vertexSize, int32_t n);
    // Room in the staging for the next n vertices of vertexSize bytes, so that a caller
    // that computes its vertices writes them there once instead of copying them in; they
    // count once handed to AddVertices(room, vertexSize, n). Null when they would not fit
    // the staging at once or nothing can be written now: the caller then writes them
    // elsewhere and hands them to AddVertices as usual.
    void* StagingRoom(int32_t vertexSize, int32_t n);
    // Closes the open range as indexed (its vertices indexed from 0 when no index was
    // added) or as drawn from vertices (count 0: the vertices written since it began).
    void EndIndexedRange();
    void EndRange(int32_t count);
    // Uploads the object and queues its material when it has ranges. With bounds set, the
    // material's bounds become the last vertex written.
    void EndObject(bool bounds);

    // One vertex: the other components first, the position completes it.
    void SetNormal(float x, float y, float z);
    // 0xAARRGGBB.
    void SetColor(uint32_t color);
    void SetTexCoord(int32_t set, float u, float v);
    void AddPosition(float x, float y, float z);

    void FlushVertices();
    void FlushIndices();
    // The next free record of the frame, or null (logged once per frame).
    CMaterial* AllocMaterial();
    Matrix* AllocMatrix();
    // A range record of a kind on the pool's index buffer, starting at the committed indices.
    CPrimitiveRange* AllocPrimitiveRange(uint8_t kind = 0);
    // Device bytes of the pool's two buffers.
    int64_t GetDeviceMemory() const;
    void CheckRequestedCounts();

    // The id the next object's material is drawn under in selection mode.
    void SetSelectionId(uint32_t id) { m_selectionId = id; }
    // Null removes the sink; the pool does not own it. Drawing works the same either way.
    void SetSink(IMeshDataPoolSink* sink) { m_sink = sink; }
    // The open object's material and matrix (null outside an object).
    CMaterial* GetCurrentMaterial() const { return m_currentMaterial; }
    Matrix* GetCurrentMatrix() const { return m_currentMatrix; }

    // A closed line strip of n + 1 points inside the open object; the base advances.
    void EmitCircle(int32_t segments, float radius, int32_t& indexBase, float z);

    // Shape emitters of the editor and debug helpers, drawn into the effects pool
    // (gMeshDataPool); each writes one object with its own world matrix and colour
    // (components 0..1).
    static void DrawWireBox(const CBoundingBox& box, const Vector& colour, const Matrix& world, float size);
    static void DrawWireBoxCorners(const CVector3& minimum, const CVector3& maximum, const Vector& colour,
                                   const Matrix& world, float size);
    static void DrawSolidBox(const CBoundingBox& box, const Vector& colour, const Matrix& world);
    static void DrawAxisCross(float size, const Vector& colour, const Matrix& world);
    static void DrawWireSphere(float radius, const Vector& colour, const Matrix& world, int32_t meridians,
                               int32_t parallels);
    static void DrawSpotCone(float nearDistance, float farDistance, float angle, const Vector& colour,
                             const Matrix& world);
    static void DrawAxes(const Matrix& world, float length);
    static void DrawVectorSpike(const Matrix& world, const CVector3& vector, const Vector& colour);
    static void DrawCameraIcon(const Vector& colour, const Matrix& world);
    static void DrawFlagIcon(const Vector& colour, const Matrix& world);
    static void DrawGrid(const Vector& colour, const Matrix& world, float cellX, float cellZ, int32_t count);
    // Lines of one colour and width under a world matrix: with PRIMITIVE_LINE_LIST each
    // pair of points is a segment, with PRIMITIVE_LINE_STRIP the points are joined in
    // order. Nothing for fewer than two points, another kind or more points than 16-bit
    // indices reach.
    static void DrawLines(uint8_t kind, const CVector3* points, int32_t count, const Vector& colour,
                          const Matrix& world, float width);
    // Filled triangles of one colour under a world matrix, each three points one triangle
    // (a last incomplete one is left out). Nothing for fewer than three points or more than
    // 16-bit indices reach.
    static void DrawTriangles(const CVector3* points, int32_t count, const Vector& colour,
                              const Matrix& world);
    // Points of one colour and size under a world matrix.
    static void DrawPoints(const CVector3* points, int32_t count, const Vector& colour, const Matrix& world,
                           float size);

    bool IsConfigured() const { return m_vertexBuffer != nullptr; }
    bool IsPoolOk() const { return m_poolOk; }
    int32_t GetVertexCapacity() const { return m_vertexCapacity; }
    // One index slot per vertex slot.
    int32_t GetIndexCapacity() const { return m_indexCapacity; }
    int32_t GetObjectCapacity() const { return m_objectCapacity; }
    // Two primitive ranges per object.
    int32_t GetRangeCapacity() const { return m_rangeCapacity; }
    int32_t GetMatrixCapacity() const { return m_matrixCapacity; }
    int32_t GetVertexByteCapacity() const { return m_vertexByteCapacity; }
    // The bytes reported when the pool was configured; 0 while released.
    int32_t GetAllocatedTotal() const { return m_allocatedTotal; }
    // World matrix slot i (16 floats by rows), identity after Configure and each frame
    // reset; null outside the pool.
    const float* GetMatrix(int32_t index) const;
    CMaterial* GetMaterial(int32_t index) const;
    CVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer.get(); }
    CIndexBuffer* GetIndexBuffer() const { return m_indexBuffer.get(); }
    int32_t GetVerticesUsed() const { return m_verticesUsed; }
    int32_t GetMaterialsUsed() const { return m_materialsUsed; }
    int32_t GetRangesUsed() const { return m_rangesUsed; }
    int32_t GetIndicesCommitted() const { return m_indicesCommitted; }
    int32_t GetVertexBytesUsed() const { return m_vertexBytesUsed; }

private:
    // One object of unindexed points drawn as one primitive run of kind; the callers have
    // checked the kind and the count.
    static void DrawPointRun(uint8_t kind, const CVector3* points, int32_t count, const Vector& colour,
                             const Matrix& world, float width);
    // A capacity failure: logged (colour 2) while the pool is OK, which it then is not.
    void ReportCapacity(const char* message);
    void ReportTypeError();
    // Writes a component of the current vertex at its offset; false without it.
    bool WriteComponent(int32_t component, int32_t offset, const void* data, int32_t size);
    void WriteIndices(const uint16_t* indices, int32_t n, int32_t offset, bool sequential, int32_t base);
    // Sends n bytes of the open object to the device (and the sink) straight from the
    // caller's memory; the staging must hold nothing of this pool.
    void UploadVertices(const uint8_t* bytes, int32_t n);
    // Opens an emitter's object with its matrix and colour.
    bool BeginShape(int32_t format, int32_t vertices, int32_t indices, const Matrix& world,
                    const Vector& colour);
    void AddPoint(const CVector3& p);

    std::unique_ptr<CVertexBuffer> m_vertexBuffer;
    std::unique_ptr<CIndexBuffer> m_indexBuffer;
    std::unique_ptr<CMaterial[]> m_materials;
    // The range records (2 x objects), handed out in order and chained by link.
    std::vector<std::unique_ptr<CPrimitiveRange>> m_ranges;
    std::unique_ptr<Matrix[]> m_matrices;
    bool m_holdsStaging = false;

    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
    int32_t m_objectCapacity = 0;
    int32_t m_rangeCapacity = 0;
    int32_t m_matrixCapacity = 0;
    int32_t m_vertexByteCapacity = 0;
    int32_t m_allocatedTotal = 0;

    int32_t m_verticesUsed = 0;
    int32_t m_rangesUsed = 0;
    int32_t m_materialsUsed = 0;
    int32_t m_matricesUsed = 0;
    int32_t m_indicesCommitted = 0;
    int32_t m_vertexBytesUsed = 0;

    int32_t m_format = 0;
    int32_t m_firstVertex = 0;
    int32_t m_requestedVertices = 0;
    int32_t m_requestedIndices = 0;
    int32_t m_objectVertices = 0;
    int32_t m_objectIndices = 0;
    int32_t m_stride = 0;
    int32_t m_normalOffset = -1;
    int32_t m_colorOffset = -1;
    int32_t m_uvOffsets[4] = {-1, -1, -1, -1};
    CMaterial* m_currentMaterial = nullptr;
    Matrix* m_currentMatrix = nullptr;
    uint32_t m_selectionId = 0;

    float m_lastPosition[3] = {};
    CPrimitiveRange* m_currentRange = nullptr;
    CPrimitiveRange* m_previousRange = nullptr;
    int32_t m_rangeFirstVertex = 0;
    int32_t m_rangeIndices = 0;
    int32_t m_rangeFirstIndex = 0;

    // The captured copy of the current object while a sink is installed; the first
    // m_captureSkip staged bytes belong to no object (alignment).
    IMeshDataPoolSink* m_sink = nullptr;
    std::vector<uint8_t> m_captureVertices;
    std::vector<uint16_t> m_captureIndices;
    int32_t m_captureSkip = 0;

    bool m_poolOk = true;
    bool m_typeErrorPending = false;
    bool m_outOfMemoryReported = false;
    bool m_countWarningGiven = false;
};

// Effects and helpers.
extern CMeshDataPool gMeshDataPool;
// Particle systems.
extern CMeshDataPool gParticleDataPool;

// The debug drawing switches of the editor (DEBUG_DRAW_*); 0 draws no debug helper.
extern uint32_t gDebugDrawFlags;
// Objects draw markers for the object sets they belong to.
constexpr uint32_t DEBUG_DRAW_OBJECT_SETS = 131072;

// The renderer's effect-buffer flag: set while the renderer core runs, so that a change
// of the Rendering settings may re-size the effects pool; before the core starts the
// start-up sizes the pools itself.
extern bool gEffectBuffersEnabled;
