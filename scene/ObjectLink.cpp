// Self-clearing links: joining and leaving a target's chain of holders, and the dying
// target telling each of them.
#include "scene/ObjectLink.h"

#include "scene/BaseObject.h"

CLink::~CLink()
{
    Unlink();
}

void CLink::Unlink()
{
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    prev = nullptr;
    next = nullptr;
}

void CLink::LinkAfter(CLink* other)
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

void CLink::JoinChain(CLink*& tail)
{
    if (tail)
        LinkAfter(tail);
    tail = this;
}

void CLink::LeaveChain(CLink*& tail)
{
    if (tail == this)
        tail = prev;
    Unlink();
}

void ReleaseLinkChain(CLink*& tail)
{
    // Newest link first: a holder may drop links it made later from its own callback.
    CLink* link = tail;
    tail = nullptr;
    while (link)
    {
        CLink* previous = link->prev;
        link->prev = nullptr;
        link->next = nullptr;
        link->OnTargetDeleted();
        link = previous;
    }
}

CObjectPointer::~CObjectPointer()
{
    Detach();
}

void CObjectLink::Attach(CBaseObject* newTarget)
{
    target = newTarget;
    if (newTarget)
        JoinChain(newTarget->linkTail);
}

void CObjectLink::Detach()
{
    if (!target)
        return;
    LeaveChain(target->linkTail);
    target = nullptr;
}
