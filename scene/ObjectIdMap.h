// CObjectIdMap: objects by id, walked in id order. Adding and removing take logarithmic
// time, so filing every object of a large scene stays fast. Equal ids may occur: they keep
// the order they were filed in. Objects without an id (-1) are never entered.
#pragma once

#include <cstdint>
#include <map>

class CBaseObject;

class CObjectIdMap
{
public:
    // Ignored for null and for objects without an id.
    void Insert(CBaseObject* object);
    // The object and each of its direct children.
    void InsertWithChildren(CBaseObject* object);
    // Removes the entries of this object among those with its id; others with the same id
    // stay.
    void Remove(CBaseObject* object);
    // The object, then its first child and that child's following siblings.
    void RemoveWithChildren(CBaseObject* object);
    // The object filed first among those with the id, or null.
    CBaseObject* Find(int32_t id) const;
    int32_t GetCount() const { return static_cast<int32_t>(m_objects.size()); }
    void Clear() { m_objects.clear(); }
    // Calls visit(id, object) for every entry, by rising id.
    template <typename Visit> void ForEach(Visit visit) const
    {
        for (const auto& [id, object] : m_objects)
            visit(id, object);
    }

private:
    std::multimap<int32_t, CBaseObject*> m_objects;
};
