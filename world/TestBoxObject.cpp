// CTestBoxObject: nesting, inside tests and soft edges, the objects inside with their
// events, activation, sectors, battle sets, physics and the savegame form.
#include "world/TestBoxObject.h"

#include "core/BoundingBox.h"
#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/RenderingFeel.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "scene/FixedChunk.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/PhysicsDoll.h"
#include "scene/SceneLoader.h"
#include "world/DeferredScriptCalls.h"
#include "world/FreeSpaceMap.h"
#include "world/ObjectSetMarkers.h"
#include "world/SceneWorld.h"
#include "world/Sector.h"
#include "world/TestBoxTemplate.h"
#include "world/WorldObjectLists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testboxobject
{
// Soft edges below this count as hard, which also keeps 1 / Soft_edge from dividing by zero.
constexpr float kSoftEdgeEpsilon = 0.000001f;
// Bytes of the two "tb_1" records.
constexpr int32_t kVariableRecordSize = 48;
// Three flag bytes, one zero byte, then a 4-byte count and a 4-byte float.
constexpr int32_t kStateRecordSize = 12;
// The least bytes one saved entry takes: "oinf" (8 + 1) and "oino" (8 + 4).
constexpr int64_t kEntryBytes = 21;

float Clamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// Axis (0 x, 1 y, 2 z) and outward sign of a face code; false for no face.
bool FaceAxis(int32_t code, int32_t& axis, float& sign)
{
    switch (code)
    {
    case CTestBoxObject::kFaceMinusX:
        axis = 0, sign = -1.0f;
        return true;
    case CTestBoxObject::kFacePlusZ:
        axis = 2, sign = 1.0f;
        return true;
    case CTestBoxObject::kFacePlusY:
        axis = 1, sign = 1.0f;
        return true;
    case CTestBoxObject::kFaceMinusZ:
        axis = 2, sign = -1.0f;
        return true;
    case CTestBoxObject::kFaceMinusY:
        axis = 1, sign = -1.0f;
        return true;
    case CTestBoxObject::kFacePlusX:
        axis = 0, sign = 1.0f;
        return true;
    default:
        // Axis and sign are left unset here, so callers must check the result before using either.
        return false;
    }
}
} // namespace testboxobject

using namespace testboxobject;

// --- The sensor -------------------------------------------------------------------------------

CTestBoxSensor::CTestBoxSensor(CTestBoxObject* box) : CCollisionSensor(2, box), m_box(box) {}

// The test flag makes the box check the object's centre against its own volume first, since a
// sensor contact alone does not prove that the centre is inside.
void CTestBoxSensor::TakeIn(CBaseObject* entering)
{
    m_box->AddObjectInside(entering, true);
}

bool CTestBoxSensor::IsPlayerOnly() const
{
    // Scripts may change the box's field at any time.
    return m_box->Check_for_player_only != 0;
}

CTestBoxObject::CTestBoxObject() : m_sensor(this)
{
    // A line of sight through a box must see the box's occupants; the map asks the boxes,
    // which exist before any such line can name one.
    static const bool occupantsHookInstalled = []
    {
        // The static initialiser runs this once, with the first box built, however many boxes
        // follow.
        CFreeSpaceMap::SetTestBoxOccupantsHook([](CTestBoxObject* box, CDynArray<CBaseObject*>& out)
                                               { box->CollectObjectsInside(out); });
        return true;
    }();
    (void)occupantsHookInstalled;
    typeBits |= TYPE_TEST_BOX;
    displayColor = Vector(0.0f, 0.5f, 0.0f, 1.0f);
    // Boxes can be built without an object manager; then there is no placement to update.
    if (gObjectManager)
    {
        CBoundingBox box;
        GetGlobalBB(box);
        gObjectManager->UpdateObjectPlacement(this, box);
    }
}

CTestBoxObject::~CTestBoxObject()
{
    // Clearing m_named makes RefreshSensorProxy take the sensor off the proxy. The sensor is a
    // member of this box, so the proxy must not keep pointing at it once the box is gone.
    m_named = false;
    RefreshSensorProxy();
    if (gObjectManager)
    {
        // These lists link boxes through pointers inside the boxes themselves, so a box has to
        // leave them before its memory goes.
        CWorldObjectLists lists(*gObjectManager);
        lists.RemoveFromTestBoxesList(this);
        lists.RemoveFromSectorBoxesList(this);
        lists.RemoveFromOccupiedTestBoxesList(this);
    }
    if (sector)
    {
        // The sector refers back to its box, so the link is cut from both sides.
        sector->ForgetBox(this);
        sector = nullptr;
    }
    m_inside.clear();
}

const CPropertyList* CTestBoxObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CTestBoxObject);
}

const CTestBoxTemplate* CTestBoxObject::BoxTemplate() const
{
    // Gives null when there is no template or it is of another kind. The three flag queries below
    // then answer false.
    return dynamic_cast<const CTestBoxTemplate*>(objectTemplate);
}

bool CTestBoxObject::IsBattleBox() const
{
    const CTestBoxTemplate* boxTemplate = BoxTemplate();
    return boxTemplate && boxTemplate->Battle_box != 0;
}

bool CTestBoxObject::IsSectorBox() const
{
    const CTestBoxTemplate* boxTemplate = BoxTemplate();
    return boxTemplate && boxTemplate->Sector_box != 0;
}

bool CTestBoxObject::IsRoomBox() const
{
    const CTestBoxTemplate* boxTemplate = BoxTemplate();
    return boxTemplate && boxTemplate->Is_room_box != 0;
}

// --- Nesting ---------------------------------------------------------------------------------

CTestBoxObject* CTestBoxObject::GetTopTestBox() const
{
    // An empty link means the box is its own top. The same answer comes out if the top box was
    // deleted and the reference cleared.
    CBaseObject* top = topBox.GetTarget();
    return top ? static_cast<CTestBoxObject*>(top) : const_cast<CTestBoxObject*>(this);
}

void CTestBoxObject::SetTopTestBox(CTestBoxObject* top)
{
    // A box that is its own top is stored as an empty link, so it never holds a reference to
    // itself.
    topBox.Detach();
    if (top && top != this)
        topBox.Attach(top);
}

void CTestBoxObject::UpdateTopTestBox()
{
    // Climbs while the current box integrates and its parent is a test box. With A in B in C,
    // where A and B integrate and C does not, the top of A is C; if B does not integrate, the
    // climb stops at B.
    CTestBoxObject* top = this;
    while (top->Integrate_with_parent && top->belongsTo && (top->belongsTo->typeBits & TYPE_TEST_BOX))
        top = static_cast<CTestBoxObject*>(top->belongsTo);
    SetTopTestBox(top);
}

