// CObjectSetIterator: holding, restarting and giving back one object-set walk.
#include "scene/ObjectSetIterator.h"

#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"

namespace objectsetiterator
{
CObjectSetManager* CurrentSets()
{
    // Null while there is no object manager or it holds no set manager; each Restart then stays
    // empty after its End.
    return gObjectManager ? gObjectManager->objectSetManager.get() : nullptr;
}
} // namespace objectsetiterator

CObjectSetIterator::CObjectSetIterator(CObjectSetIterator&& other) noexcept : m_iteration(other.m_iteration)
{
    other.m_iteration = nullptr;
    // The manager clears its owner's pointer through slot when it destroys walks, so slot must
    // follow the walk to this object's field. Left alone, it would still name the field of the
    // iterator moved from.
    if (m_iteration)
        m_iteration->slot = &m_iteration;
}

void CObjectSetIterator::End()
{
    if (!m_iteration)
        return;
    CObjectSetIteration* iteration = m_iteration;
    // Cleared before the call, so this iterator is already empty when the manager deletes the
    // walk. The walk's own manager is used, not the global one.
    m_iteration = nullptr;
    iteration->manager->EndIteration(iteration);
}

void CObjectSetIterator::Restart(const char* setName)
{
    // Must come first: Register overwrites m_iteration, and a walk still held there would stay
    // registered with nobody left to end it.
    End();
    if (CObjectSetManager* sets = objectsetiterator::CurrentSets())
        sets->StartIterationByName(&m_iteration, setName);
}

void CObjectSetIterator::Restart(int32_t set)
{
    End();
    if (CObjectSetManager* sets = objectsetiterator::CurrentSets())
        sets->StartIterationByIndex(&m_iteration, set);
}

void CObjectSetIterator::Restart(CBaseObject* object)
{
    End();
    CObjectSetManager* sets = objectsetiterator::CurrentSets();
    if (sets && object)
        sets->StartIterationSharing(&m_iteration, object);
}

void CObjectSetIterator::Restart(CBaseObject* object, int32_t index)
{
    End();
    CObjectSetManager* sets = objectsetiterator::CurrentSets();
    if (sets && object)
        sets->StartIterationByObjectIndex(&m_iteration, object, index);
}

void CObjectSetIterator::Restart(CBaseObject* object, const char* setName)
{
    End();
    CObjectSetManager* sets = objectsetiterator::CurrentSets();
    if (sets && object)
        sets->StartIterationByObjectAndName(&m_iteration, object, setName);
}

CBaseObject* CObjectSetIterator::Next()
{
    CObjectSetMembership* record = m_iteration ? m_iteration->Next() : nullptr;
    return record ? record->object : nullptr;
}
