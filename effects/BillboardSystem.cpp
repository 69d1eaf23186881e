// CBillboardSystem: resources, the time animation, the angle-dependent colour, the local
// bounds, the ray transmission and the stored form.
#include "effects/BillboardSystem.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/Matrix.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/BillboardMatrix.h"
#include "render/Texture.h"
#include "render/TextureImage.h"
#include "render/TextureManager.h"
#include "render/ViewCamera.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectManager.h"

#include <algorithm>
#include <cmath>

namespace
{
// Determinants, colour components, cycle times and view offsets this small count as zero. The
// limit is absolute and does not follow the scale of the scene.
constexpr float kNoLength = 1e-6f;
// Cycles one animation update walks through before it jumps to the last one.
constexpr int32_t kMaxCycleCatchUp = 1024;
// Billboard animation and light animation draw from this random stream.
constexpr int kAnimationRandomStream = 3;

double SecondsBetween(const CGameTime& later, const CGameTime& earlier)
{
    return later.TimeDifference(earlier);
}

// The atlas frame a count of frames falls on (truncated, the remainder toward zero). A
// count from a file may lie beyond every integer or be no number: frame 0.
int64_t AtlasFrame(double count, int64_t frames)
{
    // Taking the remainder before the cast keeps the value within int64_t. A count of 9.7 over 8
    // frames is truncated to 9 and gives frame 1. An infinite count makes fmod return no number,
    // which the next line turns into 0.
    const double frame = std::fmod(std::trunc(count), double(frames));
    return std::isfinite(frame) ? int64_t(frame) : 0;
}

// The weight belongs to the first argument, the reverse of the common lerp order: t 1 gives a and
// t 0 gives b. It is not clamped, so a t outside 0..1 extrapolates.
Vector Blend(const Vector& a, const Vector& b, float t)
{
    // t x a + (1 - t) x b, alpha included.
    return Vector(t * a.x + (1.0f - t) * b.x, t * a.y + (1.0f - t) * b.y, t * a.z + (1.0f - t) * b.z,
                  t * a.w + (1.0f - t) * b.w);
}

// Row 3 of a placement is its position; ComputeColor takes rows 1 and 2 as the y axis and the
// normal.
CVector3 Row3(const Matrix& m, int32_t row)
{
    return CVector3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

// Normalised, or the fallback when the vector has no length.
CVector3 UnitOr(const CVector3& v, const CVector3& fallback)
{
    // A length that is not a number fails the comparison as well and gives the fallback.
    const float length = v.length();
    return length > 0.0f ? v * (1.0f / length) : fallback;
}

// Registers, loads and binds a texture once, with clamping as asked and filtering and
// mip-maps on; 0 without a name, a manager or a readable picture.
int32_t LoadBillboardTexture(const char* name, bool clamp)
{
    if (name == nullptr || name[0] == '\0' || gTextureManager == nullptr)
        return 0;
    const int32_t id = gTextureManager->RegisterTexture(name, TEXTURE_KIND_SFX);
    if (id <= 0)
        return 0;
    if (CTexture* entry = gTextureManager->GetTexture(id))
    {
        const uint8_t clampBits = TEXTURE_OPTION_CLAMP_X | TEXTURE_OPTION_CLAMP_Y;
        // The options are set between registering and loading, so the load already finds them on
        // the entry.
        entry->ChangeOptions(
            uint8_t((clamp ? clampBits : 0) | TEXTURE_OPTION_FILTER | TEXTURE_OPTION_MIPMAPS),
            clamp ? 0 : clampBits);
    }
    const int32_t loaded = gTextureManager->LoadTextureIndex(id, TEXTURE_LOAD_NORMAL);
    if (loaded <= 0)
        return 0;
    // The load above and this bind form the pair that ReleaseBillboardTexture gives back, so the
    // caller has to keep the returned index.
    if (CTexture* texture = gTextureManager->GetTexture(loaded))
        texture->Bind(false);
    return loaded;
}

void ReleaseBillboardTexture(int32_t& id)
{
    // Without a manager there is nothing to hand the texture back to, and only the index is
    // dropped.
    if (id > 0 && gTextureManager != nullptr)
    {
        gTextureManager->UnbindTextureIndex(id);
        gTextureManager->UnloadTextureIndex(id, false);
    }
    // Clearing the index makes a second release of the same variable do nothing.
    id = 0;
}

// Moller-Trumbore: the ray parameter of the hit with triangle (a, b, c) and the
// barycentric weights toward b and c; false on a miss.
bool IntersectTriangle(const CVector3& origin, const CVector3& direction, const CVector3& a,
                       const CVector3& b, const CVector3& c, float& t, float& b1, float& b2)
{
    const CVector3 e1 = b - a;
    const CVector3 e2 = c - a;
    const CVector3 p = direction.cross(e2);
    // The determinant is near zero when the ray runs parallel to the triangle or the triangle has
    // no area. Testing its absolute value lets both sides of the triangle be hit.
    const float det = e1.dot(p);
    if (std::fabs(det) < kNoLength)
        return false;
    const float inverse = 1.0f / det;
    const CVector3 s = origin - a;
    // The weights are written before they are tested, so after a false result the outputs hold
    // nothing usable.
    b1 = s.dot(p) * inverse;
    if (b1 < 0.0f || b1 > 1.0f)
        return false;
    const CVector3 q = s.cross(e1);
    b2 = direction.dot(q) * inverse;
    if (b2 < 0.0f || b2 > 1.0f || b1 + b2 > 1.0f)
        return false;
    // The parameter counts in lengths of direction, so with direction = end - start the end point
    // lies at t 1. Hits behind the origin come back as true with a negative t, and the caller has
    // to reject them.
    t = e2.dot(q) * inverse;
    return true;
}

// Brings a texture coordinate into one repeat: 2.25 becomes 0.25 and -0.25 becomes 0.75. Exactly 1
// becomes 0, so the far edge reads the first texel.
float WrapUnit(float x)
{
    float r = std::fmod(x, 1.0f);
    if (r < 0.0f)
        r += 1.0f;
    return r;
}

} // namespace

CBillboardSystem::CBillboardSystem() = default;

CBillboardSystem::~CBillboardSystem()
{
    // Two kinds of things are given back here: the texture references taken by LoadResources, and
    // the heap strings holding the two file names.
    ReleaseResources();
    CTextProperty::FreeText(Texture_file);
    CTextProperty::FreeText(Reflection_texture_file);
}

const CPropertyList* CBillboardSystem::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardSystem);
}

