// CObjectLink: a holder's pointer to a scene object that the object clears when it dies.
// Each link sits in its target's chain (newest at the target's tail), so the dying
// object can tell every holder. CObjectPointer is the kind that simply forgets its
// target; an object handle (CObjectHandle) is such a pointer.
#pragma once

class CBaseObject;

class CObjectLink
{
public:
    CObjectLink() = default;
    virtual ~CObjectLink();
    CObjectLink(const CObjectLink&) = delete;
    CObjectLink& operator=(const CObjectLink&) = delete;

    // Told by the target's destructor after the link's chain pointers were cleared.
    virtual void OnTargetDeleted() {}

    // Joins the target's chain right after its tail and becomes the tail. A null target
    // only sets the target.
    void Attach(CBaseObject* target);
    // Leaves the target's chain (moving the tail back when this was it) and clears the
    // target. Nothing without a target.
    void Detach();
    // Joins the previous and next links to each other and clears this link's own two.
    void Unlink();
    // Inserts this link directly after other in other's chain.
    void LinkAfter(CObjectLink* other);

    CBaseObject* GetTarget() const { return target; }

    CObjectLink* prev = nullptr;
    CObjectLink* next = nullptr;
    CBaseObject* target = nullptr;
};

class CObjectPointer : public CObjectLink
{
public:
    CObjectPointer() = default;
    ~CObjectPointer() override;

    void OnTargetDeleted() override { target = nullptr; }
};

using CObjectHandle = CObjectPointer;
