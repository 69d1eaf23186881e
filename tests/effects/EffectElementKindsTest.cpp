// The element kinds of the effect lists, driven directly: the kind table, the sound's
// material blocks and delayed play, the particle element's spawning and end, the mesh
// element's template look-up, the billboard copy, the flare's stop on attack, the
// knock-stars ring and its guard against counts without a step, and names from lists that
// try to leave their folder.
#include "BillboardTestBench.h"
#include "EffectKindsFixture.h"

#include "effects/BillboardSystemTemplate.h"
#include "effects/EffectLineElements.h"
#include "effects/EffectWorldElements.h"
#include "effects/ParticleSystemTemplate.h"
#include "mesh/MeshTemplate.h"
#include "render/TextureManager.h"
#include "scene/BaseObject.h"
#include "sound/SoundStub.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace
{
double SecondsAfter(const CGameTime& time, double start)
{
    return time.TimeDifference(CGameTime(start));
}
} // namespace

class EffectElementKindsTest : public EffectKindsFixture
{
protected:
    CParticleSystemTemplate* AddParticleTemplate(const char* name, float lifeTime)
    {
        auto made = NewTemplate<CParticleSystemTemplate>(name);
        made->Life_time = lifeTime;
        made->Spawning_rate = 10.0f;
        made->RebuildDerivedState();
        return static_cast<CParticleSystemTemplate*>(templates->GetTemplate(AddLoaded(std::move(made))));
    }
    // A template with its defaults, as the manager makes one for a template file.
    template <typename Template> static std::unique_ptr<Template> NewTemplate(const char* name)
    {
        auto made = std::make_unique<Template>(-1, name, nullptr);
        made->SetDefaults();
        return made;
    }
    // Entered ready for use, as a template file gives once read.
    int32_t AddLoaded(std::unique_ptr<CBaseTemplate> made)
    {
        made->SetLoaded(true);
        return templates->AddTemplate(std::move(made), -1);
    }
};

TEST_F(EffectElementKindsTest, TheKindTableKnowsItsKindsInAnyCaseWithTheirDurations)
{
    struct Case
    {
        const char* name;
        double duration;
        bool loads;
        const std::type_info& type;
    };
    const Case cases[] = {
        {"mesh", kEffectEndless, true, typeid(CMeshEffectElement)},
        {"SOUND", 0.05, true, typeid(CSoundEffectElement)},
        {"Flare", kEffectEndless, true, typeid(CFlareEffectElement)},
        {"particle", kEffectEndless, true, typeid(CParticleEffectElement)},
        {"billBoard", kEffectEndless, true, typeid(CBillboardEffectElement)},
        {"flash-screen", kEffectEndless, false, typeid(CFlashScreenEffectElement)},
        {"Knock-Stars", kEffectEndless, false, typeid(CKnockStarsEffectElement)},
        {"Sword-Line", kEffectEndless, true, typeid(CEffectElementSwordLine)},
        {"bullet-line", kEffectEndless, true, typeid(CEffectElementBulletLine)},
        {"PARTICLE-LINE", kEffectEndless, true, typeid(CEffectElementParticleLine)},
        {"light", kEffectEndless, false, typeid(CEffectElementLight)},
        {"Hit-Mark", 0.05, true, typeid(CEffectElementHitMark)},
        {"quake", kEffectEndless, false, typeid(CEffectElementQuake)},
        {"shock-camera", kEffectEndless, false, typeid(CEffectElementShockCamera)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CEffectKindInfo* kind = FindEffectKind(c.name);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind->duration, c.duration);
        EXPECT_EQ(kind->loadResources != nullptr, c.loads);
        std::unique_ptr<CEffectElement> element(kind->make());
        EXPECT_EQ(typeid(*element), c.type);
    }
    for (const char* unknown : {"lights", "no-commons", "meshes", "", "sound "})
        EXPECT_EQ(FindEffectKind(unknown), nullptr) << unknown;
    EXPECT_EQ(FindEffectKind(nullptr), nullptr);
}

