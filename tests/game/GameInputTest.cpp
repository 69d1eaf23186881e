// Game keys with their latch, the key monitor, the translation of game keys into the
// player control's frame input, and the mouse device's cursor, clicks and wheel, read
// from a keyboard and a mouse that the tests feed, with the limits of the player character's
// template.
#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "game/MouseDevice.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "platform/Input.h"
#include "scene/ObjectManager.h"
#include "scene/SceneLoader.h"
#include "ui/GameConsole.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace platform;

// A game object reading the test's own keyboard and mouse, recording the mouse reports.
class InputGame : public CGame
{
public:
    // The devices are members handed out by address, so the tests feed the very objects that the
    // game polls.
    KeyboardInput keyboard;
    MouseInput mouse;
    // Both refusal flags are read when the game opens its devices, so a test must set them before
    // it calls InitDirectInput.
    bool refuseKeyboard = false;
    bool refuseMouse = false;
    int doubleClicks = 0;
    std::vector<CVector2> moves;
    std::vector<CVector2> motions;

    // Counts the report and then forwards it to CGame, so the game still reacts as it would
    // without the recording. OnMouseMove works the same way.
    void OnLeftDoubleClick(uint32_t flags, const CVector2& position) override
    {
        ++doubleClicks;
        CGame::OnLeftDoubleClick(flags, position);
    }
    void OnMouseMove(uint32_t flags, const CVector2& position, const CVector2& motion) override
    {
        moves.push_back(position);
        motions.push_back(motion);
        CGame::OnMouseMove(flags, position, motion);
    }

protected:
    // A null pointer stands for a device that could not be opened.
    KeyboardInput* OpenKeyboard() override { return refuseKeyboard ? nullptr : &keyboard; }
    MouseInput* OpenMouse() override { return refuseMouse ? nullptr : &mouse; }
};

// The time source of the fixture, in ticks. SetUp registers it at 1000000000 ticks per second, so
// one tick is a nanosecond and time moves only when a test moves it.
int64_t gFakeCounter = 0;
int64_t FakeCounter()
{
    return gFakeCounter;
}

// Holds a 640 by 480 game on the fake clock, ready to read keys. Tests change the devices through
// Key or the mouse member, run Frame, and then read the game's key state or the control's frame
// input.
class GameInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        gEngineGlobals.GameFeel = &m_feel;
        m_savedSceneReady = gSceneReady;
        gSceneReady = 1;
        CGlobalTimer::SetCounterSource(&FakeCounter, 1000000000);
        gFakeCounter = 0;
        game = std::make_unique<InputGame>();
        // Sleeping is replaced by nothing, so no test waits in real time.
        game->SleepFunction = [](uint32_t) {};
        game->Init(640, 480);
        // Init leaves the start request raised. It is lowered by hand because no main loop runs
        // here to take it.
        game->Run.StartRequested = false;
        ASSERT_TRUE(game->InitDirectInput());
        // A first frame with nothing held sets every latch.
        Frame();
    }
    void TearDown() override
    {
        // The game is destroyed first, while the clock source and the settings it was built with
        // are still in place.
        game.reset();
        CGlobalTimer::SetCounterSource(nullptr, 0);
        // A fresh set drops the pointer to m_feel, and also any settings pointer that a test body
        // has added, such as GlobalFeel.
        gEngineGlobals = CEngineGlobals();
        gSceneReady = m_savedSceneReady;
        // The console's active state is static and outlives the game object, so it is switched off
        // even when a test stopped before doing so itself.
        CGameConsole::SetActive(false);
    }

    // Takes a game key code and feeds the matching scan code. The game sees the change at its next
    // poll, so a Frame has to follow.
    void Key(int32_t code, bool down) { game->keyboard.OnKey(GameKeyScanCode(code), 0, down); }

    // The mouse device reports during the poll, so its buttons count from the next frame.
    void MouseFrame()
    {
        Frame();
        Frame();
    }

    // Poll and translate one frame at the given real time; the frame input stays readable
    // until the next frame clears it.
    void Frame(double seconds = -1.0)
    {
        // A negative time, the default, leaves the clock where it stands, so plain Frame() calls
        // all happen at the same moment. Frame(1.2) sets the counter to about 1200000000 ticks.
        if (seconds >= 0.0)
        {
            gFakeCounter = int64_t(seconds * 1e9);
        }
        game->GetControl()->ClearFrameInput();
        // The helper does not go through UpdateFrame, so it sets the frame clock itself, before
        // the poll and the translation that follow.
        gFrameClock.CurrentSystemTime = CGameTime::FromTicks(gFakeCounter);
        // The poll has to come before ProcessGameKeys, which translates the key state just read.
        // Swapped, each press would show up one frame late.
        game->PollInput();
        game->ProcessGameKeys(game->CurrentFrameTime);
    }

    CGameFeel m_feel;
    uint8_t m_savedSceneReady = 0;
    std::unique_ptr<InputGame> game;
};

