// AI map generation overlaps and layers: boxes widened by 0.2 overlap when they touch, each
// pair is recorded once on both sides, the search agrees with testing every pair, and layer
// forming groups connected shapes of one group breadth first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/CrtRandom.h"
#include "tools/AIMapGenOverlaps.h"
#include "world/AIMap.h"
#include "world/AIMapGeneration.h"

namespace aimapgenlayerstest
{
// A shape with exactly the box it is given; it has no surface. `oneWay` makes IsSameGroup
// answer true only when asked by this shape.
class LayersTestShape : public CAIMapGenShape
{
public:
    // The random generator only feeds the base constructor. Bounds and ForceId are assigned after
    // the base has run, so the given box and id are the ones the tests see.
    LayersTestShape(const CBoundingBox& box, platform::CrtRandom& random, int32_t kind = AIMAP_WALKABLE_FLAT,
                    int32_t forceId = -1)
        : CAIMapGenShape(kind, nullptr, random)
    {
        // With no surface passed to the base, the box has to be set by hand.
        Bounds = box;
        ForceId = forceId;
    }
    bool IsSameGroup(const CAIMapGenShape& other) const override
    {
        // The flag only widens this shape's own answer. The other shape still answers by the base
        // rule, so the two can disagree about the same pair.
        return oneWay || CAIMapGenShape::IsSameGroup(other);
    }
    // Both output arguments stay as the caller set them, so a test must not read a height from
    // this shape.
    void GetHeight(const CVector3&, float&, CBaseObject*&) const override {}
    bool oneWay = false;
};

CBoundingBox LayersTestBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return CBoundingBox(CVector3(x0, y0, z0), CVector3(x1, y1, z1));
}

// Exact comparison suits these tests because the expected corners are whole numbers or copies of
// the inputs, with no rounding between. A NaN coordinate never equals itself here.
bool LayersTestSame(const CVector3& a, const CVector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Looks in the list of `shape` only. A test that wants to prove a pair is recorded on both sides
// has to ask twice, with the arguments swapped.
bool LayersTestListed(const CAIMapGenShape* shape, const CAIMapGenShape* other)
{
    return std::find(shape->Overlaps.begin(), shape->Overlaps.end(), other) != shape->Overlaps.end();
}
} // namespace aimapgenlayerstest

using namespace aimapgenlayerstest;

// Each test gets a fresh fixture and so an empty map. The map owns the shapes that Add creates,
// while the tests keep raw pointers to them. Those pointers survive growth of the list and the
// move into layers, because only the owning pointers move, but not a call to Clear.
class AIMapGenLayersTest : public testing::Test
{
protected:
    // The fixed seed repeats the same shape colours on every run. The chain test needs this, since
    // it requires two shapes to start with different colours.
    void SetUp() override { map.GenerationRandom.Seed(3); }

    LayersTestShape* Add(const CBoundingBox& box, int32_t kind = AIMAP_WALKABLE_FLAT, int32_t forceId = -1)
    {
        map.Shapes.push_back(std::make_unique<LayersTestShape>(box, map.GenerationRandom, kind, forceId));
        // The cast is valid because the last element is the LayersTestShape pushed on the line
        // before.
        return static_cast<LayersTestShape*>(map.Shapes.back().get());
    }

    CAIMap map;
};

