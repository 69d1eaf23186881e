// Collision bodies: placement, boxes, ray tests, debug drawing and the body records of
// "freespacemap.data".
#include "world/CollisionBody.h"

#include "core/Console.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "scene/TemplateManager.h"
#include "world/CollisionFile.h"
#include "world/FreeSpaceMap.h"
#include "world/ModelCollisionBody.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"
#include "world/TerrainTileTemplate.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

// Places static collision geometry in the world and answers ray tests against it: a body joins a
// shared shape to a location matrix, and the inverse matrix carries a segment into the shape's
// space. When a record is read, its kind selects the class in Create(), and that class reads the
// rest, starting with the fields WriteBase() lays out. The inverse and the world box are derived
// from other members, so SetTransform() renews the first and UpdateBounds() has to be called for
// the second. Compounds own and delete their children, while shapes are only pointed to.
constexpr uint32_t kDollRefusesSpecialShapes = 0x10;

const Vector kBlack(0.0f, 0.0f, 0.0f, 1.0f);

} // namespace

// --- CCollisionBody -------------------------------------------------------------------------

CCollisionBody::CCollisionBody(int32_t bodyKind) : kind(bodyKind), proxy(PROXY_BODY, this) {}

CCollisionBody::~CCollisionBody() = default;

CBoundingBox CCollisionBody::GetLocalBox() const
{
    return shape != nullptr ? shape->bounds : CBoundingBox();
}

void CCollisionBody::UpdateBounds()
{
    // Emptied first, or the place the body held before would stay inside the new box.
    worldBox.Reset();
    worldBox.Expand(GetLocalBox(), locationMatrix);
}

// Splits the matrix into position, rotation and scale and rebuilds it from the first two, so the
// size is dropped. The world box is not touched here; call UpdateBounds() afterwards.
void CCollisionBody::SetTransform(const Matrix& location)
{
    Vector position;
    Vector rotation;
    Vector scale;
    location.DecomposeLocationMatrix(position, rotation, scale);
    Matrix rebuilt;
    LoadComplexTransformation(rebuilt, CVector3(position), CVector3(rotation));
    // The rebuilt matrix has lost the sign of the scale along with its size. Negating the third
    // row puts a mirroring back: a scale of (2, 2, -2) ends as (1, 1, -1).
    if (scale.z < 0.0f)
    {
        rebuilt.m[2][0] = -rebuilt.m[2][0];
        rebuilt.m[2][1] = -rebuilt.m[2][1];
        rebuilt.m[2][2] = -rebuilt.m[2][2];
    }
    // The position row is copied from the source, so it stays exactly as given whatever the
    // rebuild made of it.
    rebuilt[3] = location[3];
    locationMatrix = rebuilt;
    // Ray tests use both matrices, one on the way in and one on the way out, so they have to
    // change together.
    inverseMatrix = locationMatrix.InverseMatrix();
}

void CCollisionBody::SetShape(CCollisionShape* newShape)
{
    shape = newShape;
    if (shape != nullptr && (shape->flags & SHAPE_SPECIAL_MODE) != 0)
        flags |= BODY_SPECIAL_SHAPE;
}

bool CCollisionBody::IsCollidableWith(const CBaseObject* object) const
{
    // Without an object or a physics doll there is nothing that could refuse the body, so the
    // answer is yes.
    if ((flags & BODY_SPECIAL_SHAPE) == 0 || object == nullptr || object->physicsDoll == nullptr)
        return true;
    return (object->physicsDoll->flags & kDollRefusesSpecialShapes) == 0;
}

bool CCollisionBody::RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t testFlags)
{
    // Cleared before anything can return, so that a hit left by an earlier test is not taken for
    // one of this body.
    hit.hit = 0;
    if (shape == nullptr)
        return false;
    // Two things must agree for a hit: the shape answers true and it has set hit.hit to 1.
    if (!shape->TestSegment(inverseMatrix.Mult(from), inverseMatrix.Mult(to), hit, testFlags) || hit.hit != 1)
        return false;
    // Null for kinds that link no object, such as terrain tiles and compounds.
    hit.object = GetObject();
    hit.point = locationMatrix.Mult(hit.point * 10.0f);
    hit.normal = locationMatrix.Mult3(hit.normal);
    return true;
}

