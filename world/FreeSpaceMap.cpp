// CFreeSpaceMap: the shape cache, the bodies and their grid, the build from the scene (static
// models, terrain tiles, path walls, the optimiser), the ladder links, "freespacemap.data",
// line of sight and the debug drawing.
#include "world/FreeSpaceMap.h"

#include "core/Console.h"
#include "core/DynArray.h"
#include "core/GlobalTimer.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/SceneIterator.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "world/CollisionBody.h"
#include "world/CollisionFile.h"
#include "world/CollisionQuery.h"
#include "world/CollisionShape.h"
#include "world/FlagObject.h"
#include "world/ModelCollisionBody.h"
#include "world/PathObject.h"
#include "world/PathTemplate.h"
#include "world/PhysicsWorld.h"
#include "world/Terrain.h"
#include "world/TerrainGridCell.h"
#include "world/TerrainTile.h"

#include <algorithm>
#include <unordered_set>

namespace
{

// A function-local static is constructed on first use, so the hook can be installed even while
// other globals are still being initialised. IsLOSTestBox checks for an empty hook before calling
// it.
CFreeSpaceMap::TestBoxOccupants& OccupantsHook()
{
    static CFreeSpaceMap::TestBoxOccupants hook;
    return hook;
}

// Serves OptimizeBodies and LinkLadders, which each test their hook and go on without it when it
// is empty.
CFreeSpaceMap::OptimizerHooks& FsmOptimizerHooks()
{
    static CFreeSpaceMap::OptimizerHooks hooks;
    return hooks;
}

// Collision types of the mesh templates.
constexpr int32_t kFsmCollisionStaticBox = 1;
// Types 2 and 3 take the same route in AddStaticModel: a triangle body, plus a model body when the
// geometry has collision boxes.
constexpr int32_t kFsmCollisionStaticConvex = 2;
constexpr int32_t kFsmCollisionStaticFace = 3;
// AddStaticModel gives types 5 and 6 no body unless the object passes the ForceStaticBBox test;
// LinkLadders accepts just these two.
constexpr int32_t kFsmCollisionImmovableBox = 5;
constexpr int32_t kFsmCollisionImmovableFace = 6;
// The DC_material "Water": its box bodies carry 0x4000.
constexpr int32_t kFsmWaterMaterial = 6;
// The Walkable value "Transparent".
constexpr int32_t kFsmWalkableTransparent = 4;
// The Optimized state of a model merged into an optimised model.
constexpr int32_t kFsmOptimizedAway = 1;
// A placement whose determinant lies below this mirrors.
constexpr float kFsmMirroredDeterminant = 1e-6f;

// An unscaled placement has a determinant near 1, or near -1 when mirrored. A flattened one with
// determinant 0 also falls on the mirrored side, as the limit lies slightly above zero.
bool FsmIsMirrored(const Matrix& placement)
{
    return placement.Det() < kFsmMirroredDeterminant;
}

// While a build runs, the geometries whose boxes it measured already: a scene holds many
// models of few templates.
std::unordered_set<const CMeshGeometry*>* gFsmMeasuredGeometries = nullptr;

// Keeps the set of measured geometries for the duration of a build.
class FsmMeasuringScope
{
public:
    // Remembers the outer set and puts it back on exit, so the global pointer is never left aimed
    // at a destroyed set, even with nested scopes.
    FsmMeasuringScope() : m_outer(gFsmMeasuredGeometries) { gFsmMeasuredGeometries = &m_measured; }
    ~FsmMeasuringScope() { gFsmMeasuredGeometries = m_outer; }
    FsmMeasuringScope(const FsmMeasuringScope&) = delete;
    FsmMeasuringScope& operator=(const FsmMeasuringScope&) = delete;

private:
    std::unordered_set<const CMeshGeometry*> m_measured;
    std::unordered_set<const CMeshGeometry*>* m_outer;
};

// The mesh box of a template, measured again from its vertices first (once per build); an
// empty box when the template has no geometry.
CBoundingBox FsmMeshBox(CMeshTemplate& meshTemplate)
{
    CMeshGeometry* geometry = meshTemplate.GetMeshData();
    if (geometry == nullptr)
        return CBoundingBox();
    // insert reports true just for a geometry new to the set, so a build measures it once although
    // AddStaticModel and FindOrCreateShape both ask for its box. Outside a build there is no set
    // and each call measures again.
    if (gFsmMeasuredGeometries == nullptr || gFsmMeasuredGeometries->insert(geometry).second)
        geometry->UpdateBoundingBox();
    return geometry->GetBoundingBox();
}

// A flat or line-shaped box differs on at least one axis, so it is not a point and still makes an
// obstacle.
bool FsmIsPoint(const CBoundingBox& box)
{
    return box.min.x == box.max.x && box.min.y == box.max.y && box.min.z == box.max.z;
}

// The cell (column x 64 + row) of a world position.
size_t FsmCellOf(const CVector3& point)
{
    // Column 2 and row 5 give 2 x 64 + 5 = 133. CellIndex clamps both parts, so the result is a
    // valid index into m_cells.
    return static_cast<size_t>(CFreeSpaceMap::CellIndex(point.x) * CFreeSpaceMap::kCellsPerSide +
                               CFreeSpaceMap::CellIndex(point.z));
}

// The seconds since a reading of the global timer's counter.
double FsmSecondsSince(const CGameTime& start)
{
    return gGlobalTimer.GetUniversalTime().TimeDifference(start);
}

// "<label> = <seconds> sec." through the console's inserters.
void FsmLogTiming(const char* label, const CGameTime& start)
{
    const double seconds = FsmSecondsSince(start);
    if (gConsole)
        *gConsole << label << " = " << seconds << " sec." << EOLN;
}

} // namespace

