// The game object's input: game keys with their latch, the per-frame poll with the key
// monitor, the translation of game keys into player-control input, key and character
// routing, and the mouse device's reports.
#include "characters/BaseCharacterObject.h"
#include "characters/PlayerInputHost.h"
#include "characters/WeaponObject.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GameTime.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "game/CameraSettings.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "game/GameControlCameraMath.h"
#include "game/MouseDevice.h"
#include "mesh/BaseCharacterTemplate.h"
#include "mesh/WeaponTemplate.h"
#include "movement/MovementController.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/SceneLoader.h"
#include "script/LuaSystem.h"
#include "ui/GameConsole.h"
#include "ui/UserInterfaceScreen.h"
#include "ui/WindowManager.h"

#include <cstdio>
#include <cstring>

namespace
{
using namespace platform;

// Scan code of each keyboard game key, in code order from 1.
constexpr uint8_t kScanCodes[GAME_KEY_LAST_KEYBOARD + 1] = {0,
                                                            DIK_A,
                                                            DIK_B,
                                                            DIK_C,
                                                            DIK_D,
                                                            DIK_E,
                                                            DIK_F,
                                                            DIK_G,
                                                            DIK_H,
                                                            DIK_I,
                                                            DIK_J,
                                                            DIK_K,
                                                            DIK_L,
                                                            DIK_M,
                                                            DIK_N,
                                                            DIK_O,
                                                            DIK_P,
                                                            DIK_Q,
                                                            DIK_R,
                                                            DIK_S,
                                                            DIK_T,
                                                            DIK_U,
                                                            DIK_V,
                                                            DIK_W,
                                                            DIK_X,
                                                            DIK_Y,
                                                            DIK_Z,
                                                            DIK_0,
                                                            DIK_1,
                                                            DIK_2,
                                                            DIK_3,
                                                            DIK_4,
                                                            DIK_5,
                                                            DIK_6,
                                                            DIK_7,
                                                            DIK_8,
                                                            DIK_9,
                                                            DIK_LEFT,
                                                            DIK_RIGHT,
                                                            DIK_UP,
                                                            DIK_DOWN,
                                                            DIK_SPACE,
                                                            DIK_NUMPAD0,
                                                            DIK_NUMPAD1,
                                                            DIK_NUMPAD2,
                                                            DIK_NUMPAD3,
                                                            DIK_NUMPAD4,
                                                            DIK_NUMPAD5,
                                                            DIK_NUMPAD6,
                                                            DIK_NUMPAD7,
                                                            DIK_NUMPAD8,
                                                            DIK_NUMPAD9,
                                                            DIK_DECIMAL,
                                                            DIK_LSHIFT,
                                                            DIK_COMMA,
                                                            DIK_PERIOD,
                                                            DIK_SLASH,
                                                            DIK_RSHIFT,
                                                            DIK_BACKSLASH,
                                                            DIK_LCONTROL,
                                                            DIK_LWIN,
                                                            DIK_LMENU,
                                                            DIK_RMENU,
                                                            DIK_RWIN,
                                                            DIK_APPS,
                                                            DIK_RCONTROL,
                                                            DIK_TAB,
                                                            DIK_LBRACKET,
                                                            DIK_RBRACKET,
                                                            DIK_RETURN,
                                                            DIK_CAPITAL,
                                                            DIK_SEMICOLON,
                                                            DIK_APOSTROPHE,
                                                            DIK_GRAVE,
                                                            DIK_MINUS,
                                                            DIK_EQUALS,
                                                            DIK_BACK,
                                                            DIK_F1,
                                                            DIK_F2,
                                                            DIK_F3,
                                                            DIK_F4,
                                                            DIK_F5,
                                                            DIK_F6,
                                                            DIK_F7,
                                                            DIK_F8,
                                                            DIK_F9,
                                                            DIK_F10,
                                                            DIK_F11,
                                                            DIK_F12,
                                                            DIK_SUBTRACT,
                                                            DIK_ADD,
                                                            DIK_NUMPADENTER,
                                                            DIK_ESCAPE,
                                                            DIK_SYSRQ,
                                                            DIK_SCROLL,
                                                            DIK_PAUSE,
                                                            DIK_INSERT,
                                                            DIK_HOME,
                                                            DIK_PRIOR,
                                                            DIK_DELETE,
                                                            DIK_END,
                                                            DIK_NEXT,
                                                            DIK_NUMLOCK,
                                                            DIK_DIVIDE,
                                                            DIK_MULTIPLY};

// Callers subtract GAME_KEY_MOUSE_FIRST from the code to index the mouse button arrays, so this
// range test has to come before the subtraction.
bool IsMouseKey(int32_t code)
{
    return code >= GAME_KEY_MOUSE_FIRST && code <= GAME_KEY_MOUSE_LAST;
}

// Whether the weapon the character holds is marked to act again while its key is held.
bool HeldWeaponRepeats(const CBaseCharacterObject& player)
{
    const CWeaponObject* weapon = player.GetCurrentWeapon();
    // Empty hands and a weapon without a template both end up as a null template, which counts as
    // not repeating.
    const CWeaponTemplate* weaponTemplate = weapon ? weapon->GetWeaponTemplate() : nullptr;
    return weaponTemplate != nullptr && weaponTemplate->Autorepeat != 0;
}

// A held Action repeats without a player character; with one only for a repeating
// weapon, and never while the character picks a target or teleports.
bool ActionRepeats(const CBaseCharacterObject* player)
{
    if (player == nullptr)
        return true;
    // These modes are tested ahead of the weapon, so even a weapon with Autorepeat set acts only
    // on a fresh press while one of them is on.
    if (player->TestMovementCtrl(MM_SELECTARGET) || player->TestMovementCtrl(MM_TELEPORT))
        return false;
    return HeldWeaponRepeats(*player);
}

// The template of the object manager's player character, when it is a character template.
const CBaseCharacterTemplate* PlayerCharacterTemplate()
{
    // A missing object manager, a missing player and a template of another class all give null;
    // ProcessGameKeys then leaves jumps and rolls allowed.
    const CBaseObject* player = gObjectManager ? gObjectManager->GetFirstPlayerCharacter() : nullptr;
    return player ? dynamic_cast<const CBaseCharacterTemplate*>(player->GetTemplate()) : nullptr;
}
} // namespace

