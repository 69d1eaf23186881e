// CBaseCharacterObject: the eyes and centre of a character, what it sees, what lies within
// its action ranges, the noise it makes and how it reacts to hits.
#include "characters/BaseCharacterObject.h"

#include "characters/CharacterAngles.h"
#include "characters/WeaponObject.h"
#include "core/BoundingBox.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/PerfCounter.h"
#include "core/StatisticsPanels.h"
#include "files/GlobalFeel.h"
#include "mesh/BaseCharacterTemplate.h"
#include "render/RendererHost.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/PhysicsDoll.h"
#include "script/LuaSystem.h"
#include "world/CollisionQuery.h"
#include "world/FlagObject.h"
#include "world/FreeSpaceMap.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TestBoxObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace charactersenses
{
// World units per tile. Heights kept in tiles, such as CollisionHeightTiles, are multiplied by
// this before they are added to a world position.
constexpr float kTileUnits = 5.0f;
// A repeated walking noise within this many seconds only tells the character itself.
constexpr double kNoiseRepeatSeconds = 0.5;
// Noise kind of the player character's own movement.
constexpr int32_t kMovementNoise = 0;
// What a close-combat hit reaction starts with: the animation flags, the channel's weight
// and the channel mask of the upper body.
constexpr uint32_t kHitReactionFlags = 2944;
constexpr float kHitReactionWeight = 0.75f;
constexpr int32_t kUpperBodyMask = 1;
// The field of view that tells an attacker ahead from one at a side.
constexpr float kHitSideFieldOfView = 90.0f;
// Animation kinds of the hit reaction by side: ahead, behind, right, left.
constexpr int32_t kHitReactionKinds[4] = {65, 66, 68, 67};

// The grid square of a coordinate, kept inside the grid.
int32_t GridIndex(float coordinate, float cellSize)
{
    const float cell = coordinate / cellSize;
    // The negated test also catches a NaN, which would otherwise reach the integer conversion
    // below.
    if (!(cell > 0.0f))
        return 0;
    // Clamped while still a float, because converting a value too large for int32_t is undefined.
    // With a cell size of 5, a coordinate of 12.5 gives 2.5 and so index 2, and -3 gives 0.
    if (cell >= static_cast<float>(CTerrain::kTilesPerSide - 1))
        return CTerrain::kTilesPerSide - 1;
    return static_cast<int32_t>(cell);
}

// The grid squares a square search of half-width range around a point covers.
struct GridSquare
{
    // Each edge is clamped on its own, so a centre beyond the grid still covers squares at the
    // border. With centre.x 12, range 4 and cell size 5 the edges 8 and 16 give columns 1 to 3.
    // The square reaches past the circle of that range, so a caller that needs a true radius must
    // measure distances itself.
    GridSquare(const CVector3& centre, float range, float cellSize)
        : firstColumn(GridIndex(centre.x - range, cellSize)),
          lastColumn(GridIndex(centre.x + range, cellSize)), firstRow(GridIndex(centre.z - range, cellSize)),
          lastRow(GridIndex(centre.z + range, cellSize))
    {
    }

    // Calls visit(column, row) for every square.
    template <typename Visit> void ForEachSquare(Visit visit) const
    {
        for (int32_t row = firstRow; row <= lastRow; ++row)
            for (int32_t column = firstColumn; column <= lastColumn; ++column)
                visit(column, row);
    }
    // Calls visit(cell) for every existing grid cell of the square.
    template <typename Visit> void ForEachCell(const CTerrain& terrain, Visit visit) const
    {
        ForEachSquare(
            [&](int32_t column, int32_t row)
            {
                if (CTerrainGridCell* cell = terrain.FindGridCell(column, row))
                    visit(*cell);
            });
    }

    // Columns follow x and rows follow z. Both ends are inclusive.
    int32_t firstColumn;
    int32_t lastColumn;
    int32_t firstRow;
    int32_t lastRow;
};

// Marks the objects a search has seen on the object manager's temporary list, so an
// object filed in several cells is looked at once. The list's members from before are
// taken off for the search and put back, in their order, when it ends; no script runs in
// between, so they are all still there.
class TemporaryMarks
{
public:
    explicit TemporaryMarks(CObjectManager& manager) : m_manager(manager)
    {
        // The members are copied out before the list is cleared, since the walk depends on the
        // links between them.
        for (CBaseObject* member = manager.Temporary_first; member; member = member->Temporary_next)
            m_saved.push_back(member);
        if (!m_saved.empty())
            manager.ClearTemporaryList();
    }
    ~TemporaryMarks()
    {
        // The search's own marks come off first; otherwise they would stay on the list among the
        // restored members.
        m_manager.ClearTemporaryList();
        for (CBaseObject* member : m_saved)
            m_manager.AddToTemporaryList(member);
    }
    // A copy would clear and refill the shared list a second time from its own destructor, so
    // copying is ruled out.
    TemporaryMarks(const TemporaryMarks&) = delete;
    TemporaryMarks& operator=(const TemporaryMarks&) = delete;

    // The mark sits on the object itself, not in this class. It means "seen by this search" only
    // while a TemporaryMarks is alive, because the constructor emptied the list beforehand.
    static bool IsMarked(const CBaseObject& object) { return object.IsOnTemporaryList != 0; }
    void Mark(CBaseObject* object) { m_manager.AddToTemporaryList(object); }

private:
    CObjectManager& m_manager;
    // Plain pointers that own nothing; they must stay valid until the destructor puts them back.
    std::vector<CBaseObject*> m_saved;
};

// A mesh other than the character that takes part in collisions.
bool IsCollidingMesh(const CBaseObject& object, const CBaseObject* character)
{
    return &object != character && (object.GetType() & TYPE_MESH) != 0 &&
           (object.flagByte1 & OBJFLAG1_COLLISION_ENABLED) != 0;
}

// Whether a colliding mesh counts for a character's actions: a character, an object
// marked noticeable or usable, or one whose template makes it targetable or noticeable.
bool CountsForActions(const CBaseObject& object)
{
    if ((object.GetType() & TYPE_BASE_CHARACTER) != 0 ||
        (object.flagByte2 & (OBJFLAG2_NOTICEABLE | OBJFLAG2_USABLE)) != 0)
        return true;
    // The template is consulted only when the object's own type and flags did not settle it. An
    // object without a template then does not count.
    const CBaseTemplate* objectTemplate = object.GetTemplate();
    return objectTemplate != nullptr &&
           (objectTemplate->Object_targetable != 0 || objectTemplate->Object_noticable != 0);
}

// An item lying in the scene: its parent is the scene itself, not a holder.
bool IsItemInScene(const CBaseObject& object)
{
    return (object.GetType() & TYPE_ITEM) != 0 && object.belongsTo != nullptr &&
           (object.belongsTo->GetType() & TYPE_SCENE) != 0;
}

// A displacement (left, up, forward) in an object's own directions.
CVector3 Displaced(const CVector3& point, const CVector3& displacement, const CBaseObject& object)
{
    // With no displacement the object's direction vectors need not be fetched. Otherwise x and z
    // follow the object's left and forward vectors, while y goes straight up the world's axis
    // however the object is tilted.
    if (displacement.x == 0.0f && displacement.y == 0.0f && displacement.z == 0.0f)
        return point;
    return point + object.GetGlobalLeftVector() * displacement.x + CVector3(0.0f, displacement.y, 0.0f) +
           object.GetGlobalDirVector() * displacement.z;
}

// A weapon swung in close combat: its holder is a character in close-combat mode.
bool IsInCloseCombat(const CBaseObject* weapon)
{
    // A dynamic_cast of null gives null, so a missing weapon, an object of another class and a
    // weapon without a character as holder all end in false.
    const auto* held = dynamic_cast<const CWeaponObject*>(weapon);
    const auto* holder =
        held != nullptr ? dynamic_cast<const CBaseCharacterObject*>(held->belongsTo) : nullptr;
    return holder != nullptr && (holder->CharacterFlags & CBaseCharacterObject::kCloseCombatMode) != 0;
}

// The statistics counter of the script calls, when it measures.
CPerfCounter* ScriptCounter()
{
    // The panel is looked up once, on the first call; whether the counter is enabled is asked each
    // time. Callers keep the returned pointer for both Begin and End, so the pair stays matched
    // even if measuring is switched in between.
    static const int panel = FindStatisticsPanel("LUA");
    CPerfCounter* counter = rendererhost::StatisticsCounter(panel);
    return counter != nullptr && counter->IsEnabled() ? counter : nullptr;
}
} // namespace charactersenses

