// CWorldObjectLists: the object manager's lists of world kinds (test boxes, sector boxes,
// occupied test boxes, flags and paths). Their heads stay on the manager, where scripts read
// them as fields; the operations, which follow the members' own links, stand here beside
// the members' classes. A handle on one manager, made where it is used:
// WorldObjectLists(*gObjectManager).AddToFlagsList(flag).
#pragma once

#include <cstdint>

class CFlagObject;
class CObjectManager;
class CPathObject;
class CTestBoxObject;

class CWorldObjectLists
{
public:
    explicit CWorldObjectLists(CObjectManager& manager) : m_manager(manager) {}

    // Seven operations per list, as the manager's own lists have them. AddTo: appends
    // unless already a member. RemoveFrom: unlinks a member, leaving its own links as they
    // were. Clear: removes from the front until empty. FindIn: the member nearest the front
    // with the id. MoveAfter / MoveToFront: re-link a member (refused, logged, unless both
    // are distinct members).
    CTestBoxObject* AddToTestBoxesList(CTestBoxObject* member);
    void RemoveFromTestBoxesList(CTestBoxObject* member);
    void ClearTestBoxesList();
    CTestBoxObject* FindInTestBoxesList(int32_t id) const;
    uint8_t IsOnTestBoxesList(const CTestBoxObject* member) const;
    CTestBoxObject* MoveTestBoxesListMemberAfter(CTestBoxObject* member, CTestBoxObject* other);
    CTestBoxObject* MoveTestBoxesListMemberToFront(CTestBoxObject* member);

    CTestBoxObject* AddToSectorBoxesList(CTestBoxObject* member);
    void RemoveFromSectorBoxesList(CTestBoxObject* member);
    void ClearSectorBoxesList();
    CTestBoxObject* FindInSectorBoxesList(int32_t id) const;
    uint8_t IsOnSectorBoxesList(const CTestBoxObject* member) const;
    CTestBoxObject* MoveSectorBoxesListMemberAfter(CTestBoxObject* member, CTestBoxObject* other);
    CTestBoxObject* MoveSectorBoxesListMemberToFront(CTestBoxObject* member);

    CTestBoxObject* AddToOccupiedTestBoxesList(CTestBoxObject* member);
    void RemoveFromOccupiedTestBoxesList(CTestBoxObject* member);
    void ClearOccupiedTestBoxesList();
    CTestBoxObject* FindInOccupiedTestBoxesList(int32_t id) const;
    uint8_t IsOnOccupiedTestBoxesList(const CTestBoxObject* member) const;
    CTestBoxObject* MoveOccupiedTestBoxesListMemberAfter(CTestBoxObject* member, CTestBoxObject* other);
    CTestBoxObject* MoveOccupiedTestBoxesListMemberToFront(CTestBoxObject* member);

    CFlagObject* AddToFlagsList(CFlagObject* member);
    void RemoveFromFlagsList(CFlagObject* member);
    void ClearFlagsList();
    CFlagObject* FindInFlagsList(int32_t id) const;
    uint8_t IsOnFlagsList(const CFlagObject* member) const;
    CFlagObject* MoveFlagsListMemberAfter(CFlagObject* member, CFlagObject* other);
    CFlagObject* MoveFlagsListMemberToFront(CFlagObject* member);

    CPathObject* AddToPathsList(CPathObject* member);
    void RemoveFromPathsList(CPathObject* member);
    void ClearPathsList();
    CPathObject* FindInPathsList(int32_t id) const;
    uint8_t IsOnPathsList(const CPathObject* member) const;
    CPathObject* MovePathsListMemberAfter(CPathObject* member, CPathObject* other);
    CPathObject* MovePathsListMemberToFront(CPathObject* member);

private:
    CObjectManager& m_manager;
};

inline CWorldObjectLists WorldObjectLists(CObjectManager& manager)
{
    return CWorldObjectLists(manager);
}
