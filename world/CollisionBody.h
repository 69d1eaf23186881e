// CCollisionBody: a piece of static collision geometry placed in the world (a location matrix
// and its inverse, a world box, flags from the model template's physics attributes, a
// material and a shared shape), with its kinds: box (0), mesh (1), terrain tile (3),
// compound (6) and path wall (7); the model body (5) is in world/ModelCollisionBody.h.
// Bodies answer ray tests, report boxes and materials, draw themselves for debugging and
// read and write their "freespacemap.data" records.
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/Matrix.h"
#include "scene/CollisionProxy.h"
#include "scene/ObjectLink.h"
#include "world/CollisionShape.h"

#include <cstdint>
#include <memory>

class CBaseObject;
class CCollisionFileReader;
class CCollisionFileWriter;

// Body kinds.
constexpr int32_t BODY_BOX = 0;
constexpr int32_t BODY_MESH = 1;
constexpr int32_t BODY_TERRAIN_TILE = 3;
constexpr int32_t BODY_MODEL = 5;
constexpr int32_t BODY_COMPOUND = 6;
constexpr int32_t BODY_PATH_WALL = 7;

// Body flag bits.
constexpr int32_t BODY_SMALL_WALL = 0x1;
constexpr int32_t BODY_WALL = 0x4;
constexpr int32_t BODY_BAND = 0x10;
constexpr int32_t BODY_SPECIAL_FOR_CHARACTER = 0x20;
constexpr int32_t BODY_PATH_WALL_OFF_1 = 0x100;
constexpr int32_t BODY_UNTOUCHABLE = 0x200;
constexpr int32_t BODY_SENSORS_IGNORE = 0x400;
constexpr int32_t BODY_LOS_ONLY = 0x800;
constexpr int32_t BODY_WALKABLE_4 = 0x1000;
constexpr int32_t BODY_COMPOUND_MEMBER = 0x2000;
constexpr int32_t BODY_NO_OBJECTS = 0x4000;
constexpr int32_t BODY_SPECIAL_SHAPE = 0x8000;

class CCollisionBody
{
public:
    explicit CCollisionBody(int32_t bodyKind);
    virtual ~CCollisionBody();
    CCollisionBody(const CCollisionBody&) = delete;
    CCollisionBody& operator=(const CCollisionBody&) = delete;

    // Compound bodies delete their children.
    virtual void ReleaseChildren() {}
    virtual void GetCenterMatrix(Matrix& out) const { out = Matrix::IDENTITY; }
    // A yes/no property of the kind (false for mesh and path-wall bodies); nothing reads it.
    virtual bool IsBoxLike() const { return true; }
    // A scalar of the kind (0.5, 0 for model bodies); nothing reads it.
    virtual float GetContactScale() const { return 0.5f; }
    // The shape's bounds (empty without shape); terrain, compound and path-wall bodies
    // answer their own box.
    virtual CBoundingBox GetLocalBox() const;
    // World box = the local box transformed by the location matrix.
    virtual void UpdateBounds();
    virtual void DebugDraw() const {}
    // Hands the body to the physics engine. None runs: the body only notes that it was
    // handed over (inPhysicsWorld).
    virtual void AddToPhysics() { inPhysicsWorld = true; }
    // The whole record, beginning with the kind.
    virtual void WriteToFile(CCollisionFileWriter& file) const;
    // The record after its kind.
    virtual bool ReadFromFile(CCollisionFileReader& file);
    virtual CBaseObject* GetObject() const { return nullptr; }
    // Links the object with that id (kinds 0, 1, 5 and 7); a missing object unlinks.
    virtual void SetObject(int32_t objectId) { (void)objectId; }
    // from and to in world space; the hit's point and normal come back in world space.
    virtual bool RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t flags);
    virtual int32_t GetMaterialAt(const CVector3& point) const;

    // Stores the matrix without its scale (a mirroring kept in the third row) and its inverse.
    void SetTransform(const Matrix& location);
    void AddFlags(int32_t bits) { flags |= bits; }
    // A shape with its flag bit 15 gives the body flag 0x8000.
    void SetShape(CCollisionShape* newShape);
    // Compound, path-wall and terrain-tile bodies keep the box as their own.
    virtual void SetBox(const CBoundingBox& box) { (void)box; }
    // False only for a body with flag 0x8000 and an object whose physics doll has flag 0x10.
    bool IsCollidableWith(const CBaseObject* object) const;
    int32_t GetKind() const { return kind; }

    // Constructs an empty body of a kind; null for an unknown kind.
    static std::unique_ptr<CCollisionBody> Create(int32_t kind);
    // Reads a whole record (kind first), constructing the kind it names; null on a failure,
    // which the reader keeps. `depth` bounds nested compounds.
    static std::unique_ptr<CCollisionBody> ReadRecord(CCollisionFileReader& file, int32_t depth = 0);
    // The same after the kind was read.
    static std::unique_ptr<CCollisionBody> ReadBody(CCollisionFileReader& file, int32_t bodyKind,
                                                    int32_t depth);

    // Bytes of the base record after the kind.
    static constexpr size_t kBaseRecordSize = 4 + 4 + 64 + 4 + 1;

    CCollisionShape* shape = nullptr;
    int32_t kind;
    int32_t flags = 0;
    int32_t material = 0;
    CBoundingBox worldBox;
    Matrix locationMatrix = Matrix::IDENTITY;
    Matrix inverseMatrix = Matrix::IDENTITY;
    CCollisionProxy proxy;
    // Set once the body was handed to the physics engine.
    bool inPhysicsWorld = false;