// Each box grows by 0.2 on each side, so a gap of 0.4 closes exactly: the first box reaches 1.0 +
// 0.2 = 1.2 and the second starts at 1.4 - 0.2 = 1.2. Touching counts as overlap. At 0.41 the
// second starts at 1.21 and the pair is apart. All three axes must meet, which the case that is
// far only in z checks.
TEST_F(AIMapGenLayersTest, BoxesUpToFourTenthsApartOverlapOnEveryAxis)
{
    struct Case
    {
        const char* what;
        CBoundingBox second;
        bool overlap;
    };
    // The first box is (0, 0, 0) to (1, 1, 1).
    const Case cases[] = {
        {"0.4 apart in x", LayersTestBox(1.4f, 0, 0, 2, 1, 1), true},
        {"0.41 apart in x", LayersTestBox(1.41f, 0, 0, 2, 1, 1), false},
        {"0.4 apart in y", LayersTestBox(0, 1.4f, 0, 1, 2, 1), true},
        {"0.41 apart in y", LayersTestBox(0, 1.41f, 0, 1, 2, 1), false},
        {"0.4 apart in z", LayersTestBox(0, 0, 1.4f, 1, 1, 2), true},
        {"0.41 apart in z", LayersTestBox(0, 0, 1.41f, 1, 1, 2), false},
        {"0.41 below in x", LayersTestBox(-2, 0, 0, -0.41f, 1, 1), false},
        {"0.4 below in z", LayersTestBox(0, 0, -2, 1, 1, -0.4f), true},
        {"inside", LayersTestBox(0.2f, 0.2f, 0.2f, 0.8f, 0.8f, 0.8f), true},
        {"0.3 apart in x and z", LayersTestBox(1.3f, 0, 1.3f, 2, 1, 2), true},
        {"overlapping in x and y, far in z", LayersTestBox(0, 0, 5, 1, 1, 6), false},
    };
    for (const Case& c : cases)
    {
        // Shapes of the previous case would otherwise join the search and change the counts. This
        // also frees them, so pointers from an earlier round must not be used.
        map.Clear();
        LayersTestShape* a = Add(LayersTestBox(0, 0, 0, 1, 1, 1));
        LayersTestShape* b = Add(c.second);
        // The marks are set beforehand so that the zeros checked below must come from the search
        // and not from the initial state.
        a->Visited = 1;
        b->Visited = 1;
        map.FindShapeOverlaps();
        // The size and the membership checks work together: one entry that is the other shape
        // means the pair was found and was not stored twice.
        EXPECT_EQ(a->Overlaps.size(), c.overlap ? 1u : 0u) << c.what;
        EXPECT_EQ(b->Overlaps.size(), c.overlap ? 1u : 0u) << c.what;
        EXPECT_EQ(LayersTestListed(a, b), c.overlap) << c.what;
        EXPECT_EQ(LayersTestListed(b, a), c.overlap) << c.what;
        EXPECT_EQ(a->Visited, 0) << c.what << ": the search clears the marks";
        EXPECT_EQ(b->Visited, 0) << c.what;
    }
}

// The three boxes share the region from 1 to 2 in x and z, so every pair among them overlaps and
// each list must hold the two others. The distant fourth box shows that being in the same search
// is not enough to be listed.
TEST_F(AIMapGenLayersTest, ThreeMutualShapesListTwoEachAndNeverThemselves)
{
    LayersTestShape* a = Add(LayersTestBox(0, 0, 0, 2, 1, 2));
    LayersTestShape* b = Add(LayersTestBox(1, 0, 1, 3, 1, 3));
    LayersTestShape* c = Add(LayersTestBox(0.5f, 0, 0.5f, 2.5f, 1, 2.5f));
    LayersTestShape* far = Add(LayersTestBox(50, 0, 50, 51, 1, 51));
    map.FindShapeOverlaps();
    for (const LayersTestShape* s : {a, b, c})
    {
        EXPECT_EQ(s->Overlaps.size(), 2u);
        EXPECT_FALSE(LayersTestListed(s, s));
    }
    EXPECT_TRUE(LayersTestListed(a, b) && LayersTestListed(a, c) && LayersTestListed(b, c));
    EXPECT_TRUE(far->Overlaps.empty());
}

