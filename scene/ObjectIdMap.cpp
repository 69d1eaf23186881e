// CObjectIdMap: binary searches over the id-sorted pairs; inserts and removals move the
// tail of the array.
#include "scene/ObjectIdMap.h"

#include "scene/BaseObject.h"

#include <cstring>

int32_t CObjectIdMap::LowerBound(int32_t id) const
{
    int32_t low = 0;
    int32_t high = m_pairs.GetCount();
    while (low < high)
    {
        const int32_t middle = low + (high - low) / 2;
        if (m_pairs[middle].id < id)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void CObjectIdMap::Insert(CBaseObject* object)
{
    if (!object || object->id == -1)
        return;
    const int32_t id = object->id;
    const int32_t at = LowerBound(id);
    const int32_t count = m_pairs.GetCount();
    if (count == m_pairs.GetCapacity())
        m_pairs.SetCapacity(count == 0 ? 2 : count * 2);
    m_pairs.Add(1, false, false);
    Pair* pairs = m_pairs.GetData();
    std::memmove(pairs + at + 1, pairs + at, sizeof(Pair) * static_cast<size_t>(count - at));
    pairs[at] = Pair{id, object};
}

void CObjectIdMap::InsertWithChildren(CBaseObject* object)
{
    if (!object)
        return;
    Insert(object);
    for (CBaseObject* child = object->objfirst; child; child = child->next)
        Insert(child);
}

void CObjectIdMap::Remove(CBaseObject* object)
{
    if (!object)
        return;
    const int32_t id = object->id;
    int32_t at = LowerBound(id);
    if (at >= m_pairs.GetCount() || m_pairs[at].id != id)
        return;
    // Every adjacent pair with the id that holds this object goes; the others stay.
    while (at < m_pairs.GetCount() && m_pairs[at].id == id)
    {
        if (m_pairs[at].object == object)
            m_pairs.RemoveAt(at);
        else
            ++at;
    }
}

void CObjectIdMap::RemoveWithChildren(CBaseObject* object)
{
    if (!object)
        return;
    Remove(object);
    for (CBaseObject* child = object->objfirst; child; child = child->next)
        Remove(child);
}

CBaseObject* CObjectIdMap::Find(int32_t id) const
{
    const int32_t at = LowerBound(id);
    if (at < m_pairs.GetCount() && m_pairs[at].id == id)
        return m_pairs[at].object;
    return nullptr;
}
