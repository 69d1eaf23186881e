// The optimiser's and the level tools' methods as scripts call them on gObjectManager:
// each reaches its pass on the scene with the script's arguments and defaults, and wrong
// arguments raise the usual errors.
#include "effects/SceneOptimiserBindings.h"

#include "tests/script/ObjectScriptFixture.h"

#include "scene/BaseObject.h"
#include "scene/ObjectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class SceneOptimiserBindingsTest : public ObjectScriptFixture
{
protected:
    CBaseObject* Add(const char* global) { return AddScriptGlobal(new CBaseObject(), global, nullptr); }

    bool Printed(const std::string& text)
    {
        const std::vector<ConsoleLine> lines = console.TakeLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const ConsoleLine& line) { return line.text == text; });
    }
};

TEST_F(SceneOptimiserBindingsTest, ScriptCallsReachThePasses)
{
    CBaseObject* lamp = Add("lamp");
    CBaseObject* merged = Add("merged");
    CBaseObject* result = Add("result");
    console.TakeLines();

    Run("gObjectManager:OptimizeScene()");
    EXPECT_TRUE(Printed("Optimized: 0->0 objects, 0->0 materials"));

    // The billboard pass refuses a hierarchy of other objects and ignores nil.
    Run("gObjectManager:OptimizeBillboardHierarchy(lamp) gObjectManager:OptimizeBillboardHierarchy(nil)");
    EXPECT_TRUE(Printed("hierarchy of lamp (1 objects) cannot be optimized (reason: contains non-billboard "
                        "objects, i.e. lamp)"));

    // Selected only: a selected result no member points to is reported and kept.
    result->Optimized = 2;
    result->Select(1);
    Run("gObjectManager:RemoveOptimization(true)");
    EXPECT_TRUE(Printed("Error. Cannot remove optimization of result. Mesh was built by previous version of "
                        "optimizer."));
    result->Optimized = 0;
    // The default (false) restores every merged member.
    merged->Optimized = 1;
    merged->Optimized_source = 77;
    Run("gObjectManager:RemoveOptimization()");
    EXPECT_EQ(merged->Optimized, 0);
    EXPECT_EQ(merged->Optimized_source, 0);

    // A refused name: false reaches scripts as nil.
    EXPECT_EQ(Eval("gObjectManager:LoadEfx3DVisualization('..\\\\outside')"), "nil");
    Run("gObjectManager:ComputeRandomHitMarks(CVector3:instance(0, 0, 0), 5, 1, 'bullet.tga')");
    EXPECT_EQ(lamp->Optimized, 0);
}

TEST_F(SceneOptimiserBindingsTest, WrongArgumentsRaiseTheUsualErrors)
{
    Add("a");
    struct Row
    {
        const char* script;
        const char* error;
    };
    const Row rows[] = {
        {"gObjectManager:OptimizeScene('x')", "error in function 'OptimizeScene'."},
        {"gObjectManager:RemoveOptimization(a)", "error in function 'RemoveOptimization'."},
        {"gObjectManager:OptimizeMeshHierarchy(nil)", "error in function 'OptimizeMeshHierarchy'."},
        {"gObjectManager:OptimizeBillboardHierarchy(3)", "error in function 'OptimizeBillboardHierarchy'."},
        {"gObjectManager:LoadEfx3DVisualization()", "error in function 'LoadEfx3DVisualization'."},
        {"gObjectManager:ComputeRandomHitMarks(a, 5, 1, 'x')", "error in function 'ComputeRandomHitMarks'."},
        {"CObjectManager.OptimizeScene(nil)", "invalid 'self' in function 'OptimizeScene'"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ErrorOf(row.script), row.error) << row.script;
}