int32_t CBillboardSystem::GetFaceCamera() const
{
    // The variable keeps its stored value, so saving writes back what was read; code that chooses
    // by facing mode has to call this getter instead of reading the variable.
    return Face_camera >= FACE_NONE && Face_camera <= FACE_REFLECTION ? Face_camera : FACE_ROTATE_XYZ;
}

int32_t CBillboardSystem::GetBlendFunction() const
{
    // A value outside the table counts as additive with alpha, so such a billboard casts no
    // lightmap shadow either.
    return Blend_function >= 0 && Blend_function < kBlendRowCount ? Blend_function : kBlendAddWithAlpha;
}

int32_t CBillboardSystem::GetSortMode() const
{
    return Forced_sort_mode >= 0 && Forced_sort_mode < kSortModeCount ? Forced_sort_mode : 0;
}

// --- Resources ---------------------------------------------------------------------------

void CBillboardSystem::LoadResources()
{
    // The base colour shows until the first animation update computes another one.
    currentColor = Color;
    // Each old texture is released before its index is overwritten. This method runs again after
    // every property change, and without the release each run would leave one more load and bind
    // behind.
    ReleaseBillboardTexture(m_textureIndex);
    m_textureIndex = LoadBillboardTexture(Texture_file, Clamp_texture != 0);
    ReleaseBillboardTexture(m_reflectionTextureIndex);
    m_reflectionTextureIndex = LoadBillboardTexture(Reflection_texture_file, false);
    // Besides setting the clocks, this recomputes the texture window and the node ratios, which
    // depend on variables that may just have changed. StartAnimation later restarts the clocks at
    // the real start time.
    RestartAnimation(CGameTime::ZERO);
    Advanced_shader.LoadTextures();
}

void CBillboardSystem::ReleaseResources()
{
    // With the index at 0, GetRayTransmission lets all light through until LoadResources runs
    // again.
    ReleaseBillboardTexture(m_textureIndex);
    ReleaseBillboardTexture(m_reflectionTextureIndex);
}

bool CBillboardSystem::CastsLightmapShadow() const
{
    const int32_t blend = GetBlendFunction();
    // The two additive modes only add light to what lies behind them, so they have nothing to hold
    // back.
    return Cast_lightmap_shadow != 0 && blend != kBlendAdd && blend != kBlendAddWithAlpha;
}

// --- Animation ---------------------------------------------------------------------------

void CBillboardSystem::RestartAnimation(const CGameTime& time)
{
    // Tick counts from a file can be anything: the engine's wrapping difference keeps the
    // arithmetic defined.
    const CGameTime start =
        time - CGameTime::FromTicks(CGameTime::TicksFromSeconds(Flare_animation_time_offset));
    // A positive offset moves the start into the past: with 1.5 the animation begins as if it had
    // been running for 1.5 seconds. The three clocks then go their own ways, for the last colour
    // change, the texture window and the current cycle.
    lastChangeTime = start;
    textureStartTime = start;
    cycleStartTime = start;
    textureU = 0.0f;
    textureV = 0.0f;
    if (Texture_U_repeat != 0 && Texture_V_repeat != 0)
    {
        // The window covers one cell of the atlas: repeats of 4 and 2 give a cell of 0.25 by 0.5.
        textureWidth = 1.0f / float(Texture_U_repeat);
        textureHeight = 1.0f / float(Texture_V_repeat);
        // A value of zero or below picks one still frame. With -5 and an atlas of 4 by 2, frame 5
        // lies in column 1 of row 1, so U is 0.25 and V is 0.5. UpdateAnimation leaves the window
        // alone in this case.
        if (Texture_animation_cycles <= 0.0f)
        {
            // The product is formed in 64 bits because two large 32-bit repeats would overflow.
            const int64_t frames = int64_t(Texture_U_repeat) * Texture_V_repeat;
            const int64_t frame = AtlasFrame(-double(Texture_animation_cycles), frames);
            textureU = textureWidth * float(frame % Texture_U_repeat);
            textureV = textureHeight * float(frame / Texture_U_repeat);
        }
    }
    else
    {
        textureWidth = 1.0f;
        textureHeight = 1.0f;
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        // Each ratio tells how far a node colour follows the base colour; ComputeColor uses it to
        // carry the animation over to the nodes. A base of 0.8 and a node of 0.4 give 0.5. A base
        // component of about 0 or less gives 0, which leaves that node component unanimated. The
        // loop writes x, y and z only.
        const float base = (&Color.x)[i];
        (&node1Ratio.x)[i] = base > kNoLength ? (&Node_1_color.x)[i] / base : 0.0f;
        (&node2Ratio.x)[i] = base > kNoLength ? (&Node_2_color.x)[i] / base : 0.0f;
    }
}