// The grid gets its full size here. Clear empties the cells but does not remove them, so cell
// indices stay valid.
CFreeSpaceMap::CFreeSpaceMap() : m_cells(static_cast<size_t>(kCellsPerSide * kCellsPerSide)) {}

CFreeSpaceMap::~CFreeSpaceMap()
{
    // Clear sets the order in which cells, bodies and shapes go, instead of leaving it to the
    // declaration order of the members.
    Clear();
    // A script may still hold the map (the manager's "fsmap"): it must not reach it now.
    gLua.RemoveMate(this, "CFreeSpaceMap");
}

// Delegates to the default constructor so that the grid exists before the assignment fills it.
CFreeSpaceMap::CFreeSpaceMap(const CFreeSpaceMap& other) : CFreeSpaceMap()
{
    *this = other;
}

// Copies by writing the other map to memory in the file format and reading it back, so this map
// owns bodies and shapes of its own. The copies are not handed to physics; Build and Read do that
// for their bodies.
CFreeSpaceMap& CFreeSpaceMap::operator=(const CFreeSpaceMap& other)
{
    if (this == &other)
        return *this;
    std::vector<uint8_t> bytes;
    other.Write(bytes);
    Clear();
    CCollisionFileReader reader(bytes.data(), bytes.size(), this);
    // A failed read can leave some records behind; clearing makes the copy empty rather than
    // partial.
    if (ReadRecords(reader, false) != ReadOutcome::Loaded)
        Clear();
    // Set last, because Clear puts the counter back to 0.
    renumberCount = other.renumberCount;
    return *this;
}

void CFreeSpaceMap::ClearCells()
{
    for (CDynArray<CCollisionProxy*>& cell : m_cells)
        cell.Truncate(0);
}

void CFreeSpaceMap::Clear()
{
    // The cells point into the bodies: they go first. Bodies go last first, then the
    // shapes they pointed at.
    ClearCells();
    while (!m_bodies.empty())
        m_bodies.pop_back();
    // Both indexes hold raw pointers to shapes owned by m_shapes, so they are emptied before the
    // shapes are destroyed.
    m_shapeIndex.clear();
    m_builtShapeIndex.clear();
    m_shapes.clear();
    renumberCount = 0;
}

void CFreeSpaceMap::RenumberObjectReferences(int32_t, int32_t)
{
    // Bodies hold their objects through self-clearing links, which ids do not change.
    ++renumberCount;
}

// Gathers bodies from models, tiles and path walls, lets the optimiser merge them, and hands them
// to physics last. Answers how many bodies went to physics directly, leaving out members of
// compounds.
int32_t CFreeSpaceMap::Build(int32_t, int32_t, int32_t)
{
    // Has to outlive the gathering steps below, which share its set of measured geometries.
    const FsmMeasuringScope measuring;
    if (gConsole)
        gConsole->AutoShow(true);
    if (!m_bodies.empty())
    {
        ClearCells();
        Clear();
    }
    AddStaticModels();
    AddTerrainTiles();
    AddPathWalls();
    // Merging comes before the physics loop, because that loop skips the bodies that became
    // members of a compound.
    OptimizeBodies();
    if (gConsole)
        gConsole->AutoShow(false);
    int32_t added = 0;
    for (const auto& body : m_bodies)
    {
        if ((body->flags & BODY_COMPOUND_MEMBER) == 0)
        {
            body->AddToPhysics();
            ++added;
        }
    }
    ConsolePrint(COLOR_YELLOW, "FSM: %d models added to physics", GetBodyCount());
    return added;
}

// Takes effect at the next OptimizeBodies or LinkLadders. Empty hooks switch both off.
void CFreeSpaceMap::SetOptimizerHooks(OptimizerHooks hooks)
{
    FsmOptimizerHooks() = std::move(hooks);
}

void CFreeSpaceMap::OptimizeBodies()
{
    // An empty map returns before the hook is looked at, so it prints no warning about the
    // optimiser.
    if (m_bodies.empty())
        return;
    const auto& optimize = FsmOptimizerHooks().optimizeBodies;
    if (!optimize)
    {
        ConsolePrint(COLOR_YELLOW, "FSM: no static-model optimiser is installed; bodies stay unmerged");
        return;
    }
    optimize(*this);
}

// Gives up ownership of the listed bodies and closes the gaps, keeping the order of the rest: [A,
// B, C, D] with B listed becomes [A, C, D]. The grid is not touched, so proxies of released bodies
// stay in their cells and the new owner must keep those bodies alive.
void CFreeSpaceMap::ReleaseBodies(const std::vector<CCollisionBody*>& bodies)
{
    if (bodies.empty())
        return;
    const std::unordered_set<const CCollisionBody*> leaving(bodies.begin(), bodies.end());
    size_t kept = 0;
    for (auto& body : m_bodies)
    {
        if (leaving.count(body.get()) != 0)
        {
            // Owned by its compound from now on.
            (void)body.release();
            continue;
        }
        // Until the first body leaves, source and target are the same slot. After that each kept
        // body slides down to the first free one.
        if (&m_bodies[kept] != &body)
            m_bodies[kept] = std::move(body);
        ++kept;
    }
    // The slots beyond kept were all released or moved from, so shrinking the vector deletes no
    // body.
    m_bodies.resize(kept);
}

// --- Static models ----------------------------------------------------------------------------

int32_t CFreeSpaceMap::AddStaticModels()
{
    if (gObjectManager == nullptr)
        return 0;
    int32_t added = 0;
    CSceneIterator walk(CSceneIterator::kWalkObstacles);
    // One object can add two bodies, so the result can exceed the number of objects.
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
        added += AddStaticModel(*object);
    return added;
}

