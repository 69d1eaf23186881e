// The questions the editor's lightmap computation asks a light object: how much light
// reaches a surface point, which objects can shadow a receiver, how the scene parameter
// boxes weigh the light, and how its soft shadows are sampled.
#include "effects/LightObject.h"

#include "core/EngineGlobals.h"
#include "core/Matrix.h"
#include "effects/BillboardContainerObject.h"
#include "effects/BillboardObjectBase.h"
#include "effects/DirectionalLightObject.h"
#include "effects/SpotLightObject.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/RenderingFeel.h"
#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/SceneMainFeel.h"
#include "world/SceneParamsBoxObject.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Doubles as a shortest usable length, a tolerance on scale and a floor for weights, so raising it
// changes several unrelated tests at once.
constexpr float kNegligible = 0.000001f;
// How far the far point of a directional light lies from the receiver.
constexpr float kFarLightDistance = 100000.0f;
constexpr float kNearBoxLightDistance = 1000.0f;
constexpr int32_t kLastCell = CTerrain::kTilesPerSide - 1;

const CSceneMainFeel* SceneSettings()
{
    return gSceneMainFeel;
}

// The grid index of a world coordinate, clamped into the grid.
int32_t CellIndex(float coordinate)
{
    // A missing or tiny tile size falls back to 1, which keeps the division below defined.
    const float size = gTerrainTileSize > kNegligible ? gTerrainTileSize : 1.0f;
    const float index = std::floor(coordinate / size);
    // The clamp is done on the float, before the cast, because converting a float that does not
    // fit an int32_t is undefined. With tiles of 8 units, 20.0 gives cell 2, while -3.0 floors to
    // -1 and is clamped to 0.
    return static_cast<int32_t>(std::clamp(index, 0.0f, static_cast<float>(kLastCell)));
}

// Calls visit for every existing grid cell of the rectangle (inclusive, clamped).
template <typename Visit> void ForEachCell(int32_t x0, int32_t x1, int32_t z0, int32_t z1, Visit visit)
{
    if (gObjectManager == nullptr)
        return;
    // Only the lower bounds are raised and the upper ones lowered, so a rectangle wholly off the
    // grid ends with its start past its end and visits nothing.
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, kLastCell);
    z1 = std::min(z1, kLastCell);
    for (int32_t z = z0; z <= z1; ++z)
        for (int32_t x = x0; x <= x1; ++x)
            if (const CTerrainGridCell* cell = SceneTerrain().FindGridCell(x, z))
                visit(*cell);
}

// ReachesIntoVolume relies on this before it moves a volume into object space: radii and lengths
// survive that move only if the matrix does not scale.
bool HasUnitScale(const CBaseObject& object)
{
    return std::fabs(object.Scale.x - 1.0f) <= kNegligible && std::fabs(object.Scale.y - 1.0f) <= kNegligible &&
           std::fabs(object.Scale.z - 1.0f) <= kNegligible;
}

bool OverlapsStrictly(const CBoundingBox& a, const CBoundingBox& b)
{
    // Boxes that merely share a face do not count: with a.max.x and b.min.x both 5, the test
    // fails.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
           a.min.z < b.max.z && b.min.z < a.max.z;
}

// A lightmap dust box that projects its texture onto the surfaces behind it lights them
// itself and throws no shadow. The flag is read by its variable name, so that boxes of
// any class that has it answer.
bool ProjectsItself(const CBaseObject& object)
{
    const CPropertyList* list = object.GetPropertyList();
    void* base = const_cast<CBaseObject*>(&object);
    const CPropertyDescriptor* flag = list ? list->FindProperty("Self_projection_enabled", base) : nullptr;
    // The size must match exactly, since the copy below reads four bytes whatever the property's
    // declared type is. A missing list, a missing property or another size all mean "does not
    // project itself".
    if (flag == nullptr || flag->GetSize() != static_cast<int32_t>(sizeof(int32_t)))
        return false;
    int32_t value = 0;
    std::memcpy(&value, flag->GetAddress(base), sizeof(value));
    return value != 0;
}

bool UsesTriangleTrees()
{
    // Without Rendering settings the trees are used.
    const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel;
    return rendering == nullptr || rendering->Lightmap_use_AABBoxTree != 0;
}

