// CParticleEmitter drawing, which is also its simulation step: spawn what is due, drop the
// particles whose life is over at the oldest end, and evaluate every live particle in
// closed form from its birth record: lines without a texture, camera- or velocity-facing
// quads with one, written into gParticleDataPool as one pool object per draw.
#include "effects/ParticleEmitter.h"

#include "core/Console.h"
#include "effects/ParticleSystemTemplate.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"
#include "scene/DrawFilter.h"
#include "world/LightSelection.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Shader for the untextured line case; SetUpMaterial applies it after the template's own shader,
// so it wins whenever there is no texture.
constexpr int32_t kStandardLineShader = 4;
// Vertices staged before they go to the pool in one copy.
constexpr int32_t kBatchVertices = 512;
// The widest layout is position, normal, colour and one texture set, 36 bytes. It sizes the
// staging array of ParticleVertexBatch, so it has to grow with anything added to that layout.
constexpr int32_t kMaxVertexBytes = 12 + 12 + 4 + 8;

// The blend rows whose source alpha carries the fade; the others fade their colour.
bool FadesAlpha(int32_t blend)
{
    return blend == 2 || blend == 4 || blend == 5 || blend == 6 || blend == 9;
}

// Packs red, green, blue, alpha floats as 0xAARRGGBB, cutting off fractions rather than rounding.
// The clamp keeps an overbright or negative channel from spilling into its neighbour's byte. (1,
// 0.5, 0, 1) gives 0xFFFF7F00, as 0.5 * 255 is 127.5 and becomes 127.
uint32_t PackParticleColor(const float c[4])
{
    auto byte = [](float v) { return uint32_t(std::clamp(int32_t(v * 255.0f), 0, 255)); };
    return (byte(c[3]) << 24) | (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
}

// A zero vector has no direction, so the X axis stands in for it. Callers rely on this for
// particles at rest and for parallel vectors whose cross product vanishes, where a plain division
// would spread NaN into the vertices.
CVector3 UnitOrX(const CVector3& v)
{
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : CVector3(1.0f, 0.0f, 0.0f);
}

// Axis-angle turn (Rodrigues) of v about an axis used as given, not normalised.
CVector3 TurnAbout(const CVector3& v, const CVector3& axis, float degrees)
{
    const float angle = degrees * kDegreesToRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // The sine term grows with the axis length and the last term with its square, so an axis that
    // is not of unit length also stretches or shears the vector it turns.
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0f - c));
}

// Vertices written in the pool's layout (position, normal, colour, first texture set),
// sent on in batches.
class ParticleVertexBatch
{
public:
    // The two switches must agree with the format passed to BeginObject, because the stride
    // follows from them: 16 bytes for lines, 24 for unlit quads, 36 for lit ones.
    ParticleVertexBatch(CMeshDataPool& pool, bool normal, bool uv)
        : m_pool(pool), m_normal(normal), m_uv(uv), m_stride(12 + (normal ? 12 : 0) + 4 + (uv ? 8 : 0))
    {
    }
    // The last partial batch goes out here. The drawing methods therefore keep the batch in an
    // inner block that closes before the pool's range is ended.
    ~ParticleVertexBatch() { Flush(); }
    ParticleVertexBatch(const ParticleVertexBatch&) = delete;
    ParticleVertexBatch& operator=(const ParticleVertexBatch&) = delete;

    void Add(const CVector3& p, const CVector3& n, uint32_t colour, float u, float v)
    {
        // A full batch is sent before the write, not after it, so the write below stays within the
        // array.
        if (m_count == kBatchVertices)
            Flush();
        uint8_t* at = m_bytes + m_count * m_stride;
        const float position[3] = {p.x, p.y, p.z};
        std::memcpy(at, position, 12);
        at += 12;
        if (m_normal)
        {
            const float normal[3] = {n.x, n.y, n.z};
            std::memcpy(at, normal, 12);
            at += 12;
        }
        // The colour is split by shifts, so blue comes first in memory and alpha last whatever the
        // byte order of the machine.
        const uint8_t bytes[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24)};
        std::memcpy(at, bytes, 4);
        at += 4;
        if (m_uv)
        {
            const float uv[2] = {u, v};
            std::memcpy(at, uv, 8);
        }
        ++m_count;
    }
    // Resetting the count makes a repeated flush harmless: the destructor sends nothing if the
    // batch has just been emptied.
    void Flush()
    {
        if (m_count > 0)
            m_pool.AddVertices(m_bytes, m_stride, m_count);
        m_count = 0;
    }

