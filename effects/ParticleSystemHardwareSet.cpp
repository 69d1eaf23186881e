// The hardware particle set of CParticleSystemTemplate: particles spawned once over two
// lifetimes into static buffers that a vertex shader animates against the game time, so
// such systems cost no CPU work per frame.
#include "effects/ParticleSystemTemplate.h"

#include "core/ByteOrder.h"
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "core/GlobalTimer.h"
#include "effects/ParticleEmitter.h"
#include "files/RenderingFeel.h"
#include "platform/CrtRandom.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/PrimitiveRange.h"
#include "render/VertexBuffer.h"

#include <vector>

namespace
{
constexpr int32_t kStandardParticleShader = 2;
constexpr int32_t kStandardLitParticleShader = 0;
constexpr int32_t kPointSpriteFormat = VERTEX_POSITION | VERTEX_EXTRA16;
// A quad vertex is 13 floats: position 3, birth time and velocity 4, then three pairs.
// BuildHardwareBuffers must write them in this order, and the point sprite layout is the first
// seven of them.
constexpr int32_t kQuadFormat = VERTEX_POSITION | VERTEX_TEXCOORD0 | VERTEX_TEXCOORD1 | VERTEX_TEXCOORD2 | VERTEX_EXTRA16;

// Without rendering settings the answer is no, and PrepareHardwareSystem then builds no hardware
// set.
bool ShadersInObjects()
{
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering && (rendering->Enable_shaders_in_objects || rendering->Force_hardware_skinning);
}

void WriteVertexFloats(uint8_t*& cursor, std::initializer_list<float> values)
{
    for (float value : values)
        WriteLeFloat(cursor, value);
}
} // namespace

// Brings the template back to having no hardware set. It can be called repeatedly, since the
// shader pointer is cleared after its reference is given back.
void CParticleSystemTemplate::ReleaseHardwareSystem()
{
    m_hardwareVertices.reset();
    // The range was built with a raw pointer to the index buffer, so it goes before the buffer
    // does.
    m_hardwareRange.reset();
    m_hardwareIndices.reset();
    if (m_hardwareShader)
        m_hardwareShader->Release();
    m_hardwareShader = nullptr;
    m_pointSprites = false;
    m_hardwareCount = 0;
}

// Rebuilds the set from the template's current values. It can end with no shader, with a shader
// but no buffers when that shader has no usable vertex program, or with both, so a held shader
// alone does not mean there is something to draw.
void CParticleSystemTemplate::PrepareHardwareSystem()
{
    ReleaseHardwareSystem();
    const bool gameMode = gEngineMode == ENGINE_LOCAL_GAME;
    CHardwareShader* shader = nullptr;
    if (Hardware_shader && Hardware_shader[0] && ShadersInObjects())
    {
        shader = gHardwareShaderManager.GetShader(Hardware_shader, false, false);
        // Outside a running game the shader may have been added since the folder was last read, so
        // it is scanned once more before falling back to a standard shader.
        if (shader == nullptr && !gameMode)
        {
            gHardwareShaderManager.ScanShaderFolder(false);
            shader = gHardwareShaderManager.GetShader(Hardware_shader, false, false);
        }
        if (shader == nullptr || !shader->IsValid())
            shader = gHardwareShaderManager.GetStandardShader(Dynamic_lighting ? kStandardLitParticleShader
                                                                               : kStandardParticleShader);
    }
    if (shader == nullptr)
        return;
    // This reference is the one ReleaseHardwareSystem gives back.
    shader->AddRef();
    m_hardwareShader = shader;
    m_pointSprites = gHardwareShaderManager.PointSpritesEnabled() && shader->UsesPointSprites();
    if (!gameMode)
        gHardwareShaderManager.ReloadShader(shader);
    if (!shader->IsValid() || !shader->HasVertexProgram())
        return;

    // Births spread over the last two lifetimes: the set looks like a system that has run
    // for a while from its first frame.
    const float savedRate = Spawning_rate;
    // The emitter takes its rate from this template, so the field itself is raised for the
    // simulated run. It has to be restored before anything else reads it; no return may be put
    // between here and that line.
    Spawning_rate *= HW_Spawn_rate_multiplicator;
    CParticleEmitter emitter;
    const CGameTime now = gGlobalTimer.GetGameTime();
    emitter.Start(now, this, nullptr);
    // Starting in the past makes one Spawn call owe all births since then: at an effective rate of
    // 50 per second and a lifetime of 2 seconds, about 200. The identity matrix leaves them in the
    // system's own space, and the object's world matrix places them when drawn.
    emitter.StartSpawning(now - 2.0f * Life_time);
    emitter.Spawn(Matrix::IDENTITY);
    Spawning_rate = savedRate;
    const int32_t made = emitter.GetLiveCount();
    // The particles belong to the local emitter, so they must be turned into vertices before this
    // method returns.
    BuildHardwareBuffers(emitter.GetParticles(), emitter.GetOldest(), emitter.GetCapacity(), made > 0 ? made - 1 : 0);
}

