// An NPC's perception as its script hears of it: the scan's schedule, the player probed
// straight and from either side of its lean, corpses and noticeable objects, handlers that
// delete what the scan still holds, noises with the loudest listener, and the dead NPC that
// neither sees, hears nor steps.
#include "ScriptedCharacterFixture.h"

#include "core/EngineGlobals.h"
#include "files/GlobalFeel.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "platform/CrtRandom.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "world/PhysicsWorld.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"
#include "world/TestBoxObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace characterperceptiontest
{
// A controller that leans by a set offset and may refuse to be noticed.
class LeaningController : public CMovementController
{
public:
    explicit LeaningController(CBaseCharacterObject* owner) : CMovementController(owner, 1, "leaning") {}
    // The overrides return public fields, so a test can change what the next scan sees without
    // replacing the controller.
    bool IsNoticeable() const override { return noticeable; }
    float GetLeanOffset() const override { return lean; }
    float lean = 3.0f;
    bool noticeable = true;
};
} // namespace characterperceptiontest

using characterperceptiontest::LeaningController;

// Puts one guard at a fixed point in the world grid and gives it script handlers that append each
// report to the global `calls`. A test places players, bodies or other NPCs around it, sets the
// clock, starts a scan or a noise, and compares the text from Calls(), which also empties it. The
// clock, the global settings and the line-of-sight provider are shared by the whole program, so
// SetUp and TearDown save, replace and restore them.
class CharacterPerceptionTest : public ScriptedCharacterFixture
{
protected:
    void SetUp() override
    {
        ScriptedCharacterFixture::SetUp();
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        // The engine reads its settings through this pointer, so a test can change m_globals and
        // see the effect on the next call.
        gEngineGlobals.GlobalFeel = &m_globals;
        At(10.0);

        m_npcTemplate = AddCharacterTemplate(70, "npc_int", false);
        // Reports give distance as a share of this range, so a player 20 units away has a share of
        // 0.2.
        m_npcTemplate->Visibility_range = 100.0f;
        m_npcTemplate->Front_quarter_angle = 60.0f;
        m_npcTemplate->Front_quarter_angle_at_zero = 120.0f;
        m_npcTemplate->Visibility_angle_exponent = 1.0f;
        m_npcTemplate->Eyes_height = 0.75f;
        m_npcTemplate->Target_height = 0.75f;
        m_npcTemplate->Visibility_check_interval = 1.0f;
        m_playerTemplate = AddCharacterTemplate(71, "player_int", true);
        m_playerTemplate->Target_height = 0.75f;

        gLua.RegisterClass("CGuard", "CBaseCharacterObject");
        // `victim` maps an object's name to the id of something to destroy when that object is
        // reported, which lets a test delete things in the middle of a scan. `kept` holds on to
        // the last noise position, so a test can check it after the call has returned.
        Run("calls = '' victim = {} "
            "function CGuard:OnPlayerSeen(p, glass, d, share, smoke) "
            "calls = calls .. string.format('player %s %s %.2f %.4f %s;', p.Name, tostring(glass), d, share, "
            "smoke and smoke.Name or 'nil') end "
            "function CGuard:OnCorpseSeen(c) calls = calls .. 'corpse ' .. c.Name .. ';' end "
            "function CGuard:OnObjectSeen(o) calls = calls .. 'object ' .. o.Name .. ';' "
            "if victim[o.Name] then destroy(victim[o.Name]) end end "
            "function CGuard:OnNoiseHeard(kind, at, range, strength, loudest, source) "
            "kept = at "
            "calls = calls .. string.format('%s %d %g,%g,%g %g %.4f %s %s;', self.Name, kind, at.x, at.y, "
            "at.z, "
            "range, strength, tostring(loudest), source and source.Name or 'nil') end");
        m_npc = Npc("Guard", m_here);
    }

