// The hardware particle set of a template: its 52-byte quad or 28-byte point-sprite
// vertices, the indices and draw range, the fallback shaders, and the parameter block
// the object's hardware material carries.
#include "../render/RecordingEngineCore.h"
#include "effects/ParticleSystemObject.h"
#include "effects/ParticleSystemTemplate.h"

#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/PropertyDescriptor.h"
#include "files/RenderingFeel.h"
#include "render/HardwareShader.h"
#include "render/HardwareShaderManager.h"
#include "render/IndexBuffer.h"
#include "render/Material.h"
#include "render/PrimitiveRange.h"
#include "render/RenderQueue.h"
#include "render/VertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace particle_hardware_set_test
{
// A shader with a vertex program that animates particles, drawing quads or point sprites.
class AnimatingShader : public CHardwareShader
{
public:
    // The answers are fixed at construction, so the flag given when a name is registered decides
    // between quads and point sprites, and no shader source is needed.
    AnimatingShader(const char* name, bool sprites) : CHardwareShader(name), m_sprites(sprites) {}
    bool IsValid() const override { return true; }
    bool HasVertexProgram() const override { return true; }
    bool UsesPointSprites() const override { return m_sprites; }

private:
    bool m_sprites;
};

// Looks the name up first and registers it only when the lookup gives null, because the manager is
// global and each SetUp asks for the same name again. The flag therefore counts only when the name
// is registered: a later request for a known name returns the existing shader, whatever flag is
// passed.
CHardwareShader* AnimatingShaderNamed(const char* name, bool sprites)
{
    CHardwareShader* shader = gHardwareShaderManager.GetShader(name, false, false);
    if (shader == nullptr)
        shader = gHardwareShaderManager.Register(name, std::make_unique<AnimatingShader>(name, sprites));
    return shader;
}

// The vertex memory is raw bytes, so the value is copied out with memcpy; reading it through a
// cast float pointer would break the aliasing rules. The offset counts bytes and is not checked:
// it and the three bytes after it must lie inside the vertex data.
float FloatAt(const uint8_t* bytes, int32_t at)
{
    float value = 0.0f;
    std::memcpy(&value, bytes + at, 4);
    return value;
}
} // namespace particle_hardware_set_test

using namespace particle_hardware_set_test;

// Points the global rendering feel at one of its own, so that a test can flip the shader and
// point-sprite switches, and names a quad shader in the template. Tests change the template or the
// switches first and then call PrepareHardwareSystem, which works from the values it finds at that
// moment.
class ParticleHardwareSetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_core.IsStarted());
        // From the next line on the global points into this fixture, so the old pointer is kept
        // for TearDown; without the restore it would dangle once the fixture is destroyed.
        m_savedFeel = gEngineGlobals.RenderingFeel;
        gEngineGlobals.RenderingFeel = &m_feel;
        m_feel.Enable_shaders_in_objects = 1;
        m_feel.Point_sprites_enabled = 0;
        AnimatingShaderNamed("QuadParticles", false);
        t.SetDefaults();
        t.Spawning_rate = 10.0f;
        t.Life_time = 1.0f;
        t.Aspect = 2.0f;
        t.Rand_velocity = 0.0f;
        // Neither tile count is positive, which the atlas coordinates must treat as a single tile;
        // the quad test reads the result at corner 2.
        t.Tiles_x = 0;
        t.Tiles_y = -3;
        CTextProperty::AssignText(t.Hardware_shader, "QuadParticles");
    }
    void TearDown() override
    {
        // The set is released while the engine core and this fixture's rendering feel are both
        // still in place.
        t.ReleaseHardwareSystem();
        ClearRenderQueue();
        gEngineGlobals.RenderingFeel = m_savedFeel;
    }

    // Members are destroyed in reverse order, so the core has to stay first: it then outlives the
    // template and whatever the template still holds.
    RecordingEngineCore m_core;
    CRenderingFeel m_feel;
    CParticleSystemTemplate t;

private:
    CRenderingFeel* m_savedFeel = nullptr;
};

