// CFreeSpaceMap: the shape cache, the bodies and their grid, "freespacemap.data", the rebuild
// at game begin, line of sight and the debug drawing.
#include "world/FreeSpaceMap.h"

#include "core/Console.h"
#include "core/DynArray.h"
#include "core/GlobalTimer.h"
#include "files/FileSystem.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "scene/ObjectManager.h"
#include "scene/PathTemplate.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "world/CollisionBody.h"
#include "world/CollisionFile.h"
#include "world/CollisionQuery.h"
#include "world/CollisionShape.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/PhysicsWorld.h"
#include "world/Terrain.h"

#include <algorithm>

namespace
{

CFreeSpaceMap::TestBoxOccupants& OccupantsHook()
{
    static CFreeSpaceMap::TestBoxOccupants hook;
    return hook;
}

// The cell (column x 64 + row) of a world position.
size_t FsmCellOf(const CVector3& point)
{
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

CFreeSpaceMap::CFreeSpaceMap() : m_cells(static_cast<size_t>(kCellsPerSide * kCellsPerSide)) {}

CFreeSpaceMap::~CFreeSpaceMap()
{
    Clear();
    // A script may still hold the map (the manager's "fsmap"): it must not reach it now.
    gLua.RemoveMate(this, "CFreeSpaceMap");
}

CFreeSpaceMap::CFreeSpaceMap(const CFreeSpaceMap& other) : CFreeSpaceMap()
{
    *this = other;
}

CFreeSpaceMap& CFreeSpaceMap::operator=(const CFreeSpaceMap& other)
{
    if (this == &other)
        return *this;
    std::vector<uint8_t> bytes;
    other.Write(bytes);
    Clear();
    CCollisionFileReader reader(bytes.data(), bytes.size(), this);
    if (ReadRecords(reader, false) != ReadOutcome::Loaded)
        Clear();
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
    m_shapeIndex.clear();
    m_shapes.clear();
    renumberCount = 0;
}

void CFreeSpaceMap::RenumberObjectReferences(int32_t, int32_t)
{
    // Bodies hold their objects through self-clearing links, which ids do not change.
    ++renumberCount;
}

int32_t CFreeSpaceMap::Build(int32_t kind, int32_t, int32_t)
{
    if (kind != 1)
        return 0;
    Clear();
    // The scene's static models are not turned into bodies in this build; the walls of
    // the paths are.
    AddPathWalls();
    int32_t added = 0;
    for (const auto& body : m_bodies)
    {
        if ((body->flags & BODY_COMPOUND_MEMBER) == 0)
        {
            body->AddToPhysics();
            ++added;
        }
    }
    ConsolePrint(COLOR_YELLOW, "FSM: %d models added to physics", added);
    return added;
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

int32_t CFreeSpaceMap::AddPathWall(CPathObject& path)
{
    int32_t wallFlags = 0;
    if (path.Is_Band)
        wallFlags |= BODY_BAND;
    if (!path.Collides_With_Characters)
        wallFlags |= BODY_PATH_WALL_OFF_1;
    if (!path.Collides_With_Dynamic)
        wallFlags |= BODY_UNTOUCHABLE;
    if (!path.Collides_With_Camera)
        wallFlags |= BODY_SENSORS_IGNORE;
    const CVector3 up(0.0f, 1.0f, 0.0f);
    const auto worldPosition = [](const CBaseObject* object)
    {
        const Vector& row = object->renderMatrix[3];
        return CVector3(row.x, row.y, row.z);
    };

    CFlagObject* first = path.GetFirstFlag();
    int32_t added = 0;
    // A looped path leads back to its first flag; the walk ends there, and never takes more
    // steps than the path has children.
    int32_t steps = 0;
    for (const CBaseObject* child = path.objfirst; child; child = child->next)
        ++steps;
    for (CFlagObject* flag = first; flag != nullptr && steps-- > 0;)
    {
        CFlagObject* next = flag->GetNextFlag();
        if (next == nullptr)
            break;
        const CVector3 from = worldPosition(flag);
        const CVector3 to = worldPosition(next);
        const CVector3 along = to - from;
        const float length = along.length();
        if (length > 1e-4f)
        {
            // Local z runs along the segment, y up the wall, x across it.
            const CVector3 zAxis = along * (1.0f / length);
            CVector3 xAxis = up.cross(zAxis);
            xAxis = xAxis.length() > 1e-6f ? xAxis.normalized() : CVector3(1.0f, 0.0f, 0.0f);
            const CVector3 yAxis = zAxis.cross(xAxis);
            const CVector3 centre = (from + to) * 0.5f + yAxis * (path.Path_height * 0.5f);
            const Matrix placement(Vector(xAxis, 0.0f), Vector(yAxis, 0.0f), Vector(zAxis, 0.0f),
                                   Vector(centre, 1.0f));
            const CVector3 half(path.Path_width * 0.5f, path.Path_height * 0.5f, length * 0.5f);
            auto wall = std::make_unique<CPathWallCollisionBody>();
            wall->SetBox(CBoundingBox(-half, half));
            wall->AddFlags(wallFlags);
            wall->SetTransform(placement);
            wall->SetObject(path.GetID());
            AddBody(std::move(wall));
            ++added;
        }
        if (next == first)
            break;
        flag = next;
    }
    return added;
}

// --- Shapes and bodies ------------------------------------------------------------------------

CCollisionShape* CFreeSpaceMap::AddShape(std::unique_ptr<CCollisionShape> shape)
{
    if (shape == nullptr)
        return nullptr;
    CCollisionShape* added = shape.get();
    m_shapeIndex.emplace(ShapeKey(added->id, added->IsMirrored(), added->kind == SHAPE_LIST), added);
    m_shapes.push_back(std::move(shape));
    return added;
}

uint64_t CFreeSpaceMap::ShapeKey(int32_t id, bool mirrored, bool list)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(id)) << 2) | (mirrored ? 2u : 0u) | (list ? 1u : 0u);
}