// Turns template settings into body flags. Set the body up with its kind first: box and mesh
// bodies get an object ID, and mesh bodies skip the wall flags. A null object leaves out just the
// parts that depend on it.
void CFreeSpaceMap::ApplyTemplateFlags(CCollisionBody* body, const CMeshTemplate* meshTemplate,
                                       const CBaseObject* object)
{
    if (body == nullptr || meshTemplate == nullptr)
        return;
    // A null object, or one that is not a mesh, gives null here, and the template alone decides
    // the band flag.
    const auto* mesh = dynamic_cast<const CMeshObject*>(object);
    if (meshTemplate->Collision_with_LOS_only != 0)
        body->AddFlags(BODY_LOS_ONLY);
    if (meshTemplate->Is_Band != 0 || (mesh != nullptr && mesh->Is_Band != 0))
        body->AddFlags(BODY_BAND);
    if (meshTemplate->Special_for_charecter != 0)
        body->AddFlags(BODY_SPECIAL_FOR_CHARACTER);
    if (meshTemplate->Walkable == kFsmWalkableTransparent)
        body->AddFlags(BODY_WALKABLE_4);
    if (object != nullptr && (body->kind == BODY_BOX || body->kind == BODY_MESH))
    {
        // A model merged into an optimised model is answered for by the model it went into.
        body->SetObject(object->Optimized == kFsmOptimizedAway ? object->Optimized_source : object->GetID());
    }
    if (body->kind != BODY_MESH)
    {
        // A small wall carries both flags, so a test for BODY_WALL finds it as well.
        if (meshTemplate->Is_SmallWall != 0)
            body->AddFlags(BODY_WALL | BODY_SMALL_WALL);
        if (meshTemplate->Is_Wall != 0)
            body->AddFlags(BODY_WALL);
    }
    body->material = meshTemplate->DC_material;
}

// Shares shapes between models: the key is the template id, whether the placement mirrors, and
// whether the body wants a list. Ten unmirrored triangle bodies of one template use one shape. The
// map owns the shape; null means the body, the template or its mesh data was absent.
CCollisionShape* CFreeSpaceMap::FindOrCreateShape(const CCollisionBody* body, const CBaseObject& object)
{
    auto* meshTemplate = dynamic_cast<CMeshTemplate*>(object.GetTemplate());
    if (body == nullptr || meshTemplate == nullptr || meshTemplate->GetMeshData() == nullptr)
        return nullptr;
    const bool list = body->kind == BODY_MODEL;
    const int32_t key = meshTemplate->GetId();
    const bool mirrored = FsmIsMirrored(object.renderMatrix);
    const auto found = m_builtShapeIndex.find(ShapeKey(key, mirrored, list));
    if (found != m_builtShapeIndex.end())
        return found->second;

    std::unique_ptr<CCollisionShape> shape;
    if (list)
        shape = std::make_unique<CShapeList>();
    else
        shape = std::make_unique<CTriangleMeshShape>();
    // The override replaces the measured box as the bounds. The geometry passed to Build is the
    // same either way.
    if (meshTemplate->Override_collision_bbox != 0)
    {
        const float* lo = meshTemplate->Collision_bbox_min;
        const float* hi = meshTemplate->Collision_bbox_max;
        shape->SetBounds(CBoundingBox(CVector3(lo[0], lo[1], lo[2]), CVector3(hi[0], hi[1], hi[2])));
    }
    else
    {
        shape->SetBounds(FsmMeshBox(*meshTemplate));
    }
    // id and builtMirrored have to be set before AddShape, which makes its index keys from the
    // shape.
    shape->id = key;
    shape->builtMirrored = mirrored ? 1 : 0;
    // Built with the placement of the first model that needs it; later models with the same key
    // reuse the result.
    shape->Build(object.renderMatrix, *meshTemplate->GetMeshData());
    return AddShape(std::move(shape));
}

// Answers the number of bodies added: 0 for an object that is no static obstacle, 1 for a box or a
// plain triangle body, 2 when the geometry also has collision boxes.
int32_t CFreeSpaceMap::AddStaticModel(CBaseObject& object)
{
    auto* mesh = dynamic_cast<CMeshObject*>(&object);
    auto* meshTemplate = dynamic_cast<CMeshTemplate*>(object.GetTemplate());
    if (mesh == nullptr || mesh->Obstacle == 0 || meshTemplate == nullptr ||
        meshTemplate->GetMeshData() == nullptr)
        return 0;
    const CBoundingBox meshBox = FsmMeshBox(*meshTemplate);
    // A model without extent (or without any geometry) stops nothing.
    if (!meshBox.IsValid() || FsmIsPoint(meshBox))
        return 0;
    const Matrix& placement = object.renderMatrix;
    const int32_t collisionType = meshTemplate->Collision_Type;

    const auto finish = [this](std::unique_ptr<CCollisionBody> body)
    {
        // AddBody updates the world box and registers the body in the grid.
        AddBody(std::move(body));
        return 1;
    };

    // The class test wins over the template's collision type, so an object of type 3 that passes
    // it becomes a box.
    if (collisionType == kFsmCollisionStaticBox || object.TestClass("ForceStaticBBox"))
    {
        auto box = std::make_unique<CBoxCollisionBody>();
        box->SetTransform(placement);
        ApplyTemplateFlags(box.get(), meshTemplate, &object);
        if (meshTemplate->DC_material == kFsmWaterMaterial)
            box->AddFlags(BODY_NO_OBJECTS);
        // FindOrCreateShape chooses by the body's kind. Just model bodies get a list, so a box
        // shares the triangle-mesh shape of its template.
        box->SetShape(FindOrCreateShape(box.get(), object));
        return finish(std::move(box));
    }
    if (collisionType != kFsmCollisionStaticConvex && collisionType != kFsmCollisionStaticFace)
        return 0;

    int32_t added = 0;
    auto triangles = std::make_unique<CMeshCollisionBody>();
    triangles->SetTransform(placement);
    ApplyTemplateFlags(triangles.get(), meshTemplate, &object);
    // Done before the model body is made, so that the triangle shape is already in the map when
    // the model body looks for it.
    triangles->SetShape(FindOrCreateShape(triangles.get(), object));
    added += finish(std::move(triangles));

    if (meshTemplate->GetMeshData()->GetCollisionBoxes() == nullptr)
        return added;
    auto model = std::make_unique<CModelCollisionBody>();
    model->SetTransform(placement);
    ApplyTemplateFlags(model.get(), meshTemplate, &object);
    CCollisionShape* list = FindOrCreateShape(model.get(), object);
    model->SetShape(list);
    model->templateIndex = meshTemplate->GetId();
    if (const auto* primitives = dynamic_cast<const CShapeList*>(list);
        primitives != nullptr && primitives->HasSpecialPrimitives())
        model->AddFlags(BODY_WALL);
    // The final true asks for the key of shapes that are not lists. With false, a model body would
    // be given the key of its own list.
    if (model->templateIndex >= 0)
        model->SetTriangleShape(
            FindCollisionShape(model.get(), model->templateIndex, FsmIsMirrored(placement), true));
    added += finish(std::move(model));
    return added;
}