// Turns the emitter's ring into vertex buffers in order of birth. A count of zero stores zero and
// builds nothing.
void CParticleSystemTemplate::BuildHardwareBuffers(const CParticle* particles, int32_t first, int32_t capacity,
                                                   int32_t count)
{
    m_hardwareCount = count;
    if (count <= 0 || particles == nullptr || capacity <= 0)
        return;
    // Unrolls the ring: with first 6 and capacity 8, particle 3 is entry 1.
    auto particleAt = [&](int32_t i) -> const CParticle& { return particles[(first + i) % capacity]; };
    if (m_pointSprites)
    {
        // A point sprite needs one vertex per particle: where and when it was born and its
        // starting velocity. No corner or tile data is stored.
        std::vector<uint8_t> bytes(size_t(count) * kPointSpriteVertexBytes);
        uint8_t* cursor = bytes.data();
        for (int32_t i = 0; i < count; ++i)
        {
            const CParticle& p = particleAt(i);
            WriteVertexFloats(cursor, {p.position.x, p.position.y, p.position.z, p.birthTime, p.velocity.x, p.velocity.y,
                                 p.velocity.z});
        }
        m_hardwareVertices = std::make_unique<CVertexBuffer>(true, 0);
        m_hardwareVertices->SetData(kPointSpriteFormat, count, bytes.data(), true);
        m_hardwareRange = std::make_unique<CPrimitiveRange>(nullptr, PRIMITIVE_POINT_LIST);
        m_hardwareRange->SetRange(0, count, uint16_t(count));
        return;
    }

    const int32_t columns = GetTileColumns();
    const int32_t rows = GetTileRows();
    const float du = 1.0f / float(columns);
    const float dv = 1.0f / float(rows);
    std::vector<uint8_t> bytes(size_t(count) * 4 * kQuadVertexBytes);
    uint8_t* cursor = bytes.data();
    for (int32_t i = 0; i < count; ++i)
    {
        const CParticle& p = particleAt(i);
        float s0 = 0.0f, t0 = 0.0f;
        // Column and row are drawn separately, so any tile of the sheet can come up; otherwise the
        // quad shows the first tile. With four columns, a random value of 6 gives column 2 and an
        // s0 of 0.5.
        if (Random_tile)
        {
            s0 = float(platform::CrtRand() % columns) * du;
            t0 = float(platform::CrtRand() % rows) * dv;
        }
        // Texture corner and offset within the quad, from 0 to 1 across and from 0 to Aspect down.
        // The four vertices of a particle differ in these values alone and share one birth
        // position, so spreading them into a quad is left to the vertex shader.
        const float corners[4][4] = {{0.0f, 0.0f, s0, t0},
                                     {1.0f, 0.0f, s0 + du, t0},
                                     {1.0f, Aspect, s0 + du, t0 + dv},
                                     {0.0f, Aspect, s0, t0 + dv}};
        for (const auto& corner : corners)
            WriteVertexFloats(cursor, {p.position.x, p.position.y, p.position.z, p.birthTime, p.velocity.x, p.velocity.y,
                                 p.velocity.z, corner[2], corner[3], corner[0], corner[1], p.randomA / 255.0f,
                                 p.randomB / 255.0f});
    }
    m_hardwareVertices = std::make_unique<CVertexBuffer>(true, 0);
    m_hardwareVertices->SetData(kQuadFormat, count * 4, bytes.data(), true);

    const int32_t quads = count / 2;
    std::vector<uint16_t> indices(size_t(count) * 6, 0);
    for (int32_t q = 0; q < quads; ++q)
    {
        const uint16_t base = uint16_t(q * 4);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3)};
        std::copy(quad, quad + 6, indices.begin() + q * 6);
    }
    m_hardwareIndices = std::make_unique<CIndexBuffer>(true, 0);
    m_hardwareIndices->SetData(int32_t(indices.size()), indices.data(), true);
    // The range refers to the index buffer by raw pointer, so a new buffer always needs a new
    // range as well.
    m_hardwareRange = std::make_unique<CPrimitiveRange>(m_hardwareIndices.get(), PRIMITIVE_TRIANGLE_LIST);
    m_hardwareRange->SetRange(0, quads * 6, uint16_t(quads * 4));
}