// A mesh occluder's shadow is traced against its template's triangles: the box tree over
// them is built or freed as the Rendering settings ask.
void PrepareTriangleTree(CBaseObject& object)
{
    // The geometry belongs to the template, so building or freeing the tree here affects every
    // object that uses the same template.
    if (object.GetType() != TYPE_MESH || object.GetTemplate() == nullptr)
        return;
    CMeshGeometry* geometry = object.GetTemplate()->GetMeshData();
    if (geometry == nullptr)
        return;
    if (UsesTriangleTrees())
        geometry->BuildTriangleTree(false);
    else
        geometry->ReleaseTriangleTree();
}

bool AffectsLightmapLights(const CSceneParamsBoxObject* box)
{
    // A null entry in a box list is treated like a box that leaves lightmap lights alone, so the
    // zone loops need no null check of their own.
    return box != nullptr && box->Affects_lightmap_lights != 0;
}
} // namespace

// --- Records ------------------------------------------------------------------------------

CSoftShadowSampler::CSoftShadowSampler(float size, float multiplier, int32_t samples, float blur)
    : squareSize(size), xMultiplier(multiplier), sampleCount(samples)
{
    // The half diagonal is that of a square on the longer side, so it covers the stretched
    // sampling area too. Size 2 with multiplier 3 gives a side of 6 and a half diagonal of about
    // 4.24; a multiplier below 1 does not shrink it.
    const float larger = std::max(size, size * multiplier);
    halfDiagonal = 0.5f * std::sqrt(2.0f * larger * larger);
    // One centre sample plus the given number on either side: 3 samples give a kernel 7 wide.
    width = samples >= 1 ? 2 * samples + 1 : 0;
    // Here weights stays unallocated, although width may already be non-zero, so test the pointer
    // before reading the kernel. The negated comparison also turns away a NaN size.
    if (!(size > kNegligible) || samples <= 0)
        return;
    weights = std::make_unique<float[]>(static_cast<size_t>(width) * static_cast<size_t>(width));
    // The product of the squares keeps the centre row and column at full weight. Without a
    // blur the kernel is that cross alone rather than 0/0 on it.
    const bool blurred = blur > kNegligible;
    const float twoBlurSquared = 2.0f * blur * blur;
    for (int32_t j = -samples; j <= samples; ++j)
    {
        for (int32_t i = -samples; i <= samples; ++i)
        {
            // The weight falls with the product of the offsets, not with distance from the centre.
            // With a blur of 1, offset (1, 1) gets exp(-0.5), about 0.61, and (2, 2) gets exp(-8),
            // nearly nothing, while (3, 0) keeps 1.
            const float product = static_cast<float>(i * i) * static_cast<float>(j * j);
            const float weight =
                blurred ? std::exp(-product / twoBlurSquared) : (product == 0.0f ? 1.0f : 0.0f);
            // Offsets run from -samples, so both are shifted to start at 0 and stored row by row.
            // With 2 samples the width is 5: (-2, -2) lands at 0 and (2, 2) at 24. The running sum
            // lets a reader normalise the kernel.
            weights[static_cast<size_t>((i + samples) + (j + samples) * width)] = weight;
            weightSum += weight;
        }
    }
}

