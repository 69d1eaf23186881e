// Paths and flags: numbering and order comparison, lengths along the route, searches and
// projections, the flags' neighbours, distance walks and options, the caches cleared by
// any change of a flag, the answers on paths without flags, and the savegame chunks.
#include "script/ScriptHostFixture.h"

#include "files/ChunkSaver.h"
#include "tests/files/ChunkBytes.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Builds small routes under the fixture's root and checks what paths and flags answer about them.
// MakePath and Make enter their objects in m_owned, while AddFlag hands its flag to the path
// alone, so a test may delete such a flag itself. The order of the AddFlag calls is the order
// along the route, which Line and Ring rely on. Each test then queries the path or its flags,
// often repeating a query after a change to prove that no cached answer survived.
class PathObjectTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        root.typeBits |= TYPE_SCENE;
    }

    // Deletes the newest object first, so a flag from Make that was put onto an older path goes
    // before that path. The base TearDown comes last because the root is the parent of these
    // objects.
    void TearDown() override
    {
        while (!m_owned.empty())
        {
            delete m_owned.back();
            m_owned.pop_back();
        }
        ScriptHostFixture::TearDown();
    }

    // The path stands at the root's origin, so flag coordinates read the same relative to the path
    // as to the root. Path_looped is set before the first flag arrives.
    CPathObject* MakePath(bool looped)
    {
        auto* path = new CPathObject();
        path->SetID(m_nextId++);
        path->Path_looped = looped ? 1 : 0;
        root.AddChild(path);
        path->SetPosition(0.0f, 0.0f, 0.0f);
        m_owned.push_back(path);
        return path;
    }

    // The flag joins the path before it is placed, so the placing is already a change to a flag of
    // this path. It isn't entered in m_owned.
    CFlagObject* AddFlag(CPathObject* path, const CVector3& at)
    {
        auto* flag = new CFlagObject();
        flag->SetID(m_nextId++);
        path->AddChild(flag);
        flag->SetPosition(at.x, at.y, at.z);
        return flag;
    }

    // Flags along +x at the given x coordinates.
    std::vector<CFlagObject*> Line(CPathObject* path, std::initializer_list<float> xs)
    {
        std::vector<CFlagObject*> flags;
        for (float x : xs)
            flags.push_back(AddFlag(path, CVector3(x, 0.0f, 0.0f)));
        return flags;
    }

    // n flags on a circle, numbered in order.
    std::vector<CFlagObject*> Ring(CPathObject* path, int n)
    {
        std::vector<CFlagObject*> flags;
        for (int i = 0; i < n; ++i)
        {
            // Equal angles give equal sides: on this radius of 10, three flags have sides of about
            // 17.32 and four have sides of about 14.14.
            const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
            flags.push_back(AddFlag(path, CVector3(10.0f * std::cos(angle), 0.0f, 10.0f * std::sin(angle))));
        }
        return flags;
    }

    // Straight distance between the translation rows of the two matrices. It bypasses the path's
    // own lengths, so it can serve as the expected value for them.
    static float Between(CBaseObject* a, CBaseObject* b)
    {
        const Vector& p = a->renderMatrix[3];
        const Vector& q = b->renderMatrix[3];
        return CVector3(p.x, p.y, p.z).distance(CVector3(q.x, q.y, q.z));
    }

    // The object starts directly under the root, so a flag made here belongs to no path until a
    // test inserts it. It stays in m_owned even after such a move.
    template <typename T> T* Make()
    {
        T* object = new T();
        object->SetID(m_nextId++);
        root.AddChild(object);
        object->UpdateLocation(1, 1);
        m_owned.push_back(object);
        return object;
    }

    std::vector<CBaseObject*> m_owned;
    int32_t m_nextId = 1;
};

