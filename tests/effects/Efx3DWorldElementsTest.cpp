// The visualisation elements that work through the world: the particle element's
// "Generate" switch starting its emitter at the play time and clearing it, the sound
// element playing on its trigger (never in the extents pass nor under the no-sound draw
// filter bit), the light element's flags, ranges and fade, the spot light's cone, and
// their chunks read back from real bytes.
#include "../render/RecordingEngineCore.h"
#include "EffectKindsFixture.h"
#include "Efx3DChunkBytes.h"
#include "LightGridFixture.h"

#include "core/GlobalTimer.h"
#include "effects/Efx3DElement.h"
#include "effects/ParticleSystemTemplate.h"
#include "files/ChunkSaver.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/RenderQueue.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/BaseObject.h"
#include "scene/DrawFilter.h"
#include "sound/SoundStub.h"
#include "world/TerrainGridCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace e3b = efx3dchunkbytes;

namespace
{
// Plays single visualisation elements by hand, without a running effect, and checks what they
// leave behind in emitters, recorded sound calls, light sources, the light grid and the mesh
// pools. A test usually fills a parameter's Stored value, and Efx3DFrame evaluates it into Current
// and updates the element from that; tests that call UpdateElement directly must set Current or
// Fired themselves. Drawing is a separate step after the frames, and what it emits reaches the
// tests through sinks on the global pools. Chunk tests write an element to bytes, read them into a
// fresh one and, for some kinds, write again to compare. The fixtures put back or release the
// global draw filter and pools they change, so tests do not affect one another.
constexpr uint32_t kEfx3DNoSoundsBit = 0x200;

// One frame of a play: the play time set, the parameters evaluated, the element updated.
void Efx3DFrame(CEfx3DElement& element, double seconds, bool quiet, const Matrix& parent = Matrix::IDENTITY)
{
    // The order matters: evaluation works at this play time and fills the Current values and the
    // trigger's Fired state, which UpdateElement then acts on.
    element.PlayTime = CGameTime(seconds);
    element.EvaluateParameters(element.PlayTime);
    element.UpdateElement(parent, quiet);
}
} // namespace

// Keeps the global draw filter at zero during a test, so a bit left set elsewhere cannot silence
// the sound element, and restores the old value afterwards.
class Efx3DWorldElementsTest : public EffectKindsFixture
{
protected:
    void SetUp() override
    {
        EffectKindsFixture::SetUp();
        m_savedFilter = gDrawFilter;
        gDrawFilter = 0;
    }
    void TearDown() override
    {
        gDrawFilter = m_savedFilter;
        EffectKindsFixture::TearDown();
    }

    // Registers a small emitting template under the given name, so that an element's Name can
    // resolve to it. The registry owns the template; the returned pointer is borrowed.
    CParticleSystemTemplate* AddParticleTemplate(const char* name)
    {
        auto made = std::make_unique<CParticleSystemTemplate>(-1, name, nullptr);
        made->SetDefaults();
        made->Life_time = 2.0f;
        made->Spawning_rate = 10.0f;
        // Comes after the life time and spawning rate are set, so that the derived state is built
        // from these values and not from the defaults.
        made->RebuildDerivedState();
        made->SetLoaded(true);
        // The unique_ptr is empty after the move, so the template is fetched back through the
        // index that AddTemplate returned.
        return static_cast<CParticleSystemTemplate*>(
            templates->GetTemplate(templates->AddTemplate(std::move(made), -1)));
    }

private:
    uint32_t m_savedFilter = 0;
};

