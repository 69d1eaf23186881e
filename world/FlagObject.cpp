// CFlagObject: neighbours and distances along the path, the walks by distance, the option
// bits and the flag's savegame chunks. Any move, reparenting or deletion of a flag makes
// its path forget every cached neighbour, distance, length and count.
#include "world/FlagObject.h"

#include "core/Console.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/SchemaRegistry.h"
#include "render/MeshDataPool.h"
#include "render/PrimitiveRange.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "world/PathObject.h"
#include "world/WorldObjectLists.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace flagobject
{
// The option arrows stand this high above the flag, drawn this wide.
constexpr float kArrowLift = 15.0f;
constexpr float kArrowWidth = 3.0f;

// Row 3 of the render matrix holds the translation, so distances along the path are measured
// between world positions, whatever the parent's placement.
CVector3 WorldPosition(const CBaseObject* object)
{
    const Vector& row = object->renderMatrix[3];
    return CVector3(row.x, row.y, row.z);
}
} // namespace flagobject

// The type bit is what the neighbour walks and the random pick test before they cast a child to
// CFlagObject, so it has to be set from construction on.
CFlagObject::CFlagObject()
{
    typeBits |= TYPE_FLAG;
    displayColor = Vector(0.0f, 0.5f, 0.7f, 1.0f);
}

CFlagObject::~CFlagObject()
{
    // Runs while belongsTo can still be read, so that a path that is still the parent drops cached
    // pointers to this flag.
    InvalidatePath();
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).RemoveFromFlagsList(this);
    CTextProperty::FreeText(Play_script);
}

const CPropertyList* CFlagObject::GetPropertyList() const
{
    return GetClassPropertyList(SchemaClass::CFlagObject);
}

CPathObject* CFlagObject::GetMyPath() const
{
    // The type bit stands in for a dynamic cast: the static_cast below is valid only after it has
    // been tested.
    if (belongsTo && (belongsTo->typeBits & TYPE_PATH))
        return static_cast<CPathObject*>(belongsTo);
    return nullptr;
}

void CFlagObject::InvalidatePath() const
{
    if (CPathObject* path = GetMyPath())
        path->InvalidateFlagCaches();
}

// The distances go back to -1 rather than 0, because 0 is a valid cached answer (no neighbour, or
// one at the same spot). The number on the path is left alone.
void CFlagObject::ClearCaches()
{
    nextFlag = nullptr;
    prevFlag = nullptr;
    distanceToNext = -1.0f;
    distanceToPrev = -1.0f;
}

void CFlagObject::UpdateLocation(int32_t rebuild, int32_t children)
{
    // The base raises "LocationUpdateCallback" last, and its handler may delete the flag.
    CObjectPointer self;
    self.Attach(this);
    CGroupObject::UpdateLocation(rebuild, children);
    if (self.GetTarget() == nullptr)
        return;
    ClearCaches();
    if (CPathObject* path = GetMyPath())
    {
        path->boundsDirty = 1;
        path->InvalidateFlagCaches();
    }
}

// InvalidatePath finds the path through the current parent, so it is called on both sides of the
// base call: first for the old path, then for the new one. The flag's own caches are cleared
// directly because a parent that is not a path would not do it.
void CFlagObject::ChangeParent(CBaseObject* newParent, bool force, bool keepLocal)
{
    // Both the path left and the path joined walk differently now.
    InvalidatePath();
    CGroupObject::ChangeParent(newParent, force, keepLocal);
    ClearCaches();
    InvalidatePath();
}

void CFlagObject::OnDelete()
{
    CGroupObject::OnDelete();
    InvalidatePath();
}

// A flag joins the flags list here or, when loaded, in RestoreAfterLoad; the destructor takes it
// out again.
void CFlagObject::MakeDefaultName(CBaseTemplate* newTemplate)
{
    CGroupObject::MakeDefaultName(newTemplate);
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).AddToFlagsList(this);
}

void CFlagObject::RestoreAfterLoad()
{
    CGroupObject::RestoreAfterLoad();
    if (gObjectManager)
        WorldObjectLists(*gObjectManager).AddToFlagsList(this);
}

CBaseObject* CFlagObject::DuplicateMeAndChildren(CBaseObject* parent)
{
    // Only a copy made without a given parent is put on the route, next to its original's path
    // data; with a parent given, the base call alone decides where the copy goes.
    const bool placeOnPath = parent == nullptr;
    CBaseObject* copy = CGroupObject::DuplicateMeAndChildren(parent);
    CPathObject* path = GetMyPath();
    if (copy && placeOnPath && path)
        path->InsertDuplicateFlag(copy, this);
    return copy;
}