using namespace charactersenses;

// ---- Eyes, aim points and centre -----------------------------------------------------------

void CBaseCharacterObject::GetLOSStart(CVector3& point)
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    // Eyes_height is a fraction of the collision height: 0.9 with a height of 0.4 tiles puts the
    // eyes 0.9 * 0.4 * 5 = 1.8 units above the position. Without a template they sit at the
    // position itself, before the displacement.
    const float eyes = characterTemplate != nullptr ? characterTemplate->Eyes_height : 0.0f;
    point = GetWorldPosition() + CVector3(0.0f, eyes * CollisionHeightTiles * kTileUnits, 0.0f);
    point = Displaced(point, LOSStartDisplacement, *this);
}

// Gives the point others aim at when they look at this character; IsInSight asks its target for
// it. While physics is active the centre is used instead, and neither Target_height nor
// LOSEndDisplacement has a part in it.
void CBaseCharacterObject::GetLOSEnd(CVector3& point)
{
    if (IsPhysicsActive())
    {
        GetGlobalCenter(point);
        return;
    }
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    const float target = characterTemplate != nullptr ? characterTemplate->Target_height : 0.0f;
    point = GetWorldPosition() + CVector3(0.0f, target * CollisionHeightTiles * kTileUnits, 0.0f);
    point = Displaced(point, LOSEndDisplacement, *this);
}

