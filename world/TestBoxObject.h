// CTestBoxObject: an oriented box volume placed in the scene. It is a trigger that keeps
// the objects inside it and raises "OnEnter" and "OnExit", a sector box the object
// manager compiles sectors from, a battle box with an object set of its own, a room box
// with a reverb environment and a smoke volume. Boxes nest: a box that integrates with
// its parent box merges into it, and the outermost box of the chain (the top test box)
// keeps the list of objects inside and sends the events.
#pragma once

#include "core/DynArray.h"
#include "core/Vector.h"
#include "scene/BaseObject.h"
#include "scene/CollisionProxy.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <vector>

class CObjectSet;
class CSector;
class CTestBoxObject;

// The sensor of a test box: a contact with the box's volume offers the object to the box
// (the pair filters pass only characters, vehicles and items, and only the player's
// character to a box that checks for the player only).
class CTestBoxSensor : public CCollisionSensor
{
public:
    explicit CTestBoxSensor(CTestBoxObject* box);
    void TakeIn(CBaseObject* entering) override;
    bool IsPlayerOnly() const override;

private:
    CTestBoxObject* m_box;
};

class CTestBoxObject : public CBaseObject
{
public:
    // States of an entry of the list of objects inside.
    static constexpr uint8_t kEntryNew = 0;       // its "OnEnter" not yet sent
    static constexpr uint8_t kEntryConfirmed = 1; // inside and confirmed since the last update
    static constexpr uint8_t kEntryWaiting = 2;   // waiting for confirmation

    // Face codes: the face number shifted left by 24 bits.
    static constexpr int32_t kFaceMinusX = 1 << 24;
    static constexpr int32_t kFacePlusZ = 2 << 24;
    static constexpr int32_t kFacePlusY = 3 << 24;
    static constexpr int32_t kFaceMinusZ = 4 << 24;
    static constexpr int32_t kFaceMinusY = 5 << 24;
    static constexpr int32_t kFacePlusX = 6 << 24;

    // One object inside. The reference clears itself when the object is deleted; such an
    // entry is dropped at the next touch of the list. The id orders the list.
    struct InsideEntry
    {
        CObjectPointer object;
        int32_t objectId = -1;
        uint8_t state = kEntryNew;
    };

    CTestBoxObject();
    ~CTestBoxObject() override;

    using CBaseObject::SetPosition;
    using CBaseObject::SetRotation;
    using CBaseObject::SetScale;

