// CPathObject: a route of flags. The flags are the path's children of type TYPE_FLAG, in
// child order; the path numbers them, measures lengths along them, projects positions on
// them and finds flags near a position or a heading, for scripts, characters and vehicles.
// A path may be looped, carry a width and a height, and be a wall for the AI map.
#pragma once

#include "core/BoundingBox.h"
#include "core/Vector.h"
#include "scene/GroupObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class CFlagObject;

class CPathObject : public CGroupObject
{
public:
    // Search kinds of GetClosestFlagFromFlag.
    static constexpr int32_t kSearchOneStep = 0;
    static constexpr int32_t kSearchForward = 1;
    static constexpr int32_t kSearchBackward = 2;

    CPathObject();
    ~CPathObject() override;

    using CBaseObject::SetRotation;
    using CBaseObject::SetScale;

    const char* GetClassName() const override { return "CPathObject"; }
    const CPropertyList* GetPropertyList() const override;
    void MakeDefaultName(CBaseTemplate* newTemplate) override;
    bool IsEditorObject() const override;
    void SetRotation(const CVector3& rotation) override;
    void SetScale(const CVector3& scale) override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    bool HasVisibleGeometry() const override { return false; }
    void Render(int32_t passKind, int32_t flags) override;
    void GetMyBoundingBox(CBoundingBox& box) override;
    bool NeedsUpdate() override { return true; }
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CPathObject)); }
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;
    bool DrawObjectSetMarkers() override;
    // Reordering or relooping the children changes every walk along the flags.
    void UpdateProperties() override;
    void SetChildAfter(CBaseObject* child, CBaseObject* sibling) override;
    void SetLastChild(CBaseObject* child) override;

    // --- Flags ---
    CFlagObject* GetFirstFlag() const;
    CFlagObject* GetLastFlag() const;
    // Numbers the flags from the first to the last (0, 1, ...) and stores the count.
    void CountFlags();
    int32_t GetFlagsCount();
    // number(a) - number(b), the shorter way round on a looped path; 0 without a flag.
    int32_t CompareFlagsNumbers(CFlagObject* a, CFlagObject* b);

    // --- Lengths and distances ---
    // How far the position lies from the nearest flag; sqrt(FLT_MAX) without flags.
    virtual float Distance(const CVector3& position) const;
    float GetPathLength();
    float GetPathLengthAtPos(const CVector3& position);
    float GetSegmentLength(CFlagObject* a, CFlagObject* b, bool isSigned);
    float GetSegmentLength(const CVector3& from, const CVector3& to, CFlagObject* fromFlag,
                           CFlagObject* toFlag, bool isSigned);

    // --- Searches ---
    // The nearest flag, preferring flags within 15 units of the position's height.
    CFlagObject* GetClosestFlag(const CVector3& position) const;
    CFlagObject* GetClosestFlagFromFlag(const CVector3& position, CFlagObject* start, int32_t kind);
    CFlagObject* GetFirstFlagFromPosAndDir(const CVector3& position, const CVector3& direction,
                                           float tolerance, int32_t steps);
    // The point nearest to the position on the two segments meeting at the flag; the
    // flag's own position when it has no neighbour; zero without a flag.
    CVector3 GetPosNearFlag(const CVector3& position, CFlagObject* flag);

    // --- Walls ---
    // The path's, and its template's, Wall_path and AI_only_wall_path are all set.
    bool IsWallPath() const;
    void TemporaryAddWallToPhysicsEngine();
    void RemoveWallFromPhysicsEngine();
    bool HasTemporaryWall() const { return wallRecord != nullptr; }

    // Places the copy of a point (a flag or a camera) right after its source (their duplication).
    void InsertDuplicateFlag(CBaseObject* copy, CBaseObject* source);

    // Forgets every cached neighbour and distance of the flags, the length and the count:
    // a flag moved, changed parent or is going away.
    void InvalidateFlagCaches();
    // A flag filled one of its caches.
    void NoteCachesFilled() { cachesFilled = 1; }
    // Recomputes the local bounds when dirty and places the path in the world grid.
    void UpdateBounds();

    // --- Variables ---
    int32_t s_pathobject_blk1_begin = 0;
    int32_t Path_looped = 0;
    float Path_width = 2.0f;
    float Path_height = 40.0f;
    int32_t Wall_path = 0;
    int32_t Is_Band = 0;
    int32_t Collides_With_Characters = 1;
    int32_t Collides_With_Dynamic = 0;
    int32_t Collides_With_Camera = 0;
    int32_t AI_path_id = -1;
    int32_t s_pathobject_blk1_end = 0;

    // --- State ---
    uint8_t IsOnPathsList = 0;
    CPathObject* Paths_prev = nullptr;
    CPathObject* Paths_next = nullptr;
    float pathLength = -1.0f;
    uint8_t boundsDirty = 1;
    uint8_t boundsBusy = 0;
    int32_t flagCount = -1;
    CBoundingBox localBounds;
    // The temporary wall record of the AI-map generation; nothing fills it yet.
    std::unique_ptr<std::vector<CVector3>> wallRecord;
    // The path's place among the scene's wall paths, given by the AI-map generation before
    // it makes the temporary wall: it addresses the path's byte in the map's
    // WallPathStates and the wall-path number of the walls' contacts. -1 until then.
    int32_t wallIndex = -1;

private:
    uint8_t cachesFilled = 0;
};