// The region that may hold an occluder is the hull of two spheres, one round the receiver and one
// round the light. It is kept as an axis with a radius at each end, next to a plain box that
// encloses the receiver and the light's sphere. The constructor also decides which of the two
// forms is worth testing.
COccluderVolume::COccluderVolume(const CBoundingBox& receiver, const CVector3& lightPoint, float lightRadius)
{
    const CVector3 centre = receiver.GetCenter();
    const float boxRadius = receiver.GetBoundingSphereRadius();
    CVector3 other;
    // The larger sphere goes to the start of the axis whichever it belongs to, so largeRadius is
    // never below smallRadius. TestOccluderVolume's early rejection depends on that order.
    if (boxRadius >= lightRadius)
    {
        start = centre;
        other = lightPoint;
        largeRadius = boxRadius;
        smallRadius = lightRadius;
    }
    else
    {
        start = lightPoint;
        other = centre;
        largeRadius = lightRadius;
        smallRadius = boxRadius;
    }
    axis = other - start;
    length = axis.length();
    // Coinciding centres leave the axis unnormalised, which avoids a division by zero. The hull
    // volume then stays 0 and the box form is used.
    if (length > kNegligible)
        axis = axis * (1.0f / length);
    // One sphere holds the other's centre: the hull starts at the rim where they cross.
    const float inside = largeRadius * largeRadius - length * length;
    // The small end is widened to the large sphere's cross-section at the other centre. With radii
    // 5 and 2 and centres 3 apart, inside is 25 - 9 = 16, more than 4, so the small radius becomes
    // 4.
    if (largeRadius > length && inside > smallRadius * smallRadius)
        smallRadius = std::sqrt(inside);

    bounds = receiver;
    bounds.Expand(lightPoint - CVector3(lightRadius, lightRadius, lightRadius));
    bounds.Expand(lightPoint + CVector3(lightRadius, lightRadius, lightRadius));

    float hull = 0.0f;
    if (length >= kNegligible)
    {
        // Equal radii have no apex and would divide by zero below, so they take the cylinder
        // formula instead.
        if (smallRadius + kNegligible < largeRadius)
        {
            // The cone continued to its apex, less the tip, and the two sphere caps.
            const float apex = length * smallRadius / (largeRadius - smallRadius);
            // Worked through for length 10 and radii 3 and 1: the apex lies 5 beyond the small
            // end, the whole cone is 45 pi, the tip removed 1.67 pi and the two half spheres 18.67
            // pi, about 62 pi in all.
            hull = kPi * largeRadius * largeRadius * (length + apex) / 3.0f -
                   kPi * smallRadius * smallRadius * apex / 3.0f +
                   (smallRadius * smallRadius * smallRadius + largeRadius * largeRadius * largeRadius) *
                       2.0f * kPi / 3.0f;
        }
        else
            hull = length * kPi * largeRadius * largeRadius;
    }
    const float boxVolume = bounds.SizeX() * bounds.SizeY() * bounds.SizeZ();
    // The hull is used only when it encloses less space than the box; otherwise the cheaper box
    // overlap is also the tighter test.
    useVolume = hull > kNegligible && boxVolume > hull;
}

// The start is moved as a point (w = 1) and the axis as a direction (w = 0), so translation leaves
// the axis alone. Radii, length and bounds are copied as they are: the matrix must be rigid, and
// bounds remains in the old space, so the result is fit for TestOccluderVolume but not for an
// overlap test with bounds.
COccluderVolume COccluderVolume::Transformed(const Matrix& m) const
{
    COccluderVolume out = *this;
    out.start = CVector3(m * Vector(start, 1.0f));
    out.axis = CVector3(m * Vector(axis, 0.0f));
    return out;
}

// A box crossed by the axis is accepted at once. Otherwise the box is replaced by its bounding
// sphere and compared with the hull's radius at the nearest point of the axis. The sphere is
// larger than the box, so a box whose corners fall just short can still be accepted.
bool TestOccluderVolume(const COccluderVolume& volume, const CBoundingBox& box)
{
    const CVector3 end = volume.start + volume.axis * volume.length;
    if (box.IntersectsSegment(volume.start, end))
        return true;
    const CVector3 centre = box.GetCenter();
    const float radius = box.GetBoundingSphereRadius();
    const CVector3 segment = end - volume.start;
    const float segmentSquared = segment.length2();
    // t is 0 at the large end and 1 at the small end. An axis of no length uses its start.
    const float t = segmentSquared > 0.0f
                        ? std::clamp((centre - volume.start).dot(segment) / segmentSquared, 0.0f, 1.0f)
                        : 0.0f;
    const float distance = (centre - (volume.start + segment * t)).length();
    // A quick rejection: no part of the hull is wider than largeRadius.
    if (distance > radius + volume.largeRadius)
        return false;
    // The allowed radius is blended along the axis. With radii 3 and 1, halfway along it is 2, to
    // which the box's own sphere radius is added.
    return distance <= t * volume.smallRadius + (1.0f - t) * volume.largeRadius + radius;
}

// --- Intensity ------------------------------------------------------------------------------

float CLightObject::GetAttenuation(float squaredDistance) const
{
    return m_light.GetAttenuation(squaredDistance);
}

float CLightObject::GetModelAttenuation(float squaredDistance) const
{
    return m_light.GetModelAttenuation(squaredDistance);
}

