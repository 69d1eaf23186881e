// CSceneIterator: the depth-first walk over the object tree, without recursion, so a deep
// hierarchy cannot exhaust the stack.
#include "scene/SceneIterator.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

CSceneIterator::CSceneIterator(int32_t kind)
{
    Restart(kind);
}

void CSceneIterator::Restart(int32_t kind)
{
    m_kind = kind;
    m_root = gObjectManager ? gObjectManager->rootObject : nullptr;
    m_current = m_kind == kWalkAll ? m_root : nullptr;
    m_visited = false;
    m_skipChildren = false;
}

CBaseObject* CSceneIterator::Next()
{
    while (m_current)
    {
        if (!m_visited)
        {
            // Every object qualifies in the walks this build knows.
            m_visited = true;
            return m_current;
        }
        Advance();
    }
    return nullptr;
}

void CSceneIterator::Advance()
{
    if (!m_skipChildren && m_current->objfirst)
    {
        m_current = m_current->objfirst;
        m_visited = false;
        return;
    }
    m_skipChildren = true;
    CBaseObject* object = m_current;
    while (object && object != m_root && !object->next)
        object = object->belongsTo;
    if (object == nullptr || object == m_root)
    {
        m_current = nullptr;
        return;
    }
    m_current = object->next;
    m_visited = false;
    m_skipChildren = false;
}