bool CBillboardSystem::UpdateAnimation(const CGameTime& now)
{
    // The texture window: a scroll, or a frame of the atlas while frames run forward.
    const double textureSeconds = SecondsBetween(now, textureStartTime);
    // Without an atlas the offset is computed from the start time instead of being added up, so no
    // rounding error grows. It is not wrapped here: a drift of 0.1 reaches 3.0 after 30 seconds.
    if (Texture_U_repeat == 0 || Texture_V_repeat == 0)
    {
        if (Texture_U_drift != 0.0f)
            textureU = float(textureSeconds * Texture_U_drift);
        if (Texture_V_drift != 0.0f)
            textureV = float(textureSeconds * Texture_V_drift);
    }
    else if (Texture_animation_cycles > 0.0f)
    {
        const int64_t frames = int64_t(Texture_U_repeat) * Texture_V_repeat;
        // The variable acts as frames per second here. At 10 and 1.25 seconds the count is 12,
        // which in an atlas of 4 by 2 is frame 4: column 0, row 1, so U is 0 and V is 0.5.
        const int64_t frame = AtlasFrame(textureSeconds * Texture_animation_cycles, frames);
        textureU = float(frame % Texture_U_repeat) * textureWidth;
        textureV = float(frame / Texture_U_repeat) * textureHeight;
    }

    int32_t mode = Flare_animation_mode;
    // The check for a negative slot is needed because the remainder below would then be a negative
    // index. Slots beyond 7 share the eight entries: slot 10 reads entry 2.
    if (syncSlot >= 0 && gObjectManager != nullptr)
    {
        const ObjectManagerSynchData& slot = gObjectManager->synchData[syncSlot % 8];
        // The slot supplies the cycle start and the mode on each update, which keeps its followers
        // in step. It also replaces whatever cycle start the end of the previous update computed.
        cycleStartTime = slot.time;
        mode = int32_t(slot.value);
    }
    // The start lies ahead during the pause after a cycle. The colour stays as it was, while the
    // texture window above has already moved on.
    if (now < cycleStartTime)
        return false;

    const float c = Flare_animation_cycle_time;
    // A cycle of no length has no animation to show: the base colour, at rest.
    if (c <= kNoLength)
        mode = 0;
    const double elapsed = SecondsBetween(now, cycleStartTime);
    // A frame seldom lands exactly on the end of a cycle, so the clamp makes the last update show
    // the final colour. For a cycle of no length the quotient may be no number, but mode 0 does
    // not read it.
    const float t = std::clamp(float(elapsed / c), 0.0f, 1.0f);
    switch (mode)
    {
    case 0:
        currentColor = Color;
        // True tells the caller that nothing will change any more, and Animate then clears the
        // animate flag.
        return true;
    case 1:
    {
        // The weight rises from 0 to 1 at half the cycle and falls back to 0. It belongs to Color,
        // so a cycle starts and ends on the secondary colour and shows the base colour in its
        // middle.
        const float s = 0.5f - 0.5f * std::cos(2.0f * kPi * t);
        currentColor = Blend(Color, Flare_secondary_color, s);
        lastChangeTime = now;
        break;
    }
    case 2:
        // This mode is paced by the last change and not by the cycle start, so each random mix is
        // held for at least one cycle time.
        if (SecondsBetween(now, lastChangeTime) >= c)
        {
            currentColor = Blend(Color, Flare_secondary_color, RandomFloat(kAnimationRandomStream));
            lastChangeTime = now;
        }
        break;
    case 3:
    {
        // The phase comes from the absolute clock, so billboards with equal cycle times switch
        // together whenever they were started. With a cycle of 2 seconds and a fill of 0.3, the
        // base colour shows for 0.6 seconds and the secondary one for 1.4. The remainder is taken
        // in double because the running tick count grows too large for a float.
        const double nowSeconds = double(now.GetTicks()) / gCounterFrequency;
        const float phase = float(std::fmod(nowSeconds, double(c)) / c);
        currentColor = phase < Flare_animation_square_fill ? Color : Flare_secondary_color;
        break;
    }
    case 4:
        // Fades from the secondary colour at the start to the base colour at the end; mode 5 runs
        // the other way.
        currentColor = Blend(Color, Flare_secondary_color, t);
        break;
    case 5:
        currentColor = Blend(Color, Flare_secondary_color, 1.0f - t);
        break;
    case 6:
    case 7:
    case 8:
    case 9:
        if (SecondsBetween(now, lastChangeTime) >= c)
        {
            // Modes 6 to 9 read entries 0 to 3 of the manager's random values, so billboards on
            // one entry draw from the same source. The division maps 0..32767 to 0..1. Without a
            // manager the value 0 gives the secondary colour.
            const int32_t value = gObjectManager ? gObjectManager->randomValues[mode - 6] : 0;
            currentColor = Blend(Color, Flare_secondary_color, float(value) / 32767.0f);
            lastChangeTime = now;
        }
        break;
    default:
        currentColor = Color;
        break;
    }

    double e = elapsed;
    if (e <= c)
        return false;
    // These fades run once. The clamped t has already set the final colour above, and it stays on
    // show because no new cycle begins.
    if (mode == 4 || mode == 5)
        return true;
    if (c == 0.0f && Delay_time_after_cycle == 0.0f && Delay_time_after_cycle_rnd == 0.0f)
        return false;
    int32_t steps = 0;
    // Moves the cycle start on by whole steps until the time since it is at most one cycle. A
    // single late frame can pass several short cycles.
    do
    {
        const float r = RandomFloat(kAnimationRandomStream);
        // With r in 0..1 the last term spreads evenly around zero: a cycle of 2, a pause of 1 and
        // a spread of 0.5 give steps from 2.5 to 3.5 seconds.
        const double step = double(c) + Delay_time_after_cycle + (2.0 * r - 1.0) * Delay_time_after_cycle_rnd;
        // A spread wider than the cycle and its pause can give a step that does not move
        // the cycle on; the next frame tries again instead of looping here forever.
        if (!(step > 0.0))
            break;
        // Far behind (cycles far shorter than the time passed): the last cycle starts now,
        // instead of walking through millions of them in one frame.
        if (++steps > kMaxCycleCatchUp)
        {
            cycleStartTime = cycleStartTime + CGameTime::FromTicks(CGameTime::TicksFromSeconds(e - c));
            break;
        }
        cycleStartTime = cycleStartTime + CGameTime::FromTicks(CGameTime::TicksFromSeconds(step));
        // The start and e move by the same step, so e remains the time since the cycle start. Once
        // a pause is included it can fall below zero: with a cycle of 2 and a step of 3, an e of
        // 2.1 becomes -0.9, and the early return above waits out the remaining 0.9 seconds.
        e -= step;
    } while (e > c);
    return false;
}

