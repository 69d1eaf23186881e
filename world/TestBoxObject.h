// CTestBoxObject: a box volume placed in the scene (trigger, room or sector box). This
// holds what the object manager uses of it: its links on the TestBoxes, SectorBoxes and
// OccupiedTestBoxes lists, the point test, the linked box, its kind value and its sector.
#pragma once

#include "core/Vector.h"
#include "scene/BaseObject.h"

#include <cstdint>

class CSector;

class CTestBoxObject : public CBaseObject
{
public:
    CTestBoxObject();
    ~CTestBoxObject() override;

    const char* GetClassName() const override { return "CTestBoxObject"; }
    bool HasVisibleGeometry() const override { return false; }

    // Whether the point lies inside the box; `flag` chooses the point form of the test.
    virtual bool IsInside(const CVector3& point, bool flag);
    // Whether the box's template marks it as a room box.
    bool IsRoomBox() const;

    // The box a room box stands for in room searches; null when none.
    CTestBoxObject* linkedBox = nullptr;
    // The box's kind value; the selection filter tells kind 0 from the others.
    int32_t boxKind = 0;
    // The compiled sector built from this box; cleared before sectors are built.
    CSector* sector = nullptr;

    // --- Sector-box state ---
    // Whether the box's sector follows its portals when the walk enters it.
    uint8_t sectorEnabled = 1;
    // Set by the sector compile when this box overlaps another sector box.
    uint8_t overlapMark = 0;
    // Stores the flag and keeps Enabled of the box's sector equal to it.
    void EnableSector(bool on);
    // --- end sector-box state ---

    // Full extent along the box's local x, y and z (the fourth value stays 1); a sphere
    // volume reads its radius from the first.
    float Size[4] = {20.0f, 10.0f, 20.0f, 1.0f};
    // Reverb environment of the space; sound emitters inside a room box take it.
    int32_t EAX_Environment = 0;
    int32_t GetEAXEnvironment() const { return EAX_Environment; }

    uint8_t IsOnTestBoxesList = 0;
    CTestBoxObject* TestBoxes_prev = nullptr;
    CTestBoxObject* TestBoxes_next = nullptr;
    uint8_t IsOnSectorBoxesList = 0;
    CTestBoxObject* SectorBoxes_prev = nullptr;
    CTestBoxObject* SectorBoxes_next = nullptr;
    uint8_t IsOnOccupiedTestBoxesList = 0;
    CTestBoxObject* OccupiedTestBoxes_prev = nullptr;
    CTestBoxObject* OccupiedTestBoxes_next = nullptr;

    // --- Template options (set by the test-box template when it makes the box) ---
    // Sets the battle-box flag and creates an object set named after the box, which
    // gathers the box's battle group.
    void MakeBattleTestBox();
    bool IsSectorBox() const { return isSectorBox != 0; }
    bool IsBattleBox() const { return isBattleBox != 0; }
    bool IsTestBoxBody() const { return isTestBoxBody != 0; }
    uint8_t isSectorBox = 0;
    uint8_t isBattleBox = 0;
    uint8_t isTestBoxBody = 0;
    // --- end template options ---
};
