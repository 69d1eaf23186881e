// CObjectLink: a holder's pointer to a scene object that the object clears when it dies.
// Each link sits in its target's chain (newest at the target's tail), so the dying
// object can tell every holder. CObjectPointer is the kind that simply forgets its
// target; an object handle (CObjectHandle) is such a pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// Objects held through self-clearing links, in the order they were added: script handlers
// and other passes may delete any object, and a deleted one is then skipped (or answered
// as null) instead of being reached through freed memory.
class CObjectSnapshot
{
public:
    void Add(CBaseObject* object)
    {
        auto link = std::make_unique<CObjectPointer>();
        link->Attach(object);
        m_links.push_back(std::move(link));
    }
    // Calls visit(object) for each object still alive.
    template <typename Visit> void ForEach(Visit visit) const
    {
        for (const auto& link : m_links)
        {
            if (CBaseObject* object = link->GetTarget())
                visit(object);
        }
    }
    int32_t GetCount() const { return static_cast<int32_t>(m_links.size()); }
    // Null once the object was deleted.
    CBaseObject* Get(size_t i) const { return m_links[i]->GetTarget(); }

private:
    std::vector<std::unique_ptr<CObjectPointer>> m_links;
};