// Computes the colour for the placement m from the angle between the billboard's normal and the
// direction to the camera. It goes from the base colour over node 1 to node 2 as the view turns
// away from the normal.
Vector CBillboardSystem::ComputeColor(const Matrix& m) const
{
    const bool animated = Flare_animation_mode >= 1;
    const Vector base = animated ? currentColor : Color;
    // This is how far the animation has moved the colour away from its base value, and it is zero
    // without an animation.
    const Vector delta = animated ? Vector(Color.x - currentColor.x, Color.y - currentColor.y,
                                           Color.z - currentColor.z, Color.w - currentColor.w)
                                  : Vector(0.0f, 0.0f, 0.0f, 0.0f);
    // A first node at 90 degrees or more switches the angle dependence off.
    if (Node_1_angle >= 90.0f)
        return base;
    // The node follows the animation in proportion. With a base of 0.8, a node of 0.4 and a ratio
    // of 0.5, a current colour of 0.2 gives a delta of 0.6 and a node of 0.1, again half of the
    // current colour.
    const Vector node1(Node_1_color.x - delta.x * node1Ratio.x, Node_1_color.y - delta.y * node1Ratio.y,
                       Node_1_color.z - delta.z * node1Ratio.z, Node_1_color.w - delta.w * node1Ratio.w);
    const Vector node2(Node_2_color.x - delta.x * node2Ratio.x, Node_2_color.y - delta.y * node2Ratio.y,
                       Node_2_color.z - delta.z * node2Ratio.z, Node_2_color.w - delta.w * node2Ratio.w);

    const CVector3 normal = UnitOr(Row3(m, 2), CVector3(1.0f, 0.0f, 0.0f));
    CVector3 view(0.0f, 0.0f, 1.0f);
    if (gViewCamera != nullptr)
    {
        view = gViewCamera->GetPosition() - Row3(m, 3);
        // With the camera practically on the billboard the vector stays unnormalised, which avoids
        // a division by zero.
        if (std::fabs(view.x) > kNoLength || std::fabs(view.y) > kNoLength || std::fabs(view.z) > kNoLength)
            view = view * (1.0f / view.length());
    }
    if (Use_y_angle_only)
    {
        const CVector3 y = UnitOr(Row3(m, 1), CVector3(1.0f, 0.0f, 0.0f));
        // Removing the part along the y axis leaves only the turn around that axis, so looking
        // from higher up or lower down does not change the colour.
        view = UnitOr(view - y * view.dot(y), CVector3(1.0f, 0.0f, 0.0f));
    }
    // The absolute value makes front and back look alike. As a cosine, g is 1 head-on and falls as
    // the angle grows, so the comparisons below read "greater than" for a smaller angle.
    const float g = std::fabs(view.dot(normal));
    const float c1 = std::cos(Node_1_angle * kDegreesToRadians);
    const float c2 = std::cos(Node_2_angle * kDegreesToRadians);
    if (g > c1)
    {
        // The weight is 0 head-on and 1 at node 1. With node 1 at 60 degrees c1 is 0.5, and a g of
        // 0.75 gives 0.5, an even mix. The clamp also catches a g that rounding has pushed above
        // 1.
        const float t = std::clamp((g - 1.0f) / (c1 - 1.0f), 0.0f, 1.0f);
        return Blend(node1, base, t);
    }
    if (g > c2)
    {
        // Reaching this line means c2 < g <= c1, so the divisor cannot be zero. The weight runs
        // from 0 at node 1 to 1 at node 2.
        const float t = std::clamp((g - c1) / (c2 - c1), 0.0f, 1.0f);
        return Blend(node2, node1, t);
    }
    return node2;
}

// --- Bounds and rays -----------------------------------------------------------------------

CBillboardSystem::Quad CBillboardSystem::GetQuad() const
{
    Quad q;
    // A centre of 0.5 gives 0 and a quad from -w to w, so Size is half the width. A centre of 0
    // gives 1 and a quad from 0 to 2w, which puts the texture's edge on the object's origin.
    q.cu = (0.5f - Texture_center_U) * 2.0f;
    q.cv = (0.5f - Texture_center_V) * 2.0f;
    q.w = Size;
    q.h = Size * Aspect;
    q.x0 = (q.cu - 1.0f) * q.w;
    q.x1 = (q.cu + 1.0f) * q.w;
    q.y0 = (q.cv - 1.0f) * q.h;
    q.y1 = (q.cv + 1.0f) * q.h;
    return q;
}

