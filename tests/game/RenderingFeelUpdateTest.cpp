// What a change of the Rendering settings sets in motion through the hooks start-up
// installs: the full-screen effects, the size of the effects pool, the lights of the scene
// and the terrain tiles.
#include "core/EngineGlobals.h"
#include "core/EngineMode.h"
#include "files/GlobalFeel.h"
#include "files/RenderingFeel.h"
#include "game/FilesHooks.h"
#include "render/MeshDataPool.h"
#include "scene/BaseObject.h"
#include "scene/FSEffectManager.h"
#include "scene/ObjectManager.h"
#include "schemas/PropertySchemas.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TerrainTile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace renderingfeelupdatetest
{
// An object that records how the update reached it through its scale.
class ScaleProbe : public CBaseObject
{
public:
    // The three axes get different values, so a mixed-up component would show in the received
    // scale.
    ScaleProbe(uint32_t type, float scale)
    {
        typeBits = type;
        Scale = Vector(scale, scale + 1.0f, scale + 2.0f, 1.0f);
    }
    // Counts the call and lets the base class answer, so the caller gets the object's real scale.
    void GetScale(CVector3& scale) const override
    {
        ++gets;
        CBaseObject::GetScale(scale);
    }
    // Records the value without passing it to the base class, so Scale keeps what the constructor
    // set.
    void SetScale(const CVector3& scale) override
    {
        ++sets;
        received = scale;
    }

    // Mutable because GetScale is const and still has to count.
    mutable int gets = 0;
    int sets = 0;
    CVector3 received{0.0f, 0.0f, 0.0f};
};

// Appends the child to the end of the parent's doubly linked list. The links are raw pointers, so
// both objects must stay at their addresses while the tree is used, and the child must not already
// be in another list.
void AttachChild(CBaseObject& parent, CBaseObject& child)
{
    child.belongsTo = &parent;
    child.prev = parent.objlast;
    if (parent.objlast)
        parent.objlast->next = &child;
    else
        parent.objfirst = &child;
    parent.objlast = &child;
}
} // namespace renderingfeelupdatetest

using namespace renderingfeelupdatetest;

// The Rendering and Globals groups are the engine's for the length of a test; the pools,
// the full-screen effects and the scene are put back afterwards.
class RenderingFeelUpdateTest : public ::testing::Test
{
protected:
    // The engine's state is saved before anything is replaced, because TearDown writes these
    // copies back. Each test then starts with no scene, a released effects pool and closed
    // full-screen effects.
    void SetUp() override
    {
        InstallFilesHooks();
        BuildPropertySchemas();
        m_savedGlobals = gEngineGlobals;
        m_savedMode = gEngineMode;
        m_savedEffectBuffers = gEffectBuffersEnabled;
        m_savedPixelShaders = gPixelShadersSupported;
        m_savedManager = gObjectManager;
        // Made after the registry is cleared, so they join none.
        gEngineGlobals = CEngineGlobals();
        rendering = std::make_unique<CRenderingFeel>();
        globals = std::make_unique<CGlobalFeel>();
        // The registry holds plain pointers into the two unique_ptr members. TearDown restores the
        // old registry before those members are destroyed, so it never points at freed groups.
        gEngineGlobals.RenderingFeel = rendering.get();
        gEngineGlobals.GlobalFeel = globals.get();
        gObjectManager = nullptr;
        gMeshDataPool.Release();
        gFSEffectManager.Close();
    }
    // The pool and the effects are shut down while the test's groups are still registered; the
    // saved globals go back after that.
    void TearDown() override
    {
        gMeshDataPool.Release();
        gFSEffectManager.Close();
        gObjectManager = m_savedManager;
        gPixelShadersSupported = m_savedPixelShaders;
        gEffectBuffersEnabled = m_savedEffectBuffers;
        gEngineMode = m_savedMode;
        gEngineGlobals = m_savedGlobals;
    }

