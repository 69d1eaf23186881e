// Hit marks sprayed around a point: where the rays meet the ground, how oriented sets
// shrink their marks, and the cases that lay none.
#include "mesh/RandomHitMarks.h"

#include "tests/effects/HitMarkTextures.h"

#include "core/EngineGlobals.h"
#include "files/RenderingFeel.h"
#include "mesh/MeshObject.h"
#include "scene/BaseObject.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneWorldPart.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <gtest/gtest.h>

#include <memory>

class RandomHitMarksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
    }

    void TearDown() override
    {
        manager.reset();
        gObjectManager = m_savedManager;
    }

    CBaseObject* AddMesh(const char* name)
    {
        auto* object = new CMeshObject();
        object->Rename(name);
        object->Position = Vector(5.0f, 6.0f, 7.0f, 1.0f);
        manager->GetScene()->AddChild(object);
        return object;
    }

    std::unique_ptr<CObjectManager> manager;
    CObjectManager* m_savedManager = nullptr;
};

// Without a line-of-sight answer, or without a world part to ask, no ray leaves a mark.
TEST_F(RandomHitMarksTest, NothingIsLaidWhenNoRayMeetsTheWorld)
{
    const ScopedHitMarkTextures textures;
    EXPECT_EQ(ComputeRandomHitMarks(*manager, CVector3(0.0f, 0.0f, 0.0f), 5.0f, 1.0f, "Bullet"), 0);
    gPhysicsWorld.SetLOSProvider(
        [](LOSData& result, const CVector3&, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
           const CDynArray<void*>*)
        {
            result.Type = P_LOS_STATIC_TERRAIN;
            result.Point = to;
            result.Normal = CVector3(0.0f, 1.0f, 0.0f);
        });
    manager->worldPart.reset();
    EXPECT_EQ(ComputeRandomHitMarks(*manager, CVector3(0.0f, 0.5f, 0.0f), 5.0f, 1.0f, "bullet.tga"), 0);
    gPhysicsWorld.SetLOSProvider({});
}

// Rays that meet the ground leave marks on the tile under the hit; oriented sets shrink
// marks to nothing at their range; hits on objects without mesh geometry leave none.
TEST_F(RandomHitMarksTest, MarksAreLaidWhereTheRaysMeetTheGround)
{
    const ScopedHitMarkTextures textures;
    ASSERT_TRUE(SceneTerrain(*manager).CreateTile(0, 0));
    CTerrainTile* tile = SceneTerrain(*manager).GetTile(0, 0);
    CBaseObject* crate = AddMesh("Crate");
    // The ground is the plane y = 0; the ray's end decides whether it reaches it. With
    // atEnd set the hit is reported at the ray's end, however far that is.
    int32_t hits = 0;
    int32_t facing = 0;
    bool atEnd = false;
    CBaseObject* target = nullptr;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            if (!(to.y < 0.0f))
                return;
            ++hits;
            // The ground takes a mark only where the ray meets it more squarely than a
            // cosine of 0.2.
            if ((to.y - from.y) / (to - from).length() < -0.2f)
                ++facing;
            const float t = from.y / (from.y - to.y);
            result.Type = target ? P_LOS_STATIC_OBJECT : P_LOS_STATIC_TERRAIN;
            result.Target = target;
            result.Point = atEnd ? to : from + (to - from) * t;
            result.Normal = CVector3(0.0f, 1.0f, 0.0f);
        });
    const CVector3 centre(50.0f, 0.5f, 50.0f);
    const int32_t placed = ComputeRandomHitMarks(*manager, centre, 5.0f, 1.0f, "bullet.tga", 8, 2, 2, 0.0f);
    EXPECT_GE(hits, 4) << "the first half of the rays is turned downwards";
    EXPECT_GT(placed, 0);
    EXPECT_EQ(placed, facing);
    EXPECT_EQ(tile->hitMarks.GetMarkCount(), placed);

    // Oriented: the first ray goes straight down and hits 0.5 units below, at full size;
    // hits at the range shrink to nothing.
    tile->hitMarks.Clear();
    hits = 0;
    EXPECT_EQ(ComputeRandomHitMarks(*manager, centre, 5.0f, 1.0f, "bullet.tga", 1, 1, 1, 0.0f, crate, true),
              1);
    EXPECT_EQ(hits, 1);
    atEnd = true;
    EXPECT_EQ(ComputeRandomHitMarks(*manager, centre, 5.0f, 1.0f, "bullet.tga", 1, 1, 1, 0.0f, nullptr, true),
              0);
    EXPECT_EQ(tile->hitMarks.GetMarkCount(), 1);
    atEnd = false;

    target = crate;
    EXPECT_EQ(ComputeRandomHitMarks(*manager, centre, 5.0f, 1.0f, "bullet.tga"), 0)
        << "an object without mesh geometry";
    target = nullptr;

    CRenderingFeel rendering;
    rendering.Enable_decal_textures = 0;
    CRenderingFeel* saved = gEngineGlobals.RenderingFeel;
    gEngineGlobals.RenderingFeel = &rendering;
    hits = 0;
    EXPECT_EQ(ComputeRandomHitMarks(*manager, centre, 5.0f, 1.0f, "bullet.tga"), 0);
    EXPECT_EQ(hits, 0) << "no rays while decals are off";
    gEngineGlobals.RenderingFeel = saved;
    gPhysicsWorld.SetLOSProvider({});
    tile->hitMarks.Clear();
}