TEST_F(Efx3DWorldElementsTest, GenerateStartsTheEmitterAtThePlayTimeAndOffClearsIt)
{
    AddParticleTemplate("Sparks");
    CEfx3DParticle particle;
    particle.Name.Text = "Sparks";
    // Resolving the name builds the emitter but does not start it. Starting is left to the first
    // frame that sees Generate on.
    particle.Name.ResolveTemplate();
    CParticleEmitter* emitter = particle.Name.GetEmitter();
    ASSERT_NE(emitter, nullptr);
    EXPECT_GE(particle.Name.TemplateIndex, 0);
    EXPECT_FALSE(emitter->IsSpawning());

    // Generate is on by default while LastGenerate is still 0, so this first frame counts as
    // switching on and the spawning starts at 3.0, not at zero.
    Efx3DFrame(particle, 3.0, false);
    EXPECT_TRUE(emitter->IsSpawning());
    EXPECT_EQ(emitter->GetNextSpawnTime().GetTicks(), CGameTime(3.0).GetTicks());
    EXPECT_EQ(particle.LastGenerate, 1);

    // The emitter follows the play time; particles spawn as it is drawn.
    Efx3DFrame(particle, 4.0, false);
    EXPECT_EQ(emitter->GetCurrentTime().GetTicks(), CGameTime(4.0).GetTicks());
    // Updating only moves the emitter's clock. Spawn is called by hand here in place of a draw, to
    // fill in the second between 3.0 and 4.0.
    emitter->Spawn(Matrix::IDENTITY);
    EXPECT_GT(emitter->GetLiveCount(), 0);

    // Switching off does more than stop new particles: the live ones must go in the same frame.
    particle.Generate.Stored = 0;
    Efx3DFrame(particle, 4.5, false);
    EXPECT_FALSE(emitter->IsSpawning());
    EXPECT_EQ(emitter->GetLiveCount(), 0);
    EXPECT_EQ(particle.LastGenerate, 0);

    // Unchanged: nothing restarts.
    particle.Generate.Stored = 1;
    // Off to on again at 5.0 restarts the spawning there. At 6.0 Generate equals LastGenerate, and
    // nothing has been drawn in between, so the next spawn time must still be 5.0.
    Efx3DFrame(particle, 5.0, false);
    EXPECT_EQ(emitter->GetNextSpawnTime().GetTicks(), CGameTime(5.0).GetTicks());
    Efx3DFrame(particle, 6.0, false);
    EXPECT_EQ(emitter->GetNextSpawnTime().GetTicks(), CGameTime(5.0).GetTicks());

    // The box is the template's default one, in the element's own frame, drawn or not.
    const float far[3] = {100.0f, 0.0f, 0.0f};
    particle.Position.Stored[0] = far[0];
    // No frame follows that would evaluate Stored, so the current position is set directly as
    // well. A box wrongly taken into the parent's frame would be shifted by 100 in x and fail the
    // comparison below.
    particle.Position.SetVectorValue(far);
    particle.DrawElement(Matrix::IDENTITY, false, 1.0f);
    const CBoundingBox expected = particle.Name.GetParticleTemplate()->GetDefaultBoundingBox();
    EXPECT_FLOAT_EQ(particle.Box.min.x, expected.min.x);
    EXPECT_FLOAT_EQ(particle.Box.max.y, expected.max.y);
}

// A name that matches no template must not break the update or the draw, since both are called
// with a null emitter. LastGenerate stays 0 although Generate is on, because there was nothing to
// start.
TEST_F(Efx3DWorldElementsTest, AParticleElementWithoutItsTemplateStaysInert)
{
    CEfx3DParticle particle;
    particle.Name.Text = "Nothing";
    particle.Name.ResolveTemplate();
    EXPECT_EQ(particle.Name.GetEmitter(), nullptr);
    EXPECT_EQ(particle.Name.TemplateIndex, -1);
    Efx3DFrame(particle, 1.0, false);
    particle.DrawElement(Matrix::IDENTITY, true, 1.0f);
    // Without a template to ask, the box still has an extent, reaching 50 in x.
    EXPECT_FLOAT_EQ(particle.Box.max.x, 50.0f);
    EXPECT_EQ(particle.LastGenerate, 0);
}

