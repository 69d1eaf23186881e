// CBillboardContainerObject: filling from a hierarchy, the packs and their boxes, sorting
// and drawing, the ray queries of the lightmap computation and the colour scale by distance.
#include "effects/BillboardContainerObject.h"

#include "core/AsciiCase.h"
#include "core/MathRoutines.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "effects/BillboardObjectBase.h"
#include "effects/BillboardObjectSteps.h"
#include "files/SchemaRegistry.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RendererHost.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"

#include <algorithm>
#include <cmath>

// Gathers billboards into packs that share one material, so that each pack is drawn in a few
// batches. Fill copies the billboards into stubs, BuildPacks reorders these into consecutive runs
// whose lengths are packSizes, and ComputeBounds then derives the boxes, in that order. Render
// asks CheckResort once for a sort level, sorts inside each pack and draws it. The ray queries
// walk a separate list of pointers to the stubs, built on demand and dropped when stubs are added,
// cleared or repacked. CheckResort leaves the eye position here for the distances SortPack
// measures.
CVector3 gBillboardSortPoint{0.0f, 0.0f, 0.0f};

namespace
{
// Directions, distances and shares within this of 0 count as none.
constexpr float kContainerEpsilon = 1e-6f;
// The box of a new, empty container: this far from its origin on every axis.
constexpr float kNewContainerHalfExtent = 10.0f;

// Null and "" both count as no texture, so CanSharePack treats two such billboards as equal.
bool HasTextureName(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// The squared distance gives the same order as the distance itself and saves a square root per
// billboard.
float DistanceToSortPoint2(const BillboardStub& stub)
{
    const CVector3 at(stub.matrix.m[3][0], stub.matrix.m[3][1], stub.matrix.m[3][2]);
    return (at - gBillboardSortPoint).length2();
}

// Additive colours sum to the same result in any order, so CheckResort asks for no sort with these
// blends.
bool IsAdditiveBlend(int32_t blend)
{
    return blend == CBillboardSystem::kBlendAdd || blend == CBillboardSystem::kBlendAddWithAlpha;
}

// The box b placed by m; an empty box stays empty.
CBoundingBox PlacedBox(const CBoundingBox& b, const Matrix& m)
{
    CBoundingBox placed;
    if (b.IsValid())
        placed.Expand(b, m);
    return placed;
}
} // namespace

CBillboardContainerObject::CBillboardContainerObject()
{
    typeBits |= TYPE_BILLBOARD_CONTAINER;
    displayColor = Vector(0.1f, 0.1f, 1.0f, 1.0f);
}

CBillboardContainerObject::~CBillboardContainerObject() = default;

const CPropertyList* CBillboardContainerObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CBillboardContainerObject);
}

void CBillboardContainerObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    // A changed property may name another texture, so the packed systems load their resources
    // again.
    for (const auto& stub : stubs)
        stub->system.LoadResources();
}

void CBillboardContainerObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    Animated = 0;
    Special_blend_mode = 0;
    // Gives a container without billboards a box of 20 units a side to show; ComputeBounds
    // replaces it once Fill has run.
    containerBox.Set(CVector3(-kNewContainerHalfExtent, -kNewContainerHalfExtent, -kNewContainerHalfExtent),
                     CVector3(kNewContainerHalfExtent, kNewContainerHalfExtent, kNewContainerHalfExtent));
}

bool CBillboardContainerObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (!billboardobjectsteps::PassShowsBillboards(flags))
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CBillboardContainerObject::AnimateAt(const CGameTime& now, bool)
{
    for (const auto& stub : stubs)
        stub->system.UpdateAnimation(now);
}

bool CBillboardContainerObject::GameStart(const CGameTime& time, int32_t kind, bool flag)
{
    const bool result = CBaseObject::GameStart(time, kind, flag);
    // Other phases only reach the base class. Here all billboards restart from the same time,
    // which keeps their animations in step.
    if (kind == billboardobjectsteps::kPreparationPhase)
    {
        // Fill sets Animated as soon as one of the packed billboards is animated.
        SetAnimatingFlag(Animated != 0);
        for (const auto& stub : stubs)
            stub->system.RestartAnimation(time);
    }
    return result;
}

