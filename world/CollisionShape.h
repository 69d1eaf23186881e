// Collision shapes of static models: the shape base CCollisionShape and its kinds, the
// triangle mesh (CTriangleMeshShape), the model's box (CBoundsShape) and the list of oriented
// boxes (CShapeList), with their "freespacemap.data" records; and CCollisionHit, the hit
// record that segment tests fill. Shapes keep the mesh at one tenth of its units.
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CPerfCounter;
class CCollisionFileReader;
class CCollisionFileWriter;
class CMeshGeometry;

// Shape kinds.
constexpr int32_t SHAPE_TRIANGLE_MESH = 1;
constexpr int32_t SHAPE_BOUNDS = 2;
constexpr int32_t SHAPE_LIST = 3;

// Segment-test flag bits.
constexpr int32_t SEGMENT_FIRST_HIT_PER_GROUP = 0x01;
constexpr int32_t SEGMENT_CULL_BACK_FACES = 0x02;
constexpr int32_t SEGMENT_SKIP_TYPE2_A = 0x04;
constexpr int32_t SEGMENT_SOLID_ONLY = 0x10;
constexpr int32_t SEGMENT_THROUGH_GLASS = 0x20;
constexpr int32_t SEGMENT_SKIP_GLASS = 0x80;
constexpr int32_t SEGMENT_WANT_NORMAL = 0x200;
constexpr int32_t SEGMENT_SKIP_MODE_GROUPS = 0x1000;

// Shape flag bit: the geometry holds a group of a special mode.
constexpr int32_t SHAPE_SPECIAL_MODE = 0x8000;

// Times the triangle shapes' segment tests.
extern CPerfCounter gCollisionSegmentCounter;

// What a segment test met; its fields answer those of LOSData.
struct CCollisionHit
{
    CVector3 point{0.0f, 0.0f, 0.0f};
    CVector3 normal{0.0f, 0.0f, 0.0f};
    // In full units.
    float distance = 0.0f;
    // 1 when something was hit; callers clear it before a test.
    int32_t hit = 0;
    int32_t material = 0;
    uint8_t triangleFlags = 0;
    bool glassOnTheWay = false;
    bool hitGlass = false;
    bool wallPathOnTheWay = false;
    CBaseObject* object = nullptr;
};

class CCollisionShape
{
public:
    explicit CCollisionShape(int32_t shapeKind) : kind(shapeKind) {}
    virtual ~CCollisionShape() = default;
    CCollisionShape(const CCollisionShape&) = delete;
    CCollisionShape& operator=(const CCollisionShape&) = delete;

    // Builds the geometry of a model placed by `location`; true only for a triangle mesh
    // holding a group of a special mode.
    virtual bool Build(const Matrix& location, const CMeshGeometry& mesh);
    // from, to and the hit in the shape's own space.
    virtual bool TestSegment(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t flags);
    // The record: kind, id, bounds, then what the kind adds.
    virtual void WriteToFile(CCollisionFileWriter& file) const;
    // The record after its kind.
    virtual bool ReadFromFile(CCollisionFileReader& file);
    virtual void DebugDraw(const Matrix& matrix) const { (void)matrix; }
    virtual int32_t GetMaterial() const { return 0; }
    virtual bool IsMirrored() const { return false; }

    // Copies the box and widens every axis flatter than 1e-6 by 0.1 on each side.
    void SetBounds(const CBoundingBox& box);
    // Constructs an empty shape of a kind; null for an unknown kind.
    static std::unique_ptr<CCollisionShape> Create(int32_t kind);

    // Whether the placement the shape was made for mirrors: the free-space map's build shares
    // shapes by it. -1 for a shape not built there (read from a file): IsMirrored answers.
    bool IsBuiltMirrored() const { return builtMirrored >= 0 ? builtMirrored != 0 : IsMirrored(); }

