// CSceneIterator: the depth-first order of the tree walks and their tests (all, selected,
// plain meshes, obstacles), the bounds at the root, the tile walk and the Update walk.
#include "scene/SceneIterator.h"

#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sceneiteratortest
{

// Spells each walk of CSceneIterator as a word or a list of tile coordinates and compares it with
// the expected order. Objects carry one-letter names, so a walk over the sample tree reads
// RABCDEFG. The iterator is given only a kind and finds the scene through gObjectManager; the
// fixture therefore saves that global, makes a manager with a root, and puts the old value back at
// the end. Object walks are read with Next and the tile walk with NextTile, and asking for the
// wrong one gives null.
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

// A manager whose root is R; objects made by Make hang in its tree, which owns them.
class SceneIteratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a mesh points at the template, because the obstacle walk reads the collision
        // kind through it.
        m_noCollision.Collision_Type = 4;
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        root = manager->GetScene();
        root->Name[0] = 'R';
        // Cuts whatever name the root was created with down to the single letter R, since
        // WalkNames appends the name up to its terminating zero.
        root->Name[1] = 0;
    }
    void TearDown() override
    {
        // The manager and its tree go first, while the global can still refer to them. Restoring
        // the saved pointer last means the next test finds the old value, whatever the destruction
        // did to the global.
        manager.reset();
        gObjectManager = m_savedManager;
    }

    // Collision kind "None": its meshes are never obstacles. It outlives the objects.
    CMeshTemplate m_noCollision;

    // The order of the Make calls is the sibling order, and the expected strings rely on it. Only
    // the first letter is written, so the rest of the name has to be zero from construction.
    template <typename T = CBaseObject> T* Make(char name, CBaseObject* parent)
    {
        T* object = new T();
        object->Name[0] = name;
        parent->AddChild(object);
        return object;
    }

    // R
    // +- A
    // |  +- B
    // |  |  +- C
    // |  +- D
    // +- E
    // +- F
    //    +- G
    void MakeTree()
    {
        a = Make('A', root);
        b = Make('B', a);
        c = Make('C', b);
        d = Make('D', a);
        e = Make('E', root);
        f = Make('F', root);
        g = Make('G', f);
    }

    std::unique_ptr<CObjectManager> manager;
    CBaseObject* root = nullptr;
    CBaseObject *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr,
                *g = nullptr;

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(SceneIteratorTest, EveryObjectDepthFirstInSiblingOrder)
{
    MakeTree();
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "RABCDEFG");

    // The end stays the end, and Restart walks again from the root.
    CSceneIterator walk;
    int count = 0;
    while (walk.Next())
        ++count;
    // The root counts too: R and the seven objects A to G make 8.
    EXPECT_EQ(count, 8);
    EXPECT_EQ(walk.Next(), nullptr);
    walk.Restart(CSceneIterator::kWalkAll);
    EXPECT_EQ(walk.Next(), root);
}

TEST_F(SceneIteratorTest, SelectedWalksWithAndWithoutDescendants)
{
    MakeTree();
    struct Case
    {
        const char* selected;
        const char* tops;
        const char* all;
    };
    // Tops leaves out a selected object that has a selected ancestor, even with an unselected one
    // in between: in ACEF, C hangs below A through the unselected B, so the tops are AEF. In BCDG
    // only C drops out, because D is a sibling of B. The full walk lists exactly the selected
    // objects.
    const Case cases[] = {
        {"", "", ""}, {"ABC", "A", "ABC"}, {"BCDG", "BDG", "BCDG"}, {"ACEF", "AEF", "ACEF"}, {"C", "C", "C"},
    };
    for (const Case& test : cases)
    {
        for (CBaseObject* object : {a, b, c, d, e, f, g})
        {
            const bool on = std::string(test.selected).find(object->Name[0]) != std::string::npos;
            // The whole flag byte is overwritten, which also clears the selection of the previous
            // case.
            object->flagByte2 = on ? OBJFLAG2_SELECTED : 0;
        }
        EXPECT_EQ(WalkNames(CSceneIterator::kWalkSelectedTops), test.tops) << test.selected;
        EXPECT_EQ(WalkNames(CSceneIterator::kWalkSelected), test.all) << test.selected;
    }
}