void CBillboardContainerObject::GameStop()
{
    SetAnimatingFlag(false);
    CBaseObject::GameStop();
}

void CBillboardContainerObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    for (const auto& stub : stubs)
        stub->system.Serialize();
}

void CBillboardContainerObject::RestoreAfterLoad()
{
    CBaseObject::RestoreAfterLoad();
    for (const auto& stub : stubs)
        stub->system.LoadResources();
}

bool CBillboardContainerObject::SpecialBlendMode()
{
    // Either source is enough: the flag Fill takes over from the packed billboards, or the base
    // class's own answer.
    return Special_blend_mode != 0 || CBaseObject::SpecialBlendMode();
}

// --- Filling, packs and bounds ----------------------------------------------------------

void CBillboardContainerObject::Clear()
{
    // The ray nodes hold bare pointers to the billboards, so they go before the billboards do.
    m_rayList.clear();
    m_rayListBuilt = false;
    stubs.clear();
    packSizes.clear();
    packBoxes.clear();
    containerBox.Reset();
}

BillboardStub& CBillboardContainerObject::AddStub()
{
    // The ray list points at the billboards; it is built again when asked next.
    m_rayList.clear();
    // The packs are not adjusted here: a caller that adds billboards must run BuildPacks or supply
    // matching packSizes before anything is drawn.
    m_rayListBuilt = false;
    stubs.push_back(std::make_unique<BillboardStub>());
    // Each billboard has its own allocation, so this reference stays valid while the vector grows.
    return *stubs.back();
}

// Billboards already held are kept and the new ones appended; Clear must come first when only
// these objects are wanted.
void CBillboardContainerObject::Fill(const CDynArray<CBaseObject*>& objects)
{
    Animated = 0;
    Special_blend_mode = 0;
    for (int32_t i = 0; i < objects.GetCount(); ++i)
    {
        CBaseObject* object = objects[i];
        auto* owner = dynamic_cast<CBillboardObjectBase*>(object);
        // A null object fails the cast and is skipped before its typeBits are read. The type bits
        // then limit the choice to single billboards and billboard systems.
        if (owner == nullptr || (object->typeBits & (TYPE_BILLBOARD | TYPE_BILLBOARD_SYSTEM)) == 0)
            continue;
        const CBillboardSystem* source = &owner->billboardSystem;
        const int32_t syncSlot = owner->GetSyncSlot();
        BillboardStub& stub = AddStub();
        stub.matrix = object->renderMatrix;
        CItem::CopyPropertiesFrom(&stub.system, source, nullptr);
        // The slot is asked of the owning object, so it is set apart from the copied properties.
        stub.system.syncSlot = syncSlot;
        // Must follow the property copy, which brings the texture names to load.
        stub.system.LoadResources();
        if (billboardobjectsteps::IsAnimated(stub.system, syncSlot))
            Animated = 1;
        if (source->Special_blend_mode != 0)
            Special_blend_mode = 1;
    }
    // Packing reorders the billboards and sets the run lengths that ComputeBounds walks, so it has
    // to come first.
    BuildPacks();
    ComputeBounds();
}

// A pack is drawn with its leader's material alone, so a setting that differs must keep a
// billboard out. A new material property has to be compared here too, or members would be drawn
// with the leader's value.
bool CBillboardContainerObject::CanSharePack(const CBillboardSystem& leader, const CBillboardSystem& other)
{
    const auto reflects = [](const CBillboardSystem& s) {
        return HasTextureName(s.Reflection_texture_file) ||
               s.Face_camera == CBillboardSystem::FACE_REFLECTION;
    };
    // A reflecting billboard shares with none, not even its equal, and ends up as a pack of one.
    if (reflects(leader) || reflects(other))
        return false;
    const bool leaderTextured = HasTextureName(leader.Texture_file);
    if (leaderTextured != HasTextureName(other.Texture_file))
        return false;
    // Names differing only in ASCII case share a pack: "Glow.dds" and "glow.DDS" do.
    if (leaderTextured && !AsciiEqualNoCase(leader.Texture_file, other.Texture_file))
        return false;
    return leader.Two_sided == other.Two_sided && leader.Alpha_test == other.Alpha_test &&
           leader.Alpha_test_level == other.Alpha_test_level && leader.Fogged == other.Fogged &&
           leader.Forced_sort_mode == other.Forced_sort_mode &&
           leader.Blend_function == other.Blend_function && leader.Depth_test == other.Depth_test &&
           leader.Depth_write == other.Depth_write && leader.Offset == other.Offset &&
           leader.Cast_lightmap_shadow == other.Cast_lightmap_shadow &&
           leader.Advanced_shader.Equals(other.Advanced_shader);
}