// Code 1 gives DIK_A and code 27 gives DIK_0. Mouse keys and numbers outside the keyboard range
// give 0, the same value as the table's unused first slot.
uint8_t GameKeyScanCode(int32_t code)
{
    return code >= 1 && code <= GAME_KEY_LAST_KEYBOARD ? kScanCodes[code] : 0;
}

// Returns whether the key is down in the latest poll, while firstTime tells whether it was up in
// the poll before. A key that is up in both polls returns false with firstTime true, so a caller
// looking for a fresh press must test both. A key whose latch is 0 reads as up even while it is
// physically held.
bool CGame::GetGameKeyState(int32_t code, bool& firstTime) const
{
    // Set before the range test so that a refused code also leaves the caller a defined value.
    firstTime = false;
    // Scripts and settings hand in any number; only real game keys index the latch.
    if (code <= 0 || code >= GAME_KEY_COUNT || Input.GameKeyLatch[code] == 0)
    {
        return false;
    }
    if (code <= GAME_KEY_LAST_KEYBOARD)
    {
        // The code is known to be at least 1 here, so the lookup never uses the table's empty
        // first slot.
        uint8_t key = kScanCodes[code];
        firstTime = (Input.PrevKeyState[key] & kKeyDownBit) == 0;
        return (Input.KeyState[key] & kKeyDownBit) != 0;
    }
    if (IsMouseKey(code))
    {
        // The first mouse code becomes button 0, the left one, matching the slots that the button
        // handlers fill in MouseButtonRecord.
        int button = code - GAME_KEY_MOUSE_FIRST;
        firstTime = Input.PrevMouseButtons[button] == 0;
        return Input.MouseButtons[button] != 0;
    }
    return false;
}