// The block of the effect's own material throws away the waves before it; a "Default" block
// serves every other material, in either order.
TEST_F(EffectElementKindsTest, ASoundPlaysAWaveOfTheEffectsMaterialElseADefaultOne)
{
    const char* const metalFirst =
        "material \"Metal\" wave \"metal.wav\" material \"Default\" wave \"default.wav\"";
    const char* const defaultFirst =
        "material \"Default\" wave \"default.wav\" material \"Metal\" wave \"metal.wav\"";
    struct Case
    {
        int32_t material;
        const char* text;
        const char* wave;
    };
    const Case cases[] = {
        {0, metalFirst, "metal.wav"},
        {0, defaultFirst, "metal.wav"},
        {1, metalFirst, "default.wav"},
        {1, defaultFirst, "default.wav"},
        {-1, metalFirst, "default.wav"},
        // Copper is redirected to its parent, Metal.
        {3, defaultFirst, "metal.wav"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.material) + " " + c.text);
        effect.Material = c.material;
        sound.played.clear();
        auto* element = Make<CSoundEffectElement>("sound", c.text);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->GetCandidates().size(), 1u);
        ASSERT_EQ(sound.played.size(), 1u);
        EXPECT_EQ(sound.played[0],
                  std::string(c.wave) + " loop=0 2d=0 volume=1.00 freq=0.00 time=1 channel=-1 stub=1");
        EXPECT_NEAR(SecondsAfter(element->EndTime, 100.0), 0.5, 1e-6);
        EXPECT_FALSE(element->IsDrawable());
    }
    // The stub hears as far as the item says.
    effect.Material = 2;
    sound.played.clear();
    Make<CSoundEffectElement>("sound", "wave \"glass.wav\" range 50 small-range 3 wave2d true volume 0.25");
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(sound.played[0], "glass.wav loop=0 2d=1 volume=0.25 freq=0.00 time=1 channel=-1 stub=1");
    ASSERT_NE(sound.lastStub, nullptr);
    EXPECT_EQ(sound.lastStub->Range.load(), 50.0f);
    EXPECT_EQ(sound.lastStub->SmallRangePercent.load(), 3.0f);

    // No wave for the material: nothing plays, and the element still ends.
    sound.played.clear();
    auto* silent = Make<CSoundEffectElement>("sound", "material \"Glass\" wave \"glass.wav\"");
    effect.Material = 0;
    auto* other = Make<CSoundEffectElement>("sound", "material \"Glass\" wave \"glass.wav\"");
    EXPECT_EQ(silent->GetCandidates().size(), 1u);
    EXPECT_TRUE(other->GetCandidates().empty());
    EXPECT_EQ(sound.played.size(), 1u);
}

TEST_F(EffectElementKindsTest, ADelayedSoundPlaysWhenItRunsUnlessAnEventCancelsIt)
{
    auto* late = Make<CSoundEffectElement>("sound", "delay 0.5 wave \"late.wav\" loop true");
    auto* cancelled = Make<CSoundEffectElement>("sound", "delay 0.5 wave \"never.wav\"");
    EXPECT_TRUE(late->PlayLater);
    EXPECT_TRUE(sound.played.empty());
    cancelled->OnEndEvent(CGameTime(100.2), cancelled->EndEventId + 1);

    for (CEffectElement* element :
         {static_cast<CEffectElement*>(late), static_cast<CEffectElement*>(cancelled)})
        element->Update(&effect, CGameTime(100.2));
    EXPECT_TRUE(sound.played.empty());
    for (CEffectElement* element :
         {static_cast<CEffectElement*>(late), static_cast<CEffectElement*>(cancelled)})
        element->Update(&effect, CGameTime(100.5));
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(sound.played[0].rfind("late.wav loop=1", 0), 0u) << sound.played[0];
    // The half second runs from the end of the delay.
    EXPECT_NEAR(SecondsAfter(late->EndTime, 100.0), 1.0, 1e-6);

    // Finishing cuts only a looping sound.
    late->Finish(CGameTime(100.7));
    EXPECT_EQ(sound.stopped, std::vector<int32_t>{late->PlayId});
    EXPECT_NEAR(SecondsAfter(late->EndTime, 100.0), 0.7, 1e-6);
    const CGameTime before = cancelled->EndTime;
    cancelled->Finish(CGameTime(100.6));
    EXPECT_EQ(cancelled->EndTime, before);
    EXPECT_EQ(sound.stopped.size(), 1u);
}

