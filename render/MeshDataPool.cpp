// CMeshDataPool: sizing, the frame reset, object and range writing through the shared
// staging areas, and the per-frame capacity reports.
#include "render/MeshDataPool.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"
#include "render/WireBoxQueue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

CMeshDataPool gMeshDataPool;
CMeshDataPool gParticleDataPool;
bool gEffectBuffersEnabled = false;
uint32_t gDebugDrawFlags = 0;

namespace meshdatapool
{
// Bytes per vertex slot, per object and fixed, as the memory report counts them.
constexpr int64_t kReportedBytesPerVertex = 52;
constexpr int64_t kReportedBytesPerObject = 464;
constexpr int64_t kReportedFixedBytes = 248;

// One pair of staging areas serves both pools: only one object is written at a time, and
// each object's data is uploaded when it ends.
struct SharedStaging
{
    alignas(16) uint8_t vertices[CMeshDataPool::kVertexStagingBytes];
    alignas(16) uint16_t indices[CMeshDataPool::kIndexStagingCount];
    int32_t pendingBytes = 0;
    int32_t pendingIndices = 0;
    // The pool whose data waits in the areas.
    const CMeshDataPool* owner = nullptr;
};

std::unique_ptr<SharedStaging> gStaging;
int32_t gStagingUsers = 0;

SharedStaging& Staging()
{
    return *gStaging;
}

void Warn(int32_t colour, const char* message)
{
    ConsolePrint(colour, "%s", message);
}
} // namespace meshdatapool

CMeshDataPool::CMeshDataPool() = default;

CMeshDataPool::~CMeshDataPool()
{
    Release();
}

bool CMeshDataPool::Configure(int32_t vertexCount, int32_t objectCount)
{
    using namespace meshdatapool;
    Release();

    int32_t vertices = std::max(vertexCount, kMinVertices);
    if (vertices > kMaxVertices)
    {
        ConsolePrint(COLOR_YELLOW, "CMeshDataPool: %d vertices asked for, %d kept", vertices, kMaxVertices);
        vertices = kMaxVertices;
    }
    const int32_t objects = std::clamp(objectCount, kMinObjects, kMaxObjects);

    m_materials.reset(new (std::nothrow) CMaterial[static_cast<size_t>(objects)]);
    m_matrices.reset(new (std::nothrow) Matrix[static_cast<size_t>(objects)]);
    // Every range a frame can use is made here: opening one during a frame allocates nothing.
    m_ranges.clear();
    m_ranges.reserve(size_t(2 * objects));
    for (int32_t i = 0; i < 2 * objects; ++i)
        m_ranges.push_back(std::make_unique<CPrimitiveRange>(nullptr, 0));
    if (!m_materials || !m_matrices)
    {
        ConsolePrint(COLOR_RED, "CMeshDataPool: cannot allocate %d vertices and %d objects", vertices,
                     objects);
        Release();
        return false;
    }
    m_vertexBuffer = std::make_unique<CVertexBuffer>(false, 0);
    m_vertexBuffer->Allocate(vertices * kVertexStride, VERTEX_RAW_BYTES, true, false);
    m_indexBuffer = std::make_unique<CIndexBuffer>(false, 0);
    m_indexBuffer->SetSize(vertices, true, false);
    if (!m_holdsStaging)
    {
        if (gStagingUsers++ == 0)
            gStaging = std::make_unique<SharedStaging>();
        m_holdsStaging = true;
    }

    m_vertexCapacity = vertices;
    m_indexCapacity = vertices;
    m_objectCapacity = objects;
    m_rangeCapacity = 2 * objects;
    m_matrixCapacity = objects;
    m_vertexByteCapacity = vertices * kVertexStride;

    const int64_t total = int64_t{vertices} * kVertexStride + int64_t{vertices} * kReportedBytesPerVertex +
                          int64_t{objects} * kReportedBytesPerObject + kReportedFixedBytes;
    m_allocatedTotal = static_cast<int32_t>(total);
    ConsolePrint("Allocated memory for NRA effects: %d bytes", m_allocatedTotal);

    m_matricesUsed = objects;
    m_materialsUsed = objects;
    m_rangesUsed = m_rangeCapacity;
    ResetFrame();
    return true;
}

void CMeshDataPool::Release()
{
    using namespace meshdatapool;
    ResetFrame();
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
    m_ranges.clear();
    m_materials.reset();
    m_matrices.reset();
    if (m_holdsStaging)
    {
        if (gStaging && gStaging->owner == this)
            gStaging->owner = nullptr;
        if (--gStagingUsers == 0)
            gStaging.reset();
        m_holdsStaging = false;
    }
    m_vertexCapacity = 0;
    m_indexCapacity = 0;
    m_objectCapacity = 0;
    m_rangeCapacity = 0;
    m_matrixCapacity = 0;
    m_vertexByteCapacity = 0;
    m_allocatedTotal = 0;
}