CCollisionShape* CFreeSpaceMap::FindShape(int32_t id, bool mirrored, bool list) const
{
    const auto found = m_shapeIndex.find(ShapeKey(id, mirrored, list));
    return found != m_shapeIndex.end() ? found->second : nullptr;
}

CCollisionShape* CFreeSpaceMap::FindCollisionShape(const CCollisionBody* body, int32_t id, bool mirrored,
                                                   bool anyKind) const
{
    const bool list = body != nullptr && body->kind == BODY_MODEL && !anyKind;
    return FindShape(id, mirrored, list);
}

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
    const float scaled = coordinate / gTerrainTileSize;
    // Negative quotients (and a quotient that is not a number) go to the first cell.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= static_cast<float>(kCellsPerSide))
        return kCellsPerSide - 1;
    return static_cast<int32_t>(scaled);
}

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
    for (int32_t i = 0; i < 8; ++i)
        points[i] = placement.Mult(corners[i]);
    const CVector3 centre = placement.Mult(box.GetCenter());
    points[8] = centre;
    for (int32_t i = 0; i < 8; ++i)
        points[9 + i] = (centre + points[i]) * 0.5f;

    size_t previous = FsmCellOf(points[0]);
    body->proxy.cell = static_cast<int16_t>(previous);
    m_cells[previous].Append(&body->proxy);
    for (int32_t i = 1; i < 17; ++i)
    {
        const size_t cell = FsmCellOf(points[i]);
        if (cell != previous)
            m_cells[cell].Append(&body->proxy);
        previous = cell;
    }
}

const CDynArray<CCollisionProxy*>& CFreeSpaceMap::GetCell(int32_t column, int32_t row) const
{
    static const CDynArray<CCollisionProxy*> none;
    if (column < 0 || column >= kCellsPerSide || row < 0 || row >= kCellsPerSide)
        return none;
    return m_cells[static_cast<size_t>(column * kCellsPerSide + row)];
}

void CFreeSpaceMap::CollectProxies(const CBoundingBox& box, CProxyList& out) const
{
    if (!box.IsValid())
        return;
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
    CCollisionFileWriter file(out);
    file.WriteBytes(kFileText, kFileTextLength);
    file.WriteInt32(kFileVersion);
    for (const auto& shape : m_shapes)
        shape->WriteToFile(file);
    file.WriteInt32(kListEnd);
    for (const auto& body : m_bodies)
        body->WriteToFile(file);
    file.WriteInt32(kListEnd);
}