// "life" 2 on a template living 3 s: spawning for 2 s from the end of the delay, the
// element ending 3 s later, when the last particles have died.
TEST_F(EffectElementKindsTest, AParticleElementSpawnsForItsLifeAndEndsWhenItsParticlesHaveDied)
{
    AddParticleTemplate("Sparks", 3.0f);
    struct Case
    {
        const char* text;
        double running;
        double spawningEnds;
        double end;
    };
    const Case cases[] = {
        {"name \"Sparks\" life 2", 100.0, 102.0, 105.0},
        {"life 2 delay 0.5 name \"Sparks\"", 100.5, 102.5, 105.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto* element = Make<CParticleEffectElement>("particle", c.text);
        ASSERT_NE(element->GetParticleTemplate(), nullptr);
        EXPECT_EQ(element->GetEmitter().GetTemplate(), element->GetParticleTemplate());
        element->Update(&effect, CGameTime(c.running));
        EXPECT_EQ(element->State, CEffectElement::kRunning);
        EXPECT_TRUE(element->IsSpawning());
        EXPECT_NEAR(SecondsAfter(element->EndTime, 100.0), c.end - 100.0, 1e-6);
        element->Update(&effect, CGameTime(c.spawningEnds - 0.01));
        EXPECT_TRUE(element->IsSpawning());
        EXPECT_TRUE(element->GetEmitter().IsSpawning());
        element->Update(&effect, CGameTime(c.spawningEnds));
        EXPECT_FALSE(element->IsSpawning());
        EXPECT_FALSE(element->GetEmitter().IsSpawning());
        // The clock runs on, so the particles still age and die.
        element->Update(&effect, CGameTime(c.end - 0.01));
        EXPECT_EQ(element->State, CEffectElement::kRunning);
        EXPECT_EQ(element->GetEmitter().GetCurrentTime(), CGameTime(c.end - 0.01));
        element->Update(&effect, CGameTime(c.end));
        EXPECT_EQ(element->State, CEffectElement::kFinished);
    }
}

TEST_F(EffectElementKindsTest, EndingAParticleElementLeavesItsParticlesTheirLife)
{
    AddParticleTemplate("Sparks", 3.0f);
    auto* finished = Make<CParticleEffectElement>("particle", "name \"Sparks\" life 10");
    finished->Update(&effect, CGameTime(100.0));
    finished->Finish(CGameTime(101.0));
    EXPECT_FALSE(finished->IsSpawning());
    EXPECT_NEAR(SecondsAfter(finished->EndTime, 100.0), 4.0, 1e-6);
    finished->SetEndTimeSeconds(110.0);
    EXPECT_NEAR(SecondsAfter(finished->EndTime, 100.0), 13.0, 1e-6);

    // Only an element stopped by the attack ends with it.
    struct Case
    {
        float stopOnAttack;
        double endAfterAttack;
    };
    const Case cases[] = {{0.0f, 13.0}, {1.0f, 4.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stopOnAttack);
        auto* element = Make<CParticleEffectElement>("particle", "name \"Sparks\" life 10");
        element->StopOnAttack = c.stopOnAttack;
        element->Update(&effect, CGameTime(100.0));
        element->OnAttack(CGameTime(101.0));
        EXPECT_NEAR(SecondsAfter(element->EndTime, 100.0), c.endAfterAttack, 1e-6);
        EXPECT_EQ(element->IsSpawning(), c.endAfterAttack > 4.0);
    }
}

// A missing template leaves the element without its visual; one that goes away while the
// element runs is not read again.
TEST_F(EffectElementKindsTest, AParticleElementWithoutItsTemplateOnlyWaitsOutItsLife)
{
    auto* missing = Make<CParticleEffectElement>("particle", "name \"Nothing\" life 2");
    EXPECT_EQ(missing->GetParticleTemplate(), nullptr);
    EXPECT_NEAR(SecondsAfter(missing->EndTime, 100.0), 2.0, 1e-6);
    missing->Update(&effect, CGameTime(100.0));
    missing->Draw(1.0f);
    missing->Update(&effect, CGameTime(102.0));
    EXPECT_EQ(missing->State, CEffectElement::kFinished);

    CParticleSystemTemplate* sparks = AddParticleTemplate("Sparks", 3.0f);
    auto* orphan = Make<CParticleEffectElement>("particle", "name \"Sparks\" life 2");
    orphan->Update(&effect, CGameTime(100.0));
    EXPECT_EQ(sparks->refCount, 1);
    // Another template takes the slot: the old one is destroyed under the element.
    templates->AddTemplate(NewTemplate<CParticleSystemTemplate>("Other"), sparks->GetId());
    orphan->Update(&effect, CGameTime(100.5));
    EXPECT_EQ(orphan->GetParticleTemplate(), nullptr);
    EXPECT_EQ(orphan->GetEmitter().GetTemplate(), nullptr);
    EXPECT_FALSE(orphan->IsSpawning());
    orphan->Draw(1.0f);
}

TEST_F(EffectElementKindsTest, AMeshElementTakesAMeshTemplateAndSaysWhenItCannot)
{
    auto* ghost = Make<CMeshEffectElement>("mesh", "name \"Ghost\" life 1");
    EXPECT_EQ(ghost->GetMeshTemplate(), nullptr);
    EXPECT_TRUE(Logged("Warning! Couldn't make mesh visualization based on template 'Ghost'", COLOR_RED));
    EXPECT_NEAR(SecondsAfter(ghost->EndTime, 100.0), 1.0, 1e-6);

    const int32_t id = AddLoaded(NewTemplate<CMeshTemplate>("Barrel"));
    auto* barrel = Make<CMeshEffectElement>("mesh", "name \"Barrel\" rotation 0 90 0 color 128 256 0 256");
    ASSERT_EQ(barrel->GetMeshTemplate(), templates->GetTemplate(id));
    EXPECT_NE(barrel->GetInstance(), nullptr);
    EXPECT_EQ(barrel->GetMeshTemplate()->refCount, 1);
    EXPECT_EQ(barrel->Rotation[1], 90.0f);
    EXPECT_FLOAT_EQ(barrel->Color.x, 0.5f);
    EXPECT_FLOAT_EQ(barrel->Color.w, 1.0f);
    EXPECT_EQ(barrel->EndTime, CGameTime(kEffectEndless)) << "endless without a life";
    barrel->Destroy(&effect);
    EXPECT_EQ(templates->GetTemplate(id)->refCount, 0);

    // At most 16 candidates; with "useSourceMesh" the source's template is the only one.
    std::string many;
    for (int32_t i = 0; i < 20; ++i)
        many += "name \"Ghost" + std::to_string(i) + "\" ";
    EXPECT_EQ(Make<CMeshEffectElement>("mesh", many.c_str())->GetCandidates().size(), 16u);
    CBaseObject source;
    source.objectTemplate = templates->GetTemplate(id);
    effect.SetParticipants(&source, nullptr, nullptr);
    auto* own = Make<CMeshEffectElement>("mesh", (many + " useSourceMesh true").c_str());
    EXPECT_EQ(own->GetCandidates(), std::vector<std::string>{"Barrel"});
    EXPECT_EQ(own->GetMeshTemplate(), templates->GetTemplate(id));
    DestroyElements();
    effect.SetParticipants(nullptr, nullptr, nullptr);
    source.objectTemplate = nullptr;

    // Preloading names what it cannot find in yellow.
    LoadMeshEffectResources("name \"Barrel\" name \"Phantom\"");
    EXPECT_TRUE(Logged("Effect contains reference to nonexistent template \"Phantom\"", COLOR_YELLOW));
    EXPECT_EQ(CountLogged("nonexistent template \"Barrel\""), 0u);
}

TEST_F(EffectElementKindsTest, ABillboardElementRunsACopyOfItsTemplatesSystem)
{
    auto made = NewTemplate<CBillboardSystemTemplate>("Glow");
    made->billboardSystem.Size = 7.0f;
    AddLoaded(std::move(made));
    auto* glow = Make<CBillboardEffectElement>("billboard", "name \"Glow\" life 2 rotation 10 20 30");
    EXPECT_TRUE(glow->Running);
    EXPECT_EQ(glow->BillboardSystem.Size, 7.0f);
    EXPECT_EQ(glow->Rotation[2], 30.0f);
    EXPECT_NEAR(SecondsAfter(glow->EndTime, 100.0), 2.0, 1e-6);

    auto* none = Make<CBillboardEffectElement>("billboard", "name \"Dark\" life 1");
    EXPECT_FALSE(none->Running);
    none->Update(&effect, CGameTime(100.0));
    none->Draw(1.0f);
    none->Update(&effect, CGameTime(101.0));
    EXPECT_EQ(none->State, CEffectElement::kFinished);
}

TEST_F(EffectElementKindsTest, AFlareWithDestonATEndsWhenItsAttackIsProcessed)
{
    struct Case
    {
        const char* text;
        bool endsOnAttack;
    };
    const Case cases[] = {{"destonAT 1 life 5", true}, {"life 5", false}, {"destonAT 0 life 5", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto* flare = Make<CFlareEffectElement>("flare", c.text);
        flare->Update(&effect, CGameTime(100.0));
        flare->OnAttack(CGameTime(100.25));
        EXPECT_NEAR(SecondsAfter(flare->EndTime, 100.0), c.endsOnAttack ? 0.25 : 5.0, 1e-6);
    }
    auto* sized = Make<CFlareEffectElement>("flare", "sizeInAnim 0.5 size 30 color 256 128 0");
    EXPECT_EQ(sized->Size, 30.0f);
    EXPECT_FLOAT_EQ(sized->Color.y, 0.5f);
    EXPECT_FLOAT_EQ(sized->Color.w, 1.0f);
    sized->Update(&effect, CGameTime(100.0));
    sized->Update(&effect, CGameTime(100.4));
    sized->Draw(1.0f);
    EXPECT_EQ(sized->SizeInAnimation, 0.5f);
    sized->Update(&effect, CGameTime(100.5));
    sized->Draw(1.0f);
    EXPECT_EQ(sized->SizeInAnimation, 0.0f);
}

// s = 360 div N: 14 stars step by 25 and make 15 (a = 0 to 350), their angles running from 0
// to 245 in steps of 17.5; counts without a whole step make no ring at all.
TEST_F(EffectElementKindsTest, TheKnockStarsRingStepsByThreeHundredSixtyDivN)
{
    struct Case
    {
        int32_t stars;
        int32_t expected;
        float angleStep;
    };
    const Case cases[] = {{14, 15, 17.5f}, {12, 12, 21.0f}, {1, 1, 0.0f},   {360, 360, 0.7f},
                          {0, 0, 0.0f},    {-4, 0, 0.0f},   {361, 0, 0.0f}, {100000, 0, 0.0f}};
    std::vector<KnockStar> stars;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stars);
        ASSERT_EQ(CKnockStarsEffectElement::ComputeStars(c.stars, 10.0f, 1.0f, 0.0f, stars), c.expected);
        ASSERT_EQ(int32_t(stars.size()), c.expected);
        for (int32_t k = 0; k < c.expected; ++k)
        {
            const float phi = (c.angleStep * float(k) + 10.0f) * kPi / 180.0f;
            EXPECT_NEAR(stars[size_t(k)].centre.x, 2.0f * std::sin(phi), 1e-4f) << k;
            EXPECT_NEAR(stars[size_t(k)].centre.y, 0.0f, 1e-6f) << k;
            EXPECT_NEAR(stars[size_t(k)].centre.z, 2.0f * std::cos(phi), 1e-4f) << k;
            const float a = c.angleStep / 0.7f * float(k);
            EXPECT_NEAR(stars[size_t(k)].halfSize, 1.0f - a / 360.0f, 1e-4f) << k;
        }
    }
    // The last of 14 stands at 245 degrees.
    CKnockStarsEffectElement::ComputeStars(14, 0.0f, 0.7f, 0.0f, stars);
    EXPECT_NEAR(std::atan2(stars.back().centre.x, stars.back().centre.z) * 180.0f / kPi, 245.0f - 360.0f,
                1e-3f);
}

