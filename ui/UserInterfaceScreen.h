// CLEUserInterfaceScreen: the root of one script-built page. It holds the top-level
// elements in drawing order, maps the UI page (1024 x 768 units unless a script sets
// another size) onto the display, runs the UI cursor with its textures and limit, finds
// the element under the cursor, dispatches clicks and drags, and calls the page's script
// events. The game object hands it input and renders it after the scene.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "script/LuaElement.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseObject;
class CLEUserInterfaceElement;
class CLEUserInterfaceText;

constexpr int32_t UI_CURSOR_SLOTS = 8;

class CLEUserInterfaceScreen : public CLuaElement, public CLinkTarget
{
public:
    CLEUserInterfaceScreen();
    // Deletes every element as DeleteContent does, releases the cursor textures, and
    // stops being the game object's current screen (without events).
    ~CLEUserInterfaceScreen() override;
    CLEUserInterfaceScreen(const CLEUserInterfaceScreen&) = delete;
    CLEUserInterfaceScreen& operator=(const CLEUserInterfaceScreen&) = delete;

    // --- Elements ----------------------------------------------------------------------
    // Appends (drawn last, on top); the element takes this screen, its pause awareness
    // and "OnScreenResolutionChanged". Adding twice draws twice.
    virtual void Add(CLEUserInterfaceElement* element);
    // False for an index outside 0 to the element count (nothing changes).
    virtual bool Insert(CLEUserInterfaceElement* element, int32_t index);
    // Every occurrence goes; the element falls back to the default screen, not deleted.
    virtual void Remove(CLEUserInterfaceElement* element);
    // Removes and deletes (script "delete") every element.
    virtual void DeleteContent();
    // The element is going away: it stops being the pressed element or the hover.
    virtual void ForgetElement(CLEUserInterfaceElement* element);
    virtual int32_t GetElementCount() const;
    // Null outside 0 to count - 1.
    virtual CLEUserInterfaceElement* GetElementByIndex(int32_t index) const;

    // --- Cursor ------------------------------------------------------------------------
    virtual void EnableMouse(bool enable);
    // Outside 0..7 selects no cursor.
    virtual void SetCurrentCursor(int32_t slot);
    // False for a slot outside 0..7 (nothing changes).
    virtual bool LoadMouseCursor(int32_t slot, const char* name);
    virtual bool RemoveMouseCursor(int32_t slot);
    virtual CVector2 GetCursorPosition() const;
    // No limit applied; the device cursor follows, then the hover is updated.
    virtual void SetCursorPosition(float x, float y);
    virtual void SetCursorPosition(const CVector2& position);
    // (left, top, right, bottom) in x, y, z, w.
    virtual Vector GetMouseLimit() const;
    // Taken only when left < right and top < bottom; the cursor is then clamped.
    virtual void SetMouseLimit(float left, float top, float right, float bottom);
    virtual void SetMouseLimit(const Vector& limit);
    // A cursor outside the limit lands 2 units inside it.
    virtual void ClampCursorToLimit();

    // --- Input from the game object (false while the UI mouse is off) -----------------
    virtual bool OnMouseMove(uint32_t flags, const CVector2& position, const CVector2& motion);
    virtual bool OnLButtonDown(uint32_t flags, const CVector2& position);
    virtual bool OnLButtonUp(uint32_t flags, const CVector2& position);
    virtual bool OnLDblClick(uint32_t flags, const CVector2& position);
    virtual bool OnRButtonDown(uint32_t flags, const CVector2& position);
    virtual bool OnRButtonUp(uint32_t flags, const CVector2& position);
    // "OnChar"; true.
    virtual bool OnChar(uint32_t character);
    // The drag's source hears "OnEndDrag" with the element under the cursor.
    virtual void EndDrag();
    // The topmost focusable element under the cursor becomes the hover.
    virtual void UpdateElementUnderCursor();
    virtual CLEUserInterfaceElement* GetActiveElement();
    // Query events: false unless the handler calls ReturnBool(true).
    virtual bool OnProcessInput();
    virtual bool KeyPressed(int32_t key) const;
    virtual bool KeyPressedForTheFirstTime(int32_t key) const;
    virtual bool KeyReleasedForTheFirstTime(int32_t key) const;
    virtual bool IsStandardInputDisabled();
    virtual void ResetKeyboard(bool reacquire);
    virtual void OnScreenResolutionChanged();
    // The game object made this screen current (previous: the screen before, or none).
    virtual void OnBecomeActive(CLEUserInterfaceScreen* previous);
    virtual void OnBecomeInactive(CLEUserInterfaceScreen* next);
    virtual void SetFullScreen(bool fullScreen);
    virtual bool IsFullScreen() const;
    virtual void OnDeleteObject(CBaseObject* object);
    virtual void Enter3DMode();
    virtual void Exit3DMode();
    virtual void PauseAware(bool aware, bool recursive);
    virtual void CallScript(const char* name, bool recursive);
    virtual void UnacquireTextures();
    virtual void AcquireTextures();

