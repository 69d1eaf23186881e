// The window base: chunks, transitions, plain, wrapped and tagged text, and the event
// operations that call the window's callbacks.
#include "ui/UIWindow.h"

#include "core/GlobalTimer.h"
#include "files/ChunkSaver.h"
#include "game/Game.h"
#include "ui/WindowManager.h"
#include "ui/qeuiFont.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace uiwindow
{
void Whole(ChunkSaver& saver, const char* tag, void* data, int32_t size)
{
    saver.Process(ChunkSaver::OP_WHOLE, tag, size, data);
}
} // namespace uiwindow

void CHotRect::SetScreenRect(float x, float y, float width, float height)
{
    // A negative coordinate counts back from the far edge of the display: x = -100 on a display
    // 800 wide gives left 700.
    left = x < 0.0f ? x + float(gGame.DisplayWidth) : x;
    top = y < 0.0f ? y + float(gGame.DisplayHeight) : y;
    right = left + width;
    bottom = top + height;
}

void CHotRect::Serialize(ChunkSaver& saver)
{
    // The edges go through a local array and back, so a saver that fills the buffer changes the
    // rectangle too.
    float rect[4] = {left, top, right, bottom};
    uiwindow::Whole(saver, "hotR", rect, sizeof rect);
    left = rect[0];
    top = rect[1];
    right = rect[2];
    bottom = rect[3];
}

// The rectangle goes first, then the window's own chunks. The text, the word wrap flag and the
// callbacks are not among them and keep what the object already holds.
void CUIWindow::Serialize(ChunkSaver& saver)
{
    using uiwindow::Whole;
    CHotRect::Serialize(saver);
    Whole(saver, "so-X", &m_sourceOffsetX, 4);
    Whole(saver, "so-Y", &m_sourceOffsetY, 4);
    Whole(saver, "do-X", &m_targetOffsetX, 4);
    Whole(saver, "do-Y", &m_targetOffsetY, 4);
    Whole(saver, "woTi", &m_transitionTime, 4);
    int64_t start = m_transitionStart.GetTicks();
    Whole(saver, "woST", &start, 8);
    m_transitionStart.SetTicks(start);
    float colour[4] = {m_colour.x, m_colour.y, m_colour.z, m_colour.w};
    Whole(saver, "bkgC", colour, sizeof colour);
    m_colour = Vector(colour[0], colour[1], colour[2], colour[3]);
    uint8_t visible = m_visible ? 1 : 0;
    Whole(saver, "isVi", &visible, 1);
    m_visible = visible != 0;
    Whole(saver, "wo-X", &m_offsetX, 4);
    Whole(saver, "wo-Y", &m_offsetY, 4);
    uint8_t opaque = m_opaque ? 1 : 0;
    Whole(saver, "opaq", &opaque, 1);
    m_opaque = opaque != 0;
}

// The rectangle and the callbacks are left alone, so handlers set earlier still apply after a
// reset.
void CUIWindow::Reset()
{
    m_sourceOffsetX = m_sourceOffsetY = 0.0f;
    m_targetOffsetX = m_targetOffsetY = 0.0f;
    m_transitionTime = 0.0f;
    m_transitionStart = CGameTime::ZERO;
    m_colour = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    m_text[0] = '\0';
    m_acceptsEscape = false;
    m_wordWrap = false;
    m_visible = false;
    m_opaque = false;
    m_suspended = false;
    m_offsetX = m_offsetY = 0.0f;
    m_inputLocked = false;
    m_drawWhenHidden = false;
}

void CUIWindow::SetText(const char* text)
{
    std::strncpy(m_text, text ? text : "", kTextSize - 1);
    // strncpy writes no terminator when the text fills the whole count, so the last byte is set by
    // hand.
    m_text[kTextSize - 1] = '\0';
}

namespace uiwindow
{
bool Call(UIWindowCallback callback, CUIWindow* window)
{
    return callback != nullptr && callback(window);
}
} // namespace uiwindow

bool CUIWindow::OnPointer1(uint32_t, const CVector2&)
{
    return uiwindow::Call(OnPointer1Callback, this);
}

bool CUIWindow::OnPointer3(uint32_t, const CVector2&)
{
    return uiwindow::Call(OnPointer3Callback, this);
}

bool CUIWindow::OnPointer7(uint32_t, const CVector2&)
{
    return uiwindow::Call(OnPointer7Callback, this);
}

bool CUIWindow::OnPointer5(uint32_t, const CVector2&)
{
    return uiwindow::Call(OnPointer5Callback, this);
}

bool CUIWindow::OnPointer4(uint32_t, const CVector2&)
{
    return uiwindow::Call(OnPointer4Callback, this);
}

void CUIWindow::StartTransition(float x, float y, float seconds)
{
    // The glide starts at the present offset, so one begun halfway through another goes on without
    // a jump.
    m_sourceOffsetX = m_offsetX;
    m_sourceOffsetY = m_offsetY;
    m_targetOffsetX = x;
    m_targetOffsetY = y;
    m_transitionTime = seconds;
    m_transitionStart = gGlobalTimer.GetUnpausedTime();
    // A zero time makes UpdateTransition return at once, so the offset must be set here, and the
    // end callback does not run for a jump.
    if (seconds == 0.0f)
    {
        m_offsetX = x;
        m_offsetY = y;
    }
}