TEST_F(PathObjectTest, LengthsAlongTheRouteLoopedOrNot)
{
    for (bool looped : {false, true})
    {
        CPathObject* path = MakePath(looped);
        const std::vector<CFlagObject*> f = Line(path, {0.0f, 3.0f, 7.0f});
        // The closing segment isn't part of the path length: the loop also answers 3 + 4 = 7, not
        // 14.
        EXPECT_FLOAT_EQ(path->GetPathLength(), 7.0f) << looped;
        // On the loop the shorter way from F1 to F3 is back over the closing segment, so
        // F1 lies one step ahead of F3 there.
        EXPECT_FLOAT_EQ(path->GetSegmentLength(f[0], f[2], true), looped ? 7.0f : -7.0f) << looped;
        // Without the sign both ways round give 7, because the flags lie on one line and the
        // closing segment is as long as the two others together.
        EXPECT_FLOAT_EQ(path->GetSegmentLength(f[0], f[2], false), 7.0f) << looped;
        EXPECT_FLOAT_EQ(path->GetSegmentLength(f[2], f[0], false), 7.0f) << looped;
        EXPECT_EQ(path->GetSegmentLength(f[1], f[1], true), 0.0f);
        EXPECT_EQ(path->GetSegmentLength(f[1], nullptr, true), 0.0f);
        EXPECT_EQ(path->GetFlagsCount(), 3);
        EXPECT_EQ(f[2]->GetNumberOnPath(), 2);
    }
}

TEST_F(PathObjectTest, FlagOrderWrapsTheShorterWayRoundOnALoop)
{
    CPathObject* ten = MakePath(true);
    const std::vector<CFlagObject*> t = Ring(ten, 10);
    // 9 - 1 = 8 is more than half of the ten flags, so one lap is taken off: 8 - 10 = -2. The
    // difference 2 - 7 = -5 below is exactly half and stays as it is.
    EXPECT_EQ(ten->CompareFlagsNumbers(t[9], t[1]), -2);
    EXPECT_EQ(ten->CompareFlagsNumbers(t[1], t[9]), 2);
    EXPECT_EQ(ten->CompareFlagsNumbers(t[2], t[7]), -5);
    EXPECT_EQ(ten->CompareFlagsNumbers(t[2], nullptr), 0);

    CPathObject* four = MakePath(true);
    const std::vector<CFlagObject*> q = Ring(four, 4);
    EXPECT_EQ(four->CompareFlagsNumbers(q[3], q[0]), -1);
    EXPECT_EQ(four->CompareFlagsNumbers(q[0], q[3]), 1);
    four->Path_looped = 0;
    // Once the loop is opened, the plain differences 3 and -3 replace the wrapped -1 and 1.
    four->UpdateProperties();
    EXPECT_EQ(four->CompareFlagsNumbers(q[3], q[0]), 3);
    EXPECT_EQ(four->CompareFlagsNumbers(q[0], q[3]), -3);

    CPathObject* five = MakePath(true);
    const std::vector<CFlagObject*> v = Ring(five, 5);
    EXPECT_EQ(five->CompareFlagsNumbers(v[4], v[1]), -2);
    EXPECT_EQ(five->CompareFlagsNumbers(v[1], v[4]), 2);
    // The route from flag 4 to flag 1 crosses the closing segment and has two sides, not the three
    // that lead back through flags 3 and 2. The signed length is negative because the comparison
    // gives 3 - 5 = -2.
    const float around = Between(v[4], v[0]) + Between(v[0], v[1]);
    EXPECT_FLOAT_EQ(five->GetSegmentLength(v[4], v[1], false), around);
    EXPECT_FLOAT_EQ(five->GetSegmentLength(v[4], v[1], true), -around);
}

