// Curve sampling (interpolation, wrap, equal key times), Euler-to-quaternion conversion,
// key reduction, the rest-pose test and building a curve from an imported model.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../../core/ConsoleLogCapture.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "mesh/animation/AnimationCurve.h"
#include "mesh/animation/AnimationManager.h"
#include "mesh/xsi/XSIModel.h"

namespace
{

std::vector<CAnimationKey> Keys(std::initializer_list<CAnimationKey> keys)
{
    return std::vector<CAnimationKey>(keys);
}

struct SampleCase
{
    const char* what;
    std::vector<CAnimationKey> block;
    float time;
    bool wrap;
    float loopLength;
    float expected[3];
};

} // namespace

TEST(AnimationCurveTest, SampleBlockInterpolatesAndWraps)
{
    const std::vector<CAnimationKey> three = Keys({{0, 0, 10, 20}, {1, 1, 11, 21}, {2, 4, 14, 24}});
    const std::vector<CAnimationKey> two = Keys({{0, 0, 0, 0}, {2, 4, 8, 12}});
    const SampleCase cases[] = {
        {"at the middle key exactly", three, 1.0f, false, 0, {1, 11, 21}},
        {"between keys", three, 1.5f, false, 0, {2.5f, 12.5f, 22.5f}},
        {"at the last key", three, 2.0f, true, 2, {4, 14, 24}},
        {"before the first key, no wrap", two, -0.5f, false, 2, {0, 0, 0}},
        // Loop length 4 leaves a gap of 2 after the last key: at -0.5 the blend from the
        // last key is 1.5 / 2 of the way to the first.
        {"before the first key, wrap", two, -0.5f, true, 4, {1, 2, 3}},
        {"after the last key, no wrap", two, 3.0f, false, 4, {4, 8, 12}},
        {"after the last key, wrap", two, 3.0f, true, 4, {2, 4, 6}},
        {"one key", Keys({{5, 7, 8, 9}}), -100.0f, true, 1, {7, 8, 9}},
        // No gap between the last and the first key: the last key holds, never a division by zero.
        {"wrap with the loop as long as the keys", two, -0.5f, true, 2, {4, 8, 12}},
        {"wrap with a shorter loop", two, 3.0f, true, 1, {4, 8, 12}},
        {"keys sharing a time take the earlier",
         Keys({{1, 1, 1, 1}, {1, 5, 5, 5}}),
         1.0f,
         false,
         0,
         {1, 1, 1}},
    };
    for (const SampleCase& c : cases)
    {
        float value[3] = {-1, -1, -1};
        CAnimationCurve::SampleBlock(c.block.data(), static_cast<int32_t>(c.block.size()), c.time, c.wrap,
                                     c.loopLength, value);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(value[k], c.expected[k]) << c.what << " component " << k;
    }
}

TEST(AnimationCurveTest, WrapWithLoopEqualToLastTimeStartsFromTheLastKey)
{
    // Loop length equal to the last key time: before the first key the blend runs from the
    // last key (f = 0 at t = first - gap).
    const std::vector<CAnimationKey> block = Keys({{0.5f, 0, 0, 0}, {2, 6, 0, 0}});
    float value[3];
    CAnimationCurve::SampleBlock(block.data(), 2, 0.0f, true, 2.0f, value);
    // f = (0 + (2 - 2)) / (2 - 1.5) = 0: the last key's value.
    EXPECT_FLOAT_EQ(value[0], 6.0f);
}

TEST(AnimationCurveTest, SampleTurnsAnglesIntoTheEngineQuaternion)
{
    // One rotation key and one position key.
    const std::vector<CAnimationKey> keys = Keys({{0, 30, -45, 60}, {0, 1, 2, 3}});
    CAnimationCurve curve;
    curve.rotationKeyCount = 1;
    curve.positionKeyCount = 1;
    CAnimTransform out;
    curve.Sample(out, 0.0f, keys.data(), false, 1.0f);
    Quaternion expected;
    expected.LoadEulerAngles(30.0f, -45.0f, 60.0f);
    EXPECT_NEAR(out.w, expected.c, 1e-6f);
    EXPECT_NEAR(out.x, expected.x, 1e-6f);
    EXPECT_NEAR(out.y, expected.y, 1e-6f);
    EXPECT_NEAR(out.z, expected.z, 1e-6f);
    EXPECT_EQ(out.tx, 1.0f);
    EXPECT_EQ(out.ty, 2.0f);
    EXPECT_EQ(out.tz, 3.0f);
    EXPECT_FLOAT_EQ(curve.GetEndTime(keys.data()), 0.0f);
}

TEST(AnimationCurveTest, ReduceKeysDropsKeysOnTheLine)
{
    struct Case
    {
        const char* what;
        std::vector<CAnimationKey> block;
        float tolerance;
        int32_t removed;
        std::vector<float> timesLeft;
    };
    const Case cases[] = {
        {"middle key on the line", Keys({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}}), 0.1f, 1, {0, 2}},
        {"three equal keys leave one", Keys({{0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1}}), 0.1f, 2, {2}},
        {"a bend stays", Keys({{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0}}), 0.1f, 0, {0, 1, 2}},
        // The neighbours of the middle key share a time: it cannot be tested, so it stays.
        {"neighbours sharing a time", Keys({{1, 0, 0, 0}, {1, 5, 0, 0}, {1, 9, 0, 0}}), 100.0f, 0, {1, 1, 1}},
        {"one key", Keys({{0, 1, 2, 3}}), 10.0f, 0, {0}},
    };
    for (const Case& c : cases)
    {
        std::vector<CAnimationKey> block = c.block;
        EXPECT_EQ(CAnimationCurve::ReduceKeys(block, c.tolerance), c.removed) << c.what;
        ASSERT_EQ(block.size(), c.timesLeft.size()) << c.what;
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_EQ(block[i].time, c.timesLeft[i]) << c.what;
    }
}