// Covers the two smallest inputs, where no pair can exist. The search must return normally on an
// empty list.
TEST_F(AIMapGenLayersTest, NoShapeOrOneShapeRecordsNothing)
{
    map.FindShapeOverlaps();
    EXPECT_TRUE(map.Shapes.empty());
    LayersTestShape* only = Add(LayersTestBox(0, 0, 0, 1, 1, 1));
    // Even a shape with no possible partner must have its mark cleared.
    only->Visited = 1;
    map.FindShapeOverlaps();
    EXPECT_TRUE(only->Overlaps.empty());
    EXPECT_EQ(only->Visited, 0);
}

// Compares the search with a plain test of every ordered pair, which is slow but easy to trust as
// a reference. The expected sets are built from the stored bounds, so they hold for whatever boxes
// the generator yields.
TEST_F(AIMapGenLayersTest, SearchAgreesWithTestingEveryPair)
{
    // Boxes scattered over a small area at a few heights, many of them touching.
    platform::CrtRandom random(11);
    // Scales a draw so that 32767 maps to the full span: with a span of 4, a draw of 16384 gives
    // about 2.0.
    auto draw = [&](float span) { return static_cast<float>(random.Next()) / 32767.0f * span; };
    std::vector<LayersTestShape*> shapes;
    for (int32_t i = 0; i < 400; ++i)
    {
        const float x = draw(30.0f);
        // Rounding down and doubling puts the boxes on floors at 0, 2, 4 and so on. A box is at
        // most 1 high, so at least 1 stays free between floors, more than the 0.4 that widening
        // can close. Boxes near each other in x and z thus overlap only on the same floor.
        const float y = std::floor(draw(4.0f)) * 2.0f;
        const float z = draw(30.0f);
        // C++ leaves the order of these three draws open, so the exact boxes may differ between
        // compilers. The comparison below does not depend on it.
        shapes.push_back(Add(LayersTestBox(x, y, z, x + draw(4.0f), y + draw(1.0f), z + draw(4.0f))));
    }
    map.FindShapeOverlaps();
    size_t pairs = 0;
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        const CBoundingBox& p = shapes[i]->Bounds;
        std::set<const CAIMapGenShape*> expected;
        for (size_t j = 0; j < shapes.size(); ++j)
        {
            const CBoundingBox& q = shapes[j]->Bounds;
            // The comparisons include equality, so boxes that just touch after widening count.
            // Each side is widened separately, because testing for a gap of 0.4 instead could
            // round differently at the border.
            if (i != j && p.min.x - 0.2f <= q.max.x + 0.2f && q.min.x - 0.2f <= p.max.x + 0.2f &&
                p.min.y - 0.2f <= q.max.y + 0.2f && q.min.y - 0.2f <= p.max.y + 0.2f &&
                p.min.z - 0.2f <= q.max.z + 0.2f && q.min.z - 0.2f <= p.max.z + 0.2f)
                expected.insert(shapes[j]);
        }
        // The set drops the order, which another test checks. Comparing its size with the list's
        // size reveals a shape listed twice.
        const std::set<const CAIMapGenShape*> got(shapes[i]->Overlaps.begin(), shapes[i]->Overlaps.end());
        EXPECT_EQ(got.size(), shapes[i]->Overlaps.size()) << "shape " << i << " lists a shape twice";
        EXPECT_EQ(got, expected) << "shape " << i;
        pairs += expected.size();
    }
    // Every pair is counted from both sides, so this asks for more than 200 distinct pairs. It
    // guards against a scatter so thin that the comparison would prove little.
    EXPECT_GT(pairs, 400u) << "the scatter should make many overlaps";
}

