// CObjectSetMembership: the record of the object sets one scene object belongs to. The
// object-set manager creates it on the object's first successful add; the object holds
// it until it leaves its last set (the manager deletes it then) or dies (the object
// releases it through the manager and deletes it).
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;
class CObjectSet;
class CObjectSetManager;

class CObjectSetMembership
{
public:
    int32_t GetSetCount() const { return sets.GetCount(); }
    // Null outside the list.
    CObjectSet* GetSet(int32_t index) const
    {
        return index >= 0 && index < sets.GetCount() ? sets[index] : nullptr;
    }

    // The member; null once the record was detached (its object is being destroyed).
    CBaseObject* object = nullptr;
    // The sets, in identity (address) order.
    CDynArray<CObjectSet*> sets;
    // The manager that made the record.
    CObjectSetManager* manager = nullptr;
};