TEST(GameKeyMap, KeyboardCodesReadTheirScanCodesAndNothingElseHasOne)
{
    struct Case
    {
        int32_t code;
        uint8_t scan;
    };
    // Game key codes do not follow the order of the scan codes: code 1 gives 0x1E while code 27
    // gives 0x0B. Values from 0x80 up, such as 0xDB for code 60, need the full unsigned byte.
    const Case cases[] = {{1, 0x1E},  {26, 0x2C}, {27, 0x0B}, {36, 0x0A}, {52, 0x53},  {60, 0xDB}, {61, 0x38},
                          {73, 0x29}, {91, 0x9C}, {93, 0xB7}, {95, 0xC5}, {103, 0xB5}, {104, 0x37}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(GameKeyScanCode(c.code), c.scan) << c.code;
    }
    // Zero is the answer for "no scan code". The samples are the no-key code, 105 just after the
    // last sample that has one, the first mouse button 141, codes up to and past the end of the
    // table, and a negative one.
    for (int32_t code : {0, 105, 137, 141, 159, 160, -1})
    {
        EXPECT_EQ(GameKeyScanCode(code), 0) << code;
    }
}

TEST_F(GameInputTest, EveryKeyboardCodeIsPressedThroughItsScanCodeAndOthersNever)
{
    for (int32_t code = 1; code <= GAME_KEY_LAST_KEYBOARD; ++code)
    {
        // One key at a time is pressed for a frame and released for a frame, so the next code
        // starts with nothing held and its press counts as a first one.
        Key(code, true);
        Frame();
        // Starts at the opposite of the expected value, so a true below proves that the call wrote
        // it.
        bool first = false;
        EXPECT_TRUE(game->GetGameKeyState(code, first)) << code;
        EXPECT_TRUE(first) << code;
        Key(code, false);
        Frame();
        EXPECT_FALSE(game->IsGameKeyPressed(code)) << code;
    }
    // Everything down at once: joypad, pad and the no-key code stay up.
    for (int32_t scan = 0; scan < 256; ++scan)
    {
        // Scan code 0 goes down as well. It is what GameKeyScanCode gives for codes without a key,
        // so those codes must stay up even while that slot reads as pressed.
        game->keyboard.OnKey(uint8_t(scan), 0, true);
    }
    Frame();
    for (int32_t code : {0, 105, 120, 136, 137, 140, 144, 150, 159})
    {
        EXPECT_FALSE(game->IsGameKeyPressed(code)) << code;
    }
    // Codes from scripts outside the table answer up, negative ones included.
    for (int32_t code : {-1, -32768, 160, 255, 65535, 65536 + 1})
    {
        // All scan codes are still down here, so 65536 + 1 would answer pressed if the code were
        // cut to 16 bits and read as key 1. The flag starts at true to show that it is cleared for
        // unknown codes too.
        bool first = true;
        EXPECT_FALSE(game->GetGameKeyState(code, first)) << code;
        EXPECT_FALSE(first) << code;
    }
}