namespace
{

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
    if (file.Remaining() < 4)
    {
        ConsolePrint(COLOR_YELLOW, "FSM: %s ends inside its %s list", CFreeSpaceMap::kFileName, list);
        return FsmListWord::NoData;
    }
    file.ReadInt32(kind);
    return kind == CFreeSpaceMap::kListEnd ? FsmListWord::End : FsmListWord::Kind;
}

} // namespace

CFreeSpaceMap::ReadOutcome CFreeSpaceMap::ReadRecords(CCollisionFileReader& file, bool timed)
{
    // The text is matched as far as it goes: files written before it was added begin with
    // the version.
    for (size_t i = 0; i < kFileTextLength; ++i)
    {
        uint8_t character = 0;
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
        if (!shape->ReadFromFile(file))
            return ReadOutcome::Damaged;
        AddShape(std::move(shape));
    }
    if (timed)
        FsmLogTiming("FSM: Templates loaded: ", start);

    start = gGlobalTimer.GetUniversalTime();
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
    Clear();
    gFileSystem.RecordFileUse(kFileName, false, nullptr, folder);
    CInputFile file;
    if (!file.Open(kFileName, true, nullptr, folder))
    {
        ConsolePrint(COLOR_RED, "Could not load freespacemap.data");
        return false;
    }
    const int32_t size = file.GetSize();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    if (size > 0 && !file.Read(bytes.data(), static_cast<uint32_t>(size)))
    {
        ConsolePrint(COLOR_RED, "FSM: %s could not be read; the free-space map stays empty", kFileName);
        return false;
    }
    return Read(bytes.data(), bytes.size());
}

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
    std::vector<uint8_t> bytes;
    Write(bytes);
    COutputFile file;
    const bool written = file.Open(kFileName, true, nullptr, folder) &&
                         file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) && file.Close();
    if (!written)
        ConsolePrint(COLOR_RED, "FSM: %s could not be written; the previous file is kept", kFileName);
    return written;
}

// --- Drawing ----------------------------------------------------------------------------------

void CFreeSpaceMap::Render(int32_t) const
{
    for (const auto& body : m_bodies)
        body->DebugDraw();
}

// --- Line of sight ----------------------------------------------------------------------------

void CFreeSpaceMap::SetTestBoxOccupantsHook(TestBoxOccupants hook)
{
    OccupantsHook() = std::move(hook);
}

bool CFreeSpaceMap::IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                          CBaseObject* objectB)
{
    LOSData result;
    return gPhysicsWorld.TestLOS(result, from, to, flags | 1, objectA, objectB).Type == 0;
}

LOSData CFreeSpaceMap::DetailedLOS(const CVector3& from, const CVector3& to, int32_t flags,
                                   CBaseObject* objectA, CBaseObject* objectB)
{
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, to, flags, objectA, objectB);
    return result;
}

LOSData CFreeSpaceMap::IsLOSTestBox(const CVector3& from, const CVector3& to, int32_t flags,
                                    CTestBoxObject* box, CBaseObject* object)
{
    CDynArray<CBaseObject*> occupants;
    if (box != nullptr && OccupantsHook())
        OccupantsHook()(box, occupants);
    CDynArray<void*> ignore;
    for (CBaseObject* occupant : occupants)
        ignore.Append(occupant);
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, to, flags, object, nullptr, &ignore);
    return result;
}

bool CFreeSpaceMap::IsLOSWithData(const CVector3& from, const CVector3& to, LOSData& result,
                                  CBaseObject* object, int32_t flags)
{
    gPhysicsWorld.TestLOS(result, from, to, flags, object, nullptr);
    return result.Type == 0;
}

bool CFreeSpaceMap::IsPointBlocked(const CVector3& point, CBaseObject* object, int32_t mask)
{
    return gPhysicsWorld.TestPointBlocked(point, object, mask);
}

bool CFreeSpaceMap::IsLineBlocked(const LOSData& line)
{
    return gPhysicsWorld.TestLineBlocked(line);
}