TEST_F(PathObjectTest, ClosestFlagsPreferTheSameHeight)
{
    CPathObject* path = MakePath(false);
    EXPECT_EQ(path->GetClosestFlag(CVector3(0, 0, 0)), nullptr);
    // With no flag the answer is the square root of the largest float, a huge distance and not an
    // error value. The tolerance covers a few float steps at that size.
    EXPECT_NEAR(path->Distance(CVector3(0, 0, 0)), 1.8446743e19, 1e13);

    CFlagObject* high = AddFlag(path, CVector3(10, 16, 0));
    CFlagObject* level = AddFlag(path, CVector3(-20, 0, 0));
    // The high flag is nearer, sqrt(100 + 256) = 18.9 against 20, yet the one at the asked height
    // wins. Distance below has no such preference and answers 18.9.
    EXPECT_EQ(path->GetClosestFlag(CVector3(0, 0, 0)), level);
    CFlagObject* farLevel = AddFlag(path, CVector3(0, 0, 30));
    (void)farLevel;
    EXPECT_EQ(path->GetClosestFlag(CVector3(0, 0, 0)), level);
    EXPECT_FLOAT_EQ(path->Distance(CVector3(0, 0, 0)), std::sqrt(10.0f * 10.0f + 16.0f * 16.0f));
    EXPECT_EQ(high->GetMyPath(), path);

    // The second form: 30 away at the same height beats 20 away and 16 higher.
    CPathObject* other = MakePath(false);
    AddFlag(other, CVector3(20, 16, 0));
    CFlagObject* same = AddFlag(other, CVector3(0, 0, -30));
    EXPECT_EQ(other->GetClosestFlag(CVector3(0, 0, 0)), same);
}

TEST_F(PathObjectTest, SearchesFromAFlagAndAlongAHeading)
{
    CPathObject* path = MakePath(false);
    const std::vector<CFlagObject*> f = Line(path, {0.0f, 10.0f, 20.0f, 30.0f, 40.0f});
    using P = CPathObject;
    // One step compares the start flag with its direct neighbours: from x = 12, flag 1 is 2 away
    // and flag 2 is 8 away.
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(12, 0, 0), f[2], P::kSearchOneStep), f[1]);
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(28, 0, 0), f[2], P::kSearchOneStep), f[3]);
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(20, 0, 0), f[2], P::kSearchOneStep), f[2]);
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(39, 0, 0), f[1], P::kSearchForward), f[4]);
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(1, 0, 0), f[3], P::kSearchBackward), f[0]);
    // Searching forward never looks at the nearer flag 0. The start flag is 29 away and flag 4 is
    // 39 away, so the start stays the answer.
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(1, 0, 0), f[3], P::kSearchForward), f[3]);
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(1, 0, 0), f[3], 7), f[3]);
    // Without a start flag the search falls back to the closest flag of the whole path.
    EXPECT_EQ(path->GetClosestFlagFromFlag(CVector3(1, 0, 0), nullptr, 0), f[0]);

    // Looking along +x from beside flag 1 with a narrow tolerance finds flag 2 ahead of it;
    // one step only keeps the closest flag.
    const CVector3 from(9.0f, 0.0f, -1.0f);
    // Flag 1 is closest but lies 45 degrees off the heading. Flag 2 is at (11, 1) from the
    // position, about 5 degrees off, and is the first within the tolerance.
    EXPECT_EQ(path->GetFirstFlagFromPosAndDir(from, CVector3(1, 0, 0), 10.0f, 5), f[2]);
    EXPECT_EQ(path->GetFirstFlagFromPosAndDir(from, CVector3(1, 0, 0), 10.0f, 1), f[1]);
    // Looking back along -x, no flag from 1 onwards lies ahead, so the walk runs out at the last
    // flag and answers with it.
    EXPECT_EQ(path->GetFirstFlagFromPosAndDir(from, CVector3(-1, 0, 0), 1.0f, 50), f[4]);
}

