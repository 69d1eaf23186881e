// CSceneIterator: the depth-first order of the every-object walk, its bounds at the root,
// and a walk without a scene.
#include "scene/SceneIterator.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sceneiteratortest
{
// Appends the child as the parent's last child.
void AttachChild(CBaseObject& parent, CBaseObject& child)
{
    child.belongsTo = &parent;
    child.prev = parent.objlast;
    child.next = nullptr;
    if (parent.objlast)
        parent.objlast->next = &child;
    else
        parent.objfirst = &child;
    parent.objlast = &child;
}

std::string WalkNames(int32_t kind)
{
    std::string names;
    CSceneIterator walk(kind);
    while (CBaseObject* object = walk.Next())
        names += object->Name;
    return names;
}
} // namespace sceneiteratortest

using namespace sceneiteratortest;

// A scene of named objects under gObjectManager for the length of a test.
class SceneIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        gObjectManager = &manager;
    }
    void TearDown() override
    {
        manager.rootObject = nullptr;
        gObjectManager = m_savedManager;
    }

    CBaseObject& Make(char name)
    {
        objects.push_back(std::make_unique<CBaseObject>());
        objects.back()->Name[0] = name;
        return *objects.back();
    }

    CObjectManager manager;
    std::vector<std::unique_ptr<CBaseObject>> objects;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(SceneIteratorTest, EveryObjectDepthFirstInSiblingOrder)
{
    // R
    // +- A
    // |  +- B
    // |  |  +- C
    // |  +- D
    // +- E
    // +- F
    //    +- G
    CBaseObject& root = Make('R');
    CBaseObject& a = Make('A');
    CBaseObject& b = Make('B');
    CBaseObject& c = Make('C');
    CBaseObject& d = Make('D');
    CBaseObject& e = Make('E');
    CBaseObject& f = Make('F');
    CBaseObject& g = Make('G');
    AttachChild(root, a);
    AttachChild(a, b);
    AttachChild(b, c);
    AttachChild(a, d);
    AttachChild(root, e);
    AttachChild(root, f);
    AttachChild(f, g);
    manager.rootObject = &root;

    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "RABCDEFG");

    // The end stays the end, and Restart walks again from the root.
    CSceneIterator walk;
    int count = 0;
    while (walk.Next())
        ++count;
    EXPECT_EQ(count, 8);
    EXPECT_EQ(walk.Next(), nullptr);
    walk.Restart(CSceneIterator::kWalkAll);
    EXPECT_EQ(walk.Next(), &root);
}

TEST_F(SceneIteratorTest, StaysInsideTheRootsSubtree)
{
    // The root has siblings of its own (as a detached subtree would); they are not part of
    // the scene.
    CBaseObject& outside = Make('X');
    CBaseObject& root = Make('R');
    CBaseObject& a = Make('A');
    CBaseObject& after = Make('Y');
    AttachChild(outside, root);
    AttachChild(outside, after);
    AttachChild(root, a);
    manager.rootObject = &root;
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "RA");

    // A lone root is the whole walk.
    manager.rootObject = &after;
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "Y");
}

TEST_F(SceneIteratorTest, NothingWithoutAScene)
{
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "");
    gObjectManager = nullptr;
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "");
}

TEST_F(SceneIteratorTest, DeepChainsDoNotExhaustTheStack)
{
    constexpr int kDepth = 100000;
    std::vector<std::unique_ptr<CBaseObject>> chain(kDepth);
    for (int i = 0; i < kDepth; ++i)
    {
        chain[i] = std::make_unique<CBaseObject>();
        if (i > 0)
            AttachChild(*chain[i - 1], *chain[i]);
    }
    manager.rootObject = chain[0].get();
    CSceneIterator walk;
    int count = 0;
    CBaseObject* last = nullptr;
    while (CBaseObject* object = walk.Next())
    {
        last = object;
        ++count;
    }
    EXPECT_EQ(count, kDepth);
    EXPECT_EQ(last, chain[kDepth - 1].get());
    manager.rootObject = nullptr;
    // Children first, so no object outlives the parent it points at while dying.
    for (int i = kDepth - 1; i >= 0; --i)
        chain[i].reset();
}
