// The window manager: start-up, display modes, drawing, pointer routing, key forwarding,
// release, and the start-up camera.
#include "ui/WindowManager.h"

#include "core/Console.h"
#include "core/EngineMode.h"
#include "files/GameStringTable.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "render/RenderContexts.h"
#include "render/RenderStates.h"
#include "scene/DrawFilter.h"
#include "scene/FSEffectManager.h"
#include "sound/SoundEngine.h"
#include "ui/FontManager.h"
#include "ui/UserInterfaceScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

// Holds the game's windows in one ordered list and passes drawing and input through it. Init fills
// the list with the console first and the statistics panels after it, and that order is the
// stacking order: Render draws from the front of the list to the back, while pointer searches run
// the other way to meet the topmost window first. The list holds plain pointers, while the panels
// belong to m_panels, so the list has to be emptied before the panels are destroyed. A capturing
// window takes pointer events ahead of the one under the pointer, and a focused window gets the
// keys. Display changes run through one routine that Init also uses.
CWindowManager gWindowManager;

namespace windowmanager
{
constexpr uint32_t kDrawFilterNoWindows = 256;
constexpr uint32_t kEscapeKey = 27;

// gcprint's lines reach the one console window through here.
void PrintToGameConsole(const char* text)
{
    gWindowManager.GetConsole().Print(text);
}

// The match is exact and the five sizes are all 4:3, so 1280x1024, for example, is not offered.
bool IsOfferedSize(int32_t width, int32_t height)
{
    static const int32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1280, 960}};
    for (const auto& size : kSizes)
        if (size[0] == width && size[1] == height)
            return true;
    return false;
}

void Append(std::vector<DisplayModeRecord>& list, int32_t width, int32_t height)
{
    // A size may be reported more than once, for instance at several refresh rates; the list keeps
    // it once.
    for (const DisplayModeRecord& record : list)
        if (record.width == width && record.height == height)
            return;
    // The list doubles (from 2) when full or more than 90 % full.
    if (list.size() == list.capacity() || list.size() * 10 > list.capacity() * 9)
        list.reserve(std::max<size_t>(2, list.capacity() * 2));
    DisplayModeRecord record;
    std::snprintf(record.name, sizeof record.name, "%dx%d", width, height);
    record.width = width;
    record.height = height;
    list.push_back(record);
}

