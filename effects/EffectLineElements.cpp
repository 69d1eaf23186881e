// The line kinds of the effect lists: "sword-line" trails, "bullet-line" tracers and
// "particle-line" emitters along the line from the shooter to the target.
#include "effects/EffectLineElements.h"

#include "core/RandomStreams.h"
#include "effects/CombatEffect.h"
#include "mesh/MeshTemplate.h"
#include "mesh/SceneCharacter.h"
#include "mesh/geometry/MeshGeometry.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"
#include "scene/Camera.h"

#include <algorithm>
#include <cmath>

namespace effectlines
{
// The random stream the displacements of line ends are drawn from.
constexpr int kDisplacementStream = 3;
// Below this a length, a life or a spacing counts as none.
constexpr float kTiny = 1e-6f;
// The blend row that adds (source alpha, one) without writing depth.
constexpr int32_t kTrailBlendRow = 2;
// DrawStrip sets exactly these three for each vertex it writes, so a change here needs the
// matching pool calls there.
constexpr int32_t kTrailFormat = VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0;
// The event that ends a sword trail.
constexpr int32_t kEndTrailEvent = 1;
// The first and second blade markers of a mesh (its special nodes 0 and 1).
constexpr int32_t kFirstBladeMarker = 0;
constexpr int32_t kSecondBladeMarker = 1;

// Packs alpha, red, green and blue from the top byte down; the alpha argument stands in for
// colour.w, which is not read. Bytes are truncated, not rounded: (1, 0.5, 0) with alpha 0.25 gives
// 0x3FFF7F00. The clamp matters, since DrawStrip can pass an alpha below zero.
uint32_t PackColour(const Vector& colour, float alpha)
{
    const auto byte = [](float c) { return uint32_t(std::clamp(c * 255.0f, 0.0f, 255.0f)); };
    return byte(alpha) << 24 | byte(colour.x) << 16 | byte(colour.y) << 8 | byte(colour.z);
}

// The translation of a marker of the mesh carried by m; a missing marker is the identity.
CVector3 MarkerPoint(const CMeshGeometry& mesh, int32_t marker, const Matrix& m)
{
    const Matrix* local = mesh.GetSpecialMatrix(marker);
    if (local == nullptr)
        return CVector3(m[3]);
    // Only the marker's translation row goes through m; its rotation plays no part.
    return m.Mult(CVector3((*local)[3]));
}

// The type bit is tested before the cast, and the cast itself can still fail, so callers have to
// handle null for a missing effect, a missing source and a source of another class.
CSceneCharacter* SourceCharacter(const CCombatEffect* effect)
{
    CBaseObject* source = effect != nullptr ? effect->GetSource() : nullptr;
    if (source == nullptr || (source->GetType() & TYPE_BASE_CHARACTER) == 0)
        return nullptr;
    return dynamic_cast<CSceneCharacter*>(source);
}

// The textures the sword-line loader holds for the run.
CPreloadedEffectTextures gSwordLineTextures;
} // namespace effectlines

CVector3 DisplaceEffectPoint(const CVector3& point, float displacement)
{
    const float r1 = RandomFloat(effectlines::kDisplacementStream);
    const float r2 = RandomFloat(effectlines::kDisplacementStream);
    const float r3 = RandomFloat(effectlines::kDisplacementStream);
    return CVector3(point.x + (1.0f - 2.0f * r3) * displacement, point.y + (1.0f - 2.0f * r2) * displacement,
                    point.z + (1.0f - 2.0f * r1) * displacement);
}

// Without a scene character as the source there is no animation to measure, and the duration is 0.
double SwordLineStartDuration(const CCombatEffect* effect)
{
    CSceneCharacter* character = effectlines::SourceCharacter(effect);
    return character != nullptr ? double(character->GetAnimationTimeByUniid(kSwordLineAnimationKind)) : 0.0;
}

CEffectElement* MakeSwordLineElement()
{
    return new CEffectElementSwordLine();
}

