// CSceneIterator: the tree walks without recursion, so a deep hierarchy cannot exhaust the
// stack, the tile walk and the Update-list walk.
#include "scene/SceneIterator.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "scene/SceneWorldPart.h"
#include "scene/TreeWalk.h"

CSceneIterator::CSceneIterator(int32_t kind)
{
    Restart(kind);
}

void CSceneIterator::Restart(int32_t kind)
{
    m_kind = kind;
    m_root = gObjectManager ? gObjectManager->rootObject : nullptr;
    m_current = m_root;
    if (m_kind == kWalkUpdateList)
        m_current = gObjectManager ? gObjectManager->Update_first : nullptr;
    m_visited = 0;
    m_skipChildren = 0;
    m_gridColumn = 0;
    m_gridRow = 0;
}

CBaseObject* CSceneIterator::Next()
{
    if (m_kind == kWalkUpdateList)
    {
        CBaseObject* object = m_current;
        if (object)
            m_current = object->Update_next;
        return object;
    }
    if (m_kind < kWalkSelectedTops || m_kind > kWalkObstacles)
        return nullptr;
    while (m_current)
    {
        if (!m_visited)
        {
            m_visited = 1;
            if (Qualifies(m_current))
            {
                if (m_kind == kWalkSelectedTops)
                    m_skipChildren = 1;
                return m_current;
            }
        }
        Advance();
    }
    return nullptr;
}

CTerrainTile* CSceneIterator::NextTile()
{
    if (m_kind != kWalkTiles || !gObjectManager || !gObjectManager->worldPart)
        return nullptr;
    const ISceneWorldPart& world = *gObjectManager->worldPart;
    const int32_t tilesPerSide = world.GetTilesPerSide();
    while (m_gridRow < tilesPerSide)
    {
        CTerrainTile* tile = world.GetTile(m_gridColumn, m_gridRow);
        if (++m_gridColumn == tilesPerSide)
        {
            m_gridColumn = 0;
            ++m_gridRow;
        }
        if (tile)
            return tile;
    }
    return nullptr;
}

bool CSceneIterator::Qualifies(CBaseObject* object) const
{
    switch (m_kind)
    {
    case kWalkAll:
        return true;
    case kWalkSelectedTops:
    case kWalkSelected:
        return object->IsSelected();
    case kWalkPlainMeshes:
        return object->typeBits == TYPE_MESH && object->Optimized != 1;
    case kWalkObstacles:
        return object->Optimized != 2 && object->Optimized != 3 && (object->typeBits & TYPE_MESH) != 0 &&
               object->IsObstacle();
    default:
        return false;
    }
}

void CSceneIterator::Advance()
{
    if (!m_skipChildren && m_current->objfirst)
    {
        m_current = m_current->objfirst;
        m_visited = 0;
        return;
    }
    m_skipChildren = 1;
    m_current = NextInTree(m_current, m_root, true);
    if (!m_current)
        return;
    m_visited = 0;
    m_skipChildren = 0;
}
