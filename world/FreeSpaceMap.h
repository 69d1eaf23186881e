// CFreeSpaceMap: the editor's map of free space in the scene, held by the object manager:
// the cache of collision shapes keyed by (model template number, mirrored), the top-level
// collision bodies of the static models, terrain tiles and path walls, the 64 x 64 grid of
// cells (one per terrain tile) the bodies are registered in, and the file
// "freespacemap.data" that stores shapes and bodies. The editor builds it from the scene
// (Build); every game start links the stacked ladder segments (LinkLadders). It also passes
// line-of-sight questions on to the physics world and draws its bodies in the debug pass 8.
// Its log lines begin with "FSM".
#pragma once

#include "core/DynArray.h"
#include "scene/CollisionProxy.h"
#include "scene/LOSData.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CBaseObject;
class CBoundingBox;
class CMeshTemplate;
class CCollisionBody;
class CCollisionShape;
class CPathObject;
class CTestBoxObject;
class CVector3;
class Matrix;

class CFreeSpaceMap
{
public:
    // The file begins with the three characters "FSM" (no terminator; files written before
    // they were added begin with the version and still load), then the version; the number
    // 99 ends each record list.
    static constexpr const char* kFileText = "FSM";
    static constexpr size_t kFileTextLength = 3;
    static constexpr int32_t kFileVersion = 86;
    static constexpr int32_t kListEnd = 99;
    static constexpr const char* kFileName = "freespacemap.data";
    // Cells per side of the grid: one per terrain tile.
    static constexpr int32_t kCellsPerSide = 64;

    CFreeSpaceMap();
    // Frees every shape and body and makes the scripts forget their binding of the map.
    ~CFreeSpaceMap();
    // Copies another map's content through its file form (shapes shared by its bodies
    // stay shared in the copy; object links are found again by id).
    CFreeSpaceMap(const CFreeSpaceMap& other);
    CFreeSpaceMap& operator=(const CFreeSpaceMap& other);

    // Forgets every shape, body and cell entry.
    void Clear();

    // --- Building from the scene (the editor's)
    // Rebuilds the map from the loaded scene, the console shown meanwhile: one body (box, or
    // mesh plus model for a model with collision boxes) per static obstacle model, one per
    // enabled terrain tile and one per segment of every wall path, each in the grid; then
    // the static-model optimiser merges box bodies, and every body not merged joins the
    // physics side ("FSM: %d models added to physics"). The numbers are not used. Returns
    // the bodies added to physics.
    int32_t Build(int32_t kind = 0, int32_t first = 0, int32_t second = 0);
    // Build when the flag is 1; the two numbers are passed on and not used.
    int32_t BuildIfAsked(int32_t flag, int32_t first, int32_t second)
    {
        return flag == 1 ? Build(flag, first, second) : 0;
    }
    // The bodies of the scene's static obstacle models. Returns the bodies added.
    int32_t AddStaticModels();
    // The bodies of one obstacle model: a box body for Collision_Type "Static BBox" or a
    // class holding "ForceStaticBBox"; a mesh body, and a model body when the geometry has
    // collision boxes, for "Static Convex" and "Static Face"; none otherwise, nor for a
    // model whose mesh box is a point. Returns the bodies added.
    int32_t AddStaticModel(CBaseObject& object);
    // One body per enabled terrain tile with a grid cell, its column and row kept inside the
    // grid. Returns the bodies added.
    int32_t AddTerrainTiles();
    // Template and object properties as body flags (line of sight only, band, special for
    // characters, walkable "Transparent", wall and small wall but on mesh bodies), the owner
    // of box and mesh bodies (the model an optimised model came from) and the material.
    // Nothing when body or template is null.
    static void ApplyTemplateFlags(CCollisionBody* body, const CMeshTemplate* meshTemplate,
                                   const CBaseObject* object);
    // The shape a body of the object uses: a shape list for a model body, else a triangle
    // mesh; shared by every object of the template with the same handedness, made and cached
    // on first use.
    CCollisionShape* FindOrCreateShape(const CCollisionBody* body, const CBaseObject& object);
    // Merges box bodies through the installed optimiser; nothing when the map is empty or no
    // optimiser is installed.
    void OptimizeBodies();
    // Takes the bodies out of the body list without deleting them: they belong to a compound
    // now. Bodies the list does not hold are passed over.
    void ReleaseBodies(const std::vector<CCollisionBody*>& bodies);
    // At game begin: every ladder segment (an obstacle whose template has Is_Ladder and an
    // immovable collision type) that stands with others on one another learns the top and
    // bottom segment of its ladder through "SetTopLadder" and "SetBottomLadder". A lone
    // segment hears nothing. Returns the segments told.
    int32_t LinkLadders();
    // One ladder: the segment whose box centre stands highest is the top, the lowest the
    // bottom (the first met keeps a tie); each segment hears both. Segments deleted by a
    // handler meanwhile are passed over. Returns the segments told.
    static int32_t LinkLadderGroup(const std::vector<CBaseObject*>& group);