bool CGame::IsGameKeyPressed(int32_t code) const
{
    bool firstTime = false;
    return GetGameKeyState(code, firstTime);
}

// The return value has to be tested along with firstTime, because firstTime is also true for a key
// that is simply not in use.
bool CGame::IsGameKeyFirstTimePressed(int32_t code) const
{
    bool firstTime = false;
    return GetGameKeyState(code, firstTime) && firstTime;
}

// Translates a weapon key into the game key bound to it in the settings, looked up at every call
// so that a changed binding counts at once. The answer is the held state, not the moment of the
// press, and it obeys the latch: after ResetKeyboard a key still held reads as up until it has
// been released. Without settings no weapon key is down.
bool CGame::IsWeaponKeyDown(int32_t weaponKey) const
{
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    if (feel == nullptr)
        return false;
    // The fire keys are the keys that give the weapon actions their action codes 1 and 2
    // (ProcessGameKeys): primary fire is Action, secondary fire Pickup_key. The Game
    // settings have no throw key of their own; the scripts start a throw on the player's
    // press, and it is held with the primary fire key, which is the throw key as well.
    switch (weaponKey)
    {
    case WEAPON_KEY_PRIMARY_FIRE:
    case WEAPON_KEY_THROW:
        return IsGameKeyPressed(feel->Action);
    case WEAPON_KEY_SECONDARY_FIRE:
        return IsGameKeyPressed(feel->Pickup_key);
    // The telekinesis' second key is the Game settings' second action key; life is
    // drained while the first action key is held.
    case WEAPON_KEY_SECOND_ACTION:
        return IsGameKeyPressed(feel->SecondAction_key);
    case WEAPON_KEY_TAKE_HEALTH:
        return IsGameKeyPressed(feel->FirstAction_key);
    default:
        return false;
    }
}