void CTestBoxObject::SetEventReceiver(CBaseObject* object)
{
    receiver.Detach();
    receiver.Attach(object);
}

// --- Inside tests ------------------------------------------------------------------------

bool CTestBoxObject::IsInsideOwnBox(const CVector3& p)
{
    const float hx = Size[0] * 0.5f;
    const float hy = Size[1] * 0.5f;
    const float hz = Size[2] * 0.5f;
    // The comparisons are strict: a point exactly on a face is outside, and a box with a zero
    // extent holds no point at all.
    return p.x > -hx && p.x < hx && p.y > -hy && p.y < hy && p.z > -hz && p.z < hz;
}

// Tests the union of this box and its integrated children, recursively. The world point travels
// along because each child needs it in its own space, not in the space of its parent.
bool CTestBoxObject::IsInsideLocal(const CVector3& localPoint, const CVector3& worldPoint)
{
    if (IsInsideOwnBox(localPoint))
        return true;
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if ((child->typeBits & TYPE_TEST_BOX) == 0)
            continue;
        auto* box = static_cast<CTestBoxObject*>(child);
        if (box->Integrate_with_parent &&
            box->IsInsideLocal(box->inverseRenderMatrix.Mult(worldPoint), worldPoint))
            return true;
    }
    return false;
}

bool CTestBoxObject::IsInside(const CVector3& point, bool useTop)
{
    if (useTop)
    {
        // An integrated box answers for the whole joined volume, so the question moves to the top
        // box, which then searches downwards through its children.
        CTestBoxObject* top = GetTopTestBox();
        if (top != this)
            return top->IsInside(point, true);
    }
    return IsInsideLocal(inverseRenderMatrix.Mult(point), point);
}

// The bounding box is in the object's local space, so its middle is taken first and then carried
// to the world. This centre is the single point that stands for an object in the inside tests.
CVector3 CTestBoxObject::ObjectCentre(CBaseObject* object) const
{
    CBoundingBox box;
    object->GetMyBoundingBox(box);
    const CVector3 centre = (box.min + box.max) * 0.5f;
    return object->renderMatrix.Mult(centre);
}

bool CTestBoxObject::IsInside(CBaseObject* object, bool useTop)
{
    if (object == nullptr)
        return false;
    return IsInside(ObjectCentre(object), useTop);
}

// Each face gives a ramp from 0 on the face to 1 at Soft_edge inside it, and the six ramps are
// multiplied. With an x size of 10, a soft edge of 2 and p.x = 4, the near face gives (5 - 4) *
// 0.5 = 0.5 and the far face clamps to 1, so x contributes 0.5.
float CTestBoxObject::GetOwnBoxInsideFactor(const CVector3& p)
{
    if (Soft_edge < kSoftEdgeEpsilon)
        return IsInsideOwnBox(p) ? 1.0f : 0.0f;
    const float hx = Size[0] * 0.5f;
    const float hy = Size[1] * 0.5f;
    const float hz = Size[2] * 0.5f;
    const float k = 1.0f / Soft_edge;
    // An extent under twice the soft edge never reaches 1: with size 2 and edge 2 the middle gives
    // 0.5 * 0.5 = 0.25 on that axis.
    return Clamp01((hx + p.x) * k) * Clamp01((hx - p.x) * k) * Clamp01((hy + p.y) * k) *
           Clamp01((hy - p.y) * k) * Clamp01((hz + p.z) * k) * Clamp01((hz - p.z) * k);
}

float CTestBoxObject::GetInsideFactorLocal(const CVector3& localPoint, const CVector3& worldPoint)
{
    float factor = GetOwnBoxInsideFactor(localPoint);
    if (factor >= 1.0f)
        return 1.0f;
    // Every child box counts here, whether or not it integrates.
    for (CBaseObject* child = objfirst; child; child = child->next)
    {
        if ((child->typeBits & TYPE_TEST_BOX) == 0)
            continue;
        auto* box = static_cast<CTestBoxObject*>(child);
        // Overlapping boxes take the largest factor, not the sum, so the result stays within 0 to
        // 1. Each child applies its own soft edge.
        factor = std::max(factor,
                          box->GetInsideFactorLocal(box->inverseRenderMatrix.Mult(worldPoint), worldPoint));
        if (factor >= 1.0f)
            return 1.0f;
    }
    return factor;
}

float CTestBoxObject::GetInsideFactor(const CVector3& point)
{
    // A box with a hard edge answers yes or no for the whole joined volume and never asks the top
    // box for a soft factor.
    if (!(Soft_edge > kSoftEdgeEpsilon))
        return IsInside(point, true) ? 1.0f : 0.0f;
    CTestBoxObject* top = GetTopTestBox();
    // From here the top box decides, with its own Soft_edge and its own hard-edge test.
    if (top != this)
        return top->GetInsideFactor(point);
    return GetInsideFactorLocal(inverseRenderMatrix.Mult(point), point);
}

// Tells on which side of this box's own volume a point lies, per local axis. With size 4 on each
// axis, the local point (3, 0, -2.5) gives (1, 0, -1). A point on a face gives 0 there, although
// IsInsideOwnBox counts it as outside.
CVector3 CTestBoxObject::GetRelativeVector(const CVector3& point)
{
    const CVector3 local = inverseRenderMatrix.Mult(point);
    CVector3 result(0.0f, 0.0f, 0.0f);
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float half = Size[axis] * 0.5f;
        if (local[axis] < -half)
            result[axis] = -1.0f;
        else if (local[axis] > half)
            result[axis] = 1.0f;
    }
    return result;
}

CVector3 CTestBoxObject::GetRelativeVector(CBaseObject* object)
{
    if (object == nullptr)
        return CVector3(0.0f, 0.0f, 0.0f);
    return GetRelativeVector(ObjectCentre(object));
}

// --- Objects inside ------------------------------------------------------------------------

void CTestBoxObject::DropClearedEntries()
{
    // Entries hold references that read null once their object is gone. Methods that search, count
    // or save the list call this first so that dead entries do not take part.
    std::erase_if(m_inside, [](const std::unique_ptr<InsideEntry>& entry)
                  { return entry->object.GetTarget() == nullptr; });
}

