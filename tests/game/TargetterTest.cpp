// The player's targetter with a fake player, weapon and candidates and an injected
// line-of-sight query: the automatic search's range, cone and score rules, the aim marker's
// smoothing, the focus search, manual aim, accuracy, the saved blocks and the assignment.
#include "game/Targetter.h"
#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "files/ChunkSaver.h"
#include "files/GlobalFeel.h"
#include "game/CameraSettings.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "render/WireBoxQueue.h"
#include "scene/BaseTemplate.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/ObjectManager.h"
#include "scene/PhysicsDoll.h"
#include "schemas/PropertySchemas.h"
#include "world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace targettertest
{
// A player whose action sphere holds exactly the candidates the test lists, in order.
class TargetterFakePlayer : public CBaseCharacterObject
{
public:
    int32_t FillActionSphereList(int32_t, float) override
    {
        ActionSphereList = candidates;
        return static_cast<int32_t>(ActionSphereList.size());
    }
    // Far beyond every candidate's distance in these tests (about 100 at most), so the weapon's
    // range decides the automatic search.
    float GetActionRange(int32_t) override { return 1000.0f; }
    // With `refused` left null no real object is turned away.
    bool RefusesFocusObject(CBaseObject* object) const override { return object == refused; }

    std::vector<CBaseObject*> candidates;
    CBaseObject* refused = nullptr;
};

// A weapon whose loaded state and accuracies the test sets.
class TargetterFakeWeapon : public CWeaponObject
{
public:
    // The argument is ignored; `loaded` alone decides between the normal and the no-ammunition
    // values.
    bool HasAmmo(bool) const override { return loaded; }
    float GetMinimalAccuracy() const override { return minimal; }
    // The same at every distance. With a floor of 20 and a top of 80, an aim that is half complete
    // gives 50.
    float GetCurrentAccuracy(float) const override { return current; }

    bool loaded = true;
    float minimal = 20.0f;
    float current = 80.0f;
};

// A plain object is targetable through its template's flag, and all crates share this one
// template, so changing the flag affects each of them.
class TargetterCrateTemplate : public CBaseTemplate
{
public:
    TargetterCrateTemplate() : CBaseTemplate(71, "crate", nullptr) { Object_targetable = 1; }
};

::testing::AssertionResult TargetterSameVector(const CVector3& a, const CVector3& b)
{
    // The tolerance holds for each component separately. A NaN fails the comparisons and so
    // reports a difference.
    if (std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// The cast drops any fraction of a tick. Equal seconds give equal ticks, so the tests can compare
// times exactly.
CGameTime TargetterTime(double seconds)
{
    return CGameTime::FromTicks(static_cast<int64_t>(seconds * gCounterFrequency));
}
} // namespace targettertest

using namespace targettertest;

// Builds a small scene with its own object manager around the game's shared targetter. The
// line-of-sight provider reads the fixture's fields at each call, so a test steers the hits by
// changing `hidden`, `blockFocus`, `sequence` or the candidate list between updates.
class TargetterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &m_globals;
        m_savedTime = gFrameClock.CurrentFrameTime;
        // Well after time zero, so a targetter that has never lost a target counts as having lost
        // it long ago, and its first marker jumps.
        gFrameClock.CurrentFrameTime = TargetterTime(100.0);
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        // The template's own defaults (aim cone, shake, idle time), then the test's ranges.
        m_weaponTemplate.SetDefaults();
        m_weaponTemplate.Range = 100.0f;
        m_weaponTemplate.NA_Range = 10.0f;

        player = new TargetterFakePlayer();
        m_manager->GetScene()->AddChild(player);
        player->SetPosition(0.0f, 0.0f, 0.0f);
        // The targetter finds its player through this list; taking the player out of it is how a
        // test gets a game without one.
        AddToPlayerCharactersList(*m_manager, player);
        weapon = new TargetterFakeWeapon();
        weapon->objectTemplate = &m_weaponTemplate;
        player->AddChild(weapon);
        player->SetCurrentWeapon(weapon);

        // Every line hits the candidate whose point lies within 11 units of its end
        // (the automatic probe is 10 beyond the point); the focus lines hit only `blocker`.
        gPhysicsWorld.SetLOSProvider(
            [this](LOSData& result, const CVector3&, const CVector3& to, int32_t flags, CBaseObject*,
                   CBaseObject*, const CDynArray<void*>*)
            {
                // Counts focus lines as well as automatic ones, so tests that check the number
                // keep the object selection off.
                ++losCalls;
                if (flags == TARGETTER_LOS_FLAGS_FOCUS)
                {
                    // A hit without a target object stands for an obstacle. When `blockFocus` is
                    // false the result stays untouched and the line is clear.
                    if (blockFocus)
                        result.Type = 1;
                    return;
                }
                // Scripted hits ignore geometry, which lets a test tell apart two candidates
                // standing at the same point. Each line uses up one entry, and once the list is
                // empty the distance rule below applies again.
                if (!sequence.empty())
                {
                    result.Type = 3;
                    result.Target = sequence.front();
                    result.Target->GetTargeterPoint(result.Point, 0, 0);
                    sequence.erase(sequence.begin());
                    return;
                }
                for (CBaseObject* candidate : player->candidates)
                {
                    CVector3 point;
                    candidate->GetTargeterPoint(point, 0, 0);
                    // The first match in list order wins. A probe ends 10 units past its own
                    // candidate and so passes the limit of 11. The hidden one is skipped, and if
                    // no other lies near enough the line reports no hit.
                    if ((point - to).length() < 11.0f && candidate != hidden)
                    {
                        result.Type = 3;
                        result.Target = candidate;
                        result.Point = point;
                        return;
                    }
                }
            });
        Targetter().ChangeMode(TARGETTER_MODE_AUTOMATIC, false);
        // The focus search measures angles from the camera's yaw: 0 (looking along -z).
        if (gCurrentCamera != nullptr)
        {
            // The camera is global, so its rotation is kept for TearDown to put back.
            m_savedCameraRotation = gCurrentCamera->camRotation;
            gCurrentCamera->camRotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }

    // The provider captures this fixture and is removed before the fixture's objects go. The
    // template pointers are cleared while the objects still exist, and then the manager is
    // released with the scene.
    void TearDown() override
    {
        CTargetter fresh;
        // Resets the saved fields; Reset then follows because assignment does not touch the object
        // pointers or the line-of-sight record.
        Targetter() = fresh;
        Targetter().Reset();
        gPhysicsWorld.SetLOSProvider(nullptr);
        for (CBaseObject* object : m_templated)
            object->objectTemplate = nullptr;
        weapon->objectTemplate = nullptr;
        m_manager.reset();
        gFrameClock.CurrentFrameTime = m_savedTime;
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        if (gCurrentCamera != nullptr)
            gCurrentCamera->camRotation = m_savedCameraRotation;
    }

    static CTargetter& Targetter() { return gGame.GetControl()->GetTargetter(); }

    // The scene takes the character, while `candidates` merely refers to it. A test that deletes a
    // character must take it out of the list first.
    CBaseCharacterObject* AddCharacter(float x, float z)
    {
        auto* character = new CBaseCharacterObject();
        m_manager->GetScene()->AddChild(character);
        character->SetPosition(x, 0.0f, z);
        player->candidates.push_back(character);
        return character;
    }

    // Also noted in `m_templated`, because the crate points to a template that belongs to the
    // fixture. The crate is not usable until a test says so.
    CBaseObject* AddCrate(float x, float z)
    {
        auto* crate = new CBaseObject();
        m_manager->GetScene()->AddChild(crate);
        crate->SetPosition(x, 0.0f, z);
        crate->objectTemplate = &m_crateTemplate;
        m_templated.push_back(crate);
        player->candidates.push_back(crate);
        return crate;
    }

    // The targetter reads its tuning from here. The tests rely on some defaults, among them a
    // marker move time of 0.2 s.
    CGlobalFeel m_globals;
    CWeaponTemplate m_weaponTemplate;
    TargetterCrateTemplate m_crateTemplate;
    std::unique_ptr<CObjectManager> m_manager;
    std::vector<CBaseObject*> m_templated;
    TargetterFakePlayer* player = nullptr;
    TargetterFakeWeapon* weapon = nullptr;
    // A candidate the automatic lines pass by, as if something covered it.
    CBaseObject* hidden = nullptr;
    // When true, each focus line reports an obstacle.
    bool blockFocus = false;
    // When not empty, the automatic lines hit these objects, one per line, in order.
    std::vector<CBaseObject*> sequence;
    // Runs over the whole test and is not reset between updates.
    int32_t losCalls = 0;
    Vector m_savedCameraRotation;
    CGlobalFeel* m_savedGlobals = nullptr;
    CGameTime m_savedTime;
};

TEST_F(TargetterTest, WithoutAPlayerOnlyTheTargetIsCleared)
{
    CBaseCharacterObject* enemy = AddCharacter(0.0f, 50.0f);
    Targetter().Update();
    ASSERT_EQ(Targetter().GetTargettedObject(), enemy);
    // Kept to show that an update without a player returns before it recalculates the accuracy.
    const float accuracy = Targetter().CurrentAccuracy;
    RemoveFromPlayerCharactersList(*m_manager, player);

    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
    EXPECT_EQ(Targetter().LOS_data.Type, 3) << "only the target goes";
    EXPECT_FLOAT_EQ(Targetter().CurrentAccuracy, accuracy);
    // Without a target the distance is this marker value, whatever object is passed in.
    EXPECT_EQ(Targetter().GetDistanceToTargettedPoint(player), CTargetter::kNoDistance);
}

// A candidate at exactly the weapon's range counts; beyond it, behind the player, outside
// the cone, hidden from the line of sight or not targetable, it does not. Without
// ammunition the shorter no-ammunition range holds.
TEST_F(TargetterTest, AutomaticSearchKeepsToRangeConeAndSight)
{
    struct Case
    {
        const char* what;
        float x, z;
        bool crate, targetable, hide, loaded;
        bool found;
    };
    // The cone narrows with distance. The point (60, 80) is exactly 100 away, so range allows it,
    // but its angle of about 37 degrees is too wide there. The point (4, 5) is at about 39 degrees
    // and still counts, because it is only 6.4 away.
    const Case cases[] = {
        {"exactly at range", 0.0f, 100.0f, false, true, false, true, true},
        {"beyond range", 0.0f, 100.01f, false, true, false, true, false},
        {"behind", 0.0f, -50.0f, false, true, false, true, false},
        {"outside the far cone", 60.0f, 80.0f, false, true, false, true, false},
        {"inside the near cone", 4.0f, 5.0f, false, true, false, true, true},
        {"hidden", 0.0f, 50.0f, false, true, true, true, false},
        {"targetable crate", 0.0f, 50.0f, true, true, false, true, true},
        {"crate not targetable", 0.0f, 50.0f, true, false, false, true, false},
        {"no ammunition, within its range", 0.0f, 10.0f, false, true, false, false, true},
        {"no ammunition, beyond its range", 0.0f, 11.0f, false, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        // The previous target would otherwise be tested again and could affect the next case. On
        // the first pass the argument is null.
        Targetter().InvalidateObject(Targetter().GetTargettedObject());
        // Objects from earlier cases stay in the scene, but once off the list no search or line
        // can reach them.
        player->candidates.clear();
        m_crateTemplate.Object_targetable = c.targetable ? 1 : 0;
        weapon->loaded = c.loaded;
        CBaseObject* candidate = c.crate ? AddCrate(c.x, c.z) : AddCharacter(c.x, c.z);
        hidden = c.hide ? candidate : nullptr;
        Targetter().Update();
        // Compares with this case's own candidate, so a leftover target from an earlier case
        // cannot pass as a find.
        EXPECT_EQ(Targetter().GetTargettedObject() == candidate, c.found) << c.what;
        if (c.found)
        {
            // These objects have their aim point at their own position, so the target point must
            // match the place they were put.
            EXPECT_TRUE(TargetterSameVector(Targetter().TargetPoint, CVector3(c.x, 0.0f, c.z))) << c.what;
        }
    }
}

TEST_F(TargetterTest, DeadCharactersAndExcludedOnesAreSkippedUnlessAllowed)
{
    CBaseCharacterObject* enemy = AddCharacter(0.0f, 50.0f);
    enemy->Dead = 1;
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
    // This switch admits dead characters and stays on for the next step, which shows that
    // exclusion holds even then.
    Targetter().IntersectDead = true;
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), enemy);
    enemy->targetingExcluded = 1;
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);

    // Without a weapon nothing is targeted and the accuracy is zero.
    enemy->targetingExcluded = 0;
    // The enemy is a valid target again by now, so the missing weapon is the sole reason for the
    // empty result.
    player->SetCurrentWeapon(nullptr);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
    EXPECT_EQ(Targetter().CurrentAccuracy, 0.0f);
    EXPECT_EQ(Targetter().MaxAccuracy, 0.0f);
}

