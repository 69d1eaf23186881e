// The hill profile of a jumper: built from the colliding triangles of a real hill mesh
// (merged, sorted, cut into segments with their ski-jump end, flat start, landing flags and
// frictions), searched by z, and measured (slope angle, distances, height, sinking depth).
#include "ski/SkiHillFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
CDynArray<CVector3> Points(const std::vector<std::pair<float, float>>& yz)
{
    CDynArray<CVector3> points;
    for (const auto& p : yz)
        points.Append(CVector3(0.0f, p.first, p.second));
    return points;
}
} // namespace

TEST_F(SkiHillTest, ProfileComesFromCollidingGroupsInWorldSpace)
{
    const CVector3 skipped(0, 900, 3);
    // Kinds 0, 3 and 5 never collide, whatever they hold; 1, 2 and 4 do.
    CMeshObject* hill = MakeHill({
        {0, {{skipped, CVector3(0, 900, 40)}}},
        {1, {{CVector3(0, 5, 0), CVector3(0, 7, 0.6f)}}},
        {3, {{skipped, CVector3(0, 900, 50)}}},
        {2, {{CVector3(0, 4, 10), CVector3(0, 3, 20)}}},
        {5, {{skipped, CVector3(0, 900, 60)}}},
        {4, {{CVector3(0, 2, 30), CVector3(0, 1, 40)}}},
    });
    hill->SetPosition(CVector3(2, 100, 0));
    CSkiJumperData jumper;
    jumper.PreprocessSkiJumpData(hill);

    // 5 and 7 only 0.6 apart in z become the higher one at its own z.
    const float expected[][2] = {{107, 0.6f}, {104, 10}, {103, 20}, {102, 30}, {101, 40}};
    const CDynArray<CVector3>& points = jumper.GetProfilePoints();
    ASSERT_EQ(points.GetCount(), 5);
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(points[i].y, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(points[i].z, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(points[i].x, 2.0f) << i;
    }
    EXPECT_EQ(jumper.GetProfileSegments().GetCount(), 5);

    // No hill changes nothing; a hill without colliding groups empties the profile.
    jumper.PreprocessSkiJumpData(nullptr);
    EXPECT_EQ(jumper.GetProfilePoints().GetCount(), 5);
    jumper.PreprocessSkiJumpData(MakeHill({{0, {{CVector3(0, 1, 0), CVector3(0, 0, 10)}}}}));
    EXPECT_EQ(jumper.GetProfilePoints().GetCount(), 0);
    EXPECT_EQ(jumper.GetProfileSegments().GetCount(), 0);
}

TEST_F(SkiHillTest, CloseRunsCollapseToTheirHighestPoint)
{
    struct Case
    {
        std::vector<std::pair<float, float>> in;
        std::vector<std::pair<float, float>> out;
    };
    const Case cases[] = {
        {{{5, 0}, {7, 0.6f}}, {{7, 0.6f}}},
        {{{7, 0}, {5, 0.6f}}, {{7, 0}}},
        // Exactly 1 apart is kept; the kept point moves with a swap, so 1.5 is measured from 0.6.
        {{{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}},
        {{{5, 0}, {7, 0.6f}, {6, 1.5f}, {1, 1.7f}}, {{7, 0.6f}, {1, 1.7f}}},
        {{{3, 2}, {9, 0}, {4, 0.5f}}, {{9, 0}, {3, 2}}},
        {{{3, 2}, {9, 0}, {4, 1}}, {{9, 0}, {4, 1}, {3, 2}}},
    };
    for (const Case& c : cases)
    {
        CSkiJumperData jumper;
        CDynArray<CVector3> points = Points(c.in);
        jumper.BuildProfile(points);
        const CDynArray<CVector3>& built = jumper.GetProfilePoints();
        ASSERT_EQ(built.GetCount(), static_cast<int32_t>(c.out.size()));
        for (size_t i = 0; i < c.out.size(); ++i)
        {
            EXPECT_FLOAT_EQ(built[int32_t(i)].y, c.out[i].first);
            EXPECT_FLOAT_EQ(built[int32_t(i)].z, c.out[i].second);
        }
    }
}

TEST_F(SkiHillTest, SkiJumpEndFlatStartLandingFlagsAndFriction)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> yz;
        float end;
        float flat;
        std::vector<int> landing;
    };
    const Case cases[] = {
        // Drop 20 over 10: the end is the pair's first point, landing from that segment on.
        {"steep", {{100, 0}, {100, 10}, {80, 20}, {70, 30}}, 10, 0, {0, 1, 1, 1}},
        // Exactly 1.7 is not steep: the end keeps the value it had.
        {"ratio 1.7", {{100, 0}, {83, 10}, {80, 20}}, -55, 0, {0, 0, 0}},
        // The first three pairs never give the flat start; a drop of exactly 2 does not qualify.
        {"flat start",
         {{100, 0}, {100, 10}, {100, 20}, {100, 30}, {98, 40}, {97, 50}, {97, 60}},
         -55,
         40,
         {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        CSkiJumperData jumper;
        jumper.SetSkiJumpEnd(-55);
        jumper.PreprocessSkiJumpData(MakeProfileHill(c.yz));
        float end = 0;
        float flat = 0;
        jumper.GetSkiJumpParameters(end, flat);
        EXPECT_FLOAT_EQ(end, c.end) << c.name;
        EXPECT_FLOAT_EQ(flat, c.flat) << c.name;
        const CDynArray<HillSegment>& segments = jumper.GetProfileSegments();
        ASSERT_EQ(segments.GetCount(), static_cast<int32_t>(c.landing.size())) << c.name;
        for (int32_t i = 0; i < segments.GetCount(); ++i)
        {
            EXPECT_EQ(segments[i].landing, c.landing[i]) << c.name << " " << i;
            const bool closing = i == segments.GetCount() - 1;
            EXPECT_FLOAT_EQ(segments[i].friction, closing ? 0.0f : 0.02f) << c.name << " " << i;
        }
        jumper.SetFriction();
        for (int32_t i = 0; i < segments.GetCount(); ++i)
            EXPECT_FLOAT_EQ(segments[i].friction, c.landing[i] ? 0.2f : 0.02f) << c.name << " " << i;
    }
}

TEST_F(SkiHillTest, SegmentsArePlanesWithUpwardNormals)
{
    CSkiJumperData jumper;
    CDynArray<CVector3> points = Points({{10, 0}, {0, 10}, {0, 20}});
    jumper.BuildProfile(points);
    const CDynArray<HillSegment>& s = jumper.GetProfileSegments();
    ASSERT_EQ(s.GetCount(), 3);
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(s[0].normal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(s[0].normal.y, h, 1e-6f);
    EXPECT_NEAR(s[0].normal.z, h, 1e-6f);
    // Every profile point lies on the planes of the segments it bounds.
    EXPECT_NEAR(s[0].normal.dot(CVector3(0, 10, 0)) + s[0].planeOffset, 0.0f, 1e-5f);
    EXPECT_NEAR(s[0].normal.dot(CVector3(0, 0, 10)) + s[0].planeOffset, 0.0f, 1e-5f);
    EXPECT_NEAR(s[1].normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(s[1].planeOffset, 0.0f, 1e-6f);
    // The closing record: start at the last point, no plane.
    EXPECT_FLOAT_EQ(s[2].startZ, 20.0f);
    EXPECT_FLOAT_EQ(s[2].normal.length(), 0.0f);
    EXPECT_FLOAT_EQ(s[2].planeOffset, 0.0f);
}

TEST_F(SkiHillTest, SegmentSearchIsStrictAndNeverAnswersTheClosingRecord)
{
    CSkiJumperData jumper;
    EXPECT_EQ(jumper.FindSegment(5), -1);
    CDynArray<CVector3> points = Points({{0, 0}, {0, 10}, {0, 20}, {0, 30}});
    jumper.BuildProfile(points);
    const std::pair<float, int32_t> cases[] = {{-1, -1}, {0, -1}, {0.1f, 0}, {10, 0}, {10.5f, 1},
                                               {20, 1},  {29, 2}, {30, 2},   {500, 2}};
    for (const auto& [z, segment] : cases)
        EXPECT_EQ(jumper.FindSegment(z), segment) << z;
}

TEST_F(SkiHillTest, RotationIsTheSlopeAngle)
{
    const float drop = 10.0f * std::tan(35.0f * kPi / 180.0f);
    struct Case
    {
        const char* name;
        std::vector<std::pair<float, float>> yz;
        float z;
        int32_t index;
        float angle;
    };
    const Case cases[] = {
        {"down 35", {{100, 0}, {100 - drop, 10}}, 5, -1, 35},
        {"up 35", {{100, 0}, {100 + drop, 10}}, 5, -1, -35},
        {"level", {{100, 0}, {100, 10}}, 5, -1, 0},
        // Index 0 ignores the fraction: the end normal alone gives the angle.
        {"index 0", {{100, 0}, {100 - drop, 10}, {100 - 2 * drop, 20}}, 1, 0, 35},
        // Before the profile the search gives -1, taken as segment 0.
        {"before", {{100, 0}, {100 - drop, 10}}, -50, -1, 35},
    };
    for (const Case& c : cases)
    {
        CSkiJumperData jumper;
        CDynArray<CVector3> points = Points(c.yz);
        jumper.BuildProfile(points);
        EXPECT_NEAR(jumper.GetRotation(c.z, c.index), c.angle, 1e-3f) << c.name;
    }

    // kStoredZ reads the stored position's z; a level previous segment (index 1 to 4) drops
    // the blend, later indices blend the two normals by the fraction.
    CSkiJumperData jumper;
    CDynArray<CVector3> points = Points({{100, 0}, {100, 10}, {100 - drop, 20}, {100 - 2 * drop, 30}});
    jumper.BuildProfile(points);
    jumper.SetPositionOutsideSimulation(CVector3(0, 0, 12));
    EXPECT_NEAR(jumper.GetRotation(), 35.0f, 1e-3f);
    EXPECT_NEAR(jumper.GetRotation(CSkiJumperData::kStoredZ, 1), 35.0f, 1e-3f);
    // Too short a profile, and an index past the last segment, measure nothing.
    EXPECT_FLOAT_EQ(jumper.GetRotation(5, 3), 0.0f);
    EXPECT_FALSE(jumper.IsRotationIndexValid(3));
    EXPECT_TRUE(jumper.IsRotationIndexValid(2));
    CSkiJumperData empty;
    EXPECT_FLOAT_EQ(empty.GetRotation(5, 0), 0.0f);
    EXPECT_TRUE(empty.IsRotationIndexValid(7));
}

TEST_F(SkiHillTest, DistancesCountOnlyTheirSideOfTheSkiJumpEnd)
{
    // In-run 0..20, the end at 20 (drop 30 over 10), then the landing slope.
    CSkiJumperData jumper;
    CDynArray<CVector3> points = Points({{100, 0}, {100, 10}, {100, 20}, {70, 30}, {60, 40}, {50, 50}});
    jumper.BuildProfile(points);
    float end = 0;
    float flat = 0;
    jumper.GetSkiJumpParameters(end, flat);
    ASSERT_FLOAT_EQ(end, 20);

    struct Case
    {
        CVector3 position;
        float distance;
        float downhill;
        float height;
    };
    const float slope = std::sqrt(200.0f);
    const Case cases[] = {
        // On the in-run at z 5: nothing flown, 5 left to point 1; the last piece, to the end
        // point itself, is not counted, so at z 12 nothing is left.
        {{0, 100, 5}, 0, 5, 0},
        {{0, 101, 12}, 0, 0, 1},
        {{0, 104, -3}, 0, 15, 4},
        // Beyond the end, at z 45 on the slope: nothing left; flown from the foot of the drop.
        {{0, 55, 45}, std::sqrt(25.0f + 25.0f) + slope, 0, 0},
        {{0, 75, 45}, std::sqrt(225.0f + 25.0f) + slope, 0, 20},
    };
    for (const Case& c : cases)
    {
        jumper.SetPositionOutsideSimulation(c.position);
        EXPECT_NEAR(jumper.GetDistance(), c.distance, 1e-3f) << c.position.z;
        EXPECT_NEAR(jumper.GetDownhillDistance(), c.downhill, 1e-3f) << c.position.z;
        EXPECT_NEAR(jumper.GetHeight(), c.height, 1e-3f) << c.position.z;
    }

    CSkiJumperData empty;
    empty.SetPositionOutsideSimulation(CVector3(0, 5, 5));
    EXPECT_FLOAT_EQ(empty.GetDistance(), 0);
    EXPECT_FLOAT_EQ(empty.GetDownhillDistance(), 0);
    EXPECT_FLOAT_EQ(empty.GetHeight(), 0);
    EXPECT_FLOAT_EQ(empty.GetCollisionOffset(CVector3(0, -5, 5)), 0);
}

TEST_F(SkiHillTest, CollisionOffsetIsTheSinkingDepthAndNeverPositive)
{
    CSkiJumperData jumper;
    CDynArray<CVector3> points = Points({{0, 0}, {0, 10}, {0, 20}});
    jumper.BuildProfile(points);
    jumper.SetRadius(2);
    const std::pair<float, float> cases[] = {{10, 0}, {2, 0}, {1.5f, -0.5f}, {0, -2}, {-3, -5}};
    for (const auto& [y, offset] : cases)
        EXPECT_NEAR(jumper.GetCollisionOffset(CVector3(0, y, 5)), offset, 1e-5f) << y;
}