// Only the turn about the y axis is kept, so a flag stays upright in its parent's space.
void CFlagObject::SetRotation(const CVector3& rotation)
{
    CGroupObject::SetRotation(CVector3(0.0f, rotation.y, 0.0f));
}

// Scaling requests are ignored.
void CFlagObject::SetScale(const CVector3&) {}

bool CFlagObject::IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags)
{
    if (passKind == 11 || (flags & 32) == 0)
        return false;
    return CGroupObject::IsVisibleInFrustum(frustum, passKind, flags);
}

void CFlagObject::Render(int32_t passKind, int32_t flags)
{
    if (passKind == 11)
        return;
    CGroupObject::Render(passKind, flags);
    const Vector colour = GetEditorColor();
    CMeshDataPool::DrawFlagIcon(colour, renderMatrix);
    // Leaving here without options also guarantees that the strip below is never empty.
    if ((Flags & (kOptionUp | kOptionLeft | kOptionRight)) == 0)
        return;
    // The options as arrows above the flag (up, left, right), all in one line strip.
    static const CVector3 kArrows[3][6] = {
        {{0, 0, 0}, {0, 5, 0}, {-2, 2, 0}, {0, 3, 0}, {2, 2, 0}, {0, 5, 0}},
        {{0, 0, 0}, {5, 0, 0}, {2, 0, -2}, {3, 0, 0}, {2, 0, 2}, {5, 0, 0}},
        {{0, 0, 0}, {-5, 0, 0}, {-2, 0, -2}, {-3, 0, 0}, {-2, 0, 2}, {-5, 0, 0}},
    };
    // Same order as the rows of kArrows; the two tables are read with one index.
    static const int32_t kBits[3] = {kOptionUp, kOptionLeft, kOptionRight};
    std::vector<CVector3> strip;
    // Each arrow starts at the origin and ends at its tip, so the line joining two arrows in the
    // strip retraces a shaft. With up and left set, it runs from (0,5,0) back to (0,0,0) and shows
    // no stray stroke.
    for (int32_t i = 0; i < 3; ++i)
        if (Flags & kBits[i])
            strip.insert(strip.end(), kArrows[i], kArrows[i] + 6);
    Matrix raised = renderMatrix;
    // The lift is transformed by the flag's own matrix, so the arrows rise along the flag's y
    // axis, not the world's.
    raised[3] = Vector(renderMatrix.Mult(CVector3(0.0f, flagobject::kArrowLift, 0.0f)), 1.0f);
    CMeshDataPool::DrawLines(PRIMITIVE_LINE_STRIP, strip.data(), static_cast<int32_t>(strip.size()), colour,
                             raised, flagobject::kArrowWidth);
}

// --- Neighbours -------------------------------------------------------------------------------

CFlagObject* CFlagObject::WalkToNeighbour(bool forward) const
{
    CPathObject* path = GetMyPath();
    if (!path)
        return nullptr;
    const CBaseObject* at = this;
    // At most one lap: the walk may come back to this flag on a looped path.
    for (;;)
    {
        CBaseObject* step = forward ? at->next : at->prev;
        if (step == nullptr)
        {
            if (!path->Path_looped)
                return nullptr;
            step = forward ? path->objfirst : path->objlast;
        }
        if (step == nullptr)
            return nullptr;
        // Children that are not flags are stepped over. On a looped path with a single flag the
        // walk comes round and returns this very flag, so callers must expect a flag to be its own
        // neighbour.
        if (step->typeBits & TYPE_FLAG)
            return static_cast<CFlagObject*>(step);
        if (step == this)
            return nullptr;
        at = step;
    }
}

CFlagObject* CFlagObject::GetNextFlag() const
{
    return WalkToNeighbour(true);
}

CFlagObject* CFlagObject::GetPrevFlag() const
{
    return WalkToNeighbour(false);
}

CFlagObject* CFlagObject::GetNextRandomFlag() const
{
    CPathObject* path = GetMyPath();
    if (!path)
        return nullptr;
    std::vector<CFlagObject*> others;
    for (CBaseObject* child = path->objfirst; child; child = child->next)
        if ((child->typeBits & TYPE_FLAG) && child != this)
            others.push_back(static_cast<CFlagObject*>(child));
    // Also keeps the remainder below from dividing by zero.
    if (others.empty())
        return nullptr;
    return others[static_cast<size_t>(std::rand()) % others.size()];
}