TEST(AnimationCurveTest, DiffersFromMatrixComparesWithTheRestPose)
{
    // Rest pose: rotation (10, 20, 30) degrees, translation (1, 2, 3).
    Quaternion q;
    q.LoadEulerAngles(10.0f, 20.0f, 30.0f);
    Matrix rest = LoadQuaternionRotation(q);
    rest.m[3][0] = 1.0f;
    rest.m[3][1] = 2.0f;
    rest.m[3][2] = 3.0f;
    rest.m[3][3] = 1.0f;

    CAnimationCurve curve;
    curve.rotationKeyCount = 2;
    curve.positionKeyCount = 1;
    const std::vector<CAnimationKey> still = Keys({{0, 10, 20, 30}, {1, 10, 20, 30}, {0.5f, 1, 2, 3}});
    EXPECT_FALSE(curve.DiffersFromMatrix(rest, still.data()));
    const std::vector<CAnimationKey> turning = Keys({{0, 10, 20, 30}, {1, 10, 20, 40}, {0.5f, 1, 2, 3}});
    EXPECT_TRUE(curve.DiffersFromMatrix(rest, turning.data()));
    const std::vector<CAnimationKey> moving = Keys({{0, 10, 20, 30}, {1, 10, 20, 30}, {0.5f, 1, 2, 3.5f}});
    EXPECT_TRUE(curve.DiffersFromMatrix(rest, moving.data()));
}

namespace
{
CXSIFCurve MakeCurve(int32_t parameter, std::initializer_list<CAnimationKey> keys)
{
    CXSIFCurve curve;
    curve.parameter = parameter;
    for (const CAnimationKey& key : keys)
    {
        XSIFCurveKey made;
        made.time = key.time;
        made.values[0] = key.x;
        made.values[1] = key.y;
        made.values[2] = key.z;
        curve.keys.push_back(made);
    }
    return curve;
}
} // namespace

TEST(AnimationCurveTest, BuildFromCurveSetMergesChannelsAndFillsMissingOnes)
{
    ConsoleLogCapture console;
    CAnimationManager registry;
    CXSIModel model("Hips");
    model.localTransform.m[3][0] = 5.0f;
    model.localTransform.m[3][1] = 6.0f;
    model.localTransform.m[3][2] = 7.0f;
    model.DecomposeLocalTransform();
    // A bend at 1 s keeps all three keys; the fourth key repeats the third and goes.
    model.curveSet.curves.push_back(
        MakeCurve(XSI_ROTATION_XYZ, {{0, 0, 0, 0}, {1, 90, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}));
    model.curveSet.curves.push_back(MakeCurve(XSI_SCALING_XYZ, {{0, 2, 2, 2}}));

    CAnimationCurve curve;
    CDynArray<CAnimationKey> keyList;
    keyList.Append({9, 9, 9, 9});
    ASSERT_TRUE(curve.BuildFromCurveSet(&model, keyList));
    EXPECT_EQ(curve.rotationKeyCount, 3);
    ASSERT_EQ(curve.positionKeyCount, 1);
    ASSERT_EQ(keyList.GetCount(), 5);
    EXPECT_EQ(keyList[2].x, 90.0f);
    // Without a translation curve: one position key at 0 with the rest translation.
    const CAnimationKey& position = keyList[4];
    EXPECT_EQ(position.time, 0.0f);
    EXPECT_EQ(position.x, 5.0f);
    EXPECT_EQ(position.y, 6.0f);
    EXPECT_EQ(position.z, 7.0f);
    EXPECT_FALSE(curve.BuildFromCurveSet(nullptr, keyList));
    EXPECT_NE(console.ReadLogBody().find("Removed 1 keys out of 5 (20.00)"), std::string::npos);
}

TEST(AnimationCurveTest, BuildFromCurveSetInterpolatesChannelsAtEachOthersTimes)
{
    CAnimationManager registry;
    CXSIModel model("Arm");
    model.curveSet.curves.push_back(
        MakeCurve(XSI_TRANSLATION_XYZ, {{0, 0, 0, 0}, {1, 10, 0, 5}, {2, 0, 0, 0}}));
    CAnimationCurve curve;
    CDynArray<CAnimationKey> keyList;
    ASSERT_TRUE(curve.BuildFromCurveSet(&model, keyList));
    // Rotation: one rest key; position keeps its bend.
    EXPECT_EQ(curve.rotationKeyCount, 1);
    EXPECT_EQ(curve.positionKeyCount, 3);
    EXPECT_EQ(keyList[2].x, 10.0f);
    EXPECT_EQ(keyList[2].z, 5.0f);
}
