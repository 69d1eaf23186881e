// The "flare" and "knock-stars" elements: a flare texture with its size at the element,
// and a ring of camera-facing stars spinning about it, drawn additively without depth
// writes.
#include "effects/EffectElementKinds.h"

#include "platform/RenderDevice.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Radius of the ring in its own frame ("scale" stretches it).
constexpr float kRingRadius = 2.0f;
// A star's ring angle turns 0.7 degrees for every degree of its place on the ring.
constexpr float kRingAnglePerStep = 0.7f;
// Blending kind 2: source alpha, one.
constexpr int32_t kAdditiveBlend = 2;
constexpr uint32_t kCullNone = 1;

uint8_t ColourByte(float component)
{
    return uint8_t(std::clamp(component, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// The square of one star facing the camera: centre +- right +- up, as two triangles of a fan.
void WriteStar(uint8_t (&fan)[4][24], const CVector3& centre, const CVector3& right, const CVector3& up,
               const uint8_t rgba[4])
{
    const float corners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int32_t i = 0; i < 4; ++i)
    {
        const CVector3 p = centre + right * corners[i][0] + up * corners[i][1];
        MakeColoredTexturedVertex(fan[i], p.x, p.y, p.z, rgba[0], rgba[1], rgba[2], rgba[3],
                                  (corners[i][0] + 1.0f) * 0.5f, (1.0f - corners[i][1]) * 0.5f);
    }
}
} // namespace

// --- "flare" -----------------------------------------------------------------------------

CFlareEffectElement::~CFlareEffectElement()
{
    ReleaseEffectTexture(TextureIndex);
}

void CFlareEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    float life = -1.0f;
    std::string texture = kDefaultEffectFlareTexture;
    while (params.NextWord())
    {
        if (ParseCommonParameter(params))
            continue;
        if (ReadEffectColor(params, "color", Color, false, true) || ReadEffectFloat(params, "animate", Animate) ||
            ReadEffectFloat(params, "life", life) || ReadEffectQuotedString(params, "tex", texture) ||
            ReadEffectFloat(params, "size", Size) || ReadEffectFloat(params, "sizeInAnim", SizeInAnimation) ||
            ReadEffectFloat(params, "destonAT", StopOnAttack))
            continue;
        ParseExtraParameter(params);
    }
    Register(effect);
    if (life >= 0.0f)
        EndTime = StartTime + life;
    TextureIndex = AcquireEffectTexture(texture.c_str());
}

void CFlareEffectElement::Draw(float fade)
{
    (void)fade;
    GetMatrix();
    if (SizeInAnimation > 0.0f && LastUpdateTime.TimeDifference(StartTime) >= double(SizeInAnimation))
        SizeInAnimation = 0.0f;
}

void CFlareEffectElement::Destroy(CCombatEffect* effect)
{
    ReleaseEffectTexture(TextureIndex);
    CEffectElement::Destroy(effect);
}

// --- "knock-stars" -----------------------------------------------------------------------

CKnockStarsEffectElement::~CKnockStarsEffectElement()
{
    ReleaseEffectTexture(TextureIndex);
}

void CKnockStarsEffectElement::ParseParameters(CCombatEffect* effect, CEffectParams& params)
{
    float life = -1.0f;
    std::string texture = kDefaultEffectFlareTexture;
    // "posvec" is taken by the common parameters, which come first: it moves the element,
    // and the ring's own offset stays at zero.
    while (params.NextWord())
    {
        if (ParseCommonParameter(params))
            continue;
        if (ReadEffectColor(params, "color", Color, true, true) || ReadEffectFloat(params, "life", life) ||
            ReadEffectFloat(params, "starScale", StarScale) || ReadEffectFloat(params, "starEndScale", StarEndScale) ||
            ReadEffectFloat3(params, "scale", RingScale) || ReadEffectQuotedString(params, "tex", texture) ||
            ReadEffectFloat(params, "rotation", RotationSpeed) || ReadEffectInt(params, "numOfStars", NumberOfStars))
            continue;
        ParseExtraParameter(params);
    }
    Register(effect);
    if (life >= 0.0f)
        EndTime = StartTime + life;
    TextureIndex = AcquireEffectTexture(texture.c_str());
}