// Six unit boxes run along the diagonal of a large hub box, so the hub meets all of them. Two
// further boxes have a NaN or an infinite minimum in x and are expected to take no part, which is
// why the hub lists six partners and not more.
TEST_F(AIMapGenLayersTest, OverlapsComeInAddressOrderAndBrokenBoxesMeetNothing)
{
    LayersTestShape* hub = Add(LayersTestBox(0, 0, 0, 10, 1, 10));
    for (int32_t i = 0; i < 6; ++i)
        Add(LayersTestBox(float(i), 0, float(i), float(i) + 1, 1, float(i) + 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LayersTestShape* broken = Add(LayersTestBox(nan, 0, 0, 1, 1, 1));
    // By plain comparison this box would reach the hub, as it spans everything up to x = 1. The
    // expected result leaves it out because its minimum is not finite.
    LayersTestShape* endless = Add(LayersTestBox(-std::numeric_limits<float>::infinity(), 0, 0, 1, 1, 1));
    map.FindShapeOverlaps();
    ASSERT_EQ(hub->Overlaps.size(), 6u);
    // The hub's partners are added pair by pair in the order of the pairs' addresses.
    for (size_t i = 1; i < hub->Overlaps.size(); ++i)
    {
        const CAIMapGenShape* previous = hub->Overlaps[i - 1];
        const CAIMapGenShape* current = hub->Overlaps[i];
        // The key puts the lower address first. With the hub at 0x2000 and partners at 0x1000 and
        // 0x3000, the keys are (0x1000, 0x2000) and (0x2000, 0x3000), so the partner below the hub
        // comes first. Integers are compared because C++ does not define the order of unrelated
        // pointers under the plain operators.
        const auto key = [&](const CAIMapGenShape* other)
        {
            return std::make_pair(std::min(reinterpret_cast<uintptr_t>(hub), reinterpret_cast<uintptr_t>(other)),
                                  std::max(reinterpret_cast<uintptr_t>(hub), reinterpret_cast<uintptr_t>(other)));
        };
        // Strictly less also rules out the same partner appearing twice.
        EXPECT_LT(key(previous), key(current));
    }
    EXPECT_TRUE(broken->Overlaps.empty());
    EXPECT_TRUE(endless->Overlaps.empty());
}

// Checks the two orderings on their own, without a map. The last endpoint field is 1 for a start
// and 0 for an end. In a sweep along sorted endpoints, putting a start before an end at the same
// coordinate means one box opens before the other closes, which lets touching boxes count as
// overlapping.
TEST(AIMapGenOverlapOrder, EndpointsAndPairsSort)
{
    LayersTestShape* none = nullptr;
    // These addresses are made up and serve only as values to compare. They must never be
    // dereferenced.
    CAIMapGenShape* low = reinterpret_cast<CAIMapGenShape*>(uintptr_t(0x1000));
    CAIMapGenShape* high = reinterpret_cast<CAIMapGenShape*>(uintptr_t(0x2000));
    const CAIMapGenEndpoint start1{1.0f, none, 1};
    const CAIMapGenEndpoint start1b{1.0f, low, 1};
    const CAIMapGenEndpoint end1{1.0f, low, 0};
    const CAIMapGenEndpoint start2{2.0f, none, 1};
    EXPECT_TRUE(CompareShapeEndpoints(start1, end1)) << "a start before an end at one coordinate";
    EXPECT_FALSE(CompareShapeEndpoints(end1, start1));
    // The shape pointer differs here but takes no part, so the sorted order of equal starts must
    // not be relied on.
    EXPECT_FALSE(CompareShapeEndpoints(start1, start1b)) << "two starts compare equal";
    EXPECT_FALSE(CompareShapeEndpoints(start1b, start1));
    EXPECT_TRUE(CompareShapeEndpoints(end1, start2)) << "a smaller coordinate first";

    // The first pointer decides, and the second only breaks a tie.
    EXPECT_TRUE(CompareShapePairs({low, high}, {high, low}));
    EXPECT_TRUE(CompareShapePairs({low, low}, {low, high}));
    // A sort needs a strict order, in which equal elements compare false both ways.
    EXPECT_FALSE(CompareShapePairs({low, high}, {low, high}));
}

// FormLayers runs here without an overlap search before it, so the shape has an empty overlap
// list. It must still get a layer, which takes over its force id, box and colour.
TEST_F(AIMapGenLayersTest, LoneShapeBecomesALayerOfItsOwn)
{
    CAIMapLayer* existing = map.AddLayer(0, 0, 0, 0);
    LayersTestShape* lone = Add(LayersTestBox(1, 2, 3, 7, 4, 9), AIMAP_WALKABLE_FLAT_DYNAMIC, 55);
    map.FormLayers();
    ASSERT_EQ(map.Layers.size(), 2u);
    EXPECT_EQ(map.Layers[0].get(), existing) << "new layers are appended";
    CAIMapLayer* layer = map.Layers[1].get();
    EXPECT_EQ(layer->ForceId, 55);
    ASSERT_EQ(layer->Shapes.size(), 1u);
    EXPECT_EQ(layer->Shapes[0].get(), lone);
    EXPECT_EQ(lone->Layer, layer);
    // Forming leaves the mark set, while the overlap search clears it.
    EXPECT_EQ(lone->Visited, 1);
    EXPECT_TRUE(LayersTestSame(layer->Bounds.min, lone->Bounds.min));
    EXPECT_TRUE(LayersTestSame(layer->Bounds.max, lone->Bounds.max));
    EXPECT_TRUE(std::equal(layer->Color, layer->Color + 4, lone->Color));
    // Ownership has moved to the layer. The shape itself was not copied, so `lone` is still valid.
    EXPECT_TRUE(map.Shapes.empty());
}

// All four boxes meet in the square from 4 to 5 in x and z, so only the grouping rule can keep
// them apart. The first two differ in kind from each other and from the rest; the last two share a
// kind and differ only in force id.
TEST_F(AIMapGenLayersTest, OverlappingShapesSplitByKindAndForceId)
{
    LayersTestShape* flat = Add(LayersTestBox(0, 0, 0, 5, 1, 5));
    LayersTestShape* stairs = Add(LayersTestBox(4, 0, 0, 9, 1, 5), AIMAP_WALKABLE_STAIRS);
    LayersTestShape* dynamicA = Add(LayersTestBox(0, 0, 4, 5, 1, 9), AIMAP_WALKABLE_FLAT_DYNAMIC, 1);
    LayersTestShape* dynamicB = Add(LayersTestBox(4, 0, 4, 9, 1, 9), AIMAP_WALKABLE_FLAT_DYNAMIC, 2);
    map.FindShapeOverlaps();
    map.FormLayers();
    ASSERT_EQ(map.Layers.size(), 4u);
    const LayersTestShape* order[] = {flat, stairs, dynamicA, dynamicB};
    for (size_t i = 0; i < 4; ++i)
    {
        ASSERT_EQ(map.Layers[i]->Shapes.size(), 1u) << i;
        EXPECT_EQ(map.Layers[i]->Shapes[0].get(), order[i]) << "layers come in the order of their first shape";
        EXPECT_EQ(map.Layers[i]->ForceId, order[i]->ForceId);
    }
}

// Membership spreads through neighbours: c reaches a's layer only by way of b. The walk starts at
// a, finds b, then c, although c was added before b. The distant d comes second in the shape list
// and so starts the second layer.
TEST_F(AIMapGenLayersTest, ChainOfThreeIsOneLayerInWalkOrderWithTheFirstColour)
{
    // a touches b, b touches c, a does not touch c; d of the same group stands apart.
    LayersTestShape* a = Add(LayersTestBox(0, 0, 0, 5, 1, 5));
    LayersTestShape* d = Add(LayersTestBox(100, 0, 0, 105, 1, 5));
    LayersTestShape* c = Add(LayersTestBox(10, 0, 0, 15, 1, 5));
    LayersTestShape* b = Add(LayersTestBox(5, 0, 0, 10, 2, 5));
    map.FindShapeOverlaps();
    ASSERT_FALSE(LayersTestListed(a, c));
    float firstColour[4];
    // Copied before layers are formed, because forming them rewrites the colours of the shapes.
    std::copy(a->Color, a->Color + 4, firstColour);
    // If the colours were equal from the start, the colour checks below would pass without any
    // colour being handed on.
    ASSERT_FALSE(std::equal(b->Color, b->Color + 4, firstColour)) << "the seeded colours differ";
    map.FormLayers();
    ASSERT_EQ(map.Layers.size(), 2u);
    const CAIMapLayer& chain = *map.Layers[0];
    ASSERT_EQ(chain.Shapes.size(), 3u);
    EXPECT_EQ(chain.Shapes[0].get(), a);
    EXPECT_EQ(chain.Shapes[1].get(), b);
    EXPECT_EQ(chain.Shapes[2].get(), c);
    for (const auto& shape : chain.Shapes)
    {
        EXPECT_TRUE(std::equal(shape->Color, shape->Color + 4, firstColour));
        EXPECT_EQ(shape->Layer, &chain);
    }
    EXPECT_TRUE(std::equal(chain.Color, chain.Color + 4, firstColour));
    EXPECT_TRUE(LayersTestSame(chain.Bounds.min, CVector3(0, 0, 0)));
    // The box is the union of the three: x runs to 15 because of c, and the height of 2 comes from
    // b alone.
    EXPECT_TRUE(LayersTestSame(chain.Bounds.max, CVector3(15, 2, 5)));
    ASSERT_EQ(map.Layers[1]->Shapes.size(), 1u);
    EXPECT_EQ(map.Layers[1]->Shapes[0].get(), d);
}

// The flat shape claims to share a group with the stairs, but the stairs do not agree. The flat
// one comes first, so a walk that asked only the shape it stands on would wrongly join them.
TEST_F(AIMapGenLayersTest, GroupingMustHoldBothWaysAndAnEmptyListMakesNoLayer)
{
    map.FormLayers();
    EXPECT_TRUE(map.Layers.empty());

    LayersTestShape* eager = Add(LayersTestBox(0, 0, 0, 5, 1, 5));
    LayersTestShape* other = Add(LayersTestBox(4, 0, 0, 9, 1, 5), AIMAP_WALKABLE_STAIRS);
    eager->oneWay = true;
    map.FindShapeOverlaps();
    // The overlap is recorded whatever the groups are, so the split below comes from the grouping
    // test alone.
    ASSERT_TRUE(LayersTestListed(eager, other));
    map.FormLayers();
    EXPECT_EQ(map.Layers.size(), 2u) << "the other shape does not agree to share a layer";
}

// Uses a layer outside any map. The second box reaches further in some directions and less in
// others, so the union mixes both: minimum (-1, 0, 0) and maximum (1, 3, 4). The second shape also
// takes on the first one's colour.
TEST_F(AIMapGenLayersTest, AddShapeAppendsAndWidens)
{
    CAIMapLayer layer(9);
    platform::CrtRandom random(5);
    auto first = std::make_unique<LayersTestShape>(LayersTestBox(0, 0, 0, 1, 1, 1), random);
    auto second = std::make_unique<LayersTestShape>(LayersTestBox(-1, 2, 0.5f, 0.5f, 3, 4), random);
    // The raw pointers are taken before the moves, which leave `first` and `second` null.
    LayersTestShape* firstShape = first.get();
    LayersTestShape* secondShape = second.get();
    layer.AddShape(std::move(first));
    layer.AddShape(std::move(second));
    // A null shape must be ignored and add no entry.
    layer.AddShape(nullptr);
    ASSERT_EQ(layer.Shapes.size(), 2u);
    EXPECT_EQ(firstShape->Layer, &layer);
    EXPECT_EQ(secondShape->Layer, &layer);
    EXPECT_TRUE(std::equal(secondShape->Color, secondShape->Color + 4, firstShape->Color));
    EXPECT_TRUE(LayersTestSame(layer.Bounds.min, CVector3(-1, 0, 0)));
    EXPECT_TRUE(LayersTestSame(layer.Bounds.max, CVector3(1, 3, 4)));
    // This destroys both shapes, so it has to come after the last use of their raw pointers.
    layer.FreeShapes();
    EXPECT_TRUE(layer.Shapes.empty());
    EXPECT_TRUE(layer.TileSources.empty());
}

namespace aimapgenlayerstest
{
// Counts its own destruction.
class LayersTestCountedShape : public LayersTestShape
{
public:
    // Only a reference to the counter is kept, so the counter must outlive every shape that counts
    // into it.
    LayersTestCountedShape(const CBoundingBox& box, platform::CrtRandom& random, int32_t& deleted)
        : LayersTestShape(box, random), m_deleted(deleted)
    {
    }
    // The `override` makes the compiler confirm that the base destructor is virtual. Deleting
    // through a base pointer, as the map and its layers do, therefore reaches this count.
    ~LayersTestCountedShape() override { ++m_deleted; }

private:
    int32_t& m_deleted;
};
} // namespace aimapgenlayerstest

// Shapes can be owned by the map's own list or by a layer, and both places must be emptied by
// Clear and by the destructor. The boxes are 2 wide and start 3 apart, leaving gaps of 1, so each
// of the three becomes its own layer.
TEST_F(AIMapGenLayersTest, ClearingOrDestroyingTheMapFreesEveryShapeOnce)
{
    // Declared outside the block because the map's destructor still adds to it when the block
    // ends.
    int32_t deleted = 0;
    {
        CAIMap doomed;
        platform::CrtRandom random(1);
        for (int32_t i = 0; i < 3; ++i)
            doomed.Shapes.push_back(std::make_unique<LayersTestCountedShape>(
                LayersTestBox(float(i) * 3, 0, 0, float(i) * 3 + 2, 1, 2), random, deleted));
        doomed.FindShapeOverlaps();
        doomed.FormLayers();
        ASSERT_EQ(doomed.Layers.size(), 3u);
        // Null entries stand in the list so that clearing has to cope with them.
        doomed.Layers[0]->TileSources.assign(4, nullptr);
        doomed.Shapes.push_back(
            std::make_unique<LayersTestCountedShape>(LayersTestBox(0, 9, 0, 1, 10, 1), random, deleted));
        // Three shapes are now in layers and one is in the map's own list, which makes four.
        doomed.Clear();
        EXPECT_EQ(deleted, 4) << "the map's own shapes and its layers' shapes";
        EXPECT_TRUE(doomed.Shapes.empty());
        EXPECT_TRUE(doomed.Layers.empty());
        doomed.Shapes.push_back(
            std::make_unique<LayersTestCountedShape>(LayersTestBox(0, 0, 0, 1, 1, 1), random, deleted));
        CAIMapLayer* layer = doomed.AddLayer(0, 0, 0, 0);
        // One shape in each place is left for the destructor, raising the count from 4 to 6.
        layer->AddShape(std::make_unique<LayersTestCountedShape>(LayersTestBox(0, 0, 0, 1, 1, 1), random, deleted));
    }
    EXPECT_EQ(deleted, 6) << "destroying the map frees what a run left behind";
}

// The function also works on a plain list of pointers it does not own. With a given twice, it
// could pair a with itself or find the pair a and b twice. Each list must still end with one
// entry, and the null pointer must be skipped.
TEST_F(AIMapGenLayersTest, ShapeListedTwiceIsNotItsOwnNeighbour)
{
    platform::CrtRandom random(2);
    LayersTestShape a(LayersTestBox(0, 0, 0, 1, 1, 1), random);
    LayersTestShape b(LayersTestBox(1, 0, 0, 2, 1, 1), random);
    FindAIMapShapeOverlaps({&a, &b, &a, nullptr});
    ASSERT_EQ(a.Overlaps.size(), 1u);
    EXPECT_EQ(a.Overlaps[0], &b);
    ASSERT_EQ(b.Overlaps.size(), 1u);
    EXPECT_EQ(b.Overlaps[0], &a);
}
