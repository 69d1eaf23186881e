// The buffered mouse: cursor, acceleration, double clicks and wheel steps.
#include "game/MouseDevice.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "platform/Input.h"

#include <algorithm>
#include <cmath>

namespace
{
// Without the Globals settings: one wheel step per notch and a 200 ms double click.
constexpr float kDefaultAxisUnits = 1.0f;
// A wheel event of 120 units makes 1.0, the amount at which Update reports one step; 60 units make
// 0.5, which stays in m_wheel for a later frame.
constexpr float kDefaultWheelUnits = 1.0f / 120.0f;
// Already in milliseconds, while the Globals setting is in seconds and is multiplied by 1000 in
// Update.
constexpr float kDefaultDoubleClickMs = 200.0f;
} // namespace

CMouseDevice::CMouseDevice(CGame& game) : m_game(game) {}

CMouseDevice::~CMouseDevice()
{
    // Gives the device back if Release was not called before; after an earlier Release the pointer
    // is null and nothing happens.
    Release();
}

float CMouseDevice::RangeFactor(float value, float low, float high)
{
    float range = high - low;
    // Written as a negated test so that a NaN range is caught here too.
    if (!(range > 0.0f))
    {
        return 0.0f;
    }
    float t = (value - low) / range;
    // A NaN value would pass through std::clamp unchanged, because every comparison with NaN is
    // false. For normal input, value 30 between 10 and 50 gives 0.5.
    if (!std::isfinite(t))
    {
        return 0.0f;
    }
    return std::clamp(t, 0.0f, 1.0f);
}

bool CMouseDevice::Init(platform::MouseInput* device)
{
    if (device == nullptr)
    {
        return false;
    }
    m_device = device;
    m_cursorX = float(m_game.DisplayWidth) * 0.5f;
    m_cursorY = float(m_game.DisplayHeight) * 0.5f;
    ClampCursor();
    ClearSpeed();
    ReportPosition();
    m_device->Acquire();
    return true;
}

void CMouseDevice::Release()
{
    if (m_device != nullptr)
    {
        // The device is handed back, not deleted. Clearing the pointer makes later Update and
        // Reset calls return false.
        m_device->Unacquire();
        m_device = nullptr;
    }
}

void CMouseDevice::ClampCursor()
{
    // The inner max keeps the upper limit from falling below 0, since std::clamp is undefined when
    // its limits are swapped. The limit itself can be reached: a width of 800 allows x = 800.
    m_cursorX = std::clamp(m_cursorX, 0.0f, float(std::max(m_game.DisplayWidth, 0)));
    m_cursorY = std::clamp(m_cursorY, 0.0f, float(std::max(m_game.DisplayHeight, 0)));
}

void CMouseDevice::ClearSpeed()
{
    // With the last motion time at 0, the next motion is measured over its whole time stamp: 50
    // units at stamp 100000 give a speed of 0.5, so acceleration starts from the bottom again.
    m_cursorSpeed = 0.0f;
    m_speedSample = 0;
    m_lastMotionTime = 0;
}

void CMouseDevice::ReportPosition()
{
    m_game.OnMouseMove(0, GetCursorPosition(), CVector2(0.0f, 0.0f));
}

void CMouseDevice::SetCursorPosition(float x, float y, bool report)
{
    m_cursorX = x;
    m_cursorY = y;
    // A position outside the display lands on its edge. The speed is cleared because a jump is not
    // motion by the player and must not feed the acceleration.
    ClampCursor();
    ClearSpeed();
    if (report)
    {
        ReportPosition();
    }
}

void CMouseDevice::Recenter(bool report)
{
    SetCursorPosition(float(m_game.DisplayWidth) * 0.5f, float(m_game.DisplayHeight) * 0.5f, report);
}

bool CMouseDevice::Reset()
{
    if (m_device == nullptr)
    {
        return false;
    }
    m_cursorX = float(m_game.DisplayWidth) * 0.5f;
    m_cursorY = float(m_game.DisplayHeight) * 0.5f;
    ClampCursor();
    ClearSpeed();
    ReportPosition();
    platform::MouseEvent events[platform::MouseInput::kBufferSize];
    platform::InputResult result;
    do
    {
        // The count goes in as the room in the buffer and comes back as the number of events, so
        // it has to be set again before each read.
        size_t count = platform::MouseInput::kBufferSize;
        result = m_device->Read(events, count);
        if (count == 0)
        {
            break;
        }
    } while (result != platform::InputResult::NotAcquired);
    return result != platform::InputResult::NotAcquired;
}