CEffectElement* MakeBulletLineElement()
{
    return new CEffectElementBulletLine();
}

CEffectElement* MakeParticleLineElement()
{
    return new CEffectElementParticleLine();
}

void LoadSwordLineEffectResources(const char* parameters)
{
    effectlines::gSwordLineTextures.Preload(parameters, kDefaultSwordLineTexture);
}

// Returns true when the word was one of the line's, which ends the chain of readers in the
// ParseExtraParameter that called it.
bool CEffectLine::ReadWord(CEffectParams& params)
{
    return ReadEffectFloat(params, "random-target-displacement", RandomTargetDisplacement) ||
           ReadEffectFloat(params, "random-start-displacement", RandomStartDisplacement);
}

// Has to run after the element's own parameters are parsed, because it reads the delay, start
// time, matrix and both displacements they leave behind.
void CEffectLine::Place(CEffectElement& element, const CCombatEffect* effect)
{
    // "delay" is one of the common words, read before the line's own: it holds the element
    // back, and the line waits for it as well.
    Delay = element.Delay;
    StartTime = element.StartTime;
    StartPoint = DisplaceEffectPoint(CVector3(element.GetMatrix()[3]), RandomStartDisplacement);
    // Without an effect the target falls back to the start point already displaced, so the line is
    // only as long as the target displacement makes it.
    const CVector3 aimed = effect != nullptr ? effect->TargetPoint : StartPoint;
    TargetPoint = DisplaceEffectPoint(aimed, RandomTargetDisplacement);
    // The element is culled by its line.
    element.WorldBox.Reset();
    element.WorldBox.Expand(StartPoint);
    element.WorldBox.Expand(TargetPoint);
    element.FixedBox = true;
}

// Negative while the delay is still running: 0.2 s after the start with a delay of 0.5 gives -0.3.
// GetTracerShares relies on this to hide a tracer that has not set off.
double CEffectLine::SecondsRunning(const CGameTime& now) const
{
    return now.TimeDifference(StartTime) - double(Delay);
}

const std::vector<int32_t>& GetPreloadedSwordLineTextures()
{
    return effectlines::gSwordLineTextures.Ids();
}

// --- "sword-line" ------------------------------------------------------------------------------

CEffectElementSwordLine::~CEffectElementSwordLine()
{
    ReleaseEffectTexture(TextureIndex);
}

// Null when no "usemesh" template was taken or when the handle has cleared itself because the
// template went; BladePoints then turns to the source character.
const CMeshGeometry* CEffectElementSwordLine::GetBladeMesh() const
{
    CBaseTemplate* blade = m_bladeTemplate.Get();
    return blade != nullptr ? blade->GetMeshData() : nullptr;
}