private:
    CMeshDataPool& m_pool;
    bool m_normal;
    bool m_uv;
    // Bytes from one vertex to the next, with no gap for a part that is switched off.
    int32_t m_stride;
    int32_t m_count = 0;
    uint8_t m_bytes[kBatchVertices * kMaxVertexBytes] = {};
};

// Index batches of whole quads, (0, 1, 2), (0, 2, 3) from each quad's first vertex.
class ParticleQuadIndices
{
public:
    explicit ParticleQuadIndices(CMeshDataPool& pool) : m_pool(pool) {}
    ~ParticleQuadIndices() { Flush(); }
    ParticleQuadIndices(const ParticleQuadIndices&) = delete;
    ParticleQuadIndices& operator=(const ParticleQuadIndices&) = delete;

    // firstVertex counts from the first vertex of the current range, not from the start of the
    // pool. Quads are not split between batches: 512 is no multiple of 6, so a batch goes out at
    // 510 indices, which is 85 quads.
    void AddQuad(int32_t firstVertex)
    {
        if (m_count + 6 > kBatchVertices)
            Flush();
        const uint16_t base = uint16_t(firstVertex);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                  uint16_t(base + 3)};
        std::copy(quad, quad + 6, m_indices + m_count);
        m_count += 6;
    }
    void Flush()
    {
        if (m_count > 0)
            m_pool.AddIndices(m_indices, m_count, 0);
        m_count = 0;
    }

private:
    CMeshDataPool& m_pool;
    int32_t m_count = 0;
    uint16_t m_indices[kBatchVertices] = {};
};
} // namespace

// Finds the pair of template nodes around the age and blends size and colour linearly between
// them. The position found is kept in the particle, so the next frame goes on from there instead
// of searching from the first node. The cursor moves forward only, which relies on the age of a
// particle not running backwards.
void CParticleEmitter::EvaluateNodes(CParticle& particle, float age, const float fadeMultipliers[4],
                                     float colour[4], float& size) const
{
    const CParticleNode(&nodes)[CParticleSystemTemplate::kNodeCount] = m_template->GetNodes();
    int32_t cursor = particle.nodeCursor;
    // With node times 0, 0.5 and 1 and an age of 0.75 the cursor passes the first two and stops at
    // the third, and the blend factor below becomes 0.25 / 0.5 = 0.5. The bound keeps the cursor
    // on the last node at most.
    while (cursor < CParticleSystemTemplate::kNodeCount - 1 && nodes[cursor].time <= age)
        ++cursor;
    // The segment starts at the node before the cursor, so the cursor may not stay at 0, as it
    // would if the first node's time were still ahead.
    cursor = std::max(cursor, 1);
    particle.nodeCursor = uint8_t(cursor);
    const CParticleNode& p = nodes[cursor - 1];
    const CParticleNode& n = nodes[cursor];
    const float span = n.time - p.time;
    // Two nodes at the same time form a step: the later one is taken whole, and the division by
    // zero is avoided.
    const float f = span > 0.0f ? (age - p.time) / span : 1.0f;
    size = (1.0f - f) * p.size + f * n.size;
    for (int32_t i = 0; i < 4; ++i)
        colour[i] = ((1.0f - f) * p.color[i] + f * n.color[i]) * fadeMultipliers[i];
}

