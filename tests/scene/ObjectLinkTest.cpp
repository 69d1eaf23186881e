// Object links: the chain a scene object keeps of its holders, detaching from it, and
// what the dying object tells each link.
#include "scene/ObjectLink.h"

#include "scene/BaseObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace objectlinktest
{
// A pointer that notes, besides clearing itself, when it was told.
class RecordingPointer : public CObjectPointer
{
public:
    RecordingPointer(int name, std::vector<int>* told) : m_name(name), m_told(told) {}
    void OnTargetDeleted() override
    {
        m_told->push_back(m_name);
        CObjectPointer::OnTargetDeleted();
    }

private:
    int m_name;
    std::vector<int>* m_told;
};

// Names of the links in the object's chain, newest first, found from the tail; also
// checks that every next pointer mirrors the previous one.
std::vector<int> ChainFromTail(const CBaseObject& object, CObjectLink* const* links, int count)
{
    std::vector<int> names;
    for (const CLink* link = object.linkTail; link; link = link->prev)
    {
        for (int i = 0; i < count; ++i)
        {
            if (links[i] == link)
                names.push_back(i + 1);
        }
        if (link->prev)
        {
            EXPECT_EQ(link->prev->next, link);
        }
        if (names.size() > static_cast<size_t>(count))
            break;
    }
    return names;
}
} // namespace objectlinktest

TEST(ObjectLinkTest, DyingObjectTellsTheNewestLinkFirstAndLeavesAllCleared)
{
    std::vector<int> told;
    objectlinktest::RecordingPointer p1(1, &told), p2(2, &told), p3(3, &told);
    {
        auto object = std::make_unique<CBaseObject>();
        p1.Attach(object.get());
        p2.Attach(object.get());
        p3.Attach(object.get());
        EXPECT_EQ(object->linkTail, &p3);
    }
    EXPECT_EQ(told, (std::vector<int>{3, 2, 1}));
    for (const CObjectPointer* p : {&p1, &p2, &p3})
    {
        EXPECT_EQ(p->GetTarget(), nullptr);
        EXPECT_EQ(p->prev, nullptr);
        EXPECT_EQ(p->next, nullptr);
    }
}