void CMeshDataPool::ResetFrame()
{
    using namespace meshdatapool;
    if (!IsConfigured())
        return;
    m_poolOk = true;
    m_outOfMemoryReported = false;
    m_currentMaterial = nullptr;
    m_currentMatrix = nullptr;
    m_currentRange = nullptr;
    m_previousRange = nullptr;
    m_vertexBuffer->ResetUpload();
    m_indexBuffer->ResetUpload();
    m_vertexBuffer->SetFilledCount(0);
    m_indexBuffer->SetFilledCount(0);
    for (int32_t i = 0; i < m_matricesUsed; ++i)
        m_matrices[i] = Matrix::IDENTITY;
    for (int32_t i = 0; i < m_materialsUsed; ++i)
        m_materials[i].Reset();
    for (int32_t i = 0; i < m_rangesUsed && size_t(i) < m_ranges.size(); ++i)
    {
        m_ranges[size_t(i)]->Reset(0);
        m_ranges[size_t(i)]->LinkNext(nullptr);
    }
    m_verticesUsed = 0;
    m_rangesUsed = 0;
    m_materialsUsed = 0;
    m_matricesUsed = 0;
    m_indicesCommitted = 0;
    m_vertexBytesUsed = 0;
    m_selectionId = 0;
    if (gStaging && gStaging->owner == this)
    {
        gStaging->pendingBytes = 0;
        gStaging->pendingIndices = 0;
        gStaging->owner = nullptr;
    }
}

void CMeshDataPool::ReportCapacity(const char* message)
{
    if (m_poolOk)
        meshdatapool::Warn(COLOR_YELLOW, message);
    m_poolOk = false;
}

void CMeshDataPool::ReportTypeError()
{
    if (!m_typeErrorPending)
        return;
    m_typeErrorPending = false;
    meshdatapool::Warn(COLOR_RED, "MeshDataPool error - incorrect data type");
}

CMaterial* CMeshDataPool::AllocMaterial()
{
    if (!IsConfigured())
        return nullptr;
    if (m_materialsUsed >= m_objectCapacity)
    {
        ReportCapacity("Insufficient memory for Shaders in NRA effects.");
        return nullptr;
    }
    Matrix* matrix = AllocMatrix();
    if (matrix == nullptr)
        return nullptr;
    CMaterial* material = &m_materials[m_materialsUsed++];
    material->worldMatrix = matrix;
    m_currentMatrix = matrix;
    return material;
}

Matrix* CMeshDataPool::AllocMatrix()
{
    if (!IsConfigured())
        return nullptr;
    if (m_matricesUsed >= m_matrixCapacity)
    {
        ReportCapacity("Insufficient memory for Matrices in NRA effects.");
        return nullptr;
    }
    return &m_matrices[m_matricesUsed++];
}

CPrimitiveRange* CMeshDataPool::AllocPrimitiveRange(uint8_t kind)
{
    if (!IsConfigured())
        return nullptr;
    if (m_rangesUsed >= m_rangeCapacity)
    {
        ReportCapacity("Insufficient memory for Elements in NRA effects.");
        return nullptr;
    }
    CPrimitiveRange* range = m_ranges[size_t(m_rangesUsed++)].get();
    range->Reset(kind);
    range->LinkNext(nullptr);
    range->SetIndexBuffer(m_indexBuffer.get());
    // Indices reach 65,535 vertices at most; the range's own end sets the real count.
    range->SetRange(m_indicesCommitted, 0, static_cast<uint16_t>(std::min(m_vertexCapacity, 0xFFFF)));
    return range;
}

bool CMeshDataPool::BeginObject(int32_t format, int32_t vertexCount, int32_t indexCount)
{
    using namespace meshdatapool;
    if (!IsConfigured())
        return false;
    SharedStaging& staging = Staging();
    if (staging.owner && staging.owner != this)
    {
        // The other pool's object was left open: its data goes to its own buffers first.
        const_cast<CMeshDataPool*>(staging.owner)->FlushVertices();
        const_cast<CMeshDataPool*>(staging.owner)->FlushIndices();
    }
    staging.owner = this;
    m_format = format;
    m_typeErrorPending = true;
    m_countWarningGiven = false;
    m_stride = std::max(CVertexBuffer::GetFormatVertexSize(format), 1);

    const char* failure = nullptr;
    // The object's first vertex must start on a multiple of its stride.
    const int32_t remainder = (m_vertexBuffer->GetUploadPosition() + staging.pendingBytes) % m_stride;
    if (remainder != 0)
    {
        const int32_t gap = m_stride - remainder;
        staging.pendingBytes += gap;
        m_vertexBytesUsed += gap;
    }
    staging.pendingIndices = 0;
    if (int64_t(m_vertexBytesUsed) + int64_t(vertexCount) * m_stride > m_vertexByteCapacity)
        failure = "BeginObject failed - no vertex buffer space\n";
    else if (int64_t(indexCount) + m_indicesCommitted > m_indexCapacity)
        failure = "BeginObject failed - no index buffer space\n";

    CMaterial* material = nullptr;
    if (failure == nullptr)
    {
        m_requestedVertices = vertexCount;
        m_requestedIndices = indexCount;
        m_firstVertex = m_verticesUsed;
        m_objectVertices = 0;
        m_objectIndices = 0;
        int32_t offset = (format & VERTEX_POSITION16) ? 16 : 12;
        auto place = [&](int32_t component, int32_t bytes)
        {
            if (!(format & component))
                return -1;
            const int32_t at = offset;
            offset += bytes;
            return at;
        };
        m_normalOffset = place(VERTEX_NORMAL, 12);
        m_colorOffset = place(VERTEX_COLOR, 4);
        m_uvOffsets[0] = place(VERTEX_TEXCOORD0, 8);
        m_uvOffsets[1] = place(VERTEX_TEXCOORD1, 8);
        m_uvOffsets[2] = place(VERTEX_TEXCOORD2, 8);
        m_uvOffsets[3] = place(VERTEX_TEXCOORD3, 8);

        material = AllocMaterial();
        if (material == nullptr)
            failure = "BeginObject failed - no shader space\n";
    }
    if (failure)
    {
        ReportCapacity(failure);
        m_currentMatrix = nullptr;
        m_selectionId = 0;
        return false;
    }
    material->stream0 = m_vertexBuffer.get();
    material->rawFormat0 = static_cast<uint16_t>(format);
    material->rawLayout0 = m_vertexBytesUsed;
    material->selectionId = m_selectionId;
    material->flags = static_cast<uint16_t>(material->flags & ~MATERIAL_STREAM0_INDIRECT);
    m_currentMaterial = material;
    m_previousRange = nullptr;
    m_currentRange = nullptr;
    if (m_sink)
    {
        m_captureVertices.clear();
        m_captureIndices.clear();
        m_captureSkip = staging.pendingBytes;
    }
    return true;
}

