// The script face of the managers: the walks made by `instance`, the overload order of
// the object-set walk, synch slots, the global functions and the checks on nil objects
// and on values assigned to the manager globals and to fsmap.
#include "scene/ManagerBindings.h"

#include "script/ObjectScriptFixture.h"

#include "scene/BaseObjectBindings.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/TemplateManager.h"
#include "world/FreeSpaceMap.h"
#include "world/SceneWorld.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

class ManagerBindingsTest : public ObjectScriptFixture
{
protected:
    CBaseObject* Add(const char* global)
    {
        auto* object = new CBaseObject();
        owned.emplace_back(object);
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        root.AddChild(object);
        object->UpdateLocation(1, 1);
        PushScriptObject(L(), object);
        lua_setglobal(L(), global);
        return object;
    }
};

TEST(InterpolateRotationTest, TakesTheShortWayAndNeverLoops)
{
    struct Case
    {
        float from, to, factor, expected;
    } cases[] = {
        {10, 350, 0.25f, 5}, {350, 20, 0.5f, 5}, {0, 90, 0.5f, 45}, {720, 0, 1, 360},
        {-90, 0, 1, 360},    {360, 360, 0, 360}, {-360, 10, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(interpolateRotation(c.from, c.to, c.factor), c.expected, 1e-4f)
            << c.from << " " << c.to << " " << c.factor;
    // Values the repeated wrapping never finished with.
    EXPECT_TRUE(std::isnan(interpolateRotation(std::numeric_limits<float>::infinity(), 0, 0.5f)));
    const float huge = interpolateRotation(1e30f, 0, 0);
    EXPECT_GE(huge, 0.0f);
    EXPECT_LE(huge, 360.0f);
}

TEST_F(ManagerBindingsTest, ObjectSetWalksFromScripts)
{
    CBaseObject* a = Add("a");
    CBaseObject* b = Add("b");
    Add("c");
    CObjectSetManager& sets = *manager.objectSetManager;
    CObjectSet* crates = sets.CreateSet("crates");
    sets.AddObjectToSet(crates, a, true);
    sets.AddObjectToSet(crates, b, true);

    // A number after an object selects the object-and-index form.
    EXPECT_EQ(Eval("CObjectSetIterator:instance(a, 0):Next().Name"), "b");
    EXPECT_EQ(Eval("CObjectSetIterator:instance(a, 1):Next()"), "nil");
    EXPECT_EQ(Eval("CObjectSetIterator:instance(0):Next() ~= nil"), "true");
    EXPECT_EQ(Eval("CObjectSetIterator:instance(1):Next()"), "nil");
    EXPECT_EQ(Eval("CObjectSetIterator:instance('crates'):Next() ~= nil"), "true");
    EXPECT_EQ(Eval("CObjectSetIterator:instance(a):Next().Name"), "b");
    EXPECT_EQ(Eval("CObjectSetIterator:instance(b, 'crates'):Next().Name"), "a");

    // The iteration reports to the script's iterator: one walk per live iterator, and
    // one kept across ClearSets answers nil.
    Run("kept = CObjectSetIterator:instance('crates')");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(sets.GetIterationCount(), 1);
    sets.ClearSets();
    EXPECT_EQ(Eval("kept:Next()"), "nil");
    Run("kept:Restart('crates') kept:delete() kept = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(sets.GetIterationCount(), 0);
}

TEST_F(ManagerBindingsTest, SceneWalksAndManagerQueries)
{
    Add("a");
    Add("b");
    EXPECT_EQ(
        Eval("(function() local w = CSceneIterator:instance(2) local n = 0 while w:Next() do n = n + 1 end "
             "return n end)()"),
        "3");
    EXPECT_EQ(Eval("gObjectManager:GetScene().Name"), "Scene");
    EXPECT_EQ(Eval("gObjectManager.Paths_first"), "nil");

    // distance and IsLOS refuse nil objects; the wrong value for a global is refused.
    EXPECT_EQ(ErrorOf("return distance(nil, a)"), "error in function 'distance'.");
    EXPECT_EQ(ErrorOf("gObjectManager:OptimizeMeshHierarchy(nil)"),
              "error in function 'OptimizeMeshHierarchy'.");
    EXPECT_EQ(ErrorOf("return gObjectManager.fsmap:IsLOS(nil, a)"), "error in function 'IsLOS'.");
    EXPECT_EQ(ErrorOf("gObjectManager = 5"), "invalid type in variable assignment.");
    EXPECT_EQ(ErrorOf("gObjectManager = CSceneIterator:instance(2)"), "invalid type in variable assignment.");
    Run("gObjectManager = gObjectManager");
    EXPECT_EQ(gObjectManager, &manager);
    EXPECT_EQ(Eval("distance(a, b)"), "0");

    // Assigning a map copies its content into the manager's own map.
    CFreeSpaceMap other;
    other.renumberCount = 17;
    tolua_pushusertype(L(), &other, "CFreeSpaceMap");
    lua_setglobal(L(), "other");
    Run("gObjectManager.fsmap = other");
    EXPECT_EQ(SceneFreeSpaceMap(manager).renumberCount, 17);
    // The variable is the world part's map itself; assigning it to itself keeps it.
    tolua_pushusertype(L(), &SceneFreeSpaceMap(manager), "CFreeSpaceMap");
    lua_setglobal(L(), "own");
    EXPECT_EQ(Eval("gObjectManager.fsmap == own"), "true");
    Run("gObjectManager.fsmap = gObjectManager.fsmap");
    EXPECT_EQ(SceneFreeSpaceMap(manager).renumberCount, 17);
    EXPECT_EQ(ErrorOf("gObjectManager.fsmap = 3"), "invalid type in variable assignment.");
}

TEST_F(ManagerBindingsTest, SynchSlotsWrapAndTemplateSlotsOutOfRangeAreEmpty)
{
    CGameTime time;
    time.SetTicks(1234);
    manager.SetSynchData(9, time, 2.5f, true);
    EXPECT_EQ(manager.synchData[1].time.GetTicks(), 1234);
    EXPECT_EQ(manager.synchData[1].value, 2.5f);
    const ObjectManagerSynchData before = manager.synchData[7];
    manager.SetSynchData(-1, time, 9.0f, true);
    EXPECT_EQ(manager.synchData[7].value, before.value);

    CTemplateManager* saved = gTemplateManager;
    auto templates = std::make_unique<CTemplateManager>();
    gTemplateManager = templates.get();
    EXPECT_EQ(Eval("gTemplateManager:GetTemplateType(5)"), "0");
    EXPECT_EQ(Eval("gTemplateManager:GetTemplateType(-1)"), "0");
    EXPECT_EQ(Eval("gTemplateManager:GetTemplateName(5)"), "nil");
    EXPECT_EQ(Eval("gTemplateManager:GetTemplateFileName(10000)"), "nil");
    EXPECT_EQ(Eval("gTemplateManager:IsTemplateReady(5)"), "nil");
    EXPECT_EQ(ErrorOf("gTemplateManager = gObjectManager"), "invalid type in variable assignment.");
    gTemplateManager = saved;
}