// Two candidates at one point have equal scores: the later one replaces the earlier. A
// worse one after them costs no line of sight.
TEST_F(TargetterTest, AnEqualScoreReplacesTheEarlierCandidate)
{
    CBaseCharacterObject* earlier = AddCharacter(10.0f, 40.0f);
    CBaseCharacterObject* later = AddCharacter(10.0f, 40.0f);
    AddCharacter(30.0f, 40.0f);
    // Geometry would give both lines to the first in the list, so the hits are scripted. The third
    // character is worse both ways: 50 away at about 37 degrees, against about 41 away at 14
    // degrees.
    sequence = {earlier, later};
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), later);
    // One line for each of the equal pair. The third is rejected by its score before a line is
    // spent on it.
    EXPECT_EQ(losCalls, 2);

    // The previous target is tested first, so now the other one replaces it.
    sequence = {later, earlier};
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), earlier);
    // Two more lines, not three: the previous target, tested up front, is not tested again when
    // the list reaches it.
    EXPECT_EQ(losCalls, 4);
}

// A new target within 0.5 s of losing the last one starts its marker from the smoothed
// point; after a longer gap the marker jumps to the new target.
TEST_F(TargetterTest, ANewTargetBlendsOrJumpsByTheTimeSinceTheLastWasLost)
{
    CBaseCharacterObject* first = AddCharacter(0.0f, 50.0f);
    Targetter().Update();
    ASSERT_EQ(Targetter().GetTargettedObject(), first);
    EXPECT_TRUE(TargetterSameVector(Targetter().SmoothedTargetPoint, CVector3(0.0f, 0.0f, 50.0f)))
        << "long after the zero time: jump";

    // Without a listed candidate the line to the old target hits nothing, so this update loses the
    // target and stamps the time.
    player->candidates.clear();
    gFrameClock.CurrentFrameTime = TargetterTime(101.0);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
    EXPECT_EQ(Targetter().TargetLostTime, TargetterTime(101.0));

    CBaseCharacterObject* second = AddCharacter(10.0f, 40.0f);
    // The gap is 101.4 - 101.0 = 0.4 s, inside the limit of 0.5, so the marker sets off from its
    // old place at (0, 0, 50).
    gFrameClock.CurrentFrameTime = TargetterTime(101.4);
    Targetter().Update();
    ASSERT_EQ(Targetter().GetTargettedObject(), second);
    EXPECT_TRUE(TargetterSameVector(Targetter().BlendFromPoint, CVector3(0.0f, 0.0f, 50.0f)));
    EXPECT_TRUE(TargetterSameVector(Targetter().SmoothedTargetPoint, CVector3(0.0f, 0.0f, 50.0f)));
    EXPECT_EQ(Targetter().AimStartTime, TargetterTime(101.4));

    // Half the move time later the marker is half way; then it closes in by 0.6 a frame.
    gFrameClock.CurrentFrameTime = TargetterTime(101.5);
    // 0.1 s of the 0.2 s move has passed, a fraction of 0.5. So x goes from 0 to 5 on its way to
    // 10, and z from 50 to 45 on its way to 40.
    Targetter().Update();
    EXPECT_NEAR(Targetter().SmoothedTargetPoint.x, 5.0f, 1e-3f);
    EXPECT_NEAR(Targetter().SmoothedTargetPoint.z, 45.0f, 1e-3f);
    gFrameClock.CurrentFrameTime = TargetterTime(102.0);
    // The move ended at 101.6, so the marker now covers 0.6 of the remaining way in this frame:
    // from 5 towards 10 gives 8.
    Targetter().Update();
    EXPECT_NEAR(Targetter().SmoothedTargetPoint.x, 0.4f * 5.0f + 0.6f * 10.0f, 1e-3f);

    player->candidates.clear();
    // The loss is stamped at 102.0. The next target comes at 102.6, a gap of 0.6 s, so the marker
    // jumps and the blend start moves with it.
    Targetter().Update();
    CBaseCharacterObject* third = AddCharacter(0.0f, 30.0f);
    gFrameClock.CurrentFrameTime = TargetterTime(102.6);
    Targetter().Update();
    ASSERT_EQ(Targetter().GetTargettedObject(), third);
    EXPECT_TRUE(TargetterSameVector(Targetter().SmoothedTargetPoint, CVector3(0.0f, 0.0f, 30.0f)));
    EXPECT_TRUE(TargetterSameVector(Targetter().BlendFromPoint, CVector3(0.0f, 0.0f, 30.0f)));
}

