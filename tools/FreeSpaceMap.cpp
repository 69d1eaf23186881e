// CFreeSpaceMap: clearing, renumbering and the rebuild at game begin.
#include "tools/FreeSpaceMap.h"

#include "core/Console.h"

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