// Binary search over the cached ids, so m_inside must be sorted by objectId. A hit returns the
// index; a miss returns -(position) - 1, which stays negative even for position 0. With ids 10,
// 20, 30 and a search for 25 the result is -3, and -(-3) - 1 = 2 is where 25 belongs. The object
// must not be null.
int32_t CTestBoxObject::FindEntry(const CBaseObject* object) const
{
    const int32_t id = object->GetID();
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(m_inside.size());
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        const InsideEntry& entry = *m_inside[static_cast<size_t>(middle)];
        if (entry.objectId < id)
            low = middle + 1;
        else if (entry.objectId > id)
            high = middle;
        else
        {
            // Ids are unique among live objects; look around for the very object.
            for (int32_t at = middle; at >= 0 && m_inside[static_cast<size_t>(at)]->objectId == id; --at)
                if (m_inside[static_cast<size_t>(at)]->object.GetTarget() == object)
                    return at;
            for (int32_t at = middle + 1; at < static_cast<int32_t>(m_inside.size()) &&
                                          m_inside[static_cast<size_t>(at)]->objectId == id;
                 ++at)
                if (m_inside[static_cast<size_t>(at)]->object.GetTarget() == object)
                    return at;
            // The id is listed but belongs to another object, so this reports a miss and gives a
            // position beside the equal ids, which keeps the order.
            return -middle - 1;
        }
    }
    return -low - 1;
}

void CTestBoxObject::InsertEntry(int32_t at, CBaseObject* object, uint8_t state)
{
    // The array doubles when full (2 when empty).
    if (m_inside.size() == m_inside.capacity())
        m_inside.reserve(m_inside.empty() ? 2 : m_inside.capacity() * 2);
    auto entry = std::make_unique<InsideEntry>();
    entry->object.Attach(object);
    // The id is copied so that searches need not follow the reference. It has to be refreshed
    // through SortEntries whenever ids may have changed.
    entry->objectId = object->GetID();
    entry->state = state;
    m_inside.insert(m_inside.begin() + at, std::move(entry));
}

void CTestBoxObject::SortEntries()
{
    // Cached ids are renewed before sorting; sorting by stale ones would leave an order that
    // FindEntry cannot search.
    for (auto& entry : m_inside)
        if (CBaseObject* object = entry->object.GetTarget())
            entry->objectId = object->GetID();
    std::stable_sort(m_inside.begin(), m_inside.end(),
                     [](const std::unique_ptr<InsideEntry>& a, const std::unique_ptr<InsideEntry>& b)
                     { return a->objectId < b->objectId; });
}

// Entry point for the sensor and for child boxes. An unknown object is listed as new and gets its
// enter event in the next SendEnterEvents; a known one is only marked as seen again. The list
// itself is kept by the top box of a chain.
void CTestBoxObject::AddObjectInside(CBaseObject* object, bool test)
{
    if (object == nullptr)
        return;
    CTestBoxObject* top = GetTopTestBox();
    // The object that carries the whole chain does not count as being inside it. ObjectLeft makes
    // the same exception, so enter and exit stay paired.
    if (top->belongsTo == object)
        return;
    if (test)
    {
        const CTestBoxTemplate* boxTemplate = BoxTemplate();
        // Only this box's own volume is tested, and before forwarding, because the sensor belongs
        // to this box and the object may well be outside the top box's own volume. No_inside_test
        // in the template accepts the contact as it is.
        if (!(boxTemplate && boxTemplate->No_inside_test) &&
            !IsInsideOwnBox(inverseRenderMatrix.Mult(ObjectCentre(object))))
            return;
    }
    if (top != this)
    {
        // The test is done, so the top box takes the object without repeating it against its own,
        // different volume.
        top->AddObjectInside(object, false);
        return;
    }
    DropClearedEntries();
    const int32_t found = FindEntry(object);
    if (found >= 0)
    {
        InsideEntry& entry = *m_inside[static_cast<size_t>(found)];
        // Seen again since the last pass, so the entry is spared the inside test of the next pass.
        // A new entry keeps its state, since its enter event is still to come.
        if (entry.state == kEntryWaiting)
            entry.state = kEntryConfirmed;
        return;
    }
    // This check comes after the search on purpose: a deactivated box takes no new objects, but
    // those already listed can still be confirmed.
    if (deactivateCount != 0)
        return;
    InsertEntry(-found - 1, object, kEntryNew);
    // RunOccupantPass visits only boxes on the occupied list, so without this the new entry would
    // get neither its enter event nor its exit event.
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).AddToOccupiedTestBoxesList(this);
}

// One ageing step: confirmed entries become waiting, and waiting ones are tested and dropped if
// outside or disabled. For an object that enters and then leaves unseen, pass 1 sends OnEnter and
// confirms it, pass 2 sets it waiting, and pass 3 removes it and sends OnExit. Returns false when
// the list is empty or the box was deleted.
bool CTestBoxObject::UpdateObjectsInside()
{
    // Script handlers of "OnExit" may delete this box.
    CObjectPointer self;
    self.Attach(this);
    DropClearedEntries();
    size_t at = 0;
    while (at < m_inside.size())
    {
        InsideEntry& entry = *m_inside[at];
        CBaseObject* object = entry.object.GetTarget();
        if (object == nullptr)
        {
            m_inside.erase(m_inside.begin() + static_cast<std::ptrdiff_t>(at));
            continue;
        }
        if (entry.state == kEntryConfirmed)
        {
            // The entry is not tested in this pass; AddObjectInside has until the next one to
            // confirm it again.
            entry.state = kEntryWaiting;
        }
        else if (entry.state == kEntryWaiting && (object->IsTotallyDisabled() || !IsInside(object, true)))
        {
            // The entry goes before the event is sent, so a handler that looks at the list no
            // longer finds the object. The index is not advanced, because the next entry has moved
            // into this place.
            m_inside.erase(m_inside.begin() + static_cast<std::ptrdiff_t>(at));
            ObjectLeft(object);
            // The box is gone, so no member may be touched from here on.
            if (self.GetTarget() == nullptr)
                return false;
            continue;
        }
        ++at;
    }
    return !m_inside.empty();
}

void CTestBoxObject::SendEnterEvents()
{
    CObjectPointer self;
    self.Attach(this);
    DropClearedEntries();
    // Handlers may change the list; each pass takes the first new entry still listed.
    for (size_t at = 0; self.GetTarget() && at < m_inside.size(); ++at)
    {
        InsideEntry& entry = *m_inside[at];
        if (entry.state != kEntryNew)
            continue;
        // The state is set before the call, so the same entry cannot send a second OnEnter if its
        // handler leads back here. It also starts the ageing in UpdateObjectsInside.
        entry.state = kEntryConfirmed;
        CBaseObject* object = entry.object.GetTarget();
        if (object)
            OnEnter(object);
    }
}