void CEffectElementSwordLine::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    // Equal head and end mean an empty ring, so a trail parsed again starts without its old
    // samples.
    m_head = m_end = 0;
    m_newest = CGameTime();
    std::string texture = kDefaultSwordLineTexture;
    std::string bladeName;
    Vector colour;
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            // The colour goes through a local because one word sets both edges.
                            // Words are applied in the order they are read, so a "colorUp" after
                            // "color" changes one edge, while a "color" after "colorUp" replaces
                            // both.
                            if (ReadEffectColor(p, "color", colour, true, true))
                            {
                                ColorUp = ColorDown = colour;
                                return true;
                            }
                            return ReadEffectColor(p, "colorUp", ColorUp, true, true) ||
                                   ReadEffectColor(p, "colorDown", ColorDown, true, true) ||
                                   ReadEffectFloat(p, "life", Life) ||
                                   ReadEffectQuotedString(p, "tex", texture) ||
                                   ReadEffectQuotedString(p, "usemesh", bladeName) ||
                                   ReadEffectFloat(p, "expand", Expand) ||
                                   ReadEffectBool(p, "usestdmatrix", UseStdMatrix) ||
                                   ReadEffectBool(p, "inftime", InfiniteTime);
                        });
    // Registered with an effect, the trail samples until it is told to stop.
    m_active = State != kMade;
    texture.resize(std::min(texture.size(), kNameLength));
    bladeName.resize(std::min(bladeName.size(), kNameLength));
    if (gTextureManager != nullptr && AcceptEffectResourceName(texture.c_str(), "texture"))
    {
        // The trail is stretched over its strip: clamped both ways, filtered, mip-mapped.
        const int32_t id = gTextureManager->RegisterTexture(texture.c_str(), TEXTURE_KIND_SFX);
        // An id of 0 or less has no entry to change. The options are set before
        // AcquireEffectTexture is called for the same name.
        if (CTexture* entry = id > 0 ? gTextureManager->GetTexture(id) : nullptr)
            entry->ChangeOptions(TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y | TEXTURE_OPTION_FILTER |
                                     TEXTURE_OPTION_MIPMAPS,
                                 0);
        TextureIndex = AcquireEffectTexture(texture.c_str());
    }
    if (InfiniteTime)
        EndTime = CGameTime(kEffectEndless);
    // The end is pushed back by one life because TakeSample stops sampling a life before EndTime.
    // With an end at 2 s and a life of 0.5, EndTime becomes 2.5, sampling stops at 2 and the last
    // samples have half a second to fade. A negative life adds nothing.
    EndTime = EffectTimeAfter(EndTime, std::max(Life, 0.0f));
    if (!bladeName.empty())
        m_bladeTemplate.Set(FindEffectTemplateOfType(bladeName, TYPE_MESH));
    GetBoundingBox();
}

// Tries three sources in turn: the markers of the "usemesh" mesh, then with UseStdMatrix the
// markers of the character's own mesh, then the character's weapon mounts. The first two are
// carried by the element matrix. Returns false, with the sample untouched, when there is neither a
// blade mesh nor a source character.
bool CEffectElementSwordLine::BladePoints(Sample& out)
{
    const Matrix m = GetMatrix();
    if (const CMeshGeometry* blade = GetBladeMesh())
    {
        out.first = effectlines::MarkerPoint(*blade, effectlines::kFirstBladeMarker, m);
        out.second = effectlines::MarkerPoint(*blade, effectlines::kSecondBladeMarker, m);
        return true;
    }
    CSceneCharacter* character = effectlines::SourceCharacter(Owner);
    if (character == nullptr)
        return false;
    // A character whose template has no mesh data drops through to the weapon mounts rather than
    // failing.
    if (UseStdMatrix)
    {
        CBaseTemplate* own = character->GetTemplate();
        if (const CMeshGeometry* mesh = own != nullptr ? own->GetMeshData() : nullptr)
        {
            out.first = effectlines::MarkerPoint(*mesh, effectlines::kFirstBladeMarker, m);
            out.second = effectlines::MarkerPoint(*mesh, effectlines::kSecondBladeMarker, m);
            return true;
        }
    }
    // The mount translations are used as they are, without the element matrix.
    out.first = CVector3(character->GetWeaponMount4Matrix()[3]);
    out.second = CVector3(character->GetWeaponMount5Matrix()[3]);
    return true;
}

// Appends at the end slot and steps it round the ring. In a ring of 4 with head 0 and end 3, the
// head first moves to 1, the sample goes into slot 3 and the end wraps to 0, leaving three samples
// held. Samples must arrive in time order, because DrawStrip expires them from the head.
void CEffectElementSwordLine::StoreSample(const Sample& sample, const CGameTime& time)
{
    // One slot stays free so that a full ring is told apart from an empty one: the oldest
    // sample goes rather than the head being overrun.
    if ((m_end + 1) % kRingSize == m_head)
        m_head = (m_head + 1) % kRingSize;
    m_samples[size_t(m_end)] = sample;
    m_times[size_t(m_end)] = time;
    m_end = (m_end + 1) % kRingSize;
    m_newest = time;
}

