// dotXSI function curves read from text: cubic slopes, first keys at time 0, frames turned
// into seconds, per-axis curves of newer files merged into three-value curves, transform
// animations that keep only keyed curves, surplus curves and dimensions skipped, and the
// animation clip built from a model tree.
#include "XSIModelFixture.h"

#include "mesh/animation/AnimationClip.h"
#include "tests/core/ConsoleLogCapture.h"

#include <vector>

namespace
{

// Each pair is a time and a value. Only the first of a key's three values is written, because a
// single-axis curve keeps its number there whichever axis it drives.
CXSIFCurve MakeAxisCurve(int32_t parameter, std::initializer_list<std::pair<float, float>> keys)
{
    CXSIFCurve curve;
    curve.parameter = parameter;
    curve.interpolation = CXSIFCurve::kLinear;
    for (const auto& [time, value] : keys)
    {
        XSIFCurveKey key;
        key.time = time;
        key.values[0] = value;
        curve.keys.push_back(key);
    }
    return curve;
}

} // namespace

using XSIAnimationTest = XSITextFixture;

TEST_F(XSIAnimationTest, CubicKeysBecomeHermiteSlopes)
{
    // The numbers after the interpolation name include the dimension count, here 1, and last the
    // key count, 2. Each key then holds its time, its value and two pairs of numbers, one pair per
    // slope.
    CXSITokenizer& tokens = Tokens("c { \"bone\" \"ROTATION-X\" \"CUBIC\" 1 0 2\n"
                                   "  1 10 2 1 4 2\n"
                                   "  5 20 0 3 1 7\n"
                                   "}\nafter");
    CXSIFCurve curve;
    ASSERT_TRUE(curve.Read(tokens));
    EXPECT_EQ(curve.modelName, "bone");
    EXPECT_EQ(curve.parameter, XSI_ROTATION_X);
    EXPECT_EQ(curve.interpolation, CXSIFCurve::kHermite);
    ASSERT_EQ(curve.GetKeyCount(), 2);
    // The file gives time 1 for this key. It is set to 0 without shifting the rest, so the second
    // key stays at 5.
    EXPECT_FLOAT_EQ(curve.keys[0].time, 0.0f) << "the first key starts the curve";
    EXPECT_FLOAT_EQ(curve.keys[0].values[0], 10.0f);
    // A slope is the second number of its pair divided by the first: 1 / 2 for the incoming side
    // and 2 / 4 for the outgoing one.
    EXPECT_FLOAT_EQ(curve.keys[0].inSlopes[0], 0.5f);
    EXPECT_FLOAT_EQ(curve.keys[0].outSlopes[0], 0.5f);
    EXPECT_FLOAT_EQ(curve.keys[1].time, 5.0f);
    EXPECT_FLOAT_EQ(curve.keys[1].inSlopes[0], 0.0f) << "a first number of 0 gives no slope";
    // The second pair is 1 and 7, giving 7 / 1. The zero in the first pair affects the incoming
    // slope alone.
    EXPECT_FLOAT_EQ(curve.keys[1].outSlopes[0], 7.0f);
    // Finding this word next shows that the reader consumed the curve's closing brace and nothing
    // beyond it.
    EXPECT_TRUE(tokens.ExpectToken("after"));
}