// Groups without changing the order inside a group: billboards with materials A B A C B become A A
// B B C, with packSizes 2, 2, 1. The search compares each leader with all later billboards left,
// so its cost can grow with the square of their number.
void CBillboardContainerObject::BuildPacks()
{
    packSizes.clear();
    std::vector<std::unique_ptr<BillboardStub>> remaining = std::move(stubs);
    stubs.clear();
    stubs.reserve(remaining.size());
    size_t next = 0;
    while (next < remaining.size())
    {
        // The first billboard left leads the pack; every later one that can share its
        // material joins it, in order.
        BillboardStub* leader = remaining[next].get();
        // The move leaves a null entry in remaining, which marks the billboard as taken; the
        // leader pointer was fetched before for that reason.
        stubs.push_back(std::move(remaining[next]));
        int32_t size = 1;
        for (size_t i = next + 1; i < remaining.size(); ++i)
        {
            if (remaining[i] && CanSharePack(leader->system, remaining[i]->system))
            {
                stubs.push_back(std::move(remaining[i]));
                ++size;
            }
        }
        packSizes.push_back(size);
        ++next;
        // Steps over entries that earlier packs took; the next one left leads a new pack.
        while (next < remaining.size() && !remaining[next])
            ++next;
    }
    // The billboards keep their addresses, but their order has changed, so the next query builds
    // the list anew.
    m_rayList.clear();
    m_rayListBuilt = false;
}

// The sizes in packSizes must add up to no more than the number of stubs, as the index is not
// checked here.
void CBillboardContainerObject::ComputeBounds()
{
    containerBox.Reset();
    packBoxes.assign(packSizes.size(), CBoundingBox());
    int32_t first = 0;
    for (size_t pack = 0; pack < packSizes.size(); ++pack)
    {
        CBoundingBox& box = packBoxes[pack];
        for (int32_t i = first; i < first + packSizes[pack]; ++i)
        {
            const BillboardStub& stub = *stubs[size_t(i)];
            const CBoundingBox local = stub.system.GetLocalBoundingBox();
            // A billboard without extent adds nothing; a pack of only such billboards keeps an
            // empty box.
            if (local.IsValid())
                box.Expand(local, stub.matrix);
        }
        if (box.IsValid())
            containerBox.Expand(box);
        first += packSizes[pack];
    }
    // The box of a single pack equals the container's, so it is not kept; Render uses containerBox
    // whenever packBoxes is empty.
    if (packBoxes.size() == 1)
        packBoxes.clear();
}

// --- Drawing ----------------------------------------------------------------------------