CBoundingBox CBillboardSystem::GetLocalBoundingBox() const
{
    // This is the farthest reach of the quad from the origin: Size for a centred texture, twice
    // Size for a centre of 0 or 1. The box extends that far on both sides, so it can be larger
    // than the quad.
    const float w = Size * (2.0f * std::fabs(Texture_center_U - 0.5f) + 1.0f);
    const float h = Size * Aspect * (2.0f * std::fabs(Texture_center_V - 0.5f) + 1.0f);
    switch (GetFaceCamera())
    {
    case FACE_NONE:
        return CBoundingBox(CVector3(-w, -h, 0.0f), CVector3(w, h, 0.0f));
    case FACE_ROTATE_XYZ:
    {
        // The quad can turn any way, so each half extent is the distance to the farthest possible
        // corner: reaches of 3 and 4 give 5.
        const float r = std::sqrt(w * w + h * h);
        return CBoundingBox(CVector3(-r, -r, -r), CVector3(r, r, r));
    }
    case FACE_ROTATE_Y:
    case FACE_ROTATE_Z:
        return CBoundingBox(CVector3(-w, -h, -w), CVector3(w, h, w));
    // Turning about x carries the height into depth, so h also bounds z.
    case FACE_ROTATE_X:
        return CBoundingBox(CVector3(-w, -h, -h), CVector3(w, h, h));
    case FACE_REFLECTION:
        return CBoundingBox(CVector3(-(w + Offset), -(h + Offset), 0.0f),
                            CVector3(w + Offset, h + Offset, 0.0f));
    default:
        return CBoundingBox();
    }
}

float CBillboardSystem::GetRayTransmission(const Matrix& m, const Vector& start, const Vector& ray) const
{
    // Without a loaded texture there is no alpha to stop the light with.
    if (m_textureIndex <= 0)
        return 1.0f;
    const CVector3 origin(start.x, start.y, start.z);
    const bool isDirection = ray.w == 0.0f;
    CVector3 direction;
    Vector farPoint;
    if (isDirection)
    {
        direction = CVector3(ray.x, ray.y, ray.z);
        // A direction has no end, so a point 10000 units along it serves as the far point for the
        // billboard matrix. The direction used for the hit test keeps its own length.
        const CVector3 reach = origin + UnitOr(direction, CVector3(1.0f, 0.0f, 0.0f)) * 10000.0f;
        farPoint = Vector(reach, 1.0f);
    }
    else
    {
        farPoint = ray;
        // The vector spans the whole segment and is not normalised, because the check against 1
        // below relies on the end point lying at t 1.
        direction = CVector3(ray.x, ray.y, ray.z) - origin;
    }

    Matrix b;
    BuildBillboardMatrix(b, m, GetFaceCamera(), Offset, &farPoint, nullptr);
    const Quad q = GetQuad();
    // The corners go around the quad from (x0, y0), and the texture coordinates below use the same
    // order. Changing one list without the other would sample the wrong place.
    const CVector3 corners[4] = {b.Mult(CVector3(q.x0, q.y0, 0.0f)), b.Mult(CVector3(q.x1, q.y0, 0.0f)),
                                 b.Mult(CVector3(q.x1, q.y1, 0.0f)), b.Mult(CVector3(q.x0, q.y1, 0.0f))};
    const float uvs[4][2] = {{textureU, textureV},
                             {textureU + textureWidth, textureV},
                             {textureU + textureWidth, textureV + textureHeight},
                             {textureU, textureV + textureHeight}};
    // The two triangles share the diagonal between corners 0 and 2. The weights b1 and b2 belong
    // to the second and third index of a row.
    static constexpr int32_t kTriangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    float t = 0.0f, b1 = 0.0f, b2 = 0.0f;
    const int32_t* hit = nullptr;
    for (const auto& tri : kTriangles)
    {
        if (IntersectTriangle(origin, direction, corners[tri[0]], corners[tri[1]], corners[tri[2]], t, b1,
                              b2))
        {
            hit = tri;
            // Both triangles lie in one plane, so the second could at most report the same point
            // on the diagonal.
            break;
        }
    }
    if (hit == nullptr)
        return 1.0f;
    // Hits behind the origin or practically on it do not count, so a ray starting on the billboard
    // is not blocked by it. A segment must also be hit before its end point, while a direction has
    // no upper limit. Writing the tests negated rejects a t that is no number as well.
    if (!(t > 0.0001f) || (!isDirection && !(t < 1.0f)))
        return 1.0f;
    const float b0 = 1.0f - b1 - b2;
    // The weights mix the corners' coordinates. Wrapping is needed because a drifting window can
    // lie far outside 0..1.
    const float u = WrapUnit(b0 * uvs[hit[0]][0] + b1 * uvs[hit[1]][0] + b2 * uvs[hit[2]][0]);
    const float v = WrapUnit(b0 * uvs[hit[0]][1] + b1 * uvs[hit[1]][1] + b2 * uvs[hit[2]][1]);

    if (gTextureManager == nullptr)
        return 1.0f;
    // A picture already held is read as it is; otherwise the manager reads it first.
    const CTexture* texture = gTextureManager->GetTexture(m_textureIndex);
    // A texture entry can exist without its pixels being held, so the entry, the image and the
    // data are each checked.
    if (texture == nullptr || texture->GetImage() == nullptr || !texture->GetImage()->HasData())
    {
        const int32_t index = gTextureManager->LoadTextureIndex(m_textureIndex, TEXTURE_LOAD_IMAGE_ONLY);
        texture = index < 0 ? nullptr : gTextureManager->GetTexture(index);
    }
    if (texture == nullptr)
        return 1.0f;
    const CTextureImage* image = texture->GetImage();
    if (image == nullptr || !image->HasData())
        return 1.0f;
    // Other formats have no alpha byte to read, so the billboard counts as solid and stops all
    // light.
    if (image->GetBitsPerPixel() != 32)
        return 0.0f;
    const int32_t width = image->GetWidth();
    const int32_t height = image->GetHeight();
    // A picture without pixels has nothing to stop the ray with.
    if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > image->GetDataSize())
        return 1.0f;
    // Coordinate 0 falls on the first column and 1 on the last. With a width of 5 and u 0.3, x is
    // 1.2, so columns 1 and 2 are mixed with fx 0.2.
    const float x = float(width - 1) * u;
    const float y = float(height - 1) * v;
    const int32_t x0 = std::clamp(int32_t(x), 0, width - 1);
    const int32_t y0 = std::clamp(int32_t(y), 0, height - 1);
    // At the last column the neighbour is the column itself; the sample does not wrap around to
    // the other edge.
    const int32_t x1 = std::min(x0 + 1, width - 1);
    const int32_t y1 = std::min(y0 + 1, height - 1);
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const uint8_t* pixels = image->GetData();
    // Pixels take four bytes with alpha in the last one. The index is formed in 64 bits so that
    // large pictures do not overflow it.
    auto alpha = [&](int32_t px, int32_t py) { return float(pixels[(int64_t(py) * width + px) * 4 + 3]); };
    const float top = alpha(x0, y0) * (1.0f - fx) + alpha(x1, y0) * fx;
    const float bottom = alpha(x0, y1) * (1.0f - fx) + alpha(x1, y1) * fx;
    const float a = top * (1.0f - fy) + bottom * fy;
    // An alpha of 64 lets about 0.75 of the light through. In the inverse mode the meaning flips,
    // and an alpha of 255 lets everything pass.
    return GetBlendFunction() == kBlendInvAlpha ? a / 255.0f : 1.0f - a / 255.0f;
}

