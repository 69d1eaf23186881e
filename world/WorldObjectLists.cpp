// CWorldObjectLists: the operations of the manager's world-kind lists, one instance each of
// the manager's list pattern (scene/ObjectLists.h) over the heads the manager holds.
#include "world/WorldObjectLists.h"

#include "scene/ObjectLists.h"
#include "scene/ObjectManager.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/TestBoxObject.h"

namespace worldobjectlists
{


OBJECT_LIST_LINKS(TestBoxes, CTestBoxObject, member->id)
OBJECT_LIST_LINKS(SectorBoxes, CTestBoxObject, member->id)
OBJECT_LIST_LINKS(OccupiedTestBoxes, CTestBoxObject, member->id)
OBJECT_LIST_LINKS(Flags, CFlagObject, member->id)
OBJECT_LIST_LINKS(Paths, CPathObject, member->id)

} // namespace worldobjectlists


OBJECT_LIST_OPERATIONS(CWorldObjectLists, m_manager, TestBoxes, CTestBoxObject, worldobjectlists::TestBoxesLinks)
OBJECT_LIST_OPERATIONS(CWorldObjectLists, m_manager, SectorBoxes, CTestBoxObject, worldobjectlists::SectorBoxesLinks)
OBJECT_LIST_OPERATIONS(CWorldObjectLists, m_manager, OccupiedTestBoxes, CTestBoxObject, worldobjectlists::OccupiedTestBoxesLinks)
OBJECT_LIST_OPERATIONS(CWorldObjectLists, m_manager, Flags, CFlagObject, worldobjectlists::FlagsLinks)
OBJECT_LIST_OPERATIONS(CWorldObjectLists, m_manager, Paths, CPathObject, worldobjectlists::PathsLinks)