// Fills in the pool object that BeginObject has just opened, so it may run only after that call
// has succeeded. The current material is used without a null test on that ground.
void CParticleEmitter::SetUpMaterial(const Matrix& drawMatrix, bool fog, bool textured)
{
    const CParticleSystemTemplate& t = *m_template;
    CMeshDataPool& pool = gParticleDataPool;
    if (Matrix* world = pool.GetCurrentMatrix())
        *world = drawMatrix;
    CMaterial& material = *pool.GetCurrentMaterial();
    uint16_t flags = uint16_t(material.flags | MATERIAL_KEEP_ALPHA | MATERIAL_VERTEX_COLORS);
    // Clears as well as sets, because the starting flags come from the pool's material and a bit
    // left on there would otherwise override the template.
    auto setFlag = [&flags](uint16_t bit, bool on) { flags = uint16_t(on ? flags | bit : flags & ~bit); };
    setFlag(MATERIAL_ALPHA_WRITE, t.Alpha_write != 0);
    setFlag(MATERIAL_COLOR_WRITE, t.Color_write != 0);
    setFlag(MATERIAL_TWO_SIDED, t.Two_sided != 0);
    setFlag(MATERIAL_FOG, fog);
    material.flags = flags;
    // A negative sort mode is raised to 0 before narrowing; -1 would turn into 255 in eight bits.
    material.forcedSortClass = uint8_t(std::max(t.Forced_sort_mode, 0));
    material.SetBlendMode(t.Blend_function, t.Alpha_test != 0);
    if (!t.Alpha_test)
        material.alphaTest = MATERIAL_ALPHA_TEST_OFF;
    material.parameters.alphaTestLevel = t.Alpha_test ? 0.0f : 1.0f;
    material.depthFunc = t.Z_test ? kDepthLessEqual : kDepthAlways;
    material.pointSize = t.Line_width;
    if (t.Dynamic_lighting)
    {
        // The material keeps just a pointer, so the lights are copied into the emitter. The global
        // set can then be filled for another object without changing the lights of this draw.
        m_lights = gCurrentLightSet;
        material.lights = &m_lights;
    }
    CHardwareShader* shader = t.GetHardwareShader();
    if (shader && shader->IsValid())
        material.SetShader(shader);
    if (!textured)
        material.SetShader(gHardwareShaderManager.GetStandardShader(kStandardLineShader));
    else if (gTextureManager)
        material.parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(m_textureIndex);
}