// --- Terrain tiles ----------------------------------------------------------------------------

int32_t CFreeSpaceMap::AddTerrainTiles()
{
    if (gObjectManager == nullptr)
        return 0;
    const auto clampToGrid = [](float value)
    {
        // Truncated; a value that is not a number counts as 0.
        if (!(value > 0.0f))
            return 0;
        if (value >= static_cast<float>(kCellsPerSide))
            return kCellsPerSide - 1;
        return static_cast<int32_t>(value);
    };
    int32_t added = 0;
    CSceneIterator walk(CSceneIterator::kWalkTiles);
    for (CTerrainTile* tile = walk.NextTile(); tile != nullptr; tile = walk.NextTile())
    {
        CTerrainGridCell* cell = tile->GetGridCell();
        // The cell's rect is read below, so a tile without a grid cell has to be passed over.
        if (!tile->aiGround || cell == nullptr)
            continue;
        auto body = std::make_unique<CTerrainTileCollisionBody>();
        body->SetBox(cell->rect);
        body->SetTransform(Matrix::IDENTITY);
        // The origin times the cell size gives world units, and dividing by the tile size gives
        // the column. With cells of 2 and tiles of 32, an origin of 48 gives 96 / 32 = 3.
        body->tileColumn = clampToGrid(tile->originX * gTerrainCellSize / gTerrainTileSize);
        body->tileRow = clampToGrid(tile->originZ * gTerrainCellSize / gTerrainTileSize);
        AddBody(std::move(body));
        ++added;
    }
    return added;
}

// --- Ladders ----------------------------------------------------------------------------------

int32_t CFreeSpaceMap::LinkLadders()
{
    if (gObjectManager == nullptr)
        return 0;
    std::vector<CBaseObject*> segments;
    CSceneIterator walk(CSceneIterator::kWalkObstacles);
    for (CBaseObject* object = walk.Next(); object != nullptr; object = walk.Next())
    {
        const auto* mesh = dynamic_cast<const CMeshObject*>(object);
        auto* meshTemplate = dynamic_cast<CMeshTemplate*>(object->GetTemplate());
        if (mesh == nullptr || mesh->Obstacle == 0 || meshTemplate == nullptr || meshTemplate->Is_Ladder == 0)
            continue;
        if (meshTemplate->Collision_Type != kFsmCollisionImmovableBox &&
            meshTemplate->Collision_Type != kFsmCollisionImmovableFace)
            continue;
        const CBoundingBox box = FsmMeshBox(*meshTemplate);
        if (!box.IsValid() || FsmIsPoint(box))
            continue;
        segments.push_back(object);
    }
    if (segments.empty())
        return 0;
    const auto& group = FsmOptimizerHooks().groupObjects;
    if (!group)
    {
        ConsolePrint(COLOR_YELLOW, "FSM: no static-model optimiser is installed; ladders stay unlinked");
        return 0;
    }
    // The handlers may delete segments: the groups are held by self-clearing links before
    // any handler runs.
    std::vector<std::vector<std::unique_ptr<CObjectPointer>>> ladders;
    group(segments,
          [&ladders](const std::vector<CBaseObject*>& members)
          {
              std::vector<std::unique_ptr<CObjectPointer>> links;
              for (CBaseObject* member : members)
              {
                  links.push_back(std::make_unique<CObjectPointer>());
                  links.back()->Attach(member);
              }
              ladders.push_back(std::move(links));
          });
    int32_t told = 0;
    for (const auto& links : ladders)
    {
        std::vector<CBaseObject*> members;
        for (const auto& link : links)
        {
            // A segment deleted by the handlers of an earlier group gives null here and drops out.
            if (link->GetTarget() != nullptr)
                members.push_back(link->GetTarget());
        }
        // A lone segment has nothing to be linked to. This includes a group that deletions have
        // shrunk to one.
        if (members.size() > 1)
            told += LinkLadderGroup(members);
    }
    return told;
}