    int32_t kind;
    int32_t id = -1;
    int32_t flags = 0;
    CBoundingBox bounds;
    int8_t builtMirrored = -1;
};

// One run of triangles with the same collision settings.
struct CTriangleGroup
{
    // Bit 6 of typeFlags: the group's mode is 0, 3 or 6; bit 7: one-sided.
    static constexpr uint8_t kModeBit = 0x40;
    static constexpr uint8_t kOneSided = 0x80;
    static constexpr uint8_t kTypeMask = 0x1f;

    uint8_t GetType() const { return typeFlags & kTypeMask; }
    bool IsGlass() const { return GetType() == 4 || GetType() == 5; }

    uint16_t first = 0;
    uint16_t end = 0;
    uint8_t solid = 1;
    uint8_t typeFlags = 0;
    // -1: the triangle's own material.
    int8_t material = -1;
};

class CTriangleMeshShape : public CCollisionShape
{
public:
    CTriangleMeshShape() : CCollisionShape(SHAPE_TRIANGLE_MESH) {}

    bool Build(const Matrix& location, const CMeshGeometry& mesh) override;
    bool TestSegment(const CVector3& from, const CVector3& to, CCollisionHit& hit, int32_t flags) override;
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    void DebugDraw(const Matrix& matrix) const override;
    int32_t GetMaterial() const override { return groups.GetCount() > 0 ? groups[0].material : 0; }
    bool IsMirrored() const override { return mirrored; }

    CDynArray<CTriangleGroup> groups;
    std::unique_ptr<uint16_t[]> indices;
    std::unique_ptr<uint8_t[]> triangleMaterials;
    std::unique_ptr<CVector3[]> vertices;
    std::unique_ptr<CVector3[]> normals;
    int32_t triangleCount = 0;
    int32_t vertexCount = 0;
    bool mirrored = false;

    // Triangles per block of the block boxes.
    static constexpr int32_t kBlockSize = 16;
    // The box of each run of kBlockSize triangles, made after Build and ReadFromFile: a
    // segment skips the runs its box misses, which leaves its answer as it was.
    std::vector<CBoundingBox> blockBounds;

private:
    void BuildBlockBounds();
};

// A model that collides as its box.
class CBoundsShape : public CCollisionShape
{
public:
    CBoundsShape() : CCollisionShape(SHAPE_BOUNDS) {}
};

// One oriented box of a shape list.
struct CShapeListEntry
{
    CShapeListEntry() : matrix(Matrix::IDENTITY), inverse(Matrix::IDENTITY) {}

    void Set(int32_t entryTag, int32_t entryType, int32_t entryIndex)
    {
        tag = entryTag;
        type = entryType;
        index = entryIndex;
    }
    // Also computes the inverse.
    void SetMatrix(const Matrix& m);
    void SetBounds(const CBoundingBox& box) { bounds = box; }
    const Matrix& GetMatrix() const { return matrix; }
    const CBoundingBox& GetBounds() const { return bounds; }
    void WriteToFile(CCollisionFileWriter& file) const;
    bool ReadFromFile(CCollisionFileReader& file);

    // Bytes of the record.
    static constexpr size_t kRecordSize = 12 + 24 + 64 + 64;

    int32_t tag = 0;
    // 1 and 2 mark wall primitives.
    int32_t type = 0;
    int32_t index = -1;
    CBoundingBox bounds;
    Matrix matrix;
    Matrix inverse;
};

class CShapeList : public CCollisionShape
{
public:
    CShapeList() : CCollisionShape(SHAPE_LIST) {}

    bool Build(const Matrix& location, const CMeshGeometry& mesh) override;
    void WriteToFile(CCollisionFileWriter& file) const override;
    bool ReadFromFile(CCollisionFileReader& file) override;
    // An entry of type 1 or 2.
    bool HasSpecialPrimitives() const;

    std::vector<std::unique_ptr<CShapeListEntry>> entries;
};
