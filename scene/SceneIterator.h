// CSceneIterator: a walk over the scene's objects, started at the object manager's root.
// Kind 2 visits every object depth first, pre-order, children in sibling order; the walk
// never leaves the root's subtree.
#pragma once

#include <cstdint>

class CBaseObject;

class CSceneIterator
{
public:
    // Every object of the scene, depth first.
    static constexpr int32_t kWalkAll = 2;

    explicit CSceneIterator(int32_t kind = kWalkAll);

    // Starts again at the object manager's root (none without an object manager).
    void Restart(int32_t kind);
    // The next object of the walk, or null at its end. Kinds this build does not walk end
    // at once.
    CBaseObject* Next();

private:
    // Moves to the first child, or else to the next object after this subtree.
    void Advance();

    CBaseObject* m_current = nullptr;
    // Where the walk started; nothing above or beside it is visited.
    CBaseObject* m_root = nullptr;
    int32_t m_kind = kWalkAll;
    bool m_visited = false;
    bool m_skipChildren = false;
};