TEST_F(XSIAnimationTest, CurvesReadEveryInterpolationAndSkipSurplusDimensions)
{
    CXSITokenizer& tokens =
        Tokens("a { \"m\" \"TRANSLATION-XYZ\" \"HERMITE\" 3 0 1 0 1 0.1 0.2 2 0.3 0.4 3 0.5 0.6 }\n"
               "b { \"m\" \"SCALING-XYZ\" \"LINEAR\" 5 0 2 0 1 2 3 4 5 1 6 7 8 9 10 }\n"
               "c { \"m\" \"SHPANIM-1\" \"BEZIER\" 1 0 1 0 1 }");
    CXSIFCurve hermite;
    ASSERT_TRUE(hermite.Read(tokens));
    EXPECT_EQ(hermite.parameter, XSI_TRANSLATION_XYZ);
    EXPECT_FLOAT_EQ(hermite.keys[0].values[2], 3.0f);
    // Hermite keys store value, incoming slope and outgoing slope together for each axis, so the y
    // group is 2, 0.3, 0.4.
    EXPECT_FLOAT_EQ(hermite.keys[0].inSlopes[1], 0.3f);
    EXPECT_FLOAT_EQ(hermite.keys[0].outSlopes[2], 0.6f);

    CXSIFCurve wide;
    ASSERT_TRUE(wide.Read(tokens));
    EXPECT_EQ(wide.interpolation, CXSIFCurve::kLinear);
    ASSERT_EQ(wide.GetKeyCount(), 2);
    EXPECT_FLOAT_EQ(wide.keys[0].values[2], 3.0f);
    // If the fourth and fifth values were left unread, the second key would start at the number 4
    // instead of its real time 1.
    EXPECT_FLOAT_EQ(wide.keys[1].time, 1.0f);
    EXPECT_FLOAT_EQ(wide.keys[1].values[0], 6.0f) << "values beyond the third are read and dropped";

    CXSIFCurve unknown;
    // The interpolation name is not one the reader accepts, so it fails without storing keys. The
    // parameter was already resolved by then and stays set.
    EXPECT_FALSE(unknown.Read(tokens));
    EXPECT_EQ(unknown.parameter, XSI_SHAPE_ANIMATION);
    EXPECT_EQ(unknown.GetKeyCount(), 0);

    EXPECT_EQ(GetXSICurveParameter("ROTATION-Z"), XSI_ROTATION_Z);
    // Parameter names are matched with regard to case.
    EXPECT_EQ(GetXSICurveParameter("rotation-z"), XSI_UNKNOWN_PARAMETER);
}

TEST_F(XSIAnimationTest, FrameKeysBecomeSecondsOverTheTree)
{
    // The version is a global that selects the reader's rules, so it must be set before the models
    // are read.
    gXSIVersion = 1;
    CXSIModel root("Null-model");
    ReadModels(root, "SI_Model bone { SI_TransformAnimation anim { 1\n"
                     "  SI_FCurve f { \"bone\" \"ROTATION-XYZ\" \"LINEAR\" 3 0 3 1 0 0 0 2 1 1 1 3 2 2 2 }\n"
                     "} }");
    const CXSIModel* bone = root.FindByName("bone");
    ASSERT_NE(bone, nullptr);
    EXPECT_EQ(bone->curveSet.name, "anim");
    ASSERT_EQ(bone->curveSet.GetCurveCount(), 1);
    // This is a reference into the model's own curve, so the scaling done through the root further
    // down shows up in it.
    const std::vector<XSIFCurveKey>& keys = bone->curveSet.curves[0].keys;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FLOAT_EQ(keys[0].time, 0.0f);
    EXPECT_FLOAT_EQ(keys[1].time, 2.0f);
    EXPECT_FLOAT_EQ(keys[2].time, 3.0f);
    // Scaling starts at the root and reaches the child's curves. At 25 frames per second, frame 2
    // becomes 2 / 25 = 0.08 s and frame 3 becomes 0.12 s.
    root.ScaleKeyTimes(1.0f / 25.0f);
    EXPECT_FLOAT_EQ(keys[0].time, 0.0f);
    EXPECT_FLOAT_EQ(keys[1].time, 0.08f);
    EXPECT_FLOAT_EQ(keys[2].time, 0.12f);
}

