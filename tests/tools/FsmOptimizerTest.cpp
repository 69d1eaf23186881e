// The static-model optimiser: box bodies that lie side by side (widened by 0.1 on x and z,
// heights not compared), agree in flags and material and fill a box together (volume
// difference strictly below 0.5) become one compound body; the pair pass takes at most two
// models, the model-list pass merges the rest of a layer; turned, mismatched and distant
// boxes stay alone; the log names the pass times and the counts; the object entry hands
// each group of two or more to its callback once.
#include "tools/FsmOptimizer.h"
#include "../core/ConsoleLogCapture.h"

#include "scene/BaseObject.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/FreeSpaceMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{

// A unit cube centred on (x, y, z), turned `yaw` degrees about y.
struct FsmOptimizerCube
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float yaw = 0.0f;
    int32_t flags = 0;
    int32_t material = 0;
};

Matrix FsmOptimizerPlacement(const FsmOptimizerCube& cube)
{
    Matrix placement;
    LoadComplexTransformation(placement, CVector3(cube.x, cube.y, cube.z), CVector3(0.0f, cube.yaw, 0.0f));
    return placement;
}

// An object of the object entry: its own box, its render matrix set by hand.
class FsmOptimizerTestObject : public CBaseObject
{
public:
    explicit FsmOptimizerTestObject(const FsmOptimizerCube& cube)
    {
        renderMatrix = FsmOptimizerPlacement(cube);
        inverseRenderMatrix = renderMatrix.InverseMatrix();
    }
    void GetMyBoundingBox(CBoundingBox& box) override
    {
        box = CBoundingBox(CVector3(-0.5f, -0.5f, -0.5f), CVector3(0.5f, 0.5f, 0.5f));
    }
};