int32_t CCollisionBody::GetMaterialAt(const CVector3&) const
{
    return shape != nullptr ? shape->GetMaterial() : 0;
}

// The field order here is the file format and must match ReadBase(), except that the kind is
// consumed earlier, by whoever picks the class. After the kind come 4 + 4 + 64 + 4 + 1 = 77 bytes,
// which is kBaseRecordSize; change them together.
void CCollisionBody::WriteBase(CCollisionFileWriter& file) const
{
    file.WriteInt32(kind);
    file.WriteInt32(flags);
    file.WriteInt32(material);
    file.WriteMatrix(locationMatrix);
    // Shapes are shared, so only the key is stored: the id, with -1 for no shape, and the mirrored
    // byte after it.
    file.WriteInt32(shape != nullptr ? shape->id : -1);
    file.WriteUInt8(shape != nullptr && shape->IsMirrored() ? 1 : 0);
}

bool CCollisionBody::ReadBase(CCollisionFileReader& file)
{
    int32_t shapeId = -1;
    uint8_t mirrored = 0;
    // A short record can leave the first fields already overwritten, so a body whose read failed
    // should be dropped, as ReadBody() does.
    if (!file.ReadInt32(flags) || !file.ReadInt32(material) || !file.ReadMatrix(locationMatrix) ||
        !file.ReadInt32(shapeId) || !file.ReadUInt8(mirrored))
        return false;
    // The inverse is not in the record and is worked out again. The world box is not in it either,
    // and this method leaves it alone.
    inverseMatrix = locationMatrix.InverseMatrix();
    shape = nullptr;
    // A negative id is a valid record without a shape. For the others, model bodies search among
    // the list shapes and the remaining kinds among the non-lists.
    return shapeId < 0 || ResolveShape(file, shapeId, mirrored != 0, kind == BODY_MODEL);
}

bool CCollisionBody::ResolveShape(CCollisionFileReader& file, int32_t shapeId, bool mirrored, bool list)
{
    CFreeSpaceMap* map = file.GetMap();
    CCollisionShape* found = map != nullptr ? map->FindShape(shapeId, mirrored, list) : nullptr;
    // A key no shape answers leaves the body without a shape: it then stops nothing.
    if (found == nullptr && map != nullptr)
        ConsolePrint(COLOR_YELLOW, "FSM: a body names shape %d that the file does not hold", shapeId);
    shape = found;
    // True even when no shape was found: the record itself was read whole, so reading can go on
    // with the next one.
    return true;
}

void CCollisionBody::WriteToFile(CCollisionFileWriter& file) const
{
    WriteBase(file);
}

bool CCollisionBody::ReadFromFile(CCollisionFileReader& file)
{
    return ReadBase(file);
}

void CCollisionBody::DrawBox(const Vector& colour) const
{
    const CBoundingBox box = GetLocalBox();
    // A body without a shape has an empty box, which ends here together with boxes out of view.
    if (!box.IsValid() || !box.IsInViewFrustumTransformed(locationMatrix))
        return;
    CMeshDataPool::DrawSolidBox(box, colour, locationMatrix);
    CMeshDataPool::DrawWireBox(box, kBlack, locationMatrix, 1.0f);
}

// Kinds 2 and 4 have no class, so they give null like any other unknown number. A new kind needs a
// case here before its records can be read.
std::unique_ptr<CCollisionBody> CCollisionBody::Create(int32_t bodyKind)
{
    switch (bodyKind)
    {
    case BODY_BOX:
        return std::make_unique<CBoxCollisionBody>();
    case BODY_MESH:
        return std::make_unique<CMeshCollisionBody>();
    case BODY_TERRAIN_TILE:
        return std::make_unique<CTerrainTileCollisionBody>();
    case BODY_MODEL:
        return std::make_unique<CModelCollisionBody>();
    case BODY_COMPOUND:
        return std::make_unique<CCompoundCollisionBody>();
    case BODY_PATH_WALL:
        return std::make_unique<CPathWallCollisionBody>();
    default:
        return nullptr;
    }
}