// A slot's value truncated toward zero; values beyond the 32-bit range saturate and NaN
// gives 0, so no measurement can reach undefined behaviour.
int32_t SampleOf(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float this constant is 2147483648, the first value too large for int32_t. The test must
    // therefore include equality, or that value would reach the cast.
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

// How a statistics panel shows its slot: the values drawn as an empty and a full bar, and
// which of minimum, third flag and maximum its caption carries.
struct PanelStyle
{
    int32_t minimum;
    int32_t maximum;
    bool showMinimum;
    bool thirdFlag;
    bool showMaximum;
};

struct NamedPanelStyle
{
    const char* name;
    PanelStyle style;
};

// A range of 0 to 100 with the average and the maximum in the caption, but no minimum.
constexpr PanelStyle kDefaultPanelStyle = {0, 100, false, true, true};

// The panels that differ from the default, by slot name.
const NamedPanelStyle kPanelStyles[] = {
    {"FPS", {0, 60, true, true, true}},
    {"SE:Stubs", {0, 100, true, false, true}},
    {"SE:Sources", {0, 1000, true, false, true}},
    {"Triangles", {0, 50000, false, true, true}},
    {"TerrainTrg", {0, 50000, false, true, true}},
    {"Pathfinding", {0, 1000, false, true, true}},
    {"FC_Count", {0, 1000, false, true, true}},
    {"Shaders", {0, 500, false, true, true}},
    {"Flush", {0, 50, false, true, true}},
    {"Textures", {0, 65536, false, true, true}},
    {"AGPMem", {0, 65536, false, true, true}},
    {"TexNo", {0, 512, true, true, true}},
    {"LightsPC", {0, 8, true, true, true}},
    {"ShdTri", {0, 32768, false, true, true}},
    {"LOSTri", {0, 10000, false, true, true}},
    {"PhEnt", {0, 10000, false, true, true}},
    {"ObjCount", {0, 10000, false, true, true}},
    {"VisCount", {0, 10000, false, true, true}},
    {"FC_Enter", {0, 10000, false, true, true}},
    {"FC_Exit", {0, 10000, false, true, true}},
    {"CGParams", {0, 10000, false, true, true}},
    {"TotalTxt", {0, 262144, false, true, true}},
    {"AGPCopy", {0, 4096, false, true, true}},
    {"Updatelocation", {0, 100, true, true, true}},
};

// Names are compared exactly, including case; a slot whose name is not in the table gets the
// default.
PanelStyle StyleOfPanel(const char* name)
{
    for (const NamedPanelStyle& entry : kPanelStyles)
        if (std::strcmp(entry.name, name) == 0)
            return entry.style;
    return kDefaultPanelStyle;
}

// Panels stand 66 pixels apart in columns 134 pixels apart, the first flush with the
// right edge.
constexpr float kPanelWidth = 132.0f;
constexpr float kPanelHeight = 64.0f;
constexpr float kPanelStepY = 66.0f;
// Leaves two pixels between columns, as the vertical step does between rows. The panel width of
// 132 is what 128 visible samples need, so CValueGraph::Draw has no cause to widen a panel into
// its neighbour.
constexpr float kPanelStepX = 134.0f;

// By width, then height: a strict weak ordering, as sorting needs.
bool ModeBefore(const DisplayModeRecord& a, const DisplayModeRecord& b)
{
    return a.width != b.width ? a.width < b.width : a.height < b.height;
}
} // namespace windowmanager

CWindowManager::~CWindowManager() = default;

void CWindowManager::SetDefaultCamera()
{
    // The old camera goes before its replacement is installed, and the render context is selected
    // before the new camera runs its first frame.
    DeleteCurrentCamera();
    SetCurrentCamera(std::make_unique<TPPGameCamera>());
    SetCurrentRenderContext(gGame.Output.RenderContext);
    if (gCurrentCamera != nullptr)
    {
        gCurrentCamera->SetViewportRect(10, 10, 0, 0);
        gCurrentCamera->BeginFrame(nullptr);
        gCurrentCamera->EndFrame(false);
    }
    // Parks the listener far from the origin with no rotation.
    gSoundEngine.SetListener(Matrix::IDENTITY, Vector(-1000.0f, -1000.0f, -1000.0f), 1.0f);
}

void CWindowManager::EnumerateDisplayModes()
{
    m_modes16.clear();
    m_modes32.clear();
    platform::DisplayMode mode;
    // Stops at the first index the platform has no mode for, or at the fixed limit.
    for (int32_t index = 0; index < kMaxDisplayModes && platform::EnumDisplayMode(index, mode); ++index)
    {
        std::vector<DisplayModeRecord>* list = nullptr;
        switch (mode.bitsPerPixel)
        {
        case 4:
        case 8:
            // Inside the switch this continues the surrounding loop, so list is set whenever the
            // size check below is reached. Modes of 4 and 8 bits are passed over silently, while
            // other unlisted depths, such as 24, leave a console line.
            continue;
        case 16:
            list = &m_modes16;
            break;
        case 32:
            list = &m_modes32;
            break;
        default:
            ConsolePrint(COLOR_YELLOW, "Unrecognized color resolution (not 16bit or 32bit): %dx%dx%d",
                         mode.width, mode.height, mode.bitsPerPixel);
            continue;
        }
        if (windowmanager::IsOfferedSize(mode.width, mode.height))
            windowmanager::Append(*list, mode.width, mode.height);
    }
    std::sort(m_modes16.begin(), m_modes16.end(), windowmanager::ModeBefore);
    std::sort(m_modes32.begin(), m_modes32.end(), windowmanager::ModeBefore);
}