// Exits are handled for all occupied boxes before any enter event is sent, so an object moving
// from one box to another leaves the old one before it enters the new one within a pass.
void CTestBoxObject::RunOccupantPass()
{
    if (!gObjectManager)
        return;
    // Event handlers may delete boxes: walk snapshots of the list.
    CObjectSnapshot occupied;
    for (CTestBoxObject* box = gObjectManager->OccupiedTestBoxes_first; box;
         box = box->OccupiedTestBoxes_next)
        occupied.Add(box);
    occupied.ForEach(
        [](CBaseObject* object)
        {
            auto* box = static_cast<CTestBoxObject*>(object);
            CObjectPointer alive;
            alive.Attach(box);
            // False can also mean that the box was deleted, so the reference is checked before the
            // pointer is used again. A deleted box has already left the list in its destructor.
            if (!box->UpdateObjectsInside() && alive.GetTarget() && gObjectManager)
                WorldObjectLists(*gObjectManager).RemoveFromOccupiedTestBoxesList(box);
        });
    // A second snapshot is needed because the first walk may have removed boxes from the list or,
    // through its handlers, changed it.
    CObjectSnapshot entering;
    for (CTestBoxObject* box = gObjectManager->OccupiedTestBoxes_first; box;
         box = box->OccupiedTestBoxes_next)
        entering.Add(box);
    entering.ForEach([](CBaseObject* object) { static_cast<CTestBoxObject*>(object)->SendEnterEvents(); });
}

// Passes the exit up to the top box, which holds the receiver that matters, and leaves out the
// object that carries the chain.
void CTestBoxObject::ObjectLeft(CBaseObject* object)
{
    CTestBoxObject* top = GetTopTestBox();
    if (object == nullptr || top->belongsTo == object)
        return;
    if (top == this)
        OnExit(object);
    else
        top->ObjectLeft(object);
}

// Removes an object at once, without waiting for the ageing of UpdateObjectsInside. The exit event
// is sent while the entry is still listed, unlike there.
void CTestBoxObject::RemoveObjectInside(CBaseObject* object)
{
    if (object == nullptr)
        return;
    CObjectPointer self;
    self.Attach(this);
    DropClearedEntries();
    for (size_t at = 0; at < m_inside.size();)
    {
        if (m_inside[at]->object.GetTarget() != object)
        {
            ++at;
            continue;
        }
        ObjectLeft(object);
        if (self.GetTarget() == nullptr)
            return;
        // The handler may have changed the list: find the entry again.
        for (size_t again = 0; again < m_inside.size(); ++again)
            if (m_inside[again]->object.GetTarget() == object)
            {
                m_inside.erase(m_inside.begin() + static_cast<std::ptrdiff_t>(again));
                break;
            }
        // Positions may have shifted during the event, so the search starts again from the front.
        // It ends when no entry refers to the object.
        at = 0;
    }
}

void CTestBoxObject::OnEnter(CBaseObject* object)
{
    // Without a receiver the event is dropped; the list of objects inside is kept either way.
    if (CBaseObject* target = receiver.GetTarget())
        gDeferredScriptCalls.CallObjectMethodObject(target, "OnEnter", object);
}

void CTestBoxObject::OnExit(CBaseObject* object)
{
    if (CBaseObject* target = receiver.GetTarget())
        gDeferredScriptCalls.CallObjectMethodObject(target, "OnExit", object);
}

void CTestBoxObject::CollectObjectsInside(CDynArray<CBaseObject*>& out)
{
    // The top box keeps the list of the whole chain.
    CTestBoxObject* top = GetTopTestBox();
    top->DropClearedEntries();
    for (const auto& entry : top->m_inside)
        if (CBaseObject* object = entry->object.GetTarget())
            out.Append(object);
}

// Counts this box's own list. Objects found by an integrated child are forwarded to its top box,
// so they are counted there and not here.
int32_t CTestBoxObject::GetObjectInsideCount()
{
    DropClearedEntries();
    return static_cast<int32_t>(m_inside.size());
}

CBaseObject* CTestBoxObject::GetObjectInside(int32_t index)
{
    DropClearedEntries();
    // Dropping dead entries can shorten the list between calls, so an index from an earlier count
    // may be out of range and then gives null.
    if (index < 0 || index >= static_cast<int32_t>(m_inside.size()))
        return nullptr;
    return m_inside[static_cast<size_t>(index)]->object.GetTarget();
}

// --- Activation, sectors, lists -----------------------------------------------------------

void CTestBoxObject::Activate()
{
    // Deactivations nest: after two calls of Deactivate it takes two of Activate to reach 0 and
    // bring the sensor back. One call too many is reported and the count set back to 0, so a later
    // Deactivate still works.
    if (--deactivateCount < 0)
    {
        ConsolePrint(COLOR_RED, "Error! DeactivateCount<0 (%s)\n", Name);
        deactivateCount = 0;
    }
    RefreshSensorProxy();
}

void CTestBoxObject::Deactivate()
{
    ++deactivateCount;
    RefreshSensorProxy();
}

void CTestBoxObject::RefreshSensorProxy()
{
    // The sensor works only for a box that has been set up by MakeDefaultName and is not
    // deactivated. Every change of either condition must be followed by a call of this method.
    proxy.owner = m_named && deactivateCount == 0 ? &m_sensor : nullptr;
}

void CTestBoxObject::EnableSector(bool enable)
{
    if (!Sector_box)
        return;
    // A compiled sector takes the box's byte when it is built; a change reaches it at once.
    sectorEnabled = enable ? 1 : 0;
    // The box keeps the value even without a sector, so it is there when one is built later.
    if (sector != nullptr)
        sector->Enabled = sectorEnabled;
}

void CTestBoxObject::UpdateBoxLists()
{
    if (!gObjectManager)
        return;
    CWorldObjectLists lists(*gObjectManager);
    // A box is on one of the two lists, never both, so a change of Sector_box has to come through
    // here to move it.
    if (Sector_box)
    {
        lists.AddToSectorBoxesList(this);
        lists.RemoveFromTestBoxesList(this);
    }
    else
    {
        lists.AddToTestBoxesList(this);
        lists.RemoveFromSectorBoxesList(this);
    }
}

bool CTestBoxObject::TotalDisable(bool disable, bool downTree)
{
    // The base call may lead to the deletion of this box, so the lists are touched only if the
    // reference still holds.
    CObjectPointer self;
    self.Attach(this);
    const bool changed = CBaseObject::TotalDisable(disable, downTree);
    if (changed && self.GetTarget() && gObjectManager)
    {
        if (disable)
            WorldObjectLists(*gObjectManager).RemoveFromTestBoxesList(this);
        else
            WorldObjectLists(*gObjectManager).AddToTestBoxesList(this);
    }
    return changed;
}