TEST_F(Efx3DWorldElementsTest, AReadParticleElementFindsItsTemplateAndTakesTheStoredGenerateState)
{
    AddParticleTemplate("Sparks");
    CEfx3DParticle written;
    written.Name.Text = "Sparks";
    std::vector<uint8_t> bytes = e3b::WriteEfx3DElement(written);

    CEfx3DParticle read;
    e3b::ReadEfx3DElement(read, bytes);
    EXPECT_EQ(read.Name.Text, "Sparks");
    ASSERT_NE(read.Name.GetEmitter(), nullptr);
    // No frame has run yet, so this 1 comes from the read itself. The copy below starts at 0
    // instead, so its first frame with Generate on still counts as switching on.
    EXPECT_EQ(read.LastGenerate, 1);
    // Writing the read element again must give the same bytes, which catches a field that is lost
    // or altered on the way.
    EXPECT_EQ(e3b::WriteEfx3DElement(read), bytes);

    // A copy builds its own emitter; the extents pass reset rebuilds it.
    CEfx3DParticle copy;
    copy.CopyElementFrom(read);
    ASSERT_NE(copy.Name.GetEmitter(), nullptr);
    // A shared emitter would mix the particles and the clock of two elements.
    EXPECT_NE(copy.Name.GetEmitter(), read.Name.GetEmitter());
    EXPECT_EQ(copy.LastGenerate, 0);
    copy.ResetParameters();
    EXPECT_NE(copy.Name.GetEmitter(), nullptr);
}

TEST_F(Efx3DWorldElementsTest, TheSoundPlaysWhenItsTriggerFiresButNotWhenQuietOrFiltered)
{
    CEfx3DSound element;
    element.Name.Text = "boom.wav";
    element.Volume.Stored = 0.5f;
    element.PlaySound.Controller = EFX3D_CONTROLLER_KEYED;
    element.PlaySound.AddKey(0, 0.5f, 1.0f);
    element.PlaySound.AddKey(0, 1.5f, 1.0f);
    // The frames run from 0.05 to 2.05 in steps of 0.1, so no frame falls on a key. The key at 0.5
    // is passed between 0.45 and 0.55 and the one at 1.5 between 1.45 and 1.55, which makes two
    // plays and not one for every later frame.
    for (int32_t frame = 0; frame <= 20; ++frame)
        Efx3DFrame(element, frame * 0.1 + 0.05, false);
    ASSERT_EQ(sound.played.size(), 2u);
    // The element has no owner, so the sound is played flat (2d=1) and without a stub. The volume
    // is the stored 0.5.
    EXPECT_EQ(sound.played[0], "boom.wav loop=0 2d=1 volume=0.50 freq=0.00 time=1 channel=-1 stub=0");

    // The extents pass: the trigger fires, but nothing plays and the trigger stays fired.
    sound.played.clear();
    // Play time goes back to 0.05 for the next run, so the trigger is reset first and can pass
    // both keys again.
    element.ResetParameters();
    for (int32_t frame = 0; frame <= 20; ++frame)
        Efx3DFrame(element, frame * 0.1 + 0.05, true);
    EXPECT_TRUE(sound.played.empty());
    // This tells the quiet pass from the filtered one below: a quiet update leaves Fired alone,
    // while a filtered update resets it to 0 just as if the sound had played.
    EXPECT_EQ(element.PlaySound.Fired, 1);

    // Under the draw-filter bit the trigger is used up without a sound.
    element.ResetParameters();
    gDrawFilter = kEfx3DNoSoundsBit;
    for (int32_t frame = 0; frame <= 20; ++frame)
        Efx3DFrame(element, frame * 0.1 + 0.05, false);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(element.PlaySound.Fired, 0);

    // Without a wave name nothing plays.
    gDrawFilter = 0;
    element.ResetParameters();
    element.Name.Text.clear();
    for (int32_t frame = 0; frame <= 20; ++frame)
        Efx3DFrame(element, frame * 0.1 + 0.05, false);
    EXPECT_TRUE(sound.played.empty());
}

// With an owner the sound is positional. The stub that carries place and range hangs on the owning
// effect element, not on the sound element.
TEST_F(Efx3DWorldElementsTest, ASoundOfAPlayPlacesThePlaysStubAtTheElement)
{
    CEffectElement owner;
    CEfx3DSound element;
    element.Owner = &owner;
    element.Name.Text = "boom.wav";
    // The trigger, ranges and position are given as current values because UpdateElement is called
    // without an evaluation, which would overwrite them from Stored.
    element.PlaySound.Fired = 1;
    element.SoundRange.Current = 120.0f;
    element.SoundSmallRange.Current = 12.0f;
    const float position[3] = {1.0f, 2.0f, 3.0f};
    element.Position.SetVectorValue(position);
    element.UpdateElement(LoadTranslation(10.0f, 0.0f, 0.0f), false);
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_NE(sound.played[0].find("2d=0"), std::string::npos);
    CSoundStub* stub = owner.SoundStub;
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(sound.lastStub, stub);
    EXPECT_FLOAT_EQ(stub->Range.load(), 120.0f);
    EXPECT_FLOAT_EQ(stub->SmallRangePercent.load(), 12.0f);
    const CVector3 at = stub->GetPosition();
    // The stub stands at the element's position taken through the parent matrix: x is 1 + 10 = 11,
    // while z stays 3 because the parent moves x only.
    EXPECT_FLOAT_EQ(at.x, 11.0f);
    EXPECT_FLOAT_EQ(at.z, 3.0f);
}