// Non-player characters, and players when force is set, use the head if it is mounted. Otherwise
// the barrel serves, and without one the centre. A player without a barrel therefore gets the
// centre even if it has a head mount, unless force is set.
void CBaseCharacterObject::GetTargeterPoint(CVector3& point, int32_t animateFirst, int32_t force)
{
    const bool animate = animateFirst != 0;
    if ((!IsPlayerCharacter() || force != 0) && mountPoints[SFXM_HEAD] != nullptr)
        GetMountPositionVectorOnly(point, SFXM_HEAD, animate);
    else if (mountPoints[SFXM_BARREL] != nullptr)
        GetMountPositionVectorOnly(point, SFXM_BARREL, animate);
    else
        GetCenterUsingMarkers(point);
}

void CBaseCharacterObject::GetCenterUsingMarkers(CVector3& point)
{
    // A doll exactly at the origin is treated like no doll at all, and the ordinary centre is
    // used.
    const CVector3 dollAt = physicsDoll != nullptr ? physicsDoll->GetPosition() : CVector3(0.0f, 0.0f, 0.0f);
    if (physicsDoll == nullptr || (dollAt.x == 0.0f && dollAt.y == 0.0f && dollAt.z == 0.0f))
    {
        GetGlobalCenter(point);
        return;
    }
    CVector3 sum(0.0f, 0.0f, 0.0f);
    // The loop relies on the four frame markers having consecutive indices, and the factor 0.25
    // below is one over their count, so the two must change together. The bones are not animated
    // first.
    for (int32_t index = SFXM_FRAME1; index <= SFXM_FRAME4; ++index)
    {
        CVector3 marker;
        GetMountPositionVectorOnly(marker, index, false);
        sum = sum + marker;
    }
    point = sum * 0.25f;
}

// ---- Visibility ----------------------------------------------------------------------------

bool CBaseCharacterObject::IsInVisibleArea(CBaseObject* target, bool checkLineOfSight, const CVector3& offset,
                                           bool* hitGlass, float* distance, CBaseObject** smokeObject)
{
    // Checked here as well as in IsInSight, so that no sight view is built, and no bones are
    // updated, for a missing target.
    if (target == nullptr)
        return false;
    return IsInSight(GetSightView(), target, checkLineOfSight, offset, hitGlass, distance, smokeObject);
}

