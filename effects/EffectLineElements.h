// The line kinds of the effect lists. "sword-line" samples two points of a swung blade every
// frame into a ring and draws the samples as a strip that fades with age; "bullet-line" is a
// billboard tracer travelling from the shooter to the target; "particle-line" aims a particle
// emitter along that line, or fills the line with particles at once.
#pragma once

#include "effects/EffectElementKinds.h"

#include <cstdint>
#include <vector>

class CMeshGeometry;

// The texture a sword trail draws with unless "tex" names another.
constexpr const char* kDefaultSwordLineTexture = "sword_line.tga";
// The animation kind whose length a sword trail started by a character samples for.
constexpr int32_t kSwordLineAnimationKind = 52;

// The duration StartEffects gives a "sword-line" of the effect: the length of an animation of
// kind 52 of the effect's source character; 0 when the source is no character (the trail
// then samples only until its life before the end).
double SwordLineStartDuration(const CCombatEffect* effect);

// Draws the three values of a random displacement from random stream 3 (r1, r2, r3 in this
// order) and moves the point by (1 - 2 r3) d, (1 - 2 r2) d and (1 - 2 r1) d on x, y and z.
CVector3 DisplaceEffectPoint(const CVector3& point, float displacement);

// What both line kinds share: the line from the element's position to the effect's target
// point, each end moved by its random displacement, and when the line started; the common
// "delay" holds it back from then on.
struct CEffectLine
{
    // "random-target-displacement" and "random-start-displacement"; true when the word was
    // one of them.
    bool ReadWord(CEffectParams& params);
    // Places both ends (the start first), takes the element's start time and delay, and
    // fixes the element's box to the line.
    void Place(CEffectElement& element, const CCombatEffect* effect);
    // Seconds since the line started, less its delay.
    double SecondsRunning(const CGameTime& now) const;
    float Length() const { return StartPoint.distance(TargetPoint); }

    float RandomTargetDisplacement = 0.0f;
    float RandomStartDisplacement = 0.0f;
    float Delay = 0.0f;
    CVector3 StartPoint{0.0f, 0.0f, 0.0f};
    CVector3 TargetPoint{0.0f, 0.0f, 0.0f};
    CGameTime StartTime;
};

// "sword-line": a trail of blade samples.
class CEffectElementSwordLine : public CEffectElement
{
public:
    static constexpr int32_t kRingSize = 200;
    static constexpr size_t kNameLength = 199;
    // Samples are at least this far apart in time.
    static constexpr double kSampleSpacing = 0.001;

    struct Sample
    {
        CVector3 first;
        CVector3 second;
    };

    ~CEffectElementSwordLine() override;

    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Samples the blade, then draws the live samples.
    void Draw(float fade) override;
    // Releases the trail texture.
    void Destroy(CCombatEffect* effect) override;
    // The trail stops sampling now and fades out within its life.
    void Finish(const CGameTime& time) override;
    // Event 1 ends the trail as Finish does and stops its sampling.
    void OnEffectEvent(int32_t event, const CGameTime& time) override;

    // Takes one sample at now when the timing and the active mark allow it; false when no
    // sample was taken.
    bool TakeSample(const CGameTime& now);
    // Stores a sample at the ring end; a full ring drops its oldest sample first.
    void StoreSample(const Sample& sample, const CGameTime& time);
    // Samples from head to end.
    int32_t GetSampleCount() const { return (m_end - m_head + kRingSize) % kRingSize; }
    // The sample i places after the head.
    const Sample& GetSample(int32_t i) const { return m_samples[size_t((m_head + i) % kRingSize)]; }
    bool IsActive() const { return m_active; }
    const CMeshGeometry* GetBladeMesh() const;

    int32_t TextureIndex = 0;
    float Life = 0.3f;
    Vector ColorUp{0.0f, 0.3f, 1.0f, 1.0f};
    Vector ColorDown{0.0f, 0.3f, 0.3f, 1.0f};
    float Expand = 0.0f;
    bool UseStdMatrix = false;
    bool InfiniteTime = false;

private:
    // The two blade points now; false when the element has nothing to sample from.
    bool BladePoints(Sample& out);
    // Fills the pool object with the strip of the live samples and drops those past their
    // life.
    void DrawStrip(float fade, const CGameTime& now);

    int32_t m_head = 0;
    int32_t m_end = 0;
    Sample m_samples[kRingSize] = {};
    CGameTime m_times[kRingSize];
    CGameTime m_newest;
    bool m_active = false;
    CEffectTemplateUse m_bladeTemplate;
};

// "bullet-line": a billboard tracer from the start point to the target at a speed.
class CEffectElementBulletLine : public CBillboardEffectElement
{
public:
    bool ParseExtraParameter(CEffectParams& params) override;
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    void Draw(float fade) override;

    // Where the tracer stands at a game time: its front and back along the line as shares
    // t and u (u = min(t + length, 1)); false before it left (delay) or after it arrived,
    // and for a line that has no travel (no length or no speed).
    bool GetTracerShares(const CGameTime& now, float& t, float& u) const;
    // The visible part of a tracer L long: from b0 = begin-fade / L to b1 = max(0, 1 -
    // end-fade / L); false when nothing is visible.
    static bool VisibleRange(float length, float beginFade, float endFade, float& b0, float& b1);
    // The time fade of the tracer s seconds after its start.
    float TimeFade(double seconds) const;

    float Width = 1.0f;
    // After the start: the share of the line the tracer covers.
    float Length = 10000.0f;
    float Speed = 20.0f;
    float RandomSpeed = 0.0f;
    float BeginFade = 0.0f;
    float EndFade = 1.0f;
    float FadeBeginTime = 3.4028235e38f;
    float FadeTime = 0.0f;
    float TextureRepeat = 0.0f;

    CEffectLine Line;
    // Seconds from the start point to the target; 0 for a line the tracer cannot travel.
    double TravelSeconds = 0.0;
    Matrix TracerMatrix = Matrix::IDENTITY;
};

// "particle-line": a particle emitter aimed along the line, or a line of particles at once.
class CEffectElementParticleLine : public CParticleEffectElement
{
public:
    bool ParseExtraParameter(CEffectParams& params) override;
    void ParseParameters(CCombatEffect* effect, CEffectParams& params) override;
    // Spawning stops once the spawning time after the start (and delay) is over.
    void Update(CCombatEffect* effect, const CGameTime& time) override;

    // The lifetime multiplier of a line of that length: length / original-length clamped to
    // 0..1; 1 when original-length is not above 1e-6.
    static float LifetimeMultiplier(float lineLength, float originalLength);

    int32_t Mode = 0;
    float SpawningTime = 3.4028235e38f;
    float OriginalLength = 200.0f;
    float Space = 1.0f;
    float TimeDeltaPerMeter = 0.0f;

    CEffectLine Line;
};

// The sword-line textures preloaded so far (each once), held for the run.
const std::vector<int32_t>& GetPreloadedSwordLineTextures();