// --- Stored form ---------------------------------------------------------------------------

namespace
{
template <typename... Members> constexpr int32_t BillboardPackedBytes()
{
    // Adds up the member sizes at compile time without the padding that sizeof of the whole class
    // would include. The closing 0 keeps an empty list valid.
    return (static_cast<int32_t>(sizeof(Members)) + ... + 0);
}

using StoredBillboard = CBillboardSystem;
// The stored block holds its members packed, in member order, without the padding the
// class keeps in memory: the block marker and every variable after it ...
constexpr int32_t kBillboardVariableBytes = BillboardPackedBytes<
    decltype(StoredBillboard::s_billboardsystem_blk1_begin), decltype(StoredBillboard::Face_camera),
    decltype(StoredBillboard::Two_sided), decltype(StoredBillboard::Color), decltype(StoredBillboard::Tiles),
    decltype(StoredBillboard::Size), decltype(StoredBillboard::Aspect), decltype(StoredBillboard::Offset),
    decltype(StoredBillboard::Alpha_test), decltype(StoredBillboard::Alpha_write),
    decltype(StoredBillboard::Color_write), decltype(StoredBillboard::Alpha_test_level),
    decltype(StoredBillboard::Fogged), decltype(StoredBillboard::Depth_test),
    decltype(StoredBillboard::Depth_write), decltype(StoredBillboard::Clamp_texture),
    decltype(StoredBillboard::Forced_sort_mode), decltype(StoredBillboard::Blend_function),
    decltype(StoredBillboard::Use_y_angle_only), decltype(StoredBillboard::Ignore_face_camera_in_nodes),
    decltype(StoredBillboard::Node_1_angle), decltype(StoredBillboard::Node_1_color),
    decltype(StoredBillboard::Node_2_angle), decltype(StoredBillboard::Node_2_color),
    decltype(StoredBillboard::Texture_center_U), decltype(StoredBillboard::Texture_center_V),
    decltype(StoredBillboard::Special_blend_mode), decltype(StoredBillboard::Cast_lightmap_shadow),
    decltype(StoredBillboard::Reflection_source_distance),
    decltype(StoredBillboard::Reflection_rectangle_aspect),
    decltype(StoredBillboard::Reflection_texture_size), decltype(StoredBillboard::Reflection_texture_aspect),
    decltype(StoredBillboard::Reflection_texture_Uofs), decltype(StoredBillboard::Reflection_texture_Vofs),
    decltype(StoredBillboard::Flare_animation_mode), decltype(StoredBillboard::Flare_animation_square_fill),
    decltype(StoredBillboard::Flare_animation_cycle_time), decltype(StoredBillboard::Delay_time_after_cycle),
    decltype(StoredBillboard::Delay_time_after_cycle_rnd),
    decltype(StoredBillboard::Flare_animation_time_offset), decltype(StoredBillboard::Flare_secondary_color),
    decltype(StoredBillboard::Texture_U_drift), decltype(StoredBillboard::Texture_V_drift),
    decltype(StoredBillboard::Texture_U_repeat), decltype(StoredBillboard::Texture_V_repeat),
    decltype(StoredBillboard::Texture_animation_cycles), decltype(StoredBillboard::Vertex_Animation_X_Speed),
    decltype(StoredBillboard::Vertex_Animation_X_Amplitude),
    decltype(StoredBillboard::Vertex_Animation_Y_Speed),
    decltype(StoredBillboard::Vertex_Animation_Y_Amplitude),
    decltype(StoredBillboard::Vertex_Animation_Z_Speed),
    decltype(StoredBillboard::Vertex_Animation_Z_Amplitude), decltype(StoredBillboard::Center_blend_start),
    decltype(StoredBillboard::Center_blend_end), decltype(StoredBillboard::Distance_blend_start),
    decltype(StoredBillboard::Distance_blend_end)>();
// ... then the run-time state kept after them: three clocks (their ticks), the current
// colour, the texture window (four floats), the sync slot and the two node ratios.
constexpr int32_t kBillboardStateBytes =
    BillboardPackedBytes<int64_t, int64_t, int64_t, decltype(StoredBillboard::currentColor),
                         decltype(StoredBillboard::textureU), decltype(StoredBillboard::textureV),
                         decltype(StoredBillboard::textureWidth), decltype(StoredBillboard::textureHeight),
                         decltype(StoredBillboard::syncSlot), decltype(StoredBillboard::node1Ratio),
                         decltype(StoredBillboard::node2Ratio)>();
static_assert(sizeof(CGameTime) == sizeof(int64_t), "a clock is stored as its 64-bit ticks");
// Where the run-time state begins in the stored block: right after the eleven floats from
// Texture_animation_cycles on, which StoreBlock writes from byte 228.
constexpr int32_t kBillboardStateAt = kBillboardVariableBytes;
// 228 + 44 is 272, and the 92 bytes of state bring the block to 364. Adding a member to the list
// above without moving the written offsets stops the build here.
static_assert(228 + 11 * 4 == kBillboardStateAt, "the variables end where the state begins");
// The last field written, the node-2 ratio at kBillboardStateAt + 76, ends the block.
static_assert(kBillboardStateAt + 76 + int32_t(sizeof(StoredBillboard::node2Ratio)) ==
                  kBillboardVariableBytes + kBillboardStateBytes,
              "the state fields fill the block");
} // namespace