// Gathers the part of the visibility test that does not depend on the target: range, eye and head
// yaw. One view can be passed to IsInSight for several targets, as long as the character has not
// moved or turned its head in the meantime.
CBaseCharacterObject::CSightView CBaseCharacterObject::GetSightView()
{
    CSightView view;
    view.characterTemplate = GetCharacterTemplate();
    // The view goes back with a null template, which IsInSight takes as seeing nothing.
    if (view.characterTemplate == nullptr)
        return view;
    view.range = view.characterTemplate->Visibility_range * VisibilityRangeMultiplier;
    GetLOSStart(view.eye);
    // Measured around the way the head faces, with the bones brought up to date.
    Matrix head;
    GetMountPosition(head, SFXM_HEAD, true);
    // Row 2 of the matrix is used as the forward direction. The yaw is in radians, 0 along +z and
    // a quarter turn along +x, the same convention as lineYaw in IsInSight. The head's pitch is
    // left out.
    view.headYaw = std::atan2(head.m[2][0], head.m[2][2]);
    return view;
}

// Runs the tests from cheap to costly: distance, then horizontal angle, then the line of sight
// through the physics world. The optional outputs are filled along the way, so which of them are
// written depends on how far the test gets.
bool CBaseCharacterObject::IsInSight(const CSightView& view, CBaseObject* target, bool checkLineOfSight,
                                     const CVector3& offset, bool* hitGlass, float* distance,
                                     CBaseObject** smokeObject)
{
    const CBaseCharacterTemplate* characterTemplate = view.characterTemplate;
    if (target == nullptr || characterTemplate == nullptr)
        return false;
    const float range = view.range;
    const CVector3& eye = view.eye;
    CVector3 aim;
    target->GetLOSEnd(aim);
    // The offset is taken in the target's own directions, not the viewer's.
    aim = Displaced(aim, offset, *target);

    const float d = (aim - eye).length();
    // Since d is not negative, passing this test means the range is above zero, which makes the
    // division by range below valid. A NaN distance fails as well.
    if (!(d < range))
        return false;
    // Written as soon as the target is within range, even if the angle or the line of sight then
    // fails. For a target out of range the caller's value stays as it was.
    if (distance != nullptr)
        *distance = d;

    // The field of view narrows from its width at zero distance to the front quarter's at
    // the end of the range.
    const float t = std::clamp(d / range, 0.0f, 1.0f);
    // With a range of 40, a distance of 20 and an exponent of 2, t is 0.5 and f is 0.25. Angles of
    // 180 at zero and 90 at the end then give 0.75 * 180 + 0.25 * 90 = 157.5 degrees, or 78.75 to
    // each side.
    const float f = std::pow(t, characterTemplate->Visibility_angle_exponent);
    const float fieldOfView = (1.0f - f) * characterTemplate->Front_quarter_angle_at_zero +
                              f * characterTemplate->Front_quarter_angle;

    const float lineYaw = std::atan2(aim.x - eye.x, aim.z - eye.z);
    // The wrap is needed where the yaws meet at the half turn: a line at -170 degrees and a head
    // at 170 differ by -340, which is really 20. Only x and z enter, so a height difference does
    // not change the angle.
    const float angle = WrapToHalfTurn((lineYaw - view.headYaw) * kRadiansToDegrees);
    if (std::fabs(angle) > fieldOfView * 0.5f)
        return false;
    // Without the line test hitGlass and smokeObject are not written, so callers should read them
    // only when they asked for it.
    if (!checkLineOfSight)
        return true;

    int32_t flags = COLLISION_FLAG_BOOLEAN | COLLISION_IGNORE_CHARACTERS | COLLISION_FLAG_AS_SIGHT;
    if (hitGlass != nullptr)
        flags |= COLLISION_MARK_GLASS;
    LOSData result;
    gPhysicsWorld.TestLOS(result, eye, aim, flags, this, target);
    if (hitGlass != nullptr)
        *hitGlass = result.HitGlass;
    if (smokeObject != nullptr)
        *smokeObject = result.SmokeObject;
    // Type 0 means that nothing stopped the line. Glass and smoke are handed to the caller
    // separately and are not weighed here.
    return result.Type == 0;
}

