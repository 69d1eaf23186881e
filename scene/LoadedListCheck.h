// The check of an object list as a savegame's fix-ups left it: the heads and links were
// written as whatever objects the stored ids named, so a damaged or tampered file can leave
// a list that loops, skips a member or reaches an object of another kind. The object
// manager checks its own lists with it, the characters part the Characters list.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class CBaseObject;

// One list's fields, through CBaseObject pointers: a list whose head and links are typed
// as a derived class still holds whatever object an id named there.
struct LoadedListView
{
    const char* name;
    std::function<bool(CBaseObject*)> accepts;
    std::function<uint8_t&(CBaseObject*)> isOn;
    std::function<CBaseObject*(CBaseObject*)> next;
    std::function<CBaseObject*(CBaseObject*)> previous;
};

// Whether the list from first to last is sound: each member is one of the objects (live
// holds them), of the list's kind, met once, flagged as a member and linked back to the
// one before it, the last is last, and no object of the list's kind is flagged as a member
// that the list does not reach.
bool IsSoundLoadedList(CBaseObject* first, CBaseObject* last,
                       const std::unordered_set<const CBaseObject*>& live,
                       const std::vector<CBaseObject*>& objects, const LoadedListView& list);

// Logs that the named list of the savegame is damaged and is built again.
void ReportDamagedLoadedList(const char* name);