// Writes each member at a fixed offset in little-endian order, so the stored bytes depend neither
// on the host's byte order nor on the class layout. The caller provides kBlockSize bytes.
// LoadBlock reads the same offsets, so a change here needs the same change there.
void CBillboardSystem::StoreBlock(uint8_t* out) const
{
    PutLeI32(out + 0, s_billboardsystem_blk1_begin);
    PutLeI32(out + 4, Face_camera);
    PutLeI32(out + 8, Two_sided);
    PutLeVector4(out + 12, Color);
    // The array order is the stored order: Tiles at 28, Size at 32, Aspect at 36 and Offset at 40.
    const float floats1[] = {Tiles, Size, Aspect, Offset};
    for (int32_t i = 0; i < 4; ++i)
        PutLeFloat(out + 28 + 4 * i, floats1[i]);
    PutLeI32(out + 44, Alpha_test);
    PutLeI32(out + 48, Alpha_write);
    PutLeI32(out + 52, Color_write);
    PutLeFloat(out + 56, Alpha_test_level);
    // Eight integers fill bytes 60 to 91, right up to Node_1_angle at 92.
    const int32_t ints[] = {Fogged,           Depth_test,     Depth_write,      Clamp_texture,
                            Forced_sort_mode, Blend_function, Use_y_angle_only, Ignore_face_camera_in_nodes};
    for (int32_t i = 0; i < 8; ++i)
        PutLeI32(out + 60 + 4 * i, ints[i]);
    PutLeFloat(out + 92, Node_1_angle);
    PutLeVector4(out + 96, Node_1_color);
    PutLeFloat(out + 112, Node_2_angle);
    PutLeVector4(out + 116, Node_2_color);
    PutLeFloat(out + 132, Texture_center_U);
    PutLeFloat(out + 136, Texture_center_V);
    PutLeI32(out + 140, Special_blend_mode);
    PutLeI32(out + 144, Cast_lightmap_shadow);
    // Six floats fill bytes 148 to 171.
    const float reflection[] = {Reflection_source_distance, Reflection_rectangle_aspect,
                                Reflection_texture_size,    Reflection_texture_aspect,
                                Reflection_texture_Uofs,    Reflection_texture_Vofs};
    for (int32_t i = 0; i < 6; ++i)
        PutLeFloat(out + 148 + 4 * i, reflection[i]);
    PutLeI32(out + 172, Flare_animation_mode);
    const float animation[] = {Flare_animation_square_fill, Flare_animation_cycle_time,
                               Delay_time_after_cycle, Delay_time_after_cycle_rnd,
                               Flare_animation_time_offset};
    for (int32_t i = 0; i < 5; ++i)
        PutLeFloat(out + 176 + 4 * i, animation[i]);
    PutLeVector4(out + 196, Flare_secondary_color);
    PutLeFloat(out + 212, Texture_U_drift);
    PutLeFloat(out + 216, Texture_V_drift);
    PutLeI32(out + 220, Texture_U_repeat);
    PutLeI32(out + 224, Texture_V_repeat);
    const float tail[] = {Texture_animation_cycles,
                          Vertex_Animation_X_Speed,
                          Vertex_Animation_X_Amplitude,
                          Vertex_Animation_Y_Speed,
                          Vertex_Animation_Y_Amplitude,
                          Vertex_Animation_Z_Speed,
                          Vertex_Animation_Z_Amplitude,
                          Center_blend_start,
                          Center_blend_end,
                          Distance_blend_start,
                          Distance_blend_end};
    for (int32_t i = 0; i < 11; ++i)
        PutLeFloat(out + 228 + 4 * i, tail[i]);
    // The cast to unsigned keeps the bit pattern, so negative ticks come back unchanged when
    // LoadBlock casts them again.
    PutLe64(out + kBillboardStateAt, uint64_t(lastChangeTime.GetTicks()));
    PutLe64(out + kBillboardStateAt + 8, uint64_t(textureStartTime.GetTicks()));
    PutLe64(out + kBillboardStateAt + 16, uint64_t(cycleStartTime.GetTicks()));
    PutLeVector4(out + kBillboardStateAt + 24, currentColor);
    // The four window floats are stored as one vector in the order offset U, offset V, width,
    // height; LoadBlock takes them apart in the same order.
    PutLeVector4(out + kBillboardStateAt + 40, Vector(textureU, textureV, textureWidth, textureHeight));
    PutLeI32(out + kBillboardStateAt + 56, syncSlot);
    PutLeVector4(out + kBillboardStateAt + 60, node1Ratio);
    PutLeVector4(out + kBillboardStateAt + 76, node2Ratio);
}