    void TearDown() override
    {
        // The cells hold raw pointers, so they are emptied before the base fixture tears down the
        // world. A cell may be noted more than once; emptying it again changes nothing.
        for (CTerrainGridCell* cell : m_cells)
        {
            cell->objects.RemoveAll();
            cell->bodies.RemoveAll();
        }
        // The providers installed by tests capture local variables by reference, and those are
        // gone once the test body ends.
        gPhysicsWorld.SetLOSProvider(nullptr);
        ScriptedCharacterFixture::TearDown();
        // Restored because m_globals is destroyed together with the fixture.
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        gFrameClock.CurrentFrameTime = m_savedTime;
    }

    static void At(double seconds) { gFrameClock.CurrentFrameTime = CGameTime(seconds); }

    // The grid square of the point, noted for clearing.
    CTerrainGridCell* CellAt(const CVector3& point)
    {
        const float size = SceneTerrain().GetTileSize();
        // The cast cuts towards zero, which gives the right square only for coordinates that are
        // not negative. The tests stay near (500, 500).
        CTerrainGridCell* cell = SceneTerrain().GetGridCell(static_cast<int32_t>(point.x / size),
                                                            static_cast<int32_t>(point.z / size), true);
        m_cells.push_back(cell);
        return cell;
    }

    static void PlaceAt(CBaseObject* object, const CVector3& at)
    {
        // The identity rotation, so that facing and left and right are the same for each object
        // and the expected offsets can be written as plain numbers.
        object->Rotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        object->SetPosition(at.x, at.y, at.z);
    }

    // An NPC of script class CGuard at the point, facing +z, listed in the world grid.
    CBaseCharacterObject* Npc(const char* name, const CVector3& at)
    {
        CBaseCharacterObject* npc = MakeCharacter(m_npcTemplate);
        npc->Rename(name);
        CTextProperty::AssignText(npc->LUA_class, "CGuard");
        PlaceAt(npc, at);
        // Scans and noises find bodies through the grid. This entry is made by hand, so an NPC
        // that is moved later needs a new one.
        CellAt(at)->bodies.Append(npc);
        return npc;
    }

    CBaseCharacterObject* Player(const CVector3& at)
    {
        CBaseCharacterObject* player = MakeCharacter(m_playerTemplate);
        player->Rename("Hero");
        // Players are also put on the manager's player list, in addition to the grid.
        AddToPlayerCharactersList(*gObjectManager, player);
        PlaceAt(player, at);
        CellAt(at)->bodies.Append(player);
        player->MovementControllers.push_back(std::make_unique<LeaningController>(player));
        // The vector owns the controller; the current one is a borrowed pointer, which a test may
        // set to null without destroying anything.
        player->CurrentMovementController = player->MovementControllers.back().get();
        return player;
    }

    // A plain mesh with a physics body at the point, noticeable or not.
    CMeshObject* Body(const char* name, const CVector3& at, bool noticeable)
    {
        CMeshObject* mesh = MakeMesh(m_plain);
        mesh->Rename(name);
        PlaceAt(mesh, at);
        mesh->SetNoticeable(noticeable);
        CellAt(at)->bodies.Append(mesh);
        return mesh;
    }

    // A scan due now.
    void Scan(double seconds)
    {
        At(seconds);
        // One millisecond before the clock, because a check whose time equals the current time
        // does not run yet.
        m_npc->NextVisibilityCheckTime = CGameTime(seconds - 0.001);
        m_npc->UpdatePerception();
    }

    // The cast is valid only for a character from Player(), whose controller is a
    // LeaningController, and only while that controller is current.
    LeaningController* Lean(CBaseCharacterObject* player)
    {
        return static_cast<LeaningController*>(player->CurrentMovementController);
    }

    CGlobalFeel m_globals;
    CGlobalFeel* m_savedGlobals = nullptr;
    CGameTime m_savedTime;
    CBaseCharacterTemplate* m_npcTemplate = nullptr;
    CBaseCharacterTemplate* m_playerTemplate = nullptr;
    CBaseCharacterObject* m_npc = nullptr;
    std::vector<CTerrainGridCell*> m_cells;
    const CVector3 m_here{500.0f, 0.0f, 500.0f};
};