TEST_F(GameInputTest, FirstPressOnlyInTheFirstFrameAndHeldKeysHideAfterAReset)
{
    Key(1, true);
    Frame();
    EXPECT_TRUE(game->IsGameKeyFirstTimePressed(1));
    Frame();
    EXPECT_TRUE(game->IsGameKeyPressed(1));
    EXPECT_FALSE(game->IsGameKeyFirstTimePressed(1)) << "down in two frames: first only in the first";

    // A key that is down during the reset is hidden until it has been seen up. Two more frames are
    // run to show that time alone does not bring it back.
    game->ResetKeyboard(true);
    Frame();
    EXPECT_FALSE(game->IsGameKeyPressed(1)) << "held through the reset";
    Frame();
    EXPECT_FALSE(game->IsGameKeyPressed(1));
    // The release gets a frame of its own before the new press, so that the latch sees the key up
    // and the next press counts as a first one again.
    Key(1, false);
    Frame();
    Key(1, true);
    Frame();
    EXPECT_TRUE(game->IsGameKeyFirstTimePressed(1)) << "released and pressed again";
}

TEST_F(GameInputTest, MouseButtonsAreGameKeys141To143)
{
    const int buttons[] = {0, 1, 2};
    for (int button : buttons)
    {
        // Buttons 0, 1 and 2 answer as codes 141, 142 and 143. The event times keep rising through
        // the loop: button 1 goes down at 6000 and up at 6500.
        game->mouse.OnButton(button, true, 5000 + uint32_t(button) * 1000);
        MouseFrame();
        EXPECT_TRUE(game->IsGameKeyFirstTimePressed(GAME_KEY_MOUSE_FIRST + button)) << button;
        game->mouse.OnButton(button, false, 5500 + uint32_t(button) * 1000);
        MouseFrame();
        EXPECT_FALSE(game->IsGameKeyPressed(GAME_KEY_MOUSE_FIRST + button)) << button;
    }
}

TEST_F(GameInputTest, KeyMonitorReportsGameKeyCodesThenClearsKeys)
{
    std::vector<int32_t> hits;
    // The callback collects the reported codes, so the size of the list also shows whether one
    // press was reported more than once.
    game->Input.MonitorCallback = [&hits](int32_t code) { hits.push_back(code); };
    game->StartMonitorInput("f");
    Key(73, true); // the grave key, scan code 0x29
    Frame();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], 73);
    // The monitor is armed for a single key: the hit switches it off, while the function name
    // stays stored until the next start.
    EXPECT_FALSE(game->Input.MonitorActive);
    EXPECT_EQ(game->Input.MonitorFunction, "f");
    EXPECT_FALSE(game->IsGameKeyPressed(73)) << "keys and latch were cleared";
    // The key is let go before the monitor is armed again, so the second report can come only from
    // the mouse button.
    Key(73, false);
    Frame();

    game->StartMonitorInput("f");
    game->mouse.OnButton(0, true, 9000);
    MouseFrame();
    // MouseFrame runs two frames while the button stays down, yet there is one new report, because
    // the first hit ended the monitoring.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1], 141);
    // Starting again replaces the stored name, so an empty one takes the place of "f".
    game->StartMonitorInput("");
    EXPECT_TRUE(game->Input.MonitorFunction.empty());
}

TEST_F(GameInputTest, AnalogJoystickSettingSwitchesOffMovementKeys)
{
    struct Case
    {
        int32_t analog;
        int32_t key;
        float x;
        float z;
    };
    // Keys 23 and 19 move by -1 and 1 along z, keys 1 and 4 by -1 and 1 along x. At setting 0 all
    // four work. At 1, key 23 gives nothing while key 1 still moves sideways. At 2, the three keys
    // tried give nothing.
    const Case cases[] = {
        {0, 23, 0, -1}, {0, 19, 0, 1}, {0, 1, -1, 0}, {0, 4, 1, 0}, {1, 23, 0, 0},
        {1, 1, -1, 0},  {2, 19, 0, 0}, {2, 1, 0, 0},  {2, 4, 0, 0},
    };
    for (const Case& c : cases)
    {
        m_feel.Analog_joystick = c.analog;
        Key(c.key, true);
        Frame();
        // The move is read before the release frame, because Frame begins by clearing the
        // control's input.
        CVector3 move = game->GetControl()->GetMoveInput();
        EXPECT_EQ(move.x, c.x) << c.analog << " key " << c.key;
        EXPECT_EQ(move.z, c.z) << c.analog << " key " << c.key;
        Key(c.key, false);
        Frame();
        // Leave the double-tap detection idle between cases.
        Frame(double(gFakeCounter) / 1e9 + 10.0);
    }
}