TEST_F(EffectElementKindsTest, KnockStarsReadTheirParameters)
{
    auto* ring = Make<CKnockStarsEffectElement>(
        "knock-stars",
        "numOfStars 12 starScale 2 starEndScale 1 scale 3 4 5 rotation 90 color 256 0 0 128 life 1.5");
    EXPECT_EQ(ring->NumberOfStars, 12);
    EXPECT_EQ(ring->StarScale, 2.0f);
    EXPECT_EQ(ring->StarEndScale, 1.0f);
    EXPECT_EQ(ring->RingScale[2], 5.0f);
    EXPECT_EQ(ring->RotationSpeed, 90.0f);
    EXPECT_FLOAT_EQ(ring->Color.w, 0.5f);
    EXPECT_NEAR(SecondsAfter(ring->EndTime, 100.0), 1.5, 1e-6);
    auto* plain = Make<CKnockStarsEffectElement>("knock-stars", "");
    EXPECT_EQ(plain->NumberOfStars, 14);
    EXPECT_EQ(plain->StarScale, 0.7f);
    EXPECT_EQ(plain->RotationSpeed, 1500.0f);
}

// Names from lists reach the managers as plain names only: one that climbs out of its
// folder or names a drive or a root is logged once and the element falls back.
TEST_F(EffectElementKindsTest, NamesThatLeaveTheirFolderAreRefusedWithOneLine)
{
    const char* const names[] = {"../../secret.wav", "..\\up.wav", "/etc/passwd",
                                 "C:\\boot.wav",     "\\root.wav", "sub/../../x.wav"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        sound.played.clear();
        const std::string text = std::string("wave \"") + name + "\"";
        auto* element = Make<CSoundEffectElement>("sound", text.c_str());
        EXPECT_TRUE(element->GetCandidates().empty());
        EXPECT_TRUE(sound.played.empty());
        EXPECT_EQ(CountLogged(std::string("wave name '") + name + "'"), 1u);
        EXPECT_FALSE(AcceptEffectResourceName(name, "test"));
    }
    for (const char* name : {"shot.wav", "weapons/shot.wav", "weapons\\..x.wav", "a..b.wav"})
        EXPECT_TRUE(AcceptEffectResourceName(name, "test")) << name;

    sound.registered.clear();
    LoadSoundEffectResources("wave \"../a.wav\" wave \"ok.wav\" wave \"two.wav\" wave2d true");
    EXPECT_EQ(sound.registered, (std::vector<std::string>{"ok.wav 2d", "two.wav 2d"}));
    sound.registered.clear();
    LoadSoundEffectResources("wave \"ok.wav\"");
    EXPECT_EQ(sound.registered, std::vector<std::string>{"ok.wav 3d"});

    AddLoaded(NewTemplate<CMeshTemplate>("Barrel"));
    auto* mesh = Make<CMeshEffectElement>("mesh", "name \"../Barrel\"");
    EXPECT_EQ(mesh->GetMeshTemplate(), nullptr);
    EXPECT_EQ(CountLogged("template name '../Barrel'"), 1u);
    EXPECT_EQ(CountLogged("Couldn't make mesh visualization"), 0u);
}