TEST_F(ParticleHardwareSetTest, QuadSetHoldsFourCornersPerParticleAndIndexesHalfOfThem)
{
    t.PrepareHardwareSystem();
    ASSERT_TRUE(t.HasHardwareSet());
    EXPECT_FALSE(t.UsesPointSprites());
    // Capacity 11, spawned over two lifetimes: 10 particles made, 9 in the set.
    EXPECT_EQ(t.GetHardwareCount(), 9);
    const CVertexBuffer& vertices = *t.GetHardwareVertices();
    EXPECT_EQ(vertices.GetVertexSize(), CParticleSystemTemplate::kQuadVertexBytes);
    // Nine particles with four corners each give 36 vertices.
    EXPECT_EQ(vertices.GetVertexCount(), 36);
    // Corner 2 of the first quad: (1, Aspect), atlas (1, 1) with non-positive tiles as 1.
    const uint8_t* corner = vertices.GetVertexAddress(2);
    ASSERT_NE(corner, nullptr);
    // Byte offsets within one vertex: 28 and 32 hold the atlas pair, 36 and 40 the corner pair,
    // whose second value is the Aspect of 2 from SetUp.
    EXPECT_FLOAT_EQ(FloatAt(corner, 28), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(corner, 32), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(corner, 36), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(corner, 40), 2.0f);
    const float birth = FloatAt(corner, 12);
    // The time is read after the set is built, so no birth may lie beyond it. With a lifetime of 1
    // second, two lifetimes reach back 2.0 seconds, and 1e-3 is left as slack.
    const double now = gGlobalTimer.GetGameTime().tonumber();
    EXPECT_LE(birth, now);
    EXPECT_GE(birth, now - 2.0 - 1e-3) << "births spread over the last two lifetimes";
    EXPECT_FLOAT_EQ(FloatAt(corner, 20), 1.0f) << "velocity y";

    const CPrimitiveRange& range = *t.GetHardwareRange();
    // Half of nine, rounded down, is 4 quads: 4 * 6 = 24 indices over 4 * 4 = 16 vertices,
    // although the buffer holds 36.
    EXPECT_EQ(range.GetElementCount(), 4 * 6);
    EXPECT_EQ(range.GetVertexCount(), 4 * 4);
    const uint16_t* indices = t.GetHardwareIndices()->GetIndices();
    ASSERT_NE(indices, nullptr);
    // Quad 3, counted from zero, starts at index 3 * 6 = 18 and at vertex 3 * 4 = 12. Its two
    // triangles share the diagonal from 12 to 14.
    const uint16_t fourth[6] = {12, 13, 14, 12, 14, 15};
    EXPECT_EQ(std::memcmp(indices + 18, fourth, sizeof(fourth)), 0);

    // A system with a hardware set keeps no ring of its own.
    CParticleSystemObject system;
    // The set must exist before the object is given its template here; a template without one
    // gives the object a ring of 11, as the last test shows.
    system.MakeDefaultName(&t);
    EXPECT_EQ(system.GetEmitter().GetCapacity(), 0);
}

TEST_F(ParticleHardwareSetTest, PointSpriteSetHoldsOne28ByteVertexPerParticle)
{
    AnimatingShaderNamed("SpriteParticles", true);
    // Replaces the quad shader named in SetUp. Both the shader's own answer and the rendering
    // feel's switch are set for sprites before the set is prepared.
    CTextProperty::AssignText(t.Hardware_shader, "SpriteParticles");
    m_feel.Point_sprites_enabled = 1;
    // The manager can still refuse with the switch on, and the test then has nothing to measure,
    // so it is skipped instead of failing.
    if (!gHardwareShaderManager.PointSpritesEnabled())
        GTEST_SKIP() << "the device offers no point sprites";
    t.PrepareHardwareSystem();
    ASSERT_TRUE(t.HasHardwareSet());
    EXPECT_TRUE(t.UsesPointSprites());
    EXPECT_EQ(t.GetHardwareVertices()->GetVertexSize(), CParticleSystemTemplate::kPointSpriteVertexBytes);
    // One vertex stands for a whole particle, so the same nine particles need 9 vertices instead
    // of 36. The range below covers all nine, where the quad range covers half.
    EXPECT_EQ(t.GetHardwareVertices()->GetVertexCount(), 9);
    EXPECT_EQ(t.GetHardwareRange()->GetKind(), PRIMITIVE_POINT_LIST);
    EXPECT_EQ(t.GetHardwareRange()->GetElementCount(), 9);
}

TEST_F(ParticleHardwareSetTest, MissingShadersFallBackToTheStandardOnesAndTheCpuPath)
{
    CTextProperty::AssignText(t.Hardware_shader, "NoSuchParticleShader");
    struct Case
    {
        int32_t lighting;
        int32_t standard;
    };
    // The fallback depends on lighting: 0 leads to standard shader 2, and 1 leads to standard
    // shader 0. The same template is prepared again for each case, so a repeated call must pick
    // its shader anew.
    for (const Case& c : {Case{0, 2}, Case{1, 0}})
    {
        t.Dynamic_lighting = c.lighting;
        t.PrepareHardwareSystem();
        EXPECT_EQ(t.GetHardwareShader(), gHardwareShaderManager.GetStandardShader(c.standard)) << c.lighting;
        EXPECT_FALSE(t.HasHardwareSet()) << "built-in shaders do not animate particles";
    }
    // With both switches off there is not even a fallback, and the shader is null; callers of
    // GetHardwareShader have to allow for that.
    m_feel.Enable_shaders_in_objects = 0;
    m_feel.Force_hardware_skinning = 0;
    t.PrepareHardwareSystem();
    EXPECT_EQ(t.GetHardwareShader(), nullptr);
}