// A move time of 0 or less ends the marker's move at once instead of dividing by it.
TEST_F(TargetterTest, AMoveTimeOfZeroOrLessEndsTheMoveAtOnce)
{
    for (float moveTime : {0.0f, -1.0f})
    {
        m_globals.Autotargetter_move_time = moveTime;
        Targetter().SmoothedTargetPoint = CVector3(10.0f, 0.0f, 0.0f);
        // A loss at this very moment makes the gap zero, so the new target blends from the point
        // set above instead of jumping.
        Targetter().TargetLostTime = gFrameClock.CurrentFrameTime;
        player->candidates.clear();
        AddCharacter(0.0f, 50.0f);
        Targetter().Update();
        const CVector3 smoothed = Targetter().SmoothedTargetPoint;
        // With the move already over, one frame closes 0.6 of the way from (10, 0, 0) to (0, 0,
        // 50): x is 0.4 x 10 = 4 and z is 0.6 x 50 = 30.
        EXPECT_NEAR(smoothed.x, 4.0f, 1e-4f) << moveTime;
        EXPECT_NEAR(smoothed.z, 30.0f, 1e-4f) << moveTime;
        // The next pass has to gain a new target, because the blend start is chosen at that
        // moment.
        Targetter().InvalidateObject(Targetter().GetTargettedObject());
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + 10.0f;
    }
}