// Takes the frame's snapshot of the mouse buttons and the keyboard, keeping the one before it so
// that GetGameKeyState can tell a new press from a held key. It then toggles the console and, when
// the key monitor is on, reports one newly pressed key. Mouse buttons come from the record that
// the window's button handlers keep between polls.
void CGame::PollInput()
{
    // The old state must be saved before the new one is copied in. In the other order both arrays
    // would be equal and no button would ever count as newly pressed.
    std::memcpy(Input.PrevMouseButtons, Input.MouseButtons, sizeof(Input.MouseButtons));
    std::memcpy(Input.MouseButtons, Input.MouseButtonRecord, sizeof(Input.MouseButtons));

    if (Input.KeyboardPresent && Input.KeyboardSource != nullptr)
    {
        std::memcpy(Input.PrevKeyState, Input.KeyState, sizeof(Input.KeyState));
        // Cleared up front so that a failed Acquire leaves every key up instead of repeating the
        // last frame's keys.
        std::memset(Input.KeyState, 0, sizeof(Input.KeyState));
        // Without the focus the keyboard cannot be taken: no key is down this frame.
        if (Input.KeyboardSource->Acquire())
        {
            Input.KeyboardSource->GetState(Input.KeyState);
        }
        // The raw key states are used here, not the latch, so the console key also works right
        // after a keyboard reset. Comparing with the previous poll gives one toggle per press,
        // however long the key is held.
        if (Display.ConsoleKeyEnabled && (Input.KeyState[DIK_GRAVE] & kKeyDownBit) &&
            !(Input.PrevKeyState[DIK_GRAVE] & kKeyDownBit))
        {
            gWindowManager.GetConsole().Toggle();
        }
    }
    if (Mouse)
    {
        Mouse->Update();
    }

    if (!Input.MonitorActive)
    {
        return;
    }
    // -1 stands for no key found, since codes start at 0.
    int32_t hit = -1;
    // The scan goes upwards and stops at the first match, so of several keys pressed in the same
    // poll the lowest code is reported. Code 0 takes part but GetGameKeyState refuses it, so it is
    // never a hit.
    for (int32_t code = 0; code < GAME_KEY_COUNT; ++code)
    {
        bool firstTime = false;
        if (GetGameKeyState(code, firstTime) && firstTime)
        {
            hit = code;
            break;
        }
    }
    if (hit < 0)
    {
        return;
    }
    // The callback and the script function are independent: when both are set, both are told, the
    // callback first.
    if (Input.MonitorCallback)
    {
        Input.MonitorCallback(hit);
    }
    if (!Input.MonitorFunction.empty())
    {
        char text[512];
        // With the function name OnKey and code 1 the script run is "OnKey(1)". The buffer bounds
        // the whole text, name and number together.
        std::snprintf(text, sizeof(text), "%s(%d)", Input.MonitorFunction.c_str(), int(hit));
        gLua.DoString(text);
    }
    // With the snapshots and the latch empty, the reported key is not also taken as a game command
    // later in this frame: GetGameKeyState finds no key down until the next poll.
    std::memset(Input.PrevKeyState, 0, sizeof(Input.PrevKeyState));
    std::memset(Input.KeyState, 0, sizeof(Input.KeyState));
    std::memset(Input.GameKeyLatch, 0, sizeof(Input.GameKeyLatch));
    std::memset(Input.MouseButtons, 0, sizeof(Input.MouseButtons));
    std::memset(Input.PrevMouseButtons, 0, sizeof(Input.PrevMouseButtons));
    // Each StartMonitorInput yields one report. The monitor goes off only after the callback and
    // the script have run, so a request for the next key has to be made after this poll, not from
    // inside them.
    Input.MonitorActive = false;
}

// Arms the monitor for the next newly pressed key that PollInput finds. A null name becomes an
// empty one, which skips the script call and leaves only the callback to be told.
void CGame::StartMonitorInput(const char* name)
{
    Input.MonitorActive = true;
    Input.MonitorFunction = name != nullptr ? name : "";
}

// Makes held keys stop counting until they are let go. The keyboard snapshot stays as it is and
// only the latch is cleared: a key held across this call still shows as down in KeyState, but
// GetGameKeyState ignores it until ProcessGameKeys has seen it up. PlayCutscene relies on this
// when it takes over from the game.
void CGame::ResetKeyboard(bool resetMouse)
{
    ConsolePrint("%s", "Reseting keyboard");
    std::memset(Input.GameKeyLatch, 0, sizeof(Input.GameKeyLatch));
    // The flag decides only about the mouse device; the button arrays below are cleared either
    // way.
    if (Mouse && resetMouse)
    {
        Mouse->Reset();
    }
    std::memset(Input.MouseButtons, 0, sizeof(Input.MouseButtons));
    std::memset(Input.PrevMouseButtons, 0, sizeof(Input.PrevMouseButtons));
    // The record has to go too, or the next PollInput would copy a held button straight back into
    // MouseButtons.
    std::memset(Input.MouseButtonRecord, 0, sizeof(Input.MouseButtonRecord));
}