TEST_F(SceneIteratorTest, MeshWalksTestTypeOptimisationAndObstacles)
{
    struct Case
    {
        char name;
        uint32_t extraBits;
        int32_t optimized;
        int32_t obstacleMode;
        int32_t collisionKind;
        bool plain;
        bool obstacle;
    };
    // Plain needs a mesh without TYPE_NULL whose Optimized is not 1, which gives abdegh. An
    // obstacle needs mode 1 or 2, Optimized 0 or 1 and a collision kind other than 4, which gives
    // bcf: d and e fail on Optimized, g on the kind, a and h on the mode. TYPE_NULL does not stop
    // f from being an obstacle.
    const Case cases[] = {
        {'a', 0, 0, 0, 0, true, false}, {'b', 0, 0, 1, 0, true, true},
        {'c', 0, 1, 2, 0, false, true}, {'d', 0, 2, 1, 0, true, false},
        {'e', 0, 3, 1, 0, true, false}, {'f', TYPE_NULL, 0, 1, 0, false, true},
        {'g', 0, 0, 1, 4, true, false}, {'h', 0, 0, 3, 0, true, false},
    };
    std::string plain;
    std::string obstacles;
    for (const Case& test : cases)
    {
        auto* mesh = Make<CMeshObject>(test.name, root);
        mesh->typeBits |= test.extraBits;
        mesh->Optimized = test.optimized;
        mesh->Obstacle = test.obstacleMode;
        if (test.collisionKind == 4)
        {
            mesh->objectTemplate = &m_noCollision;
            // The template pointer is assigned directly, so the reference it stands for is counted
            // by hand.
            m_noCollision.AddRef();
        }
        if (test.plain)
            plain += test.name;
        if (test.obstacle)
            obstacles += test.name;
    }
    // A base object claiming the mesh bit is no mesh object: never an obstacle.
    Make('x', root)->typeBits = TYPE_MESH;
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkPlainMeshes), plain + "x");
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkObstacles), obstacles);
}

TEST_F(SceneIteratorTest, StaysInsideTheRootsSubtree)
{
    // The root has siblings of its own (as a detached subtree would); they are not part of
    // the scene.
    CBaseObject* inner = Make('I', root);
    Make('A', inner);
    Make('Y', root);
    manager->rootObject = inner;
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkAll), "IA");
    // Put back before TearDown, so the manager again holds the top of the whole tree.
    manager->rootObject = root;
}

TEST_F(SceneIteratorTest, NothingWithoutAScene)
{
    CObjectManager* held = gObjectManager;
    gObjectManager = nullptr;
    for (int32_t kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(WalkNames(kind), "") << kind;
    CSceneIterator tiles(CSceneIterator::kWalkTiles);
    EXPECT_EQ(tiles.NextTile(), nullptr);
    gObjectManager = held;
    // The manager is back here, so the empty result comes from the kind lying outside 0 to 6 and
    // not from a missing scene.
    EXPECT_EQ(WalkNames(7), "");
    EXPECT_EQ(WalkNames(-1), "");
}

TEST_F(SceneIteratorTest, TileWalkRunsColumnsFastest)
{
    CSceneIterator empty(CSceneIterator::kWalkTiles);
    EXPECT_EQ(empty.NextTile(), nullptr);
    // Every one of the 64 x 64 slots was probed.
    EXPECT_EQ(empty.GetGridRow(), 64);
    // Row 64, column 0 is the position just after the last slot, column 63 of row 63.
    EXPECT_EQ(empty.GetGridColumn(), 0);
    EXPECT_EQ(empty.Next(), nullptr);

    CTerrain& terrain = SceneTerrain(*manager);
    ASSERT_TRUE(terrain.CreateTile(1, 0));
    ASSERT_TRUE(terrain.CreateTile(0, 1));
    ASSERT_TRUE(terrain.CreateTile(63, 63));
    ASSERT_TRUE(terrain.CreateTile(5, 0));
    std::vector<std::pair<int32_t, int32_t>> order;
    CSceneIterator walk(CSceneIterator::kWalkTiles);
    while (CTerrainTile* tile = walk.NextTile())
        order.emplace_back(tile->GetTileX(), tile->GetTileZ());
    // X runs fastest, so a tile's place is Z * 64 + X: 1, 5, 64 and 4095 here, although (5, 0) was
    // created last.
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {5, 0}, {0, 1}, {63, 63}}));
    EXPECT_EQ(walk.NextTile(), nullptr);
    CSceneIterator other(CSceneIterator::kWalkAll);
    EXPECT_EQ(other.NextTile(), nullptr);
}

TEST_F(SceneIteratorTest, UpdateWalkFollowsTheList)
{
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkUpdateList), "");
    MakeTree();
    for (CBaseObject* object : {e, a, g})
        manager->AddToUpdateList(object);
    // The order of adding counts, not the tree, which would give AEG.
    EXPECT_EQ(WalkNames(CSceneIterator::kWalkUpdateList), "EAG");
}

TEST_F(SceneIteratorTest, DeepChainsDoNotExhaustTheStack)
{
    // One child per level, so a walk that recursed would need 100000 nested calls.
    constexpr int kDepth = 100000;
    std::vector<CBaseObject*> chain;
    CBaseObject* parent = root;
    for (int i = 0; i < kDepth; ++i)
    {
        parent = Make('x', parent);
        chain.push_back(parent);
    }
    CSceneIterator walk;
    int count = 0;
    CBaseObject* last = nullptr;
    while (CBaseObject* object = walk.Next())
    {
        last = object;
        ++count;
    }
    EXPECT_EQ(count, kDepth + 1);
    EXPECT_EQ(last, chain.back());
    // Taken apart from the bottom, so no destructor has to recurse through the chain.
    for (int i = kDepth - 1; i >= 0; --i)
    {
        // Unhooked before it is deleted, or the parent would keep a pointer to a dead child.
        chain[i]->belongsTo->RemoveChild(chain[i]);
        delete chain[i];
    }
}