TEST_F(XSIAnimationTest, TransformAnimationKeepsOnlyKeyedCurves)
{
    gXSIVersion = 1;
    std::string text = "SI_Model bone { SI_TransformAnimation anim { 9\n";
    const char* parameters[] = {"SCALING-X",  "SCALING-Y",     "SCALING-Z",     "ROTATION-X",   "ROTATION-Y",
                                "ROTATION-Z", "TRANSLATION-X", "TRANSLATION-Y", "TRANSLATION-Z"};
    for (int i = 0; i < 9; ++i)
    {
        // This is true for i = 1, 4 and 7, the y axis of scaling, rotation and translation. The
        // other six curves are written with a key count of 0.
        const bool keyed = i % 3 == 1;
        text += std::string("SI_FCurve f { \"bone\" \"") + parameters[i] + "\" \"LINEAR\" 1 0 " +
                (keyed ? "2 0 1 4 5" : "0") + " }\n";
    }
    text += "} SI_Model child { } }";
    CXSIModel root("Null-model");
    ReadModels(root, text);
    const CXSIModel* bone = root.FindByName("bone");
    ASSERT_NE(bone, nullptr);
    ASSERT_EQ(bone->curveSet.GetCurveCount(), 3);
    // The kept curves move together without gaps and stay in file order.
    EXPECT_EQ(bone->curveSet.curves[0].parameter, XSI_SCALING_Y);
    EXPECT_EQ(bone->curveSet.curves[1].parameter, XSI_ROTATION_Y);
    EXPECT_EQ(bone->curveSet.curves[2].parameter, XSI_TRANSLATION_Y);
    EXPECT_NE(root.FindByName("child"), nullptr) << "the model reads on after the animation";
}

TEST_F(XSIAnimationTest, AxisCurvesMergeAtEveryTimeOfAnyAxis)
{
    CXSIFCurve x = MakeAxisCurve(XSI_ROTATION_X, {{0, 0}, {1, 10}, {2, 20}});
    // The y curve has no key at time 1, where x has one. The merged key there must be
    // interpolated: halfway between 100 and 300 is 200.
    CXSIFCurve y = MakeAxisCurve(XSI_ROTATION_Y, {{0, 100}, {2, 300}});
    // The z axis gets no curve, so its angle has to be recovered from this matrix. That goes
    // through trigonometry, hence the tolerance in the comparison with 45.
    const Matrix still = BuildXSITransform(Vector(1, 1, 1, 1), Vector(0, 0, 45, 1), Vector(0, 0, 0, 1));
    CXSIFCurve merged;
    ASSERT_TRUE(CXSICurveSet::MergeAxes(XSI_ROTATION_XYZ, &x, &y, nullptr, still, merged));
    EXPECT_EQ(merged.parameter, XSI_ROTATION_XYZ);
    ASSERT_EQ(merged.GetKeyCount(), 3);
    const float times[] = {0, 1, 2};
    const float xs[] = {0, 10, 20};
    const float ys[] = {100, 200, 300};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(merged.keys[size_t(i)].time, times[i]);
        EXPECT_FLOAT_EQ(merged.keys[size_t(i)].values[0], xs[i]);
        EXPECT_FLOAT_EQ(merged.keys[size_t(i)].values[1], ys[i]);
        EXPECT_NEAR(merged.keys[size_t(i)].values[2], 45.0f, 1e-3f)
            << "a missing axis comes from the transform";
        EXPECT_FLOAT_EQ(merged.keys[size_t(i)].inSlopes[0], 0.0f);
    }

    // Translation and scaling take the transform's row and row length.
    Matrix placed = BuildXSITransform(Vector(2, 3, 4, 1), Vector(0, 0, 0, 1), Vector(7, 8, 9, 1));
    CXSIFCurve ty = MakeAxisCurve(XSI_TRANSLATION_Y, {{0, 1}});
    // The result object is reused from the previous merge, and its first key must now hold the new
    // values.
    ASSERT_TRUE(CXSICurveSet::MergeAxes(XSI_TRANSLATION_XYZ, nullptr, &ty, nullptr, placed, merged));
    EXPECT_FLOAT_EQ(merged.keys[0].values[0], 7.0f);
    EXPECT_FLOAT_EQ(merged.keys[0].values[1], 1.0f);
    EXPECT_FLOAT_EQ(merged.keys[0].values[2], 9.0f);
    CXSIFCurve sz = MakeAxisCurve(XSI_SCALING_Z, {{0, 5}});
    ASSERT_TRUE(CXSICurveSet::MergeAxes(XSI_SCALING_XYZ, nullptr, nullptr, &sz, placed, merged));
    EXPECT_NEAR(merged.keys[0].values[0], 2.0f, 1e-5f);
    EXPECT_NEAR(merged.keys[0].values[1], 3.0f, 1e-5f);
    // With no axis curve at all there are no key times to merge, and the call reports failure.
    EXPECT_FALSE(CXSICurveSet::MergeAxes(XSI_SCALING_XYZ, nullptr, nullptr, nullptr, placed, merged));
}

