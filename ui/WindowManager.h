// CWindowManager (gWindowManager): the engine's own 2D windows: up to 256 listed windows
// drawn over the frame, the console (window 0) and the statistics panels, the system font,
// the game-string tables, the display modes offered, pointer routing and key forwarding to
// the focus window. It also sets up the start-up camera.
#pragma once

#include "core/StatisticsPanels.h"
#include "core/Vector.h"
#include "ui/GameConsole.h"
#include "ui/ValueGraph.h"

#include <cstdint>
#include <memory>
#include <vector>

class qeuiFont;

// One display mode offered to the player.
struct DisplayModeRecord
{
    char name[32] = {};
    int32_t width = 0;
    int32_t height = 0;
};

class CWindowManager
{
public:
    static constexpr int32_t kMaxWindows = 256;
    static constexpr int32_t kStatisticsPanels = 84;
    static constexpr int32_t kMaxDisplayModes = 300;

    CWindowManager() = default;
    virtual ~CWindowManager();
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;

    // The start-up camera: a new game camera, viewport 10 x 10, one empty frame, the sound
    // listener far away. The application sets the real viewport afterwards.
    virtual void SetDefaultCamera();
    // Runs once after start-up stage 4: display modes, windows, system font, game strings.
    virtual void Init();
    // Lays the panels out again, reloads the scaled fonts and tells the screen.
    virtual void OnDisplayModeChanged();
    // Releases every window, the panels and the game strings.
    virtual void Release();

    // Copies the game object's panel flags into the statistics panels and places the
    // enabled ones.
    virtual void LayoutStatisticsPanels();
    bool IsStatisticsPanelEnabled(int32_t panel) const;

    bool IsEnabled() const { return m_enabled; }

    // Draws the windows (console last) over the frame, after the screen.
    virtual void Render();
    // How often Render ran; the frame-order tests read it.
    int32_t GetRenderCount() const { return m_renderCount; }

    // Key and character messages that neither the console nor a paused game took go to
    // the focus window (Escape only when it accepts it); false when none takes them.
    virtual bool ForwardKeyDown(uint32_t virtualKey);
    virtual bool ForwardChar(uint32_t character);

    // Ignored beyond kMaxWindows. The manager never deletes a listed window.
    void AddWindow(CUIWindow* window);
    void RemoveAllWindows();
    int32_t GetWindowCount() const { return m_windowCount; }
    CUIWindow* GetWindow(int32_t index) const;

    void SetCaptureWindow(CUIWindow* window) { m_capture = window; }
    CUIWindow* GetCaptureWindow() const { return m_capture; }
    void ClearCaptureWindow() { m_capture = nullptr; }
    void SetFocusWindow(CUIWindow* window) { m_focus = window; }
    CUIWindow* GetFocusWindow() const { return m_focus; }
    void ClearFocusWindow() { m_focus = nullptr; }
    // The last listed window that is visible, holds the point and (when asked) is not
    // input locked.
    CUIWindow* FindWindowAt(const CVector2& point, bool skipLocked) const;

    // Pointer routing: true when handled (always before Init).
    bool PointerEvent1(uint32_t buttons, const CVector2& point);
    bool PointerEvent2(uint32_t buttons, const CVector2& point);
    bool PointerEvent3(uint32_t buttons, const CVector2& point);
    bool PointerEvent4(uint32_t buttons, const CVector2& point);
    bool PointerEvent5(uint32_t buttons, const CVector2& point);
    bool PointerEvent6(uint32_t buttons, const CVector2& point);
    bool PointerEvent7(uint32_t buttons, const CVector2& point);
    bool PointerEvent8(uint32_t buttons, const CVector2& point);
    const CVector2& GetLastPointerPosition() const { return m_lastPointer; }

    // Rebuilds the 16- and 32-bit mode lists from the system's first 300 modes.
    void EnumerateDisplayModes();
    const std::vector<DisplayModeRecord>& GetDisplayModes16() const { return m_modes16; }
    const std::vector<DisplayModeRecord>& GetDisplayModes32() const { return m_modes32; }

    CGameConsole& GetConsole() { return m_console; }
    CValueGraph* GetStatisticsPanel(int32_t index) const;
    int32_t GetStatisticsPanelCount() const { return int32_t(m_panels.size()); }
    // The system font now (null without a font manager or before Init).
    qeuiFont* GetSystemFont() const;

private:
    using TargetOperation = bool (CUIWindow::*)(uint32_t, const CVector2&);
    bool RoutePointer(uint32_t buttons, const CVector2& point, bool storePoint, TargetOperation broadcast,
                      TargetOperation target);

    bool m_enabled = false;
    int32_t m_renderCount = 0;
    CUIWindow* m_windows[kMaxWindows] = {};
    int32_t m_windowCount = 0;
    CUIWindow* m_capture = nullptr;
    CUIWindow* m_focus = nullptr;
    CGameConsole m_console;
    std::vector<std::unique_ptr<CValueGraph>> m_panels;
    const std::unique_ptr<qeuiFont>* m_systemFont = nullptr;
    CVector2 m_lastPointer = CVector2(0.0f, 0.0f);
    bool m_panelEnabled[kStatisticsPanelCount] = {};
    std::vector<DisplayModeRecord> m_modes16;
    std::vector<DisplayModeRecord> m_modes32;
};

extern CWindowManager gWindowManager;