// One frame of the emitter in a fixed order: spawn, derive the matrices, leave if the ring is
// empty, reserve pool space, set the material, write the vertices. The early return on a missing
// template or filtered particles comes before Spawn, so no births are handled in such a frame
// either.
void CParticleEmitter::Draw(const Matrix& w, bool fog, float fade)
{
    if (m_template == nullptr || (gDrawFilter & kDisableParticlesBit))
        return;
    const CParticleSystemTemplate& t = *m_template;
    Matrix spawnMatrix = w;
    // With global physics particles are born in world space through w and drawn with the identity,
    // so they stay behind when the object moves. Otherwise they are born in local space, and the
    // frame stored here carries them along at draw time.
    if (!t.Global_physics)
    {
        m_localFrame = w;
        spawnMatrix = Matrix::IDENTITY;
    }
    Spawn(spawnMatrix);

    const float seconds = float(m_currentTime.tonumber());
    for (int32_t axis = 0; axis < 3; ++axis)
        m_rotationAngles[axis] = seconds * t.Rotate_system[axis];
    // The system's turn comes before the local frame, so the particles revolve about the object's
    // own origin and are placed in the world afterwards.
    const Matrix drawMatrix = t.Global_physics ? Matrix::IDENTITY
                                               : LoadXRotation(m_rotationAngles[0]) * LoadYRotation(m_rotationAngles[1]) *
                                                     LoadZRotation(m_rotationAngles[2]) * m_localFrame;
    // Live particles fill the ring from m_oldest up to but not including m_next, so equal indices
    // stand for an empty ring. The test follows Spawn so that births of this frame count.
    if (m_oldest == m_next && !(m_capacity == 1 && m_spawning))
        return;

    const bool textured = t.Texture != nullptr && t.Texture[0] != '\0';
    // Has to match the switches given to ParticleVertexBatch in DrawLines and DrawQuads. Normals
    // are stored for lit quads alone; lines carry none even when the template asks for lighting.
    const int32_t format = VERTEX_POSITION | VERTEX_COLOR | (textured ? VERTEX_TEXCOORD0 : 0) |
                           (textured && t.Dynamic_lighting ? VERTEX_NORMAL : 0);
    CMeshDataPool& pool = gParticleDataPool;
    // Space is reserved for a full ring, before it is known how many particles are alive. A
    // capacity of 100 asks for 400 vertices and 600 indices with a texture; lines need no indices
    // and at most two vertices each.
    if (!pool.BeginObject(format, m_capacity * 4, textured ? m_capacity * 6 : 0))
    {
        ConsolePrint(COLOR_RED, "No buffer space for particle system: %s (%d particles)", t.Name, m_capacity);
        return;
    }
    SetUpMaterial(drawMatrix, fog, textured);
    float fadeMultipliers[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (FadesAlpha(t.Blend_function))
        fadeMultipliers[3] = fade;
    else
        fadeMultipliers[0] = fadeMultipliers[1] = fadeMultipliers[2] = fade;
    // Both methods may return early when no range can be opened, yet control still reaches
    // EndObject below, which closes the object opened above.
    if (textured)
        DrawQuads(drawMatrix, fadeMultipliers);
    else
        DrawLines(fadeMultipliers);
    pool.EndObject(true);
}

namespace
{
// Raw age in seconds of a particle, from its birth rounded to whole counter ticks.
double RawAge(const CParticle& particle, const CGameTime& now)
{
    const int64_t birthTicks = CGameTime::TicksFromSeconds(double(particle.birthTime));
    // Negative for a particle whose birth lies ahead of the clock; EvaluateLiving uses the sign to
    // keep such a particle waiting.
    return (double(now.GetTicks()) - double(birthTicks)) / gCounterFrequency;
}

// The age against which life and colour run: the raw age over the lifetime multiplier.
float EffectiveAge(double rawAge, float lifeMultiplier)
{
    // A multiplier of 0.5 turns a raw age of 2 seconds into 4, so a lifetime of 4 seconds is over
    // after 2. With a multiplier of 0 a born particle is infinitely old and dies at once, while an
    // unborn one stays negative and is kept.
    if (lifeMultiplier > 0.0f)
        return float(rawAge / lifeMultiplier);
    return rawAge < 0.0 ? -INFINITY : INFINITY;
}
} // namespace

// Decides whether one ring entry is drawn in this frame. False covers both the unborn and the
// dead; rawAge is set in either case, colour and size only on true. It may move m_oldest and the
// particle's node cursor, so drawing changes the emitter's state.
bool CParticleEmitter::EvaluateLiving(int32_t index, bool bornNow, const float fadeMultipliers[4], double& rawAge,
                                      float colour[4], float& size)
{
    CParticle& particle = m_particles[size_t(index)];
    rawAge = RawAge(particle, m_currentTime);
    // With bornNow set, as for quads, an age of exactly 0 is drawn. Lines pass false and start
    // just after birth.
    const float age = EffectiveAge(rawAge, m_lifeTimeMultiplier);
    // Particles born later than now (along a line with a time step) wait, kept.
    if (bornNow ? age < 0.0f : !(age > 0.0f))
        return false;
    // The callers walk the ring with an index of their own, so moving m_oldest does not disturb
    // them. As they start at the oldest entry, a whole run of dead ones is retired in one pass:
    // with 3 and 4 dead, m_oldest goes from 3 to 5.
    if (age >= m_template->Life_time)
    {
        // Births run in ring order, so the dead are at the oldest end; one that is not
        // (behind a particle born later along a line) waits its turn.
        if (index == m_oldest)
            m_oldest = (m_oldest + 1) % m_capacity;
        return false;
    }
    EvaluateNodes(particle, age, fadeMultipliers, colour, size);
    return true;
}

// Each live particle becomes one line from where it is back along its current velocity, as long as
// that velocity times the node size.
void CParticleEmitter::DrawLines(const float fadeMultipliers[4])
{
    CMeshDataPool& pool = gParticleDataPool;
    if (!pool.BeginRange(PRIMITIVE_LINE_LIST))
        return;
    {
        ParticleVertexBatch vertices(pool, false, false);
        // Walks the live part of the ring across its end: with a capacity of 8, oldest 6 and next
        // 1 it visits 6, 7 and 0.
        for (int32_t i = m_oldest; i != m_next; i = (i + 1) % m_capacity)
        {
            CParticle& particle = m_particles[size_t(i)];
            double rawAge = 0.0;
            float colour[4];
            float size = 0.0f;
            if (!EvaluateLiving(i, false, fadeMultipliers, rawAge, colour, size))
                continue;
            // Motion runs on the raw age and colour on the scaled one, so a shorter lifetime ends
            // the path sooner without making particles faster.
            const float a = float(rawAge);
            // Along one axis, position 0, velocity 10, acceleration -2 and age 3 give 30 - 9 = 21.
            // The velocity is then 10 - 6 = 4, so a size of 0.5 puts the tail at 19.
            const CVector3 head = particle.position + particle.velocity * a + particle.acceleration * (0.5f * a * a);
            const CVector3 tail = head - (particle.velocity + particle.acceleration * a) * size;
            // The tail keeps the head's colour with zero alpha, so that under alpha blending the
            // line thins out without changing hue.
            const float clear[4] = {colour[0], colour[1], colour[2], 0.0f};
            vertices.Add(tail, CVector3(), PackParticleColor(clear), 0.0f, 0.0f);
            vertices.Add(head, CVector3(), PackParticleColor(colour), 0.0f, 0.0f);
        }
    }
    pool.EndRange(0);
}

// Builds each quad from two corner vectors, k1 and k2: the corners are the particle's position
// plus and minus each of them. Fixed and camera-facing quads share one pair worked out before the
// loop, which rotation may then turn; velocity-facing ones get a new pair per particle.
void CParticleEmitter::DrawQuads(const Matrix& drawMatrix, const float fadeMultipliers[4])
{
    const CParticleSystemTemplate& t = *m_template;
    CMeshDataPool& pool = gParticleDataPool;
    const int32_t face = t.Face_camera;
    const bool velocityFacing = face == 2 || face == 3;

    CVector3 a(1.0f, 0.0f, 0.0f), b(1.0f, 0.0f, 0.0f);
    CVector3 eyeInParticleSpace(0.0f, 0.0f, 0.0f);
    if (face == 1)
    {
        // The rows of the inverse are the view's axes seen from particle space, so corners built
        // from them lie parallel to the screen whatever the object's rotation. Normalising removes
        // any scale in the draw matrix.
        const Matrix inverse = (drawMatrix * GetViewMatrix()).InverseMatrix();
        const CVector3 r0(inverse.m[0][0], inverse.m[0][1], inverse.m[0][2]);
        const CVector3 r1(inverse.m[1][0], inverse.m[1][1], inverse.m[1][2]);
        a = UnitOrX(-r0 - r1);
        b = UnitOrX(r0 - r1);
    }
    else if (velocityFacing)
    {
        const CVector3 eye = gViewCamera ? gViewCamera->GetPosition() : CVector3();
        // Particle positions are in the space of drawMatrix, so the eye is brought there once
        // instead of moving every particle into the world.
        eyeInParticleSpace = CVector3(drawMatrix.InverseMatrix() * Vector(eye, 1.0f));
    }
    else
    {
        const CVector3 u = Vector3Of(t.Face_plane_u);
        const CVector3 v = Vector3Of(t.Face_plane_v);
        a = UnitOrX(-v - u);
        b = UnitOrX(-v + u);
    }
    const CVector3 normal = UnitOrX(a.cross(b));
    // Rows and columns must be at least 1, because they divide here and the column count also
    // divides the tile number in the loop.
    const int32_t columns = t.GetTileColumns();
    const float du = 1.0f / float(columns);
    const float dv = 1.0f / float(t.GetTileRows());
    const float seconds = float(m_currentTime.tonumber());
    const float systemAngle = seconds * t.Particle_system_rotation_speed;
    const bool rotating = t.Particle_rotation_speed != 0.0f || systemAngle != 0.0f;
    const CVector3 rotationAxis = Vector3Of(t.Particle_rotation_axis);
    const bool aroundAxis = rotationAxis.x > 1e-6f || rotationAxis.y > 1e-6f || rotationAxis.z > 1e-6f;
    const float damping = t.Start_velocity_dumping;
    // Splits the corner pair into a width and a height part so that Aspect stretches the height
    // alone. From a = (-0.7, -0.7) and b = (0.7, -0.7), half is (-0.7, 0) and middle (0, -0.7); an
    // Aspect of 2 gives corners (-0.7, -1.4) and (0.7, -1.4), and 1 gives a and b back.
    const CVector3 half = (a - b) * 0.5f;
    const CVector3 middle = (a + b) * 0.5f;
    const CVector3 baseK1 = half + middle * t.Aspect;
    const CVector3 baseK2 = middle * t.Aspect - half;

    bool wrap[3] = {false, false, false};
    CVector3 boxMinimum;
    if (t.Attached_to_camera)
    {
        const CVector3 point = CameraPoint(ResolveCamera(m_camera), t.Camera_distance);
        for (int32_t axis = 0; axis < 3; ++axis)
        {
            // An axis with no box size is left unwrapped, which also keeps fmod below from
            // dividing by zero.
            wrap[axis] = t.Camera_clip_box[axis] > 0.0f;
            boxMinimum[axis] = point[axis] - t.Camera_clip_box[axis] * 0.5f;
        }
    }

    if (!pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
        return;
    {
        ParticleVertexBatch vertices(pool, t.Dynamic_lighting != 0, true);
        ParticleQuadIndices indices(pool);
        // Counts quads written, not ring entries visited: a skipped particle adds no vertices, so
        // indices taken from the ring position would point at the wrong quad.
        int32_t written = 0;
        for (int32_t i = m_oldest; i != m_next; i = (i + 1) % m_capacity)
        {
            CParticle& particle = m_particles[size_t(i)];
            double rawAge = 0.0;
            float colour[4];
            float size = 0.0f;
            if (!EvaluateLiving(i, true, fadeMultipliers, rawAge, colour, size))
                continue;
            const float age = EffectiveAge(rawAge, m_lifeTimeMultiplier);
            const float s = size * m_scale[0];
            // Written as a negation so that NaN is dropped together with zero and negative sizes.
            if (!(s > 0.0f))
                continue;
            const float ra = float(rawAge);
            // Damping shrinks the starting velocity along an arctangent. When age * damping is 1
            // and the scale is 1, atan gives pi / 4 and the factor is 0.5; with growing age it
            // nears 1 minus the scale. The lower limit of 0 keeps a scale above 1 from sending the
            // particle backwards.
            const float k = damping <= 0.0f
                                ? 1.0f
                                : std::max(0.0f, 1.0f - std::atan(age * damping) *
                                                            t.Start_velocity_dumping_scale * 2.0f / kPi);
            CVector3 q = particle.position + particle.velocity * (k * ra) + particle.acceleration * (0.5f * ra * ra);
            for (int32_t axis = 0; axis < 3; ++axis)
            {
                if (!wrap[axis])
                    continue;
                const float box = t.Camera_clip_box[axis];
                // Folds the position into the camera's box so that a small set of particles fills
                // the space around a moving camera. fmod keeps the sign of its operand, so 10000
                // boxes are added first to make it positive. With a box of 20 from -10, 13 becomes
                // 3 - 10 = -7 and -13 becomes 17 - 10 = 7.
                q[axis] = std::fmod(q[axis] - (boxMinimum[axis] - 10000.0f * box), box) + boxMinimum[axis];
            }
            const int32_t tile = particle.tile;
            // Tiles are numbered row by row: with four columns, tile 5 lies in column 1 of row 1,
            // so s0 is 0.25 and t0 is one tile height.
            const float s0 = float(tile % columns) * du;
            const float t0 = float(tile / columns) * dv;

            CVector3 k1 = baseK1, k2 = baseK2, n = normal;
            if (velocityFacing)
            {
                const CVector3 velocity = particle.velocity * k + particle.acceleration * ra;
                if (face == 2)
                {
                    const CVector3 along = UnitOrX(velocity);
                    // Perpendicular to both the flight and the line of sight, so the strip lies
                    // along the path and turns its broad side to the viewer. Aspect scales the
                    // width here, not the length.
                    const CVector3 across = UnitOrX(velocity.cross(eyeInParticleSpace - q));
                    k1 = across * t.Aspect - along;
                    k2 = across * t.Aspect + along;
                }
                else
                {
                    // The helper axis must not be parallel to the velocity, or the cross product
                    // vanishes. The velocity is not normalised, so the test is on speed along z:
                    // (5, 0, 2) already picks the X axis. Straight down the product is zero, and
                    // UnitOrX supplies X, which is still perpendicular.
                    const CVector3 auxiliary =
                        velocity.z >= 0.99f ? CVector3(1.0f, 0.0f, 0.0f) : CVector3(0.0f, 0.0f, 1.0f);
                    const CVector3 w1 = UnitOrX(velocity.cross(auxiliary));
                    const CVector3 w2 = UnitOrX(w1.cross(velocity));
                    k1 = w2 * t.Aspect + w1;
                    k2 = w2 * t.Aspect - w1;
                }
            }
            else if (rotating)
            {
                float angle = ra * t.Particle_rotation_speed + systemAngle;
                // Maps the random byte to -0.5 through 0.5, so particles spin in both directions
                // at no more than half the given rate. The system angle is scaled as well.
                if (t.Random_particle_rotation_speed)
                    angle *= particle.randomA / 255.0f - 0.5f;
                // Modes 2 and 3 took the velocity branch above, so this is the camera-facing case:
                // turning about the quad's own normal keeps it flat to the screen.
                if (face != 0 && face <= 3)
                {
                    k1 = TurnAbout(k1, normal, angle);
                    k2 = TurnAbout(k2, normal, angle);
                }
                else if (aroundAxis)
                {
                    k1 = TurnAbout(k1, rotationAxis, angle);
                    k2 = TurnAbout(k2, rotationAxis, angle);
                }
                else
                {
                    // With no axis given the quad tumbles, turning about X by the first angle and
                    // then about Z by the second. The second has its own random byte, so particles
                    // of the same age do not move in step.
                    const float second = (particle.randomB / 255.0f - 0.5f) *
                                         (ra * t.Particle_rotation_speed + systemAngle) * kDegreesToRadians;
                    const float first = angle * kDegreesToRadians;
                    const float cr = std::cos(first), sr = std::sin(first);
                    const float cq = std::cos(second), sq = std::sin(second);
                    auto turn = [&](const CVector3& c)
                    {
                        const float y = cr * c.y - sr * c.z;
                        return CVector3(cq * c.x - sq * y, sq * c.x + cq * y, sr * c.y + cr * c.z);
                    };
                    k1 = turn(k1);
                    k2 = turn(k2);
                }
                // The corners have moved, so the normal shared by the unrotated quads no longer
                // fits and is taken from the turned pair.
                n = k1.cross(k2);
            }
            const uint32_t packed = PackParticleColor(colour);
            // The four corners run round the quad, opposite ones using the same vector with the
            // sign changed. The texture corners follow the same circuit, and the two triangles of
            // AddQuad depend on this order.
            vertices.Add(q + k1 * s, n, packed, s0, t0);
            vertices.Add(q + k2 * s, n, packed, s0 + du, t0);
            vertices.Add(q - k1 * s, n, packed, s0 + du, t0 + dv);
            vertices.Add(q - k2 * s, n, packed, s0, t0 + dv);
            indices.AddQuad(written * 4);
            ++written;
        }
    }
    // Closed after the inner block, whose end has flushed the remaining indices and vertices into
    // this range.
    pool.EndIndexedRange();
}