bool CEffectElementSwordLine::TakeSample(const CGameTime& now)
{
    const double life = Life;
    // Once less than a life remains the trail is closed for good: moving EndTime later does not
    // reopen it, only parsing does. At exactly one life left the test below refuses the sample
    // without closing the trail.
    if (EndTime.TimeDifference(now) < life)
        m_active = false;
    // A trail without a life would never show a sample.
    if (!m_active || Life <= effectlines::kTiny || now.TimeDifference(m_newest) <= kSampleSpacing ||
        EndTime.TimeDifference(now) <= life)
        return false;
    Sample sample;
    if (!BladePoints(sample))
        return false;
    // This also moves m_newest, from which the next call measures its spacing; frames closer
    // together than kSampleSpacing add no sample.
    StoreSample(sample, now);
    return true;
}

// The sample is taken before the strip is drawn, so a new blade position is part of the same
// frame's trail.
void CEffectElementSwordLine::Draw(float fade)
{
    const CGameTime now = LastUpdateTime;
    TakeSample(now);
    DrawStrip(fade, now);
}

// Does two jobs in one pass over the ring: it writes the strip's vertices, and it expires and
// widens the stored samples. Calling it twice in a frame would therefore widen the trail twice.
void CEffectElementSwordLine::DrawStrip(float fade, const CGameTime& now)
{
    const int32_t n = GetSampleCount();
    // One sample spans no area. The return also comes before the ageing, so nothing is dropped
    // from the ring here.
    if (n < 2)
        return;
    CMeshDataPool& pool = gMeshDataPool;
    // Each sample gives two vertices, and the strip uses one index per vertex. When the pool has
    // no room the loop below still runs, so samples keep expiring and widening while nothing is
    // drawn.
    const bool open = pool.BeginObject(effectlines::kTrailFormat, 2 * n, 2 * n) &&
                      pool.BeginRange(PRIMITIVE_TRIANGLE_STRIP);
    if (open)
    {
        if (Matrix* world = pool.GetCurrentMatrix())
            *world = Matrix::IDENTITY;
        CMaterial& material = *pool.GetCurrentMaterial();
        material.flags = uint16_t(material.flags | MATERIAL_VERTEX_COLORS | MATERIAL_TWO_SIDED);
        material.SetBlendMode(effectlines::kTrailBlendRow, false);
        material.flags &= uint16_t(~MATERIAL_DEPTH_WRITE);
        material.alphaTest = MATERIAL_ALPHA_TEST_OFF;
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::copy(white, white + 4, material.parameters.vectors[0]);
        if (gTextureManager != nullptr)
            material.parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(TextureIndex);
    }
    // The loop moves m_head as samples expire, so it has to index from a copy; reading m_head
    // directly would skip samples.
    const int32_t head = m_head;
    const float expansion = FrameTime * Expand;
    for (int32_t i = 0; i < n; ++i)
    {
        const size_t k = size_t((head + i) % kRingSize);
        Sample& sample = m_samples[k];
        const float age = float(now.TimeDifference(m_times[k]));
        float alpha = 0.0f;
        // The oldest and newest samples stay at alpha 0, so the trail has soft ends. In between,
        // alpha falls with age and rises towards the blade: with 10 samples, i = 5, age 0.1, a
        // life of 0.5 and fade 1 it is 0.8 * 0.5 = 0.4. A sample past its life comes out negative
        // and PackColour clamps it to 0.
        if (i > 0 && i < n - 1 && Life > effectlines::kTiny)
            alpha = fade * (1.0f - age / Life) * (float(i) / float(n));
        if (open)
        {
            // The first point takes ColorUp at v = 1 and the second ColorDown at v = 0. The
            // horizontal coordinate stays 0, so the texture varies across the trail and not along
            // it.
            pool.SetColor(effectlines::PackColour(ColorUp, alpha));
            pool.SetTexCoord(0, 0.0f, 1.0f);
            pool.AddPosition(sample.first.x, sample.first.y, sample.first.z);
            pool.SetColor(effectlines::PackColour(ColorDown, alpha));
            pool.SetTexCoord(0, 0.0f, 0.0f);
            pool.AddPosition(sample.second.x, sample.second.y, sample.second.z);
        }
        // Samples are stored in time order, so the expired ones sit together at the head and one
        // step for each drops exactly those. An expired sample has already been written to this
        // frame's strip, with alpha 0.
        if (age > Life)
        {
            m_head = (m_head + 1) % kRingSize;
        }
        else if (Expand != 0.0f)
        {
            CVector3 d = sample.second - sample.first;
            // Two points that coincide have no direction, so x is used instead of dividing by a
            // length of zero.
            d = d.length() > 0.0f ? d * (1.0f / d.length()) : CVector3(1.0f, 0.0f, 0.0f);
            // Both ends move apart and the result is kept in the ring, so the widening adds up
            // from frame to frame. An Expand of 2 at a frame time of 0.05 moves each end by 0.1,
            // 0.2 in all. The vertices are written already, so it shows in the next frame.
            sample.first = sample.first - d * expansion;
            sample.second = sample.second + d * expansion;
        }
    }
    if (!open)
        return;
    pool.AddSequentialIndices(2 * n, 0);
    pool.EndIndexedRange();
    pool.EndObject(false);
}

