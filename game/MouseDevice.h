// CInputDevice and CMouseDevice: the buffered mouse, read once per frame. The device keeps
// its own cursor in display pixels, accelerates raw motion by the cursor's speed, finds
// double clicks, turns wheel units into steps and reports everything to the game object.
#pragma once

#include "core/Vector.h"

#include <cstdint>

class CGame;

namespace platform
{
class MouseInput;
}

class CInputDevice
{
public:
    virtual ~CInputDevice() = default;
    virtual bool Init(platform::MouseInput* device) = 0;
    virtual bool Update() = 0;
    virtual platform::MouseInput* GetDevice() = 0;
    virtual bool Reset() { return false; }
    virtual void Release() {}
};

class CMouseDevice : public CInputDevice
{
public:
    // Reports go to `game`, whose display size bounds the cursor.
    explicit CMouseDevice(CGame& game);
    ~CMouseDevice() override;
    CMouseDevice(const CMouseDevice&) = delete;
    CMouseDevice& operator=(const CMouseDevice&) = delete;

    // Takes the device (null fails), centres the cursor, reports it and acquires.
    bool Init(platform::MouseInput* device) override;
    // Reads the frame's buffered events one at a time and reports them; false without a device.
    bool Update() override;
    platform::MouseInput* GetDevice() override { return m_device; }
    // Centres the cursor, reports it and throws the buffered events away.
    bool Reset() override;
    void Release() override;

    void Recenter(bool report);
    void SetCursorPosition(float x, float y, bool report);
    void SetCursorPosition(const CVector2& position, bool report)
    {
        SetCursorPosition(position.x, position.y, report);
    }
    CVector2 GetCursorPosition() const { return CVector2(m_cursorX, m_cursorY); }
    float GetCursorSpeed() const { return m_cursorSpeed; }

    // Where the factor of a setting between two limits is taken: (value - low) / (high - low)
    // clamped to 0..1. A range of 0 or less (equal or swapped limits) gives 0, never NaN.
    static float RangeFactor(float value, float low, float high);

private:
    void ClampCursor();
    void ClearSpeed();
    void ReportPosition();

    CGame& m_game;
    platform::MouseInput* m_device = nullptr;
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    float m_wheel = 0.0f;
    uint32_t m_lastClickTime = 0;
    bool m_lastClickWasDouble = false;
    float m_cursorSpeed = 0.0f;
    int32_t m_speedSample = 0;
    uint32_t m_lastMotionTime = 0;
};