TEST_F(Efx3DWorldElementsTest, ASoundElementReadRegistersItsWaveAndPreloadsIt)
{
    CEfx3DSound written;
    written.Name.Text = "boom.wav";
    std::vector<uint8_t> bytes = e3b::WriteEfx3DElement(written);
    CEfx3DSound read;
    e3b::ReadEfx3DElement(read, bytes);
    EXPECT_EQ(read.Name.Text, "boom.wav");
    // Reading alone registers the wave, once and as a 3d sound. The explicit preload registers it
    // again, which brings the count to 2.
    ASSERT_EQ(sound.registered.size(), 1u);
    EXPECT_EQ(sound.registered[0], "boom.wav 3d");
    read.PreloadElementResources();
    EXPECT_EQ(sound.registered.size(), 2u);

    // A name that leaves the sound folder is dropped: nothing registers, preloads or plays.
    sound.registered.clear();
    CEfx3DSound escaping;
    escaping.Name.Text = "..\\..\\secret.wav";
    std::vector<uint8_t> escapingBytes = e3b::WriteEfx3DElement(escaping);
    CEfx3DSound refused;
    e3b::ReadEfx3DElement(refused, escapingBytes);
    EXPECT_TRUE(refused.Name.Text.empty());
    refused.PreloadElementResources();
    // The trigger is fired by hand, so the missing name is what keeps the update silent.
    refused.PlaySound.Fired = 1;
    refused.UpdateElement(Matrix::IDENTITY, false);
    EXPECT_TRUE(sound.registered.empty());
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(Efx3DWorldElementsTest, ALightTakesItsFlagsRangesAndTheAttachedObjectsFade)
{
    // One setting of the three switches, with the flag bits they must produce.
    struct Case
    {
        bool dynamic;
        bool characters;
        bool shadow;
        uint8_t flags;
    };
    const Case cases[] = {
        {true, true, false, LIGHT_DYNAMIC | LIGHT_AFFECTS_CHARACTERS},
        {false, false, true, LIGHT_CASTS_DYNAMIC_SHADOWS},
        {false, false, false, 0},
    };
    for (const Case& c : cases)
    {
        CEfx3DLight light;
        // Starts with the dynamic and shadow bits set and the characters bit clear, so both
        // setting and clearing are covered. The first case must add the characters bit and drop
        // the shadow bit; the last must drop both preset bits and leave LIGHT_ON and
        // LIGHT_SPECULAR.
        light.Light.flags = LIGHT_ON | LIGHT_SPECULAR | LIGHT_DYNAMIC | LIGHT_CASTS_DYNAMIC_SHADOWS;
        light.DynamicLight.Stored = c.dynamic;
        light.AffectsCharacters.Stored = c.characters;
        light.CastsDynamicShadow.Stored = c.shadow;
        Efx3DFrame(light, 0.0, false);
        // The other bits are kept.
        EXPECT_EQ(light.Light.flags, c.flags | LIGHT_ON | LIGHT_SPECULAR)
            << c.dynamic << c.characters << c.shadow;
    }

    CEfx3DLight light;
    // The falloffs are given with the start larger than the end. The light must still come out
    // with the near range 10 below the far range 40.
    light.StartFalloff.Stored = 40.0f;
    light.EndFalloff.Stored = 10.0f;
    light.Color.Stored[0] = 1.0f;
    light.Color.Stored[1] = 0.0f;
    light.Color.Stored[2] = 0.0f;
    light.Color.Stored[3] = 0.2f;
    light.Position.Stored[1] = 7.0f;
    Efx3DFrame(light, 0.0, false, LoadTranslation(0.0f, 0.0f, 5.0f));
    EXPECT_FLOAT_EQ(light.Light.nearRange, 10.0f);
    EXPECT_FLOAT_EQ(light.Light.farRange, 40.0f);
    // The stored alpha of 0.2 is replaced by 1 during the frame, so a point light's alpha does not
    // dim it. The spot light differs and keeps its own alpha.
    EXPECT_FLOAT_EQ(light.Color.Current[3], 1.0f);
    EXPECT_FLOAT_EQ(light.Light.color[0], 1.0f);
    EXPECT_FLOAT_EQ(light.Light.color[1], 0.0f);
    EXPECT_FLOAT_EQ(light.Light.color[3], 1.0f);
    // The y comes from the element's position and the z from the parent matrix, so both must be
    // combined.
    EXPECT_FLOAT_EQ(light.Light.position[1], 7.0f);
    EXPECT_FLOAT_EQ(light.Light.position[2], 5.0f);

    // In a play whose effect is attached to a half-faded object.
    CBaseObject source;
    // The blend goes from 0.5 to 0.5 and its duration is long over, so the fade does not depend on
    // when in the frame it is read.
    source.blend[0].active = 1;
    source.blend[0].start = gGlobalTimer.GetGameTime() - 100.0f;
    source.blend[0].duration = 1.0f;
    source.blend[0].from = 0.5f;
    source.blend[0].target = 0.5f;
    // The expected fade is asked of the object itself. The two asserts keep it strictly between 0
    // and 1, otherwise a light that ignored the fade or went black could pass.
    const float fade = source.GetBlendValue(2);
    ASSERT_GT(fade, 0.0f);
    ASSERT_LT(fade, 1.0f);
    effect.SetParticipants(&source, nullptr, nullptr);
    CEffectElement owner;
    // The light finds the faded object by way of its owner, the owner's effect and that effect's
    // first participant, so the whole chain has to be linked.
    owner.Owner = &effect;
    light.Owner = &owner;
    Efx3DFrame(light, 0.0, false);
    // The red and the alpha were both 1 before, so after scaling each equals the fade itself.
    EXPECT_FLOAT_EQ(light.Light.color[0], fade);
    EXPECT_FLOAT_EQ(light.Light.color[3], fade);
    // The effect outlives this test body but the source object is a local, so the pointer is taken
    // back before the object goes.
    effect.SetParticipants(nullptr, nullptr, nullptr);

    // Turned off, the light keeps what it had.
    light.TurnedOn.Stored = 0;
    light.Color.Stored[1] = 1.0f;
    Efx3DFrame(light, 0.0, false);
    EXPECT_FLOAT_EQ(light.Light.color[1], 0.0f);
}

TEST_F(Efx3DWorldElementsTest, ASpotLightTakesItsConeAndColourAndKeepsItsDynamicFlag)
{
    CEfx3DSpotLight spot;
    spot.Color.Stored[3] = 0.25f;
    spot.SpreadAngle.Stored = 15.0f;
    spot.SpotExponent.Stored = 4.0f;
    const float turn[3] = {0.0f, 90.0f, 0.0f};
    spot.Rotation.Stored[1] = turn[1];
    Efx3DFrame(spot, 0.0, false);
    EXPECT_FLOAT_EQ(spot.Light.spotCutoff, 15.0f);
    EXPECT_FLOAT_EQ(spot.Light.spotExponent, 4.0f);
    EXPECT_FLOAT_EQ(spot.Light.color[3], 0.25f);
    // The ranges were not set here, so 10 and 40 come from the element's defaults. The dynamic bit
    // checked below is likewise there without being asked for.
    EXPECT_FLOAT_EQ(spot.Light.nearRange, 10.0f);
    EXPECT_FLOAT_EQ(spot.Light.farRange, 40.0f);
    EXPECT_EQ(spot.Light.flags & LIGHT_DYNAMIC, LIGHT_DYNAMIC);
    // The z row of a quarter turn about y points along x.
    EXPECT_NEAR(std::fabs(spot.Light.direction[0]), 1.0f, 1e-5f);
    EXPECT_NEAR(spot.Light.direction[2], 0.0f, 1e-5f);

    std::vector<uint8_t> bytes = e3b::WriteEfx3DElement(spot);
    CEfx3DSpotLight read;
    e3b::ReadEfx3DElement(read, bytes);
    // No frame has been run on the read element, so reading must fill the current value as well as
    // the stored one.
    EXPECT_FLOAT_EQ(read.SpreadAngle.Current, 15.0f);
    EXPECT_EQ(e3b::WriteEfx3DElement(read), bytes);
}

namespace efx3dworlddraw
{
// What the pools were asked to draw: vertex format, bytes and colour.
class Efx3DCapture : public IMeshDataPoolSink
{
public:
    // A copy of one drawn object, which stays valid after the pool reuses or releases its memory.
    struct Object
    {
        int32_t format;
        std::vector<uint8_t> vertices;
        Vector colour;
    };
    void OnObject(const MeshDataPoolObject& object) override
    {
        // The colour is taken from the first parameter vector of the material at the moment of
        // drawing, because the material may be changed later.
        const float* c = object.material->parameters.vectors[0];
        objects.push_back({object.format,
                           std::vector<uint8_t>(object.vertices, object.vertices + object.vertexBytes),
                           Vector(c[0], c[1], c[2], c[3])});
    }
    std::vector<Object> objects;
};
} // namespace efx3dworlddraw

using efx3dworlddraw::Efx3DCapture;

// Adds the drawing side: started engine core, both global pools configured, and a sink on each
// that records what is drawn.
class Efx3DWorldDrawTest : public Efx3DWorldElementsTest
{
protected:
    void SetUp() override
    {
        Efx3DWorldElementsTest::SetUp();
        ASSERT_TRUE(m_core.IsStarted());
        ASSERT_TRUE(gMeshDataPool.Configure(1 << 16, 64));
        ASSERT_TRUE(gParticleDataPool.Configure(1 << 16, 16));
        gMeshDataPool.SetSink(&shapes);
        gParticleDataPool.SetSink(&particles);
        ClearRenderQueue();
    }
    void TearDown() override
    {
        // The queue is emptied while the pools still exist. The sinks are members of this fixture
        // and the pools are global, so they are detached before the fixture goes.
        ClearRenderQueue();
        gMeshDataPool.SetSink(nullptr);
        gParticleDataPool.SetSink(nullptr);
        gMeshDataPool.Release();
        gParticleDataPool.Release();
        Efx3DWorldElementsTest::TearDown();
    }

    RecordingEngineCore m_core;
    Efx3DCapture shapes;
    Efx3DCapture particles;
};

TEST_F(Efx3DWorldDrawTest, AParticleElementDrawsItsEmitterAtTheElementOnlyWhenDrawing)
{
    AddParticleTemplate("Sparks");
    CEfx3DParticle particle;
    particle.Name.Text = "Sparks";
    particle.Name.ResolveTemplate();
    const float position[3] = {0.0f, 0.0f, 3.0f};
    std::copy(position, position + 3, particle.Position.Stored);
    const Matrix parent = LoadTranslation(40.0f, 0.0f, 0.0f);
    // The first frame switches the emitter on at 1.0 and the second moves its clock to 1.5, so
    // half a second of particles is due when drawing starts.
    Efx3DFrame(particle, 1.0, false, parent);
    Efx3DFrame(particle, 1.5, false, parent);

    // A draw call with drawing off must not even spawn the particles that are due. The same call
    // with drawing on, below, both spawns and submits them.
    particle.DrawElement(parent, false, 1.0f);
    EXPECT_TRUE(particles.objects.empty());
    EXPECT_EQ(particle.Name.GetEmitter()->GetLiveCount(), 0);

    particle.DrawElement(parent, true, 1.0f);
    ASSERT_FALSE(particles.objects.empty());
    EXPECT_GT(particle.Name.GetEmitter()->GetLiveCount(), 0);
    // The particles are drawn in the element's frame: x from the play's matrix, z from the
    // element's position.
    // The particles start at the element (x from the play's matrix, z from the element),
    // the first of them too: none comes from the world origin.
    const Efx3DCapture::Object& drawn = particles.objects[0];
    ASSERT_EQ(drawn.format & VERTEX_POSITION, VERTEX_POSITION);
    // The loop walks the vertex bytes in steps of 16 and reads the three position floats at the
    // start of each step.
    const size_t stride = 16;
    ASSERT_GE(drawn.vertices.size(), stride);
    for (size_t at = 0; at + stride <= drawn.vertices.size(); at += stride)
    {
        float point[3];
        std::memcpy(point, drawn.vertices.data() + at, sizeof(point));
        // The tolerance leaves room for the particles' spread and size. In x it accepts 25 to 55,
        // so a particle left at the world origin fails; in z the range includes 0 and could not
        // show that alone.
        EXPECT_NEAR(point[0], 40.0f, 15.0f) << at / stride;
        EXPECT_NEAR(point[2], 3.0f, 15.0f) << at / stride;
    }
}

TEST_F(Efx3DWorldDrawTest, ALightDrawsItsMarkersWhenAskedOrHighlighted)
{
    struct Case
    {
        bool draw;
        bool drawLight;
        bool highlighted;
        bool turnedOn;
        size_t shapes;
    };
    // The three shapes appear when drawing is on, the light is turned on, and it is either asked
    // for with DrawLight or highlighted. Each of the three empty cases lacks one of these
    // conditions.
    const Case cases[] = {
        {true, true, false, true, 3},  {true, false, false, true, 0}, {true, false, true, true, 3},
        {false, true, false, true, 0}, {true, true, false, false, 0},
    };
    for (const Case& c : cases)
    {
        CEfx3DLight light;
        light.Color.Stored[1] = 0.5f;
        light.StartFalloff.Stored = 2.0f;
        light.EndFalloff.Stored = 12.0f;
        light.DrawLight.Stored = c.drawLight;
        light.Highlighted = c.highlighted;
        Efx3DFrame(light, 0.0, false);
        // Set after the frame, since evaluating would overwrite Current from Stored. The light has
        // therefore been updated as lit and only the draw sees it turned off.
        light.TurnedOn.Current = c.turnedOn;
        shapes.objects.clear();
        light.DrawElement(Matrix::IDENTITY, c.draw, 1.0f);
        ASSERT_EQ(shapes.objects.size(), c.shapes) << c.draw << c.drawLight << c.highlighted << c.turnedOn;
        if (c.shapes == 0)
            continue;
        // The cross in the light's colour, the far sphere dimmed to 0.8.
        EXPECT_FLOAT_EQ(shapes.objects[0].colour.y, 0.5f);
        // The stored green of 0.5 times 0.8 gives 0.4, and the alpha of 1 becomes 0.8. The third
        // shape below has a red of 1, so it is not dimmed this way.
        EXPECT_FLOAT_EQ(shapes.objects[1].colour.y, 0.4f);
        EXPECT_FLOAT_EQ(shapes.objects[1].colour.w, 0.8f);
        EXPECT_FLOAT_EQ(shapes.objects[2].colour.x, 1.0f);
    }

    // The spot light draws nothing.
    CEfx3DSpotLight spot;
    Efx3DFrame(spot, 0.0, false);
    shapes.objects.clear();
    spot.DrawElement(Matrix::IDENTITY, true, 1.0f);
    EXPECT_TRUE(shapes.objects.empty());
}

TEST_F(Efx3DWorldDrawTest, TextureParametersHoldTheirTextureWithTheClampOfTheirKind)
{
    CTextureManager* saved = gTextureManager;
    auto textures = std::make_unique<CTextureManager>();
    // The elements reach the texture manager through this global, so a private one is put in its
    // place for the test.
    gTextureManager = textures.get();
    textures->RegisterSystemTextures();
    {
        CEfx3DRectangle rectangle;
        CEfx3DCylinder cylinder;
        rectangle.Texture.Name = "ring.tga";
        cylinder.Texture.Name = "band.tga";
        std::vector<uint8_t> rectangleBytes = e3b::WriteEfx3DElement(rectangle);
        std::vector<uint8_t> cylinderBytes = e3b::WriteEfx3DElement(cylinder);

        CEfx3DRectangle readRectangle;
        CEfx3DCylinder readCylinder;
        e3b::ReadEfx3DElement(readRectangle, rectangleBytes);
        e3b::ReadEfx3DElement(readCylinder, cylinderBytes);
        EXPECT_EQ(readRectangle.Texture.Name, "ring.tga");
        // A picture that is not there draws with the dummy texture, under its own entry.
        const int32_t ring = textures->FindTextureOfKind("ring.tga", TEXTURE_KIND_OBJECT);
        const int32_t band = textures->FindTextureOfKind("band.tga", TEXTURE_KIND_OBJECT);
        // Index 0 stands for holding no texture, as the refused name below shows, and -1 for a
        // name that was not found, so a real entry must be above 0.
        ASSERT_GT(ring, 0);
        ASSERT_GT(band, 0);
        EXPECT_EQ(readRectangle.Texture.TextureIndex, ring);
        // The rectangle's texture is clamped in x and the cylinder's is not, although both are
        // read in the same way.
        EXPECT_EQ(textures->GetTexture(ring)->GetOptions() & TEXTURE_OPTION_CLAMP_X, TEXTURE_OPTION_CLAMP_X);
        EXPECT_EQ(textures->GetTexture(band)->GetOptions() & TEXTURE_OPTION_CLAMP_X, 0);

        // A copy holds the texture for itself.
        CEfx3DRectangle copy;
        copy.CopyElementFrom(readRectangle);
        EXPECT_EQ(copy.Texture.TextureIndex, ring);
        EXPECT_EQ(copy.Texture.Name, "ring.tga");

        // A name that leaves its folder is refused (logged) and holds nothing.
        CEfx3DRectangle escaping;
        escaping.Texture.Name = "..\\..\\secret.tga";
        std::vector<uint8_t> escapingBytes = e3b::WriteEfx3DElement(escaping);
        CEfx3DRectangle readEscaping;
        e3b::ReadEfx3DElement(readEscaping, escapingBytes);
        EXPECT_EQ(readEscaping.Texture.TextureIndex, 0);
        EXPECT_EQ(textures->FindTexture("..\\..\\secret.tga"), -1);
    }
    // The elements went out of scope just above, so they are gone before the manager they took
    // their textures from shuts down.
    textures->Shutdown();
    gTextureManager = saved;
}

class Efx3DLightGridTest : public LightGridFixture
{
protected:
    // How many times the cell lists the light.
    int32_t Listed(int32_t x, int32_t z, const CLightSource* light)
    {
        // The cell is looked up with false and may come back null, which counts as no listing.
        CTerrainGridCell* cell = Terrain().GetGridCell(x, z, false);
        int32_t count = 0;
        for (int32_t i = 0; cell != nullptr && i < cell->lights.GetCount(); ++i)
            count += cell->lights[i] == light ? 1 : 0;
        // A count rather than a yes or no, so that a light entered twice is noticed.
        return count;
    }
};

TEST_F(Efx3DLightGridTest, PlayedLightsEnterTheGridUntilDestroyedAndLibraryLightsNever)
{
    for (const int32_t kind : {EFX3D_LIGHT, EFX3D_SPOT_LIGHT})
    {
        std::unique_ptr<CEfx3DElement> element = CreateEfx3DElement(kind);
        // Points into the element. After the reset below it is only compared with the grid's
        // entries, not followed.
        const CLightSource* light = kind == EFX3D_LIGHT ? &static_cast<CEfx3DLight&>(*element).Light
                                                        : &static_cast<CEfx3DSpotLight&>(*element).Light;
        // A position of 5 in x and z lies inside grid cell (0, 0), the one the checks look at.
        element->Position.Stored[0] = 5.0f;
        element->Position.Stored[2] = 5.0f;
        // The extents pass of a library visualisation.
        Efx3DFrame(*element, 0.0, true);
        EXPECT_EQ(Listed(0, 0, light), 0) << kind;
        // The -1 marks a light that has no place in the grid.
        EXPECT_EQ(light->gridRange[0], -1) << kind;

        // Same play time as the quiet frame, so the quiet flag alone decides whether the light
        // enters the grid. The frame after it must not list the light a second time.
        Efx3DFrame(*element, 0.0, false);
        EXPECT_EQ(Listed(0, 0, light), 1) << kind;
        Efx3DFrame(*element, 0.5, false);
        EXPECT_EQ(Listed(0, 0, light), 1) << kind;

        // Destroying the element must take its light out of the cell, or the grid would keep a
        // pointer to freed memory.
        element.reset();
        EXPECT_EQ(Listed(0, 0, light), 0) << kind;
    }
}
