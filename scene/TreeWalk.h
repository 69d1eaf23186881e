// The pre-order walk of the scene tree: an object, then the subtrees of its children in
// sibling order. It climbs back up through the parents instead of recursing, so a deep tree
// cannot exhaust the stack. For walks whose visitors delete nothing; a walk that raises
// script events holds its objects as ObjectListWalk.h does.
#pragma once

#include "scene/BaseObject.h"

// The object after `object` in the pre-order walk of root's subtree, passing over the
// descendants of `object` when skipChildren is set; null at the end of the walk.
template <typename Object>
Object* NextInTree(Object* object, const CBaseObject* root, bool skipChildren = false)
{
    if (!skipChildren && object->objfirst)
        return object->objfirst;
    while (object && object != root && !object->next)
        object = object->belongsTo;
    if (!object || object == root)
        return nullptr;
    return object->next;
}