// Each scan sets the next one to the interval plus a random extra, and draws exactly one random
// number to do so.
TEST_F(CharacterPerceptionTest, ScansFollowTheIntervalStretchedByUpToAThird)
{
    // The engine's generator and the test's own start from the same seed and stay in step only
    // while one number is drawn per scan.
    platform::CrtSrand(1);
    platform::CrtRandom expected(1);
    // A second before the clock, so the first pass of the loop scans.
    m_npc->NextVisibilityCheckTime = CGameTime(9.0);
    At(10.0);
    for (int32_t i = 0; i < 5; ++i)
    {
        const CGameTime now = gFrameClock.CurrentFrameTime;
        m_npc->UpdatePerception();
        const double gap = m_npc->NextVisibilityCheckTime.TimeDifference(now);
        // The draw runs from 0 to 32767, so the gap runs from 1.0 to 1.3 seconds; a draw of 16384
        // gives about 1.15.
        const double wanted = 1.0 + double(expected.Next()) * 0.3 / 32767.0;
        EXPECT_NEAR(gap, wanted, 1e-6) << "scan " << i;
        EXPECT_GE(gap, 1.0);
        EXPECT_LE(gap, 1.3 + 1e-6);
        // Not while the time is due; only once it lies in the past.
        const CGameTime due = m_npc->NextVisibilityCheckTime;
        gFrameClock.CurrentFrameTime = due;
        m_npc->UpdatePerception();
        // An unchanged time shows that no scan ran. A hidden extra draw would show in the next
        // pass, where the expected gap would no longer match.
        EXPECT_EQ(m_npc->NextVisibilityCheckTime, due);
        gFrameClock.CurrentFrameTime = due + 0.001f;
    }
}

// The guard makes one probe per scan and goes through straight, side 1 and side 2 until one gets
// through.
TEST_F(CharacterPerceptionTest, APlayerIsProbedStraightThenFromEachSideAndTheSuccessfulSideStays)
{
    CBaseCharacterObject* player = Player(m_here + CVector3(0.0f, 0.0f, 40.0f));
    auto* smoke = new CTestBoxObject();
    gObjectManager->rootObject->AddChild(smoke);
    smoke->Rename("Smoke");
    std::vector<CVector3> probes;
    // The probes lie near x = 500, so no target matches -1 and each line is blocked until a test
    // step changes it.
    float seeX = -1.0f;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3&, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            probes.push_back(to);
            // Only the target's x decides, because the three probes differ there by three units.
            // Type 0 is a clear line and 1 a blocked one.
            const bool clear = std::fabs(to.x - seeX) < 1e-3f;
            result.Type = clear ? 0 : 1;
            result.HitGlass = clear;
            result.SmokeObject = clear ? smoke : nullptr;
        });
    CVector3 straight;
    player->GetLOSEnd(straight);
    // Side 1 moves the point by the lean along the player's left (-x here) and down by the
    // arm displacement; side 2 the other way.
    const CVector3 sides[3] = {straight, straight + CVector3(-3.0f, -2.0f, 0.0f),
                               straight + CVector3(3.0f, -2.0f, 0.0f)};
    // The fourth scan shows the cycle wrapping: the sides probed are 0, 1, 2 and 0, which leaves
    // side 1 for the next scan.
    for (int32_t scan = 0; scan < 4; ++scan)
    {
        Scan(10.0 + scan);
        // Fatal because the next line reads the last probe. It also shows that a blocked side is
        // not followed by another within the same scan.
        ASSERT_EQ(probes.size(), size_t(scan + 1));
        const CVector3& probe = probes.back();
        EXPECT_NEAR(probe.x, sides[scan % 3].x, 1e-3f) << "scan " << scan;
        EXPECT_NEAR(probe.y, sides[scan % 3].y, 1e-3f) << "scan " << scan;
        EXPECT_EQ(m_npc->PeekSide, 0) << "nothing seen: the side goes back";
        EXPECT_EQ(m_npc->NextPeekSide, (scan + 1) % 3);
    }
    EXPECT_EQ(Calls(), "");

    // The next scan probes side 1, which is clear now.
    seeX = sides[1].x;
    Scan(20.0);
    CVector3 eye;
    m_npc->GetLOSStart(eye);
    // The reported distance goes from the eye to the leaned point that was seen, not to the
    // player's straight point. It is a little over 40 here, so the share is just over 0.40.
    const float distance = (sides[1] - eye).length();
    char expected[128];
    std::snprintf(expected, sizeof(expected), "player Hero 1 %.2f %.4f Smoke;", distance, distance / 100.0f);
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(m_npc->PeekSide, 1) << "the successful side stays";
    EXPECT_EQ(m_npc->NextPeekSide, 0) << "the next scan looks straight";
    // The peek offset follows the current side and the player's lean.
    Lean(player)->lean = 4.0f;
    // The offset's x is positive for side 1 although the probed point lay towards -x. It counts
    // towards the player's left and must not be added to a world position as it stands.
    const CVector3 offset = m_npc->GetPeekOffset(player);
    EXPECT_FLOAT_EQ(offset.x, 4.0f);
    EXPECT_FLOAT_EQ(offset.y, -2.0f);
    EXPECT_FLOAT_EQ(offset.z, 0.0f);
}

