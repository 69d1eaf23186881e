// CTestBoxObject: a dying box leaves the manager's box lists.
#include "world/TestBoxObject.h"

#include "scene/ObjectManager.h"
#include "scene/Sector.h"
#include "scene/ObjectSetManager.h"
#include "scene/TestBoxTemplate.h"

CTestBoxObject::CTestBoxObject()
{
    typeBits |= TYPE_TEST_BOX;
}

CTestBoxObject::~CTestBoxObject()
{
    // --- Sector-box state ---
    if (sector)
        sector->ForgetBox(this);
    // --- end sector-box state ---
    if (gObjectManager)
    {
        gObjectManager->RemoveFromTestBoxesList(this);
        gObjectManager->RemoveFromSectorBoxesList(this);
        gObjectManager->RemoveFromOccupiedTestBoxesList(this);
    }
}

bool CTestBoxObject::IsInside(const CVector3&, bool)
{
    return false;
}

bool CTestBoxObject::IsRoomBox() const
{
    const auto* boxTemplate = dynamic_cast<const CTestBoxTemplate*>(objectTemplate);
    return boxTemplate && boxTemplate->Is_room_box != 0;
}

// --- Sector-box state ---
void CTestBoxObject::EnableSector(bool on)
{
    sectorEnabled = on ? 1 : 0;
    if (sector)
        sector->Enabled = sectorEnabled;
}
// --- end sector-box state ---

// --- Template options ---

void CTestBoxObject::MakeBattleTestBox()
{
    isBattleBox = 1;
    if (gObjectManager != nullptr && gObjectManager->objectSetManager != nullptr &&
        gObjectManager->objectSetManager->FindSet(Name) == nullptr)
        gObjectManager->objectSetManager->CreateSet(Name);
}