void CBillboardContainerObject::Render(int32_t passKind, int32_t flags)
{
    CBaseObject::Render(passKind, flags);
    if (passKind != RENDER_PASS_GAME)
    {
        const Vector colour = GetEditorColor();
        if (IsSelected())
        {
            Matrix centre = Matrix::IDENTITY;
            const CVector3 at = containerBox.GetCenter();
            centre.m[3][0] = at.x;
            centre.m[3][1] = at.y;
            centre.m[3][2] = at.z;
            Matrix placed;
            // The cross is first moved to the centre of the box and then placed by the container's
            // matrix.
            placed.Mult(renderMatrix, centre);
            CMeshDataPool::DrawAxisCross(billboardobjectsteps::kSelectionCrossSize, colour, placed);
            for (const CBoundingBox& box : packBoxes)
                CMeshDataPool::DrawWireBox(box, colour, renderMatrix, 0.0f);
        }
        CMeshDataPool::DrawWireBox(containerBox, colour, renderMatrix, 0.0f);
    }
    // The editor boxes above are drawn even when the billboards have faded out. Returning before
    // CheckResort leaves the last sort direction alone, so a turn made meanwhile is still noticed
    // later.
    const float alpha = GetBlendValue(billboardobjectsteps::kFadeFactor);
    if (alpha < CBillboardSystem::kInvisible)
        return;
    // The re-sort checks and the sorts are timed on the "BillSort" panel.
    static const int sortPanel = FindStatisticsPanel("BillSort");
    CPerfCounter* sortTimer = rendererhost::StatisticsCounter(sortPanel);
    // A disabled counter is treated as none, so Begin and End are skipped together.
    if (sortTimer && !sortTimer->IsEnabled())
        sortTimer = nullptr;
    if (sortTimer)
        sortTimer->Begin();
    // Asked once for all packs: the call stores the new direction, so a second one in the same
    // frame would compare it with itself.
    const int32_t level = CheckResort();
    if (sortTimer)
        sortTimer->End();
    // The packs store only their lengths, so the start of each is the sum of those before it.
    int32_t first = 0;
    for (size_t pack = 0; pack < packSizes.size(); ++pack)
    {
        const int32_t count = packSizes[pack];
        if (level != kSortNone)
        {
            if (sortTimer)
                sortTimer->Begin();
            SortPack(level, first, count);
            if (sortTimer)
                sortTimer->End();
        }
        DrawPack(first, count, alpha, packBoxes.empty() ? containerBox : packBoxes[pack]);
        first += count;
    }
}

int32_t CBillboardContainerObject::CheckResort()
{
    // These early exits leave the stored direction and the sort point as they were.
    if (stubs.empty() || IsAdditiveBlend(stubs.front()->system.Blend_function) || gViewCamera == nullptr)
        return kSortNone;
    const CVector3 eye = gViewCamera->GetPosition();
    CVector3 d = eye - containerBox.GetCenter();
    // With the eye at the centre the length is near 0, and dividing by it would give infinite or
    // undefined numbers.
    if (std::fabs(d.x) > kContainerEpsilon || std::fabs(d.y) > kContainerEpsilon ||
        std::fabs(d.z) > kContainerEpsilon)
        d = d * (1.0f / d.length());
    // Between unit vectors this is the cosine of the turn: 1 for none, 0 for 90 degrees. Moving
    // straight towards the centre does not change it and so causes no sort.
    const float turn = d.dot(lastSortDirection);
    if (turn >= kResortCosine)
        return kSortNone;
    // Stored only when a sort is due, so small turns add up until they pass the limit.
    lastSortDirection = d;
    gBillboardSortPoint = eye;
    // A smaller cosine means a larger turn, for which the old order is of little help.
    return turn < kFullSortCosine ? kSortFull : kSortInsertion;
}