// Takes the values as they stand, without range checks; selectors outside their range are caught
// later by getters such as GetFaceCamera. It loads no textures, so the caller has to see to that
// after reading.
void CBillboardSystem::LoadBlock(const uint8_t* in)
{
    s_billboardsystem_blk1_begin = GetLeI32(in + 0);
    Face_camera = GetLeI32(in + 4);
    Two_sided = GetLeI32(in + 8);
    Color = GetLeVector4(in + 12);
    // Arrays of pointers mirror the value arrays of StoreBlock, and their entries have to stay in
    // the same order.
    float* floats1[] = {&Tiles, &Size, &Aspect, &Offset};
    for (int32_t i = 0; i < 4; ++i)
        *floats1[i] = GetLeFloat(in + 28 + 4 * i);
    Alpha_test = GetLeI32(in + 44);
    Alpha_write = GetLeI32(in + 48);
    Color_write = GetLeI32(in + 52);
    Alpha_test_level = GetLeFloat(in + 56);
    int32_t* ints[] = {&Fogged,           &Depth_test,     &Depth_write,      &Clamp_texture,
                       &Forced_sort_mode, &Blend_function, &Use_y_angle_only, &Ignore_face_camera_in_nodes};
    for (int32_t i = 0; i < 8; ++i)
        *ints[i] = GetLeI32(in + 60 + 4 * i);
    Node_1_angle = GetLeFloat(in + 92);
    Node_1_color = GetLeVector4(in + 96);
    Node_2_angle = GetLeFloat(in + 112);
    Node_2_color = GetLeVector4(in + 116);
    Texture_center_U = GetLeFloat(in + 132);
    Texture_center_V = GetLeFloat(in + 136);
    Special_blend_mode = GetLeI32(in + 140);
    Cast_lightmap_shadow = GetLeI32(in + 144);
    float* reflection[] = {&Reflection_source_distance, &Reflection_rectangle_aspect,
                           &Reflection_texture_size,    &Reflection_texture_aspect,
                           &Reflection_texture_Uofs,    &Reflection_texture_Vofs};
    for (int32_t i = 0; i < 6; ++i)
        *reflection[i] = GetLeFloat(in + 148 + 4 * i);
    Flare_animation_mode = GetLeI32(in + 172);
    float* animation[] = {&Flare_animation_square_fill, &Flare_animation_cycle_time, &Delay_time_after_cycle,
                          &Delay_time_after_cycle_rnd, &Flare_animation_time_offset};
    for (int32_t i = 0; i < 5; ++i)
        *animation[i] = GetLeFloat(in + 176 + 4 * i);
    Flare_secondary_color = GetLeVector4(in + 196);
    Texture_U_drift = GetLeFloat(in + 212);
    Texture_V_drift = GetLeFloat(in + 216);
    Texture_U_repeat = GetLeI32(in + 220);
    Texture_V_repeat = GetLeI32(in + 224);
    // Entry i belongs to byte 228 + 4 i, so Center_blend_start, the eighth entry, is read from
    // byte 256.
    float* tail[] = {&Texture_animation_cycles,
                     &Vertex_Animation_X_Speed,
                     &Vertex_Animation_X_Amplitude,
                     &Vertex_Animation_Y_Speed,
                     &Vertex_Animation_Y_Amplitude,
                     &Vertex_Animation_Z_Speed,
                     &Vertex_Animation_Z_Amplitude,
                     &Center_blend_start,
                     &Center_blend_end,
                     &Distance_blend_start,
                     &Distance_blend_end};
    for (int32_t i = 0; i < 11; ++i)
        *tail[i] = GetLeFloat(in + 228 + 4 * i);
    lastChangeTime.SetTicks(int64_t(GetLe64(in + kBillboardStateAt)));
    textureStartTime.SetTicks(int64_t(GetLe64(in + kBillboardStateAt + 8)));
    cycleStartTime.SetTicks(int64_t(GetLe64(in + kBillboardStateAt + 16)));
    currentColor = GetLeVector4(in + kBillboardStateAt + 24);
    const Vector window = GetLeVector4(in + kBillboardStateAt + 40);
    textureU = window.x;
    textureV = window.y;
    textureWidth = window.z;
    textureHeight = window.w;
    syncSlot = GetLeI32(in + kBillboardStateAt + 56);
    // Both ratios are restored from the block; they are computed afresh only when RestartAnimation
    // runs.
    node1Ratio = GetLeVector4(in + kBillboardStateAt + 60);
    node2Ratio = GetLeVector4(in + kBillboardStateAt + 76);
}

void CBillboardSystem::SerializeParts(ChunkSaver& file, bool wrapShader)
{
    // "bs_1" holds the marker, the variables after it and the state after them.
    static_assert(kBillboardVariableBytes + kBillboardStateBytes == kBlockSize,
                  "the members of the block \"bs_1\" span its 364 bytes");
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;
    uint8_t block[kBlockSize] = {};
    if (!reading)
        StoreBlock(block);
    // The members are replaced only if the chunk call succeeded, so a failed read leaves them as
    // they were.
    if (SerializeFixedChunk(file, "bs_1", block, kBlockSize, "CBillboardSystem") && reading)
        LoadBlock(block);
    // The names vary in length, so they are stored apart from the fixed block. Their addresses are
    // passed because reading replaces the strings.
    file.SerializeHeapString("tx_f", &Texture_file);
    file.SerializeHeapString("rt_f", &Reflection_texture_file);
    if (wrapShader)
    {
        file.BeginChunk("AdvS");
        // Data without this chunk leaves the shader as it is. EndChunk runs in either case, so the
        // two calls stay paired.
        if (!reading || !file.IsChunkMissing())
            Advanced_shader.SerializeWith(file);
        file.EndChunk("AdvS");
    }
    else
    {
        Advanced_shader.SerializeWith(file);
    }
}

void CBillboardSystem::Serialize()
{
    // Works on the global saver and loads no textures afterwards; the owning object does that in
    // RestoreAfterLoad.
    SerializeParts(gChunkSaver, true);
}

void CBillboardSystem::SerializeWith(ChunkSaver& file)
{
    SerializeParts(file, false);
    // Reading may have changed the texture names and the variables behind the window, so the
    // resources are prepared again. This also resets the current colour and the clocks just read.
    if (file.GetMode() == ChunkSaver::MODE_READ)
        LoadResources();
}