std::unique_ptr<CCollisionBody> CCollisionBody::ReadRecord(CCollisionFileReader& file, int32_t depth)
{
    int32_t bodyKind = 0;
    if (!file.ReadInt32(bodyKind))
        return nullptr;
    // The kind has been consumed by now, which is why the ReadFromFile() methods start at the
    // flags.
    return ReadBody(file, bodyKind, depth);
}

std::unique_ptr<CCollisionBody> CCollisionBody::ReadBody(CCollisionFileReader& file, int32_t bodyKind,
                                                         int32_t depth)
{
    std::unique_ptr<CCollisionBody> body = Create(bodyKind);
    if (body == nullptr)
    {
        file.Fail("unknown body kind " + std::to_string(bodyKind));
        return nullptr;
    }
    // Depths 0 to 7 are accepted and 8 is refused, before any byte of the compound's record is
    // read.
    if (bodyKind == BODY_COMPOUND && depth >= CCompoundCollisionBody::kMaxDepth)
    {
        file.Fail("compound bodies nested too deep");
        return nullptr;
    }
    auto* compound = dynamic_cast<CCompoundCollisionBody*>(body.get());
    const bool read = compound != nullptr ? compound->ReadChildren(file) : body->ReadFromFile(file);
    // The half-read body is freed here by its unique_ptr; the reader keeps the reason.
    if (!read)
        return nullptr;
    return body;
}

// --- CBoxCollisionBody ----------------------------------------------------------------------

void CBoxCollisionBody::GetCenterMatrix(Matrix& out) const
{
    // Taken from the middle of the box, which need not be the body's origin; mesh bodies answer
    // their plain location matrix instead.
    const CVector3 centre = GetLocalBox().GetCenter();
    out = locationMatrix * LoadTranslation(centre.x, centre.y, centre.z);
}

void CBoxCollisionBody::DebugDraw() const
{
    DrawBox(Vector(0.5f, 0.5f, 0.5f, 1.0f));
}

void CBoxCollisionBody::WriteToFile(CCollisionFileWriter& file) const
{
    WriteBase(file);
    const CBaseObject* target = object.GetTarget();
    // The link is stored as an object id, -1 for none, and looked up again when the record is
    // read.
    file.WriteInt32(target != nullptr ? target->GetID() : -1);
}

bool CBoxCollisionBody::ReadFromFile(CCollisionFileReader& file)
{
    int32_t objectId = -1;
    if (!ReadBase(file) || !file.ReadInt32(objectId))
        return false;
    // The lookup happens at once, so the object has to be known to the object manager already;
    // otherwise the body stays unlinked.
    if (objectId >= 0)
        SetObject(objectId);
    return true;
}

void CBoxCollisionBody::SetObject(int32_t objectId)
{
    CBaseObject* found = gObjectManager != nullptr ? gObjectManager->FindObjectByID(objectId) : nullptr;
    // Also covers the case where nothing was found and nothing is linked.
    if (found == object.GetTarget())
        return;
    // The old link goes even when no new object was found, so an unknown id unlinks the body.
    object.Detach();
    if (found != nullptr)
        object.Attach(found);
}

// --- CMeshCollisionBody ---------------------------------------------------------------------

void CMeshCollisionBody::DebugDraw() const
{
    const CBoundingBox box = GetLocalBox();
    if (!box.IsValid() || !box.IsInViewFrustumTransformed(locationMatrix))
        return;
    CMeshDataPool::DrawWireBox(box, kBlack, locationMatrix, 1.0f);
    if (shape != nullptr)
        shape->DebugDraw(locationMatrix);
}

// --- CTerrainTileCollisionBody --------------------------------------------------------------