bool CMeshDataPool::BeginRange(uint8_t kind)
{
    if (m_currentMaterial == nullptr)
        return false;
    m_rangeIndices = 0;
    CPrimitiveRange* range = AllocPrimitiveRange(kind);
    if (range == nullptr)
        return false;
    if (m_previousRange)
        m_previousRange->LinkNext(range);
    else
        m_currentMaterial->ranges = range;
    m_currentRange = range;
    m_rangeFirstIndex = m_indicesCommitted;
    m_rangeFirstVertex = m_verticesUsed;
    return true;
}

void CMeshDataPool::CheckRequestedCounts()
{
    if (m_countWarningGiven)
        return;
    if (m_objectIndices > m_requestedIndices)
    {
        meshdatapool::Warn(COLOR_RED, "CMeshDataPool: object is using more indices than requested");
        m_countWarningGiven = true;
    }
    if (m_objectVertices > m_requestedVertices)
    {
        meshdatapool::Warn(COLOR_RED, "CMeshDataPool: object is using more vertices than requested");
        m_countWarningGiven = true;
    }
}

void CMeshDataPool::WriteIndices(const uint16_t* indices, int32_t n, int32_t offset, bool sequential,
                                 int32_t base)
{
    using namespace meshdatapool;
    if (!m_poolOk || m_currentRange == nullptr || n <= 0 || (!sequential && indices == nullptr))
        return;
    m_objectIndices += n;
    CheckRequestedCounts();
    n = std::min(n, m_indexCapacity - m_indicesCommitted - m_rangeIndices);
    SharedStaging& staging = Staging();
    int32_t done = 0;
    // Never more than the staging's free room at once, however many indices come.
    while (done < n)
    {
        if (staging.pendingIndices + (n - done) > kIndexStagingCount - 1 && staging.pendingIndices > 0)
            FlushIndices();
        const int32_t chunk = std::min(n - done, kIndexStagingCount - staging.pendingIndices);
        uint16_t* out = staging.indices + staging.pendingIndices;
        // Two plain loops rather than one with a choice inside: the copy of given indices
        // then runs many indices an instruction.
        if (sequential)
        {
            const int32_t first = base + m_rangeIndices;
            for (int32_t i = 0; i < chunk; ++i)
                out[i] = static_cast<uint16_t>(first + i);
        }
        else
        {
            const uint16_t* in = indices + done;
            for (int32_t i = 0; i < chunk; ++i)
                out[i] = static_cast<uint16_t>(in[i] + offset);
        }
        staging.pendingIndices += chunk;
        m_rangeIndices += chunk;
        done += chunk;
    }
}

void CMeshDataPool::AddSequentialIndices(int32_t n, int32_t base)
{
    WriteIndices(nullptr, n, 0, true, base);
}

void CMeshDataPool::AddIndices(const uint16_t* indices, int32_t n, int32_t offset)
{
    WriteIndices(indices, n, offset, false, 0);
}

void CMeshDataPool::EndIndexedRange()
{
    if (m_currentRange == nullptr)
        return;
    if (m_rangeIndices == 0)
        AddSequentialIndices(m_verticesUsed - m_rangeFirstVertex, 0);
    m_currentRange->SetRange(m_rangeFirstIndex, m_rangeIndices,
                             static_cast<uint16_t>(m_verticesUsed - m_firstVertex));
    m_indicesCommitted += m_rangeIndices;
    m_previousRange = m_currentRange;
    m_currentRange = nullptr;
}