// --- Battle boxes ---------------------------------------------------------------------------

CObjectSet* CTestBoxObject::GetBattleSet() const
{
    // A box can be in several sets; the first one whose type is the battle type is taken, and null
    // means there is none.
    const int32_t count = GetObjectSetsCount();
    for (int32_t i = 0; i < count; ++i)
    {
        CObjectSet* set = GetObjectSet(i);
        if (set && set->GetType() && set->GetType()->GetTypeId() == CObjectSetType::kBattle)
            return set;
    }
    return nullptr;
}

// Gives the box a set of its own, named after it and typed as a battle set. Without an object
// manager, or if the set cannot be created, only the Battle_box flag is set.
void CTestBoxObject::MakeBattleTestBox()
{
    Battle_box = 1;
    CObjectSetManager* sets = gObjectManager ? gObjectManager->objectSetManager.get() : nullptr;
    if (!sets)
        return;
    CObjectSet* set = sets->CreateSet(Name);
    if (!set)
        return;
    sets->AddObjectToSet(set, this, true);
    auto* type = new CBattleSetType();
    // The type object is still ours when the manager refuses it, so it must be deleted here and
    // only then.
    if (!sets->SetSetType(set, type))
        delete type;
}

void CTestBoxObject::RenameBattleSet()
{
    CObjectSetManager* sets = gObjectManager ? gObjectManager->objectSetManager.get() : nullptr;
    CObjectSet* set = GetBattleSet();
    // Renaming is skipped when the names already match; the set keeps its position in the order.
    if (sets && set && std::strcmp(set->GetName(), Name) != 0)
        sets->RenameSet(set, Name, set->GetPosition());
}

// Runs after UpdateTopTestBox, as it depends on the new top. A box that joined a chain merges its
// battle set with that of the top box; a box that stands alone gets a fresh set.
void CTestBoxObject::UpdateBattleSetAfterParentChange()
{
    if (!Battle_box)
        return;
    CObjectSetManager* sets = gObjectManager ? gObjectManager->objectSetManager.get() : nullptr;
    if (!sets)
        return;
    CTestBoxObject* top = GetTopTestBox();
    if (top != this)
    {
        if (!top->Battle_box)
            return;
        CObjectSet* own = GetBattleSet();
        CObjectSet* target = top->GetBattleSet();
        // The two can already be the same set when the box moves within one chain, and then there
        // is nothing to merge.
        if (own && target && own != target)
            sets->MergeSets(target, own);
        return;
    }
    // The box must leave its old set first. Otherwise it would be in two battle sets, and
    // GetBattleSet would return whichever comes first.
    if (CObjectSet* old = GetBattleSet())
        sets->RemoveObjectFromSet(old, this, true);
    MakeBattleTestBox();
}

bool CTestBoxObject::IsNameUnique(const char* name, char* clashName)
{
    if (!CBaseObject::IsNameUnique(name, clashName))
        return false;
    if (!Battle_box || !gObjectManager || !gObjectManager->objectSetManager || !name)
        return true;
    CObjectSet* holder = gObjectManager->objectSetManager->FindSet(name);
    // The set that already belongs to this box is no clash, so keeping the present name is
    // allowed.
    if (holder == nullptr || holder == GetBattleSet())
        return true;
    // The caller's buffer must hold at least 60 characters, the closing zero included; longer
    // names are cut.
    if (clashName)
        std::snprintf(clashName, 60, "%s", holder->GetName());
    return false;
}

bool CTestBoxObject::NeedsUpdate()
{
    return IsBattleBox() || CBaseObject::NeedsUpdate();
}

// --- Object life ----------------------------------------------------------------------------

void CTestBoxObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CBaseObject::MakeDefaultName(newTemplate);
    // The template gives only the starting value; the sensor reads the box's own field afterwards.
    if (const CTestBoxTemplate* boxTemplate = BoxTemplate())
        Check_for_player_only = boxTemplate->Check_for_player_only;
    proxy.SetKind(PROXY_SENSOR);
    // From here on RefreshSensorProxy may attach the sensor. The proxy kind is set before that.
    m_named = true;
    RefreshSensorProxy();
}

void CTestBoxObject::UpdateProperties()
{
    CBaseObject::UpdateProperties();
    // The extent of a box lives in Size, so any scale is put back to 1 and the location updated.
    // Otherwise the matrices would stretch the box a second time.
    if (Scale.x != 1.0f || Scale.y != 1.0f || Scale.z != 1.0f || Scale.w != 1.0f)
    {
        Scale = Vector(1.0f, 1.0f, 1.0f, 1.0f);
        UpdateLocation(1, 1);
    }
    UpdateBoxLists();
    UpdateTopTestBox();
    // Only the top box names the battle set, since the joined boxes below it share that set. The
    // top has to be updated first for this test to be right.
    if (Battle_box && GetTopTestBox() == this)
        RenameBattleSet();
}

// The order matters: the base sets the new parent, the top box is found from it, and the battle
// sets are settled from that top box.
void CTestBoxObject::ChangeParent(CBaseObject* newParent, bool force, bool keepLocal)
{
    CBaseObject::ChangeParent(newParent, force, keepLocal);
    UpdateTopTestBox();
    UpdateBattleSetAfterParentChange();
}

void CTestBoxObject::RenumberReferences(CBaseObject* oldObject, CBaseObject* newObject)
{
    CBaseObject::RenumberReferences(oldObject, newObject);
    if (oldObject == nullptr || oldObject == newObject)
        return;
    if (receiver.GetTarget() == oldObject)
        SetEventReceiver(newObject);
    bool changed = false;
    for (auto& entry : m_inside)
    {
        if (entry->object.GetTarget() != oldObject)
            continue;
        entry->object.Detach();
        entry->object.Attach(newObject);
        changed = true;
    }
    // The new object has another id, so its entry may now sit in the wrong place for the binary
    // search. Entries left without an object are dropped before sorting.
    if (changed)
    {
        DropClearedEntries();
        SortEntries();
    }
}

bool CTestBoxObject::GameStart(const CGameTime& time, int32_t kind, bool restored)
{
    const bool result = CBaseObject::GameStart(time, kind, restored);
    if (kind != -3)
        return result;
    UpdateTopTestBox();
    // A receiver is looked for only on a fresh start, for an integrated box that has none yet. A
    // restored game brings its receiver from the savegame, and names starting with SYS are left
    // out.
    if (!restored && std::strncmp(Name, "SYS", 3) != 0 && receiver.GetTarget() == nullptr &&
        Integrate_with_parent)
    {
        CBaseObject* found = nullptr;
        CBaseObject* at = this;
        // Climbs through all enclosing test boxes and remembers the outermost, here without asking
        // whether each one integrates. The box itself passes the first test, so found is set after
        // the loop.
        while (at && (at->typeBits & TYPE_TEST_BOX))
        {
            found = at;
            at = at->belongsTo;
        }
        // The first parent that is not a box may take the events instead, but never the scene
        // itself, and only if this box asks for it.
        if (at && (at->typeBits & TYPE_SCENE) == 0 && Send_events_to_parent_object)
            found = at;
        SetEventReceiver(found);
    }
    UpdateBoxLists();
    return result;
}