TEST_F(TargetterTest, ChangeModeWithTheCurrentValuesKeepsTheState)
{
    CBaseObject* crate = AddCrate(0.0f, -10.0f);
    crate->SetUsable(true);
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, true);
    Targetter().Update();
    ASSERT_EQ(Targetter().GetSelectedObject(), crate);
    // A value that Update would not produce at this clock time, so any reset shows up.
    Targetter().AimStartTime = TargetterTime(50.0);
    Targetter().SetTargetRagDoll(true);

    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, true);
    EXPECT_EQ(Targetter().GetSelectedObject(), crate);
    EXPECT_EQ(Targetter().AimStartTime, TargetterTime(50.0));
    EXPECT_TRUE(Targetter().TargetRagDoll);

    // The mode is the same and only the selection flag differs, yet the whole aim state is
    // cleared: the selected object, the start time and the rag doll flag.
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, false);
    EXPECT_EQ(Targetter().GetSelectedObject(), nullptr);
    EXPECT_EQ(Targetter().AimStartTime, CGameTime::ZERO);
    EXPECT_FALSE(Targetter().TargetRagDoll);
    EXPECT_EQ(Targetter().Reserved12, 30.0f);
    EXPECT_EQ(Targetter().GetMode(), TARGETTER_MODE_MANUAL);
    EXPECT_FALSE(Targetter().GetObjSel());
}