    // --- Rendering ---------------------------------------------------------------------
    // The whole page: scene bracket when none is open, 2D mode, full viewport, PureRender.
    virtual void Render();
    // "OnBeforeRender", the elements, the cursor, "OnAfterRender"; fog off meanwhile.
    virtual void PureRender();
    virtual void DrawCursor();
    virtual void RenderFreeElement(CLEUserInterfaceElement* element);

    // --- Dialog lines and answers ------------------------------------------------------
    // Runs "OnSetDialogText" (kind, [object], [length]) with the strings held meanwhile.
    virtual void OnSetDialogText(CBaseObject* object, const char16_t* speaker, const char16_t* text,
                                 const char* kind, float length);
    virtual void AppendSpeakerName(CLEUserInterfaceText* text);
    virtual void AppendDialogText(CLEUserInterfaceText* text);
    virtual void ReturnBool(bool answer);

    // --- Page size and display -----------------------------------------------------------
    void SetSize(float x, float y);
    float GetSizeX() const { return m_size[0]; }
    float GetSizeY() const { return m_size[1]; }
    // 0 returns to the game object's display size; then OnScreenResolutionChanged.
    void SetDisplayDims(int32_t width, int32_t height);
    int32_t GetDisplayWidth() const;
    int32_t GetDisplayHeight() const;
    // In place: UI units to pixels and back.
    void UIToScreen(CVector2& v) const;
    void ScreenToUI(CVector2& v) const;

    // The clock of the elements that are not pause aware: real time less the spans the
    // screen was inactive.
    CGameTime GetScreenTime() const;
    CLEUserInterfaceElement* GetPressedElement() const { return m_pressedElement; }
    CLEUserInterfaceElement* GetElementUnderCursor() const { return m_elementUnderCursor; }
    bool IsMouseEnabled() const { return m_mouseEnabled; }
    int32_t GetCurrentCursor() const { return m_currentCursor; }
    int32_t GetCursorTexture(int32_t slot) const;
    bool IsPauseAware() const { return m_pauseAware; }
    // 0 none, 1 left drag, 2 right drag.
    int32_t GetDragKind() const { return m_dragKind; }
    bool GetReturnBool() const { return m_returnBool; }

    // Script variables, stored only (supportsProgress is read by the loading progress).
    Vector FadeColor = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    float FadeTime = 0.0f;
    bool supportsProgress = false;

    // Hands speaker or dialog text to a text element; set by the text kind, which owns
    // the appending. Unset, nothing is appended.
    static void (*s_appendTextHook)(CLEUserInterfaceText* text, const char16_t* value);

    // An element going away leaves every live screen: it stops being pressed or hovered
    // and its entries in the lists go.
    static void ForgetEverywhere(CLEUserInterfaceElement* element);

private:
    enum : int32_t
    {
        kDragNone = 0,
        kDragLeft = 1,
        kDragRight = 2,
    };

    // A query event's answer (false when the handler deleted the screen).
    bool Ask(const char* event);
    // A button press: the hover is updated, the element under the cursor clicked, and it
    // becomes the pressed element unless a drag runs.
    void PressOn(void (CLEUserInterfaceElement::*click)(const CVector2&));
    // The device cursor goes to the UI cursor (after saving where it was).
    void WarpDeviceToCursor(bool save);
    void RestoreDeviceCursor();
    // The element's position among the elements' globals: click point = cursor - origin.
    CVector2 ClickPoint(const CLEUserInterfaceElement* element) const;
    void RemoveAt(CLEUserInterfaceElement* element);
    void PlaceElement(CLEUserInterfaceElement* element);

    std::vector<CLEUserInterfaceElement*> m_elements;
    bool m_fullScreen = false;
    bool m_mouseEnabled = false;
    int32_t m_currentCursor = 0;
    int32_t m_cursorTextures[UI_CURSOR_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CVector2 m_cursor = CVector2(512.0f, 384.0f);
    CVector2 m_savedDeviceCursor;
    float m_mouseLimit[4] = {0.0f, 0.0f, 1024.0f, 768.0f};
    bool m_leftDown = false;
    bool m_rightDown = false;
    int32_t m_dragKind = kDragNone;
    bool m_pauseAware = true;
    CLEUserInterfaceElement* m_pressedElement = nullptr;
    CLEUserInterfaceElement* m_elementUnderCursor = nullptr;
    std::u16string m_speakerName;
    std::u16string m_dialogText;
    bool m_hasSpeakerName = false;
    bool m_hasDialogText = false;
    bool m_returnBool = false;
    CGameTime m_deactivationTime;
    CGameTime m_inactiveOffset;
    float m_size[2] = {1024.0f, 768.0f};
    int32_t m_displayDims[2] = {0, 0};
};

// The screen every element belongs to until it joins one of the scripts' screens; made
// on first use and kept to the end of the program. Never current, never named by scripts.
CLEUserInterfaceScreen* GetDefaultUIScreen();

// The user interface's main script element: the screen the game shows, which the scripts
// make current with AddInterfaceScreen (the game object's current screen); null when there
// is none. It names the game object's own pointer, which a screen clears when it is
// deleted, so it never points at a freed screen.
extern CLEUserInterfaceScreen* const& gUserInterfaceElement;