size_t FsmOptimizerCount(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

class FsmOptimizerTest : public ::testing::Test
{
protected:
    // A map holding one box body per cube, all sharing one unit-cube shape.
    void Fill(const std::vector<FsmOptimizerCube>& cubes)
    {
        map.Clear();
        bodies.clear();
        auto shape = std::make_unique<CBoundsShape>();
        shape->id = 1;
        shape->SetBounds(CBoundingBox(CVector3(-0.5f, -0.5f, -0.5f), CVector3(0.5f, 0.5f, 0.5f)));
        CCollisionShape* cubeShape = map.AddShape(std::move(shape));
        for (const FsmOptimizerCube& cube : cubes)
        {
            auto body = std::make_unique<CBoxCollisionBody>();
            body->SetShape(cubeShape);
            body->SetTransform(FsmOptimizerPlacement(cube));
            body->AddFlags(cube.flags);
            body->material = cube.material;
            bodies.push_back(map.AddBody(std::move(body)));
        }
    }

    // The four passes without the compound bodies.
    void RunPasses(CFsmOptimizer& optimizer)
    {
        for (CCollisionBody* body : bodies)
            optimizer.AddBodyModel(body);
        optimizer.PrepareNeighbourList();
        optimizer.PrepareLayerList();
        optimizer.PrepareModelList();
    }

    // The position of the body in the cube list of each model of a merged model.
    std::vector<int32_t> Members(const CFsmMergedModel& merged) const
    {
        std::vector<int32_t> members;
        for (const CFsmModel* model : merged.models)
        {
            const auto found = std::find(bodies.begin(), bodies.end(), model->reference.GetBody());
            members.push_back(static_cast<int32_t>(found - bodies.begin()));
        }
        std::sort(members.begin(), members.end());
        return members;
    }

    CFreeSpaceMap map;
    std::vector<CCollisionBody*> bodies;
};

// The table of box fixtures: how many compound bodies and which lone bodies each leaves.
TEST_F(FsmOptimizerTest, BoxFixturesMergeExactlyWhenSideBySideAlikeAndFillingABox)
{
    const float turnedOffset = 0.5f + 0.70710678f;
    struct Case
    {
        const char* name;
        std::vector<FsmOptimizerCube> cubes;
        bool neighbours;
        int32_t before;
        int32_t after;
    };
    const std::vector<Case> cases = {
        {"sharing a face", {{0, 0, 0}, {1, 0, 0}}, true, 2, 1},
        {"0.05 apart", {{0, 0, 0}, {1.05f, 0, 0}}, true, 2, 1},
        {"0.3 apart", {{0, 0, 0}, {1.3f, 0, 0}}, false, 2, 2},
        {"overlapping by half", {{0, 0, 0}, {0.5f, 0, 0}}, true, 2, 2},
        {"stacked", {{0, 0, 0}, {0, 1, 0}}, true, 2, 1},
        {"10 apart vertically", {{0, 0, 0}, {0, 11, 0}}, true, 2, 2},
        {"along z", {{0, 0, 0}, {0, 0, 1}}, true, 2, 1},
        {"turned 45 degrees, touching by an edge", {{0, 0, 0}, {turnedOffset, 0, 0, 45.0f}}, true, 2, 2},
        {"different materials", {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 2}}, true, 2, 2},
        {"different flags", {{0, 0, 0, 0, BODY_BAND}, {1, 0, 0, 0, 0}}, true, 2, 2},
        {"equal flags", {{0, 0, 0, 0, BODY_BAND}, {1, 0, 0, 0, BODY_BAND}}, true, 2, 1},
        {"four in a row", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, true, 4, 1},
        {"a 2 x 2 floor", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, true, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(c.cubes);
        {
            CFsmOptimizer passes;
            RunPasses(passes);
            EXPECT_EQ(passes.GetModels()[0]->neighbours.empty(), !c.neighbours);
        }
        ConsoleLogCapture console;
        CFsmOptimizer optimizer;
        optimizer.Optimize(map);
        const std::string log = console.ReadLogBody();
        EXPECT_NE(log.find("FSM: " + std::to_string(c.before) + " models before opimizing"), std::string::npos)
            << log;
        EXPECT_NE(log.find("FSM: " + std::to_string(c.after) + " models after opimizing"), std::string::npos)
            << log;
        EXPECT_TRUE(optimizer.GetModels().empty()) << "released after the run";

        ASSERT_EQ(map.GetBodyCount(), c.after);
        int32_t compounds = 0;
        for (int32_t i = 0; i < map.GetBodyCount(); ++i)
        {
            const CCollisionBody* body = map.GetBody(i);
            EXPECT_EQ(body->flags & BODY_COMPOUND_MEMBER, 0);
            if (body->kind == BODY_COMPOUND)
                ++compounds;
        }
        if (c.after < c.before)
        {
            ASSERT_EQ(compounds, 1);
            const auto* compound = static_cast<const CCompoundCollisionBody*>(map.GetBody(map.GetBodyCount() - 1));
            ASSERT_EQ(compound->GetChildCount(), c.before);
            for (int32_t i = 0; i < compound->GetChildCount(); ++i)
            {
                EXPECT_NE(compound->GetChild(i)->flags & BODY_COMPOUND_MEMBER, 0);
                EXPECT_EQ(compound->GetChild(i)->flags & ~BODY_COMPOUND_MEMBER, c.cubes[0].flags);
            }
            EXPECT_EQ(compound->flags, c.cubes[0].flags);
            EXPECT_EQ(compound->material, c.cubes[0].material);
            // The compound's box holds every child's box.
            for (const FsmOptimizerCube& cube : c.cubes)
            {
                EXPECT_LE(compound->worldBox.min.x, cube.x - 0.5f + 1e-4f);
                EXPECT_GE(compound->worldBox.max.x, cube.x + 0.5f - 1e-4f);
                EXPECT_LE(compound->worldBox.min.y, cube.y - 0.5f + 1e-4f);
                EXPECT_GE(compound->worldBox.max.y, cube.y + 0.5f - 1e-4f);
            }
        }
        else
        {
            EXPECT_EQ(compounds, 0);
            for (int32_t i = 0; i < map.GetBodyCount(); ++i)
                EXPECT_EQ(map.GetBody(i), bodies[static_cast<size_t>(i)]) << "left alone, in order";
        }
    }
}

// Four in a row: the pair pass seeds with the second (two neighbours, smaller position key),
// takes the third and stops at two; the first and the fourth stay alone; the model-list pass
// merges all three merged models into the first.
TEST_F(FsmOptimizerTest, FourInARowPairTheMiddleTwoThenMergeIntoOne)
{
    Fill({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    CFsmOptimizer optimizer;
    RunPasses(optimizer);
    ASSERT_EQ(optimizer.GetLayers().size(), 1u);
    const auto& merged = optimizer.GetMergedModels();
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(Members(*merged[0]), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Members(*merged[1]), (std::vector<int32_t>{0}));
    EXPECT_EQ(Members(*merged[2]), (std::vector<int32_t>{3}));
    const std::vector<size_t> neighbourCounts = {1, 2, 2, 1};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(optimizer.GetModels()[i]->neighbours.size(), neighbourCounts[i]) << i;

    optimizer.OptimizeModelList();
    EXPECT_EQ(optimizer.GetMergeCount(), 2);
    EXPECT_EQ(Members(*merged[0]), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(merged[1]->merged);
    EXPECT_TRUE(merged[2]->merged);
    EXPECT_TRUE(merged[1]->models.empty());
    // In the frame of the second cube: from x = -1.5 to 2.5.
    EXPECT_NEAR(merged[0]->localBox.min.x, -1.5f, 1e-4f);
    EXPECT_NEAR(merged[0]->localBox.max.x, 2.5f, 1e-4f);
}

// The pair pass refuses a body whose flags carry the bit of value 2; the model-list pass
// looks at the bit of value 2 of the kind instead, so two such bodies that stayed alone
// merge there. Three bodies whose kind has that bit pair in the first pass, but the third
// never joins them.
TEST_F(FsmOptimizerTest, FlagBit2StopsThePairPassKindBit2TheModelListPass)
{
    Fill({{0, 0, 0, 0, 2}, {1, 0, 0, 0, 2}});
    {
        CFsmOptimizer optimizer;
        RunPasses(optimizer);
        ASSERT_EQ(optimizer.GetMergedModels().size(), 2u) << "alone after the pair pass";
        optimizer.OptimizeModelList();
        EXPECT_EQ(optimizer.GetMergeCount(), 1);
    }
    {
        CFsmOptimizer optimizer;
        optimizer.Optimize(map);
        ASSERT_EQ(map.GetBodyCount(), 1);
        EXPECT_EQ(map.GetBody(0)->kind, BODY_COMPOUND);
        EXPECT_EQ(map.GetBody(0)->flags, 2);
    }

    Fill({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    for (CCollisionBody* body : bodies)
        body->kind = 2;
    CFsmOptimizer optimizer;
    RunPasses(optimizer);
    ASSERT_EQ(optimizer.GetMergedModels().size(), 2u);
    EXPECT_EQ(Members(*optimizer.GetMergedModels()[0]), (std::vector<int32_t>{0, 1}));
    optimizer.OptimizeModelList();
    EXPECT_EQ(optimizer.GetMergeCount(), 0);
    for (CCollisionBody* body : bodies)
        body->kind = BODY_BOX;
}

// Only box bodies are optimised; others keep their place, and a map without box bodies
// reports 0 before and after.
TEST_F(FsmOptimizerTest, OnlyBoxBodiesTakePart)
{
    Fill({{0, 0, 0}, {1, 0, 0}});
    auto wall = std::make_unique<CPathWallCollisionBody>();
    wall->SetBox(CBoundingBox(CVector3(-0.5f, -0.5f, -0.5f), CVector3(0.5f, 0.5f, 0.5f)));
    wall->SetTransform(FsmOptimizerPlacement({2, 0, 0}));
    CCollisionBody* kept = map.AddBody(std::move(wall));
    ConsoleLogCapture console;
    CFsmOptimizer optimizer;
    optimizer.Optimize(map);
    ASSERT_EQ(map.GetBodyCount(), 2);
    EXPECT_EQ(map.GetBody(0), kept);
    EXPECT_EQ(map.GetBody(1)->kind, BODY_COMPOUND);
    EXPECT_EQ(static_cast<const CCompoundCollisionBody*>(map.GetBody(1))->GetChildCount(), 2);
    EXPECT_NE(console.ReadLogBody().find("FSM: 2 models before opimizing"), std::string::npos);

    // The children stay listed in the grid where they stood.
    EXPECT_GT(map.GetCell(0, 0).GetCount(), 2);
}

// The log: the start line, four timing lines (title, " = ", seconds with three decimals,
// " sec."), then the counts.
TEST_F(FsmOptimizerTest, LogsTheStartThePassTimesAndTheCounts)
{
    Fill({{0, 0, 0}, {1, 0, 0}, {5, 0, 0}});
    ConsoleLogCapture console;
    CFsmOptimizer optimizer;
    optimizer.Optimize(map);
    const std::string log = console.ReadLogBody();
    const char* titles[] = {"FSM: Prepare neighbour list = ", "FSM: Prepare layer list:  = ",
                            "FSM: Prepare model list:  = ", "FSM: Optimize model list:  = "};
    size_t at = log.find("FSM: Optimalization started...");
    ASSERT_NE(at, std::string::npos) << log;
    for (const char* title : titles)
    {
        const size_t line = log.find(title, at);
        ASSERT_NE(line, std::string::npos) << title << "\n" << log;
        const std::string rest = log.substr(line + std::string(title).size(), 16);
        EXPECT_TRUE(std::regex_search(rest, std::regex("^[0-9]+\\.[0-9]{3} sec\\."))) << rest;
        at = line;
    }
    EXPECT_GT(log.find("FSM: 3 models before opimizing"), at);
    EXPECT_GT(log.find("FSM: 2 models after opimizing"), at);
}

// A second run starts from nothing: the first run's records are gone.
TEST_F(FsmOptimizerTest, EachRunStartsAfresh)
{
    Fill({{0, 0, 0}, {1, 0, 0}});
    CFsmOptimizer optimizer;
    optimizer.Optimize(map);
    ASSERT_EQ(map.GetBodyCount(), 1);
    optimizer.Optimize(map);
    EXPECT_EQ(map.GetBodyCount(), 1) << "a compound is no box body";
    EXPECT_EQ(optimizer.GetMergeCount(), 0);
}

// The object entry builds nothing and prints nothing: every group of two or more objects
// reaches the callback once, in merged-model order; a lone object never does.
TEST_F(FsmOptimizerTest, ObjectGroupsOfTwoOrMoreReachTheCallbackOnce)
{
    std::vector<std::unique_ptr<FsmOptimizerTestObject>> owned;
    for (const FsmOptimizerCube& cube : std::vector<FsmOptimizerCube>{
             {0, 0, 0}, {0, 1, 0}, {20, 0, 0}, {40, 0, 0}, {40, 1, 0}, {40, 2, 0}, {60, 0, 0, 30.0f}})
        owned.push_back(std::make_unique<FsmOptimizerTestObject>(cube));
    std::vector<CBaseObject*> objects;
    for (const auto& object : owned)
        objects.push_back(object.get());

    ConsoleLogCapture console;
    std::vector<std::vector<CBaseObject*>> groups;
    CFsmOptimizer optimizer;
    optimizer.SetGroupCallback(
        [&groups](CFsmMergedModel& group)
        {
            std::vector<CBaseObject*> members;
            for (const CFsmModel* model : group.models)
                members.push_back(model->reference.GetObject());
            std::sort(members.begin(), members.end());
            groups.push_back(members);
        });
    optimizer.OptimizeObjects(objects);
    optimizer.Release();

    ASSERT_EQ(groups.size(), 2u);
    std::vector<CBaseObject*> first = {objects[0], objects[1]};
    std::vector<CBaseObject*> second = {objects[3], objects[4], objects[5]};
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(groups[0], first);
    EXPECT_EQ(groups[1], second);
    EXPECT_EQ(FsmOptimizerCount(console.ReadLogBody(), "FSM:"), 0u);

    // Without a callback nothing is called, and nothing breaks.
    CFsmOptimizer silent;
    silent.OptimizeObjects(objects);
    EXPECT_EQ(silent.GetMergedModels().size(), 5u);
    EXPECT_EQ(silent.GetMergeCount(), 1);
}

// The helpers: corners closer than 0.1 coincide; merged models order by their distance from
// the origin.
TEST_F(FsmOptimizerTest, CornerAndDistanceHelpers)
{
    Fill({{0, 0, 0}, {1, 0, 0}, {10, 0, 0}});
    CFsmOptimizer optimizer;
    for (CCollisionBody* body : bodies)
        optimizer.AddBodyModel(body);
    const auto& models = optimizer.GetModels();
    EXPECT_EQ(CountCoincidentCorners(models[0]->GetCorners(true), models[1]->GetCorners(true)), 4);
    EXPECT_EQ(CountCoincidentCorners(models[0]->GetCorners(true), models[0]->GetCorners(true)), 8);
    EXPECT_EQ(CountCoincidentCorners(models[0]->GetCorners(true), models[2]->GetCorners(true)), 0);

    CFsmMergedModel near;
    CFsmMergedModel far;
    near.AddModel(models[1].get());
    far.AddModel(models[2].get());
    EXPECT_TRUE(CompareMergedModelsByDistance(&near, &far));
    EXPECT_FALSE(CompareMergedModelsByDistance(&far, &near));
}