// Preloading a flare registers its texture in the effects folder and holds it for the run,
// each texture once however many lists name it.
TEST_F(EffectElementKindsTest, PreloadedFlareTexturesAreLoadedOnceIntoTheirList)
{
    billboardtestbench::BillboardTestBench bench;
    bench.Start("flare-preload");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(GetPreloadedFlareTextures().empty()) << "a new texture manager starts a new list";
    LoadFlareEffectResources("tex \"spark.tga\" size 20");
    LoadFlareEffectResources("life 1 tex=\"SPARK.tga\"");
    LoadFlareEffectResources("size 3");
    LoadFlareEffectResources("tex \"../spark.tga\"");
    const std::vector<int32_t> held = GetPreloadedFlareTextures();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], gTextureManager->FindTextureOfKind("spark.tga", TEXTURE_KIND_SFX));
    EXPECT_EQ(held[1], gTextureManager->FindTextureOfKind(kDefaultEffectFlareTexture, TEXTURE_KIND_SFX));
    EXPECT_EQ(CountLogged("texture name '../spark.tga'"), 1u);
    // A flare element takes its own reference to the texture and gives it back.
    auto* flare = Make<CFlareEffectElement>("flare", "tex \"spark.tga\"");
    EXPECT_EQ(flare->TextureIndex, held[0]);
    DestroyElements();
    bench.Stop();
}