// Without a camera the player looks along -z. The nearest angle wins; distance, angle,
// usability, the controller's refusal and a blocked line each keep an object out of focus.
TEST_F(TargetterTest, FocusSearchPicksTheUsableObjectNearestTheView)
{
    // The four crates separate the rules. `aside` is at about 27 degrees, 11 away. `ahead` is at 0
    // degrees, 20 away, and wins although it is farther. `far` is also at 0 degrees but 31 away,
    // which is too far. `wide` is at 45 degrees, 14 away, which is too wide.
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, true);
    CBaseObject* aside = AddCrate(5.0f, -10.0f);
    CBaseObject* ahead = AddCrate(0.0f, -20.0f);
    CBaseObject* far = AddCrate(0.0f, -31.0f);
    CBaseObject* wide = AddCrate(10.0f, -10.0f);
    for (CBaseObject* object : {aside, ahead, far, wide})
        object->SetUsable(true);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetSelectedObject(), ahead);

    ahead->SetUsable(false);
    Targetter().Update();
    // `far` has the better angle of 0 degrees, so choosing `aside` proves that the distance limit
    // lies between 20 and 31.
    EXPECT_EQ(Targetter().GetSelectedObject(), aside);
    player->refused = aside;
    Targetter().Update();
    // With `aside` refused, `wide` and `far` remain and neither is taken, which puts the angle
    // limit between about 27 and 45 degrees.
    EXPECT_EQ(Targetter().GetSelectedObject(), nullptr);
    player->refused = nullptr;
    blockFocus = true;
    // The refusal is lifted, so `aside` would be chosen again if its line were clear.
    Targetter().Update();
    EXPECT_EQ(Targetter().GetSelectedObject(), nullptr);
    blockFocus = false;
    // Still marked usable, but a disabled object must not hold the focus either.
    aside->TotalDisable(true, false);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetSelectedObject(), nullptr);
}

// Manual aim reads the record the character's aim filled: a hit beyond the player becomes
// the aim point, one behind it is dropped.
TEST_F(TargetterTest, ManualAimKeepsOnlyHitsBeyondThePlayer)
{
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, false);
    player->physicsDoll = new CPhysicsDoll();
    CBaseCharacterObject* enemy = AddCharacter(0.0f, 80.0f);
    // The stored aim line starts 20 units behind the player and passes through the player's
    // position, so a hit can lie past the start and still be behind the player.
    Targetter().ScreenAimStored = true;
    Targetter().StoredAimStart = CVector3(0.0f, 0.0f, -20.0f);
    Targetter().StoredAimEnd = CVector3(0.0f, 0.0f, 200.0f);

    // Filled by hand because manual mode takes the hit from this record instead of searching the
    // candidates.
    Targetter().LOS_data.Type = 3;
    Targetter().LOS_data.Target = enemy;
    Targetter().LOS_data.Point = CVector3(0.0f, 0.0f, 80.0f);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), enemy);
    EXPECT_TRUE(TargetterSameVector(Targetter().TargetPoint, CVector3(0.0f, 0.0f, 80.0f)));
    EXPECT_TRUE(Targetter().IsHitPointSet());
    EXPECT_TRUE(TargetterSameVector(Targetter().GetHitPoint(), CVector3(0.0f, 0.0f, 80.0f)));
    EXPECT_TRUE(TargetterSameVector(Targetter().first, CVector3(0.0f, 0.0f, -20.0f)));
    // The point of the line nearest the player is the origin. Going 500 on reaches z 500, and
    // measured from the start at -20 that makes 520.
    EXPECT_NEAR(Targetter().direction.z, 520.0f, 1e-3f) << "from the player's nearest point, 500 on";
    EXPECT_NEAR(Targetter().normalizedDirection.z, 1.0f, 1e-6f);
    EXPECT_NEAR(Targetter().GetDistanceToTargettedPoint(player), 80.0f, 1e-4f);

    // Type and Target remain from before, so the position alone decides. z -10 is beyond the
    // line's start at -20 but not beyond the player at 0, so the target is dropped and the aim
    // point falls back to the stored end at 200.
    Targetter().LOS_data.Point = CVector3(0.0f, 0.0f, -10.0f);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
    EXPECT_TRUE(TargetterSameVector(Targetter().TargetPoint, CVector3(0.0f, 0.0f, 200.0f)));
}

// Deleting the targeted object clears the record's target at once.
TEST_F(TargetterTest, ADeletedTargetIsForgotten)
{
    CBaseCharacterObject* enemy = AddCharacter(0.0f, 50.0f);
    Targetter().Update();
    ASSERT_EQ(Targetter().GetTargettedObject(), enemy);
    // The list holds raw pointers and the line-of-sight provider reads through them, so the enemy
    // has to leave it before being deleted.
    player->candidates.clear();
    m_manager->DeleteObject(enemy);
    // Checked before any further Update, which shows that the deletion itself clears the record.
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
    EXPECT_EQ(Targetter().LOS_data.Type, 0);
    Targetter().Update();
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);
}