void CTestBoxObject::CreatePhysics(bool)
{
    const CTestBoxTemplate* boxTemplate = BoxTemplate();
    // An existing doll is kept, so repeated calls do not build a second one.
    if (Sector_box || (boxTemplate && boxTemplate->No_physics) || physicsDoll)
        return;
    // The box's body: a sensor volume, or a solid body with the body flag.
    physicsDoll = CPhysicsDoll::Create(nullptr);
    physicsDoll->CreateBodyPacked((typeBits & TYPE_TEST_SPHERE) ? 14 : 13, bodyFlag);
}

// --- Editor behaviour ----------------------------------------------------------------------

void CTestBoxObject::SetScale(const CVector3& scale)
{
    // Sector boxes refuse scaling, as they refuse rotation below. Their size is changed by
    // dragging a face in SetPosition.
    if (Sector_box)
        return;
    // Scaling in the editor writes the size in world units and leaves Scale alone, in keeping with
    // the reset in UpdateProperties.
    Size[0] = scale.x;
    Size[1] = scale.y;
    Size[2] = scale.z;
    Size[3] = 1.0f;
    UpdateLocation(1, 1);
}

void CTestBoxObject::GetScale(CVector3& scale) const
{
    scale = CVector3(Size[0], Size[1], Size[2]);
}

void CTestBoxObject::SetRotation(const CVector3& rotation)
{
    if (Sector_box)
        return;
    CBaseObject::SetRotation(rotation);
}

void CTestBoxObject::SetSelectedFace(int32_t code)
{
    int32_t axis;
    float sign;
    // An unknown code clears the selection, so selectedFace is always 0 or a valid face.
    selectedFace = FaceAxis(code, axis, sign) ? code : 0;
}

void CTestBoxObject::Select(int32_t mode)
{
    CBaseObject::Select(mode);
    // A new selection starts with the whole box, so the next move shifts it instead of resizing
    // it.
    selectedFace = 0;
}

// With a face selected, the editor sees the world position of that face's centre instead of the
// box's position. SetPosition reads its argument in the same way, so the two must change together.
void CTestBoxObject::GetPositionCopy(CVector3& position) const
{
    int32_t axis;
    float sign;
    if (!FaceAxis(selectedFace, axis, sign))
    {
        CBaseObject::GetPositionCopy(position);
        return;
    }
    CVector3 centre(0.0f, 0.0f, 0.0f);
    centre[axis] = sign * Size[axis] * 0.5f;
    position = renderMatrix.Mult(centre);
}

void CTestBoxObject::SetPosition(const CVector3& position)
{
    int32_t axis;
    float sign;
    if (!FaceAxis(selectedFace, axis, sign))
    {
        CBaseObject::SetPosition(position);
        RecompileSectorsAfterMove();
        return;
    }
    // Resize along the face's axis, keeping the opposite face in place. The position is
    // where the face centre goes (GetPositionCopy gives where it is); the move is taken in
    // the box's axes.
    CVector3 faceNow;
    GetPositionCopy(faceNow);
    // Mult3 is used because this is a difference between two points: it must be turned into the
    // box's axes but not shifted.
    CVector3 v = inverseRenderMatrix.Mult3(position - faceNow);
    const float oldExtent = Size[axis];
    // Measures from the old centre to the dragged face. With extent 4 and the +x face moved out by
    // 2, v.x = 2 + 2 = 4, so c = 4, the new extent is 4 + 2 = 6 and the shift is 4 - 3 = 1. The
    // box then spans -2 to 4 in its old axes, and the far face has stayed at -2.
    v[axis] += sign * oldExtent * 0.5f;
    const float c = v.length();
    const float newExtent = c + oldExtent * 0.5f;
    CVector3 shift(0.0f, 0.0f, 0.0f);
    shift[axis] = sign * (c - newExtent * 0.5f);
    // Must be worked out with the old matrix, before UpdateLocation changes it.
    const CVector3 worldCentre = renderMatrix.Mult(shift);
    // Children keep their world placement.
    std::vector<std::pair<CBaseObject*, Matrix>> placed;
    for (CBaseObject* child = objfirst; child; child = child->next)
        placed.emplace_back(child, child->renderMatrix);
    Size[axis] = newExtent;
    // Position is relative to the parent, so the world centre is carried into the parent's space.
    // Under the scene or without a parent the two are the same.
    const CVector3 local = belongsTo && !(belongsTo->typeBits & TYPE_SCENE)
                               ? belongsTo->inverseRenderMatrix.Mult(worldCentre)
                               : worldCentre;
    Position = Vector(local, 1.0f);
    UpdateLocation(1, 1);
    // Updating the box has carried its children along with the moved centre; their saved world
    // matrices put them back.
    for (auto& [child, world] : placed)
        child->SetGlobalLocation(world);
    RecompileSectorsAfterMove();
}

void CTestBoxObject::RecompileSectorsAfterMove()
{
    if (!Sector_box || !gObjectManager)
        return;
    // A pending switch to another scene or savegame replaces the sectors anyway.
    if (gSceneLoader.Mode == SM_SWITCH_TO_SCENE || gSceneLoader.Mode == SM_SWITCH_TO_SAVEGAME)
        return;
    // The sectors are built again as the last build made them (with or without their
    // object and tile lists); the old sectors and their portals go with the old chain.
    const CSector* sectors = SceneSectors(*gObjectManager);
    // Without any sectors yet, the build is asked for without the lists.
    gObjectManager->BuildSectors(sectors != nullptr && sectors->HasLists());
}

bool CTestBoxObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (passKind == 11 || (flags & 128) != 0)
        return false;
    return CBaseObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CTestBoxObject::GetMyBoundingBox(CBoundingBox& box)
{
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // A negative size would swap the two ends, so they are sorted to keep min at or below max.
        const float a = -Size[axis] * 0.5f;
        const float b = Size[axis] * 0.5f;
        box.min[axis] = std::min(a, b);
        box.max[axis] = std::max(a, b);
    }
}