// Side and target decide together. The offset is zero for side 0, for a side out of range such as
// 3, for a target that is not a player and for null.
TEST_F(CharacterPerceptionTest, PeekOffsetsBySideAndTarget)
{
    CBaseCharacterObject* player = Player(m_here + CVector3(0.0f, 0.0f, 40.0f));
    CMeshObject* crate = Body("Crate", m_here + CVector3(0.0f, 0.0f, 10.0f), true);
    m_globals.Visibility_arm_down_displacement = -1.5f;
    struct Case
    {
        int8_t side;
        CBaseObject* target;
        bool controller;
        CVector3 offset;
    };
    // In the case without a controller the lean is zero but the drop of 1.5 remains, so the two
    // parts do not depend on each other.
    const Case cases[] = {{0, player, true, {0.0f, 0.0f, 0.0f}},   {1, player, true, {3.0f, -1.5f, 0.0f}},
                          {2, player, true, {-3.0f, -1.5f, 0.0f}}, {1, crate, true, {0.0f, 0.0f, 0.0f}},
                          {1, nullptr, true, {0.0f, 0.0f, 0.0f}},  {2, player, false, {0.0f, -1.5f, 0.0f}},
                          {3, player, true, {0.0f, 0.0f, 0.0f}}};
    // Fetched before the loop, because Lean() reads the current controller and one of the cases
    // sets that to null.
    LeaningController* lean = Lean(player);
    for (const Case& c : cases)
    {
        player->CurrentMovementController = c.controller ? lean : nullptr;
        m_npc->PeekSide = c.side;
        const CVector3 offset = m_npc->GetPeekOffset(c.target);
        EXPECT_FLOAT_EQ(offset.x, c.offset.x) << int(c.side);
        EXPECT_FLOAT_EQ(offset.y, c.offset.y) << int(c.side);
        EXPECT_FLOAT_EQ(offset.z, c.offset.z) << int(c.side);
    }
}

// The controller is asked before any line of sight is tested, so a refusing player costs no query.
TEST_F(CharacterPerceptionTest, APlayerThatRefusesNoticeIsNeverReported)
{
    CBaseCharacterObject* player = Player(m_here + CVector3(0.0f, 0.0f, 20.0f));
    Lean(player)->noticeable = false;
    int32_t queries = 0;
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3&, const CVector3&, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            ++queries;
            result.Type = 0;
        });
    for (int32_t scan = 0; scan < 3; ++scan)
        Scan(10.0 + scan);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(queries, 0);
    Lean(player)->noticeable = true;
    Scan(20.0);
    // The even 20.00 shows a straight probe; a leaned one would give the root of 400 + 9 + 4,
    // about 20.32. The provider sets only Type, so glass and smoke keep their starting values.
    EXPECT_EQ(Calls(), "player Hero 0 20.00 0.2000 nil;") << "no glass and no smoke";
}

