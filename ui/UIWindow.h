// CUIWindow: a window of the engine's own 2D layer: a rectangle with an offset that can
// glide to a target, a colour, a text with colour tags and optional word wrap, and one
// operation per input event. The window manager lists, draws and routes events to them.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "ui/HotRect.h"

#include <cstdint>

class CUIWindow;

// Called with the window alone; the operation that calls it returns its result.
using UIWindowCallback = bool (*)(CUIWindow* window);

class CUIWindow : public CHotRect
{
public:
    static constexpr int32_t kTextSize = 2048;

    CUIWindow() { CUIWindow::Reset(); }
    ~CUIWindow() override = default;

    void Serialize(ChunkSaver& saver) override;
    // Draws (or measures, draw false) the text with the system font from the pen, which
    // advances; the extents are running maxima the call raises. With word wrap the text
    // breaks between words at the right edge (plus the offset x) back to startX.
    virtual void DrawText(float startX, const Vector& colour, const char* text, float& penX, float& penY,
                          float& extentX, float& extentY, bool draw);

    bool ContainsPoint(const CVector2& point) const { return Contains(point.x, point.y); }

    virtual bool OnPointer1(uint32_t buttons, const CVector2& point);
    virtual bool OnPointer1Broadcast(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer3(uint32_t buttons, const CVector2& point);
    virtual bool OnPointer2(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer3Broadcast(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer2Broadcast(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer7(uint32_t buttons, const CVector2& point);
    virtual bool OnPointer8(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer5(uint32_t buttons, const CVector2& point);
    virtual bool OnPointer6(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer4Broadcast(uint32_t, const CVector2&) { return false; }
    virtual bool OnPointer4(uint32_t buttons, const CVector2& point);
    virtual void OnKeyDown(uint32_t) {}
    virtual void OnChar(uint32_t) {}
    // Every field back to its default: white, hidden, no offset, no transition, no text.
    virtual void Reset();
    // Derived windows free their textures here.
    virtual void Release() {}
    // Advances the transition; the base draws nothing.
    virtual void Draw() { UpdateTransition(); }
    virtual void SetColor(const Vector& colour) { m_colour = colour; }
    // Glides the offset to (x, y) over `seconds` of unpaused time; 0 jumps at once.
    virtual void StartTransition(float x, float y, float seconds);
    virtual bool IsInTransition() const { return m_transitionTime != 0.0f; }
    // Draws the window's text from (x, y) with its tags ("br", "white", "red", "green",
    // "blue", "yellow", case ignored); x and y come back holding the extents.
    virtual void DrawTaggedText(float& x, float& y, bool draw);

    void UpdateTransition();
    // The text is cut to kTextSize - 1 bytes.
    void SetText(const char* text);
    const char* GetText() const { return m_text; }
    const Vector& GetColor() const { return m_colour; }

    float m_sourceOffsetX = 0.0f;
    float m_sourceOffsetY = 0.0f;
    float m_targetOffsetX = 0.0f;
    float m_targetOffsetY = 0.0f;
    float m_transitionTime = 0.0f;
    CGameTime m_transitionStart;
    Vector m_colour = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    char m_text[kTextSize] = {};
    bool m_acceptsEscape = false;
    bool m_wordWrap = false;
    bool m_visible = false;
    bool m_opaque = false;
    bool m_suspended = false;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    bool m_inputLocked = false;
    bool m_drawWhenHidden = false;
    UIWindowCallback m_unusedCallback = nullptr;
    UIWindowCallback OnPointer3Callback = nullptr;
    UIWindowCallback OnPointer4Callback = nullptr;
    UIWindowCallback OnPointer5Callback = nullptr;
    UIWindowCallback OnPointer7Callback = nullptr;
    UIWindowCallback OnPointer1Callback = nullptr;
    UIWindowCallback OnTransitionEndCallback = nullptr;
};
