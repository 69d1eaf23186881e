// Walks over objects while the visited objects may change what is walked: a script handler
// may delete the object it runs for, its successor, its parent or any other object. The
// objects are held through self-clearing links (CObjectPointer), so a deleted one is
// skipped instead of being reached through freed memory.
//
// WalkObjectList walks an object manager list front to back. The members present when the
// walk starts are visited in their order while still alive and on the list; members
// appended during the walk are visited after them, each successor read after the call.
//
// The visitor may take the link that holds the visited object as a second argument: it reads
// null once the object was deleted, so a visitor that runs scripts checks it afterwards
// instead of attaching a link of its own.
//
// WalkChildren walks the children of one object. Code that raises a script event on an
// object and then goes on using it holds the object the same way: a CObjectPointer
// attached before the event, read after it.
#pragma once

#include "scene/BaseObject.h"
#include "scene/ObjectLink.h"

#include <memory>
#include <type_traits>

// Calls visit with the object `held` holds, and with `held` too when visit takes it.
template <typename Visit> void VisitHeld(Visit& visit, const CObjectPointer& held)
{
    if constexpr (std::is_invocable_v<Visit&, CBaseObject*, const CObjectLink&>)
        visit(held.GetTarget(), held);
    else
        visit(held.GetTarget());
}

// head() answers the list's current first member, next(object) its successor and
// onList(object) whether it is a member.
template <typename Head, typename Next, typename OnList, typename Visit>
void WalkObjectList(Head head, Next next, OnList onList, Visit visit)
{
    int32_t count = 0;
    for (CBaseObject* object = head(); object; object = next(object))
        ++count;
    if (count == 0)
        return;
    const std::unique_ptr<CObjectPointer[]> members(new CObjectPointer[static_cast<size_t>(count)]);
    int32_t at = 0;
    for (CBaseObject* object = head(); object; object = next(object))
        members[static_cast<size_t>(at++)].Attach(object);
    for (int32_t i = 0; i < count; ++i)
    {
        CBaseObject* object = members[static_cast<size_t>(i)].GetTarget();
        if (object && onList(object))
            VisitHeld(visit, members[static_cast<size_t>(i)]);
    }

    // Whatever follows the last surviving member was appended during the walk; with no
    // survivor the whole list was.
    CBaseObject* object = head();
    for (int32_t i = count - 1; i >= 0; --i)
    {
        CBaseObject* survivor = members[static_cast<size_t>(i)].GetTarget();
        if (survivor && onList(survivor))
        {
            object = next(survivor);
            break;
        }
    }
    CObjectPointer current;
    CObjectPointer following;
    while (object)
    {
        current.Attach(object);
        following.Attach(next(object));
        VisitHeld(visit, current);
        CBaseObject* survivor = current.GetTarget();
        CBaseObject* successor = following.GetTarget();
        current.Detach();
        following.Detach();
        if (survivor && onList(survivor))
            object = next(survivor);
        else if (successor && onList(successor))
            object = successor;
        else
            object = nullptr;
    }
}

// Calls visit(child) for each child `parent` has when the walk starts, in their order, while
// the child exists and still belongs to `parent`; children added during the walk are not
// visited. The walk ends as soon as `parent` is gone. Answers whether `parent` still exists.
template <typename Visit> bool WalkChildren(CBaseObject* parent, Visit visit)
{
    int32_t count = 0;
    for (CBaseObject* child = parent->objfirst; child; child = child->next)
        ++count;
    if (count == 0)
        return true;
    // Most objects have few children: their links live on the stack. The first link holds
    // `parent` itself, the rest hold the children, so all links share one store.
    constexpr int32_t kHeldOnStack = 16;
    CObjectPointer onStack[kHeldOnStack + 1];
    std::unique_ptr<CObjectPointer[]> onHeap;
    CObjectPointer* links = onStack;
    if (count > kHeldOnStack)
    {
        onHeap.reset(new CObjectPointer[static_cast<size_t>(count) + 1]);
        links = onHeap.get();
    }
    CObjectPointer& self = links[0];
    CObjectPointer* children = links + 1;
    self.Attach(parent);
    int32_t at = 0;
    for (CBaseObject* child = parent->objfirst; child; child = child->next)
        children[at++].Attach(child);
    for (int32_t i = 0; i < count; ++i)
    {
        if (self.GetTarget() == nullptr)
            return false;
        CBaseObject* child = children[i].GetTarget();
        if (child && child->belongsTo == parent)
            visit(child);
    }
    return self.GetTarget() != nullptr;
}