TEST_F(PathObjectTest, LengthsAtPositionsAndNearFlags)
{
    CPathObject* path = MakePath(false);
    const std::vector<CFlagObject*> f = Line(path, {0.0f, 10.0f, 20.0f});
    EXPECT_FLOAT_EQ(path->GetPathLengthAtPos(CVector3(-5, 0, 0)), 0.0f);
    // The position is projected onto the segment, so the 2 units sideways don't count.
    EXPECT_FLOAT_EQ(path->GetPathLengthAtPos(CVector3(4, 2, 0)), 4.0f);
    EXPECT_FLOAT_EQ(path->GetPathLengthAtPos(CVector3(13, -1, 0)), 13.0f);
    // The nearest flag is flag 1 at 10, but the position lies behind it, so the length is measured
    // on the segment leading to it.
    EXPECT_FLOAT_EQ(path->GetPathLengthAtPos(CVector3(9, 3, 0)), 9.0f);

    const CVector3 near = path->GetPosNearFlag(CVector3(12, 5, 0), f[1]);
    EXPECT_FLOAT_EQ(near.x, 12.0f);
    EXPECT_FLOAT_EQ(near.y, 0.0f);
    // Between two positions, signed by their order.
    EXPECT_FLOAT_EQ(path->GetSegmentLength(CVector3(2, 1, 0), CVector3(15, 1, 0), nullptr, nullptr, false),
                    13.0f);
    // The sign is that of first minus second: 2 - 15 = -13. Swapping the positions turns it round.
    EXPECT_FLOAT_EQ(path->GetSegmentLength(CVector3(2, 1, 0), CVector3(15, 1, 0), nullptr, nullptr, true),
                    -13.0f);
    EXPECT_FLOAT_EQ(path->GetSegmentLength(CVector3(15, 1, 0), CVector3(2, 1, 0), nullptr, nullptr, true),
                    13.0f);
    EXPECT_FLOAT_EQ(path->GetSegmentLength(CVector3(2, 1, 0), CVector3(5, 1, 0), nullptr, nullptr, true),
                    -3.0f);
}