    // The static-model optimiser belongs to the editor's tools, which install it here.
    struct OptimizerHooks
    {
        // Merges the map's box bodies into compound bodies.
        std::function<void(CFreeSpaceMap& map)> optimizeBodies;
        // Groups objects standing side by side with one orientation; each group of two or
        // more goes to `onGroup`, in order.
        std::function<void(const std::vector<CBaseObject*>& objects,
                           const std::function<void(const std::vector<CBaseObject*>& group)>& onGroup)>
            groupObjects;
    };
    static void SetOptimizerHooks(OptimizerHooks hooks);

    // The wall bodies of every path on the manager's Paths list whose template has
    // Wall_path and that is not an AI-only wall path (IsWallPath). Returns the bodies added.
    int32_t AddPathWalls();
    // One wall body per pair of consecutive flags (the last and the first of a looped path
    // included): a box as wide as Path_width, as high as Path_height standing on the
    // segment, and as long as the segment, its local z running from the second flag back to
    // the first; flags at one point make a box of length 0 facing along x. The body links
    // the path and carries 0x10 for Is_Band and 0x100, 0x200, 0x400 for each of
    // Collides_With_Characters, _Dynamic and _Camera that is off.
    int32_t AddPathWall(CPathObject& path);
    // The placement of a wall body from `from` to `to`, `height` high and `length` long.
    static Matrix PathWallPlacement(const CVector3& from, const CVector3& to, float height, float length);
    // After the object ids were renumbered; (-1, -1) renumbers every reference.
    void RenumberObjectReferences(int32_t oldId, int32_t newId);

    // --- Shapes and bodies
    // Takes ownership; the cache key is the shape's (id, mirrored).
    CCollisionShape* AddShape(std::unique_ptr<CCollisionShape> shape);
    // The cached shape with that id and mirrored flag: a shape list when `list`, else one
    // that is not a list; null when none.
    CCollisionShape* FindShape(int32_t id, bool mirrored, bool list) const;
    // The first shape with that id and mirrored flag that is not a shape list; for a model
    // body (kind 5) with `anyKind` false, the first such shape list instead.
    CCollisionShape* FindCollisionShape(const CCollisionBody* body, int32_t id, bool mirrored,
                                        bool anyKind) const;
    // Takes ownership of a top-level body, updates its box and appends it. Every body but a
    // compound is registered in the grid too: a compound's children are registered in its
    // place (by the file reader, or by whoever made them).
    CCollisionBody* AddBody(std::unique_ptr<CCollisionBody> body);
    int32_t GetShapeCount() const { return static_cast<int32_t>(m_shapes.size()); }
    CCollisionShape* GetShape(int32_t i) const { return m_shapes[i].get(); }
    int32_t GetBodyCount() const { return static_cast<int32_t>(m_bodies.size()); }
    CCollisionBody* GetBody(int32_t i) const { return m_bodies[i].get(); }

    // --- Grid
    // Lists the body's proxy in the cells of 17 points of its local box placed by its location
    // matrix: the eight corners (top face first: (min x, min z), (min x, max z), (max x,
    // min z), (max x, max z); then the bottom face in the same order), the centre, and the
    // eight points halfway between the centre and each corner. The first point's cell takes
    // the proxy, and each later point's cell takes it again whenever it differs from the
    // cell of the point before (so a proxy may stand twice in a cell). A body larger than a
    // cell is listed only where its points fall. Nothing for a body without a box or one
    // that collides with nothing.
    void AddBodyToCells(CCollisionBody* body);
    // The column (from x) or row (from z) of a world position: the whole tiles it lies from
    // the origin, 0 left of or below the grid and 63 beyond it.
    static int32_t CellIndex(float coordinate);
    const CDynArray<CCollisionProxy*>& GetCell(int32_t column, int32_t row) const;
    // Gathers the proxies of the cells the box covers, each once.
    void CollectProxies(const CBoundingBox& box, CProxyList& out) const;