// ---- Action ranges and the objects around ------------------------------------------------

float CBaseCharacterObject::GetActionRange(int32_t kind)
{
    const CBaseCharacterTemplate* characterTemplate = GetCharacterTemplate();
    switch (kind)
    {
    case 0:
    {
        const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
        const float early = globals != nullptr ? globals->Character_early_collision_radius : 30.0f;
        // The template can widen this range but never shrink it below the global radius: with 30
        // and 12 the result is 30, with 30 and 45 it is 45.
        return std::max(early, characterTemplate != nullptr ? characterTemplate->Action_range_0 : 0.0f);
    }
    case 1:
        return characterTemplate != nullptr ? characterTemplate->Action_range_1 : 0.0f;
    case 2:
        // The same product as the range in GetSightView; keep the two in step.
        return characterTemplate != nullptr ? characterTemplate->Visibility_range * VisibilityRangeMultiplier
                                            : 0.0f;
    default:
        // An unknown kind gives zero, and a search with that range finds nothing, because the
        // distance must be strictly smaller.
        return 0.0f;
    }
}

CBaseCharacterObject* CBaseCharacterObject::GetNearestCharacterInActionRange(int32_t kind)
{
    std::vector<CBaseObject*> found;
    // The kind chooses only the range. The search itself is always of kind 0, the colliding
    // bodies, since characters are looked for among those. It already leaves this character out.
    CollectNearbyObjects(0, GetActionRange(kind), found);
    const CVector3 here = GetWorldPosition();
    CBaseCharacterObject* nearest = nullptr;
    float best = FLT_MAX;
    for (CBaseObject* object : found)
    {
        if ((object->GetType() & TYPE_BASE_CHARACTER) == 0)
            continue;
        auto* character = dynamic_cast<CBaseCharacterObject*>(object);
        if (character == nullptr || character->IsPlayerCharacter() || character->Dead != 0)
            continue;
        // Squared distances order the same way and spare the root. They run between world
        // positions, whereas the search measured between centres, so the nearest here may differ
        // slightly from the nearest by centre.
        const float d2 = character->GetWorldPosition().distance2(here);
        if (nearest == nullptr || d2 < best)
        {
            nearest = character;
            best = d2;
        }
    }
    return nearest;
}

// Kind 0 searches the cells' bodies, kind 1 the items lying in the scene; other kinds find
// nothing. The list is emptied before any check, so a failed call leaves no results from an
// earlier one.
int32_t CBaseCharacterObject::CollectNearbyObjects(int32_t kind, float range, std::vector<CBaseObject*>& list)
{
    list.clear();
    if (gObjectManager == nullptr || (kind != 0 && kind != 1))
        return 0;
    TemporaryMarks marks(*gObjectManager);
    CVector3 centre;
    GetGlobalCenter(centre);
    const CTerrain& terrain = SceneTerrain();
    const GridSquare square(centre, range, terrain.GetTileSize());
    square.ForEachCell(terrain,
                       [&](const CTerrainGridCell& cell)
                       {
                           const CDynArray<CBaseObject*>& candidates = kind == 0 ? cell.bodies : cell.objects;
                           for (int32_t i = 0; i < candidates.GetCount(); ++i)
                           {
                               CBaseObject* object = candidates[i];
                               if (object == nullptr || TemporaryMarks::IsMarked(*object))
                                   continue;
                               const bool counts =
                                   kind == 0 ? IsCollidingMesh(*object, this) && CountsForActions(*object)
                                             : IsItemInScene(*object) && object != this;
                               if (!counts)
                                   continue;
                               // Marked before the distance is measured, so that an object out of
                               // range is not measured again in the next cell that holds it.
                               marks.Mark(object);
                               // Only the object's centre counts, not its size: a large object
                               // whose edge reaches into the range is left out if its centre does
                               // not.
                               if (object->GlobalCenter().distance(centre) < range)
                                   list.push_back(object);
                           }
                       });
    return static_cast<int32_t>(list.size());
}

