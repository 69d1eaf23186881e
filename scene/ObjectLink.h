// Self-clearing links: a holder's pointer that its target clears when it dies. Each link
// sits in its target's chain (newest at the target's `linkTail`), so the dying target can
// tell every holder. Targets are scene objects (whose chain is a member at a fixed place)
// and whatever derives from CLinkTarget: the script-made interface elements, actions and
// screens and the ski data that handlers may delete while engine code still holds them.
// CObjectLink is the link to a scene object; CObjectPointer (an object handle) and
// TLinkPointer<T> are the kinds that simply forget their target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CBaseObject;
class CLinkTarget;

// One member of a target's chain of holders.
class CLink
{
public:
    CLink() = default;
    virtual ~CLink();
    CLink(const CLink&) = delete;
    CLink& operator=(const CLink&) = delete;

    // Told by the dying target after the link's chain pointers were cleared.
    virtual void OnTargetDeleted() {}

    // Joins the previous and next links to each other and clears this link's own two.
    void Unlink();
    // Inserts this link directly after other in other's chain.
    void LinkAfter(CLink* other);

    CLink* prev = nullptr;
    CLink* next = nullptr;

protected:
    // Joins the chain whose tail is `tail` right after it and becomes the tail.
    void JoinChain(CLink*& tail);
    // Leaves the chain, moving the tail back when this was it.
    void LeaveChain(CLink*& tail);
};

// Tells every link of the chain, newest first, that the target is gone, and empties it.
void ReleaseLinkChain(CLink*& tail);

// What links can point at. A copy starts without holders.
class CLinkTarget
{
public:
    CLinkTarget() = default;
    CLinkTarget(const CLinkTarget&) {}
    CLinkTarget& operator=(const CLinkTarget&) { return *this; }
    ~CLinkTarget() { ReleaseLinks(); }

    // Tells every holder, newest first, that the target is gone, and empties the chain.
    // A target whose destructor runs script events calls it first, so that those events
    // already find it gone.
    void ReleaseLinks() { ReleaseLinkChain(linkTail); }

    // The most recently attached link still pointing at this target.
    CLink* linkTail = nullptr;
};

class CObjectLink : public CLink
{
public:
    // Joins the target's chain right after its tail and becomes the tail. A null target
    // only sets the target.
    void Attach(CBaseObject* target);
    // Leaves the target's chain and clears the target. Nothing without a target.
    void Detach();

    CBaseObject* GetTarget() const { return target; }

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

// A self-clearing pointer to any kind of link target (a class with a public `CLink*
// linkTail`). A copy points at the same target.
template <typename T> class TLinkPointer : public CLink
{
public:
    TLinkPointer() = default;
    explicit TLinkPointer(T* target) { Attach(target); }
    TLinkPointer(const TLinkPointer& other) : CLink() { Attach(other.m_target); }
    TLinkPointer& operator=(const TLinkPointer& other)
    {
        Attach(other.m_target);
        return *this;
    }
    ~TLinkPointer() override { Detach(); }

    // Leaves the old target's chain and joins the new one's (none: only cleared).
    void Attach(T* target)
    {
        if (target == m_target)
            return;
        Detach();
        m_target = target;
        if (target != nullptr)
            JoinChain(target->linkTail);
    }
    void Detach()
    {
        if (m_target == nullptr)
            return;
        LeaveChain(m_target->linkTail);
        m_target = nullptr;
    }
    // Null once the target was deleted.
    T* Get() const { return m_target; }

    void OnTargetDeleted() override { m_target = nullptr; }

private:
    T* m_target = nullptr;
};

// Objects held through self-clearing links, in the order they were added: script handlers
// and other passes may delete any object, and a deleted one is then skipped (or answered
// as null) instead of being reached through freed memory.
template <typename T> class TLinkSnapshot
{
public:
    TLinkSnapshot() = default;
    template <typename Range> explicit TLinkSnapshot(const Range& range)
    {
        m_links.reserve(range.size());
        for (T* item : range)
            Add(item);
    }
    void Add(T* item) { m_links.emplace_back(item); }
    // Room for `count` items, so that adding them moves no link (a moved link leaves its
    // chain and joins it again).
    void Reserve(size_t count) { m_links.reserve(count); }
    // Calls visit(item) for each item still alive.
    template <typename Visit> void ForEach(Visit visit) const
    {
        for (const auto& link : m_links)
        {
            if (T* item = link.Get())
                visit(item);
        }
    }
    int32_t GetCount() const { return static_cast<int32_t>(m_links.size()); }
    // Null once the item was deleted.
    T* Get(size_t i) const { return m_links[i].Get(); }

private:
    // A link copied when the store grows joins the same target's chain.
    std::vector<TLinkPointer<T>> m_links;
};

// Scene objects held the same way.
using CObjectSnapshot = TLinkSnapshot<CBaseObject>;