// Turns the snapshot taken by PollInput into input for the player control. The latch is refreshed
// first, then the screenshot script or the current screen gets its turn, and only if no screen
// took the keys do camera, movement, jump, roll and action follow. Control must exist, as it is
// used without a test.
void CGame::ProcessGameKeys(const CGameTime&)
{
    // A key counts again once it has been seen up since the last reset.
    for (int32_t code = 0; code < GAME_KEY_COUNT; ++code)
    {
        // Once set, a latch stays set until a reset clears it, so there is nothing left to check
        // for this key.
        if (Input.GameKeyLatch[code] != 0)
        {
            continue;
        }
        if (code <= GAME_KEY_LAST_KEYBOARD)
        {
            if ((Input.KeyState[kScanCodes[code]] & kKeyDownBit) == 0)
                Input.GameKeyLatch[code] = 1;
        }
        else if (IsMouseKey(code) && Input.MouseButtons[code - GAME_KEY_MOUSE_FIRST] == 0)
        {
            Input.GameKeyLatch[code] = 1;
        }
    }

    bool uiTakesKeys = false;
    // With the screenshot camera on, the current screen is not asked at all and so cannot take the
    // keys away; the game keys below are still processed.
    if (Control->IsScreenShotCamera())
    {
        gLua.DoString("ScreenShotsProcessInput()");
    }
    else if (CurrentScreen != nullptr && CurrentScreen->OnProcessInput())
    {
        uiTakesKeys = true;
    }
    // A wheel step lasts for one pass: the script or screen above could still read it, and
    // clearing it any earlier would hide it from them.
    MouseWheel = 0.0f;
    // The player character's template may forbid jumps and rolls.
    bool allowJump = true;
    bool allowRoll = true;
    if (const CBaseCharacterTemplate* limits = PlayerCharacterTemplate())
    {
        allowJump = limits->can_jump != 0;
        allowRoll = limits->can_roll != 0;
    }
    if (uiTakesKeys)
    {
        // The latch has already been refreshed, so keys released while a screen takes the input
        // count again as soon as it stops doing so.
        return;
    }
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    if (feel == nullptr)
    {
        return;
    }

    bool first = false;
    // The mode follows the camera key each time this point is reached, so letting the key go ends
    // it and the camera keys below stop turning the view.
    Control->SetMouseLookMode(IsGameKeyPressed(feel->Camera_key));
    if (Control->IsMouseLookMode())
    {
        // Scaling by the frame's time keeps the turning speed independent of the frame rate: a
        // frame time of 0.02 and a sensitivity of 2 give a step of 0.04. Opposite keys are tested
        // separately, so holding both sends a step and its negative.
        float step = gFrameClock.CurrentFrameElapsedTime * feel->Camera_keys_sensitivity;
        if (IsGameKeyPressed(feel->Camera_up))
            Control->AddKeyCameraRotation(step, 0.0f);
        if (IsGameKeyPressed(feel->Camera_down))
            Control->AddKeyCameraRotation(-step, 0.0f);
        if (IsGameKeyPressed(feel->Camera_left))
            Control->AddKeyCameraRotation(0.0f, step);
        if (IsGameKeyPressed(feel->Camera_right))
            Control->AddKeyCameraRotation(0.0f, -step);
    }

    int32_t mode = Control->GetCameraMode();
    // In other camera modes the gear and movement keys are not passed on, while jump, double tap
    // and action keys below still are.
    if (mode == CAMERA_MODE_FPS || mode == CAMERA_MODE_FREE || mode == CAMERA_MODE_VEHICLE ||
        mode == CAMERA_MODE_SCREENSHOT)
    {
        // The fresh-press test gives one gear per press instead of one per frame. Gear up wins
        // when both keys go down in the same frame.
        if (GetGameKeyState(feel->Gear_up_key, first) && first)
            Control->ShiftVehicleGear(1);
        else if (GetGameKeyState(feel->Gear_down_key, first) && first)
            Control->ShiftVehicleGear(-1);
        // Analog_joystick decides which axes the keys drive: 0 leaves them both, 2 takes both
        // away, and another value such as 1 leaves only the sideways steps.
        if (feel->Analog_joystick == 0)
        {
            // Forward is negative on the second axis. Opposite keys do not cancel each other here:
            // forward wins over backward, and left over right.
            if (IsGameKeyPressed(feel->Move_forward))
                Control->AddMoveInput(0.0f, -1.0f);
            else if (IsGameKeyPressed(feel->Move_backward))
                Control->AddMoveInput(0.0f, 1.0f);
        }
        if (feel->Analog_joystick != 2)
        {
            if (IsGameKeyPressed(feel->Step_left))
                Control->AddMoveInput(-1.0f, 0.0f);
            else if (IsGameKeyPressed(feel->Step_right))
                Control->AddMoveInput(1.0f, 0.0f);
        }
    }

    bool jumpPressed = GetGameKeyState(feel->Jump, first);
    // Kept in its own variable because the calls below overwrite first before the jump flag is
    // decided.
    bool jumpFirst = jumpPressed && first;
    Control->SetJumpInput(jumpPressed);

    // Double tap of a movement key, timed in real time so that a slowed game clock does
    // not stretch it.
    const struct
    {
        // The direction's bits can be combined: forward and left held together give 1 | 4 = 5.
        int32_t code;
        uint32_t bit;
    } directions[] = {
        {feel->Move_forward, 1}, {feel->Move_backward, 2}, {feel->Step_left, 4}, {feel->Step_right, 8}};
    uint32_t bits = 0;
    int32_t tapped = -1;
    for (const auto& direction : directions)
    {
        bool pressed = GetGameKeyState(direction.code, first);
        // When two movement keys go down in the same frame, the later one in the table is taken as
        // the tap.
        if (pressed && first)
            tapped = direction.code;
        if (pressed)
            bits |= direction.bit;
    }
    if (tapped >= 0)
    {
        // RollState 0 waits for a first tap, 1 has seen it and waits for the same key again, and 2
        // has both taps. The time runs from the first tap.
        if (Input.RollState == 0)
        {
            Input.RollStart = gFrameClock.CurrentSystemTime;
            Input.RollState = 1;
            Input.RollKey = tapped;
        }
        else if (Input.RollState == 1 && tapped == Input.RollKey)
        {
            Input.RollState = 2;
        }
        // Another key tapped in between starts no roll of its own: the first key and its
        // time stay.
    }
    if (allowRoll && Input.RollState != 0)
    {
        // Roll_Time is converted into counter ticks: 0.3 with a frequency of 10,000,000 puts the
        // limit 3,000,000 ticks after the first tap.
        int64_t limit = Input.RollStart.GetTicks() + int64_t(double(feel->Roll_Time) * gCounterFrequency);
        int64_t now = gFrameClock.CurrentSystemTime.GetTicks();
        if (limit > now && Input.RollState == 2)
        {
            Control->AddActionFlags(ACTION_FLAG_DOUBLE_TAP);
            // The direction holds every movement key down in this frame, not just the tapped one,
            // so a double tap of forward with left held rolls with 5. Going back to state 0 makes
            // the next roll need two new taps.
            Control->SetDoubleTapDirection(bits);
            Input.RollState = 0;
        }
        // Once the limit has passed the first tap is forgotten, and the next tap starts a new
        // wait.
        if (limit < now)
        {
            Input.RollState = 0;
        }
    }

    // A held jump key reaches the control through SetJumpInput whatever the template says; the
    // jump flag needs a fresh press and a template that allows it.
    if (allowJump && jumpFirst)
        Control->AddActionFlags(ACTION_FLAG_JUMP);
    if (IsGameKeyPressed(feel->Cover_action_key))
        Control->AddActionFlags(ACTION_FLAG_COVER);

    // A held Action or Pickup acts again every frame only where that makes sense:
    // without a player character, or for a weapon marked to repeat.
    const CBaseCharacterObject* player = gamecamera::PlayerCharacter();
    // Remembers whether Action took effect in this frame, which decides below what the pickup key
    // means.
    bool acted = false;
    // Block is looked at first, so when it is pressed in the same frame as Action, Action is
    // dropped. A Block key that is merely held does not stand in the way of Action.
    if (GetGameKeyState(feel->Block, first) && first)
    {
        Control->SetActionCode(ACTION_BLOCK);
    }
    else if (GetGameKeyState(feel->Action, first) && (first || ActionRepeats(player)))
    {
        Control->SetActionCode(ACTION_ACTION);
        acted = true;
    }
    const bool pickupPressed = GetGameKeyState(feel->Pickup_key, first);
    // On its own the pickup key gives the second action. Pressed freshly while Action takes
    // effect, it gives the pickup instead. With Action held, a repeating weapon therefore leads to
    // ACTION_PICKUP, whereas a weapon that does not repeat leaves acted false and leads to
    // ACTION_SECONDACTION.
    if (pickupPressed && !acted && (first || player == nullptr || HeldWeaponRepeats(*player)))
        Control->SetActionCode(ACTION_SECONDACTION);
    else if (pickupPressed && acted && first)
        Control->SetActionCode(ACTION_PICKUP);
    // Comes last, so a fresh press of Reload is the final action code handed to the control in
    // this frame.
    if (GetGameKeyState(feel->Reload_key, first) && first)
        Control->SetActionCode(ACTION_RELOAD);
}