// Replaces the earlier contents of ActionSphereList. GetObjectFromActionShere then accepts indices
// from 0 to one below the returned count, until the next fill.
int32_t CBaseCharacterObject::FillActionSphereList(int32_t kind, float range)
{
    return CollectNearbyObjects(kind, range, ActionSphereList);
}

CBaseObject* CBaseCharacterObject::GetObjectFromActionShere(int32_t index) const
{
    // Scripts pass any number: outside the list there is no object.
    if (index < 0 || static_cast<size_t>(index) >= ActionSphereList.size())
        return nullptr;
    return ActionSphereList[static_cast<size_t>(index)];
}

// Works in two passes: the grid search gathers the flags within range, then each is tested for
// cone, alignment, class and distance from the reference point. The nearest one that passes
// everything is returned, or null.
CFlagObject* CBaseCharacterObject::GetNearestFlag(float range, const CVector3& direction, float minAlignment,
                                                  const char* className, float coneAngle,
                                                  const CVector3& reference, float maxDistance)
{
    if (gObjectManager == nullptr)
        return nullptr;
    CVector3 centre;
    GetGlobalCenter(centre);
    std::vector<CFlagObject*> flags;
    {
        // The inner scope ends the marks before the flags are judged, so the temporary list has
        // its former members back by then.
        TemporaryMarks marks(*gObjectManager);
        const CTerrain& terrain = SceneTerrain();
        const GridSquare square(centre, range, terrain.GetTileSize());
        square.ForEachCell(terrain,
                           [&](const CTerrainGridCell& cell)
                           {
                               for (int32_t i = 0; i < cell.flags.GetCount(); ++i)
                               {
                                   auto* flag = dynamic_cast<CFlagObject*>(cell.flags[i]);
                                   if (flag == nullptr || TemporaryMarks::IsMarked(*flag))
                                       continue;
                                   marks.Mark(flag);
                                   if (flag->GlobalCenter().distance(centre) < range)
                                       flags.push_back(flag);
                               }
                           });
    }

    // Normalised so that the dot product with a flag's own direction can be compared with
    // minAlignment as a cosine.
    const CVector3 wanted = direction.normalized();
    const CVector3 facing = GetGlobalDirVector();
    // coneAngle is the full opening in degrees; dividing by 360 rather than 180 halves it on the
    // way to radians. An angle of 90 gives the cosine of 45 degrees, about 0.707, and a flag must
    // exceed that against the character's facing.
    const float coneCosine = std::cos(coneAngle * kPi / 360.0f);
    const bool anyClass = className == nullptr || className[0] == '\0';
    // Starting at the squared range keeps the comparison in squares throughout.
    float best = range * range;
    CFlagObject* nearest = nullptr;
    for (CFlagObject* flag : flags)
    {
        const CVector3 at = flag->GlobalCenter();
        const float d2 = at.distance2(centre);
        if (!(d2 < best))
            continue;
        if (!((at - centre).normalized().dot(facing) > coneCosine))
            continue;
        if (!(flag->GetGlobalDirVector().dot(wanted) >= minAlignment))
            continue;
        if (!anyClass && !flag->TestClass(className))
            continue;
        if (!(at.distance(reference) < maxDistance))
            continue;
        // Taken over only after all the tests, so a closer flag that fails one of them cannot hide
        // a farther one that passes.
        best = d2;
        nearest = flag;
    }
    return nearest;
}