// Returns attenuation, capped at 1, times the cosine between the normal and the direction to the
// light. The normal must have unit length, as only the light vector's length is divided out. A
// facing of 1.2 at distance 2 gives a cosine of 0.6: attenuation 0.5 yields 0.3, and attenuation 3
// yields 0.6.
float CLightObject::GetIncidentIntensity(const CVector3& point, const CVector3& normal,
                                         const Vector& lightPosition, bool twoSided) const
{
    const CVector3 light(lightPosition.x, lightPosition.y, lightPosition.z);
    // A w of 0 marks a direction, which is the same for all points; otherwise the position is
    // taken relative to the point.
    const CVector3 toLight = lightPosition.w == 0.0f ? light : light - point;
    const float squared = toLight.length2();
    const float distance = std::sqrt(squared);
    // A point at the light itself, or a zero direction, has no angle to measure and gets no light.
    if (distance <= kNegligible)
        return 0.0f;
    float facing = toLight.dot(normal);
    if (facing <= 0.0f)
    {
        if (!twoSided)
            return 0.0f;
        // A two-sided surface is lit from behind as strongly as from the front.
        facing = -facing;
    }
    const float attenuation = GetModelAttenuation(squared);
    const float cosine = facing / distance;
    return attenuation > 1.0f ? cosine : attenuation * cosine;
}

// Works like the base version with a cone factor added, but treats lightPosition as a point
// whatever its w is.
float CSpotLightObject::GetIncidentIntensity(const CVector3& point, const CVector3& normal,
                                             const Vector& lightPosition, bool twoSided) const
{
    const CVector3 toLight = CVector3(lightPosition.x, lightPosition.y, lightPosition.z) - point;
    const float squared = toLight.length2();
    const float distance = std::sqrt(squared);
    if (distance <= kNegligible)
        return 0.0f;
    const float attenuation = GetModelAttenuation(squared);
    const CVector3 unit = toLight * (1.0f / distance);
    float cosine = unit.dot(normal);
    if (cosine < 0.0f)
        cosine = twoSided ? -cosine : 0.0f;
    const CLightSource& source = GetLightSource();
    const CVector3 axis(source.direction[0], source.direction[1], source.direction[2]);
    // The cosine of the angle between the cone's axis and the ray from the light to the point. The
    // sign is flipped because unit points back towards the light. The source direction must have
    // unit length for this to hold.
    const float alongAxis = -unit.dot(axis);
    // Spread_angle is measured in degrees from the axis to the cone's edge, and the edge itself is
    // dark. At 60 the limit is 0.5: a point 45 degrees off the axis has 0.71 and is lit, one at 70
    // degrees has 0.34 and is not.
    if (std::cos(Spread_angle * kDegreesToRadians) >= alongAxis)
        return 0.0f;
    // Dims the light away from the axis: with an exponent of 2, a point 45 degrees off gets half.
    const float cone = std::pow(alongAxis, Spot_exponent);
    return attenuation > 1.0f ? cone * cosine : attenuation * cone * cosine;
}

// --- Occluders ------------------------------------------------------------------------------

CVector3 CLightObject::GetLightVector() const
{
    const CVector3 towards(m_light.position[0], m_light.position[1], m_light.position[2]);
    // A position too short to normalise falls back to the x axis, so callers get a unit vector in
    // every case.
    if (towards.length() <= kNegligible)
        return CVector3(1.0f, 0.0f, 0.0f);
    return towards.normalized();
}

// Gives the volume tests a finite light point. A directional light has none, so one is placed far
// along its direction from the reference, and it therefore moves with the receiver.
CVector3 CLightObject::GetOccluderLightPoint(const CVector3& reference) const
{
    if (m_light.IsDirectional())
        return reference + GetLightVector() * kFarLightDistance;
    return CVector3(m_light.position[0], m_light.position[1], m_light.position[2]);
}

bool CLightObject::IsOccluderCandidate(const CBaseObject& object)
{
    if (object.Optimized == 1)
        return false;
    const uint32_t type = object.GetType();
    // Meshes and dust boxes are matched by their exact type, the billboard kinds below by type
    // bits, so the latter also accept types that carry further bits.
    if (type == TYPE_MESH)
        return true;
    if (type == TYPE_LIGHTMAP_DUST)
    {
        const CSceneMainFeel* scene = SceneSettings();
        return scene != nullptr && scene->Lightmap_dust != 0 && !ProjectsItself(object);
    }
    // Containers are asked before single billboards, so an object carrying both bits is read as a
    // container.
    if (type & TYPE_BILLBOARD_CONTAINER)
        return static_cast<const CBillboardContainerObject&>(object).CastsLightmapShadow();
    if (type & (TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM))
        return static_cast<const CBillboardObjectBase&>(object).CastsLightmapShadow();
    return false;
}