void CMeshDataPool::EndRange(int32_t count)
{
    if (m_currentRange == nullptr)
        return;
    // Nothing is drawn from a frame whose writes stopped: its vertices never arrived.
    const int32_t elements = !m_poolOk ? 0 : (count != 0 ? count : m_verticesUsed - m_rangeFirstVertex);
    m_currentRange->Reset(m_currentRange->GetKind());
    m_currentRange->SetRange(m_rangeFirstVertex - m_firstVertex, elements,
                             static_cast<uint16_t>(m_verticesUsed - m_firstVertex));
    m_previousRange = m_currentRange;
    m_currentRange = nullptr;
}

bool CMeshDataPool::WriteComponent(int32_t component, int32_t offset, const void* data, int32_t size)
{
    if (!(m_format & component) || offset < 0)
    {
        ReportTypeError();
        return false;
    }
    if (!m_poolOk || m_currentMaterial == nullptr)
        return false;
    meshdatapool::SharedStaging& staging = meshdatapool::Staging();
    std::memcpy(staging.vertices + staging.pendingBytes + offset, data, static_cast<size_t>(size));
    return true;
}

void CMeshDataPool::SetNormal(float x, float y, float z)
{
    const float normal[3] = {x, y, z};
    WriteComponent(VERTEX_NORMAL, m_normalOffset, normal, 12);
}

void CMeshDataPool::SetColor(uint32_t color)
{
    // Stored as the bytes B, G, R, A.
    const uint8_t bytes[4] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16),
                              uint8_t(color >> 24)};
    WriteComponent(VERTEX_COLOR, m_colorOffset, bytes, 4);
}

void CMeshDataPool::SetTexCoord(int32_t set, float u, float v)
{
    if (set < 0 || set > 3)
        return;
    const float uv[2] = {u, v};
    WriteComponent(VERTEX_TEXCOORD0 << set, m_uvOffsets[set], uv, 8);
}

void CMeshDataPool::AddPosition(float x, float y, float z)
{
    using namespace meshdatapool;
    const float position[4] = {x, y, z, 1.0f};
    const int32_t component = (m_format & VERTEX_POSITION16) ? VERTEX_POSITION16 : VERTEX_POSITION;
    if (!WriteComponent(component, 0, position, component == VERTEX_POSITION16 ? 16 : 12))
        return;
    m_lastPosition[0] = x;
    m_lastPosition[1] = y;
    m_lastPosition[2] = z;
    ++m_objectVertices;
    ++m_verticesUsed;
    SharedStaging& staging = Staging();
    staging.pendingBytes += m_stride;
    if (staging.pendingBytes > kVertexFlushMark)
        FlushVertices();
    m_vertexBytesUsed += m_stride;
    if (m_vertexBytesUsed > m_vertexByteCapacity)
    {
        if (!m_outOfMemoryReported)
            Warn(COLOR_YELLOW, "MeshDataPool warning - out of memory");
        m_outOfMemoryReported = true;
        m_vertexBytesUsed = 0;
        m_poolOk = false;
    }
    CheckRequestedCounts();
}

void CMeshDataPool::AddVertices(const void* vertices, int32_t vertexSize, int32_t n)
{
    using namespace meshdatapool;
    if (!m_poolOk || m_currentMaterial == nullptr || vertices == nullptr || vertexSize <= 0 || n <= 0)
        return;
    const int64_t bytes = int64_t(vertexSize) * n;
    if (m_vertexBytesUsed + bytes > m_vertexByteCapacity)
    {
        if (!m_outOfMemoryReported)
            Warn(COLOR_YELLOW, "MeshDataPool warning - out of memory");
        m_outOfMemoryReported = true;
        m_vertexBytesUsed = 0;
        m_poolOk = false;
        return;
    }
    SharedStaging& staging = Staging();
    const auto* source = static_cast<const uint8_t*>(vertices);
    if (staging.pendingBytes + bytes > kVertexStagingBytes)
    {
        // A block that does not fit beside what waits would go through the staging in
        // pieces, each copied twice; it goes to the device from the caller's memory instead,
        // after what waits, so the bytes keep their order.
        FlushVertices();
        UploadVertices(source, static_cast<int32_t>(bytes));
    }
    else
    {
        // Vertices written in place through StagingRoom are already where they belong.
        uint8_t* room = staging.vertices + staging.pendingBytes;
        if (source != room)
            std::memcpy(room, source, static_cast<size_t>(bytes));
        staging.pendingBytes += static_cast<int32_t>(bytes);
        if (staging.pendingBytes >= kVertexStagingBytes)
            FlushVertices();
    }
    if ((m_format & VERTEX_POSITION) || (m_format & VERTEX_POSITION16))
        std::memcpy(m_lastPosition, static_cast<const uint8_t*>(vertices) + (n - 1) * int64_t(vertexSize),
                    12);
    m_objectVertices += n;
    m_verticesUsed += n;
    m_vertexBytesUsed += static_cast<int32_t>(bytes);
    CheckRequestedCounts();
}