void CWindowManager::Init()
{
    EnumerateDisplayModes();
    if (gGame.Display.Window != nullptr)
    {
        platform::DisplayMode screen;
        if (platform::GetCurrentDisplayMode(screen))
            platform::SetCursorPos(screen.width / 2, screen.height / 2);
        platform::SetCapture(gGame.Display.Window);
    }
    platform::SetNumLock(true);
    // Empties the list before the windows are added again, so a repeated Init does not register
    // them twice. It also drops the old panels' pointers before m_panels is cleared further down.
    RemoveAllWindows();
    // Points at the font manager's entry, not at the font, so that GetSystemFont returns whatever
    // font the entry currently holds, also after a reload.
    m_systemFont = gFontManager ? gFontManager->FindFont("system") : nullptr;

    gGameStringTable.Clear();
    for (const char* file : {"nameStrings.gamestr", "systemStrings.gamestr", "iteminfos.gamestr",
                             "quests.gamestr", "monsters.gamestr"})
        gGameStringTable.Load(file);

    // Added first, the console is the lowest window in the list and the last one a pointer search
    // reaches.
    AddWindow(&m_console);
    // The printer function writes to the global manager's console, so another instance must not
    // install it.
    if (this == &gWindowManager)
        CConsole::SetGameConsolePrinter(&windowmanager::PrintToGameConsole);
    m_panels.clear();
    m_panels.reserve(kStatisticsPanels);
    for (int32_t i = 0; i < kStatisticsPanels; ++i)
        m_panels.push_back(std::make_unique<CValueGraph>());
    // The list borrows the panels. Each is allocated on its own, so its address does not depend on
    // the vector's storage.
    for (const std::unique_ptr<CValueGraph>& panel : m_panels)
        AddWindow(panel.get());
    // Must come before the layout: a panel's Reset sets its name to "<unnamed>", and the layout
    // then gives it its slot's name, range and label flags.
    for (int32_t i = 0; i < m_windowCount; ++i)
        m_windows[i]->Reset();
    LayoutStatisticsPanels();
    m_console.SetBackgroundTexture("console_background.tga");

    m_capture = nullptr;
    m_focus = nullptr;
    m_enabled = true;
    OnDisplayModeChanged();
}

void CWindowManager::OnDisplayModeChanged()
{
    LayoutStatisticsPanels();
    // Fonts are reloaded before the current screen is told, so texts that it measures anew use the
    // reloaded fonts.
    if (gFontManager)
        gFontManager->ReloadAllFonts();
    if (gGame.CurrentScreen)
        gGame.CurrentScreen->OnScreenResolutionChanged();
    gFSEffectManager.Reinit();
}

void CWindowManager::Render()
{
    ++m_renderCount;
    Set2DMode(true, gGame.DisplayWidth, gGame.DisplayHeight);
    // Leaves just the console on screen when the game is paused outside its running state, or when
    // a start has been requested in a local game. The panels take no samples then either.
    const bool consoleOnly = (gGame.Paused && gGame.State != GAME_STATE_RUNNING) ||
                             (gGame.StartRequested && gEngineMode == ENGINE_LOCAL_GAME);
    if (!consoleOnly)
    {
        if ((gDrawFilter & windowmanager::kDrawFilterNoWindows) == 0)
        {
            for (int32_t i = 0; i < m_windowCount; ++i)
            {
                CUIWindow* window = m_windows[i];
                // m_drawWhenHidden overrides a cleared m_visible, but a suspended window is not
                // drawn in either case.
                if ((window->m_visible || window->m_drawWhenHidden) && !window->m_suspended)
                    window->Draw();
            }
        }
    }
    // Drawn outside the loop so that it appears even when the windows are skipped, and after them
    // so that it lies on top.
    m_console.Draw();
    // Sampling follows drawing, so a value shows up in its graph from the next rendered frame on.
    // Pausing stops it, which freezes the graphs; hidden panels ignore the value in AddSample.
    if (!consoleOnly && !gGame.Paused)
        for (size_t i = 0; i < m_panels.size() && i < size_t(kStatisticsPanelCount); ++i)
            m_panels[i]->AddSample(windowmanager::SampleOf(gGame.Counters[i].Value));
    Set2DMode(false, gGame.DisplayWidth, gGame.DisplayHeight);
}