// Appends to the shapes without clearing them and returns how many bodies and static entries this
// call added. No distance is measured: whatever is filed in a covered square is taken, so the
// result can reach beyond the range.
int32_t CBaseCharacterObject::CollectCollisionShapes(float range, CollisionShapeList& shapes)
{
    if (gObjectManager == nullptr)
        return 0;
    CVector3 centre;
    GetGlobalCenter(centre);
    int32_t added = 0;
    // Remembers where this call's entries begin, so that only those are unmarked at the end.
    const int32_t firstEntry = shapes.entries.GetCount();
    {
        TemporaryMarks marks(*gObjectManager);
        const CTerrain& terrain = SceneTerrain();
        const CFreeSpaceMap& map = SceneFreeSpaceMap();
        const GridSquare square(centre, range, terrain.GetTileSize());
        square.ForEachSquare(
            [&](int32_t column, int32_t row)
            {
                // The free-space map is read even where the terrain has no cell, which is why this
                // walks squares rather than cells.
                if (const CTerrainGridCell* cell = terrain.FindGridCell(column, row))
                {
                    for (int32_t i = 0; i < cell->bodies.GetCount(); ++i)
                    {
                        CBaseObject* object = cell->bodies[i];
                        if (object == nullptr || TemporaryMarks::IsMarked(*object) ||
                            !IsCollidingMesh(*object, this))
                            continue;
                        marks.Mark(object);
                        shapes.bodies.Append(object);
                        ++added;
                    }
                }
                // The static entries carry their own mark, cleared below.
                for (CCollisionProxy* entry : map.GetCell(column, row))
                {
                    if (entry == nullptr || entry->IsCollected())
                        continue;
                    entry->flags |= CCollisionProxy::kCollected;
                    shapes.entries.Append(entry);
                    ++added;
                }
            });
    }
    // The mark lives on the shared entry, so one left set would make the next collection skip it.
    // The unmarking waits until all squares are done, because an entry may be filed in several.
    for (int32_t i = firstEntry; i < shapes.entries.GetCount(); ++i)
        CProxyList::Unmark(shapes.entries[i]);
    return added;
}

bool CBaseCharacterObject::Fits(const CVector3& point, int32_t)
{
    // Without an object manager the point counts as free and the map is not asked. The flags
    // argument has no influence.
    return gObjectManager == nullptr || !SceneFreeSpaceMap().IsPointBlocked(point, this);
}

bool CBaseCharacterObject::Fits(float x, float y, float z, int32_t flags)
{
    return Fits(CVector3(x, y, z), flags);
}

bool CBaseCharacterObject::IsFreeWay(const CVector3& to, int32_t flags, float radius, float height,
                                     bool includePlayer)
{
    return IsFreeWay(GetWorldPosition(), to, flags, radius, height, includePlayer);
}

bool CBaseCharacterObject::IsFreeWay(const CVector3& from, const CVector3& to, int32_t flags, float radius,
                                     float height, bool includePlayer)
{
    CCollisionQuery query;
    query.flags = flags;
    // The character stands at or near the start of its own way and would otherwise block it.
    query.AddIgnoredObject(this);
    // includePlayer adds the first player character to the ignored objects, so with it set that
    // character does not stand in the way. Further players on the list are not added.
    if (includePlayer && gObjectManager != nullptr && gObjectManager->PlayerCharacters_first != nullptr)
        query.AddIgnoredObject(gObjectManager->PlayerCharacters_first);
    // The physics world sweeps the capsule; a world without volumes knows no free way.
    return gPhysicsWorld.TestFreeWay(from, to, radius, height, query);
}

// ---- Noise and hits ------------------------------------------------------------------------

void CBaseCharacterObject::GenerateNoise(int32_t kind, const CVector3& position, float radius,
                                         bool nearestOnly)
{
    // The scaled range is used from here on, both for comparing with the last noise and for
    // passing it on.
    const float range = radius * NoiseRangeMultiplier;
    if (kind == kMovementNoise)
    {
        const CGameTime now = gGlobalTimer.GetGameTime();
        // A LastNoiseTime of zero means no movement noise has gone out yet, so the first one is
        // never held back.
        const bool recent =
            LastNoiseTime != CGameTime::ZERO && now.TimeDifference(LastNoiseTime) < kNoiseRepeatSeconds;
        // A louder noise goes out at once. After a range of 8 at 10.0 seconds, another 8 at 10.2
        // stays with the character, while a 12 at 10.2 is passed on and becomes the new measure.
        if (recent && !(range > LastNoiseRange))
        {
            // Footsteps repeat every frame: only the character's own handler hears them.
            CPerfCounter* counter = ScriptCounter();
            if (counter != nullptr)
                counter->Begin();
            gLua.PlayWithNumber(this, "OnGenerateNoise", range);
            if (counter != nullptr)
                counter->End();
            // The stored time and range are left alone here. The half second thus counts from the
            // last noise that was passed on, and steady walking is still heard by others at that
            // pace; refreshing the time would silence it for good.
            return;
        }
        LastNoiseTime = now;
        LastNoiseRange = range;
    }
    CBaseObject::GenerateNoise(kind, position, range, nearestOnly);
}