void* CMeshDataPool::StagingRoom(int32_t vertexSize, int32_t n)
{
    using namespace meshdatapool;
    if (!m_poolOk || m_currentMaterial == nullptr || vertexSize <= 0 || n <= 0 ||
        int64_t(vertexSize) * n > kVertexStagingBytes || !gStaging || gStaging->owner != this)
        return nullptr;
    // What waits is uploaded first when the room would not follow it, as AddVertices would.
    if (gStaging->pendingBytes + int64_t(vertexSize) * n > kVertexStagingBytes)
        FlushVertices();
    return gStaging->vertices + gStaging->pendingBytes;
}

void CMeshDataPool::FlushVertices()
{
    using meshdatapool::gStaging;
    if (!gStaging || gStaging->owner != this || gStaging->pendingBytes <= 0)
        return;
    if (m_sink && gStaging->pendingBytes > m_captureSkip)
        m_captureVertices.insert(m_captureVertices.end(), gStaging->vertices + m_captureSkip,
                                 gStaging->vertices + gStaging->pendingBytes);
    m_captureSkip = 0;
    m_vertexBuffer->AppendToDevice(gStaging->vertices, gStaging->pendingBytes);
    gStaging->pendingBytes = 0;
}

void CMeshDataPool::UploadVertices(const uint8_t* bytes, int32_t n)
{
    if (m_sink)
        m_captureVertices.insert(m_captureVertices.end(), bytes, bytes + n);
    m_vertexBuffer->AppendToDevice(bytes, n);
}

void CMeshDataPool::FlushIndices()
{
    using meshdatapool::gStaging;
    if (!gStaging || gStaging->owner != this || gStaging->pendingIndices <= 0)
        return;
    if (m_sink)
        m_captureIndices.insert(m_captureIndices.end(), gStaging->indices,
                                gStaging->indices + gStaging->pendingIndices);
    m_indexBuffer->AppendToDevice(gStaging->indices, gStaging->pendingIndices);
    gStaging->pendingIndices = 0;
}

void CMeshDataPool::EndObject(bool bounds)
{
    if (m_currentMaterial == nullptr)
    {
        m_selectionId = 0;
        return;
    }
    if (bounds && m_verticesUsed > m_rangeFirstVertex)
        m_currentMaterial->SetPointBounds(CVector3(m_lastPosition[0], m_lastPosition[1], m_lastPosition[2]));
    FlushVertices();
    FlushIndices();
    if (m_sink)
    {
        MeshDataPoolObject object;
        object.format = m_format;
        object.vertexCount = m_objectVertices;
        object.vertices = m_captureVertices.data();
        object.vertexBytes = static_cast<int32_t>(m_captureVertices.size());
        object.indices = m_captureIndices.data();
        object.indexCount = static_cast<int32_t>(m_captureIndices.size());
        object.material = m_currentMaterial;
        m_sink->OnObject(object);
    }
    if (m_currentMaterial->ranges)
        QueueMaterial(m_currentMaterial);
    m_currentMaterial = nullptr;
    m_currentMatrix = nullptr;
    m_currentRange = nullptr;
    m_previousRange = nullptr;
    m_selectionId = 0;
}

int64_t CMeshDataPool::GetDeviceMemory() const
{
    int64_t bytes = 0;
    if (m_vertexBuffer)
        bytes += m_vertexBuffer->GetDeviceSize();
    if (m_indexBuffer)
        bytes += m_indexBuffer->GetDeviceSize();
    return bytes;
}

const float* CMeshDataPool::GetMatrix(int32_t index) const
{
    if (!m_matrices || index < 0 || index >= m_matrixCapacity)
        return nullptr;
    return &m_matrices[index].m[0][0];
}

CMaterial* CMeshDataPool::GetMaterial(int32_t index) const
{
    if (!m_materials || index < 0 || index >= m_objectCapacity)
        return nullptr;
    return &m_materials[index];
}

// --- Shape emitters ---------------------------------------------------------------------------

namespace meshdatapool
{

// The box corners in the emitters' order: the lower face, then the upper one.
void BoxCorners(const CVector3& a, const CVector3& b, CVector3 out[8])
{
    out[0] = CVector3(a.x, a.y, a.z);
    out[1] = CVector3(b.x, a.y, a.z);
    out[2] = CVector3(b.x, a.y, b.z);
    out[3] = CVector3(a.x, a.y, b.z);
    out[4] = CVector3(a.x, b.y, a.z);
    out[5] = CVector3(b.x, b.y, a.z);
    out[6] = CVector3(b.x, b.y, b.z);
    out[7] = CVector3(a.x, b.y, b.z);
}

constexpr uint16_t kWireBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 1, 5,
                                        2, 6, 3, 7, 4, 5, 5, 6, 6, 7, 7, 4};
constexpr uint16_t kSolidBoxTriangles[36] = {0, 1, 2, 0, 2, 3, 1, 0, 5, 5, 0, 4, 2, 1, 5, 2, 5, 6,
                                             3, 2, 6, 3, 6, 7, 0, 3, 7, 7, 4, 0, 4, 6, 5, 4, 7, 6};
} // namespace meshdatapool