bool CLightObject::ReachesIntoVolume(CBaseObject& object, const COccluderVolume& volume)
{
    CBoundingBox global;
    object.GetGlobalBoundingBox(global);
    // The volume's box was the tighter form, so a plain overlap of world boxes decides.
    if (!volume.useVolume)
        return OverlapsStrictly(global, volume.bounds);
    // A scaled object stays in world space, because its inverse matrix would distort the volume's
    // radii.
    if (!HasUnitScale(object))
        return TestOccluderVolume(volume, global);
    // A rigid object is tested in its own space against its own, tighter box.
    CBoundingBox local;
    object.GetMyBoundingBox(local);
    return TestOccluderVolume(volume.Transformed(object.inverseLocationMatrix), local);
}

// Keeps m_occluders and m_occluderLinks holding the same objects. The map entry refuses duplicates
// and its link reports the object's deletion. A sorted insert searches by address and needs a list
// already in that order, so do not mix it with earlier appended entries unless the list is cleared
// first.
bool CLightObject::LinkOccluder(CBaseObject* object, bool sorted)
{
    const auto [entry, added] = m_occluderLinks.try_emplace(object);
    if (!added)
        return false;
    entry->second.light = this;
    // Attached only once it sits in the map, so the link is registered at its final address.
    entry->second.Attach(object);
    if (sorted)
        m_occluders.insert(std::lower_bound(m_occluders.begin(), m_occluders.end(), object), object);
    else
        m_occluders.push_back(object);
    return true;
}

// Removes the object from both containers, and does nothing for one that was never linked. The
// pointer is only compared here, so OnTargetDeleted can pass an object that is being destroyed.
void CLightObject::DropOccluder(CBaseObject* object)
{
    if (m_occluderLinks.erase(object) == 0)
        return;
    m_occluders.erase(std::remove(m_occluders.begin(), m_occluders.end(), object), m_occluders.end());
}

void CLightObject::COccluderLink::OnTargetDeleted()
{
    // The dying object's chain has let go of this link; dropping the object destroys the
    // link itself, so nothing here may follow that call.
    CBaseObject* deleted = target;
    target = nullptr;
    light->DropOccluder(deleted);
}

bool CLightObject::AddOccluder(CBaseObject* object, bool sorted)
{
    // A duplicate ends here, so the triangle tree is prepared once per linked object.
    if (!LinkOccluder(object, sorted))
        return false;
    PrepareTriangleTree(*object);
    return true;
}

void CLightObject::CollectOccludersInCell(const CTerrainGridCell& cell, const COccluderVolume& volume)
{
    for (int32_t i = 0; i < cell.objects.GetCount(); ++i)
    {
        CBaseObject* object = cell.objects[i];
        // Membership first: an object listed in several cells is shape-tested once.
        if (object == nullptr || m_occluderLinks.count(object) != 0 || !IsOccluderCandidate(*object))
            continue;
        // Appended in the order found, so lists gathered cell by cell are not in address order.
        if (ReachesIntoVolume(*object, volume))
            AddOccluder(object, false);
    }
}

// Gathers occluders for a whole grid cell by searching the rectangle of cells between it and the
// light. A receiver in cell (3, 5) with the light in (7, 2) searches x 3 to 7 and z 2 to 5.
// Results are added to those already held; call ClearOccluders before starting on another
// receiver.
void CLightObject::CollectOccluders(int32_t cellX, int32_t cellZ)
{
    if (gObjectManager == nullptr)
        return;
    const CTerrainGridCell* receiver = SceneTerrain().FindGridCell(cellX, cellZ);
    if (receiver == nullptr || !receiver->bounds.IsValid())
        return;
    const CVector3 light(m_light.position[0], m_light.position[1], m_light.position[2]);
    const int32_t lightX = CellIndex(light.x);
    const int32_t lightZ = CellIndex(light.z);
    // The half diagonal of a square with sides of twice the range, so the sphere covers the
    // corners of the sampled area: a range of 2 gives about 2.83.
    const float radius = HasSoftShadows() ? std::sqrt(2.0f) * Soft_shadow_range : 0.0f;
    const COccluderVolume volume(receiver->bounds, light, radius);
    ForEachCell(std::min(cellX, lightX), std::max(cellX, lightX), std::min(cellZ, lightZ),
                std::max(cellZ, lightZ),
                [&](const CTerrainGridCell& cell) { CollectOccludersInCell(cell, volume); });
}