TEST_F(TargetterTest, AccuracyGrowsOverTheAimTime)
{
    CBaseCharacterObject* enemy = AddCharacter(0.0f, 50.0f);
    (void)enemy;
    struct Case
    {
        const char* what;
        float base, increase, maximum, multiplier;
        double elapsed;
        float expected;
    };
    // Distance 50: aim time = base + 50 x increase, capped by a positive maximum.
    const Case cases[] = {
        {"aim time 0", 0.0f, 0.0f, 0.0f, 1.0f, 0.0, 80.0f},
        {"half way", 2.0f, 0.0f, 0.0f, 1.0f, 1.0, 50.0f},
        {"uncapped by a zero maximum", 0.0f, 0.04f, 0.0f, 1.0f, 1.0, 50.0f},
        {"capped", 0.0f, 0.04f, 1.0f, 1.0f, 1.0, 80.0f},
        {"multiplied", 1.0f, 0.0f, 0.0f, 2.0f, 1.0, 50.0f},
        {"not yet started", 2.0f, 0.0f, 0.0f, 1.0f, -1.0, 20.0f},
    };
    // Accuracy runs from 20 to 80 in proportion to elapsed time over aim time. A base of 2 s after
    // 1 s gives 20 + 60 x 0.5 = 50. An increase of 0.04 over 50 units is also 2 s, and a cap of 1
    // s brings it to the full 80. A base of 1 s with multiplier 2 is 2 s again.
    for (const Case& c : cases)
    {
        m_weaponTemplate.Time_to_aim = c.base;
        m_weaponTemplate.Time_to_aim_increase_per_distance_unit = c.increase;
        m_weaponTemplate.Max_time_to_aim = c.maximum;
        weapon->SetTimeToAimMultiplier(c.multiplier);
        // This update makes sure that the target is held. Gaining it sets the start time, so the
        // start is overwritten afterwards and the second update calculates from it.
        Targetter().Update();
        // The elapsed time of -1 puts the start in the future, where the accuracy has to stay at
        // its floor of 20.
        Targetter().AimStartTime = gFrameClock.CurrentFrameTime - static_cast<float>(c.elapsed);
        Targetter().Update();
        EXPECT_FLOAT_EQ(Targetter().MinAccuracy, 20.0f) << c.what;
        EXPECT_FLOAT_EQ(Targetter().MaxAccuracy, 80.0f) << c.what;
        EXPECT_NEAR(Targetter().CurrentAccuracy, c.expected, 1e-3f) << c.what;
    }

    // Without ammunition the close-combat values hold, the floor included.
    weapon->loaded = false;
    weapon->SetTimeToAimMultiplier(1.0f);
    player->candidates.clear();
    // 8 units away, within the no-ammunition range of 10.
    AddCharacter(0.0f, 8.0f);
    m_weaponTemplate.NA_Accuracy = 60.0f;
    m_weaponTemplate.NA_Minimal_accuracy = 30.0f;
    m_weaponTemplate.NA_Accuracy_decrease_per_distance_unit = 5.0f;
    Targetter().Update();
    EXPECT_FLOAT_EQ(Targetter().MinAccuracy, 30.0f);
    // 60 less 8 x 5 would be 20, below the floor of 30, so the maximum is raised to the floor.
    EXPECT_FLOAT_EQ(Targetter().MaxAccuracy, 30.0f);
    m_weaponTemplate.NA_Accuracy_decrease_per_distance_unit = 1.0f;
    Targetter().Update();
    // With a decrease of 1 per unit, 60 - 8 = 52 stays above the floor. The normal aim time is
    // still 2 s from the last case, so reaching 52 at once shows that it plays no part without
    // ammunition.
    EXPECT_NEAR(Targetter().MaxAccuracy, 52.0f, 1e-3f);
    EXPECT_NEAR(Targetter().CurrentAccuracy, 52.0f, 1e-3f) << "a zero aim time aims at once";
}

// The shake lowers the accuracy only between its limits and never below zero.
TEST_F(TargetterTest, ShakeLowersTheAccuracyOnlyAfterItsStart)
{
    AddCharacter(0.0f, 50.0f);
    m_weaponTemplate.Time_to_shake = 1.0f;
    m_weaponTemplate.Time_to_max_shake = 3.0f;
    m_weaponTemplate.Min_shake = 50.0f;
    m_weaponTemplate.Max_shake = 100.0f;
    Targetter().Update();
    // Half a second is before the shake starts at 1 s, so the full 80 remains.
    Targetter().AimStartTime = gFrameClock.CurrentFrameTime - 0.5f;
    Targetter().Update();
    EXPECT_FLOAT_EQ(Targetter().CurrentAccuracy, 80.0f);
    // Three samples lie between the start at 1 s and the maximum at 3 s, and one lies past it.
    // Just the bounds are checked, not exact values. The maximum shake of 100 is greater than the
    // accuracy of 80, which gives the lower bound something to catch.
    for (float seconds : {1.3f, 2.0f, 2.7f, 5.0f})
    {
        Targetter().AimStartTime = gFrameClock.CurrentFrameTime - seconds;
        Targetter().Update();
        EXPECT_LE(Targetter().CurrentAccuracy, 80.0f) << seconds;
        EXPECT_GE(Targetter().CurrentAccuracy, 0.0f) << seconds;
    }
}