TEST_F(GameInputTest, DoubleTapWithinRollTimeGivesARollOtherKeysInBetweenDoNot)
{
    // The window between two taps of one key, in seconds. Taps at 1.0 and 1.2 lie inside it, taps
    // at 5.0 and 5.5 do not.
    m_feel.Roll_Time = 0.3f;
    // Presses a key at the given time, releases it 0.01 seconds later, and returns the action
    // flags and the roll direction of the press frame. Both are picked up before the release frame
    // clears them, and the release makes the next tap a new first press.
    auto tap = [this](int32_t key, double at)
    {
        Key(key, true);
        Frame(at);
        uint32_t flags = game->GetControl()->GetActionFlags();
        uint32_t direction = game->GetControl()->GetDoubleTapDirection();
        Key(key, false);
        Frame(at + 0.01);
        return std::make_pair(flags, direction);
    };
    auto first = tap(m_feel.Step_left, 1.0);
    EXPECT_EQ(first.first & ACTION_FLAG_DOUBLE_TAP, 0u);
    auto second = tap(m_feel.Step_left, 1.2);
    EXPECT_EQ(second.first & ACTION_FLAG_DOUBLE_TAP, ACTION_FLAG_DOUBLE_TAP);
    // The direction reported for a roll with the Step_left key is 4.
    EXPECT_EQ(second.second, 4u);

    // Too slow.
    tap(m_feel.Step_left, 5.0);
    auto late = tap(m_feel.Step_left, 5.5);
    EXPECT_EQ(late.first & ACTION_FLAG_DOUBLE_TAP, 0u);

    // A different key tapped in between starts no roll of its own; the first key is kept
    // and its second tap still rolls.
    tap(m_feel.Step_left, 10.0);
    tap(m_feel.Move_forward, 10.05);
    // The two Move_forward taps are only 0.05 seconds apart, but Step_left from 10.0 is still the
    // remembered key, so they do not pair up.
    auto other = tap(m_feel.Move_forward, 10.1);
    EXPECT_EQ(other.first & ACTION_FLAG_DOUBLE_TAP, 0u);
    // An empty frame five seconds later lies far outside the window, so the taps so far cannot
    // pair with those from 20.0 on.
    Frame(15.0);
    tap(m_feel.Step_left, 20.0);
    tap(m_feel.Move_forward, 20.05);
    auto kept = tap(m_feel.Step_left, 20.1);
    EXPECT_EQ(kept.first & ACTION_FLAG_DOUBLE_TAP, ACTION_FLAG_DOUBLE_TAP);
    EXPECT_EQ(kept.second, 4u);
}