protected:
    // The base record's writer and reader.
    void WriteBase(CCollisionFileWriter& file) const;
    bool ReadBase(CCollisionFileReader& file);
    // The shape named by a record: found in the reader's map among lists or non-lists; none
    // (logged) when no shape answers the key.
    bool ResolveShape(CCollisionFileReader& file, int32_t shapeId, bool mirrored, bool list);
    // The box drawing shared by box, compound and path-wall bodies.
    void DrawBox(const Vector& colour) const;
};

// A static model collided as its box (Collision_Type 1 or a "ForceStaticBBox" class).
class CBoxCollisionBody : public CCollisionBody
{
public:
    CBoxCollisionBody() : CBoxCollisionBody(BODY_BOX) {}

    void GetCenterMatrix(Matrix& out) const override;
    void DebugDraw() const override;
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    CBaseObject* GetObject() const override { return object.GetTarget(); }
    void SetObject(int32_t objectId) override;

    // Clears itself when the object is deleted.
    CObjectPointer object;

protected:
    explicit CBoxCollisionBody(int32_t bodyKind) : CCollisionBody(bodyKind) {}
};

// A static model collided by its triangles (Collision_Type 2 or 3).
class CMeshCollisionBody : public CBoxCollisionBody
{
public:
    CMeshCollisionBody() : CBoxCollisionBody(BODY_MESH) {}

    void GetCenterMatrix(Matrix& out) const override { out = locationMatrix; }
    bool IsBoxLike() const override { return false; }
    void DebugDraw() const override;
};

// One terrain tile; it has no shape, so rays pass it.
class CTerrainTileCollisionBody : public CCollisionBody
{
public:
    CTerrainTileCollisionBody() : CCollisionBody(BODY_TERRAIN_TILE) {}

    CBoundingBox GetLocalBox() const override { return box; }
    void DebugDraw() const override;
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    // The material of the terrain cell under the point (0 when none).
    int32_t GetMaterialAt(const CVector3& point) const override;
    // The material of a cell of the body's tile; 0 outside 0..15 or without a tile.
    int32_t GetCellMaterial(int32_t column, int32_t row) const;
    void SetBox(const CBoundingBox& newBox) override { box = newBox; }

    int32_t tileColumn = 0;
    int32_t tileRow = 0;
    CBoundingBox box;
};

// A group of static models made one body by the model optimiser.
class CCompoundCollisionBody : public CCollisionBody
{
public:
    CCompoundCollisionBody() : CCollisionBody(BODY_COMPOUND) {}
    ~CCompoundCollisionBody() override;

    void ReleaseChildren() override;
    void GetCenterMatrix(Matrix& out) const override;
    CBoundingBox GetLocalBox() const override { return box; }
    void DebugDraw() const override;
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    // The children whose boxes the segment crosses, nearest first; the first that is hit answers.
    bool RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t flags) override;
    void SetBox(const CBoundingBox& newBox) override { box = newBox; }

    // The record after its kind; each child is read as a box body (whatever kind its record
    // names), registered in the reader's map's grid and added unless already a child.
    bool ReadChildren(CCollisionFileReader& file);
    // Takes ownership. The index of the child when it is already one, else the new count.
    int32_t AddChild(CCollisionBody* child);
    int32_t GetChildCount() const { return children.GetCount(); }
    CCollisionBody* GetChild(int32_t i) const { return children[i]; }

    CBoundingBox box;
    CDynArray<CCollisionBody*> children;

    // The depth of nested compounds a record may hold.
    static constexpr int32_t kMaxDepth = 8;
};

// The wall between two consecutive flags of a path.
class CPathWallCollisionBody : public CBoxCollisionBody
{
public:
    CPathWallCollisionBody() : CBoxCollisionBody(BODY_PATH_WALL) {}

    bool IsBoxLike() const override { return false; }
    CBoundingBox GetLocalBox() const override { return box; }
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    // As the base, noting that the segment met a path wall.
    bool RayTest(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t flags) override;
    void SetBox(const CBoundingBox& newBox) override { box = newBox; }

    CBoundingBox box;
};