namespace targettertest
{
// Reads four bytes, lowest first. The top byte is widened to unsigned before its shift, since a
// value of 0x80 or more would not fit a signed int there. The caller must leave four bytes after
// `at`.
uint32_t TargetterU32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Copies the bit pattern through memcpy, because reading an integer through a float pointer is
// undefined in C++.
float TargetterF32At(const std::vector<uint8_t>& b, size_t at)
{
    const uint32_t bits = TargetterU32At(b, at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Gives nearly every number its own value, so two fields swapped in a block show up as a wrong
// value instead of passing unnoticed.
void TargetterFillDistinct(CTargetter& t)
{
    t.Reserved0[0] = 0xAB;
    // Comes before the fields it would reset: a change of mode clears the rag doll flag and the
    // aim's start time, among others.
    t.ChangeMode(TARGETTER_MODE_AUTOMATIC, true);
    t.SetTargetRagDoll(true);
    t.HitPointSet = true;
    t.HitPoint = CVector3(1.0f, 2.0f, 3.0f);
    t.Reserved33[6] = 0xCD;
    // Needs more than 32 bits, so both halves of the stored time are tested. The negative start
    // time below does the same for the sign.
    t.TargetLostTime = CGameTime::FromTicks(0x123456789ALL);
    t.AimStartTime = CGameTime::FromTicks(-5);
    t.first = CVector3(4.0f, 5.0f, 6.0f);
    t.direction = CVector3(7.0f, 8.0f, 9.0f);
    t.normalizedDirection = CVector3(0.0f, 0.0f, 1.0f);
    t.TargetPoint = CVector3(10.0f, 11.0f, 12.0f);
    t.SmoothedTargetPoint = CVector3(13.0f, 14.0f, 15.0f);
    t.BlendFromPoint = CVector3(16.0f, 17.0f, 18.0f);
    t.autotargetterScreenPosition = CVector2(0.25f, 0.75f);
    t.MinAccuracy = 19.0f;
    t.MaxAccuracy = 20.0f;
    t.CurrentAccuracy = 21.0f;
    t.IntersectDead = true;
    t.SetTargetterLosFlags(true, true);
    t.ScreenAimStored = true;
    t.StoredAimStart = CVector3(22.0f, 23.0f, 24.0f);
    t.StoredAimEnd = CVector3(25.0f, 26.0f, 27.0f);
    t.StoredAimBelow = CVector3(28.0f, 29.0f, 30.0f);
}
} // namespace targettertest

TEST(TargetterBlocks, FieldsSitAtTheirOffsetsAndRoundTrip)
{
    CTargetter t;
    TargetterFillDistinct(t);
    std::vector<uint8_t> memory;
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, memory));
        t.Save(saver);
        // Prepares a damaged record for the end of the test: the first block is one byte short of
        // its 32, while the second has its proper size.
        saver.BeginChunk("BAD_");
        uint8_t wrong[31] = {};
        saver.Process(ChunkSaver::OP_WHOLE, "tar1", 31, wrong);
        uint8_t right[CTargetter::kBlock2Size] = {};
        saver.Process(ChunkSaver::OP_WHOLE, "tar2", static_cast<int32_t>(sizeof(right)), right);
        saver.EndChunk("BAD_");
        ASSERT_TRUE(saver.Close());
    }
    // Two blocks of 32 and 163 bytes, each with 8 bytes in front. The data therefore starts at 8
    // and at 8 + 32 + 8 = 48.
    ASSERT_GE(memory.size(), 8u + 32u + 8u + 163u);
    const std::vector<uint8_t> b1(memory.begin() + 8, memory.begin() + 40);
    const std::vector<uint8_t> b2(memory.begin() + 48, memory.begin() + 48 + 163);
    // Record offsets: block 1 as they are, block 2 less 33.
    EXPECT_EQ(b1[0], 0xAB);
    EXPECT_EQ(TargetterU32At(b1, 4), 0u);
    EXPECT_EQ(b1[8], 1);
    EXPECT_EQ(b1[9] | b1[10] | b1[11], 0);
    EXPECT_EQ(TargetterF32At(b1, 12), 30.0f);
    EXPECT_EQ(b1[16], 1);
    EXPECT_EQ(b1[17], 1);
    EXPECT_EQ(TargetterF32At(b1, 28), 3.0f);
    // Reserved bytes are saved too. This one is number 6 of the array that starts at offset 33, so
    // it sits at offset 39, just before the first time.
    EXPECT_EQ(b2[6], 0xCD);
    // 0x123456789A is split with the low half first: 0x3456789A at offset 40 and 0x12 at 44. The
    // start time of -5 follows at 48, and its high half at 52 is all ones.
    EXPECT_EQ(TargetterU32At(b2, 40 - 33), 0x3456789Au);
    EXPECT_EQ(TargetterU32At(b2, 44 - 33), 0x12u);
    EXPECT_EQ(TargetterU32At(b2, 52 - 33), 0xFFFFFFFFu);
    EXPECT_EQ(TargetterF32At(b2, 56 - 33), 4.0f);
    EXPECT_EQ(TargetterF32At(b2, 68 - 33), 7.0f);
    // The third component of a vector that starts at offset 80; checking a late component also
    // fixes the vector's size and order.
    EXPECT_EQ(TargetterF32At(b2, 88 - 33), 1.0f);
    EXPECT_EQ(TargetterF32At(b2, 92 - 33), 10.0f);
    EXPECT_EQ(TargetterF32At(b2, 104 - 33), 13.0f);
    EXPECT_EQ(TargetterF32At(b2, 116 - 33), 16.0f);
    EXPECT_EQ(TargetterF32At(b2, 132 - 33), 0.75f);
    EXPECT_EQ(TargetterF32At(b2, 144 - 33), 21.0f);
    EXPECT_EQ(b2[148 - 33], 1);
    EXPECT_EQ(b2[149 - 33], 1);
    EXPECT_EQ(b2[150 - 33], 1);
    EXPECT_EQ(b2[156 - 33], 1);
    EXPECT_EQ(TargetterF32At(b2, 160 - 33), 22.0f);
    EXPECT_EQ(TargetterF32At(b2, 172 - 33), 25.0f);
    // The last float of the second block: offset 192 less 33 is 159, and its four bytes end
    // exactly at 163.
    EXPECT_EQ(TargetterF32At(b2, 192 - 33), 30.0f);

    ChunkSaver saver;
    ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, memory));
    CTargetter loaded;
    EXPECT_EQ(loaded.Load(saver), StoredChunkResult::Read);
    uint8_t expected1[CTargetter::kBlock1Size], got1[CTargetter::kBlock1Size];
    uint8_t expected2[CTargetter::kBlock2Size], got2[CTargetter::kBlock2Size];
    // Packing both targetters again and comparing whole blocks covers the fields that have no
    // offset check above.
    t.PackBlocks(expected1, expected2);
    loaded.PackBlocks(got1, got2);
    EXPECT_EQ(0, std::memcmp(expected1, got1, sizeof(got1)));
    EXPECT_EQ(0, std::memcmp(expected2, got2, sizeof(got2)));

    // A block of another size changes nothing, not even through the well-sized one.
    saver.BeginChunk("BAD_");
    // A new targetter is in manual mode with direction (0, 1, 0). Finding these values after the
    // failed load shows that both sizes are checked before any field is written.
    CTargetter untouched;
    EXPECT_EQ(untouched.Load(saver), StoredChunkResult::Damaged);
    EXPECT_EQ(untouched.GetMode(), TARGETTER_MODE_MANUAL);
    EXPECT_TRUE(TargetterSameVector(untouched.direction, CVector3(0.0f, 1.0f, 0.0f)));
    saver.EndChunk("BAD_");
    // Nothing was saved under this name, and that is reported as missing, which a caller can tell
    // apart from damaged.
    saver.BeginChunk("NONE");
    EXPECT_EQ(untouched.Load(saver), StoredChunkResult::Missing);
    EXPECT_EQ(untouched.GetMode(), TARGETTER_MODE_MANUAL);
    saver.EndChunk("NONE");
    saver.Close();
}