// Held Action and Pickup keys act again every frame without a player character, or for a
// held weapon marked to repeat (Action not while the character picks a target or
// teleports); otherwise only the first press acts.
TEST_F(GameInputTest, HeldActionAndPickupRepeatByThePlayersWeapon)
{
    m_feel.Action = 6;     // F
    m_feel.Pickup_key = 5; // E
    m_feel.Block = 2;      // B
    CObjectManager manager;
    CObjectManager* const saved = gObjectManager;
    // The player list belongs to the object manager, so the test puts its own in place and can
    // have frames with and without a player. The former one goes back at the end.
    gObjectManager = &manager;
    CBaseCharacterObject player;
    CWeaponTemplate weaponTemplate;
    CWeaponObject weapon;
    weapon.objectTemplate = &weaponTemplate;
    // The weapon case depends on which controller is current. Two of these stand for the modes
    // that stop Action from repeating, and the run controller for one that does not.
    CMovementController selectTarget(&player, MM_SELECTARGET, "SelectTarget");
    CMovementController teleport(&player, MM_TELEPORT, "teleport");
    CMovementController run(&player, MM_RUN, "run");

    struct Case
    {
        const char* name;
        bool hasPlayer;
        bool holdsWeapon;
        int32_t autorepeat;
        CMovementController* controller;
        int32_t key;
        int32_t codes[3];
    };
    // The three codes are the action codes of three successive frames with the key held: 1 for
    // Action, 2 for Pickup, 0 for nothing. Picking a target with a repeating weapon gives 1, 0, 0
    // for Action but still 2, 2, 2 for Pickup.
    const Case cases[] = {
        {"no player, action", false, false, 0, nullptr, 6, {1, 1, 1}},
        {"no player, pickup", false, false, 0, nullptr, 5, {2, 2, 2}},
        {"no weapon, action", true, false, 0, nullptr, 6, {1, 0, 0}},
        {"no weapon, pickup", true, false, 0, nullptr, 5, {2, 0, 0}},
        {"plain weapon, action", true, true, 0, &run, 6, {1, 0, 0}},
        {"plain weapon, pickup", true, true, 0, &run, 5, {2, 0, 0}},
        {"repeating weapon, action", true, true, 1, &run, 6, {1, 1, 1}},
        {"repeating weapon, pickup", true, true, 1, nullptr, 5, {2, 2, 2}},
        {"picking a target, action", true, true, 1, &selectTarget, 6, {1, 0, 0}},
        {"teleporting, action", true, true, 1, &teleport, 6, {1, 0, 0}},
        {"picking a target, pickup", true, true, 1, &selectTarget, 5, {2, 2, 2}},
    };
    for (const Case& c : cases)
    {
        // Emptied before each case, so the player is in the list once at most and is absent where
        // the case has none.
        ClearPlayerCharactersList(manager);
        if (c.hasPlayer)
            AddToPlayerCharactersList(manager, &player);
        player.SetCurrentWeapon(c.holdsWeapon ? &weapon : nullptr);
        weaponTemplate.Autorepeat = c.autorepeat;
        player.CurrentMovementController = c.controller;
        Key(c.key, true);
        for (int frame = 0; frame < 3; ++frame)
        {
            Frame();
            EXPECT_EQ(game->GetControl()->GetActionCode(), c.codes[frame]) << c.name << ", frame " << frame;
        }
        // The release needs its own frame. Without it the next case with the same key would start
        // with a held key instead of a first press.
        Key(c.key, false);
        Frame();
    }

    // Both pressed together: Action acts, the first Pickup press gives code 3; held on
    // without repeating, nothing follows.
    ClearPlayerCharactersList(manager);
    AddToPlayerCharactersList(manager, &player);
    player.SetCurrentWeapon(nullptr);
    player.CurrentMovementController = nullptr;
    Key(6, true);
    Key(5, true);
    Frame();
    EXPECT_EQ(game->GetControl()->GetActionCode(), 3);
    Frame();
    EXPECT_EQ(game->GetControl()->GetActionCode(), 0);
    Key(6, false);
    Key(5, false);
    Frame();

    // Locals are destroyed in reverse order, so the controllers, the weapon and its template go
    // before the player and the manager. The links between them are cut first, so none is left
    // pointing at a destroyed object.
    ClearPlayerCharactersList(manager);
    player.SetCurrentWeapon(nullptr);
    player.CurrentMovementController = nullptr;
    weapon.objectTemplate = nullptr;
    gObjectManager = saved;
}

TEST_F(GameInputTest, JumpBlockAndActionCodesFromFirstPresses)
{
    Key(m_feel.Jump, true);
    Frame();
    // The control gets two things from the jump key: an input that stays on while the key is held,
    // and an action flag that comes with the first press alone.
    EXPECT_TRUE(game->GetControl()->GetJumpInput());
    EXPECT_EQ(game->GetControl()->GetActionFlags() & ACTION_FLAG_JUMP, ACTION_FLAG_JUMP);
    Frame();
    EXPECT_TRUE(game->GetControl()->GetJumpInput()) << "held";
    EXPECT_EQ(game->GetControl()->GetActionFlags() & ACTION_FLAG_JUMP, 0u) << "only the first press jumps";
    Key(m_feel.Jump, false);

    // Block is the right mouse button by default.
    game->mouse.OnButton(1, true, 20000);
    MouseFrame();
    // Right is button 1, game key 142. Its first press gives action code 7, seen in the second of
    // the two frames that MouseFrame runs.
    EXPECT_EQ(game->GetControl()->GetActionCode(), 7);
    game->mouse.OnButton(1, false, 20100);
    MouseFrame();
    EXPECT_EQ(game->GetControl()->GetActionCode(), 0);
}