void CTerrainTileCollisionBody::DebugDraw() const
{
    CTerrainTile* tile = gObjectManager != nullptr ? SceneTerrain().GetTile(tileColumn, tileRow) : nullptr;
    if (tile == nullptr)
        return;
    tile->Render(8);
    tile->Render(2);
}

void CTerrainTileCollisionBody::WriteToFile(CCollisionFileWriter& file) const
{
    WriteBase(file);
    file.WriteInt32(tileColumn);
    file.WriteInt32(tileRow);
    file.WriteBox(box);
}

bool CTerrainTileCollisionBody::ReadFromFile(CCollisionFileReader& file)
{
    if (!ReadBase(file) || !file.ReadInt32(tileColumn) || !file.ReadInt32(tileRow) || !file.ReadBox(box))
        return false;
    // These indices are later passed to GetTile(), so a tile outside the map fails the whole
    // record here.
    if (tileColumn < 0 || tileColumn >= CTerrain::kTilesPerSide || tileRow < 0 ||
        tileRow >= CTerrain::kTilesPerSide)
        return file.Fail("terrain tile body outside the map");
    return true;
}

int32_t CTerrainTileCollisionBody::GetMaterialAt(const CVector3& point) const
{
    // The point is counted in cells from the world's origin, and the remainder is the cell within
    // a tile: with 16 cells a side, a point 37.5 cells along falls in cell 37 % 16 = 5. The tile
    // itself is the body's own and is not derived from the point. A negative remainder is turned
    // into material 0 by GetCellMaterial().
    const int32_t column = static_cast<int32_t>(point.x / gTerrainCellSize) % CTerrainTile::kCellsPerSide;
    const int32_t row = static_cast<int32_t>(point.z / gTerrainCellSize) % CTerrainTile::kCellsPerSide;
    return GetCellMaterial(column, row);
}

int32_t CTerrainTileCollisionBody::GetCellMaterial(int32_t column, int32_t row) const
{
    if (column < 0 || column >= CTerrainTile::kCellsPerSide || row < 0 || row >= CTerrainTile::kCellsPerSide)
        return 0;
    const CTerrainTile* tile =
        gObjectManager != nullptr ? SceneTerrain().GetTile(tileColumn, tileRow) : nullptr;
    if (tile == nullptr || gTemplateManager == nullptr)
        return 0;
    // The material comes from the template of the cell's layer 0; a template of another class
    // counts as no material.
    const auto* tileTemplate = dynamic_cast<const CTerrainTileTemplate*>(
        gTemplateManager->GetTemplate(tile->GetCell(column, row).layer0Template));
    return tileTemplate != nullptr ? tileTemplate->TileMaterial : 0;
}

// --- CCompoundCollisionBody -----------------------------------------------------------------

CCompoundCollisionBody::~CCompoundCollisionBody()
{
    // Has to be done in this destructor: by the time the base destructor runs, ReleaseChildren()
    // would resolve to the empty base version.
    ReleaseChildren();
}

void CCompoundCollisionBody::ReleaseChildren()
{
    for (CCollisionBody* child : children)
        delete child;
    // The list is emptied along with the deletes, so a second call finds nothing to delete.
    children.RemoveAll();
}

void CCompoundCollisionBody::GetCenterMatrix(Matrix& out) const
{
    const CVector3 centre = box.GetCenter();
    out = locationMatrix * LoadTranslation(centre.x, centre.y, centre.z);
}

void CCompoundCollisionBody::DebugDraw() const
{
    DrawBox(Vector(0.7f, 0.5f, 0.2f, 1.0f));
}

// A body already in the list is not added twice, since ReleaseChildren() would then delete it
// twice. Mind the two meanings of the result: with three children, adding a new one gives 4,
// although its index is 3, while adding the first one again gives 0.
int32_t CCompoundCollisionBody::AddChild(CCollisionBody* child)
{
    const int32_t found = children.Find(child);
    if (found >= 0)
        return found;
    children.Append(child);
    return children.GetCount();
}

void CCompoundCollisionBody::WriteToFile(CCollisionFileWriter& file) const
{
    WriteBase(file);
    file.WriteBox(box);
    file.WriteInt32(children.GetCount());
    for (const CCollisionBody* child : children)
        child->WriteToFile(file);
}