// One object for each way to be left out: alive, dead but not noticeable, usable but not
// noticeable, and behind the guard.
TEST_F(CharacterPerceptionTest, CorpsesAndNoticeableObjectsAreReportedButNotLivingNpcs)
{
    CBaseCharacterObject* corpse = Npc("Corpse", m_here + CVector3(5.0f, 0.0f, 20.0f));
    corpse->Dead = 1;
    corpse->SetNoticeable(true);
    CBaseCharacterObject* living = Npc("Living", m_here + CVector3(-5.0f, 0.0f, 20.0f));
    living->SetNoticeable(true);
    CBaseCharacterObject* hidden = Npc("Hidden", m_here + CVector3(0.0f, 0.0f, 25.0f));
    hidden->Dead = 1;
    Body("Crate", m_here + CVector3(0.0f, 0.0f, 30.0f), true);
    CMeshObject* door = Body("Door", m_here + CVector3(0.0f, 0.0f, 35.0f), false);
    door->SetUsable(true);
    Body("Behind", m_here + CVector3(0.0f, 0.0f, -30.0f), true);

    // Starts on a side other than straight, so that the return to 0 after a sighting can be seen.
    m_npc->NextPeekSide = 2;
    Scan(10.0);
    EXPECT_EQ(Calls(), "corpse Corpse;object Crate;");
    EXPECT_EQ(m_npc->NextPeekSide, 0) << "something was seen";
}

// Handlers run in the middle of a scan, so the scan has to cope with losing an object it has yet
// to report, or the NPC it is running for.
TEST_F(CharacterPerceptionTest, HandlersMayDeleteWhatTheScanStillHoldsOrTheNpc)
{
    CMeshObject* first = Body("First", m_here + CVector3(0.0f, 0.0f, 20.0f), true);
    CMeshObject* second = Body("Second", m_here + CVector3(0.0f, 0.0f, 30.0f), true);
    // First is the nearer one and is reported first; its handler then destroys Second while the
    // scan still has it to come.
    Run("victim['First'] = " + std::to_string(second->id));
    Scan(10.0);
    EXPECT_EQ(Calls(), "object First;") << "the deleted one is not reported";
    EXPECT_EQ(gObjectManager->FindObjectByName("Second"), nullptr);
    // The grid lists were filled by hand: the deleted body leaves them by hand too.
    CellAt(m_here)->RemovePhysicsBody(second);

    // Takes Second's place, so there is again something left to report when the guard is deleted.
    Body("Third", m_here + CVector3(0.0f, 0.0f, 30.0f), true);
    Run("victim['First'] = " + std::to_string(m_npc->id));
    Scan(11.0);
    EXPECT_EQ(Calls(), "object First;") << "the scan ends with its NPC";
    // m_npc points to a deleted object from here on, so the check goes by name through the
    // manager.
    EXPECT_EQ(gObjectManager->FindObjectByName("Guard"), nullptr);
    (void)first;
}

// The same deletion reached through the whole NPC step: whatever follows perception in UpdateNPC
// must not touch the deleted object.
TEST_F(CharacterPerceptionTest, AnNpcStepEndsWithTheNpcAReportsHandlerDeletes)
{
    Body("First", m_here + CVector3(0.0f, 0.0f, 20.0f), true);
    Run("victim['First'] = " + std::to_string(m_npc->id));
    At(11.0);
    // In the past by a millisecond, so the step includes a scan.
    m_npc->NextVisibilityCheckTime = CGameTime(10.999);
    m_npc->UpdateNPC();
    EXPECT_EQ(Calls(), "object First;");
    EXPECT_EQ(gObjectManager->FindObjectByName("Guard"), nullptr);
}