// Gives the key to one receiver. The open console comes before the pause test, so it can be typed
// into while the game is paused; otherwise a pause or a screen that disables standard input stops
// the key.
void CGame::OnKeyDown(uint32_t virtualKey)
{
    if (Run.StartRequested)
        return;
    if (CGameConsole::IsActive())
    {
        gWindowManager.GetConsole().OnKeyDown(virtualKey);
        return;
    }
    if (Run.Paused)
        return;
    if (CurrentScreen != nullptr && CurrentScreen->IsStandardInputDisabled())
        return;
    gWindowManager.ForwardKeyDown(virtualKey);
}

// Unlike a key, a character goes to both the windows and the current screen, and neither a pause
// nor disabled standard input holds it back. Only the open console keeps it to itself.
void CGame::OnChar(uint32_t character)
{
    if (Run.StartRequested)
        return;
    if (CGameConsole::IsActive())
    {
        gWindowManager.GetConsole().OnChar(character);
        return;
    }
    gWindowManager.ForwardChar(character);
    if (CurrentScreen != nullptr)
        CurrentScreen->OnChar(character);
}

void CGame::OnLeftButtonDown(uint32_t flags, const CVector2& position)
{
    if (Run.StartRequested)
        return;
    // The press is recorded even when no scene is ready for the screen to hear of it. PollInput
    // turns the record into the frame's button state.
    Input.MouseButtonRecord[0] = 1;
    if (gSceneReady != 0 && CurrentScreen != nullptr)
        CurrentScreen->OnLButtonDown(flags, position);
}