TEST_F(ParticleHardwareSetTest, TheHardwareMaterialCarriesTheSystemsValues)
{
    t.Gravity[1] = -9.0f;
    t.Node_0 = 1;
    t.Particle_rotation_speed = 30.0f;
    t.Start_velocity_dumping = 0.5f;
    // Derived values are rebuilt after the properties change and before the set is prepared, so
    // that the block below reflects the new numbers.
    t.RebuildDerivedState();
    t.PrepareHardwareSystem();
    ASSERT_TRUE(t.HasHardwareSet());
    CParticleSystemObject system;
    system.MakeDefaultName(&t);
    system.AcquireRenderData();
    CMaterial* material = system.GetHardwareMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetShader(), t.GetHardwareShader());
    EXPECT_EQ(material->stream0, t.GetHardwareVertices());
    // A reference to the material's own array, not a copy. It belongs to this material and is not
    // used after the render data is reset further down.
    const float(&v)[ShaderParameterBlock::kVectors][4] = material->parameters.vectors;
    const float expected[10][4] = {
        {1.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, -9.0f, 0.0f, 0.0f},
        {-0.0001f, 0.33f - 0.0001f, 1.0f - 0.0001f, 2.0f - 0.0001f},
        {0.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
        {30.0f, 0.5f, 1.0f, 1.0f},
        {0.0f, 0.33f, 1.0f, 2.0f},
        {2.0f, 2.0f, 2.0f, 0.0f},
    };
    // The tolerance is a hundredth of the 0.0001 that separates row 2 from row 8, so a missing
    // offset would still be caught.
    for (int32_t i = 0; i < 10; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_NEAR(v[i][j], expected[i][j], 1e-6f) << i << "," << j;
    EXPECT_EQ(material->parameters.floats[0], 0.0f);

    // Attached to the camera: the wrap box's corner is the matrix, (life, box) vector 0.
    t.Attached_to_camera = 1;
    t.Camera_clip_box[0] = 4.0f;
    t.Camera_clip_box[1] = 6.0f;
    t.Camera_clip_box[2] = 8.0f;
    // Rebuilt as the object records it, so the render below draws with this material.
    system.ResetRenderData(true);
    // The pointer is fetched again because the reset may have replaced the material.
    material = system.GetHardwareMaterial();
    ASSERT_NE(material, nullptr);
    system.Render(CParticleSystemObject::kParticlePass, 0);
    ASSERT_NE(material->worldMatrix, nullptr);
    // The corner lies at minus half the box: a height of 6 gives -3. Vector 0 then reads (1, 4, 6,
    // 8), the lifetime followed by the three box sizes.
    EXPECT_FLOAT_EQ(material->worldMatrix->m[3][1], -3.0f);
    EXPECT_FLOAT_EQ(material->worldMatrix->m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(material->parameters.vectors[0][0], 1.0f);
    EXPECT_FLOAT_EQ(material->parameters.vectors[0][3], 8.0f);
}

// A valid shader without a vertex program (a shader of another language, or a built-in)
// cannot animate the set: the template keeps it for the CPU path's material and the object
// draws through its own ring.
class StillShader : public CHardwareShader
{
public:
    using CHardwareShader::CHardwareShader;
    bool IsValid() const override { return true; }
};

TEST_F(ParticleHardwareSetTest, AShaderThatCannotAnimateLeavesTheCpuPath)
{
    // Registered once for the whole run, for the same reason as in AnimatingShaderNamed.
    if (gHardwareShaderManager.GetShader("StillParticles", false, false) == nullptr)
        gHardwareShaderManager.Register("StillParticles", std::make_unique<StillShader>("StillParticles"));
    CTextProperty::AssignText(t.Hardware_shader, "StillParticles");
    t.PrepareHardwareSystem();
    EXPECT_FALSE(t.HasHardwareSet());
    // The named shader is kept, unlike a missing one, which is replaced by a standard shader.
    EXPECT_STREQ(t.GetHardwareShader()->GetName(), "StillParticles");
    CParticleSystemObject system;
    system.MakeDefaultName(&t);
    system.AcquireRenderData();
    EXPECT_EQ(system.GetHardwareMaterial(), nullptr);
    // The object now needs its own ring, with the same capacity of 11 that the quad test starts
    // from.
    EXPECT_EQ(system.GetEmitter().GetCapacity(), 11);
}
