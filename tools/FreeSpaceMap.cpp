// CFreeSpaceMap: clearing, renumbering, the rebuild at game begin and line of sight.
#include "tools/FreeSpaceMap.h"

#include "core/Console.h"
#include "core/DynArray.h"
#include "world/PhysicsWorld.h"

void CFreeSpaceMap::Clear()
{
    renumberCount = 0;
}

void CFreeSpaceMap::RenumberObjectReferences(int32_t, int32_t)
{
    ++renumberCount;
}

int32_t CFreeSpaceMap::Build(int32_t kind, int32_t, int32_t)
{
    if (kind != 1)
        return 0;
    Clear();
    // The map keeps no cells and the physics side holds no models, so none are added.
    const int32_t added = 0;
    if (gConsole)
        gConsole->print("FSM: %d models added to physics", added);
    return added;
}

bool CFreeSpaceMap::IsLOS(const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* objectA,
                          CBaseObject* objectB)
{
    LOSData result;
    return gPhysicsWorld.TestLOS(result, from, to, flags | 1, objectA, objectB).Type == 0;
}

LOSData CFreeSpaceMap::DetailedLOS(const CVector3& from, const CVector3& to, int32_t flags,
                                   CBaseObject* objectA, CBaseObject* objectB)
{
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, to, flags, objectA, objectB);
    return result;
}

LOSData CFreeSpaceMap::IsLOSTestBox(const CVector3& from, const CVector3& to, int32_t flags, CTestBoxObject*)
{
    // The box keeps no list of the objects inside it yet, so the ignore list stays empty.
    CDynArray<void*> ignore;
    LOSData result;
    gPhysicsWorld.TestLOS(result, from, to, flags, nullptr, nullptr, &ignore);
    return result;
}

bool CFreeSpaceMap::IsLOSWithData(const CVector3& from, const CVector3& to, LOSData& result,
                                  CBaseObject* object)
{
    gPhysicsWorld.TestLOS(result, from, to, 0, object, nullptr);
    return result.Type == 0;
}