bool CMouseDevice::Update()
{
    if (m_device == nullptr)
    {
        return false;
    }
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const CGameFeel* gameFeel = gEngineGlobals.GameFeel;
    const CGameDebugFeel* debugFeel = gEngineGlobals.GameDebugFeel;
    float axisUnits = globals ? globals->Mouse_axis_units_mult : kDefaultAxisUnits;
    float wheelUnits = globals ? globals->Mouse_wheel_units_mult : kDefaultWheelUnits;

    // Acceleration by the cursor's speed and the player's sensitivity; both need the
    // Globals group, without it raw motion moves the cursor one to one.
    float scale = 1.0f;
    float sensitivity = 1.0f;
    if (globals != nullptr)
    {
        float t =
            RangeFactor(m_cursorSpeed, globals->Mouse_cursor_min_speed, globals->Mouse_cursor_max_speed);
        // The speed comes from the last frame that had motion. The sine makes the scale rise
        // quickly at first and level off: with limits 1 and 3, t = 0.5 gives 1 + 2 * 0.707 = 2.41.
        scale = globals->Mouse_sensivity_min_scale +
                (globals->Mouse_sensivity_max_scale - globals->Mouse_sensivity_min_scale) *
                    std::sin(t * 0.5f * kPi);
        if (debugFeel != nullptr && debugFeel->Report_mouse_cursor_debug)
        {
            ConsolePrint("AvgCursorSpeed = %6.2f, ss=%2.2f", double(m_cursorSpeed), double(scale));
        }
        float mouseSensitivity = gameFeel ? gameFeel->Mouse_sensitivity : globals->Mouse_sensitivity_min;
        float u =
            RangeFactor(mouseSensitivity, globals->Mouse_sensitivity_min, globals->Mouse_sensitivity_max);
        // A straight blend between the same two scales, times 5: limits 1 and 3 with u = 0.5 give
        // 10. Without game settings the minimum sensitivity is used, so u is 0.
        sensitivity =
            ((1.0f - u) * globals->Mouse_sensivity_min_scale + u * globals->Mouse_sensivity_max_scale) * 5.0f;
    }
    float doubleClickMs = globals ? globals->Mouse_dbl_click_time * 1000.0f : kDefaultDoubleClickMs;

    float mx = 0.0f;
    float my = 0.0f;
    bool moved = false;
    uint32_t lastTime = 0;
    bool retried = false;
    for (;;)
    {
        platform::MouseEvent event;
        size_t count = 1;
        platform::InputResult result = m_device->Read(&event, count);
        if (result == platform::InputResult::NotAcquired)
        {
            // Lost after a focus change: start again from the centre with what the device
            // delivers once it is taken back.
            if (retried)
            {
                break;
            }
            // One attempt per call: a second NotAcquired ends the loop, so Update cannot spin
            // while the device stays lost.
            retried = true;
            SetCursorPosition(float(m_game.DisplayWidth) * 0.5f, float(m_game.DisplayHeight) * 0.5f, false);
            mx = 0.0f;
            my = 0.0f;
            moved = false;
            m_device->Acquire();
            continue;
        }
        // An overflow still delivers the events that were kept.
        if (count == 0)
        {
            break;
        }
        CVector2 cursor;
        switch (event.offset)
        {
        case platform::MOUSE_OFS_X:
        {
            // The reported motion leaves out the sensitivity, which applies to the cursor alone.
            // It also keeps growing while the cursor is held at the display's edge.
            float d = float(event.value) * scale * axisUnits;
            mx += d;
            m_cursorX += d * sensitivity;
            ClampCursor();
            lastTime = event.timeStamp;
            moved = true;
            break;
        }
        case platform::MOUSE_OFS_Y:
        {
            float d = float(event.value) * scale * axisUnits;
            my += d;
            m_cursorY += d * sensitivity;
            ClampCursor();
            lastTime = event.timeStamp;
            moved = true;
            break;
        }
        case platform::MOUSE_OFS_Z:
            m_wheel += float(event.value) * wheelUnits;
            break;
        case platform::MOUSE_OFS_BUTTON0:
            // Events are handled in buffer order, so this is the cursor at the moment of the click
            // and not at the end of the frame.
            cursor = GetCursorPosition();
            if (event.value & 0x80)
            {
                m_game.OnLeftButtonDown(0, cursor);
                // The unsigned difference stays right when the time stamp wraps: from 0xFFFFFFF0
                // to 0x10 is 32 ms.
                int32_t dt = int32_t(event.timeStamp - m_lastClickTime);
                m_lastClickTime = event.timeStamp;
                // A click that completed a double click cannot begin another: with a 200 ms limit,
                // presses at 1000, 1100, 1200 and 1300 count as single, double, single, double.
                bool isDouble = float(dt) <= doubleClickMs && !m_lastClickWasDouble;
                m_lastClickWasDouble = isDouble;
                if (isDouble)
                {
                    m_game.OnLeftDoubleClick(0, cursor);
                }
            }
            else
            {
                m_game.OnLeftButtonUp(0, cursor);
            }
            break;
        case platform::MOUSE_OFS_BUTTON1:
            cursor = GetCursorPosition();
            if (event.value & 0x80)
                m_game.OnRightButtonDown(0, cursor);
            else
                m_game.OnRightButtonUp(0, cursor);
            break;
        case platform::MOUSE_OFS_BUTTON2:
            cursor = GetCursorPosition();
            if (event.value & 0x80)
                m_game.OnMiddleButtonDown(0, cursor);
            else
                m_game.OnMiddleButtonUp(0, cursor);
            break;
        default:
            break;
        }
    }

    if (moved)
    {
        float seconds = float(int32_t(lastTime - m_lastMotionTime)) * 0.001f;
        // Events with the same time stamp as the last motion would divide by zero; the earlier
        // speed is kept instead. Otherwise motion of (30, 40) over 100 ms gives 500 units per
        // second.
        if (seconds > 1e-6f)
        {
            m_cursorSpeed = std::sqrt(mx * mx + my * my) / seconds;
            m_speedSample = 0;
        }
        m_lastMotionTime = lastTime;
        // All motion of the frame goes out as one report, after the button reports.
        m_game.OnMouseMove(0, GetCursorPosition(), CVector2(mx, my));
    }
    // At most one wheel step a frame; the rest is dropped.
    if (m_wheel >= 1.0f)
    {
        m_game.OnMouseWheel(0, 1);
        m_wheel = 0.0f;
    }
    else if (m_wheel <= -1.0f)
    {
        m_game.OnMouseWheel(0, -1);
        m_wheel = 0.0f;
    }
    return true;
}