    std::unique_ptr<CRenderingFeel> rendering;
    std::unique_ptr<CGlobalFeel> globals;

private:
    CEngineGlobals m_savedGlobals;
    int32_t m_savedMode = ENGINE_LOCAL_GAME;
    bool m_savedEffectBuffers = false;
    bool m_savedPixelShaders = false;
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(RenderingFeelUpdateTest, EffectsPoolFollowsTheBudgetOutsideGameModeWithTheFlag)
{
    struct Case
    {
        int32_t mode;
        bool effectBuffers;
        bool resized;
    };
    // A resize needs both the flag and a mode other than the local game; the editor and the agent
    // behave alike.
    const Case cases[] = {
        {ENGINE_LOCAL_EDITOR, true, true},  {ENGINE_LOCAL_AGENT, true, true},
        {ENGINE_LOCAL_GAME, true, false},   {ENGINE_LOCAL_EDITOR, false, false},
        {ENGINE_LOCAL_AGENT, false, false}, {ENGINE_LOCAL_GAME, false, false},
    };
    // The two vertex settings are in thousands of 1024 and add up: (12 + 3) * 1024 = 15360
    // vertices. The object count is taken as it is.
    globals->Thousands_effects_vertices_per_frame = 12;
    globals->Maximum_number_of_effects_per_frame = 90;
    rendering->Extra_thousands_of_vertices_for_effects = 3;
    for (const Case& c : cases)
    {
        // The size the start-up gave it, which a change must not touch unless allowed.
        ASSERT_TRUE(gMeshDataPool.Configure(4096, 7));
        // Mode and flag must be set before UpdateProperties, which is what triggers the resize.
        gEngineMode = c.mode;
        gEffectBuffersEnabled = c.effectBuffers;
        rendering->UpdateProperties();
        if (c.resized)
        {
            EXPECT_EQ(gMeshDataPool.GetVertexCapacity(), 15 * 1024) << c.mode;
            EXPECT_EQ(gMeshDataPool.GetObjectCapacity(), 90) << c.mode;
        }
        else
        {
            EXPECT_EQ(gMeshDataPool.GetVertexCapacity(), 4096) << c.mode << " " << c.effectBuffers;
            EXPECT_EQ(gMeshDataPool.GetObjectCapacity(), 7) << c.mode << " " << c.effectBuffers;
        }
        // The particle pool is never the Rendering group's business.
        EXPECT_FALSE(gParticleDataPool.IsConfigured());
    }
}

TEST_F(RenderingFeelUpdateTest, EffectsPoolSizesFromOddSettingsStayWithinThePoolsLimits)
{
    gEngineMode = ENGINE_LOCAL_EDITOR;
    gEffectBuffersEnabled = true;
    struct Case
    {
        int32_t thousands;
        int32_t extra;
        int32_t objects;
        int32_t keptVertices;
        int32_t keptObjects;
        int32_t keptExtra;
    };
    // The lower limits are 4 vertices and 1 object, the upper limit for objects is 2000. In the
    // third row -3 + 1 gives a negative budget, which ends at 4 vertices, and 5000 objects are cut
    // to 2000. In the last row the sum alone, 4000000000, no longer fits in an int32_t.
    const Case cases[] = {
        // A negative extra counts as none.
        {10, -5, 150, 10 * 1024, 150, 0},
        {0, 0, 0, 4, 1, 0},
        {-3, 1, 5000, 4, 2000, 1},
        // Products past 32 bits are cut to the pool's own maximum, not wrapped.
        {2000000000, 2000000000, 10, CMeshDataPool::kMaxVertices, 10, 2000000000},
    };
    for (const Case& c : cases)
    {
        globals->Thousands_effects_vertices_per_frame = c.thousands;
        globals->Maximum_number_of_effects_per_frame = c.objects;
        rendering->Extra_thousands_of_vertices_for_effects = c.extra;
        rendering->UpdateProperties();
        // The correction is written back to the setting itself: an extra of -5 reads 0 afterwards,
        // while valid values stay as they were.
        EXPECT_EQ(rendering->Extra_thousands_of_vertices_for_effects, c.keptExtra) << c.thousands;
        EXPECT_EQ(gMeshDataPool.GetVertexCapacity(), c.keptVertices) << c.thousands << " " << c.extra;
        EXPECT_EQ(gMeshDataPool.GetObjectCapacity(), c.keptObjects) << c.objects;
    }

    // Without the Globals group there is no budget: the pool keeps its size.
    ASSERT_TRUE(gMeshDataPool.Configure(512, 3));
    // Mode and flag still allow a resize here, so the missing group is the one reason for the pool
    // to keep 512 and 3.
    gEngineGlobals.GlobalFeel = nullptr;
    rendering->UpdateProperties();
    EXPECT_EQ(gMeshDataPool.GetVertexCapacity(), 512);
    EXPECT_EQ(gMeshDataPool.GetObjectCapacity(), 3);
}

TEST_F(RenderingFeelUpdateTest, FullScreenEffectsAreReinitialisedOnlyWhenOn)
{
    struct Case
    {
        bool on;
        int32_t shadersInObjects;
        int32_t pixelShadersSetting;
        bool pixelShadersSupported;
        bool onAfter;
        bool enabledAfter;
    };
    // Of the rows marked on, the one with both settings at 1 and pixel shader support ends up
    // initialised and enabled. The other three each take away one of these conditions and end up
    // closed.
    const Case cases[] = {
        // Off stays off even where a re-initialisation would turn it on.
        {false, 1, 1, true, false, false}, {false, 0, 1, true, false, false},
        {true, 1, 1, true, true, true},    {true, 0, 1, true, false, false},
        {true, 1, 0, true, false, false},  {true, 1, 1, false, false, false},
    };
    for (const Case& c : cases)
    {
        // Closing first keeps the result of one row from carrying over into the next.
        gFSEffectManager.Close();
        if (c.on)
            gFSEffectManager.Init();
        rendering->Enable_shaders_in_objects = c.shadersInObjects;
        rendering->Enable_pixel_shaders = c.pixelShadersSetting;
        gPixelShadersSupported = c.pixelShadersSupported;
        rendering->UpdateProperties();
        EXPECT_EQ(gFSEffectManager.IsInitialised(), c.onAfter)
            << c.on << c.shadersInObjects << c.pixelShadersSetting << c.pixelShadersSupported;
        EXPECT_EQ(gFSEffectManager.IsEnabled(), c.enabledAfter)
            << c.on << c.shadersInObjects << c.pixelShadersSetting << c.pixelShadersSupported;
    }
}

TEST_F(RenderingFeelUpdateTest, LightsTakeTheirOwnScaleAgain)
{
    struct Case
    {
        uint32_t type;
        bool refreshed;
    };
    // The choice is a test of bits, not of equality: the light, point or spot bit is enough, even
    // next to the mesh bit. The directional bit alone doesn't count, but it does no harm beside
    // TYPE_LIGHT.
    const Case cases[] = {
        {TYPE_LIGHT, true},
        {TYPE_LIGHT_POINT, true},
        {TYPE_LIGHT_SPOT, true},
        {TYPE_LIGHT | TYPE_LIGHT_POINT, true},
        {TYPE_LIGHT | TYPE_LIGHT_DIRECTIONAL, true},
        {TYPE_MESH | TYPE_LIGHT_SPOT, true},
        {TYPE_LIGHT_DIRECTIONAL, false},
        {TYPE_MESH, false},
        {TYPE_NULL, false},
        {TYPE_SCENE, false},
        {TYPE_BASE_CHARACTER | TYPE_CAMERA, false},
        {0, false},
    };
    CObjectManager manager;
    // A new manager publishes itself; the scene is published below.
    gObjectManager = nullptr;
    ScaleProbe root(TYPE_SCENE, 0.0f);
    ScaleProbe group(TYPE_NULL, 0.0f);
    AttachChild(root, group);
    // Held through pointers because the tree links to the probes by address, and a growing vector
    // would move objects stored in it directly.
    std::vector<std::unique_ptr<ScaleProbe>> probes;
    for (const Case& c : cases)
    {
        // The size is read before the push, so probe i gets the scale i + 1: the third one holds
        // 3, 4, 5 on its axes.
        probes.push_back(std::make_unique<ScaleProbe>(c.type, static_cast<float>(probes.size() + 1)));
        // Alternate between the root and a nested group, so depth does not matter.
        AttachChild(probes.size() % 2 ? root : group, *probes.back());
    }
    manager.rootObject = &root;

    // Without a scene nothing is asked.
    rendering->UpdateProperties();
    for (const auto& probe : probes)
        EXPECT_EQ(probe->gets + probe->sets, 0);

    gObjectManager = &manager;
    // The call without a scene left the counters at 0, so a count of 1 below comes from this call
    // alone.
    rendering->UpdateProperties();
    for (size_t i = 0; i < probes.size(); ++i)
    {
        const ScaleProbe& probe = *probes[i];
        const float scale = static_cast<float>(i + 1);
        if (cases[i].refreshed)
        {
            EXPECT_EQ(probe.gets, 1) << cases[i].type;
            ASSERT_EQ(probe.sets, 1) << cases[i].type;
            // The light must get back the very values its own GetScale gave.
            EXPECT_EQ(probe.received.x, scale);
            EXPECT_EQ(probe.received.y, scale + 1.0f);
            EXPECT_EQ(probe.received.z, scale + 2.0f);
        }
        else
        {
            EXPECT_EQ(probe.gets + probe.sets, 0) << cases[i].type;
        }
    }
    // The scene root and the group are passed on the way to the lights but are never asked for
    // their scale.
    EXPECT_EQ(root.gets + root.sets + group.gets + group.sets, 0);
    // The root is destroyed before the manager, in reverse order of declaration, so the manager
    // must let go of it first.
    manager.rootObject = nullptr;
}

TEST_F(RenderingFeelUpdateTest, HookRebuildsTheTerrainOnlyWithTheFlagAndAManager)
{
    struct Case
    {
        int32_t flag;
        bool manager;
        bool rebuilt;
    };
    // Any flag other than zero counts, as the row with -1 shows, but without a published manager
    // even a set flag rebuilds nothing.
    const Case cases[] = {
        {1, true, true}, {-1, true, true}, {0, true, false}, {1, false, false}, {0, false, false},
    };
    const int32_t placed[][2] = {{0, 0}, {63, 63}, {5, 40}};
    for (const Case& c : cases)
    {
        CObjectManager manager;
        // A new tile has no valid geometry yet, which is why the rows without a rebuild expect
        // false.
        for (const auto& at : placed)
            ASSERT_TRUE(SceneTerrain(manager).CreateTile(at[0], at[1]));
        // Set in both cases, because a new manager publishes itself and the rows without one have
        // to undo that.
        gObjectManager = c.manager ? &manager : nullptr;
        // Calls the hook directly with the flag, without going through UpdateProperties. The tiles
        // are then checked through the local manager, which works even while none is published.
        rendering->OnPropertiesChanged(c.flag);
        for (const auto& at : placed)
            EXPECT_EQ(SceneTerrain(manager).GetTile(at[0], at[1])->IsGeometryValid(), c.rebuilt)
                << c.flag << " " << c.manager;
        // The manager dies at the end of this pass, so the global pointer is cleared while it is
        // still alive.
        gObjectManager = nullptr;
    }
}