TEST_F(XSIAnimationTest, NewerBoneWithOneAxisGetsARotationCurveFromItsTransform)
{
    // The capture has to exist before the model is read, or messages written during reading would
    // be missed.
    ConsoleLogCapture log;
    gXSIVersion = 300;
    const Matrix transform = BuildXSITransform(Vector(1, 1, 1, 1), Vector(10, 20, 30, 1), Vector(1, 2, 3, 1));
    CXSIModel root("Null-model");
    // The matrix carries the angles 10, 20 and 30, but the curve replaces only y. In a newer file
    // the single-axis curve stands directly in the model, without a transform animation around it.
    ReadModels(root, "SI_Model bone { FrameTransformMatrix " + MatrixText(transform) +
                         "\n SI_FCurve f { \"bone\" \"ROTATION-Y\" \"LINEAR\" 1 0 2 0 5 10 50 }"
                         "\n SI_Model tip { } }");
    const CXSIModel* bone = root.FindByName("bone");
    ASSERT_NE(bone, nullptr);
    ASSERT_EQ(bone->curveSet.GetCurveCount(), 1);
    const CXSIFCurve& curve = bone->curveSet.curves[0];
    EXPECT_EQ(curve.parameter, XSI_ROTATION_XYZ);
    ASSERT_EQ(curve.GetKeyCount(), 2);
    for (const XSIFCurveKey& key : curve.keys)
    {
        // The x and z angles hold still at the transform's values in both keys, while y runs from
        // 5 to 50 and ignores the transform's 20.
        EXPECT_NEAR(key.values[0], 10.0f, 1e-3f);
        EXPECT_NEAR(key.values[2], 30.0f, 1e-3f);
    }
    EXPECT_FLOAT_EQ(curve.keys[0].values[1], 5.0f);
    EXPECT_FLOAT_EQ(curve.keys[1].values[1], 50.0f);
    EXPECT_EQ(log.ReadLogBody().find("Bad things"), std::string::npos);
    // A model without curves keeps none.
    EXPECT_EQ(root.FindByName("tip")->curveSet.GetCurveCount(), 0);
}

TEST_F(XSIAnimationTest, CurvesWithoutRoomAreReadAndDropped)
{
    std::string curves;
    // Each curve has one key whose value is its own number, so the value that survives tells which
    // curve it came from.
    for (int i = 0; i < 10; ++i)
        curves += "SI_FCurve f { \"m\" \"ROTATION-X\" \"LINEAR\" 1 0 1 0 " + std::to_string(i) + " }\n";
    {
        // Nine fit a newer model; the tenth is passed over.
        gXSIVersion = 300;
        CXSIModel root("Null-model");
        // Child models stand before and after the curves; finding the last one shows that the
        // dropped curve was read to its end and did not upset the parser.
        ReadModels(root, "SI_Model m { SI_Model before { } " + curves + " SI_Model after { } }");
        ASSERT_NE(root.FindByName("m"), nullptr);
        EXPECT_NE(root.FindByName("after"), nullptr);
        // The curves were given as ROTATION-X, but a newer model stores them merged, so the search
        // is for the three-axis parameter.
        const CXSIFCurve* rotation = root.FindByName("m")->curveSet.FindLastCurve(XSI_ROTATION_XYZ);
        ASSERT_NE(rotation, nullptr);
        ASSERT_EQ(rotation->GetKeyCount(), 1);
        EXPECT_FLOAT_EQ(rotation->keys[0].values[0], 8.0f) << "the last curve kept is the ninth";
    }
    {
        // Older files have no room for curves met directly in a model.
        gXSIVersion = 1;
        CXSIModel root("Null-model");
        ReadModels(root, "SI_Model m { " + curves + " SI_Model after { } }");
        EXPECT_EQ(root.FindByName("m")->curveSet.GetCurveCount(), 0);
        EXPECT_NE(root.FindByName("after"), nullptr);
    }
}