// Finds the segments whose box centres lie highest and lowest in the world, then tells each living
// segment about both through its script handlers. Equal heights keep the first segment found.
// Answers how many segments got both calls.
int32_t CFreeSpaceMap::LinkLadderGroup(const std::vector<CBaseObject*>& group)
{
    CBaseObject* top = nullptr;
    CBaseObject* bottom = nullptr;
    float highest = 0.0f;
    float lowest = 0.0f;
    for (CBaseObject* object : group)
    {
        if (object == nullptr)
            continue;
        CBoundingBox box;
        object->GetMyBoundingBox(box);
        // The local centre is moved into the world first: a centre at height 2 under a placement 5
        // units up counts as 7.
        const float height = object->renderMatrix.Mult(box.GetCenter()).y;
        if (top == nullptr || height > highest)
        {
            top = object;
            highest = height;
        }
        if (bottom == nullptr || height < lowest)
        {
            bottom = object;
            lowest = height;
        }
    }
    if (top == nullptr)
        return 0;
    // A handler may delete any segment, the top and bottom included.
    CObjectPointer topLink;
    topLink.Attach(top);
    CObjectPointer bottomLink;
    bottomLink.Attach(bottom);
    std::vector<std::unique_ptr<CObjectPointer>> members;
    for (CBaseObject* object : group)
    {
        members.push_back(std::make_unique<CObjectPointer>());
        members.back()->Attach(object);
    }
    int32_t told = 0;
    for (const auto& member : members)
    {
        if (member->GetTarget() == nullptr)
            continue;
        // The link is read again for each call, so once the top segment is deleted the remaining
        // ones receive null instead of a dangling pointer.
        gLua.PlayWithObject(member->GetTarget(), "SetTopLadder", topLink.GetTarget());
        // The first handler may have deleted this very segment, so it is checked again before the
        // second call.
        if (member->GetTarget() == nullptr)
            continue;
        gLua.PlayWithObject(member->GetTarget(), "SetBottomLadder", bottomLink.GetTarget());
        ++told;
    }
    return told;
}

// --- Path walls -------------------------------------------------------------------------------

int32_t CFreeSpaceMap::AddPathWalls()
{
    if (gObjectManager == nullptr)
        return 0;
    int32_t added = 0;
    for (CPathObject* path = gObjectManager->Paths_first; path; path = path->Paths_next)
    {
        const auto* pathTemplate = dynamic_cast<const CPathTemplate*>(path->GetTemplate());
        if (pathTemplate == nullptr || pathTemplate->Wall_path == 0 || path->IsWallPath())
            continue;
        added += AddPathWall(*path);
    }
    return added;
}

// Puts a wall between each pair of neighbouring flags: three flags give two walls on an open path
// and three on a looped one. All walls of a path share the same flags and carry the path's ID.
int32_t CFreeSpaceMap::AddPathWall(CPathObject& path)
{
    int32_t wallFlags = 0;
    if (path.Is_Band)
        wallFlags |= BODY_BAND;
    // The three Collides settings work the other way round from Is_Band: the flag is added when
    // the setting is off.
    if (!path.Collides_With_Characters)
        wallFlags |= BODY_PATH_WALL_OFF_1;
    if (!path.Collides_With_Dynamic)
        wallFlags |= BODY_UNTOUCHABLE;
    if (!path.Collides_With_Camera)
        wallFlags |= BODY_SENSORS_IGNORE;
    const auto worldPosition = [](const CBaseObject* object)
    {
        // Row 3 of the matrix holds the translation.
        const Vector& row = object->renderMatrix[3];
        return CVector3(row.x, row.y, row.z);
    };

    CFlagObject* first = path.GetFirstFlag();
    int32_t added = 0;
    // A looped path leads back to its first flag; the walk ends there, and never takes more
    // steps than the path has children.
    int32_t steps = 0;
    // Counting the children first bounds the walk even if the flag links circle back to a flag
    // other than the first.
    for (const CBaseObject* child = path.objfirst; child; child = child->next)
        ++steps;
    for (CFlagObject* flag = first; flag != nullptr && steps-- > 0;)
    {
        CFlagObject* next = flag->GetNextFlag();
        if (next == nullptr)
            break;
        const CVector3 from = worldPosition(flag);
        const CVector3 to = worldPosition(next);
        const float length = (to - from).length();
        // The box is centred on its own origin with its length along z. PathWallPlacement turns it
        // and moves it onto the segment.
        const CVector3 half(path.Path_width * 0.5f, path.Path_height * 0.5f, length * 0.5f);
        auto wall = std::make_unique<CPathWallCollisionBody>();
        wall->SetBox(CBoundingBox(-half, half));
        // Box and transform must be in place before AddBody, which works out the bounds and the
        // grid cells from them.
        wall->SetTransform(PathWallPlacement(from, to, path.Path_height, length));
        wall->AddFlags(wallFlags);
        wall->SetObject(path.GetID());
        AddBody(std::move(wall));
        ++added;
        if (next == first)
            break;
        flag = next;
    }
    return added;
}

// From (0, 0, 0) to (10, 0, 0) with height 4, x is (0, 0, 1), y is (0, 1, 0) and z is (-1, 0, 0),
// so the centre of the box lands at (5, 2, 0).
Matrix CFreeSpaceMap::PathWallPlacement(const CVector3& from, const CVector3& to, float height, float length)
{
    // The view from `from` towards `to` with y up: d along the segment ((1, 0, 0) for a
    // segment of length 0), x = d x up ((1, 0, 0) for a vertical segment), y = x x d, and
    // the view's z looking back along -d.
    const CVector3 up(0.0f, 1.0f, 0.0f);
    const CVector3 along = to - from;
    // The length is tested before dividing, so two flags at one position do not produce NaN in the
    // matrix.
    const CVector3 d = along.length() > 0.0f ? along * (1.0f / along.length()) : CVector3(1.0f, 0.0f, 0.0f);
    CVector3 x = d.cross(up);
    x = x.length() > 0.0f ? x * (1.0f / x.length()) : CVector3(1.0f, 0.0f, 0.0f);
    CVector3 y = x.cross(d);
    y = y.length() > 0.0f ? y * (1.0f / y.length()) : up;
    const CVector3 z = -d;
    Matrix view = Matrix::IDENTITY;
    // The axes fill the columns, so multiplying a world point as a row vector yields its distances
    // along x, y and z.
    for (int32_t i = 0; i < 3; ++i)
    {
        view.m[i][0] = x[i];
        view.m[i][1] = y[i];
        view.m[i][2] = z[i];
    }
    // This translation brings the starting point to the origin of the view.
    view.m[3][0] = -x.dot(from);
    view.m[3][1] = -y.dot(from);
    view.m[3][2] = -z.dot(from);
    // Back from the view's frame to the world, after a shift that stands the box on the
    // segment (half its height up) and centres it along the segment (half its length on,
    // which is -z in the view).
    // (Mult order: the right-hand matrix applies first.)
    return view.InverseMatrix() * LoadTranslation(0.0f, height * 0.5f, -length * 0.5f);
}

