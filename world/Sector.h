// CSector: a compiled sector, one per sector box, chained behind the first sector the
// object manager holds. Sectors that touch face to face are joined by a pair of portals
// (CSectorPortal); the scene seen from inside a sector is collected through the portals
// that can be seen, each narrowing the renderer's user clip planes (CPortalClipPlanes).
#pragma once

#include "core/BoundingBox.h"
#include "core/DynArray.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

class CBaseObject;
class CSector;
class CTerrainTile;
class CTestBoxObject;

// The frame statistic the portal display adds its vertices to (gFrameTextureStats).
constexpr int32_t FRAME_COUNTER_DRAWN_VERTICES = 10;

class CSectorException : public std::runtime_error
{
public:
    explicit CSectorException(const char* what) : std::runtime_error(what) {}
};

// A quad on a face plane shared by two sectors, leading out of `from` into `to`.
class CSectorPortal
{
public:
    // Corners in winding order; the axis, plane and box follow from them.
    explicit CSectorPortal(const CVector3 (&quad)[4]);
    // Destroys the rest of its list.
    ~CSectorPortal();
    CSectorPortal(const CSectorPortal&) = delete;
    CSectorPortal& operator=(const CSectorPortal&) = delete;

    // 2 when the corners share their x, else 1 when they share their y, else 0.
    int32_t Axis = 0;
    CVector3 corners[4];
    // Unit normal n = (c0 - c1) x (c2 - c1) ((1, 0, 0) when that is zero), d = -n . c0.
    Vector plane;
    CBoundingBox box;
    CSector* from = nullptr;
    CSector* to = nullptr;
    std::unique_ptr<CSectorPortal> next;
};

// The clip volume of one step of the portal walk: pair k drives the renderer's user clip
// planes 2k and 2k + 1.
class CPortalClipPlanes
{
public:
    struct PlanePair
    {
        bool Active = false;
        Vector planes[2];
    };

    // All pairs inactive, the eye at the given position.
    explicit CPortalClipPlanes(const CVector3& eye);

    // Sets the user clip planes of every active pair.
    void Apply() const;
    // Switches the user clip planes of every active pair off.
    void Remove() const;
    // Narrows the volume to what can be seen of the portal from the eye.
    void NarrowByPortal(const CSectorPortal& portal);

    PlanePair pairs[3];
    CVector3 eye;

private:
    void SetPair(int32_t k, const CVector3& p1, const CVector3& q1, const CVector3& p2, const CVector3& q2);
};

class CSector
{
public:
    // Takes the owner's world box and records itself as the owner's sector; with
    // buildLists the objects and terrain tiles in the sector are gathered.
    CSector(CTestBoxObject* owner, bool buildLists);
    // Unregisters from the owner; destroys its portals and the sectors chained after it.
    virtual ~CSector();
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    // Adds the portals between the sector and every sector of the chain, then appends it
    // to the chain (which takes it). Throws CSectorException, setting both boxes' overlap
    // flags, when its box overlaps one of them; the sector is then destroyed.
    static void LinkSectors(CSector* head, std::unique_ptr<CSector> sector);
    // The first sector whose box strictly holds the point, or null.
    static CSector* FindSectorAt(CSector* head, const CVector3& point);
    // The sector owned by the box object, or null.
    static CSector* FindSectorOf(CSector* head, const CBaseObject* box);

    // Files the object in (or takes it out of) this sector, and with followChain every
    // following one, by its current world box.
    void AddObject(CBaseObject* object, bool followChain);
    void RemoveObject(CBaseObject* object, bool followChain);

    // The portal walk from the camera's sector: the visible objects go onto the object
    // manager's visible list, the tiles to draw are appended to tiles (once per frame).
    static void CollectVisible(CSector* start, int32_t passKind, int32_t passFlags,
                               CDynArray<CTerrainTile*>& tiles);
    // Sectors entered by the last walk (a sector reached along two paths counts twice).
    static int32_t GetLastVisitCount();
    // Whether the portal can be seen from the volume's eye through the view frustum and the
    // user clip planes that are set.
    static bool IsPortalVisible(const CSectorPortal& portal, const CVector3& eye);
    // The debug view: outlines of the selected sectors' portals, then every portal filled.
    static void DrawPortals(CSector* head);

    // The box is being destroyed: the sector no longer refers to it.
    void ForgetBox(const CTestBoxObject* box)
    {
        if (m_owner == box)
            m_owner = nullptr;
    }
    // Whether the walk follows this sector's portals: the box's sector-enabled byte while
    // the box lives, else the copy taken at construction.
    bool IsEnabled() const;

    CTestBoxObject* GetOwner() const { return m_owner; }
    CSector* GetNext() const { return m_next.get(); }
    const CSectorPortal* GetPortals() const { return m_portals.get(); }
    const CDynArray<CBaseObject*>& GetObjects() const { return m_objects; }
    const CDynArray<CTerrainTile*>& GetTiles() const { return m_tiles; }
    const CBoundingBox& GetSectorBox() const { return SectorBox; }
    // Whether the sector was built with its object and tile lists.
    bool HasLists() const { return m_listsBuilt; }

    CBoundingBox SectorBox;
    // SectorBox grown by 5 units on every side: objects and tiles within it belong here.
    CBoundingBox ExtendedBox;
    uint8_t Enabled = 1;
    // The walk's pass number while the sector lies on the current portal path, else 0.
    int32_t VisitStamp = 0;

private:
    void PushPortal(std::unique_ptr<CSectorPortal> portal);
    void BuildObjectList();
    void BuildTileList();
    void Visit(const CPortalClipPlanes& volume, bool followPortals, int32_t passKind, int32_t passFlags,
               CDynArray<CTerrainTile*>& tiles);
    // Filed or dropped by the object's world box; the array stays sorted by address.
    void FileObject(CBaseObject* object, const CBoundingBox& box);

    CTestBoxObject* m_owner;
    std::unique_ptr<CSectorPortal> m_portals;
    std::unique_ptr<CSector> m_next;
    CDynArray<CBaseObject*> m_objects;
    CDynArray<CTerrainTile*> m_tiles;
    bool m_listsBuilt = false;
};