bool CMeshDataPool::BeginShape(int32_t format, int32_t vertices, int32_t indices, const Matrix& world,
                               const Vector& colour)
{
    if (!BeginObject(format, vertices, indices))
        return false;
    *m_currentMatrix = world;
    float* vector0 = m_currentMaterial->parameters.vectors[0];
    vector0[0] = colour.x;
    vector0[1] = colour.y;
    vector0[2] = colour.z;
    vector0[3] = colour.w;
    return true;
}

void CMeshDataPool::AddPoint(const CVector3& p)
{
    AddPosition(p.x, p.y, p.z);
}

void CMeshDataPool::EmitCircle(int32_t segments, float radius, int32_t& indexBase, float z)
{
    if (segments <= 0 || !BeginRange(PRIMITIVE_LINE_STRIP))
        return;
    for (int32_t i = 0; i <= segments; ++i)
    {
        const float angle = float(i % segments) * 360.0f / float(segments) * kDegreesToRadians;
        AddPosition(radius * std::cos(angle), radius * std::sin(angle), z);
    }
    AddSequentialIndices(segments + 1, indexBase);
    EndIndexedRange();
    indexBase += segments + 1;
}

void CMeshDataPool::DrawWireBox(const CBoundingBox& box, const Vector& colour, const Matrix& world,
                                float size)
{
    RecordWireBox(box, colour, world, size);
    DrawWireBoxCorners(box.min, box.max, colour, world, size);
}

