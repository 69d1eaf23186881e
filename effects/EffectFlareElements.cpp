// The "flare" and "knock-stars" elements: a flare texture with its size at the element,
// and a ring of camera-facing stars spinning about it, drawn additively without depth
// writes.
#include "effects/EffectElementKinds.h"

#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderApi.h"
#include "render/TextureManager.h"
#include "render/VertexBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Radius of the ring in its own frame ("scale" stretches it).
constexpr float kRingRadius = 2.0f;
// A star's ring angle turns 0.7 degrees for every degree of its place on the ring.
constexpr float kRingAnglePerStep = 0.7f;
// The material blend row that adds (source alpha, one) without writing depth.
constexpr int32_t kAdditiveBlendRow = 2;
constexpr int32_t kStarFormat = VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0;

uint8_t ColourByte(float component)
{
    return uint8_t(std::clamp(component, 0.0f, 1.0f) * 255.0f + 0.5f);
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
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            return ReadEffectColor(p, "color", Color, false, true) ||
                                   ReadEffectFloat(p, "animate", Animate) ||
                                   ReadEffectFloat(p, "life", life) ||
                                   ReadEffectQuotedString(p, "tex", texture) ||
                                   ReadEffectFloat(p, "size", Size) ||
                                   ReadEffectFloat(p, "sizeInAnim", SizeInAnimation) ||
                                   ReadEffectFloat(p, "destonAT", StopOnAttack);
                        });
    EndAfterLife(*this, life);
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
    ParseKindParameters(*this, effect, params,
                        [&](CEffectParams& p)
                        {
                            return ReadEffectColor(p, "color", Color, true, true) ||
                                   ReadEffectFloat(p, "life", life) ||
                                   ReadEffectFloat(p, "starScale", StarScale) ||
                                   ReadEffectFloat(p, "starEndScale", StarEndScale) ||
                                   ReadEffectFloat3(p, "scale", RingScale) ||
                                   ReadEffectQuotedString(p, "tex", texture) ||
                                   ReadEffectFloat(p, "rotation", RotationSpeed) ||
                                   ReadEffectInt(p, "numOfStars", NumberOfStars);
                        });
    EndAfterLife(*this, life);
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
    if (count == 0)
        return;
    CMeshDataPool& pool = gMeshDataPool;
    if (!pool.BeginObject(kStarFormat, count * 4, count * 6))
        return;
    if (Matrix* world = pool.GetCurrentMatrix())
        *world = Matrix::IDENTITY;
    CMaterial& material = *pool.GetCurrentMaterial();
    material.flags = uint16_t(material.flags | MATERIAL_VERTEX_COLORS | MATERIAL_TWO_SIDED);
    // Blend row 2 adds (source alpha, one) and writes no depth; the material's own states
    // go back with it, so nothing drawn after the ring inherits them.
    material.SetBlendMode(kAdditiveBlendRow, false);
    material.alphaTest = MATERIAL_ALPHA_TEST_OFF;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::copy(white, white + 4, material.parameters.vectors[0]);
    if (gTextureManager != nullptr)
        material.parameters.textureSlots[0] = gTextureManager->GetDeviceTexture(TextureIndex);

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
    const uint32_t colour = uint32_t(ColourByte(Color.w)) << 24 | uint32_t(ColourByte(Color.x)) << 16 |
                            uint32_t(ColourByte(Color.y)) << 8 | ColourByte(Color.z);
    if (!pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
        return;
    static const uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    static const float kCorners[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int32_t i = 0; i < count; ++i)
    {
        const KnockStar& star = m_stars[size_t(i)];
        const CVector3 centre = ring.Mult(star.centre);
        for (const auto& corner : kCorners)
        {
            const CVector3 p =
                centre + right * (corner[0] * star.halfSize) + up * (corner[1] * star.halfSize);
            pool.SetColor(colour);
            pool.SetTexCoord(0, (corner[0] + 1.0f) * 0.5f, (1.0f - corner[1]) * 0.5f);
            pool.AddPosition(p.x, p.y, p.z);
        }
        pool.AddIndices(kQuad, 6, i * 4);
    }
    pool.EndIndexedRange();
    pool.EndObject(false);
}

void CKnockStarsEffectElement::Destroy(CCombatEffect* effect)
{
    ReleaseEffectTexture(TextureIndex);
    CEffectElement::Destroy(effect);
}