TEST_F(GameInputTest, KeyMessagesGoToTheConsoleWhileActiveAndAreDroppedWhilePaused)
{
    // The console's counts are static and carry over from other tests, so the checks compare with
    // the values read here.
    int keys = CGameConsole::GetKeysReceived();
    int chars = CGameConsole::GetCharsReceived();
    CGameConsole::SetActive(true);
    game->Run.Paused = true;
    game->OnKeyDown(65);
    game->OnChar('a');
    EXPECT_EQ(CGameConsole::GetKeysReceived(), keys + 1) << "the console takes keys even while paused";
    EXPECT_EQ(CGameConsole::GetCharsReceived(), chars + 1);
    CGameConsole::SetActive(false);
    // The game is still paused at this point, so with the console off the key goes nowhere and the
    // count stands still.
    game->OnKeyDown(65);
    EXPECT_EQ(CGameConsole::GetKeysReceived(), keys + 1);
}

TEST_F(GameInputTest, RefusedMouseLeavesTheGameWithoutOne)
{
    // The refusals need games of their own, because the fixture's game has already opened both
    // devices. A missing mouse is accepted, a missing keyboard makes the initialisation fail.
    InputGame other;
    other.refuseMouse = true;
    other.Init(64, 48);
    EXPECT_TRUE(other.InitDirectInput());
    EXPECT_EQ(other.GetMouse(), nullptr);
    // Nothing is checked afterwards: the poll just has to get through without a mouse device.
    other.PollInput();

    InputGame noKeyboard;
    noKeyboard.refuseKeyboard = true;
    noKeyboard.Init(64, 48);
    EXPECT_FALSE(noKeyboard.InitDirectInput());
}

TEST_F(GameInputTest, ThreeQuickClicksGiveOneDoubleClickOnTheSecond)
{
    CMouseDevice* mouse = game->GetMouse();
    ASSERT_NE(mouse, nullptr);
    // All three clicks are queued before one Update, so the pairing has to work from the times
    // stored with the events, here 100 apart, and not from the moment they are read.
    for (uint32_t t : {10000u, 10100u, 10200u})
    {
        game->mouse.OnButton(0, true, t);
        game->mouse.OnButton(0, false, t + 10);
    }
    game->doubleClicks = 0;
    mouse->Update();
    // Clicks one and two make the pair. A count of 2 here would mean that the second click had
    // been used again together with the third.
    EXPECT_EQ(game->doubleClicks, 1);
    // The third click started a new pair: a fourth soon after completes it.
    game->mouse.OnButton(0, true, 10300);
    mouse->Update();
    EXPECT_EQ(game->doubleClicks, 2);
}

TEST_F(GameInputTest, WheelGivesOneStepAFrame)
{
    // A wheel notch is 120, so 240 is two notches in one Update, and the result is still a single
    // step of 1.0.
    game->mouse.OnWheel(240, 100);
    game->GetMouse()->Update();
    EXPECT_EQ(game->MouseWheel, 1.0f);
    EXPECT_EQ(game->GetControl()->GetMouseWheelValue(), 1.0f);
    // Cleared by hand, so the zero checked below shows that the second Update added nothing.
    game->MouseWheel = 0.0f;
    game->mouse.OnWheel(-60, 200);
    game->GetMouse()->Update();
    EXPECT_EQ(game->MouseWheel, 0.0f) << "half a notch is no step";
}

TEST_F(GameInputTest, CursorStopsAtTheEdgeWhileTheMotionKeepsItsAmount)
{
    CMouseDevice* mouse = game->GetMouse();
    // The frames run by SetUp may already have left reports in the lists, and the checks below
    // read index 0.
    game->moves.clear();
    game->motions.clear();
    // From any point of a 640 by 480 screen this passes the right and the top edge. The position
    // is held at 640 and 0, with the full width allowed, while the motion is reported uncut.
    game->mouse.OnMotion(1000, -900, 500);
    mouse->Update();
    ASSERT_EQ(game->moves.size(), 1u);
    EXPECT_EQ(game->moves[0].x, 640.0f);
    EXPECT_EQ(game->moves[0].y, 0.0f);
    EXPECT_EQ(game->motions[0].x, 1000.0f);
    EXPECT_EQ(game->motions[0].y, -900.0f);
}