// --- Shapes and bodies ------------------------------------------------------------------------

CCollisionShape* CFreeSpaceMap::AddShape(std::unique_ptr<CCollisionShape> shape)
{
    if (shape == nullptr)
        return nullptr;
    CCollisionShape* added = shape.get();
    // emplace keeps an existing entry, so of two shapes with one key the first stays findable
    // while m_shapes owns both. This index uses IsMirrored, the one below IsBuiltMirrored.
    m_shapeIndex.emplace(ShapeKey(added->id, added->IsMirrored(), added->kind == SHAPE_LIST), added);
    m_builtShapeIndex.emplace(ShapeKey(added->id, added->IsBuiltMirrored(), added->kind == SHAPE_LIST),
                              added);
    // Just the unique_ptr moves, so the raw pointers in the indexes stay valid, also when the
    // vector grows.
    m_shapes.push_back(std::move(shape));
    return added;
}

// Bit 0 holds list, bit 1 mirrored, and the id sits above them: id 5, mirrored, as a list gives 20
// + 2 + 1 = 23. Going through uint32_t keeps the sign of a negative id out of the upper bits.
uint64_t CFreeSpaceMap::ShapeKey(int32_t id, bool mirrored, bool list)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(id)) << 2) | (mirrored ? 2u : 0u) | (list ? 1u : 0u);
}

// Searches the index keyed by IsMirrored, while FindOrCreateShape searches the one keyed by the
// mirroring at build time.
CCollisionShape* CFreeSpaceMap::FindShape(int32_t id, bool mirrored, bool list) const
{
    const auto found = m_shapeIndex.find(ShapeKey(id, mirrored, list));
    return found != m_shapeIndex.end() ? found->second : nullptr;
}

CCollisionShape* CFreeSpaceMap::FindCollisionShape(const CCollisionBody* body, int32_t id, bool mirrored,
                                                   bool anyKind) const
{
    // A model body is directed to its list unless anyKind is set. Other bodies, and a null body,
    // get the key of shapes that are not lists.
    const bool list = body != nullptr && body->kind == BODY_MODEL && !anyKind;
    return FindShape(id, mirrored, list);
}

// Takes ownership and answers a pointer that holds until the map deletes the body. A compound is
// stored but not entered in the grid itself.
CCollisionBody* CFreeSpaceMap::AddBody(std::unique_ptr<CCollisionBody> body)
{
    if (body == nullptr)
        return nullptr;
    body->UpdateBounds();
    if (body->kind != BODY_COMPOUND)
        AddBodyToCells(body.get());
    m_bodies.push_back(std::move(body));
    return m_bodies.back().get();
}

// --- Grid -------------------------------------------------------------------------------------

int32_t CFreeSpaceMap::CellIndex(float coordinate)
{
    // With tiles of 32 units, a coordinate of 100 gives 3.125 and so cell 3.
    const float scaled = coordinate / gTerrainTileSize;
    // Negative quotients (and a quotient that is not a number) go to the first cell.
    if (!(scaled > 0.0f))
        return 0;
    // Coordinates beyond the far edge share the last cell, 63. The test must precede the cast,
    // because converting a float too large for the integer type is undefined.
    if (scaled >= static_cast<float>(kCellsPerSide))
        return kCellsPerSide - 1;
    return static_cast<int32_t>(scaled);
}

// Enters the body in the cells hit by 17 sample points: the eight corners of its placed box, the
// centre, and the midpoints between the centre and each corner. A body that is not collidable or
// has no valid box stays out of the grid.
void CFreeSpaceMap::AddBodyToCells(CCollisionBody* body)
{
    if (body == nullptr || !body->IsCollidableWith(nullptr))
        return;
    const CBoundingBox box = body->GetLocalBox();
    if (!box.IsValid())
        return;
    const Matrix& placement = body->locationMatrix;
    const CVector3& lo = box.min;
    const CVector3& hi = box.max;
    const CVector3 corners[8] = {
        CVector3(lo.x, hi.y, lo.z), CVector3(lo.x, hi.y, hi.z), CVector3(hi.x, hi.y, lo.z),
        CVector3(hi.x, hi.y, hi.z), CVector3(lo.x, lo.y, lo.z), CVector3(lo.x, lo.y, hi.z),
        CVector3(hi.x, lo.y, lo.z), CVector3(hi.x, lo.y, hi.z),
    };
    CVector3 points[17];
    // The local corners are transformed one by one, so a wall lying diagonally is not entered at
    // the empty corners of its axis-aligned world box.
    for (int32_t i = 0; i < 8; ++i)
        points[i] = placement.Mult(corners[i]);
    const CVector3 centre = placement.Mult(box.GetCenter());
    points[8] = centre;
    for (int32_t i = 0; i < 8; ++i)
        points[9 + i] = (centre + points[i]) * 0.5f;

    size_t previous = FsmCellOf(points[0]);
    // The largest index is 63 x 64 + 63 = 4095, which fits in 16 bits.
    body->proxy.cell = static_cast<int16_t>(previous);
    m_cells[previous].Append(&body->proxy);
    for (int32_t i = 1; i < 17; ++i)
    {
        const size_t cell = FsmCellOf(points[i]);
        // Just the cell of the preceding point is compared, so a body whose points go from cell A
        // to B and back to A is listed in A twice.
        if (cell != previous)
            m_cells[cell].Append(&body->proxy);
        previous = cell;
    }
}