// "scaleToCharBB" fits the system to a character source: half the character's box over ten
// times the template's BBox_scale, per axis; other sources leave the scale alone.
TEST_F(EffectElementKindsTest, AParticleElementFitsItsSystemToACharacterSource)
{
    CParticleSystemTemplate* sparks = AddParticleTemplate("Sparks", 3.0f);
    const float boxScale[3] = {0.5f, 1.0f, 2.0f};
    std::copy(boxScale, boxScale + 3, sparks->BBox_scale);
    // The object's own box is 20 units on every side.
    struct Case
    {
        uint32_t typeBits;
        float expected[3];
    };
    const Case cases[] = {{TYPE_BASE_CHARACTER, {2.0f, 1.0f, 0.5f}}, {TYPE_MESH, {1.0f, 1.0f, 1.0f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeBits);
        CBaseObject source;
        source.typeBits = c.typeBits;
        effect.SetParticipants(&source, nullptr, nullptr);
        auto* element =
            Make<CParticleEffectElement>("particle", "name \"Sparks\" scaleToCharBB true drawBB 1");
        EXPECT_TRUE(element->ScaleToCharBB);
        EXPECT_TRUE(element->DrawBB);
        for (int32_t axis = 0; axis < 3; ++axis)
            EXPECT_FLOAT_EQ(element->Scale[axis], c.expected[axis]) << axis;
        DestroyElements();
        effect.SetParticipants(nullptr, nullptr, nullptr);
    }
}

// An element's "life" beyond the clock's range ends it never, where a sum that wrapped
// around would lie in the past and end it at once; a delay keeps such an end where it is.
// A life that is not a number, like a negative one, leaves the end as it was.
TEST_F(EffectElementKindsTest, LivesBeyondTheClockNeverEnd)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float life;
        double endsAfter; // seconds after the start, -1 for never
    };
    const Case cases[] = {
        {0.0f, 0.0}, {2.0f, 2.0}, {-1.0f, 50.0}, {9.3e9f, -1.0}, {1e30f, -1.0}, {inf, -1.0}, {nan, 50.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "life " << c.life);
        auto* element = Make<CMeshEffectElement>("mesh", "name \"Ghost\" delay 1");
        ASSERT_NE(element, nullptr);
        element->EndTime = CGameTime(150.0);
        EndAfterLife(*element, c.life);
        if (c.endsAfter < 0.0)
            EXPECT_EQ(element->EndTime, CGameTime::MAX_TIME);
        else
            EXPECT_NEAR(SecondsAfter(element->EndTime, 100.0), c.endsAfter, 1e-6);

        element->Update(&effect, CGameTime(101.0));
        element->Update(&effect, CGameTime(1000.0));
        EXPECT_EQ(element->State, c.endsAfter < 0.0 ? CEffectElement::kRunning : CEffectElement::kFinished);
    }
    DestroyElements();
}