TEST(ObjectLinkTest, DetachKeepsTheOthersChainedAndMovesTheTail)
{
    struct Case
    {
        const char* name;
        std::vector<int> detachOrder; // 1-based pointers, detached in this order
        std::vector<int> chain;       // what remains, newest first
    };
    const Case cases[] = {
        {"middle", {2}, {3, 1}}, {"middle then tail", {2, 3}, {1}},    {"tail", {3}, {2, 1}},
        {"oldest", {1}, {3, 2}}, {"all, newest first", {3, 2, 1}, {}}, {"twice the same", {2, 2}, {3, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBaseObject object;
        CObjectPointer pointers[3];
        CObjectLink* links[3] = {&pointers[0], &pointers[1], &pointers[2]};
        for (CObjectPointer& p : pointers)
            p.Attach(&object);
        for (int which : c.detachOrder)
        {
            CObjectPointer& p = pointers[which - 1];
            p.Detach();
            EXPECT_EQ(p.GetTarget(), nullptr);
            EXPECT_EQ(p.prev, nullptr);
            EXPECT_EQ(p.next, nullptr);
        }
        EXPECT_EQ(objectlinktest::ChainFromTail(object, links, 3), c.chain);
        for (int which : c.chain)
            EXPECT_EQ(pointers[which - 1].GetTarget(), &object);
    }
}

TEST(ObjectLinkTest, AttachToNullAndDestructionLeaveNothingBehind)
{
    CObjectPointer alone;
    alone.Attach(nullptr);
    EXPECT_EQ(alone.GetTarget(), nullptr);
    EXPECT_EQ(alone.prev, nullptr);
    EXPECT_EQ(alone.next, nullptr);
    alone.Detach(); // nothing to leave

    CBaseObject object;
    CObjectPointer kept;
    kept.Attach(&object);
    {
        CObjectPointer passing;
        passing.Attach(&object);
        EXPECT_EQ(object.linkTail, &passing);
    }
    EXPECT_EQ(object.linkTail, &kept) << "a destroyed pointer takes itself out of the chain";
    EXPECT_EQ(kept.next, nullptr);
    EXPECT_EQ(kept.prev, nullptr);
}

TEST(ObjectLinkTest, LinkAfterPutsTheLinkBehindTheOtherInItsChain)
{
    CBaseObject object;
    CObjectPointer pointers[3];
    CObjectLink* links[3] = {&pointers[0], &pointers[1], &pointers[2]};
    pointers[0].Attach(&object);
    pointers[1].Attach(&object);
    // The way a restored handle joins its object's chain: target set, then placed.
    pointers[2].target = &object;
    pointers[2].LinkAfter(&pointers[0]);
    EXPECT_EQ(pointers[0].next, &pointers[2]);
    EXPECT_EQ(pointers[2].next, &pointers[1]);
    EXPECT_EQ(objectlinktest::ChainFromTail(object, links, 3), (std::vector<int>{2, 3, 1}));

    // Taken out and put back behind the link that was before it, then the oldest leaves.
    pointers[1].Unlink();
    pointers[1].LinkAfter(&pointers[2]);
    pointers[0].Detach();
    EXPECT_EQ(object.linkTail, &pointers[1]);
    EXPECT_EQ(objectlinktest::ChainFromTail(object, links, 3), (std::vector<int>{2, 3}));
}

TEST(ObjectLinkTest, PlainLinkKeepsItsTargetAfterTheNotification)
{
    CObjectLink plain;
    CObjectPointer pointer;
    const CBaseObject* address = nullptr;
    {
        CBaseObject object;
        address = &object;
        plain.Attach(&object);
        pointer.Attach(&object);
    }
    EXPECT_EQ(plain.GetTarget(), address) << "only pointers forget their target";
    EXPECT_EQ(plain.prev, nullptr);
    EXPECT_EQ(plain.next, nullptr);
    EXPECT_EQ(pointer.GetTarget(), nullptr);
    plain.target = nullptr; // the object is gone; nothing left to leave
}

// Any class deriving from CLinkTarget is held the same way: a pointer clears when its
// target dies, a copy follows the same target, moving a pointer leaves the old chain, and
// a snapshot skips what died.
TEST(ObjectLinkTest, LinkTargetsOfOtherKindsClearTheirPointersAndSnapshots)
{
    struct Thing : CLinkTarget
    {
        int value = 0;
    };
    auto first = std::make_unique<Thing>();
    auto second = std::make_unique<Thing>();
    TLinkPointer<Thing> pointer(first.get());
    const TLinkPointer<Thing> copy(pointer);
    TLinkPointer<Thing> moved(first.get());
    moved.Attach(second.get());
    const std::vector<Thing*> both = {first.get(), second.get()};
    const TLinkSnapshot<Thing> snapshot(both);
    EXPECT_EQ(copy.Get(), first.get());
    EXPECT_EQ(snapshot.GetCount(), 2);

    first.reset();
    struct Case
    {
        const char* what;
        const Thing* got;
        const Thing* expected;
    };
    const Case cases[] = {
        {"the pointer", pointer.Get(), nullptr},
        {"its copy", copy.Get(), nullptr},
        {"the pointer moved away", moved.Get(), second.get()},
        {"the snapshot's dead member", snapshot.Get(0), nullptr},
        {"the snapshot's live member", snapshot.Get(1), second.get()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    int visited = 0;
    snapshot.ForEach([&](Thing* thing) { visited += thing == second.get() ? 1 : 100; });
    EXPECT_EQ(visited, 1);

    // A copy of a target starts without holders: the original's pointers stay with it.
    const Thing copied(*second);
    EXPECT_EQ(copied.linkTail, nullptr);
    second.reset();
    EXPECT_EQ(moved.Get(), nullptr);
    EXPECT_EQ(snapshot.Get(1), nullptr);
}