TEST_F(XSIAnimationTest, ClipHasACurveForTheRootAndEveryBone)
{
    CXSIScene scene;
    // With this flag the end counts frames, so the clip length is 50 / 25 = 2 seconds.
    scene.frames = true;
    scene.end = 50.0f;
    scene.frameRate = 25.0f;
    CXSIModel* bone = scene.GetRoot().AddChild("bone");
    CXSIFCurve rotation = MakeAxisCurve(XSI_ROTATION_XYZ, {{0, 0}, {1, 90}});
    bone->curveSet.curves.push_back(rotation);
    CXSIModel* skin = scene.GetRoot().AddChild("skin");
    skin->mesh = std::make_unique<CXSIMesh>();
    skin->hasMesh = true;
    // The root counts even without curves and the bone counts for its rotation curve. The skin has
    // a mesh but nothing animated, so it is left out.
    EXPECT_EQ(scene.GetRoot().CountAnimatedNodes(), 2);

    // Given no clip to fill, the call creates one, and the caller takes ownership of it.
    std::unique_ptr<CAnimationClip> clip(scene.BuildAnimation(nullptr, nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_FLOAT_EQ(clip->length, 2.0f);
    ASSERT_EQ(clip->GetCurveCount(), 2);
    // Building also writes each node's curve index back into the model tree: the root comes first,
    // the bone next, and a node without a curve gets -1.
    EXPECT_EQ(scene.GetRoot().clipCurveIndex, 0);
    EXPECT_EQ(bone->clipCurveIndex, 1);
    EXPECT_EQ(skin->clipCurveIndex, -1);
    EXPECT_GT(clip->GetKeyCount(), 0);

    // A mesh with key shapes counts for the curve room too.
    skin->mesh->shapeAnimation.keyShapes.resize(2);
    // This count only sizes the room for curves. The clip rebuilt below still has two, because key
    // shapes bring no curve of their own.
    EXPECT_EQ(scene.GetRoot().CountAnimatedNodes(), 3);
    // A given clip is emptied and filled again.
    CAnimationClip* same = scene.BuildAnimation(clip.get(), nullptr);
    // The returned pointer is the clip passed in, which stays owned by the unique_ptr; a second
    // owner would delete it twice.
    EXPECT_EQ(same, clip.get());
    EXPECT_EQ(clip->GetCurveCount(), 2);
}

TEST_F(XSIAnimationTest, RestKeysKeepTheAnglesAnSRTTransformWasWrittenWith)
{
    // 100 degrees about y decomposes as (180, 80, 180); the rest key keeps what was written.
    gXSIVersion = 1;
    CXSIModel root("Null-model");
    // The nine numbers are scale, rotation and translation, three each. The model has no curves,
    // so the keys below can come only from this transform.
    ReadModels(root, "SI_Model arm { SI_Transform SRT-arm { 1 1 1 0 100 0 1 2 3 } }");
    const CXSIModel* arm = root.FindByName("arm");
    ASSERT_NE(arm, nullptr);
    CAnimationCurve curve;
    CDynArray<CAnimationKey> keyList;
    ASSERT_TRUE(curve.BuildFromCurveSet(arm, keyList));
    ASSERT_EQ(curve.rotationKeyCount, 1);
    ASSERT_EQ(curve.positionKeyCount, 1);
    // Both kinds of key go into one list, the rotation key first at index 0 and the position key
    // after it at index 1.
    EXPECT_FLOAT_EQ(keyList[0].x, 0.0f);
    // Angles recovered from a matrix would give 80 here, with 180 on the other two axes.
    EXPECT_FLOAT_EQ(keyList[0].y, 100.0f);
    EXPECT_FLOAT_EQ(keyList[1].z, 3.0f);
}
