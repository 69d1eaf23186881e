// CMeshDataPool: the per-frame pool for geometry rebuilt every frame (effects, helpers,
// particles). This holds its sizing: Configure allocates the pool's vertex, index and
// matrix storage for a vertex and an object budget, Release frees it. Two static pools
// exist: gMeshDataPool (effects and helpers) and gParticleDataPool (particle systems).
#pragma once

#include <cstdint>
#include <memory>

class CBoundingBox;
class Matrix;
class Vector;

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

    CMeshDataPool() = default;
    virtual ~CMeshDataPool() = default;
    CMeshDataPool(const CMeshDataPool&) = delete;
    CMeshDataPool& operator=(const CMeshDataPool&) = delete;

    // Releases the previous configuration, then sizes the pool: the vertex count at least
    // 4 (and at most kMaxVertices), the object count within 1..2000; logs "Allocated memory
    // for NRA effects: %d bytes". False (logged, pool left released) when the memory cannot
    // be had.
    bool Configure(int32_t vertexCount, int32_t objectCount);
    // Frees the pool's buffers and matrices; the capacities become 0.
    void Release();

    bool IsConfigured() const { return m_vertexData != nullptr; }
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
    // World matrix slot i (16 floats by rows), identity after Configure; null outside the
    // pool.
    const float* GetMatrix(int32_t index) const;

    // Queues the box as a line list of 8 vertices and 24 indices in the colour (components
    // 0..1) with the world matrix, for this frame (render/WireBoxQueue.h).
    static void DrawWireBox(const CBoundingBox& box, const Vector& colour, const Matrix& world,
                            float materialFlag);

private:
    std::unique_ptr<uint8_t[]> m_vertexData;
    std::unique_ptr<uint16_t[]> m_indexData;
    std::unique_ptr<float[]> m_matrices;
    int32_t m_vertexCapacity = 0;
    int32_t m_indexCapacity = 0;
    int32_t m_objectCapacity = 0;
    int32_t m_rangeCapacity = 0;
    int32_t m_matrixCapacity = 0;
    int32_t m_vertexByteCapacity = 0;
    int32_t m_allocatedTotal = 0;
};

// Effects and helpers.
extern CMeshDataPool gMeshDataPool;
// Particle systems.
extern CMeshDataPool gParticleDataPool;

// The renderer's effect-buffer flag: set while the renderer core runs, so that a change
// of the Rendering settings may re-size the effects pool; before the core starts the
// start-up sizes the pools itself.
extern bool gEffectBuffersEnabled;