void CWindowManager::Release()
{
    // Each window is released while the list still names it; the list is emptied next, and only
    // then are the panels destroyed, so it never holds pointers to dead panels.
    for (int32_t i = 0; i < m_windowCount; ++i)
        m_windows[i]->Release();
    RemoveAllWindows();
    // Takes the printer out only if it is still this one, leaving a printer installed by someone
    // else in place.
    if (this == &gWindowManager && CConsole::GetGameConsolePrinter() == &windowmanager::PrintToGameConsole)
        CConsole::SetGameConsolePrinter(nullptr);
    m_console.ClearLines();
    m_panels.clear();
    gGameStringTable.Clear();
    m_systemFont = nullptr;
    m_enabled = false;
}

void CWindowManager::LayoutStatisticsPanels()
{
    for (int32_t panel = 0; panel < kStatisticsPanelCount; ++panel)
    {
        // The flags are copied for every slot, whether or not its panel has been created yet.
        m_panelEnabled[panel] = gGame.Counters[panel].Visible;
        if (size_t(panel) < m_panels.size())
            m_panels[size_t(panel)]->m_visible = m_panelEnabled[panel];
    }
    // Negative x positions count from the right edge: -132 puts a panel of that width flush with
    // it.
    float x = -windowmanager::kPanelWidth;
    float y = 0.0f;
    for (size_t panel = 0; panel < m_panels.size() && panel < size_t(kStatisticsPanelCount); ++panel)
    {
        CValueGraph& graph = *m_panels[panel];
        // A hidden panel takes no place, so the visible ones close up without gaps.
        if (!graph.m_visible)
            continue;
        // The leading :: selects the global table of slot names; inside this class the plain name
        // is the number of panels, as used in Init.
        const windowmanager::PanelStyle style = windowmanager::StyleOfPanel(::kStatisticsPanels[panel].name);
        graph.SetScreenRect(x, y, windowmanager::kPanelWidth, windowmanager::kPanelHeight);
        graph.SetRange(style.minimum, style.maximum);
        graph.SetName(::kStatisticsPanels[panel].name);
        graph.SetLabelFlags(style.showMinimum, style.thirdFlag, style.showMaximum);
        y += windowmanager::kPanelStepY;
        // Starts a new column to the left when another step would pass the bottom. At a height of
        // 600 the panels stand at 0, 66 and so on to 528, nine to a column; the next would end at
        // 660, so y returns to 0 and x goes from -132 to -266.
        if (y + windowmanager::kPanelStepY > float(gGame.DisplayHeight))
        {
            y = 0.0f;
            x -= windowmanager::kPanelStepX;
        }
    }
}

bool CWindowManager::IsStatisticsPanelEnabled(int32_t panel) const
{
    return panel >= 0 && panel < kStatisticsPanelCount && m_panelEnabled[panel];
}

bool CWindowManager::ForwardKeyDown(uint32_t virtualKey)
{
    // Escape is refused unless the focused window asks for it. The false result tells the caller
    // that no window took the key.
    if (m_focus == nullptr || (virtualKey == windowmanager::kEscapeKey && !m_focus->m_acceptsEscape))
        return false;
    m_focus->OnKeyDown(virtualKey);
    return true;
}

bool CWindowManager::ForwardChar(uint32_t character)
{
    if (m_focus == nullptr)
        return false;
    m_focus->OnChar(character);
    return true;
}

void CWindowManager::AddWindow(CUIWindow* window)
{
    // A null window, or one beyond kMaxWindows, is ignored without notice. The list does not take
    // ownership, and a window added twice would be listed twice.
    if (window != nullptr && m_windowCount < kMaxWindows)
        m_windows[m_windowCount++] = window;
}