    const char* GetClassName() const override { return "CTestBoxObject"; }
    const CPropertyList* GetPropertyList() const override;
    void UpdateProperties() override;
    void MakeDefaultName(CBaseTemplate* newTemplate) override;
    void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal) override;
    bool IsNameUnique(const char* name, char* clashName) override;
    void RenumberReferences(CBaseObject* oldObject, CBaseObject* newObject) override;
    void SetPosition(const CVector3& position) override;
    void SetRotation(const CVector3& rotation) override;
    void SetScale(const CVector3& scale) override;
    void GetScale(CVector3& scale) const override;
    void GetPositionCopy(CVector3& position) const override;
    void Select(int32_t mode) override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    bool HasVisibleGeometry() const override { return false; }
    void Render(int32_t passKind, int32_t flags) override;
    void GetMyBoundingBox(CBoundingBox& box) override;
    bool TotalDisable(bool disable, bool downTree) override;
    bool NeedsUpdate() override;
    bool GameStart(const CGameTime& time, int32_t kind, bool restored) override;
    void CreatePhysics(bool flag) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CTestBoxObject)); }
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;
    bool DrawObjectSetMarkers() override;

    // --- Operations of the class, in slot order ------------------------------------------
    // Membership of the TestBoxes or the sector-box list.
    virtual void UpdateBoxLists();
    // Face picking: a point at each face centre inside a selection query of id + face code.
    virtual void DrawFacesForSelection(int32_t id);
    // Offered by a contact: lists the object (on the top box) when it passes the test.
    virtual void AddObjectInside(CBaseObject* object, bool test);
    // The object left the volume: the top box sends "OnExit".
    virtual void ObjectLeft(CBaseObject* object);
    virtual void OnEnter(CBaseObject* object);
    virtual void OnExit(CBaseObject* object);
    // Reports every entry of the object as left and removes it.
    virtual void RemoveObjectInside(CBaseObject* object);
    // The centre of the object's box, placed in the world, as a point.
    virtual bool IsInside(CBaseObject* object, bool useTop);
    // With useTop the top box answers; otherwise this box and its integrated children.
    virtual bool IsInside(const CVector3& point, bool useTop);
    virtual bool IsInsideLocal(const CVector3& localPoint, const CVector3& worldPoint);
    // Strictly within half the size on every axis.
    virtual bool IsInsideOwnBox(const CVector3& localPoint);
    // The weight of the point inside the box, 0 to 1 (soft edges).
    virtual float GetInsideFactor(const CVector3& point);
    virtual bool QueryReserved(int32_t) { return false; }
    virtual void SetSelectedFace(int32_t code);
    virtual float GetInsideFactorLocal(const CVector3& localPoint, const CVector3& worldPoint);
    virtual float GetOwnBoxInsideFactor(const CVector3& localPoint);

    // --- Operations offered to the rest of the system ------------------------------------
    // The per-step occupant pass: false when no entry remains.
    bool UpdateObjectsInside();
    void SendEnterEvents();
    // The pass of a physics step over the manager's occupied boxes: every box updates its
    // list (a box left empty leaves the occupied list), then every box sends its enter
    // events.
    static void RunOccupantPass();
    // Per axis -1 below -Size/2, +1 above +Size/2, else 0 (this box's own extent only).
    CVector3 GetRelativeVector(const CVector3& point);
    CVector3 GetRelativeVector(CBaseObject* object);
    int32_t GetObjectInsideCount();
    // Null outside 0 .. count - 1.
    CBaseObject* GetObjectInside(int32_t index);
    void EnableSector(bool enable);
    void Activate();
    void Deactivate();
    bool IsActive() const { return deactivateCount == 0; }
    CTestBoxObject* GetTopTestBox() const;
    // Placing the top by hand (tests, tools); null makes the box its own top.
    void SetTopTestBox(CTestBoxObject* top);
    // Recomputes the top: up the chain of parents while each box integrates.
    void UpdateTopTestBox();
    bool IsBattleBox() const;
    bool IsSectorBox() const;
    bool IsRoomBox() const;
    bool IsBattleTestBoxObject() const { return Battle_box != 0; }
    void SetSmokeVisibilityMult(float value) { smokeVisibilityMult = value; }
    float GetSmokeVisibilityMult() const { return smokeVisibilityMult; }
    void SetSector(CSector* compiled) { sector = compiled; }
    void ClearSector() { sector = nullptr; }
    void MakeBattleTestBox();
    void SetBodyFlag(bool on) { bodyFlag = on ? 1 : 0; }
    CObjectSet* GetBattleSet() const;
    CBaseObject* GetEventReceiver() const { return receiver.GetTarget(); }
    void SetEventReceiver(CBaseObject* object);
    int32_t GetSelectedFace() const { return selectedFace; }
    int32_t GetEAXEnvironment() const { return EAX_Environment; }
    const std::vector<std::unique_ptr<InsideEntry>>& GetEntries() const { return m_inside; }
    // The objects listed inside, in list order (the free-space map's line of sight through
    // the box leaves them out).
    void CollectObjectsInside(CDynArray<CBaseObject*>& out);
    CTestBoxSensor& GetSensor() { return m_sensor; }

    // --- Variables (the property list; "tb_1" stores the block as laid out here) --------
    int32_t s_testboxobject_blk1_begin = 0;
    float Boundingbox_epsilon = 0.0f;
    int32_t Sector_box = 0;
    int32_t Battle_box = 0;
    // Full extent along the box's local x, y and z; the fourth value stays 1. A sphere
    // volume reads its radius from the first.
    float Size[4] = {20.0f, 10.0f, 20.0f, 1.0f};
    int32_t Send_events_to_parent_object = 0;
    int32_t Check_for_player_only = 1;
    int32_t Integrate_with_parent = 1;
    float Soft_edge = 0.0f;
    int32_t s_testboxobject_blk1_end = 0;
    // Reverb environment of the space; sound emitters inside a room box take it.
    int32_t EAX_Environment = 0;

    // --- State -------------------------------------------------------------------------
    uint8_t IsOnTestBoxesList = 0;
    CTestBoxObject* TestBoxes_prev = nullptr;
    CTestBoxObject* TestBoxes_next = nullptr;
    uint8_t IsOnSectorBoxesList = 0;
    CTestBoxObject* SectorBoxes_prev = nullptr;
    CTestBoxObject* SectorBoxes_next = nullptr;
    uint8_t IsOnOccupiedTestBoxesList = 0;
    CTestBoxObject* OccupiedTestBoxes_prev = nullptr;
    CTestBoxObject* OccupiedTestBoxes_next = nullptr;
    uint8_t spare = 0;
    uint8_t sectorEnabled = 1;
    // The box's physics body is a solid body.
    uint8_t bodyFlag = 0;
    // The box is active while this is 0.
    int32_t deactivateCount = 0;
    float smokeVisibilityMult = 0.0f;
    int32_t selectedFace = 0;
    // Set by the sector compiler on two sector boxes that overlap.
    uint8_t overlapMark = 0;
    // The compiled sector built from this box; none before sectors are built.
    CSector* sector = nullptr;
    // Kind sensor once the box is named; it leads to the box's sensor while the box is
    // named and active, and to nothing otherwise, so a contact reaches no box that is
    // deactivated or going away.
    CCollisionProxy proxy;

private:
    // Drops the entries whose object was deleted.
    void DropClearedEntries();
    // Index of the object's entry, or -(insertion place) - 1 when it has none.
    int32_t FindEntry(const CBaseObject* object) const;
    void InsertEntry(int32_t at, CBaseObject* object, uint8_t state);
    void SortEntries();
    CVector3 ObjectCentre(CBaseObject* object) const;
    void RenameBattleSet();
    void UpdateBattleSetAfterParentChange();
    const class CTestBoxTemplate* BoxTemplate() const;
    // Points the proxy at the sensor while the box is named and active.
    void RefreshSensorProxy();
    // A sector box moved: the compiled sectors and their portals are rebuilt.
    void RecompileSectorsAfterMove();

    CObjectPointer receiver;
    // Null while the box is its own top.
    CObjectPointer topBox;
    std::vector<std::unique_ptr<InsideEntry>> m_inside;
    CTestBoxSensor m_sensor;
    bool m_named = false;
};
