// CFreeSpaceMap: the editor's map of free space in the scene, held by the object manager:
// the cache of collision shapes keyed by (model template number, mirrored), the top-level
// collision bodies of the static models, terrain tiles and path walls, the grid of cells
// the bodies are registered in, and the file "freespacemap.data" that stores shapes and
// bodies. It also passes line-of-sight questions on to the physics world.
#pragma once

#include "core/DynArray.h"
#include "world/CollisionProxy.h"
#include "world/LOSData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CBaseObject;
class CBoundingBox;
class CCollisionBody;
class CCollisionShape;
class CPathObject;
class CTestBoxObject;
class CVector3;

class CFreeSpaceMap
{
public:
    // The file's leading number and the number that ends each record list.
    static constexpr int32_t kFileMagic = 86;
    static constexpr int32_t kListEnd = 99;
    static constexpr const char* kFileName = "freespacemap.data";
    // Cells per side of the grid: one per terrain tile.
    static constexpr int32_t kCellsPerSide = 64;

    CFreeSpaceMap();
    ~CFreeSpaceMap();
    // Copies another map's content through its file form (shapes shared by its bodies
    // stay shared in the copy; object links are found again by id).
    CFreeSpaceMap(const CFreeSpaceMap& other);
    CFreeSpaceMap& operator=(const CFreeSpaceMap& other);

    // Forgets every shape, body and cell entry.
    void Clear();
    // Kind 1 rebuilds the map from the scene's static models and logs how many joined the
    // physics side; any other kind does nothing. Returns the models added.
    int32_t Build(int32_t kind, int32_t first, int32_t second);
    // The wall bodies of every path on the manager's Paths list whose template has
    // Wall_path and that is not an AI-only wall path (IsWallPath). Returns the bodies added.
    int32_t AddPathWalls();
    // One wall body per pair of consecutive flags (the last and the first of a looped path
    // included): a box as wide as Path_width, as high as Path_height standing on the
    // segment, and as long as the segment; flags at one point make none. The body links
    // the path and carries 0x10 for Is_Band and 0x100, 0x200, 0x400 for each of
    // Collides_With_Characters, _Dynamic and _Camera that is off.
    int32_t AddPathWall(CPathObject& path);
    // After the object ids were renumbered; (-1, -1) renumbers every reference.
    void RenumberObjectReferences(int32_t oldId, int32_t newId);

    // --- Shapes and bodies
    // Takes ownership; the cache key is the shape's (id, mirrored).
    CCollisionShape* AddShape(std::unique_ptr<CCollisionShape> shape);
    // The cached shape with that id and mirrored flag: a shape list when `list`, else one
    // that is not a list; null when none.
    CCollisionShape* FindShape(int32_t id, bool mirrored, bool list) const;
    // A model body asks for a shape list unless `notList`, other bodies for a non-list.
    CCollisionShape* FindCollisionShape(const CCollisionBody* body, int32_t id, bool mirrored,
                                        bool notList) const;
    // Takes ownership of a top-level body, updates its box and registers it in the grid.
    CCollisionBody* AddBody(std::unique_ptr<CCollisionBody> body);
    int32_t GetShapeCount() const { return static_cast<int32_t>(m_shapes.size()); }
    CCollisionShape* GetShape(int32_t i) const { return m_shapes[i].get(); }
    int32_t GetBodyCount() const { return static_cast<int32_t>(m_bodies.size()); }
    CCollisionBody* GetBody(int32_t i) const { return m_bodies[i].get(); }

    // --- Grid
    // Lists the body's proxy in every cell its world box covers (nothing for an empty box).
    void RegisterBody(CCollisionBody* body);
    const CDynArray<CCollisionProxy*>& GetCell(int32_t column, int32_t row) const;
    // Gathers the proxies of the cells the box covers, each once.
    void CollectProxies(const CBoundingBox& box, CProxyList& out) const;

    // --- File
    // 86, the shape records, 99, the body records, 99.
    void Write(std::vector<uint8_t>& out) const;
    // Replaces the map with the records of `data`. A damaged file is logged, leaves the map
    // empty and answers false. On success every top-level body without flag 0x2000 is added
    // to physics and "FSM: %d models added to physics" is logged.
    bool Read(const uint8_t* data, size_t size);
    // "freespacemap.data" in the scene folder; a missing file leaves the map empty.
    bool Load(const char* folder);
    bool Save(const char* folder) const;

    // --- Line of sight
    // True when nothing stops the line; the query carries bit 0 on top of `flags`.
    bool IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
               CBaseObject* objectB);
    // The whole answer for the line.
    LOSData DetailedLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                        CBaseObject* objectB);
    // The answer for a line that must not stop at the objects inside `box`; `object` is the
    // line's own end object.
    LOSData IsLOSTestBox(const CVector3& from, const CVector3& to, int32_t flags, CTestBoxObject* box,
                         CBaseObject* object = nullptr);
    // Copies the answer into `result`; true when nothing stops the line. `object` is ignored
    // by the query; `flags` are the line-of-sight flags of the query.
    bool IsLOSWithData(const CVector3& from, const CVector3& to, LOSData& result, CBaseObject* object,
                       int32_t flags = 0);
    // Whether something stands at the point, `object` ignored (`mask` the caller's radius or
    // query mask); the physics world's point provider answers, nothing without one.
    bool IsPointBlocked(const CVector3& point, CBaseObject* object, int32_t mask = 0);
    // Whether the map blocks the line a line-of-sight answer describes; the physics world's
    // line provider answers, nothing without one.
    bool IsLineBlocked(const LOSData& line);

    // The objects inside a test box, which IsLOSTestBox ignores. The test boxes install it;
    // without it the list stays empty.
    using TestBoxOccupants = std::function<void(CTestBoxObject* box, CDynArray<CBaseObject*>& out)>;
    static void SetTestBoxOccupantsHook(TestBoxOccupants hook);

    // How often the references were renumbered.
    int32_t renumberCount = 0;

private:
    void ClearCells();
    // The records after nothing was read yet; false on the first failure, kept by the reader.
    bool ReadRecords(class CCollisionFileReader& file);

    // The cache key of a shape: id, mirrored flag and whether it is a list.
    static uint64_t ShapeKey(int32_t id, bool mirrored, bool list);

    std::vector<std::unique_ptr<CCollisionShape>> m_shapes;
    // The first shape of each key, for the lookups of a file's thousands of bodies.
    std::unordered_map<uint64_t, CCollisionShape*> m_shapeIndex;
    std::vector<std::unique_ptr<CCollisionBody>> m_bodies;
    std::vector<CDynArray<CCollisionProxy*>> m_cells;
};