TEST_F(GameInputTest, LostMouseRecentresAndReadsAgainOverflowIsSuccess)
{
    CMouseDevice* mouse = game->GetMouse();
    // Away from the centre, so that an unwanted recentring after the overflow would show.
    mouse->SetCursorPosition(10.0f, 20.0f, false);
    // Queues 20 presses and 20 releases without reading any, more than the device's buffer takes.
    for (uint32_t i = 0; i < 40; ++i)
    {
        game->mouse.OnButton(2, (i % 2) == 0, 30000 + i);
    }
    EXPECT_TRUE(mouse->Update());
    EXPECT_EQ(mouse->GetCursorPosition().x, 10.0f) << "an overflow is no failure";
    EXPECT_EQ(mouse->GetCursorPosition().y, 20.0f);

    // With the device lost, Update acquires it again, puts the cursor at half of 640 by 480, and
    // still reports success.
    game->mouse.Unacquire();
    EXPECT_TRUE(mouse->Update());
    EXPECT_EQ(mouse->GetCursorPosition().x, 320.0f);
    EXPECT_EQ(mouse->GetCursorPosition().y, 240.0f);
    EXPECT_TRUE(game->mouse.IsAcquired()) << "taken back";
}

TEST_F(GameInputTest, EqualLimitsGiveFactorZeroNotNaN)
{
    // The arguments are value, lower and upper limit. An empty or reversed range gives 0 instead
    // of dividing by zero or by a negative width. Otherwise the value is placed in the range, 2 in
    // 0 to 4 being 0.5, and 9 is held at 1.
    EXPECT_EQ(CMouseDevice::RangeFactor(5.0f, 3.0f, 3.0f), 0.0f);
    EXPECT_EQ(CMouseDevice::RangeFactor(5.0f, 4.0f, 3.0f), 0.0f);
    EXPECT_EQ(CMouseDevice::RangeFactor(2.0f, 0.0f, 4.0f), 0.5f);
    EXPECT_EQ(CMouseDevice::RangeFactor(9.0f, 0.0f, 4.0f), 1.0f);

    CGlobalFeel globals;
    // Both pairs of limits are equal, so both ranges have no width. A NaN from either would stay
    // in the cursor position, since whatever is added to NaN is NaN again.
    globals.Mouse_cursor_min_speed = 100.0f;
    globals.Mouse_cursor_max_speed = 100.0f;
    globals.Mouse_sensitivity_min = 50.0f;
    globals.Mouse_sensitivity_max = 50.0f;
    gEngineGlobals.GlobalFeel = &globals;
    CMouseDevice* mouse = game->GetMouse();
    mouse->SetCursorPosition(100.0f, 100.0f, false);
    game->mouse.OnMotion(10, 10, 1000);
    mouse->Update();
    game->mouse.OnMotion(10, 10, 1100);
    mouse->Update();
    EXPECT_TRUE(std::isfinite(mouse->GetCursorPosition().x));
    EXPECT_TRUE(std::isfinite(mouse->GetCursorPosition().y));
    // A factor of zero must not freeze the cursor: it still moves with the mouse.
    EXPECT_GT(mouse->GetCursorPosition().x, 100.0f);
}

// A screen that takes what the test tells it to and counts what reaches it.
class TakingScreen : public CLEUserInterfaceScreen
{
public:
    bool OnProcessInput() override { return takesKeys; }
    bool IsStandardInputDisabled() override { return disablesInput; }
    bool OnMouseMove(uint32_t, const CVector2&, const CVector2&) override
    {
        // Counted before the answer, so motions the screen lets through are counted too.
        ++moves;
        return takesMotion;
    }
    bool OnChar(uint32_t) override
    {
        // Characters and left clicks are taken whatever the flags below say.
        ++chars;
        return true;
    }
    bool OnLButtonDown(uint32_t, const CVector2&) override
    {
        ++leftDowns;
        return true;
    }
    bool takesKeys = false;
    bool disablesInput = false;
    bool takesMotion = false;
    int moves = 0;
    int chars = 0;
    int leftDowns = 0;
};