// The texture index is 0 after the release, so the destructor's own release finds nothing left to
// give back.
void CEffectElementSwordLine::Destroy(CCombatEffect* effect)
{
    ReleaseEffectTexture(TextureIndex);
    CEffectElement::Destroy(effect);
}

// Leaves the trail one life to fade. From that time on no more than a life remains, so TakeSample
// takes no further samples although m_active is not touched here.
void CEffectElementSwordLine::Finish(const CGameTime& time)
{
    EndTime = EffectTimeAfter(time, Life);
}

// Gives the same end as Finish, but closes the trail at once instead of leaving that to the next
// TakeSample. Other events are ignored.
void CEffectElementSwordLine::OnEffectEvent(int32_t event, const CGameTime& time)
{
    if (event != effectlines::kEndTrailEvent)
        return;
    EndTime = EffectTimeAfter(time, Life);
    m_active = false;
}

// --- "bullet-line" -----------------------------------------------------------------------------

bool CEffectElementBulletLine::ParseExtraParameter(CEffectParams& params)
{
    return ReadEffectFloat(params, "width", Width) || ReadEffectFloat(params, "length", Length) ||
           ReadEffectFloat(params, "speed", Speed) || ReadEffectFloat(params, "random-speed", RandomSpeed) ||
           ReadEffectFloat(params, "begin-fade", BeginFade) || ReadEffectFloat(params, "end-fade", EndFade) ||
           ReadEffectFloat(params, "fade-begin-time", FadeBeginTime) ||
           ReadEffectFloat(params, "fade-time", FadeTime) ||
           ReadEffectFloat(params, "txt-repeat", TextureRepeat) || Line.ReadWord(params);
}

// The base parser runs first because it reads the words that Place and the sums below depend on.
// TravelSeconds and the share in Length are worked out once, from the line as placed here, and
// Draw does not renew them.
void CEffectElementBulletLine::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    CBillboardEffectElement::ParseParameters(effect, params);
    Line.Place(*this, effect);
    const float distance = Line.Length();
    // A line without length or a tracer without speed never travels: it draws nothing.
    TravelSeconds =
        distance > effectlines::kTiny && Speed > effectlines::kTiny ? double(distance) / double(Speed) : 0.0;
    // From here on Length is a share of the line and no longer a distance: a tracer of 5 on a line
    // of 50 becomes 0.1, which GetTracerShares adds directly to t.
    if (distance > effectlines::kTiny)
        Length /= distance;
    // The travel time is fixed already: the random speed changes only the speed kept.
    Speed += (1.0f - 2.0f * RandomFloat(effectlines::kDisplacementStream)) * RandomSpeed;
}