// Assignment copies the saved fields only; the aim's objects and record stay.
TEST(TargetterBlocks, AssignmentCopiesOnlyTheSavedFields)
{
    CTargetter source;
    TargetterFillDistinct(source);
    CBaseObject target;
    // The record is filled in the source so that any copying of it would show in the checks below.
    source.LOS_data.Type = 3;
    source.LOS_data.Target = &target;
    source.LOS_data.Point = CVector3(1.0f, 1.0f, 1.0f);

    CTargetter copy;
    copy = source;
    EXPECT_EQ(copy.GetMode(), TARGETTER_MODE_AUTOMATIC);
    EXPECT_TRUE(TargetterSameVector(copy.StoredAimBelow, CVector3(28.0f, 29.0f, 30.0f)));
    EXPECT_EQ(copy.AimStartTime, source.AimStartTime);
    EXPECT_EQ(copy.GetTargettedObject(), nullptr);
    EXPECT_EQ(copy.LOS_data.Type, 0);
    // The copy's record keeps its initial material of -1, so no part of the source's record came
    // across.
    EXPECT_EQ(copy.LOS_data.Material, -1);

    // Assigning an object to itself must leave its fields as they are; the reference makes that
    // plain to write.
    CTargetter& self = copy;
    copy = self;
    EXPECT_TRUE(TargetterSameVector(copy.StoredAimStart, CVector3(22.0f, 23.0f, 24.0f)));
    // `target` is declared after `source` and so is destroyed before it. Clearing the pointer
    // keeps the source from referring to a dead object during its own destruction.
    source.LOS_data.Target = nullptr;
}

TEST_F(TargetterTest, TheSelectedObjectIsDrawnAsAGreenBox)
{
    CBaseObject* crate = AddCrate(0.0f, -10.0f);
    crate->SetUsable(true);
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, true);
    // The queue is global, so it is emptied before counting and again at the end for the tests
    // that follow.
    ClearQueuedWireBoxes();
    Targetter().DrawSelectedObjectBox();
    // The box has no object to surround until an Update has run the focus search, and the draw
    // call then queues nothing.
    EXPECT_TRUE(GetQueuedWireBoxes().empty());
    Targetter().Update();
    Targetter().DrawSelectedObjectBox();
    ASSERT_EQ(GetQueuedWireBoxes().size(), 1u);
    const WireBoxRecord& box = GetQueuedWireBoxes()[0];
    EXPECT_EQ(box.colour, 0xFF00FF00u);
    EXPECT_EQ(box.materialFlag, 2.0f);
    // Row 3 of the matrix holds the position, here the crate's z of -10.
    EXPECT_EQ(box.world.m[3][2], -10.0f);
    // The corners stay in the object's own space: this one has z +10 although the crate stands at
    // -10, and the world matrix moves it into place.
    EXPECT_TRUE(TargetterSameVector(box.vertices[7], CVector3(10.0f, 10.0f, 10.0f)));
    ClearQueuedWireBoxes();
}