void CGame::OnLeftDoubleClick(uint32_t flags, const CVector2& position)
{
    if (Run.StartRequested)
        return;
    // Windows sends a double click in place of the second button-down message, so without this
    // line the second press of a quick pair would never reach the game keys.
    Input.MouseButtonRecord[0] = 1;
    if (gSceneReady != 0 && CurrentScreen != nullptr)
        CurrentScreen->OnLDblClick(flags, position);
}

void CGame::OnLeftButtonUp(uint32_t flags, const CVector2& position)
{
    if (Run.StartRequested)
        return;
    // Clearing the record is what ends a held button, since PollInput merely copies it.
    Input.MouseButtonRecord[0] = 0;
    if (gSceneReady != 0 && CurrentScreen != nullptr)
        CurrentScreen->OnLButtonUp(flags, position);
}

void CGame::OnRightButtonDown(uint32_t flags, const CVector2& position)
{
    if (Run.StartRequested)
        return;
    // Slot 1 is the right button, next to 0 for the left and 2 for the middle one.
    Input.MouseButtonRecord[1] = 1;
    if (gSceneReady != 0 && CurrentScreen != nullptr)
        CurrentScreen->OnRButtonDown(flags, position);
}

void CGame::OnRightButtonUp(uint32_t flags, const CVector2& position)
{
    if (Run.StartRequested)
        return;
    Input.MouseButtonRecord[1] = 0;
    if (gSceneReady != 0 && CurrentScreen != nullptr)
        CurrentScreen->OnRButtonUp(flags, position);
}

