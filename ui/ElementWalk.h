// Walks over the elements of a list (an element's children, a screen's elements) while
// script events may delete any of them, the list's owner included. The walk holds the
// owner and the members through self-clearing links, as the scene's WalkChildren holds
// an object's children.
#pragma once

#include "scene/ObjectLink.h"
#include "ui/UserInterfaceElement.h"

#include <algorithm>
#include <vector>

// Calls visit(element) for each member `list` holds when the walk starts, in order, while
// the member exists and onList(element) says it is still on `list`; members added during
// the walk are not visited. The walk ends as soon as `owner` (whose member `list` is) is
// gone. Answers whether `owner` still exists.
template <typename Owner, typename OnList, typename Visit>
bool WalkElements(Owner* owner, const std::vector<CLEUserInterfaceElement*>& list, OnList onList, Visit visit)
{
    if (list.empty())
        return true;
    const TLinkPointer<Owner> self(owner);
    const TLinkSnapshot<CLEUserInterfaceElement> members(list);
    for (int32_t i = 0; i < members.GetCount(); ++i)
    {
        if (self.Get() == nullptr)
            return false;
        CLEUserInterfaceElement* element = members.Get(size_t(i));
        if (element != nullptr && onList(element))
            visit(element);
    }
    return self.Get() != nullptr;
}

// The children of `parent` the same way: a child is still on the list while `parent` is
// its parent.
template <typename Visit>
bool WalkElementChildren(CLEUserInterfaceElement* parent,
                         const std::vector<CLEUserInterfaceElement*>& children, Visit visit)
{
    return WalkElements(
        parent, children,
        [parent](const CLEUserInterfaceElement* child) { return child->GetParent() == parent; }, visit);
}

// The elements of a screen (`list` is its list) the same way.
template <typename Screen, typename Visit>
bool WalkScreenElements(Screen* screen, const std::vector<CLEUserInterfaceElement*>& list, Visit visit)
{
    return WalkElements(
        screen, list,
        [&list](const CLEUserInterfaceElement* element)
        { return std::find(list.begin(), list.end(), element) != list.end(); },
        visit);
}