// Puts the farthest billboard first, so that nearer ones blend over it. Only places inside the
// pack change, so packSizes stays right, and the billboards keep their addresses, so the ray list
// does too.
void CBillboardContainerObject::SortPack(int32_t level, int32_t first, int32_t count)
{
    if ((level != kSortInsertion && level != kSortFull) || first < 0 || count <= 1 ||
        size_t(first) + size_t(count) > stubs.size())
        return;
    // Each distance is measured once; the billboards are moved once, after the keys are in
    // order.
    std::vector<SortKey>& keys = m_sortKeys;
    // The key and scratch vectors are members, so their memory is reused from sort to sort.
    keys.clear();
    for (int32_t i = 0; i < count; ++i)
        keys.push_back({DistanceToSortPoint2(*stubs[size_t(first + i)]), first + i});
    if (level == kSortInsertion)
    {
        // Few billboards change places after a small turn: each moves in front of the
        // nearer ones before it.
        for (size_t at = 1; at < keys.size(); ++at)
        {
            const SortKey moving = keys[at];
            size_t hole = at;
            // Squared distances 4, 9, 1, 16 become 9, 4, 1, 16 and then 16, 9, 4, 1. The strict
            // comparison leaves equal distances in their old order.
            while (hole > 0 && keys[hole - 1].distance2 < moving.distance2)
            {
                keys[hole] = keys[hole - 1];
                --hole;
            }
            keys[hole] = moving;
        }
    }
    else
    {
        std::sort(keys.begin(), keys.end(),
                  [](const SortKey& a, const SortKey& b) { return a.distance2 > b.distance2; });
    }
    std::vector<std::unique_ptr<BillboardStub>>& ordered = m_sortScratch;
    ordered.clear();
    // The key's index counts from the start of stubs, not of the pack. The entries moved out are
    // null until the scratch vector is moved back over them.
    for (const SortKey& key : keys)
        ordered.push_back(std::move(stubs[size_t(key.index)]));
    std::move(ordered.begin(), ordered.end(), stubs.begin() + first);
    ordered.clear();
}

void CBillboardContainerObject::DrawPack(int32_t first, int32_t count, float alpha, const CBoundingBox& box)
{
    if (first < 0 || count <= 0 || size_t(first) + size_t(count) > stubs.size())
        return;
    CBillboardSystem& leader = stubs[size_t(first)]->system;
    if (leader.GetTextureIndex() <= 0)
        return;
    constexpr int32_t kFormat = VERTEX_POSITION | VERTEX_COLOR | VERTEX_TEXCOORD0;
    CMeshDataPool& pool = gMeshDataPool;
    // A pack larger than the limit is split: with a limit of N, 2N + 5 billboards give batches of
    // N, N and 5.
    for (int32_t batchFirst = first; batchFirst < first + count; batchFirst += kMaxBillboardsPerObject)
    {
        const int32_t batch = std::min(kMaxBillboardsPerObject, first + count - batchFirst);
        pool.SetSelectionId(uint32_t(GetID()));
        // Each billboard is a quad of 4 vertices and two triangles of 6 indices. This is an upper
        // bound, as invisible ones are left out below. A refusal ends the drawing of the whole
        // pack.
        if (!pool.BeginObject(kFormat, 4 * batch, 6 * batch))
            return;
        CMaterial& material = *pool.GetCurrentMaterial();
        leader.ApplyMaterial(material, false, true);
        material.SetBoundingBox(box);
        if (pool.BeginRange(PRIMITIVE_TRIANGLE_LIST))
        {
            int32_t written = 0;
            Matrix world;
            for (int32_t i = batchFirst; i < batchFirst + batch; ++i)
            {
                BillboardStub& stub = *stubs[size_t(i)];
                if (alpha * stub.colorScale < CBillboardSystem::kInvisible)
                    continue;
                world.Mult(renderMatrix, stub.matrix);
                // The last argument is the first vertex of this quad. It counts only quads
                // written: when the third of four is left out, the fourth starts at vertex 8, not
                // 12.
                if (stub.system.DrawPacked(pool, world, alpha, stub.colorScale, 4 * written))
                    ++written;
            }
            pool.EndIndexedRange();
        }
        // Closes the object even when no range could begin, to match BeginObject.
        pool.EndObject(false);
    }
}

// --- Ray queries ------------------------------------------------------------------------

void CBillboardContainerObject::BuildRayList()
{
    m_rayList.clear();
    for (const auto& stub : stubs)
    {
        BillboardRayNode node;
        node.world.Mult(renderMatrix, stub->matrix);
        // In the container's space, as GetStubBoxes hands it out; the world box for the ray test
        // is derived from it.
        node.localBox = PlacedBox(stub->system.GetLocalBoundingBox(), stub->matrix);
        node.worldBox = PlacedBox(node.localBox, renderMatrix);
        node.stub = stub.get();
        // The list starts in the reverse order of stubs. Order affects only speed, since the
        // transmitted shares are multiplied.
        m_rayList.push_front(node);
    }
    m_rayListBuilt = true;
}