// The middle button works only as a game key through the record; the current screen is not told of
// it.
void CGame::OnMiddleButtonDown(uint32_t, const CVector2&)
{
    if (!Run.StartRequested)
        Input.MouseButtonRecord[2] = 1;
}

void CGame::OnMiddleButtonUp(uint32_t, const CVector2&)
{
    if (!Run.StartRequested)
        Input.MouseButtonRecord[2] = 0;
}

void CGame::OnMouseWheel(uint32_t, int32_t step)
{
    if (Run.StartRequested)
        return;
    // The step replaces an earlier one rather than adding to it, and ProcessGameKeys clears it.
    // The control is given its own value, which that clearing does not touch.
    MouseWheel = float(step);
    Control->SetMouseWheelValue(float(step));
}

// Offers the motion to one receiver after another: the screenshot camera, then the current screen,
// and last the player control's camera.
void CGame::OnMouseMove(uint32_t flags, const CVector2& position, const CVector2& motion)
{
    if (Run.StartRequested)
        return;
    if (gSceneReady == 0)
    {
        // Until the scene is ready the motion is dropped and the mouse is only recentred, so it
        // turns no camera.
        if (Mouse)
            Mouse->Recenter(false);
        return;
    }
    // The mouse moving over the game gives its window the focus and the front.
    if (Display.Window != nullptr && platform::GetFocus() != Display.Window)
    {
        // Reached only while another window has the focus, so ordinary moves do not ask for it
        // again each time.
        platform::SetFocus(Display.Window);
        platform::SetForegroundWindow(Display.Window);
    }
    const CGameFeel* feel = gEngineGlobals.GameFeel;
    bool invert = feel != nullptr && feel->Invert_mouse != 0;
    float dx = motion.x;
    float dy = motion.y;
    if (Control->IsScreenShotCamera())
    {
        if (dx == 0.0f && dy == 0.0f)
            return;
        // The first argument takes the vertical motion and the second the horizontal. This branch
        // returns before the general inversion below, so it applies the setting itself.
        Control->AddMouseCameraRotation(invert ? dy : -dy, 0.0f);
        Control->AddMouseCameraRotation(0.0f, -dx);
        return;
    }
    // The user interface took the motion (a drag, the UI cursor).
    if (CurrentScreen != nullptr && CurrentScreen->OnMouseMove(flags, position, motion))
        return;
    // Tested only after the screen has been asked, because the screen is also given reports
    // without motion.
    if (dx == 0.0f && dy == 0.0f)
        return;
    if (CurrentScreen != nullptr && CurrentScreen->IsStandardInputDisabled())
        return;
    // The sign turns again when the rotation is added: a dy of 5 gives -5 normally and 5 when
    // inverted, the same as for the screenshot camera.
    if (invert)
        dy = -dy;
    // Without a player character, or with free look forced, the camera takes both
    // rotations; otherwise the player control's target settings decide each.
    const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
    const bool free = (gObjectManager == nullptr || gObjectManager->PlayerCharacters_first == nullptr) ||
                      (debugFeel != nullptr && debugFeel->Force_freelook != 0);
    const CCameraSettings* settings = gTargetCameraSettings;
    // The axes are decided separately, so the settings can lock one and leave the other free. With
    // a player character, no forced free look and no settings, neither turns.
    if (free || (settings != nullptr && settings->AllowXRotation))
        Control->AddMouseCameraRotation(-dy, 0.0f);
    if (free || (settings != nullptr && settings->AllowYRotation))
        Control->AddMouseCameraRotation(0.0f, -dx);
}