// Gives the tracer's rear t and front u as shares of the line. With 2 s of travel, 0.5 s gone and
// a Length of 0.1, t is 0.25 and u is 0.35. At t = 0.95 the front stops at 1, so the tracer
// shortens into the target. A false return covers the delay, the time after arrival and a line
// that never travels; t may have been written by then.
bool CEffectElementBulletLine::GetTracerShares(const CGameTime& now, float& t, float& u) const
{
    if (TravelSeconds <= 0.0)
        return false;
    t = float(Line.SecondsRunning(now) / TravelSeconds);
    if (t < 0.0f || t > 1.0f)
        return false;
    u = std::min(t + Length, 1.0f);
    return true;
}

bool CEffectElementBulletLine::VisibleRange(float length, float beginFade, float endFade, float& b0,
                                            float& b1)
{
    // Written as a negated comparison so that a length that is not a number is refused too, before
    // the divisions.
    if (!(length > effectlines::kTiny))
        return false;
    // The fades are distances turned into shares of the tracer: a length of 10 with fades of 2 and
    // 3 gives 0.2 to 0.7. A length of 4 gives 0.5 and 0.25, which have crossed, so nothing is left
    // to draw.
    b0 = beginFade / length;
    b1 = std::max(0.0f, 1.0f - endFade / length);
    return b0 < b1;
}

// Full until FadeBeginTime, then falling linearly to 0 over FadeTime: with a begin of 1 and a fade
// of 2 it is 0.5 at 2 s.
float CEffectElementBulletLine::TimeFade(double seconds) const
{
    if (seconds <= double(FadeBeginTime))
        return 1.0f;
    // Without a fade time the tracer is cut off right after FadeBeginTime, and the division below
    // never sees 0.
    if (!(FadeTime > 0.0f))
        return 0.0f;
    return std::max(0.0f, 1.0f - float(seconds - double(FadeBeginTime)) / FadeTime);
}

void CEffectElementBulletLine::Draw(float fade)
{
    if (!Running)
        return;
    // An owned tracer's start follows the element each frame while its target stays put, so the
    // line swings and stretches. The shares t and u are applied to this new line.
    if (Owner != nullptr)
        Line.StartPoint = CVector3(GetMatrix()[3]);
    const CGameTime now = LastUpdateTime;
    float t = 0.0f;
    float u = 0.0f;
    if (!GetTracerShares(now, t, u))
        return;
    const CVector3 line = Line.TargetPoint - Line.StartPoint;
    const CVector3 p0 = Line.StartPoint + line * t;
    const CVector3 p1 = Line.StartPoint + line * u;
    const CVector3 centre = (p0 + p1) * 0.5f;
    const CVector3 half = (p1 - p0) * 0.5f;
    CVector3 side(1.0f, 0.0f, 0.0f);
    if (gCurrentCamera != nullptr)
    {
        // The cross product is perpendicular to both the tracer and the direction to the camera,
        // which turns the tracer's width to face the viewer. With the camera in line with the
        // tracer it is zero, and the x axis set above stays.
        const CVector3 across = (gCurrentCamera->GetPosition() - centre).cross(half);
        if (across.length() > 0.0f)
            side = across * (1.0f / across.length());
    }
    TracerMatrix = Matrix::IDENTITY;
    // Row 0 holds half the tracer and row 3 its centre, so x from -1 to 1 runs from p0 to p1.
    TracerMatrix.Set(0, half, 0.0f);
    TracerMatrix.Set(1, side * Width, 0.0f);
    TracerMatrix.Set(2, CVector3(0.0f, 0.0f, 1.0f), 0.0f);
    TracerMatrix.Set(3, centre, 1.0f);

    const float length = p0.distance(p1);
    float b0 = 0.0f;
    float b1 = 1.0f;
    if (!VisibleRange(length, BeginFade, EndFade, b0, b1))
        return;
    const float timeFade = TimeFade(Line.SecondsRunning(now));
    // A length of 10 with a repeat of 4 makes each texture 2.5 wide. Without a positive repeat the
    // system keeps the width it has.
    if (TextureRepeat > 0.0f)
        BillboardSystem.textureWidth = length / TextureRepeat;
    BillboardSystem.Draw(TracerMatrix, fade * timeFade, b0, b1);
}

