// CSector: building from a box with its object and tile lists, the portals between boxes
// that touch face to face, object filing, and the portal walk that collects what can be
// seen from the camera's sector through narrowing clip planes; the portal debug view.
#include "world/Sector.h"

#include "core/EngineMode.h"
#include "render/FrameTextureStats.h"
#include "render/Material.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "render/RenderContexts.h"
#include "render/RenderStates.h"
#include "render/VertexBuffer.h"
#include "render/ViewCamera.h"
#include "scene/BaseObject.h"
#include "scene/DrawFilter.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "world/SceneWorld.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <cmath>

namespace sectorwalk
{

// The walk's pass number, advanced once per walk, and the sectors entered by it.
int32_t gVisitPass = 0;
int32_t gVisitSteps = 0;

// The scene's world part, which holds the tiles; null without a manager or a part (a
// sector then has no tiles, and none is made for the asking).
const CSceneWorld* SceneWorldPart()
{
    if (!gObjectManager || !gObjectManager->worldPart)
        return nullptr;
    // The cast is unchecked, so the manager's world part has to be a CSceneWorld whenever it is
    // set.
    return static_cast<const CSceneWorld*>(gObjectManager->worldPart.get());
}

// Boxes that only touch do not overlap.
bool BoxesOverlap(const CBoundingBox& a, const CBoundingBox& b)
{
    // With strict comparisons, x ranges 0..10 and 10..20 fail at 10 < 10. That is what lets
    // neighbouring sectors share a face without MakePortal throwing.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y &&
           a.min.z < b.max.z && b.min.z < a.max.z;
}

// A point lying exactly on a face is held by neither neighbour, so FindSectorAt can return null
// between two touching sectors.
bool BoxStrictlyHolds(const CBoundingBox& box, const CVector3& p)
{
    return p.x > box.min.x && p.x < box.max.x && p.y > box.min.y && p.y < box.max.y && p.z > box.min.z &&
           p.z < box.max.z;
}

float Component(const CVector3& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Positive on the side the normal points to, zero on the plane. For a unit normal the value is the
// signed distance.
float PlaneValue(const Vector& plane, const CVector3& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// The plane through the eye and the edge (p, q); its positive side faces the portal.
Vector EdgePlane(const CVector3& eye, const CVector3& p, const CVector3& q)
{
    // The winding of the portal's corners decides which way this normal points, so p and q must be
    // passed in corner order; swapping them turns the positive side away from the portal.
    CVector3 n = (p - eye).cross(p - q);
    const float length = n.length();
    // The cross product is zero when the eye lies on the line of the edge. A fixed unit normal
    // then avoids a division by zero, and the plane still passes through the eye.
    n = length > 0.0f ? n * (1.0f / length) : CVector3(1.0f, 0.0f, 0.0f);
    return Vector(n.x, n.y, n.z, -n.dot(eye));
}

// The portal between a (in the chain) and s (being linked); null when they do not share a
// face. Throws when the boxes overlap.
std::unique_ptr<CSectorPortal> MakePortal(CSector* a, CSector* s)
{
    const CBoundingBox& ab = a->SectorBox;
    const CBoundingBox& sb = s->SectorBox;
    if (BoxesOverlap(ab, sb))
    {
        // Both boxes are marked before the throw, because the exception itself does not say which
        // two collided. BuildSectors clears the marks at the start of the next build.
        if (a->GetOwner())
            a->GetOwner()->overlapMark = 1;
        if (s->GetOwner())
            s->GetOwner()->overlapMark = 1;
        throw CSectorException("overlapping sector boxes");
    }
    // Looks for an axis on which the boxes meet, and returns the first one whose shared area is
    // open, so a pair of sectors gets at most one portal from here.
    for (int32_t f = 0; f < 3; ++f)
    {
        const float sMin = Component(sb.min, f), sMax = Component(sb.max, f);
        const float aMin = Component(ab.min, f), aMax = Component(ab.max, f);
        bool sOnMaxSide = false;
        float e = 0.0f;
        // The faces must match exactly, with no tolerance. If a spans 0..10 and s spans 10..20, e
        // is 10 and s lies on the maximum side; a gap of any size leaves the two unjoined.
        if (sMin == aMax)
        {
            e = aMax;
            sOnMaxSide = true;
        }
        else if (sMax == aMin)
        {
            e = aMin;
        }
        else
        {
            continue;
        }
        // The entry for the face axis stays at e, while the other two are cut down to the range
        // both boxes cover.
        float lo[3] = {e, e, e};
        float hi[3] = {e, e, e};
        bool open = true;
        for (int32_t i = 0; i < 3 && open; ++i)
        {
            if (i == f)
                continue;
            lo[i] = std::max(Component(sb.min, i), Component(ab.min, i));
            hi[i] = std::min(Component(sb.max, i), Component(ab.max, i));
            // The shared area needs a real extent on both axes. Ranges 0..10 and 4..20 give 4..10,
            // which is open; 0..10 and 10..20 give 10..10, so boxes meeting only along an edge or
            // corner get no portal.
            open = lo[i] < hi[i];
        }
        if (!open)
            continue;
        CVector3 quad[4];
        // In all three cases the corners are wound so that the normal computed by CSectorPortal
        // points towards the negative axis, which is out of a and into s when s lies on the
        // minimum side.
        if (f == 0)
        {
            quad[0] = CVector3(e, hi[1], lo[2]);
            quad[1] = CVector3(e, hi[1], hi[2]);
            quad[2] = CVector3(e, lo[1], hi[2]);
            quad[3] = CVector3(e, lo[1], lo[2]);
        }
        else if (f == 1)
        {
            quad[0] = CVector3(lo[0], e, hi[2]);
            quad[1] = CVector3(hi[0], e, hi[2]);
            quad[2] = CVector3(hi[0], e, lo[2]);
            quad[3] = CVector3(lo[0], e, lo[2]);
        }
        else
        {
            quad[0] = CVector3(hi[0], lo[1], e);
            quad[1] = CVector3(hi[0], hi[1], e);
            quad[2] = CVector3(lo[0], hi[1], e);
            quad[3] = CVector3(lo[0], lo[1], e);
        }
        // Reversing the corner order flips the normal to the positive axis, so it still points
        // from a into s. IsPortalVisible and the edge planes both depend on this direction.
        if (sOnMaxSide)
        {
            std::swap(quad[0], quad[3]);
            std::swap(quad[1], quad[2]);
        }
        auto portal = std::make_unique<CSectorPortal>(quad);
        portal->from = a;
        portal->to = s;
        // A flat box is no room of its own: the portal then leads from the other sector
        // back into it, and the walk never follows it.
        if (sMax - sMin == 0.0f)
            portal->to = a;
        else if (aMax - aMin == 0.0f)
            portal->from = s;
        return portal;
    }
    return nullptr;
}

// Binary search by address: the object's index, or where it would go (as a negative
// -(place + 1)).
int32_t FindSorted(const CDynArray<CBaseObject*>& objects, CBaseObject* object)
{
    // std::less gives a total order even for pointers to unrelated objects, which the built-in <
    // does not promise. Insertions into the list must use the same order.
    const auto less = std::less<CBaseObject*>();
    int32_t low = 0;
    int32_t high = objects.GetCount();
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (less(objects[middle], object))
            low = middle + 1;
        else
            high = middle;
    }
    if (low < objects.GetCount() && objects[low] == object)
        return low;
    // The extra 1 keeps a missing object apart from a found one: place 0 becomes -1 and place 3
    // becomes -4, while index 0 stays 0.
    return -(low + 1);
}

// Accepts the same two kinds of object that Visit can put on a list: those with visible geometry,
// and those without it that are not totally disabled.
bool KeepsListPlace(const CBaseObject* object)
{
    return object->HasVisibleGeometry() || !object->IsTotallyDisabled();
}

// Writes into the pool's current material, and nothing here restores the old values. Without a
// current material the call does nothing.
void SetPoolColour(CMeshDataPool& pool, const float colour[4], float width)
{
    if (CMaterial* material = pool.GetCurrentMaterial())
    {
        float* target = material->parameters.vectors[0];
        std::copy(colour, colour + 4, target);
        material->pointSize = width;
    }
}

void DrawPortalQuad(const CSectorPortal& portal, const float colour[4], bool filled)
{
    CMeshDataPool& pool = gMeshDataPool;
    // The quad has four vertices either way. The outline takes five indices because the strip
    // returns to corner 0, the fill six for two triangles sharing the diagonal from 0 to 2.
    if (!pool.BeginObject(VERTEX_POSITION, 4, filled ? 6 : 5))
        return;
    SetPoolColour(pool, colour, 1.0f);
    if (pool.BeginRange(filled ? PRIMITIVE_TRIANGLE_LIST : PRIMITIVE_LINE_STRIP))
    {
        BeginImmediatePrimitive();
        for (const CVector3& corner : portal.corners)
            pool.AddPosition(corner.x, corner.y, corner.z);
        static constexpr uint16_t kOutline[5] = {0, 1, 2, 3, 0};
        static constexpr uint16_t kFill[6] = {0, 1, 2, 0, 2, 3};
        pool.AddIndices(filled ? kFill : kOutline, filled ? 6 : 5, 0);
        pool.EndIndexedRange();
        EndImmediatePrimitive();
    }
    pool.EndObject(false);
}

} // namespace sectorwalk

// --- CSectorPortal --------------------------------------------------------------------

CSectorPortal::CSectorPortal(const CVector3 (&quad)[4])
{
    // Exact comparison works for the quads of MakePortal, which writes the same e into all four
    // corners. Axis counts the other way round from a vector component: x gives 2, y gives 1, and
    // z is the fallback 0.
    std::copy(quad, quad + 4, corners);
    if (corners[0].x == corners[1].x && corners[1].x == corners[2].x && corners[2].x == corners[3].x)
        Axis = 2;
    else if (corners[0].y == corners[1].y && corners[1].y == corners[2].y && corners[2].y == corners[3].y)
        Axis = 1;
    else
        Axis = 0;
    // The normal follows the winding. Corners (10,4,0), (10,4,10), (10,10,10), (10,10,0) give
    // (0,0,-10) x (0,6,0) = (60,0,0), hence the plane (1,0,0,-10), facing positive x.
    CVector3 n = (corners[0] - corners[1]).cross(corners[2] - corners[1]);
    const float length = n.length();
    n = length > 0.0f ? n * (1.0f / length) : CVector3(1.0f, 0.0f, 0.0f);
    plane = Vector(n.x, n.y, n.z, -n.dot(corners[0]));
    box.Reset();
    for (const CVector3& corner : corners)
        box.Expand(corner);
}

CSectorPortal::~CSectorPortal()
{
    // Unlinked one by one, so a long list cannot exhaust the stack.
    std::unique_ptr<CSectorPortal> rest = std::move(next);
    // The move empties the node's own next before the node is deleted, so its destructor finds
    // nothing left to unlink and does not recurse.
    while (rest)
        rest = std::move(rest->next);
}

// --- CPortalClipPlanes ----------------------------------------------------------------

CPortalClipPlanes::CPortalClipPlanes(const CVector3& eyePosition) : eye(eyePosition) {}

// Planes of an inactive pair are left as they are rather than switched off, so planes set by
// another volume stay in force until that volume's Remove.
void CPortalClipPlanes::Apply() const
{
    for (int32_t k = 0; k < 3; ++k)
    {
        if (!pairs[k].Active)
            continue;
        SetClipPlane(2 * k, &pairs[k].planes[0]);
        SetClipPlane(2 * k + 1, &pairs[k].planes[1]);
    }
}

void CPortalClipPlanes::Remove() const
{
    for (int32_t k = 0; k < 3; ++k)
    {
        if (!pairs[k].Active)
            continue;
        DisableClipPlane(2 * k);
        DisableClipPlane(2 * k + 1);
    }
}

// The first plane goes through the eye and edge (p1, q1), the second through the eye and the
// opposite edge (p2, q2). Each is replaced on its own, so a portal may tighten one side and leave
// the other.
void CPortalClipPlanes::SetPair(int32_t k, const CVector3& p1, const CVector3& q1, const CVector3& p2,
                                const CVector3& q2)
{
    PlanePair& pair = pairs[k];
    const Vector first = sectorwalk::EdgePlane(eye, p1, q1);
    const Vector second = sectorwalk::EdgePlane(eye, p2, q2);
    if (!pair.Active)
    {
        pair.planes[0] = first;
        pair.planes[1] = second;
        pair.Active = true;
        return;
    }
    // An edge inside the present plane narrows it; one outside would widen it.
    if (sectorwalk::PlaneValue(pair.planes[0], p1) > 0.0f)
        pair.planes[0] = first;
    if (sectorwalk::PlaneValue(pair.planes[1], p2) > 0.0f)
        pair.planes[1] = second;
}

// Opposite edges of the quad share a pair. A portal across x uses pairs 1 and 2, one across y uses
// 0 and 2, one across z uses 0 and 1; the remaining pair keeps whatever earlier portals on the
// path gave it.
void CPortalClipPlanes::NarrowByPortal(const CSectorPortal& portal)
{
    const CVector3* c = portal.corners;
    if (portal.Axis == 2)
    {
        SetPair(1, c[1], c[2], c[3], c[0]);
        SetPair(2, c[0], c[1], c[2], c[3]);
        return;
    }
    SetPair(0, c[0], c[1], c[2], c[3]);
    SetPair(portal.Axis == 1 ? 2 : 1, c[1], c[2], c[3], c[0]);
}

// --- CSector: building ------------------------------------------------------------------

CSector::CSector(CTestBoxObject* owner, bool buildLists) : m_owner(owner)
{
    // Without an owner the box stays as Reset leaves it, which is why BuildTileList checks that it
    // is valid first.
    SectorBox.Reset();
    if (m_owner)
    {
        m_owner->GetGlobalBoundingBox(SectorBox);
        Enabled = m_owner->sectorEnabled;
        m_owner->sector = this;
    }
    ExtendedBox = SectorBox;
    // A box spanning 0..10 on an axis is extended to -5..15. Both boxes must be complete before
    // the lists are built, since gathering reads them.
    ExtendedBox.min = ExtendedBox.min - CVector3(5.0f, 5.0f, 5.0f);
    ExtendedBox.max = ExtendedBox.max + CVector3(5.0f, 5.0f, 5.0f);
    m_listsBuilt = buildLists;
    if (buildLists)
    {
        BuildObjectList();
        BuildTileList();
    }
}

CSector::~CSector()
{
    // The box is cleared only while it still names this sector, so a registration made by another
    // sector for the same box survives.
    if (m_owner && m_owner->sector == this)
        m_owner->sector = nullptr;
    m_portals.reset();
    // Unchained one by one, so a long chain cannot exhaust the stack.
    std::unique_ptr<CSector> rest = std::move(m_next);
    while (rest)
        rest = std::move(rest->m_next);
}

void CSector::BuildObjectList()
{
    if (!gObjectManager)
        return;
    for (CSceneIterator it(CSceneIterator::kWalkAll); CBaseObject* object = it.Next();)
    {
        CBoundingBox box;
        object->GetGlobalBB(box);
        // An always visible object is listed whatever its position, and one that belongs to the
        // owner box is listed even if it lies outside it.
        if (object->IsAlwaysVisible() || sectorwalk::BoxesOverlap(box, SectorBox) ||
            (m_owner && object->belongsTo == m_owner))
        {
            // The search prevents duplicates, and the sorted insertion keeps the address order
            // that later searches rely on.
            const int32_t at = sectorwalk::FindSorted(m_objects, object);
            if (at < 0)
                m_objects.InsertSorted(object, std::less<CBaseObject*>());
        }
    }
}

void CSector::BuildTileList()
{
    const CSceneWorld* world = sectorwalk::SceneWorldPart();
    if (!world || !SectorBox.IsValid())
        return;
    world->CollectTilesOverlapping(SectorBox, ExtendedBox, m_tiles);
}

// New portals go to the front, so the walk tries them in the reverse of the order in which they
// were linked.
void CSector::PushPortal(std::unique_ptr<CSectorPortal> portal)
{
    portal->next = std::move(m_portals);
    m_portals = std::move(portal);
}

// MakePortal can throw after earlier sectors have already received portals to the new one, which
// is destroyed as the exception leaves. The chain must then be dropped as a whole, as BuildSectors
// does. With a null head nothing takes the sector and it is destroyed on return, so the first
// sector has to be stored by the caller.
void CSector::LinkSectors(CSector* head, std::unique_ptr<CSector> sector)
{
    if (!sector)
        return;
    CSector* last = nullptr;
    for (CSector* a = head; a; a = a->m_next.get())
    {
        last = a;
        std::unique_ptr<CSectorPortal> portal = sectorwalk::MakePortal(a, sector.get());
        if (!portal)
            continue;
        // Reversed corners turn the normal round, so the second portal faces out of its own sector
        // too. Its ends are read from the first portal before that one is moved away.
        CVector3 reversed[4] = {portal->corners[3], portal->corners[2], portal->corners[1],
                                portal->corners[0]};
        auto back = std::make_unique<CSectorPortal>(reversed);
        back->from = portal->to;
        back->to = portal->from;
        a->PushPortal(std::move(portal));
        sector->PushPortal(std::move(back));
    }
    // Appending after the loop keeps the sector from being compared with itself.
    if (last)
        last->m_next = std::move(sector);
}

CSector* CSector::FindSectorAt(CSector* head, const CVector3& point)
{
    for (CSector* s = head; s; s = s->m_next.get())
    {
        if (sectorwalk::BoxStrictlyHolds(s->SectorBox, point))
            return s;
    }
    return nullptr;
}

CSector* CSector::FindSectorOf(CSector* head, const CBaseObject* box)
{
    for (CSector* s = head; s; s = s->m_next.get())
    {
        // The null test matters because sectors whose box was forgotten have a null owner and
        // would otherwise match a null argument.
        if (box && s->m_owner == box)
            return s;
    }
    return nullptr;
}

bool CSector::IsEnabled() const
{
    return m_owner ? m_owner->sectorEnabled != 0 : Enabled != 0;
}

// --- CSector: object filing -------------------------------------------------------------

void CSector::FileObject(CBaseObject* object, const CBoundingBox& box)
{
    // The extended box is tested, so an object up to 5 units outside SectorBox keeps its place,
    // and one that has moved farther away is taken out.
    const bool belongs = sectorwalk::BoxesOverlap(box, ExtendedBox);
    const int32_t at = sectorwalk::FindSorted(m_objects, object);
    if (belongs && at < 0)
        m_objects.InsertSorted(object, std::less<CBaseObject*>());
    else if (!belongs && at >= 0)
        m_objects.RemoveAt(at);
}

void CSector::AddObject(CBaseObject* object, bool followChain)
{
    // Always visible objects are left alone, because filing by box would drop them from sectors
    // they do not overlap.
    if (!object || !sectorwalk::KeepsListPlace(object) || object->IsAlwaysVisible())
        return;
    CBoundingBox box;
    object->GetGlobalBB(box);
    // The chain is followed from this sector onwards, so reaching every sector means calling on
    // the head. The world box is fetched once and reused for all of them.
    for (CSector* s = this; s; s = followChain ? s->m_next.get() : nullptr)
        s->FileObject(object, box);
}

void CSector::RemoveObject(CBaseObject* object, bool followChain)
{
    for (CSector* s = this; s; s = followChain ? s->m_next.get() : nullptr)
    {
        // Only the address is compared, so removal does not depend on the object's present box or
        // visibility.
        const int32_t at = sectorwalk::FindSorted(s->m_objects, object);
        if (at >= 0)
            s->m_objects.RemoveAt(at);
    }
}

// --- CSector: the portal walk -----------------------------------------------------------

int32_t CSector::GetLastVisitCount()
{
    return sectorwalk::gVisitSteps;
}

bool CSector::IsPortalVisible(const CSectorPortal& portal, const CVector3& eye)
{
    const CVector3 n(portal.plane.x, portal.plane.y, portal.plane.z);
    // The eye must be behind the portal, on the side it leads out of. All corners lie in the
    // plane, so any one serves. For a portal at x = 10 facing positive x, an eye at 4 gives 6 and
    // passes; at 12 it gives -2 and fails, and an eye exactly in the plane fails too.
    if (!((portal.corners[1] - eye).dot(n) > 0.0f))
        return false;
    const Vector* frustum = GetFrustumPlanes();
    const Matrix& view = GetViewMatrix();
    for (int32_t i = 1; i < kFrustumPlaneCount; ++i)
    {
        // The portal's box is in world space, so each frustum plane is converted with the view
        // matrix before the test.
        if (BoxOutsidePlane(portal.box, BoxPlaneIntoSpace(view, frustum[i])))
            return false;
    }
    // This reads the planes currently set in the renderer, so the visiting sector's volume must be
    // applied when the portal is judged.
    const uint32_t mask = GetClipPlaneMask();
    for (int32_t k = 0; k < kClipPlaneCount; ++k)
    {
        const Vector* plane = ((mask >> k) & 1u) != 0 ? GetClipPlane(k) : nullptr;
        if (plane && BoxOutsidePlane(portal.box, *plane))
            return false;
    }
    return true;
}

void CSector::CollectVisible(CSector* start, int32_t passKind, int32_t passFlags,
                             CDynArray<CTerrainTile*>& tiles)
{
    ++sectorwalk::gVisitPass;
    // Zero is the stamp of a sector that is not on the path, so it cannot serve as a pass number.
    if (sectorwalk::gVisitPass == 0)
        sectorwalk::gVisitPass = 1;
    // Cleared before the null check, so the count reads 0 after a walk that had no start.
    sectorwalk::gVisitSteps = 0;
    if (!start)
        return;
    const CVector3 eye = gViewCamera ? gViewCamera->GetPosition() : start->SectorBox.GetCenter();
    const CPortalClipPlanes volume(eye);
    // The starting sector always follows its portals, whatever its enabled state; only sectors
    // reached through a portal are asked.
    start->Visit(volume, true, passKind, passFlags, tiles);
}

// Works depth first: applies the volume, collects this sector's tiles and objects, then enters
// each visible portal with a narrower copy. The stamp bars sectors already on the path, which ends
// loops and bounds the depth by the number of sectors.
void CSector::Visit(const CPortalClipPlanes& volume, bool followPortals, int32_t passKind, int32_t passFlags,
                    CDynArray<CTerrainTile*>& tiles)
{
    VisitStamp = sectorwalk::gVisitPass;
    ++sectorwalk::gVisitSteps;
    volume.Apply();

    if ((gDrawFilter & 0x80u) == 0 && m_tiles.GetCount() > 0)
    {
        if (const CSceneWorld* world = sectorwalk::SceneWorldPart())
            world->CollectTilesOnce(m_tiles, gFrameTextureStats.GetFrameNumber(), tiles);
    }

    if (gObjectManager)
    {
        CObjectManager& manager = *gObjectManager;
        const bool gameMode = gEngineMode == ENGINE_LOCAL_GAME;
        for (int32_t i = 0; i < m_objects.GetCount(); ++i)
        {
            CBaseObject* object = m_objects[i];
            // An object listed in several sectors, or in one entered twice, is added once. Outside
            // a local game its layer flag must also be set.
            if (object->IsOnVisibleList || (!gameMode && manager.GetLayerFlag(object->Layer, 2) == 0))
                continue;
            if (object->HasVisibleGeometry())
            {
                CBoundingBox local;
                object->GetMyBoundingBox(local);
                // The clip plane test uses the planes of this volume, so an object hidden through
                // one portal may still be added when the sector is entered through another.
                if (object->IsVisibleInFrustum(nullptr, passKind, passFlags) &&
                    local.IsInsideClipPlanes(object->renderMatrix))
                    manager.AddToVisibleList(object);
            }
            else if (!object->IsTotallyDisabled())
            {
                // Objects without geometry are passed on with no visibility test, since there is
                // nothing to measure against the planes.
                manager.AddToTemporaryList(object);
            }
        }
    }

    if (followPortals)
    {
        for (const CSectorPortal* portal = m_portals.get(); portal; portal = portal->next.get())
        {
            CSector* target = portal->to;
            // The last test is the costly one and comes after the cheap ones. A portal whose two
            // ends are the same sector, as made for flat boxes, is passed over here.
            if (!target || target->VisitStamp == sectorwalk::gVisitPass || target == portal->from ||
                !IsPortalVisible(*portal, volume.eye))
                continue;
            // Narrowing a copy keeps this sector's volume intact for the portals that follow.
            CPortalClipPlanes narrowed = volume;
            narrowed.NarrowByPortal(*portal);
            // A disabled sector is still entered and its contents collected, but the walk goes no
            // farther through it.
            target->Visit(narrowed, target->IsEnabled(), passKind, passFlags, tiles);
            // The walk behind the portal took the planes down; this sector's own volume
            // judges its remaining portals.
            volume.Apply();
        }
    }

    volume.Remove();
    // Clearing the stamp on the way out lets another path enter this sector again in the same
    // walk, with a different volume.
    VisitStamp = 0;
}

// --- CSector: debug view ------------------------------------------------------------------

void CSector::DrawPortals(CSector* head)
{
    static constexpr float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    static constexpr float kFill[4] = {0.5f, 0.3f, 0.3f, 0.2f};
    for (CSector* s = head; s; s = s->m_next.get())
    {
        if (!s->m_owner || !s->m_owner->IsSelected())
            continue;
        for (const CSectorPortal* portal = s->m_portals.get(); portal; portal = portal->next.get())
            sectorwalk::DrawPortalQuad(*portal, kGreen, false);
    }
    // The fills are translucent, so they are blended and leave the depth buffer unwritten;
    // otherwise a nearer quad could hide a farther one drawn after it.
    SetBlendMode(2);
    SetZWrite(0);
    for (CSector* s = head; s; s = s->m_next.get())
    {
        // Each joined pair of sectors holds two portals on the same quad, so the shared face is
        // filled and counted once from each side.
        for (const CSectorPortal* portal = s->m_portals.get(); portal; portal = portal->next.get())
        {
            sectorwalk::DrawPortalQuad(*portal, kFill, true);
            gFrameTextureStats.AddToCounter(FRAME_COUNTER_DRAWN_VERTICES, 4);
        }
    }
    // Fixed values are set here rather than the previous ones, so a caller using other modes has
    // to set them again.
    SetBlendMode(0);
    SetZWrite(1);
}