const CDynArray<CCollisionProxy*>& CFreeSpaceMap::GetCell(int32_t column, int32_t row) const
{
    // Indices outside the grid get this empty list. Being static, it outlives the call, so the
    // returned reference stays valid.
    static const CDynArray<CCollisionProxy*> none;
    if (column < 0 || column >= kCellsPerSide || row < 0 || row >= kCellsPerSide)
        return none;
    return m_cells[static_cast<size_t>(column * kCellsPerSide + row)];
}

void CFreeSpaceMap::CollectProxies(const CBoundingBox& box, CProxyList& out) const
{
    if (!box.IsValid())
        return;
    // Both ends are included, so a box inside a single tile still visits that tile's cell. A body
    // entered in several of these cells is offered to out once per entry.
    for (int32_t column = CellIndex(box.min.x); column <= CellIndex(box.max.x); ++column)
    {
        for (int32_t row = CellIndex(box.min.z); row <= CellIndex(box.max.z); ++row)
        {
            for (CCollisionProxy* proxy : m_cells[static_cast<size_t>(column * kCellsPerSide + row)])
                out.Add(proxy);
        }
    }
}

// --- File -------------------------------------------------------------------------------------

void CFreeSpaceMap::Write(std::vector<uint8_t>& out) const
{
    // The layout is text, version, shape records, end mark, body records, end mark. ReadRecords
    // expects exactly this order, so a change to the layout needs a new kFileVersion.
    CCollisionFileWriter file(out);
    file.WriteBytes(kFileText, kFileTextLength);
    file.WriteInt32(kFileVersion);
    for (const auto& shape : m_shapes)
        shape->WriteToFile(file);
    file.WriteInt32(kListEnd);
    // Bodies follow the shapes, so on reading the map already holds the shapes when the first body
    // arrives.
    for (const auto& body : m_bodies)
        body->WriteToFile(file);
    file.WriteInt32(kListEnd);
}

namespace
{

// ReadRecords passes over numbers that are not accepted here, so a new shape kind must be added
// before it can be loaded.
bool FsmIsShapeKind(int32_t kind)
{
    return kind == SHAPE_TRIANGLE_MESH || kind == SHAPE_BOUNDS || kind == SHAPE_LIST;
}

bool FsmIsBodyKind(int32_t kind)
{
    return kind == BODY_BOX || kind == BODY_MESH || kind == BODY_TERRAIN_TILE || kind == BODY_MODEL ||
           kind == BODY_COMPOUND || kind == BODY_PATH_WALL;
}

// What the next word of a record list is.
enum class FsmListWord
{
    Kind,
    End,
    // The data ends where a record would begin: the list ends too, with a warning.
    NoData,
};

FsmListWord FsmNextKind(CCollisionFileReader& file, int32_t& kind, const char* list)
{
    // A kind takes four bytes, so a shorter rest cannot hold another record or the end mark.
    if (file.Remaining() < 4)
    {
        ConsolePrint(COLOR_YELLOW, "FSM: %s ends inside its %s list", CFreeSpaceMap::kFileName, list);
        return FsmListWord::NoData;
    }
    file.ReadInt32(kind);
    return kind == CFreeSpaceMap::kListEnd ? FsmListWord::End : FsmListWord::Kind;
}

} // namespace

// Adds to whatever the map holds, so callers clear it first. After Damaged the records read so far
// are still in the map, and callers clear it again. Handing the bodies to physics is left to Read.
CFreeSpaceMap::ReadOutcome CFreeSpaceMap::ReadRecords(CCollisionFileReader& file, bool timed)
{
    // The text is matched as far as it goes: files written before it was added begin with
    // the version.
    for (size_t i = 0; i < kFileTextLength; ++i)
    {
        uint8_t character = 0;
        // Peeking leaves a character that does not match in place, so it can be read as part of
        // the version.
        if (file.Remaining() == 0 || !file.PeekUInt8(character) || character != uint8_t(kFileText[i]))
            break;
        file.ReadUInt8(character);
    }
    int32_t version = 0;
    if (!file.ReadInt32(version))
        return ReadOutcome::Damaged;
    if (version != kFileVersion)
        return ReadOutcome::WrongVersion;

    CGameTime start = gGlobalTimer.GetUniversalTime();
    int32_t kind = 0;
    FsmListWord word = FsmListWord::Kind;
    while ((word = FsmNextKind(file, kind, "shape")) == FsmListWord::Kind)
    {
        // Numbers of no shape kind are passed over one at a time.
        if (!FsmIsShapeKind(kind))
            continue;
        std::unique_ptr<CCollisionShape> shape = CCollisionShape::Create(kind);
        // The record has to be read before AddShape, since the index keys come from values it
        // fills in.
        if (!shape->ReadFromFile(file))
            return ReadOutcome::Damaged;
        AddShape(std::move(shape));
    }
    if (timed)
        FsmLogTiming("FSM: Templates loaded: ", start);

    start = gGlobalTimer.GetUniversalTime();
    // When the data ran out in the shape list, the body list is skipped, which also avoids a
    // second warning.
    while (word != FsmListWord::NoData && FsmNextKind(file, kind, "body") == FsmListWord::Kind)
    {
        if (!FsmIsBodyKind(kind))
            continue;
        std::unique_ptr<CCollisionBody> body = CCollisionBody::ReadBody(file, kind, 0);
        if (body == nullptr)
            return ReadOutcome::Damaged;
        // Compounds registered their children while reading them; every other body goes
        // into the grid itself.
        AddBody(std::move(body));
    }
    if (timed)
        FsmLogTiming("FSM: Object loaded:", start);
    return ReadOutcome::Loaded;
}