// --- "particle-line" ---------------------------------------------------------------------------

float CEffectElementParticleLine::LifetimeMultiplier(float lineLength, float originalLength)
{
    if (!(originalLength > effectlines::kTiny))
        return 1.0f;
    // A line of 5 against an original length of 20 cuts the lifetimes to 0.25. A line longer than
    // the original keeps them at 1, so they are never stretched.
    return std::clamp(lineLength / originalLength, 0.0f, 1.0f);
}

bool CEffectElementParticleLine::ParseExtraParameter(CEffectParams& params)
{
    return Line.ReadWord(params) || ReadEffectFloat(params, "spawning-time", SpawningTime) ||
           ReadEffectFloat(params, "original-length", OriginalLength) ||
           ReadEffectFloat(params, "space", Space) ||
           ReadEffectFloat(params, "timeDeltaPerMeter", TimeDeltaPerMeter) ||
           ReadEffectInt(params, "mode", Mode);
}

// Place comes after the base parser, which reads the words it needs. Mode 0 keeps the emitter
// spawning with lifetimes scaled to the line; mode 1 lays the particles along the line here, once;
// another value does neither.
void CEffectElementParticleLine::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    CParticleEffectElement::ParseParameters(effect, params);
    Line.Place(*this, effect);
    const CVector3 along = (Line.TargetPoint - Line.StartPoint).normalized();
    // Only row 2 is turned onto the line; the other rows keep what the base parser left in them.
    FrozenMatrix.Set(2, along, 0.0f);
    const float length = Line.Length();
    CParticleEmitter& emitter = GetEmitter();
    if (Mode == 0)
    {
        emitter.SetLifeTimeMultiplier(LifetimeMultiplier(length, OriginalLength));
    }
    else if (Mode == 1)
    {
        StopSpawning();
        // The particles are laid along x of a frame that stands at the start point with its
        // x axis on the line, so the line is filled whatever the element's own frame.
        Matrix frame = Matrix::IDENTITY;
        // A line with no length gives no direction, so the frame keeps its identity axes.
        if (length > effectlines::kTiny)
        {
            const CVector3 x = along;
            // The helper must not be parallel to x or the cross product vanishes, so a nearly
            // vertical line uses z instead. For x = (1, 0, 0) the helper is y, which gives z = (0,
            // 0, 1) and y = (0, 1, 0), the identity axes again.
            CVector3 helper =
                std::fabs(x.y) < 0.9999f ? CVector3(0.0f, 1.0f, 0.0f) : CVector3(0.0f, 0.0f, 1.0f);
            const CVector3 z = x.cross(helper).normalized();
            const CVector3 y = z.cross(x).normalized();
            frame.Set(0, x, 0.0f);
            frame.Set(1, y, 0.0f);
            frame.Set(2, z, 0.0f);
        }
        frame.Set(3, Line.StartPoint, 1.0f);
        // A spacing of nearly zero counts as none, and no particles are laid.
        if (Space > effectlines::kTiny)
            emitter.SpawnAlongLine(frame, CVector3(0.0f, 0.0f, 0.0f), CVector3(length, 0.0f, 0.0f), Space,
                                   TimeDeltaPerMeter);
    }
}

void CEffectElementParticleLine::Update(CCombatEffect* effect, const CGameTime& time)
{
    // The base runs first, since it may change the spawning state that is tested next.
    CParticleEffectElement::Update(effect, time);
    if (State != kRunning || !IsSpawning())
        return;
    // The spawning time counts from the end of the delay, not from the element's start. Mode 1
    // does not get here, as its spawning was stopped while parsing.
    if (Line.SecondsRunning(time) > double(SpawningTime))
        StopSpawning();
}