bool CCompoundCollisionBody::ReadFromFile(CCollisionFileReader& file)
{
    return ReadChildren(file);
}

bool CCompoundCollisionBody::ReadChildren(CCollisionFileReader& file)
{
    int32_t count = 0;
    // The count is checked against the bytes left before room is reserved. A child takes at least
    // 4 + 77 = 81 bytes, so with 800 bytes left a count of 10 is refused and 9 passes.
    if (!ReadBase(file) || !file.ReadBox(box) || !file.ReadCount(count, 4 + kBaseRecordSize, "child"))
        return false;
    // Reading replaces the children, it does not add to them.
    ReleaseChildren();
    children.Reserve(count);
    for (int32_t i = 0; i < count; ++i)
    {
        // Compounds merge box bodies: every child is read as one, whatever kind its record
        // names (a mesh body's record is the same; nothing else is ever merged).
        int32_t childKind = 0;
        if (!file.ReadInt32(childKind))
            return false;
        auto child = std::make_unique<CBoxCollisionBody>();
        if (!child->ReadFromFile(file))
            return false;
        // Derived before the child is handed to the map's grid, because the record carries no
        // world box.
        child->UpdateBounds();
        if (CFreeSpaceMap* map = file.GetMap())
            map->AddBodyToCells(child.get());
        // From here on the compound owns the child; until this line an early return frees it.
        AddChild(child.release());
    }
    return true;
}

bool CCompoundCollisionBody::RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit,
                                     int32_t testFlags)
{
    struct Crossing
    {
        float distance;
        CCollisionBody* child;
    };
    // Up to 16 children need no allocation. Each child adds at most one crossing, so room for the
    // child count is enough.
    Crossing stackRoom[16];
    std::vector<Crossing> heapRoom;
    Crossing* crossings = stackRoom;
    if (children.GetCount() > 16)
    {
        heapRoom.resize(static_cast<size_t>(children.GetCount()));
        crossings = heapRoom.data();
    }
    int32_t count = 0;
    const CVector3 start = from * 10.0f;
    const CVector3 end = to * 10.0f;
    for (CCollisionBody* child : children)
    {
        const CVector3 localStart = child->inverseMatrix.Mult(start);
        const CVector3 localDelta = child->inverseMatrix.Mult(end) - localStart;
        float tNear = 0.0f;
        float tFar = 0.0f;
        // The delta spans the whole segment, so an entry at 1 is its far end and boxes entered
        // beyond it are left out.
        if (child->GetLocalBox().IntersectRay(localStart, localDelta, tNear, tFar) && tNear <= 1.0f)
            crossings[count++] = Crossing{tNear * localDelta.length(), child};
    }
    if (count > 1)
        std::sort(crossings, crossings + count,
                  [](const Crossing& a, const Crossing& b) { return a.distance < b.distance; });
    for (int32_t i = 0; i < count; ++i)
    {
        // Boxes only choose the candidates and their order; the child's own test decides. If no
        // child is tried, hit is left unwritten, so callers must go by the returned value.
        if (crossings[i].child->RayTest(from, to, hit, testFlags))
            return true;
    }
    return false;
}

// --- CPathWallCollisionBody -----------------------------------------------------------------

void CPathWallCollisionBody::WriteToFile(CCollisionFileWriter& file) const
{
    // No object id follows the base record, unlike in the box body this class derives from, so the
    // reader must not expect one.
    WriteBase(file);
    file.WriteBox(box);
}

bool CPathWallCollisionBody::ReadFromFile(CCollisionFileReader& file)
{
    return ReadBase(file) && file.ReadBox(box);
}

bool CPathWallCollisionBody::RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit,
                                     int32_t testFlags)
{
    const bool answer = CCollisionBody::RayTest(from, to, hit, testFlags);
    // Set whether or not the shape was hit, and after the base test, which does not clear it.
    hit.wallPathOnTheWay = true;
    return answer;
}