namespace testboxobject
{
// The centre of a face in the box's local space.
CVector3 FaceCentre(const float* size, int32_t code)
{
    int32_t axis;
    float sign;
    CVector3 centre(0.0f, 0.0f, 0.0f);
    if (FaceAxis(code, axis, sign))
        centre[axis] = sign * size[axis] * 0.5f;
    return centre;
}

// A marker point at a face centre.
void DrawFaceMarker(const float* size, int32_t code, const Vector& colour, const Matrix& world,
                    float pointSize)
{
    const CVector3 centre = FaceCentre(size, code);
    CMeshDataPool::DrawPoints(&centre, 1, colour, world, pointSize);
}

constexpr float kFaceMarkerSize = 5.0f;
constexpr float kFacePickSize = 8.0f;

constexpr int32_t kFaceCodes[] = {CTestBoxObject::kFaceMinusX, CTestBoxObject::kFacePlusZ,
                                  CTestBoxObject::kFacePlusY,  CTestBoxObject::kFaceMinusZ,
                                  CTestBoxObject::kFaceMinusY, CTestBoxObject::kFacePlusX};
} // namespace testboxobject

void CTestBoxObject::Render(int32_t passKind, int32_t)
{
    if (passKind == 11)
        return;
    const bool selected = IsSelected();
    Vector colour = GetEditorColor();
    // A selected sector box keeps the editor colour, so the selection stays visible. Otherwise the
    // overlap mark wins over the colour from the rendering settings.
    if (Sector_box && !selected)
    {
        if (overlapMark)
            colour = Vector(1.0f, 0.0f, 0.0f, 1.0f);
        else if (const CRenderingFeel* rendering = gEngineGlobals.RenderingFeel)
            colour =
                Vector(rendering->Sector_box_wireframe_color[0], rendering->Sector_box_wireframe_color[1],
                       rendering->Sector_box_wireframe_color[2], rendering->Sector_box_wireframe_color[3]);
    }
    const CTestBoxTemplate* boxTemplate = BoxTemplate();
    const float width = boxTemplate ? static_cast<float>(boxTemplate->Wireframe_line_width) : 1.0f;
    const CVector3 half(Size[0] * 0.5f, Size[1] * 0.5f, Size[2] * 0.5f);
    CMeshDataPool::DrawWireBoxCorners(-half, half, colour, renderMatrix, width);
    if (gDebugDrawFlags & DEBUG_DRAW_OBJECT_SETS)
        DrawObjectSetMarkers();
    if (!selected)
        return;
    // The selected face yellow, the others red; the +z face white or magenta.
    for (int32_t code : kFaceCodes)
    {
        Vector marker =
            code == selectedFace ? Vector(1.0f, 1.0f, 0.0f, 1.0f) : Vector(1.0f, 0.0f, 0.0f, 1.0f);
        if (code == kFacePlusZ)
            marker = code == selectedFace ? Vector(1.0f, 1.0f, 1.0f, 1.0f) : Vector(1.0f, 0.0f, 1.0f, 1.0f);
        DrawFaceMarker(Size, code, marker, renderMatrix, kFaceMarkerSize);
    }
}

void CTestBoxObject::DrawFacesForSelection(int32_t id)
{
    // The pool's objects are drawn later, from the render queue, which opens the selection
    // query of each object's id when it draws it.
    for (int32_t code : kFaceCodes)
    {
        // The face code is added to the object's id, so a hit can be traced back to one face. The
        // id must be set before each marker, because the marker takes it along into the queue.
        gMeshDataPool.SetSelectionId(static_cast<uint32_t>(id + code));
        DrawFaceMarker(Size, code, Vector(1.0f, 1.0f, 1.0f, 1.0f), renderMatrix, kFacePickSize);
    }
}

bool CTestBoxObject::DrawObjectSetMarkers()
{
    if ((gDebugDrawFlags & DEBUG_DRAW_OBJECT_SETS) == 0)
        return false;
    const int32_t sets = GetObjectSetsCount();
    // Cubes at the four top corners, inset by 1, each set one step higher.
    const float x = Size[0] * 0.5f - 1.0f;
    const float z = Size[2] * 0.5f - 1.0f;
    const CVector3 half(1.0f, 1.0f, 1.0f);
    for (int32_t i = 0; i < sets; ++i)
    {
        const Vector colour = ObjectSetMarkerColour(GetObjectSet(i));
        // A cube reaches 1 to each side of its centre, so the first set rests on the top face and
        // the next ones stack without gaps. For a height of 4 the centres lie at 3, 5 and 7.
        const float y = Size[1] * 0.5f + 2.0f * static_cast<float>(i) + 1.0f;
        for (const CVector3& corner :
             {CVector3(-x, y, -z), CVector3(x, y, -z), CVector3(x, y, z), CVector3(-x, y, z)})
            CMeshDataPool::DrawSolidBox(CBoundingBox(corner - half, corner + half), colour, renderMatrix);
    }
    return sets > 0;
}

// --- Savegame ---------------------------------------------------------------------------------

// The first "tb_1" record holds the members from the begin marker up to the end marker as
// they lie in the object, little-endian; the offsets below are those of the record.
#define TESTBOX_RECORD_OFFSET(member)                                                                        \
    (PROPERTY_OFFSET(CTestBoxObject, member) - PROPERTY_OFFSET(CTestBoxObject, s_testboxobject_blk1_begin))
// These checks stop the build if a member is added, moved or resized between the markers, since
// that would silently change the savegame format.
static_assert(TESTBOX_RECORD_OFFSET(Boundingbox_epsilon) == 4);
static_assert(TESTBOX_RECORD_OFFSET(Sector_box) == 8);
static_assert(TESTBOX_RECORD_OFFSET(Battle_box) == 12);
static_assert(TESTBOX_RECORD_OFFSET(Size) == 16);
static_assert(TESTBOX_RECORD_OFFSET(Send_events_to_parent_object) == 32);
static_assert(TESTBOX_RECORD_OFFSET(Check_for_player_only) == 36);
static_assert(TESTBOX_RECORD_OFFSET(Integrate_with_parent) == 40);
static_assert(TESTBOX_RECORD_OFFSET(Soft_edge) == 44);
static_assert(TESTBOX_RECORD_OFFSET(s_testboxobject_blk1_end) == kVariableRecordSize);