int32_t CKnockStarsEffectElement::ComputeStars(int32_t numberOfStars, float spin, float starScale,
                                               float starEndScale, std::vector<KnockStar>& out)
{
    out.clear();
    // Without a count in 1..360 there is no whole step: no ring rather than a division by
    // zero or a step of 0 that never reaches 360.
    if (numberOfStars < 1 || numberOfStars > kMaxStars)
        return 0;
    const int32_t step = kMaxStars / numberOfStars;
    for (int32_t a = 0; a < kMaxStars; a += step)
    {
        const float phi = (kRingAnglePerStep * float(a) + spin) * kDegreesToRadians;
        KnockStar star;
        star.centre = CVector3(kRingRadius * std::sin(phi), 0.0f, kRingRadius * std::cos(phi));
        star.halfSize = starScale + (starEndScale - starScale) * float(a) / float(kMaxStars);
        out.push_back(star);
    }
    return int32_t(out.size());
}

void CKnockStarsEffectElement::Draw(float fade)
{
    (void)fade;
    const int32_t count = ComputeStars(NumberOfStars, Spin, StarScale, StarEndScale, m_stars);
    Spin -= RotationSpeed * FrameTime;
    platform::RenderDevice* device = GetRenderStateDevice();
    if (count == 0 || device == nullptr)
        return;

    Matrix ringOffset = Matrix::IDENTITY;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        ringOffset.m[axis][axis] = RingScale[axis];
        ringOffset.m[3][axis] = RingPosVec[axis];
    }
    Matrix ring;
    ring.Mult(ringOffset, GetMatrix());
    // The view's first two columns are the camera's right and up directions in the world.
    const Matrix view = rGetViewMatrix();
    const CVector3 right(view.m[0][0], view.m[1][0], view.m[2][0]);
    const CVector3 up(view.m[0][1], view.m[1][1], view.m[2][1]);
    const uint8_t rgba[4] = {ColourByte(Color.x), ColourByte(Color.y), ColourByte(Color.z), ColourByte(Color.w)};

    using platform::RenderState;
    const uint32_t lighting = device->GetRenderState(RenderState::Lighting);
    const uint32_t cull = device->GetRenderState(RenderState::CullMode);
    const int32_t matrixMode = rGetMatrixMode();
    rMatrixMode(R_WORLD);
    rPushMatrix();
    rLoadIdentity();
    rFlushTransforms();
    SetZWrite(0);
    SetBlendMode(kAdditiveBlend);
    device->SetRenderState(RenderState::Lighting, 0);
    device->SetRenderState(RenderState::CullMode, kCullNone);
    device->SetRenderState(RenderState::ColorVertex, 1);
    rBindTexture(0, gTextureManager != nullptr ? gTextureManager->GetDeviceTexture(TextureIndex) : nullptr);
    rTexEnv(0, 0, 0);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
    for (const KnockStar& star : m_stars)
    {
        uint8_t fan[4][24];
        WriteStar(fan, ring.Mult(star.centre), right * star.halfSize, up * star.halfSize, rgba);
        device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, fan, 24);
    }
    device->SetRenderState(RenderState::ColorVertex, 0);
    device->SetRenderState(RenderState::CullMode, cull);
    device->SetRenderState(RenderState::Lighting, lighting);
    rBindTexture(0, nullptr);
    SetBlendMode(0);
    SetZWrite(1);
    rPopMatrix();
    rMatrixMode(matrixMode);
}

void CKnockStarsEffectElement::Destroy(CCombatEffect* effect)
{
    ReleaseEffectTexture(TextureIndex);
    CEffectElement::Destroy(effect);
}