// Strength falls with the square of distance over range: at 5 of 20 units it is 1 - 0.0625 =
// 0.9375, at 10 it is 0.75 and at 15 it is 0.4375.
TEST_F(CharacterPerceptionTest, OfThreeListenersOnlyTheClosestHearsLoudest)
{
    Npc("Near", m_here + CVector3(5.0f, 0.0f, 0.0f));
    Npc("Middle", m_here + CVector3(0.0f, 0.0f, 10.0f));
    Npc("Far", m_here + CVector3(-15.0f, 0.0f, 0.0f));
    CMeshObject* bell = Body("Bell", m_here, false);
    // The guard stands right at the source and would be the loudest if it counted. Being dead, it
    // leaves that to Near.
    m_npc->Dead = 1;
    bell->GenerateNoise(3, m_here, 20.0f, false);
    const std::string heard = Calls();
    // Searches for each entry separately, so the test does not depend on the order in which the
    // listeners are told.
    EXPECT_NE(heard.find("Near 3 500,0,500 20 0.9375 1 Bell;"), std::string::npos) << heard;
    EXPECT_NE(heard.find("Middle 3 500,0,500 20 0.7500 0 Bell;"), std::string::npos) << heard;
    EXPECT_NE(heard.find("Far 3 500,0,500 20 0.4375 0 Bell;"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("Guard"), std::string::npos) << "the dead one hears nothing";

    // A dead NPC ignores a noise even when told directly; a noise without a source gives no
    // sixth argument, and the position stays the script's own copy.
    m_npc->HearNoise(1, m_here, 10.0f, 0.5f, bell, true);
    EXPECT_EQ(Calls(), "");
    auto* near = static_cast<CBaseCharacterObject*>(gObjectManager->FindObjectByName("Near"));
    CVector3 at(1.0f, 2.0f, 3.0f);
    near->HearNoise(2, at, 10.0f, 0.25f, nullptr, false);
    // Overwrites the caller's vector after the call; the script must still see 1,2,3.
    at = CVector3(9.0f, 9.0f, 9.0f);
    EXPECT_EQ(Calls(), "Near 2 1,2,3 10 0.2500 0 nil;");
    // A full collection runs before the read, so the position must be a live Lua value that `kept`
    // holds on to, not something that ends with the call.
    Run("collectgarbage() keptText = string.format('%g,%g,%g', kept.x, kept.y, kept.z)");
    lua_getglobal(gLua.GetState(), "keptText");
    // Compared before the pop, because the text pointer is only guaranteed while the value is on
    // the stack.
    EXPECT_STREQ(lua_tostring(gLua.GetState(), -1), "1,2,3");
    lua_pop(gLua.GetState(), 1);
}

// GameUpdate runs the script handler before the NPC step, so it has to look at the dead flag after
// the handler returns.
TEST_F(CharacterPerceptionTest, AnNpcKilledByItsUpdateHandlerTakesNoStep)
{
    gObjectManager->AddToUpdateList(m_npc);
    Run("function CGuard:GameUpdate() if killMe then self:SetDead() end end");
    // A wait of no length is pending as action 1, and the first step that runs ends it. The action
    // number therefore shows whether a step took place.
    m_npc->NPCWait(0.0f);
    Run("killMe = true");
    m_npc->GameUpdate(false);
    EXPECT_NE(m_npc->Dead, 0);
    EXPECT_EQ(m_npc->NPCAction, 1) << "no NPC step after the handler killed it";
    // The same NPC with the same pending wait: only the dead flag and the script's switch differ
    // from the first update.
    m_npc->Dead = 0;
    Run("killMe = false");
    m_npc->GameUpdate(false);
    EXPECT_EQ(m_npc->NPCAction, 0) << "a living NPC steps";
}