void CMeshDataPool::DrawWireBoxCorners(const CVector3& minimum, const CVector3& maximum, const Vector& colour,
                                       const Matrix& world, float size)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, 8, 24, world, colour))
        return;
    pool.m_currentMaterial->pointSize = size;
    if (pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        CVector3 corners[8];
        meshdatapool::BoxCorners(minimum, maximum, corners);
        for (const CVector3& corner : corners)
            pool.AddPoint(corner);
        pool.AddIndices(meshdatapool::kWireBoxEdges, 24, 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawSolidBox(const CBoundingBox& box, const Vector& colour, const Matrix& world)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, 8, 36, world, colour))
        return;
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
    {
        CVector3 corners[8];
        meshdatapool::BoxCorners(box.min, box.max, corners);
        for (const CVector3& corner : corners)
            pool.AddPoint(corner);
        pool.AddIndices(meshdatapool::kSolidBoxTriangles, 36, 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawAxisCross(float size, const Vector& colour, const Matrix& world)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (size < 0.1f || !pool.BeginShape(VERTEX_POSITION, 6, 0, world, colour))
        return;
    if (pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        pool.AddPosition(-size, 0, 0);
        pool.AddPosition(size, 0, 0);
        pool.AddPosition(0, -size, 0);
        pool.AddPosition(0, size, 0);
        pool.AddPosition(0, 0, -size);
        pool.AddPosition(0, 0, size);
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawWireSphere(float radius, const Vector& colour, const Matrix& world, int32_t meridians,
                                   int32_t parallels)
{
    constexpr int32_t kPoints = 33;
    CMeshDataPool& pool = gMeshDataPool;
    meridians = std::max(meridians, 0);
    parallels = std::max(parallels, 0);
    const int32_t total = (meridians + parallels) * kPoints;
    if (radius < 0.1f || total == 0 || !pool.BeginShape(VERTEX_POSITION, total, total, world, colour))
        return;
    int32_t base = 0;
    auto strip = [&](auto point)
    {
        if (!pool.BeginRange(PRIMITIVE_LINE_STRIP))
            return;
        for (int32_t j = 0; j < kPoints; ++j)
            pool.AddPoint(point(float(j) * 11.25f * kDegreesToRadians));
        pool.AddSequentialIndices(kPoints, base);
        pool.EndIndexedRange();
        base += kPoints;
    };
    for (int32_t i = 0; i < meridians; ++i)
    {
        const float turn = float(i) * 180.0f / float(meridians) * kDegreesToRadians;
        strip(
            [&](float a)
            {
                return CVector3(radius * std::cos(a) * std::cos(turn), radius * std::sin(a),
                                radius * std::cos(a) * std::sin(turn));
            });
    }
    for (int32_t k = 1; k <= parallels; ++k)
    {
        const float y = radius * (2.0f * float(k) / float(parallels + 1) - 1.0f);
        const float ring = std::sqrt(std::max(radius * radius - y * y, 0.0f));
        strip([&](float a) { return CVector3(ring * std::cos(a), y, ring * std::sin(a)); });
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawSpotCone(float nearDistance, float farDistance, float angle, const Vector& colour,
                                 const Matrix& world)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, 165, 164, world, colour))
        return;
    const float slope = std::tan(angle * kDegreesToRadians);
    const float farRadius = slope * farDistance;
    int32_t base = 0;
    // Lines from a shared first point to eight points on a ring.
    auto spokes = [&](float radius, float z, bool fromApex, float startZ)
    {
        if (!pool.BeginRange(PRIMITIVE_LINE_LIST))
            return;
        uint16_t indices[16];
        int32_t written = 0;
        if (fromApex)
        {
            pool.AddPosition(0, 0, 0);
            for (int32_t k = 0; k < 8; ++k)
            {
                const float a = float(k) * 45.0f * kDegreesToRadians;
                pool.AddPosition(radius * std::cos(a), radius * std::sin(a), z);
                indices[2 * k] = 0;
                indices[2 * k + 1] = static_cast<uint16_t>(k + 1);
            }
            written = 9;
        }
        else
        {
            for (int32_t k = 0; k < 8; ++k)
            {
                const float a = float(k) * 45.0f * kDegreesToRadians;
                pool.AddPosition(radius * std::cos(a), radius * std::sin(a), startZ);
                pool.AddPosition(radius * std::cos(a), radius * std::sin(a), z);
                indices[2 * k] = static_cast<uint16_t>(2 * k);
                indices[2 * k + 1] = static_cast<uint16_t>(2 * k + 1);
            }
            written = 16;
        }
        pool.AddIndices(indices, 16, base);
        pool.EndIndexedRange();
        base += written;
    };
    spokes(farRadius, farDistance, true, 0.0f);
    pool.EmitCircle(32, farRadius, base, farDistance);
    pool.EmitCircle(32, slope * nearDistance, base, nearDistance);
    spokes(3.0f, 0.0f, false, -4.0f);
    pool.EmitCircle(32, 3.0f, base, 0.0f);
    pool.EmitCircle(32, 3.0f, base, -4.0f);
    pool.EndObject(false);
}

void CMeshDataPool::DrawAxes(const Matrix& world, float length)
{
    // End, origin and the two head points of each axis, in units of the length.
    static const float kAxisPoints[3][4][3] = {
        {{1, 0, 0}, {0, 0, 0}, {0.9f, 0.1f, 0}, {0.9f, -0.1f, 0}},
        {{0, 1, 0}, {0, 0, 0}, {0, 0.9f, 0.1f}, {0, 0.9f, -0.1f}},
        {{0, 0, 1}, {0, 0, 0}, {0.1f, 0, 0.9f}, {-0.1f, 0, 0.9f}},
    };
    static const uint32_t kAxisColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION | VERTEX_COLOR, 16, 24, world, Vector(1, 1, 1, 1)))
        return;
    if (pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            for (const float* p : kAxisPoints[axis])
            {
                pool.SetColor(kAxisColours[axis]);
                pool.AddPosition(p[0] * length, p[1] * length, p[2] * length);
            }
            static const uint16_t kLines[6] = {0, 1, 0, 2, 0, 3};
            pool.AddIndices(kLines, 6, axis * 4);
        }
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawVectorSpike(const Matrix& world, const CVector3& v, const Vector& colour)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, 6, 9, world, colour))
        return;
    if (pool.BeginRange(PRIMITIVE_LINE_STRIP))
    {
        pool.AddPosition(-0.05f * v.x, -0.05f * v.y, -0.05f * v.z);
        pool.AddPosition(0.05f * v.y, 0.05f * v.x, 0.05f * v.z);
        pool.AddPosition(v.x, v.y, v.z);
        pool.AddPosition(-0.05f * v.y, -0.05f * v.x, -0.05f * v.z);
        pool.AddPosition(0.05f * v.y, 0.05f * v.z, 0.05f * v.x);
        pool.AddPosition(-0.05f * v.y, -0.05f * v.z, -0.05f * v.x);
        static const uint16_t kOrder[9] = {0, 1, 2, 3, 0, 4, 2, 5, 0};
        pool.AddIndices(kOrder, 9, 0);
        pool.EndIndexedRange();
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawCameraIcon(const Vector& colour, const Matrix& world)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, 46, 49, world, colour))
        return;
    int32_t base = 0;
    auto strip = [&](const CVector3* points, int32_t n)
    {
        if (!pool.BeginRange(PRIMITIVE_LINE_STRIP))
            return;
        for (int32_t i = 0; i < n; ++i)
            pool.AddPoint(points[i]);
        pool.AddSequentialIndices(n, base);
        pool.EndIndexedRange();
        base += n;
    };
    auto lines = [&](const CVector3* points, int32_t n, const uint16_t* indices, int32_t count)
    {
        if (!pool.BeginRange(PRIMITIVE_LINE_LIST))
            return;
        for (int32_t i = 0; i < n; ++i)
            pool.AddPoint(points[i]);
        pool.AddIndices(indices, count, base);
        pool.EndIndexedRange();
        base += n;
    };
    const CVector3 lensRays[5] = {{0, 0, 0}, {-5, 5, -5}, {5, 5, -5}, {5, -5, -5}, {-5, -5, -5}};
    static const uint16_t kRays[8] = {0, 1, 0, 2, 0, 3, 0, 4};
    lines(lensRays, 5, kRays, 8);
    for (float z : {0.0f, 20.0f})
    {
        const CVector3 box[5] = {{-5, 7, z}, {5, 7, z}, {5, -7, z}, {-5, -7, z}, {-5, 7, z}};
        strip(box, 5);
    }
    const CVector3 edges[8] = {{-5, 7, 0}, {-5, 7, 20}, {5, 7, 0},   {5, 7, 20},
                               {5, -7, 0}, {5, -7, 20}, {-5, -7, 0}, {-5, -7, 20}};
    static const uint16_t kEdges[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    lines(edges, 8, kEdges, 8);
    const CVector3 lens[5] = {{-5, 5, -5}, {5, 5, -5}, {5, -5, -5}, {-5, -5, -5}, {-5, 5, -5}};
    strip(lens, 5);
    for (float centre : {5.0f, 15.0f})
    {
        CVector3 reel[9];
        for (int32_t i = 0; i < 9; ++i)
        {
            const float a = float(i) * 45.0f * kDegreesToRadians;
            reel[i] = CVector3(0, 4 * std::cos(a) + 12, 4 * std::sin(a) + centre);
        }
        strip(reel, 9);
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawFlagIcon(const Vector& colour, const Matrix& world)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, 15, 18, world, colour))
        return;
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
    {
        pool.AddPosition(0, 10, 0);
        pool.AddPosition(0, 6, 0);
        pool.AddPosition(0, 8, 5);
        // Both windings, so the flag shows from either side.
        static const uint16_t kFlag[6] = {0, 1, 2, 0, 2, 1};
        pool.AddIndices(kFlag, 6, 0);
        pool.EndIndexedRange();
    }
    if (pool.BeginRange(PRIMITIVE_TRIANGLE_FAN))
    {
        const CVector3 fan[10] = {{0, 2, 0}, {0, 0, -3}, {-2, 0, -2}, {-3, 0, 0}, {-2, 0, 2},
                                  {0, 0, 3}, {2, 0, 2},  {3, 0, 0},   {2, 0, -2}, {0, 0, -3}};
        for (const CVector3& p : fan)
            pool.AddPoint(p);
        pool.AddSequentialIndices(10, 3);
        pool.EndIndexedRange();
    }
    if (pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        pool.AddPosition(0, 2, 0);
        pool.AddPosition(0, 10, 0);
        pool.AddSequentialIndices(2, 13);
        pool.EndIndexedRange();
    }
    pool.EndObject(true);
}