void CBaseCharacterObject::OnHit(void* hit, CBaseObject* attacker, CBaseObject* weapon, int32_t value,
                                 bool flag)
{
    // The handlers may delete this character, the attacker or the weapon; a handler that
    // clears the script-return flag takes over the reaction.
    CObjectPointer self;
    // The links are attached before the base class runs the handlers, and the raw pointers are not
    // used again afterwards.
    self.Attach(this);
    CObjectPointer attackerLink;
    attackerLink.Attach(attacker);
    CObjectPointer weaponLink;
    weaponLink.Attach(weapon);
    // Set beforehand so that a value left by an earlier script call cannot suppress this reaction.
    if (gObjectManager != nullptr)
        gObjectManager->SetLuaReturnFlag(true);
    CBaseObject::OnHit(hit, attacker, weapon, value, flag);
    // The link to this character must be tested first: if a handler deleted it, reading Dead would
    // touch a destroyed object.
    if (self.GetTarget() == nullptr || Dead != 0 || !flag || gObjectManager == nullptr ||
        gObjectManager->luaReturnFlag == 0)
        return;

    // The side the blow came from: where the attacker stands (its weapon's place when the
    // attacker is gone) around the character; ahead without either.
    int32_t side = 0;
    if (CBaseObject* origin = attackerLink.GetTarget() ? attackerLink.GetTarget() : weaponLink.GetTarget())
    {
        const CVector3 at(origin->renderMatrix.m[3][0], origin->renderMatrix.m[3][1],
                          origin->renderMatrix.m[3][2]);
        side = Get2ndObjectPositionV(at, kHitSideFieldOfView, nullptr);
    }
    // The weapon may be gone by now. PlayHitReaction then gets null, finds no close combat and
    // plays nothing.
    PlayHitReaction(side, weaponLink.GetTarget());
}

void CBaseCharacterObject::PlayHitReaction(int32_t side, CBaseObject* weapon)
{
    if (IsSpecialControllerMode() || !IsInCloseCombat(weapon) || NoHitAnim != 0)
        return;
    // The side indexes a table of four, so anything outside 0 to 3 has to stop here.
    if (side < 0 || side > 3)
        return;
    // The table is not in ascending order: side 2, the right, asks for kind 68 and side 3 for 67.
    // A negative slot means there is no animation to play.
    const int32_t slot = PickAnimation(kHitReactionKinds[side], -1);
    if (slot < 0)
        return;
    StartAnimation(slot, GetChannelNodeName(kUpperBodyMask), gGlobalTimer.GetGameTime(), kHitReactionFlags,
                   kHitReactionWeight, -1.0f, -1.0f, 1.0f, 0, 0.0f);
}

// Returns how many lengths of lineDirection lead from linePoint to the plane, negative when the
// plane lies behind. It is a distance only if the direction has unit length; the normal's length
// cancels out. For a plane at height 10, a line from height 4 and direction (0, 2, 0) the result
// is 6 / 2 = 3.
float CBaseCharacterObject::IntersectLinePlane(const CVector3& planePoint, const CVector3& planeNormal,
                                               const CVector3& linePoint, const CVector3& lineDirection)
{
    const float along = planeNormal.dot(lineDirection);
    // A line parallel to the plane gives FLT_MAX, even when it lies within the plane, so callers
    // must check for that value before using the result.
    if (along == 0.0f)
        return FLT_MAX;
    return planeNormal.dot(planePoint - linePoint) / along;
}