void CDirectionalLightObject::CollectOccluders(int32_t cellX, int32_t cellZ)
{
    if (gObjectManager == nullptr)
        return;
    const CTerrainGridCell* receiver = SceneTerrain().FindGridCell(cellX, cellZ);
    if (receiver == nullptr || !receiver->bounds.IsValid())
        return;
    const CVector3 towards = GetLightVector();
    const CVector3 centre = receiver->bounds.GetCenter();
    // Giving the light's end the receiver's own radius makes the volume a cylinder, as suits
    // parallel rays.
    const COccluderVolume volume(receiver->bounds, centre + towards * kFarLightDistance,
                                 receiver->bounds.GetBoundingSphereRadius());

    // Walk from the receiver's cell towards the light, one cell at a time along one axis,
    // taking in the band of cells the light's line crosses on the other.
    const bool stepAlongX = std::fabs(towards.x) <= std::fabs(towards.z);
    // The walk steps along the axis on which the light's direction is smaller, so each step drifts
    // by one cell or more on the other axis and the band must be wide enough to leave no gaps.
    float stepped = stepAlongX ? towards.x : towards.z;
    float across = stepAlongX ? towards.z : towards.x;
    int32_t index = stepAlongX ? cellX : cellZ;
    int32_t otherIndex = stepAlongX ? cellZ : cellX;
    bool alongX = stepAlongX;
    if (std::fabs(stepped) <= kNegligible)
    {
        // The light lies straight along the other axis (or overhead): the walk runs along
        // that axis, without drift, instead of dividing by nothing.
        std::swap(stepped, across);
        std::swap(index, otherIndex);
        alongX = !alongX;
        across = 0.0f;
        if (std::fabs(stepped) <= kNegligible)
        {
            // The light is straight overhead, so only objects listed in the receiver's own cell
            // can lie in between.
            CollectOccludersInCell(*receiver, volume);
            return;
        }
    }
    // Divided by the absolute value, so the drift keeps the sign of the across component whichever
    // way the walk goes.
    const float slope = across / std::fabs(stepped);
    const float band = std::fabs(slope);
    const int32_t direction = stepped > 0.0f ? 1 : -1;
    const int32_t end = direction > 0 ? kLastCell : 0;
    for (int32_t at = index, k = 0; at != end; at += direction, ++k)
    {
        const float drift = static_cast<float>(k) * slope;
        // With a direction of 0.3 in x and 0.6 in z, slope and band are 2. From other index 10,
        // step 0 covers 8 to 13 and step 1 covers 10 to 15, so neighbouring bands overlap.
        const int32_t from = static_cast<int32_t>(static_cast<float>(otherIndex) - band + drift);
        const int32_t to = static_cast<int32_t>(static_cast<float>(otherIndex) + band + 2.0f + drift);
        for (int32_t other = std::max(from, 0); other < std::min(to, kLastCell + 1); ++other)
        {
            // FindGridCell takes x first, so the walked index goes first or second depending on
            // the axis.
            const CTerrainGridCell* cell =
                alongX ? SceneTerrain().FindGridCell(at, other) : SceneTerrain().FindGridCell(other, at);
            if (cell != nullptr)
                CollectOccludersInCell(*cell, volume);
        }
    }
}

// The per-receiver counterpart of CollectOccluders, for one box and any light type. It inserts in
// address order. The reference supplies the point from which a directional light's far point is
// measured; without one, the world origin serves.
void CLightObject::CollectOccludersForBox(CBaseObject* reference, const CBoundingBox& receiver)
{
    if (!receiver.IsValid())
        return;
    CVector3 origin(0.0f, 0.0f, 0.0f);
    if (reference != nullptr)
        reference->GetPositionCopy(origin);
    const CVector3 light = GetOccluderLightPoint(origin);
    // The stretched range counts only when it is the longer one, matching the half diagonal in
    // CSoftShadowSampler.
    const float range = std::max(Soft_shadow_range, Soft_shadow_range * Soft_shadow_rangeXmult);
    const float radius = HasSoftShadows() ? std::sqrt(2.0f) * range : 0.0f;
    const COccluderVolume volume(receiver, light, radius);
    // A directional light's far point may fall off the grid; CellIndex then clamps it, and the
    // rectangle runs to the border on that side.
    ForEachCell(CellIndex(std::min(light.x, receiver.min.x)), CellIndex(std::max(light.x, receiver.max.x)),
                CellIndex(std::min(light.z, receiver.min.z)), CellIndex(std::max(light.z, receiver.max.z)),
                [&](const CTerrainGridCell& cell)
                {
                    for (int32_t i = 0; i < cell.objects.GetCount(); ++i)
                    {
                        CBaseObject* object = cell.objects[i];
                        if (object == nullptr || m_occluderLinks.count(object) != 0 ||
                            !IsOccluderCandidate(*object))
                            continue;
                        if (ReachesIntoVolume(*object, volume))
                            AddOccluder(object, true);
                    }
                });
}