// Returns the share of light that gets through: 1 when nothing is met, and 0.5 times 0.4, or 0.2,
// behind two such billboards. A query may reorder the list, so two must not run at once on one
// container.
float CBillboardContainerObject::GetRayTransmission(const Vector& start, const Vector& ray)
{
    if (!m_rayListBuilt)
        BuildRayList();
    const CVector3 origin(start.x, start.y, start.z);
    const bool toEndPoint = ray.w != 0.0f;
    // A nonzero w makes ray the end point, otherwise it is a direction.
    const CVector3 direction =
        toEndPoint ? CVector3(ray.x, ray.y, ray.z) - origin : CVector3(ray.x, ray.y, ray.z);
    // Towards an end point the direction spans the whole way, so 1 is the end itself, and a box
    // entered there or later does not count.
    const float limit = toEndPoint ? 1.0f : FLT_MAX;
    // The four-lane slab test takes the reciprocal direction; an axis without direction
    // gives an infinite reciprocal, which that test treats as no limit.
    const bool fast = IsSseMathAllowed();
    const CVector3 inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
    float result = 1.0f;
    for (auto node = m_rayList.begin(); node != m_rayList.end() && result > kContainerEpsilon; ++node)
    {
        float entry = 0.0f;
        float exit = 0.0f;
        const bool met = fast ? node->worldBox.IntersectRayFast(origin, inverse, entry, exit)
                              : node->worldBox.IntersectRay(origin, direction, entry, exit);
        // Written as a negation so that an entry that is not a number is rejected as well.
        if (!met || !(entry < limit))
            continue;
        result *= node->stub->system.GetRayTransmission(node->world, start, ray);
        if (result <= kContainerEpsilon)
        {
            // The blocking billboard is likely to block the next ray as well.
            m_rayList.splice(m_rayList.begin(), m_rayList, node);
            break;
        }
    }
    return result;
}

void CBillboardContainerObject::GetStubBoxes(CDynArray<CBoundingBox>& out)
{
    if (!m_rayListBuilt)
        BuildRayList();
    out.RemoveAll();
    // One box per billboard, empty ones included, in the order of the ray list, which need not be
    // that of stubs.
    for (const BillboardRayNode& node : m_rayList)
        out.Append(node.localBox);
}

bool CBillboardContainerObject::CastsLightmapShadow() const
{
    return !stubs.empty() && stubs.front()->system.CastsLightmapShadow();
}

// --- Colour scale by distance -------------------------------------------------------------

void CBillboardContainerObject::SetStubsColorScaleByPlaneRange(const CVector3& point, const CVector3& normal,
                                                               float farDistance, float nearDistance,
                                                               float farScale)
{
    nearDistance = std::min(nearDistance, farDistance);
    // Only a normal of unit length is used; with any other, such as a zero vector, the full
    // distance to the point counts.
    const bool inPlane = std::fabs(normal.length2() - 1.0f) <= kContainerEpsilon;
    const float span = farDistance - nearDistance;
    for (const auto& stub : stubs)
    {
        // The share of the way to farScale. It stays 1 beyond farDistance, and for all billboards
        // when farDistance is not above 0.
        float m = 1.0f;
        if (farDistance > kContainerEpsilon)
        {
            CVector3 offset =
                CVector3(stub->matrix.m[3][0], stub->matrix.m[3][1], stub->matrix.m[3][2]) - point;
            // Takes away the part along the normal, leaving the distance measured within the
            // plane.
            if (inPlane)
                offset = offset - normal * offset.dot(normal);
            const float distance = offset.length();
            if (distance <= nearDistance)
                m = 0.0f;
            else if (span > kContainerEpsilon && (distance - nearDistance) / span <= 1.0f)
                m = (distance - nearDistance) / span;
        }
        // With distances 10 and 30 and a farScale of 0.2, a billboard at 20 has m = 0.5 and gets
        // 0.6; up to 10 it keeps 1. DrawPack multiplies the fade by this.
        stub->colorScale = 1.0f + m * (farScale - 1.0f);
    }
}