void CUIWindow::UpdateTransition()
{
    if (m_transitionTime == 0.0f)
        return;
    const int64_t elapsed = gGlobalTimer.GetUnpausedTime().GetTicks() - m_transitionStart.GetTicks();
    // In float, so a transition of 0.1 s ends on the first frame at or after 0.1 s.
    const float t = float(elapsed) / float(gCounterFrequency) / m_transitionTime;
    if (t >= 1.0f)
    {
        m_offsetX = m_targetOffsetX;
        m_offsetY = m_targetOffsetY;
        // Cleared before the callback, so that the callback can start another transition without
        // it being wiped here.
        m_transitionTime = 0.0f;
        uiwindow::Call(OnTransitionEndCallback, this);
        return;
    }
    // Going from 10 to 30 over 2 s, after 0.5 s t is 0.25 and the offset is 15.
    m_offsetX = m_sourceOffsetX + (m_targetOffsetX - m_sourceOffsetX) * t;
    m_offsetY = m_sourceOffsetY + (m_targetOffsetY - m_sourceOffsetY) * t;
}

void CUIWindow::DrawText(float startX, const Vector& colour, const char* text, float& penX, float& penY,
                         float& extentX, float& extentY, bool draw)
{
    qeuiFont* font = gWindowManager.GetSystemFont();
    const auto primitive = [&](const char* piece, float& x, float& y, bool drawIt)
    {
        if (font != nullptr)
            font->DrawText(piece, x, y, drawIt, colour, false, 1.0f, 1.0f, 0.0f, 1.0f);
    };
    if (!m_wordWrap)
    {
        primitive(text, penX, penY, draw);
        extentX = std::max(extentX, penX);
        extentY = std::max(extentY, penY);
        return;
    }
    // Runs of spaces and tabs collapse to the single space put back before each word but the
    // first.
    std::vector<std::string> words;
    for (const char* c = text; *c != '\0';)
    {
        while (*c == ' ' || *c == '\t')
            ++c;
        const char* end = c;
        while (*end != '\0' && *end != ' ' && *end != '\t')
            ++end;
        if (end > c)
            words.emplace_back(c, end);
        c = end;
    }
    if (words.empty())
    {
        // Text without words still moves the pen by a fixed step but leaves the extents alone.
        // With word wrap on, a second br straight after another thus adds a gap of 10.
        penX += 4.0f;
        penY += 10.0f;
        return;
    }
    float lineBelow = penY;
    for (size_t i = 0; i < words.size(); ++i)
    {
        std::string piece = i == 0 ? words[i] : " " + words[i];
        // The trial call works on copies of the pen with drawing off, so it tells where the word
        // would end without moving anything.
        float measuredX = penX;
        float measuredY = penY;
        primitive(piece.c_str(), measuredX, measuredY, false);
        // The limit moves with the window's offset. On a break the word loses its leading space
        // and is not measured again, so a word wider than the line runs past the edge.
        if (right + m_offsetX < measuredX)
        {
            penX = startX;
            penY = measuredY;
            piece = words[i];
        }
        // Drawing moves a copy of y, so penY stays on the current line for the next word and goes
        // below it only after the loop.
        float copyY = penY;
        primitive(piece.c_str(), penX, copyY, draw);
        extentX = std::max(extentX, penX);
        extentY = std::max(extentY, copyY);
        lineBelow = copyY;
    }
    penY = lineBelow;
}

void CUIWindow::DrawTaggedText(float& x, float& y, bool draw)
{
    // Kept apart because x and y serve as the running extents from here on.
    const float startX = x;
    float penX = x;
    float penY = y;
    float lineY = y;
    Vector colour(1.0f, 1.0f, 1.0f, 1.0f);
    struct NamedColour
    {
        const char* name;
        Vector value;
    };
    static const NamedColour kColours[] = {
        {"white", Vector(1, 1, 1, 1)}, {"red", Vector(1, 0, 0, 1)},    {"green", Vector(0, 1, 0, 1)},
        {"blue", Vector(0, 0, 1, 1)},  {"yellow", Vector(1, 1, 0, 1)},
    };
    const char* at = m_text;
    for (const char* open = std::strchr(at, '<'); open != nullptr; open = std::strchr(at, '<'))
    {
        const std::string before(at, open);
        DrawText(startX, colour, before.c_str(), penX, penY, x, y, draw);
        const char* close = std::strchr(open + 1, '>');
        // A '<' without its '>' ends the text: what stands before it is drawn, the rest is
        // dropped.
        if (close == nullptr)
            return;
        const std::string tag(open + 1, close);
        at = close + 1;
        if (strcasecmp(tag.c_str(), "br") == 0)
        {
            penX = startX;
            // DrawText has already moved penY down past the piece, so br takes it as the new line.
            lineY = penY;
            continue;
        }
        // An unknown tag leaves the colour as it is and is not drawn.
        for (const NamedColour& named : kColours)
            if (strcasecmp(tag.c_str(), named.name) == 0)
                colour = named.value;
        // Going back to lineY keeps the text after a colour tag from dropping to a new line.
        penY = lineY;
    }
    DrawText(startX, colour, at, penX, penY, x, y, draw);
}
