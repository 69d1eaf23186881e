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

#define WORLD_LIST_LINKS(Name, Type)                                                                         \
    struct Name##Links                                                                                       \
    {                                                                                                        \
        using Member = Type;                                                                                 \
        static uint8_t& IsOn(Member* member) { return member->IsOn##Name##List; }                            \
        static Member*& Prev(Member* member) { return member->Name##_prev; }                                 \
        static Member*& Next(Member* member) { return member->Name##_next; }                                 \
        static int32_t Id(const Member* member) { return member->id; }                                       \
    };

WORLD_LIST_LINKS(TestBoxes, CTestBoxObject)
WORLD_LIST_LINKS(SectorBoxes, CTestBoxObject)
WORLD_LIST_LINKS(OccupiedTestBoxes, CTestBoxObject)
WORLD_LIST_LINKS(Flags, CFlagObject)
WORLD_LIST_LINKS(Paths, CPathObject)

#undef WORLD_LIST_LINKS

} // namespace worldobjectlists

#define WORLD_LIST_OPERATIONS(Name, Type)                                                                    \
    Type* CWorldObjectLists::AddTo##Name##List(Type* member)                                                 \
    {                                                                                                        \
        return TObjectList<worldobjectlists::Name##Links>::Add(m_manager.Name##_first,                       \
                                                               m_manager.Name##_last, member);               \
    }                                                                                                        \
    void CWorldObjectLists::RemoveFrom##Name##List(Type* member)                                             \
    {                                                                                                        \
        TObjectList<worldobjectlists::Name##Links>::Remove(m_manager.Name##_first, m_manager.Name##_last,    \
                                                           member);                                          \
    }                                                                                                        \
    void CWorldObjectLists::Clear##Name##List()                                                              \
    {                                                                                                        \
        TObjectList<worldobjectlists::Name##Links>::Clear(m_manager.Name##_first, m_manager.Name##_last);    \
    }                                                                                                        \
    Type* CWorldObjectLists::FindIn##Name##List(int32_t id) const                                            \
    {                                                                                                        \
        return TObjectList<worldobjectlists::Name##Links>::Find(m_manager.Name##_first, id);                 \
    }                                                                                                        \
    uint8_t CWorldObjectLists::IsOn##Name##List(const Type* member) const                                    \
    {                                                                                                        \
        return member ? member->IsOn##Name##List : 0;                                                        \
    }                                                                                                        \
    Type* CWorldObjectLists::Move##Name##ListMemberAfter(Type* member, Type* other)                          \
    {                                                                                                        \
        if (!TObjectList<worldobjectlists::Name##Links>::MoveAfter(m_manager.Name##_first,                   \
                                                                   m_manager.Name##_last, member, other))    \
            objectlists::ReportRefusedMove(#Name);                                                           \
        return member;                                                                                       \
    }                                                                                                        \
    Type* CWorldObjectLists::Move##Name##ListMemberToFront(Type* member)                                     \
    {                                                                                                        \
        if (!TObjectList<worldobjectlists::Name##Links>::MoveToFront(m_manager.Name##_first,                 \
                                                                     m_manager.Name##_last, member))         \
            objectlists::ReportRefusedMove(#Name);                                                           \
        return member;                                                                                       \
    }

WORLD_LIST_OPERATIONS(TestBoxes, CTestBoxObject)
WORLD_LIST_OPERATIONS(SectorBoxes, CTestBoxObject)
WORLD_LIST_OPERATIONS(OccupiedTestBoxes, CTestBoxObject)
WORLD_LIST_OPERATIONS(Flags, CFlagObject)
WORLD_LIST_OPERATIONS(Paths, CPathObject)

#undef WORLD_LIST_OPERATIONS