    // --- File
    // "FSM", 86, the shape records, 99, the body records, 99.
    void Write(std::vector<uint8_t>& out) const;
    // Replaces the map with the records of `data`. Another version than 86 logs "Wrong
    // version of freespacemap.data" and loads nothing; a damaged record is logged and leaves
    // the map empty; both answer false. Kind numbers of no record are skipped one at a time,
    // and data that ends where a record would begin ends its list. The shapes, the bodies
    // and the step below each log a timing line ("FSM: Templates loaded: ", "FSM: Object
    // loaded:", "FSM: Added to Engine:", each followed by " = <seconds> sec."); then every
    // top-level body without flag 0x2000 is added to physics and
    // "FSM: %d models added to physics" tells how many bodies the map holds.
    bool Read(const uint8_t* data, size_t size);
    // "freespacemap.data" in the scene folder; a missing file logs "Could not load
    // freespacemap.data" and leaves the map empty.
    bool Load(const char* folder);
    // Load from the folder of the current scene when the flag is 1.
    bool LoadCurrentScene(int32_t flag);
    // Writes "freespacemap.data" into the scene folder. A map without bodies writes nothing,
    // so an empty map never replaces a stored one, and answers true. False when the file
    // could not be written whole; the previous file is then kept.
    bool Save(const char* folder) const;

    // --- Drawing
    // Every top-level body draws itself (boxes, triangles, box lists, terrain tiles); the
    // object manager calls it for the debug pass 8. The pass is not used.
    void Render(int32_t pass) const;

    // --- Line of sight
    // True when nothing stops the line; the query carries bit 0 on top of `flags`.
    bool IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
               CBaseObject* objectB);
    // The whole answer for the line.
    LOSData DetailedLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                        CBaseObject* objectB);
    // The answer for a line that must not stop at the objects inside `box`: the query's
    // ignore list holds each occupant's collision member; `object` is the line's own end
    // object.
    LOSData IsLOSTestBox(const CVector3& from, const CVector3& to, int32_t flags, CTestBoxObject* box,
                         CBaseObject* object = nullptr);
    // Copies the answer into `result`; true when nothing stops the line. `object` and
    // `objectB` are ignored by the query; `flags` are its line-of-sight flags, unchanged.
    bool IsLOSWithData(const CVector3& from, const CVector3& to, LOSData& result, CBaseObject* object,
                       int32_t flags = 0, CBaseObject* objectB = nullptr);
    // Whether something stands at the point, `object` ignored (`mask` the caller's radius or
    // query mask); the physics world's point provider answers, nothing without one.
    bool IsPointBlocked(const CVector3& point, CBaseObject* object, int32_t mask = 0);
    // Whether the map blocks the line from `from` to `to` that the line-of-sight answer
    // `line` describes; the physics world's blocked-line provider judges the answer, and
    // without one nothing blocks.
    bool TestLOSResult(const LOSData& line, const CVector3& from, const CVector3& to);

    // The objects inside a test box, which IsLOSTestBox ignores. The test boxes install it;
    // without it the list stays empty.
    using TestBoxOccupants = std::function<void(CTestBoxObject* box, CDynArray<CBaseObject*>& out)>;
    static void SetTestBoxOccupantsHook(TestBoxOccupants hook);

    // How often the references were renumbered.
    int32_t renumberCount = 0;

private:
    void ClearCells();
    // How a read of the records ended.
    enum class ReadOutcome
    {
        Loaded,
        WrongVersion,
        Damaged,
    };
    // The whole file form from its start. `timed` logs the timing lines of the two lists.
    ReadOutcome ReadRecords(class CCollisionFileReader& file, bool timed);

    // The cache key of a shape: id, mirrored flag and whether it is a list.
    static uint64_t ShapeKey(int32_t id, bool mirrored, bool list);

    std::vector<std::unique_ptr<CCollisionShape>> m_shapes;
    // The first shape of each key, for the lookups of a file's thousands of bodies.
    std::unordered_map<uint64_t, CCollisionShape*> m_shapeIndex;
    // The first shape of each key by the handedness of the placement it was built for, for
    // the build's sharing (a shape list keeps no handedness of its own).
    std::unordered_map<uint64_t, CCollisionShape*> m_builtShapeIndex;
    std::vector<std::unique_ptr<CCollisionBody>> m_bodies;
    std::vector<CDynArray<CCollisionProxy*>> m_cells;
};