void CMeshDataPool::DrawLines(uint8_t kind, const CVector3* points, int32_t count, const Vector& colour,
                              const Matrix& world, float width)
{
    if (points == nullptr || count < 2 || count > 0xffff ||
        (kind != PRIMITIVE_LINE_LIST && kind != PRIMITIVE_LINE_STRIP))
        return;
    // A list draws whole pairs only.
    if (kind == PRIMITIVE_LINE_LIST)
        count &= ~1;
    DrawPointRun(kind, points, count, colour, world, width);
}

void CMeshDataPool::DrawTriangles(const CVector3* points, int32_t count, const Vector& colour,
                                  const Matrix& world)
{
    if (points == nullptr || count < 3 || count > 0xffff)
        return;
    DrawPointRun(PRIMITIVE_TRIANGLE_LIST, points, count - count % 3, colour, world, 1.0f);
}

void CMeshDataPool::DrawPointRun(uint8_t kind, const CVector3* points, int32_t count, const Vector& colour,
                                 const Matrix& world, float width)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, count, 0, world, colour))
        return;
    pool.m_currentMaterial->pointSize = width;
    if (pool.BeginRange(kind))
    {
        for (int32_t i = 0; i < count; ++i)
            pool.AddPoint(points[i]);
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawPoints(const CVector3* points, int32_t count, const Vector& colour,
                               const Matrix& world, float size)
{
    if (points == nullptr || count < 1 || count > 0xffff)
        return;
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginShape(VERTEX_POSITION, count, 0, world, colour))
        return;
    pool.m_currentMaterial->pointSize = size;
    if (pool.BeginRange(PRIMITIVE_POINT_LIST))
    {
        for (int32_t i = 0; i < count; ++i)
            pool.AddPoint(points[i]);
        pool.EndRange(0);
    }
    pool.EndObject(false);
}

void CMeshDataPool::DrawGrid(const Vector& colour, const Matrix& world, float cellX, float cellZ,
                             int32_t count)
{
    CMeshDataPool& pool = gMeshDataPool;
    if (count < 0 || !pool.BeginShape(VERTEX_POSITION, count * 4 + 4, 0, world, colour))
        return;
    if (pool.BeginRange(PRIMITIVE_LINE_LIST))
    {
        const float halfX = float(count) * cellX * 0.5f;
        const float halfZ = float(count) * cellZ * 0.5f;
        for (int32_t i = 0; i <= count; ++i)
        {
            const float x = -halfX + float(i) * cellX;
            const float z = -halfZ + float(i) * cellZ;
            pool.AddPosition(x, 0, -halfZ);
            pool.AddPosition(x, 0, halfZ);
            pool.AddPosition(-halfX, 0, z);
            pool.AddPosition(halfX, 0, z);
        }
        pool.EndRange(0);
    }
    pool.EndObject(false);
}
