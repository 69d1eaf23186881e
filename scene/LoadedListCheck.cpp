// The soundness test of a list read from a savegame.
#include "scene/LoadedListCheck.h"

#include "core/Console.h"

bool IsSoundLoadedList(CBaseObject* first, CBaseObject* last,
                       const std::unordered_set<const CBaseObject*>& live,
                       const std::vector<CBaseObject*>& objects, const LoadedListView& list)
{
    std::unordered_set<const CBaseObject*> seen;
    CBaseObject* previous = nullptr;
    for (CBaseObject* member = first; member != nullptr; member = list.next(member))
    {
        // Nothing of a member is read before it is known to be an object of the right kind.
        if (live.count(member) == 0 || !list.accepts(member) || !seen.insert(member).second ||
            !list.isOn(member) || list.previous(member) != previous)
            return false;
        previous = member;
    }
    if (previous != last)
        return false;
    // An object flagged as a member that the list does not reach would unlink itself from
    // the list's ends when it leaves.
    for (CBaseObject* object : objects)
    {
        if (list.accepts(object) && list.isOn(object) && seen.count(object) == 0)
            return false;
    }
    return true;
}

void ReportDamagedLoadedList(const char* name)
{
    ConsolePrint(COLOR_RED, "Savegame: the %s list it holds is damaged; it is built again\n", name);
}