// A coarser search than CollectOccludersForBox: it takes the meshes, and dust boxes if the scene
// enables them, from every cell between the object and the light, without any volume test.
void CLightObject::CollectObjectsNearBox(CBaseObject* object)
{
    if (object == nullptr)
        return;
    CBoundingBox box;
    object->GetGlobalBoundingBox(box);
    CVector3 light;
    if (m_light.IsDirectional())
    {
        CVector3 position;
        object->GetPositionCopy(position);
        const CVector3 towards(m_light.position[0], m_light.position[1], m_light.position[2]);
        light = position + (towards.length() > kNegligible ? towards.normalized() * kNearBoxLightDistance
                                                     : CVector3(kNearBoxLightDistance, 0.0f, 0.0f));
    }
    else
        light = CVector3(m_light.position[0], m_light.position[1], m_light.position[2]);
    // An object without a valid box shrinks the search to the light's own cell.
    if (!box.IsValid())
        box.Set(light, light);
    const CSceneMainFeel* scene = SceneSettings();
    const bool dust = scene != nullptr && scene->Lightmap_dust != 0;
    ForEachCell(CellIndex(std::min(light.x, box.min.x)), CellIndex(std::max(light.x, box.max.x)),
                CellIndex(std::min(light.z, box.min.z)), CellIndex(std::max(light.z, box.max.z)),
                [&](const CTerrainGridCell& cell)
                {
                    for (int32_t i = 0; i < cell.objects.GetCount(); ++i)
                    {
                        CBaseObject* near = cell.objects[i];
                        if (near == nullptr || near->IsOptimizationResult())
                            continue;
                        const uint32_t type = near->GetType();
                        // An object listed in several cells is offered repeatedly; AddOccluder
                        // ignores the repeats.
                        if (type == TYPE_MESH || (dust && type == TYPE_LIGHTMAP_DUST))
                            AddOccluder(near, false);
                    }
                });
}

// The collecting methods only add, so this is what separates one receiver's occluders from the
// next. It also asks the list to give back its memory.
void CLightObject::ClearOccluders()
{
    m_occluders.clear();
    m_occluders.shrink_to_fit();
    m_occluderLinks.clear();
}

// Swaps one object for another in the occluder set. Nothing happens unless the old one was linked,
// and a null replacement simply removes it.
void CLightObject::RenumberLightReferences(CBaseObject* oldObject, CBaseObject* newObject)
{
    if (m_occluderLinks.count(oldObject) == 0)
        return;
    DropOccluder(oldObject);
    if (newObject == nullptr)
        return;
    // A sorted list stays sorted; an appended one takes the new object at the end.
    LinkOccluder(newObject, std::is_sorted(m_occluders.begin(), m_occluders.end()));
}

// --- Zones ------------------------------------------------------------------------------

void CLightObject::CollectOwnParamsBoxes(std::vector<CSceneParamsBoxObject*>& boxes)
{
    CSceneParamsBoxObject::CollectSceneParamsBoxes(this, boxes);
}

// The yes-or-no form of the zone test; GetZoneWeightAt gives the graded one. An unknown mode
// counts as outside.
bool CLightObject::IsInsideZone(const CVector3& point, const std::vector<CSceneParamsBoxObject*>& allBoxes,
                                const std::vector<CSceneParamsBoxObject*>& ownBoxes) const
{
    if (Light_mode == LIGHT_MODE_ALWAYS)
        return true;
    if (Light_mode != LIGHT_MODE_INSIDE_BOXES && Light_mode != LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE)
        return false;
    CVector3 at = point;
    // Own boxes come first, so a point inside both an own box and a foreign one is accepted. Past
    // this loop no own lighting box holds the point, so the later loop may run over all boxes
    // without sorting out the light's own.
    for (CSceneParamsBoxObject* box : ownBoxes)
        if (AffectsLightmapLights(box) && box->IsInside(at, true))
            return true;
    if (Light_mode == LIGHT_MODE_INSIDE_BOXES)
        return false;
    // Outside its own boxes the light counts only where no other lighting box rules.
    for (CSceneParamsBoxObject* box : allBoxes)
        if (AffectsLightmapLights(box) && box->IsInside(at, true))
            return false;
    return true;
}