void CTestBoxObject::Serialize(int32_t phase)
{
    CBaseObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    const bool reading = file.GetMode() == ChunkSaver::MODE_READ;

    // A record of another size is logged and skipped: the members keep their values.
    uint8_t variables[kVariableRecordSize] = {};
    // The buffer is filled in both modes. Writing sends it out as it is; reading overwrites it,
    // and the members are taken back only if the record was accepted.
    PutLeI32(variables + TESTBOX_RECORD_OFFSET(s_testboxobject_blk1_begin), s_testboxobject_blk1_begin);
    PutLeFloat(variables + TESTBOX_RECORD_OFFSET(Boundingbox_epsilon), Boundingbox_epsilon);
    PutLeI32(variables + TESTBOX_RECORD_OFFSET(Sector_box), Sector_box);
    PutLeI32(variables + TESTBOX_RECORD_OFFSET(Battle_box), Battle_box);
    for (int32_t i = 0; i < 4; ++i)
        PutLeFloat(variables + TESTBOX_RECORD_OFFSET(Size) + 4 * i, Size[i]);
    PutLeI32(variables + TESTBOX_RECORD_OFFSET(Send_events_to_parent_object), Send_events_to_parent_object);
    PutLeI32(variables + TESTBOX_RECORD_OFFSET(Check_for_player_only), Check_for_player_only);
    PutLeI32(variables + TESTBOX_RECORD_OFFSET(Integrate_with_parent), Integrate_with_parent);
    PutLeFloat(variables + TESTBOX_RECORD_OFFSET(Soft_edge), Soft_edge);
    if (SerializeFixedChunk(file, "tb_1", variables, kVariableRecordSize, "CTestBoxObject") && reading)
    {
        s_testboxobject_blk1_begin = GetLeI32(variables + TESTBOX_RECORD_OFFSET(s_testboxobject_blk1_begin));
        Boundingbox_epsilon = GetLeFloat(variables + TESTBOX_RECORD_OFFSET(Boundingbox_epsilon));
        Sector_box = GetLeI32(variables + TESTBOX_RECORD_OFFSET(Sector_box));
        Battle_box = GetLeI32(variables + TESTBOX_RECORD_OFFSET(Battle_box));
        for (int32_t i = 0; i < 4; ++i)
            Size[i] = GetLeFloat(variables + TESTBOX_RECORD_OFFSET(Size) + 4 * i);
        Send_events_to_parent_object =
            GetLeI32(variables + TESTBOX_RECORD_OFFSET(Send_events_to_parent_object));
        Check_for_player_only = GetLeI32(variables + TESTBOX_RECORD_OFFSET(Check_for_player_only));
        Integrate_with_parent = GetLeI32(variables + TESTBOX_RECORD_OFFSET(Integrate_with_parent));
        Soft_edge = GetLeFloat(variables + TESTBOX_RECORD_OFFSET(Soft_edge));
    }

    // This record carries the same tag as the one before, so only their order and size tell them
    // apart, and both must stay as they are.
    uint8_t state[kStateRecordSize] = {spare, sectorEnabled, bodyFlag, 0};
    PutLeI32(state + 4, deactivateCount);
    PutLeFloat(state + 8, smokeVisibilityMult);
    if (SerializeFixedChunk(file, "tb_1", state, kStateRecordSize, "CTestBoxObject") && reading)
    {
        spare = state[0];
        sectorEnabled = state[1];
        bodyFlag = state[2];
        // A negative count would keep the sensor off, as RefreshSensorProxy asks for exactly 0, so
        // it is raised to 0.
        deactivateCount = std::max(GetLeI32(state + 4), 0);
        smokeVisibilityMult = GetLeFloat(state + 8);
    }
    // Both the count and the proxy state may differ now, so the sensor is attached or removed to
    // match.
    if (reading)
        RefreshSensorProxy();

    file.SerializeObjectHandle("recv", receiver);
    file.Process(ChunkSaver::OP_WHOLE, "Body", 1, &bodyFlag);

    if (!reading)
    {
        // Dead entries go first, so the count written next matches the number of entries that
        // follow it.
        DropClearedEntries();
        SortEntries();
        int32_t count = static_cast<int32_t>(m_inside.size());
        file.Process(ChunkSaver::OP_WHOLE, "oiCn", 4, &count);
        for (auto& entry : m_inside)
        {
            file.Process(ChunkSaver::OP_WHOLE, "oinf", 1, &entry->state);
            file.SerializeObjectHandle("oino", entry->object);
        }
    }
    else
    {
        int32_t count = 0;
        file.Process(ChunkSaver::OP_WHOLE, "oiCn", 4, &count);
        if (file.IsChunkMissing() || count < 0)
            count = 0;
        // A count the bytes left cannot hold is damage: read only what is there.
        const int64_t room = file.GetBytesLeft() / kEntryBytes;
        // With 100 bytes left there is room for 100 / 21 = 4 entries, so a saved count of 10 is
        // cut to 4. This also bounds the memory reserved below.
        if (count > room)
        {
            ConsolePrint(COLOR_RED, "Error! %s: %d objects inside saved, room for %d\n", Name, count,
                         static_cast<int32_t>(room));
            count = static_cast<int32_t>(room);
        }
        m_inside.clear();
        m_inside.reserve(static_cast<size_t>(count) + 2);
        for (int32_t i = 0; i < count; ++i)
        {
            auto entry = std::make_unique<InsideEntry>();
            uint8_t entryState = kEntryNew;
            file.Process(ChunkSaver::OP_WHOLE, "oinf", 1, &entryState);
            // A missing chunk ends the list; the half-read entry is dropped and the complete ones
            // before it are kept.
            if (file.IsChunkMissing())
                break;
            file.SerializeObjectHandle("oino", entry->object);
            if (file.IsChunkMissing())
                break;
            // An unknown state becomes waiting, so the next pass tests the object and drops it if
            // it is not inside. No objectId is set here; RestoreAfterLoad fills it in.
            entry->state = entryState <= kEntryWaiting ? entryState : kEntryWaiting;
            m_inside.push_back(std::move(entry));
        }
        // The occupied list is not part of this record, so a box with restored entries has to be
        // put back on it to be visited by RunOccupantPass.
        if (!m_inside.empty() && gObjectManager)
            WorldObjectLists(*gObjectManager).AddToOccupiedTestBoxesList(this);
        // Comes last because CreatePhysics depends on Sector_box and bodyFlag, which have been
        // read by now.
        if (!TestClass("NoPhysics") && !TestClass("CutsceneOnly"))
            CreatePhysics(false);
    }
}

#undef TESTBOX_RECORD_OFFSET

void CTestBoxObject::RestoreAfterLoad()
{
    CBaseObject::RestoreAfterLoad();
    // The saved references are objects again now: order the list by their ids.
    DropClearedEntries();
    // Until this has run the loaded entries have no valid ids, and FindEntry cannot be relied on.
    SortEntries();
    // The top link is not saved but worked out again from the restored parents.
    UpdateTopTestBox();
}