TEST_F(GameInputTest, TheScreenIsAskedFirstAndWhatItTakesNeverReachesTheCamera)
{
    TakingScreen screen;
    // The game only borrows the screen. It is unset at the end because the fixture's game outlives
    // this local object.
    game->CurrentScreen = &screen;
    struct Case
    {
        bool takesKeys;
        bool disablesInput;
        bool takesMotion;
        bool jump;
        bool rotation;
    };
    // The first three flags set up the screen, the last two say what still reaches the control.
    // Taking keys stops the jump but not the camera. Disabling standard input or taking the motion
    // stops the camera but not the jump.
    const Case cases[] = {
        {false, false, false, true, true},
        {true, false, false, false, true},
        {false, true, false, true, false},
        {false, false, true, true, false},
    };
    for (const Case& c : cases)
    {
        screen.takesKeys = c.takesKeys;
        screen.disablesInput = c.disablesInput;
        screen.takesMotion = c.takesMotion;
        Key(m_feel.Jump, true);
        Frame();
        EXPECT_EQ(game->GetControl()->GetJumpInput(), c.jump) << c.takesKeys;
        Key(m_feel.Jump, false);
        Frame();

        const int moves = screen.moves;
        // Empties the control first, so any yaw or pitch step found below comes from this one
        // motion.
        game->GetControl()->ClearFrameInput();
        game->OnMouseMove(0, CVector2(10.0f, 10.0f), CVector2(4.0f, 2.0f));
        EXPECT_EQ(screen.moves, moves + 1) << "the screen hears every motion";
        const bool turned =
            game->GetControl()->GetMouseYawStep() != 0.0f || game->GetControl()->GetMousePitchStep() != 0.0f;
        EXPECT_EQ(turned, c.rotation) << c.disablesInput << c.takesMotion;
    }

    game->OnChar('x');
    EXPECT_EQ(screen.chars, 1);
    game->OnLeftButtonDown(0, CVector2(1.0f, 1.0f));
    EXPECT_EQ(screen.leftDowns, 1);
    // The button is recorded as down even though the screen took the click.
    EXPECT_EQ(game->Input.MouseButtonRecord[0], 1);
    game->CurrentScreen = nullptr;
}

// The player character's template forbids jumps ("can_jump") and rolls ("can_roll"); the
// jump input itself still reaches the control.
TEST_F(GameInputTest, ThePlayersTemplateAllowsJumpsAndRolls)
{
    m_feel.Roll_Time = 0.3f;
    CObjectManager manager;
    CObjectManager* const saved = gObjectManager;
    gObjectManager = &manager;
    CBaseCharacterTemplate limits;
    CBaseCharacterObject player;
    // The player borrows the template, so changing the limits inside the loop takes effect without
    // building a new player.
    player.objectTemplate = &limits;
    AddToPlayerCharactersList(manager, &player);

    struct Case
    {
        int32_t canJump;
        int32_t canRoll;
    };
    const Case cases[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    // Each case takes its times from here: the jump at 1.0, the taps at 1.1 and 1.2, which is well
    // inside the roll time of 0.3. Ten seconds are added after each case, so taps from different
    // cases cannot pair.
    double at = 1.0;
    for (const Case& c : cases)
    {
        limits.can_jump = c.canJump;
        limits.can_roll = c.canRoll;
        Key(m_feel.Jump, true);
        Frame(at);
        EXPECT_TRUE(game->GetControl()->GetJumpInput());
        EXPECT_EQ((game->GetControl()->GetActionFlags() & ACTION_FLAG_JUMP) != 0, c.canJump != 0)
            << c.canJump;
        Key(m_feel.Jump, false);
        Frame(at + 0.01);
        // Frame clears the flags each time and the roll comes with the second tap, so the flags of
        // both press frames are gathered.
        uint32_t flags = 0;
        for (double tap : {0.1, 0.2})
        {
            Key(m_feel.Step_left, true);
            Frame(at + tap);
            flags |= game->GetControl()->GetActionFlags();
            Key(m_feel.Step_left, false);
            Frame(at + tap + 0.01);
        }
        EXPECT_EQ((flags & ACTION_FLAG_DOUBLE_TAP) != 0, c.canRoll != 0) << c.canRoll;
        at += 10.0;
    }

    // The manager is destroyed after the player, so the player leaves its list first.
    ClearPlayerCharactersList(manager);
    player.objectTemplate = nullptr;
    gObjectManager = saved;
}
} // namespace