float CLightObject::GetZoneWeightAt(const CVector3& point,
                                    const std::vector<CSceneParamsBoxObject*>& allBoxes,
                                    const std::vector<CSceneParamsBoxObject*>& ownBoxes) const
{
    switch (Light_mode)
    {
    case LIGHT_MODE_ALWAYS:
        return 1.0f;
    case LIGHT_MODE_INSIDE_BOXES:
    {
        float sum = 0.0f;
        for (CSceneParamsBoxObject* box : ownBoxes)
        {
            if (!AffectsLightmapLights(box))
                continue;
            // Overlapping boxes add up, but never past full weight: 0.3 and 0.4 give 0.7, while
            // 0.7 and 0.6 give 1.
            sum += box->GetInsideFactor(point);
            if (sum > 1.0f)
                return 1.0f;
        }
        return sum;
    }
    case LIGHT_MODE_INSIDE_BOXES_AND_OUTSIDE:
    {
        // Starts at full weight and lets each foreign lighting box around the point take its
        // share: factors 0.5 and 0.2 leave 0.5 * 0.8 = 0.4. Own boxes are passed over, so they
        // neither add nor remove weight.
        float weight = 1.0f;
        CVector3 at = point;
        for (CSceneParamsBoxObject* box : allBoxes)
        {
            if (!AffectsLightmapLights(box) ||
                std::find(ownBoxes.begin(), ownBoxes.end(), box) != ownBoxes.end() ||
                !box->IsInside(at, true))
                continue;
            weight *= 1.0f - box->GetInsideFactor(point);
            if (weight < kNegligible)
                return 0.0f;
        }
        return weight;
    }
    default:
        return 0.0f;
    }
}

// --- Soft shadows ------------------------------------------------------------------------

bool CLightObject::HasSoftShadows() const
{
    // Needs the scene's switch as well as the light's own samples and range. The collecting
    // methods use a light radius of 0 when this fails.
    const CSceneMainFeel* scene = SceneSettings();
    return scene != nullptr && scene->Lightmap_soft_shadowing != 0 && Soft_shadow_range_samples > 0 &&
           Soft_shadow_range > 0.0f;
}

int32_t CLightObject::GetSoftShadowSamples() const
{
    const CSceneMainFeel* scene = SceneSettings();
    if (scene == nullptr || scene->Lightmap_soft_shadow_scale_samples_nr == 0)
        return Soft_shadow_range_samples;
    // The half rounds to the nearest count: 5 samples at scale 0.5 give 3.
    const float scaled =
        static_cast<float>(Soft_shadow_range_samples) * scene->Lightmap_soft_samples_scale + 0.5f;
    // A small scale cannot remove the samples altogether: 2 at scale 0.1 truncates to 0 and is
    // raised to 1.
    return std::max(static_cast<int32_t>(scaled), 1);
}

float CLightObject::GetSoftShadowBlurRange() const
{
    const CSceneMainFeel* scene = SceneSettings();
    if (scene == nullptr || scene->Lightmap_soft_shadow_scale_samples_nr == 0)
        return Soft_shadow_blur_range;
    // Follows the same switch and factor as the sample count, but without rounding.
    return Soft_shadow_blur_range * scene->Lightmap_soft_samples_scale;
}

// Builds the kernel on first use and keeps it while the sample count stays the same. The light
// owns it, so a returned pointer is good only until a later call drops or rebuilds it. Null means
// hard shadows.
const CSoftShadowSampler* CLightObject::GetSoftShadowSampler()
{
    if (!HasSoftShadows())
    {
        m_softShadowSampler.reset();
        return nullptr;
    }
    const int32_t samples = GetSoftShadowSamples();
    if (m_softShadowSampler && m_softShadowSampler->sampleCount != samples)
        m_softShadowSampler.reset();
    // The sampler takes a full side length, hence twice the range. A range of 1.5 with multiplier
    // 1 gives side 3 and half diagonal 2.12, the same radius the occluder search uses.
    if (!m_softShadowSampler)
        m_softShadowSampler = std::make_unique<CSoftShadowSampler>(
            2.0f * Soft_shadow_range, Soft_shadow_rangeXmult, samples, GetSoftShadowBlurRange());
    return m_softShadowSampler.get();
}