// Replaces the contents with the records in data and hands the bodies to physics. A wrong version
// or a damaged record leaves the map empty and answers false. Data that ends exactly between two
// records still counts as loaded, with a warning.
bool CFreeSpaceMap::Read(const uint8_t* data, size_t size)
{
    Clear();
    CCollisionFileReader file(data, size, this);
    const ReadOutcome outcome = ReadRecords(file, true);
    if (outcome == ReadOutcome::WrongVersion)
    {
        ConsolePrint(COLOR_RED, "Wrong version of freespacemap.data");
        Clear();
        return false;
    }
    if (outcome == ReadOutcome::Damaged)
    {
        ConsolePrint(COLOR_RED, "FSM: %s is damaged (%s); the free-space map stays empty", kFileName,
                     file.GetError().c_str());
        Clear();
        return false;
    }
    const CGameTime start = gGlobalTimer.GetUniversalTime();
    // Reached just after all records have been read, so a file that turns out damaged halfway does
    // not get this far.
    for (const auto& body : m_bodies)
    {
        // Bodies merged into a compound reach the physics engine through it.
        if ((body->flags & BODY_COMPOUND_MEMBER) == 0)
            body->AddToPhysics();
    }
    ConsolePrint(COLOR_YELLOW, "FSM: %d models added to physics", GetBodyCount());
    FsmLogTiming("FSM: Added to Engine:", start);
    return true;
}

bool CFreeSpaceMap::Load(const char* folder)
{
    // Cleared before the file is opened, so a failed load leaves an empty map and not the previous
    // scene's.
    Clear();
    gFileSystem.RecordFileUse(kFileName, true, nullptr, folder);
    CInputFile file;
    if (!file.Open(kFileName, true, nullptr, folder))
    {
        ConsolePrint(COLOR_RED, "Could not load freespacemap.data");
        return false;
    }
    const int32_t size = file.GetSize();
    // A negative size is raised to 0, because cast to size_t it would ask for an enormous buffer.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    if (size > 0 && !file.Read(bytes.data(), static_cast<uint32_t>(size)))
    {
        ConsolePrint(COLOR_RED, "FSM: %s could not be read; the free-space map stays empty", kFileName);
        return false;
    }
    return Read(bytes.data(), bytes.size());
}

// Any flag but 1 answers false and leaves the current map alone, whereas a failed Load empties it.
bool CFreeSpaceMap::LoadCurrentScene(int32_t flag)
{
    if (flag != 1)
        return false;
    return Load(gSceneLoader.GetCurrentSceneFolder().c_str());
}

bool CFreeSpaceMap::Save(const char* folder) const
{
    // An empty map (never built, or a scene without static geometry) keeps the stored file.
    if (m_bodies.empty())
        return true;
    // The whole map is serialised in memory first, so the file is written in a single call with
    // its final size.
    std::vector<uint8_t> bytes;
    Write(bytes);
    return WriteWholeFileKeepingPrevious(kFileName, folder, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                         "FSM: ");
}

// --- Drawing ----------------------------------------------------------------------------------

void CFreeSpaceMap::Render(int32_t) const
{
    // Bodies given away through ReleaseBodies are no longer in this list and are not drawn from
    // here.
    for (const auto& body : m_bodies)
        body->DebugDraw();
}

// --- Line of sight ----------------------------------------------------------------------------

void CFreeSpaceMap::SetTestBoxOccupantsHook(TestBoxOccupants hook)
{
    // Installing an empty function turns the hook off, and IsLOSTestBox then leaves no occupants
    // out.
    OccupantsHook() = std::move(hook);
}

// A result Type of 0 counts as a clear line. Bit 0 of flags is forced on here, while the other
// line tests pass flags on unchanged.
bool CFreeSpaceMap::IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                          CBaseObject* objectB)
{
    LOSData result;
    return gPhysicsWorld.TestLOS(result, from, to, flags | 1, objectA, objectB).Type == 0;
}

// Answers the full result without judging it, so callers test Type themselves.
LOSData CFreeSpaceMap::DetailedLOS(const CVector3& from, const CVector3& to, int32_t flags,
                                   CBaseObject* objectA, CBaseObject* objectB)
{
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, to, flags, objectA, objectB);
    return result;
}

// Tests the line while ignoring the objects the hook reports for box. Without a box or a hook the
// ignore list stays empty and just object is passed along.
LOSData CFreeSpaceMap::IsLOSTestBox(const CVector3& from, const CVector3& to, int32_t flags,
                                    CTestBoxObject* box, CBaseObject* object)
{
    CDynArray<CBaseObject*> occupants;
    if (box != nullptr && OccupantsHook())
        OccupantsHook()(box, occupants);
    // The collision world knows an object by its collision member, not by the object.
    CDynArray<void*> ignore;
    // Null entries are skipped, as the address of a member cannot be taken through a null object.
    for (CBaseObject* occupant : occupants)
        if (occupant != nullptr)
            ignore.Append(&occupant->collisionProxy);
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, to, flags, object, nullptr, &ignore);
    return result;
}

// Fills result for the caller and also answers whether the line is clear. Mind the argument order:
// object comes before flags, unlike in IsLOS.
bool CFreeSpaceMap::IsLOSWithData(const CVector3& from, const CVector3& to, LOSData& result,
                                  CBaseObject* object, int32_t flags, CBaseObject* objectB)
{
    gPhysicsWorld.TestLOS(result, from, to, flags, object, objectB);
    return result.Type == 0;
}

// The physics world answers this, not the cells of this map, so bodies not yet handed to physics
// by Build or Read cannot be counted on here.
bool CFreeSpaceMap::IsPointBlocked(const CVector3& point, CBaseObject* object, int32_t mask)
{
    return gPhysicsWorld.TestPointBlocked(point, object, mask);
}

// The provider judges the answer alone: the answer was found on the line between the points.
bool CFreeSpaceMap::TestLOSResult(const LOSData& line, const CVector3&, const CVector3&)
{
    return gPhysicsWorld.TestLineBlocked(line);
}