// A position behind its nearest flag lies on the segment from that flag's predecessor,
// even when another stretch of a hairpin passed nearer before it.
TEST_F(PathObjectTest, LengthsBehindAHairpinFlagUseItsPredecessor)
{
    CPathObject* path = MakePath(false);
    for (const CVector3& at :
         {CVector3(0, 0, 0), CVector3(0, 0, 100), CVector3(0, 0, 10), CVector3(50, 0, 10)})
        AddFlag(path, at);
    struct Case
    {
        CVector3 position;
        float length;
    };
    // The flags lie at 0, 100, 190 and 240 along the route. (0, 0, 30) is nearest to the third
    // flag and behind it, so it counts on the way back: 100 + 70 = 170, not 30 on the way out.
    // (20, 0, 10) is past that flag: 190 + 20 = 210. The last case lies before the start and is
    // held at 0.
    const Case cases[] = {
        {{0, 0, 30}, 170.0f}, {{0, 0, 50}, 150.0f},  {{0, 0, 12}, 188.0f},
        {{1, 0, 10}, 191.0f}, {{20, 0, 10}, 210.0f}, {{0, 0, -5}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(path->GetPathLengthAtPos(c.position), c.length)
            << c.position.x << "," << c.position.y << "," << c.position.z;
}

TEST_F(PathObjectTest, PathsWithoutFlagsAndFlagsWithoutNeighboursAnswerWithoutReading)
{
    CPathObject* empty = MakePath(true);
    EXPECT_EQ(empty->GetPathLength(), 0.0f);
    EXPECT_EQ(empty->GetPathLengthAtPos(CVector3(1, 2, 3)), 0.0f);
    EXPECT_EQ(empty->GetSegmentLength(CVector3(1, 2, 3), CVector3(4, 5, 6), nullptr, nullptr, true), 0.0f);
    EXPECT_EQ(empty->GetFirstFlagFromPosAndDir(CVector3(1, 2, 3), CVector3(0, 0, 1), 5.0f, 3), nullptr);
    EXPECT_EQ(empty->GetFlagsCount(), 0);
    EXPECT_EQ(empty->GetFirstFlag(), nullptr);
    EXPECT_EQ(empty->GetLastFlag(), nullptr);
    const CVector3 none = empty->GetPosNearFlag(CVector3(1, 2, 3), nullptr);
    EXPECT_EQ(none.x + none.y + none.z, 0.0f);
    CBoundingBox box;
    empty->GetMyBoundingBox(box);
    // A path without flags still has a box, reaching 10 units from its place at the origin.
    EXPECT_EQ(box.min.x, -10.0f);
    EXPECT_EQ(box.max.z, 10.0f);

    CPathObject* single = MakePath(false);
    CFlagObject* alone = AddFlag(single, CVector3(5, 1, 5));
    // A lone flag has no segment to project onto, so its own place is the answer however far away
    // the position is.
    const CVector3 at = single->GetPosNearFlag(CVector3(100, 0, 0), alone);
    EXPECT_EQ(at.x, 5.0f);
    EXPECT_EQ(at.z, 5.0f);
    EXPECT_EQ(single->GetSegmentLength(CVector3(0, 0, 0), CVector3(9, 0, 9), nullptr, nullptr, true), 0.0f);
}

TEST_F(PathObjectTest, NeighboursRandomFlagsAndOptions)
{
    CPathObject* loop = MakePath(true);
    CFlagObject* only = AddFlag(loop, CVector3(0, 0, 0));
    // On a loop a single flag is its own neighbour both ways, but the random choice excludes the
    // flag itself and so finds nothing.
    EXPECT_EQ(only->GetNextFlag(), only);
    EXPECT_EQ(only->GetPrevFlag(), only);
    EXPECT_EQ(only->GetNextRandomFlag(), nullptr);

    CPathObject* open = MakePath(false);
    const std::vector<CFlagObject*> f = Line(open, {0.0f, 5.0f, 9.0f});
    // A child that is no flag is skipped.
    auto* marker = new CBaseObject();
    open->AddChild(marker);
    // Puts the marker between flags 0 and 1, where a walk that took the next child unchecked would
    // return it.
    open->SetChildAfter(marker, f[0]);
    EXPECT_EQ(f[0]->GetNextFlag(), f[1]);
    EXPECT_EQ(f[2]->GetNextFlag(), nullptr);
    EXPECT_EQ(f[0]->GetPrevFlag(), nullptr);
    EXPECT_EQ(f[2]->GetDistanceToNextFlag(), 0.0f);
    EXPECT_FLOAT_EQ(f[1]->GetDistanceToPrevFlag(), 5.0f);

    std::srand(7);
    for (int i = 0; i < 50; ++i)
    {
        CFlagObject* picked = f[1]->GetNextRandomFlag();
        ASSERT_NE(picked, nullptr);
        EXPECT_NE(picked, f[1]);
    }

    CFlagObject* loose = Make<CFlagObject>();
    EXPECT_EQ(loose->GetMyPath(), nullptr);
    EXPECT_EQ(loose->GetNextFlag(), nullptr);
    EXPECT_EQ(loose->GetNumberOnPath(), -1);

    // The options are bits: 5 is up (1) and right (4). Setting left adds 2 to give 7, and clearing
    // up leaves 6.
    f[0]->Flags = 5;
    f[0]->SetLeft(true);
    EXPECT_EQ(f[0]->Flags, 7);
    f[0]->SetUp(false);
    EXPECT_EQ(f[0]->Flags, 6);
    EXPECT_FALSE(f[0]->IsUp());
    EXPECT_TRUE(f[0]->IsLeft());
    EXPECT_TRUE(f[0]->IsRight());
}

TEST_F(PathObjectTest, DistanceWalksStopAtTheEndSkipLapsAndEndOnEmptyLaps)
{
    CPathObject* open = MakePath(false);
    const std::vector<CFlagObject*> f = Line(open, {0.0f, 3.0f, 7.0f});
    EXPECT_EQ(f[0]->GetNextFlagAtMinDistance(0.0f), f[0]);
    EXPECT_EQ(f[0]->GetNextFlagAtMinDistance(2.0f), f[1]);
    // Reaching the distance exactly is enough, so 3 stops at the flag at 3.
    EXPECT_EQ(f[0]->GetNextFlagAtMinDistance(3.0f), f[1]);
    EXPECT_EQ(f[0]->GetNextFlagAtMinDistance(100.0f), f[2]);
    // Going back from 7, flag 1 is only 4 away, less than 5, so the walk goes on to flag 0 at 7.
    EXPECT_EQ(f[2]->GetPrevFlagAtMinDistance(5.0f), f[0]);

    // A loop of four 10-unit sides: 40 per lap; whole laps are skipped, not walked.
    CPathObject* square = MakePath(true);
    const std::vector<CFlagObject*> s = {
        AddFlag(square, CVector3(0, 0, 0)), AddFlag(square, CVector3(10, 0, 0)),
        AddFlag(square, CVector3(10, 0, 10)), AddFlag(square, CVector3(0, 0, 10))};
    EXPECT_EQ(s[0]->GetNextFlagAtMinDistance(25.0f), s[3]);
    // The remainder after a million laps is about 15, float rounding making it 16. One side gives
    // 10 and two give 20, so the third flag is reached.
    EXPECT_EQ(s[0]->GetNextFlagAtMinDistance(40.0f * 1000000.0f + 15.0f), s[2]);
    // At this size one lap of 40 is far below a float's precision, so no remainder can be told.
    // The walk must still end, and it answers with the start flag.
    EXPECT_EQ(s[0]->GetNextFlagAtMinDistance(3.0e30f), s[0]);
    EXPECT_EQ(s[1]->GetPrevFlagAtMinDistance(40.0f * 1000.0f + 5.0f), s[0]);

    // A loop whose flags all stand at one point never reaches a positive distance.
    CPathObject* point = MakePath(true);
    CFlagObject* p0 = AddFlag(point, CVector3(1, 1, 1));
    CFlagObject* p1 = AddFlag(point, CVector3(1, 1, 1));
    EXPECT_EQ(p0->GetNextFlagAtMinDistance(5.0f), p0);
    EXPECT_EQ(p1->GetPrevFlagAtMinDistance(5.0f), p1);
}

TEST_F(PathObjectTest, AnyChangeOfAFlagClearsThePathCaches)
{
    CPathObject* path = MakePath(false);
    const std::vector<CFlagObject*> f = Line(path, {0.0f, 3.0f, 7.0f});
    // These three queries fill the caches for length, count and neighbour. Without them the checks
    // below would pass even if nothing were cleared.
    ASSERT_FLOAT_EQ(path->GetPathLength(), 7.0f);
    ASSERT_EQ(path->GetFlagsCount(), 3);
    ASSERT_EQ(f[0]->FindNextFlag(), f[1]);

    // Moved: every length is measured again, the neighbours' too.
    f[2]->SetPosition(13.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(f[1]->GetDistanceToNextFlag(), 10.0f);
    EXPECT_FLOAT_EQ(path->GetPathLength(), 13.0f);

    // Added: counted at once.
    CFlagObject* added = AddFlag(path, CVector3(20, 0, 0));
    EXPECT_EQ(path->GetFlagsCount(), 4);
    EXPECT_FLOAT_EQ(path->GetPathLength(), 20.0f);

    // Deleted: its neighbours no longer point at it.
    ASSERT_EQ(f[0]->FindNextFlag(), f[1]);
    // The flag isn't in m_owned, so deleting it here doesn't lead to a second delete in TearDown.
    delete f[1];
    EXPECT_EQ(f[0]->FindNextFlag(), f[2]);
    EXPECT_EQ(f[2]->FindPrevFlag(), f[0]);
    EXPECT_EQ(path->GetFlagsCount(), 3);
    EXPECT_FLOAT_EQ(path->GetPathLength(), 20.0f);

    // Moved to another path: both paths walk again.
    CPathObject* other = MakePath(false);
    AddFlag(other, CVector3(0, 0, 50));
    ASSERT_EQ(other->GetFlagsCount(), 1);
    // Both counts were asked for before the move, so each path has a cached number that must be
    // dropped.
    added->ChangeParent(other, true, true);
    EXPECT_EQ(f[2]->FindNextFlag(), nullptr);
    EXPECT_EQ(path->GetFlagsCount(), 2);
    EXPECT_EQ(other->GetFlagsCount(), 2);

    // A flag that is not on the looped path: the walk stops after one lap.
    CPathObject* loop = MakePath(true);
    const std::vector<CFlagObject*> r = Ring(loop, 3);
    const float lap = Between(r[0], r[1]) + Between(r[1], r[2]) + Between(r[2], r[0]);
    loop->CountFlags();
    // The foreign flag gets a number as if it stood on a route, but no step round the ring ever
    // meets it. Only the limit of one lap ends the walk, after three sides of about 17.32, or
    // 51.96.
    f[0]->numberOnPath = 5;
    EXPECT_NEAR(std::fabs(loop->GetSegmentLength(r[0], f[0], true)), lap, 1e-3f);
}

TEST_F(PathObjectTest, ADuplicateGoesRightAfterItsSource)
{
    CPathObject* path = MakePath(false);
    const std::vector<CFlagObject*> f = Line(path, {0.0f, 10.0f});
    auto* between = Make<CFlagObject>();
    path->InsertDuplicateFlag(between, f[0]);
    EXPECT_EQ(f[0]->GetNextFlag(), between);
    // With a flag after the source, the copy stands halfway between the two: (0 + 10) / 2 = 5.
    EXPECT_FLOAT_EQ(between->renderMatrix[3].x, 5.0f);
    auto* after = Make<CFlagObject>();
    path->InsertDuplicateFlag(after, f[1]);
    EXPECT_EQ(path->GetLastFlag(), after);
    // The last flag has nothing after it, so the copy goes on beyond it, away from the previous
    // child at 5: from 10 to 14.
    EXPECT_FLOAT_EQ(after->renderMatrix[3].x, 14.0f);

    // A source without a previous child: the copy stands at the source.
    CPathObject* lone = MakePath(false);
    CFlagObject* first = AddFlag(lone, CVector3(3, 0, 3));
    auto* copy = Make<CFlagObject>();
    lone->InsertDuplicateFlag(copy, first);
    EXPECT_FLOAT_EQ(copy->renderMatrix[3].x, 3.0f);
    EXPECT_FLOAT_EQ(copy->renderMatrix[3].z, 3.0f);
}

TEST_F(PathObjectTest, ChunksRoundTrip)
{
    CPathObject* path = MakePath(true);
    path->Path_width = 3.5f;
    path->Wall_path = 1;
    path->AI_path_id = 4;
    CFlagObject* flag = AddFlag(path, CVector3(1, 2, 3));
    flag->Flags = 6;
    CTextProperty::AssignText(flag->Play_script, "Go()");

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
    // Path and flag go into one buffer, and the reading below must take them in the same order.
    path->Serialize(0);
    flag->Serialize(0);
    ASSERT_TRUE(gChunkSaver.Close());
    const auto sizeOf = [&](const char* tag) { return chunkbytes::TaggedSize(bytes, tag); };
    EXPECT_EQ(sizeOf("po_1"), 40);
    // Four characters of text and the closing zero make 5 bytes.
    EXPECT_EQ(sizeOf("plSc"), 5);
    EXPECT_EQ(sizeOf("flGs"), 4);

    CPathObject loadedPath;
    CFlagObject loadedFlag;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, bytes));
    gChunkSaver.SetIdLimit(1000);
    loadedPath.Serialize(1);
    loadedFlag.Serialize(1);
    gChunkSaver.Close();
    gChunkSaver.ReleaseLoadState();
    EXPECT_EQ(loadedPath.Path_looped, 1);
    EXPECT_EQ(loadedPath.Path_width, 3.5f);
    // Height and the collision option weren't set above, so this checks that the defaults of a new
    // path are kept too.
    EXPECT_EQ(loadedPath.Path_height, 40.0f);
    EXPECT_EQ(loadedPath.Wall_path, 1);
    EXPECT_EQ(loadedPath.Collides_With_Characters, 1);
    EXPECT_EQ(loadedPath.AI_path_id, 4);
    EXPECT_EQ(loadedFlag.Flags, 6);
    ASSERT_NE(loadedFlag.Play_script, nullptr);
    EXPECT_STREQ(loadedFlag.Play_script, "Go()");
    // The loaded objects live on the stack, so their parent links are cleared before their
    // destructors run.
    loadedPath.belongsTo = nullptr;
    loadedFlag.belongsTo = nullptr;
}