CFlagObject* CFlagObject::FindNeighbour(bool forward)
{
    // A reference to the pointer for the chosen direction, so that the assignment below fills the
    // member itself.
    CFlagObject*& cached = forward ? nextFlag : prevFlag;
    if (!cached)
    {
        cached = WalkToNeighbour(forward);
        // The path is told only when a pointer was really stored; null means both "not looked up"
        // and "none".
        if (cached)
            if (CPathObject* path = GetMyPath())
                path->NoteCachesFilled();
    }
    return cached;
}

CFlagObject* CFlagObject::FindNextFlag()
{
    return FindNeighbour(true);
}

CFlagObject* CFlagObject::FindPrevFlag()
{
    return FindNeighbour(false);
}

float CFlagObject::DistanceToNeighbour(bool forward)
{
    using namespace flagobject;
    float& cached = forward ? distanceToNext : distanceToPrev;
    if (cached < 0.0f)
    {
        // Stored before the lookup, so a missing neighbour is remembered as 0. Unlike a null
        // pointer it is not looked up again, which is why the path is notified below even then;
        // only clearing the caches brings a new measurement.
        cached = 0.0f;
        if (CFlagObject* other = FindNeighbour(forward))
            cached = WorldPosition(this).distance(WorldPosition(other));
        if (CPathObject* path = GetMyPath())
            path->NoteCachesFilled();
    }
    return cached;
}

float CFlagObject::GetDistanceToNextFlag()
{
    return DistanceToNeighbour(true);
}

float CFlagObject::GetDistanceToPrevFlag()
{
    return DistanceToNeighbour(false);
}

// Returns the first flag at or beyond the distance, not the nearest one: with flags 10 apart, 25
// gives the third flag on. The sum is a double to limit rounding over long walks.
CFlagObject* CFlagObject::WalkAtMinDistance(float distance, bool forward)
{
    CFlagObject* at = this;
    double sum = 0.0;
    // A loop brings the walk back here after a lap of this length.
    bool lapSkipped = false;
    while (sum < distance)
    {
        CFlagObject* step = at->FindNeighbour(forward);
        if (!step)
            break;
        const float length = at->DistanceToNeighbour(forward);
        at = step;
        sum += length;
        if (at == this && !lapSkipped)
        {
            // One whole lap: it adds nothing (the walk could never end), or whole laps of
            // it are skipped at once instead of walked.
            const double lap = sum;
            if (!(lap > 0.0))
                break;
            // Example: three flags 10 apart on a loop and a distance of 100. After one lap the sum
            // is 30, floor(70 / 30) = 2 laps are skipped, the sum becomes 90, and one more step
            // ends the walk.
            const double laps = std::floor((distance - sum) / lap);
            // The quotient is negative when the first lap already overshot: for 25 on a lap of 30
            // it is -1, and adding it would reset the sum to 0 and restart the walk.
            if (laps > 0.0)
                sum += laps * lap;
            lapSkipped = true;
        }
    }
    return at;
}

CFlagObject* CFlagObject::GetNextFlagAtMinDistance(float distance)
{
    return WalkAtMinDistance(distance, true);
}

CFlagObject* CFlagObject::GetPrevFlagAtMinDistance(float distance)
{
    return WalkAtMinDistance(distance, false);
}

// Sets are searched in order and each from its first element, so the earliest character decides;
// empty elements are passed over.
CBaseTemplate* CFlagObject::GetAssignedCharacterTemplate() const
{
    CPathObject* path = GetMyPath();
    if (!path)
        return nullptr;
    const int32_t sets = path->GetObjectSetsCount();
    for (int32_t set = 0; set < sets; ++set)
    {
        const int32_t size = path->GetObjectSetSize(set);
        for (int32_t element = 0; element < size; ++element)
        {
            CBaseObject* member = path->GetObjectSetElement(set, element);
            if (member && (member->typeBits & TYPE_BASE_CHARACTER))
                return member->GetTemplate();
        }
    }
    return nullptr;
}

// --- Savegame ---------------------------------------------------------------------------------

void CFlagObject::Serialize(int32_t phase)
{
    CGroupObject::Serialize(phase);
    ChunkSaver& file = gChunkSaver;
    file.SerializeHeapString("plSc", &Play_script);
    // The 4 is the size of Flags in bytes and must follow its type. Neighbours, distances and the
    // path number are not written here.
    file.Process(ChunkSaver::OP_WHOLE, "flGs", 4, &Flags);
}
