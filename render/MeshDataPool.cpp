// CMeshDataPool: sizing and release of the per-frame geometry pools.
#include "render/MeshDataPool.h"

#include "core/Console.h"

#include <algorithm>
#include <new>

CMeshDataPool gMeshDataPool;
CMeshDataPool gParticleDataPool;
bool gEffectBuffersEnabled = false;

namespace meshdatapool
{
constexpr int32_t kMatrixFloats = 16;
// Bytes per vertex slot, per object and fixed, as the memory report counts them.
constexpr int64_t kReportedBytesPerVertex = 52;
constexpr int64_t kReportedBytesPerObject = 464;
constexpr int64_t kReportedFixedBytes = 248;
} // namespace meshdatapool

bool CMeshDataPool::Configure(int32_t vertexCount, int32_t objectCount)
{
    using namespace meshdatapool;
    Release();

    int32_t vertices = std::max(vertexCount, kMinVertices);
    if (vertices > kMaxVertices)
    {
        if (gConsole)
            gConsole->print(COLOR_YELLOW, "CMeshDataPool: %d vertices asked for, %d kept", vertices,
                            kMaxVertices);
        vertices = kMaxVertices;
    }
    const int32_t objects = std::clamp(objectCount, kMinObjects, kMaxObjects);

    // Vertex slots are written before they are read, so they are left uninitialised.
    m_vertexData.reset(new (std::nothrow) uint8_t[static_cast<size_t>(vertices) * kVertexStride]);
    m_indexData.reset(new (std::nothrow) uint16_t[static_cast<size_t>(vertices)]());
    m_matrices.reset(new (std::nothrow) float[static_cast<size_t>(objects) * kMatrixFloats]());
    if (!m_vertexData || !m_indexData || !m_matrices)
    {
        if (gConsole)
            gConsole->print(COLOR_RED, "CMeshDataPool: cannot allocate %d vertices and %d objects", vertices,
                            objects);
        Release();
        return false;
    }

    m_vertexCapacity = vertices;
    m_indexCapacity = vertices;
    m_objectCapacity = objects;
    m_rangeCapacity = 2 * objects;
    m_matrixCapacity = objects;
    m_vertexByteCapacity = vertices * kVertexStride;
    for (int32_t i = 0; i < objects; ++i)
    {
        float* matrix = m_matrices.get() + static_cast<size_t>(i) * kMatrixFloats;
        matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
    }

    const int64_t total = int64_t{vertices} * kVertexStride + int64_t{vertices} * kReportedBytesPerVertex +
                          int64_t{objects} * kReportedBytesPerObject + kReportedFixedBytes;
    m_allocatedTotal = static_cast<int32_t>(total);
    if (gConsole)
        gConsole->print("Allocated memory for NRA effects: %d bytes", m_allocatedTotal);
    return true;
}

void CMeshDataPool::Release()
{
    m_vertexData.reset();
    m_indexData.reset();
    m_matrices.reset();
    m_vertexCapacity = 0;
    m_indexCapacity = 0;
    m_objectCapacity = 0;
    m_rangeCapacity = 0;
    m_matrixCapacity = 0;
    m_vertexByteCapacity = 0;
    m_allocatedTotal = 0;
}

const float* CMeshDataPool::GetMatrix(int32_t index) const
{
    if (!m_matrices || index < 0 || index >= m_matrixCapacity)
        return nullptr;
    return m_matrices.get() + static_cast<size_t>(index) * meshdatapool::kMatrixFloats;
}
