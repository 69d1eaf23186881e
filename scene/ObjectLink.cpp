// Object links: attaching to and leaving a scene object's chain of holders.
#include "scene/ObjectLink.h"

#include "scene/BaseObject.h"

CObjectLink::~CObjectLink()
{
    Unlink();
}

CObjectPointer::~CObjectPointer()
{
    Detach();
}

void CObjectLink::Attach(CBaseObject* newTarget)
{
    target = newTarget;
    if (!newTarget)
        return;
    if (newTarget->linkTail)
        LinkAfter(newTarget->linkTail);
    newTarget->linkTail = this;
}

void CObjectLink::Detach()
{
    if (!target)
        return;
    if (target->linkTail == this)
        target->linkTail = prev;
    Unlink();
    target = nullptr;
}

void CObjectLink::Unlink()
{
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    prev = nullptr;
    next = nullptr;
}

void CObjectLink::LinkAfter(CObjectLink* other)
{
    if (!other || other == this)
        return;
    Unlink();
    prev = other;
    next = other->next;
    if (next)
        next->prev = this;
    other->next = this;
}