void CWindowManager::RemoveAllWindows()
{
    // Forgets the windows without releasing or deleting them. Capture and focus are cleared as
    // well, since they could otherwise keep pointing at a window no longer in the list.
    std::fill(std::begin(m_windows), std::end(m_windows), nullptr);
    m_windowCount = 0;
    m_capture = nullptr;
    m_focus = nullptr;
    m_lastPointer = CVector2(0.0f, 0.0f);
}

CUIWindow* CWindowManager::GetWindow(int32_t index) const
{
    return index >= 0 && index < m_windowCount ? m_windows[index] : nullptr;
}

CValueGraph* CWindowManager::GetStatisticsPanel(int32_t index) const
{
    return index >= 0 && size_t(index) < m_panels.size() ? m_panels[size_t(index)].get() : nullptr;
}

qeuiFont* CWindowManager::GetSystemFont() const
{
    // Null both before a font entry has been found and while the entry holds no font.
    return m_systemFont != nullptr ? m_systemFont->get() : nullptr;
}

CUIWindow* CWindowManager::FindWindowAt(const CVector2& point, bool skipLocked) const
{
    // Runs from the last window to the first, the reverse of the drawing order, so the topmost of
    // several overlapping windows wins. With skipLocked a locked window is passed over and one
    // beneath it can be found.
    for (int32_t i = m_windowCount - 1; i >= 0; --i)
    {
        CUIWindow* window = m_windows[i];
        if (window->m_visible && window->ContainsPoint(point) && !(skipLocked && window->m_inputLocked))
            return window;
    }
    return nullptr;
}

bool CWindowManager::RoutePointer(uint32_t buttons, const CVector2& point, bool storePoint,
                                  TargetOperation broadcast, TargetOperation target)
{
    // Stored before the enabled check, so the last position stays current even while the manager
    // is disabled.
    if (storePoint)
        m_lastPointer = point;
    // While disabled, events count as handled although no window receives them.
    if (!m_enabled)
        return true;
    // Each visible window that is neither suspended nor locked hears the broadcast first, from the
    // top down, including the one that will also get the targeted call.
    if (broadcast != nullptr)
        for (int32_t i = m_windowCount - 1; i >= 0; --i)
        {
            CUIWindow* window = m_windows[i];
            if (window->m_visible && !window->m_suspended && !window->m_inputLocked)
                (window->*broadcast)(buttons, point);
        }
    // The capture is read after the broadcast, so a change made by a broadcast handler already
    // applies to this event. A capturing window receives it wherever the pointer is; if that
    // window is locked, the event goes unhandled and is not offered to the window under the
    // pointer.
    CUIWindow* window = m_capture != nullptr ? m_capture : FindWindowAt(point, true);
    if (window == nullptr || window->m_inputLocked)
        return false;
    (window->*target)(buttons, point);
    return true;
}

// Events 1 to 4 store the pointer position and are broadcast before they go to their target.
bool CWindowManager::PointerEvent1(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, true, &CUIWindow::OnPointer1Broadcast, &CUIWindow::OnPointer1);
}

bool CWindowManager::PointerEvent2(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, true, &CUIWindow::OnPointer2Broadcast, &CUIWindow::OnPointer2);
}

bool CWindowManager::PointerEvent3(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, true, &CUIWindow::OnPointer3Broadcast, &CUIWindow::OnPointer3);
}

bool CWindowManager::PointerEvent4(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, true, &CUIWindow::OnPointer4Broadcast, &CUIWindow::OnPointer4);
}

// Events 5 to 8 go to the target alone, without a broadcast, and leave the stored pointer position
// as it was.
bool CWindowManager::PointerEvent5(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, false, nullptr, &CUIWindow::OnPointer5);
}

bool CWindowManager::PointerEvent6(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, false, nullptr, &CUIWindow::OnPointer6);
}

bool CWindowManager::PointerEvent7(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, false, nullptr, &CUIWindow::OnPointer7);
}

bool CWindowManager::PointerEvent8(uint32_t buttons, const CVector2& point)
{
    return RoutePointer(buttons, point, false, nullptr, &CUIWindow::OnPointer8);
}
