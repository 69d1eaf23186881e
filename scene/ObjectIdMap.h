// CObjectIdMap: (object id, object) pairs kept sorted by id for binary search. Equal
// ids may occur and stay adjacent; objects without an id (-1) are never entered.
#pragma once

#include "core/DynArray.h"

#include <cstdint>

class CBaseObject;

class CObjectIdMap
{
public:
    struct Pair
    {
        int32_t id;
        CBaseObject* object;
    };

    // Ignored for null and for objects without an id. A full array doubles (2 from 0).
    void Insert(CBaseObject* object);
    // The object and each of its direct children.
    void InsertWithChildren(CBaseObject* object);
    // Removes the pairs of this object among those with its id; others with the same id
    // stay.
    void Remove(CBaseObject* object);
    // The object, then its first child and that child's following siblings.
    void RemoveWithChildren(CBaseObject* object);
    // An object with the id, or null.
    CBaseObject* Find(int32_t id) const;
    int32_t GetCount() const { return m_pairs.GetCount(); }
    int32_t GetCapacity() const { return m_pairs.GetCapacity(); }
    const Pair& GetPair(int32_t i) const { return m_pairs[i]; }
    // Frees the block.
    void Clear() { m_pairs.RemoveAll(); }

private:
    // First position whose id is not below id.
    int32_t LowerBound(int32_t id) const;

    CDynArray<Pair> m_pairs;
};
