// The in-game console: printed lines, the command history, the edit line with selection,
// clipboard and name completion, and its drawing over the frame.
#include "ui/GameConsole.h"

#include "core/Console.h"
#include "core/GlobalTimer.h"
#include "game/Game.h"
#include "game/KeyBindings.h"
#include "platform/Clipboard.h"
#include "platform/CodePage.h"
#include "platform/Input.h"
#include "platform/WindowMessages.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderStates.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "ui/WindowManager.h"
#include "ui/qeuiFont.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace gameconsole
{
// Runs a drop-down console: keys and characters edit one line, Enter hands it to the key bindings
// to execute, and Draw shows the printed lines above it while the window slides in or out.
// OnKeyDown takes movement, deletion, history and completion; OnChar takes text and clipboard
// codes. Both work on the same cursor, selection and completion state, so code that replaces the
// line must bring all three up to date. The selection is an inclusive index range with the cursor
// at one of its ends. During a Tab completion the cursor stays at the end of the line.
constexpr int32_t kBackgroundTextureKind = 7;
constexpr float kTexturePeriod = 256.0f;
const Vector kTextColour(0.8f, 0.8f, 0.6f, 1.0f);
const Vector kSelectionColour(1.0f, 0.0f, 0.2f, 1.0f);

constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyDown = 40;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyHome = 36;
constexpr uint32_t kKeyEnd = 35;
constexpr uint32_t kKeyBackspace = 8;
constexpr uint32_t kKeyDelete = 46;
constexpr uint32_t kKeyEnter = 13;
constexpr uint32_t kKeyTab = 9;

// Ctrl with a letter arrives as a character code equal to the letter's place in the alphabet: C is
// 3, V is 22 and X is 24.
constexpr uint32_t kCharCopy = 3;
constexpr uint32_t kCharPaste = 22;
constexpr uint32_t kCharCut = 24;

bool IsWordCharacter(char c)
{
    // The cast keeps characters above 127 from reaching isalnum as negative numbers, for which its
    // behaviour is undefined.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Without a running game the console still runs lines, through a table of its own whose
// bindings last only until a game begins.
CKeyBindings& CommandExecutor()
{
    static CKeyBindings standalone;
    return gKeyBindings != nullptr ? *gKeyBindings : standalone;
}

// Every name of the executor's completion list that begins with the prefix, in order.
std::vector<std::string> CompletionMatches(const std::string& prefix)
{
    CKeyBindings& executor = CommandExecutor();
    executor.SetCompletionPrefix(prefix.c_str());
    std::vector<std::string> matches;
    // NextCompletion hands out one name per call and null at the end. The names are copied, so the
    // result does not depend on the executor's own strings.
    while (const char* name = executor.NextCompletion())
        matches.emplace_back(name);
    return matches;
}

// With draw false the text is only measured. Either way x moves past the text, so consecutive
// calls set pieces side by side; y is taken by value and stays put for the caller. A missing font
// or an empty text leaves x as it was.
void DrawString(qeuiFont* font, const std::string& text, float& x, float y, const Vector& colour, bool draw)
{
    if (font == nullptr || text.empty())
        return;
    float penY = y;
    font->DrawText(text.c_str(), x, penY, draw, colour, false, 1.0f, 1.0f, 0.0f, 1.0f);
}

// Points are taken in pairs, one line per pair, so a corner shared by two lines has to be given
// twice. A vertex is 16 bytes: three floats of position and four bytes of colour.
void DrawLines(const float (*points)[2], int32_t count, uint8_t r, uint8_t g, uint8_t b)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr || count < 2)
        return;
    std::vector<uint8_t> vertices(size_t(count) * 16);
    for (int32_t i = 0; i < count; ++i)
        MakeColoredVertex(&vertices[size_t(i) * 16], points[i][0], points[i][1], 0.0f, r, g, b, 255);
    rBindTexture(0, nullptr);
    rTexEnv(7, 7, 0);
    rFlushTransforms();
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE);
    device->DrawPrimitiveUP(platform::RenderPrimitive::LineList, uint32_t(count / 2), vertices.data(), 16);
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    rTexEnv(0, 0, 0);
    gFrameTextureStats.AddPrimitives(count / 2);
}
} // namespace gameconsole

using namespace gameconsole;

CGameConsole::CGameConsole()
{
    // The game object may not be constructed yet: the width comes with the first Reset.
    ResetFields(0.0f);
}

CGameConsole::~CGameConsole() = default;

void CGameConsole::Reset()
{
    ResetFields(float(gGame.DisplayWidth));
}

// Leaves the console closed, with an offset of minus its own height that puts it just above the
// screen, and with an empty edit line. The printed lines and the history are not touched.
void CGameConsole::ResetFields(float width)
{
    CUIWindow::Reset();
    m_backgroundTexture = -1;
    s_active = false;
    m_historyCursor = 0;
    m_editLine.clear();
    m_completionPrefixLength = 0;
    m_completing = false;
    m_cursor = 0;
    ClearSelection();
    left = 0.0f;
    top = 0.0f;
    right = width;
    bottom = float(kHeight);
    m_visible = false;
    m_offsetY = -float(kHeight);
}

// s_active flips at once, while the window slides to its new offset over kToggleSeconds. A closing
// console is therefore still drawn for a moment although s_active is already false.
void CGameConsole::Toggle()
{
    s_active = !s_active;
    StartTransition(0.0f, s_active ? 0.0f : -float(kHeight), kToggleSeconds);
}

void CGameConsole::Print(const char* text)
{
    CConsole::AppendGameConsoleLines(m_lines, text);
}

void CGameConsole::ClearLines()
{
    // clear() keeps the capacity, so shrink_to_fit is called to ask for the memory back.
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_history.clear();
    m_history.shrink_to_fit();
}

void CGameConsole::SetEditLine(const std::string& line)
{
    // The cut matters beyond this method: the paste code subtracts the line's length from
    // kMaxEditLength and converts the result to an unsigned size, so a longer line would give it a
    // huge room.
    m_editLine = line.substr(0, size_t(kMaxEditLength));
    m_cursor = Length();
    ClearSelection();
    ResetCompletion();
}

bool CGameConsole::IsShiftDown()
{
    return platform::gKeyboardInput.IsVirtualKeyDown(platform::VK_SHIFT);
}

bool CGameConsole::IsCtrlDown()
{
    return platform::gKeyboardInput.IsVirtualKeyDown(platform::VK_CONTROL);
}

bool CGameConsole::IsAllowedCharacter(uint32_t character)
{
    if (character >= 128)
        return false;
    const char c = char(character);
    if (std::isalnum(static_cast<unsigned char>(c)))
        return true;
    // strchr also finds the zero that ends its string, so '\0' has to be ruled out first. The
    // codes of Backspace, Tab and Enter are not in the set, which leaves those keys to OnKeyDown.
    return c != '\0' && std::strchr("_?.-+=\"~;:, /\\!@#$^%&*()[]<>{}'", c) != nullptr;
}

void CGameConsole::ResetCompletion()
{
    m_completing = false;
    m_completionPrefixLength = 0;
}

// Erases the inclusive range and puts the cursor where it began: in "abcdef" with the range 1 to
// 3, three characters go, "aef" remains and the cursor is 1.
void CGameConsole::RemoveSelection()
{
    if (!HasSelection())
        return;
    // A range that reaches past the line is clipped here and by the test below, since erase throws
    // when its start lies beyond the end.
    const int32_t end = std::min(m_selectionEnd, Length() - 1);
    if (m_selectionStart < Length())
        m_editLine.erase(size_t(m_selectionStart), size_t(end - m_selectionStart + 1));
    m_cursor = std::min(m_selectionStart, Length());
    ClearSelection();
}

// Moves the cursor left to target and, with Shift held, carries the selection along. Without Shift
// the selection is dropped even when the cursor is already at 0. During a completion nothing
// moves.
void CGameConsole::MoveCursorLeft(int32_t target)
{
    if (m_completing)
        return;
    const bool shift = IsShiftDown();
    if (!shift)
        ClearSelection();
    if (m_cursor == 0)
        return;
    if (shift)
    {
        if (!HasSelection())
        {
            // A new selection covers the characters passed over: from cursor 5 to target 4 it is 4
            // to 4.
            m_selectionStart = target;
            m_selectionEnd = m_cursor - 1;
        }
        else if (m_selectionStart >= m_cursor)
        {
            // The cursor is at the left end of the range, so moving further left extends it.
            m_selectionStart = target;
        }
        else if (target < m_selectionStart)
        {
            // The cursor was at the right end and jumps past the left one, so the range flips to
            // the other side of its fixed end. The range 2 to 4 with cursor 5 and target 0 becomes
            // 0 to 1.
            const int32_t oldStart = m_selectionStart;
            m_selectionStart = target;
            m_selectionEnd = oldStart - 1;
        }
        else
        {
            // The cursor was at the right end and stays within the range, which shrinks: 2 to 4
            // with target 4 becomes 2 to 3. Target 2 would give 2 to 1, an empty range that is
            // cleared below.
            m_selectionEnd = target - 1;
        }
        if (m_selectionEnd < m_selectionStart)
            ClearSelection();
    }
    m_cursor = std::max(target, 0);
}

// The mirror image of MoveCursorLeft: the cursor goes right to target, and the end of the
// selection away from the cursor stays fixed.
void CGameConsole::MoveCursorRight(int32_t target)
{
    if (m_completing)
        return;
    const bool shift = IsShiftDown();
    if (!shift)
        ClearSelection();
    if (m_cursor >= Length())
        return;
    if (shift)
    {
        if (!HasSelection())
        {
            m_selectionStart = m_cursor;
            m_selectionEnd = target - 1;
        }
        else if (m_selectionEnd < m_cursor)
        {
            // The cursor is just behind the range, at its right end, so moving further right
            // extends it.
            m_selectionEnd = target - 1;
        }
        else if (m_selectionEnd < target)
        {
            // The cursor was at the left end and passes the right one, so the range flips: 2 to 4
            // with cursor 2 and target 8 becomes 5 to 7. Target 5 gives 5 to 4, which is empty and
            // cleared below.
            const int32_t oldEnd = m_selectionEnd;
            m_selectionStart = oldEnd + 1;
            m_selectionEnd = target - 1;
        }
        else
        {
            // The cursor was at the left end and stays within the range, which shrinks from the
            // left.
            m_selectionStart = target;
        }
        if (m_selectionEnd < m_selectionStart)
            ClearSelection();
    }
    m_cursor = std::min(target, Length());
}

void CGameConsole::OnKeyDown(uint32_t virtualKey)
{
    ++s_keysReceived;
    const bool ctrl = IsCtrlDown();
    switch (virtualKey)
    {
    case kKeyUp:
        if (m_historyCursor > 0)
        {
            --m_historyCursor;
            m_editLine = m_history[size_t(m_historyCursor)];
            m_cursor = Length();
            ClearSelection();
            ResetCompletion();
        }
        break;
    case kKeyDown:
        if (m_historyCursor < int32_t(m_history.size()) - 1)
        {
            ++m_historyCursor;
            m_editLine = m_history[size_t(m_historyCursor)];
            m_cursor = Length();
        }
        else
        {
            m_editLine.clear();
            m_cursor = 0;
        }
        ClearSelection();
        ResetCompletion();
        break;
    case kKeyLeft:
    {
        int32_t target = m_cursor - 1;
        // Ctrl runs left over word characters and stops on the first other one. In "foo bar" the
        // cursor goes from 7 to 3, the space, and from there to 0.
        if (ctrl)
            while (target > 0 && IsWordCharacter(m_editLine[size_t(target)]))
                --target;
        MoveCursorLeft(target);
        break;
    }
    case kKeyRight:
    {
        int32_t target = m_cursor + 1;
        // The character at the cursor is passed without a test, so a separator there does not stop
        // the move: in "foo bar" the cursor goes from 0 to 3 and from 3 to 7.
        if (ctrl)
            while (target < Length() && IsWordCharacter(m_editLine[size_t(target)]))
                ++target;
        MoveCursorRight(target);
        break;
    }
    case kKeyHome:
        MoveCursorLeft(0);
        break;
    case kKeyEnd:
        MoveCursorRight(Length());
        break;
    case kKeyBackspace:
        if (m_editLine.empty())
            break;
        if (m_completing)
        {
            // During a completion Backspace takes back the completed part as a whole: "map "
            // completed from "ma" becomes "ma" again.
            m_editLine.resize(size_t(std::min(m_completionPrefixLength, Length())));
            m_cursor = Length();
            ClearSelection();
        }
        else if (!ctrl)
        {
            if (HasSelection())
            {
                RemoveSelection();
            }
            else if (m_cursor > 0)
            {
                m_editLine.erase(size_t(m_cursor - 1), 1);
                --m_cursor;
                ClearSelection();
            }
        }
        ResetCompletion();
        break;
    case kKeyDelete:
        if (m_editLine.empty() || m_completing || ctrl)
            break;
        if (HasSelection())
            RemoveSelection();
        else if (m_cursor < Length())
            m_editLine.erase(size_t(m_cursor), 1);
        ClearSelection();
        break;
    case kKeyEnter:
        Enter();
        break;
    case kKeyTab:
        Complete();
        break;
    default:
        break;
    }
}

void CGameConsole::Enter()
{
    if (m_editLine.empty())
        return;
    // Makes room before the push: at the limit exactly one entry, the oldest, is dropped, so the
    // history holds kMaxHistory lines again afterwards.
    if (int32_t(m_history.size()) >= kMaxHistory)
        m_history.erase(m_history.begin(),
                        m_history.begin() + std::ptrdiff_t(m_history.size() - kMaxHistory + 1));
    m_history.push_back(m_editLine);
    m_historyCursor = int32_t(m_history.size());
    // The line is taken first: the command may print, toggle or edit the console.
    const std::string line = m_editLine;
    m_editLine.clear();
    m_cursor = 0;
    ClearSelection();
    ResetCompletion();
    // Runs last, when the edit state is already reset, so that whatever the command puts into the
    // edit line is kept.
    CommandExecutor().ExecuteCommand(line.c_str());
}

// Tab steps forward through the matching names and Shift+Tab backward; a step past the end brings
// the prefix back. With "ma" typed and the matches "map" and "max", three presses of Tab give "map
// ", "max " and "ma".
void CGameConsole::Complete()
{
    if (m_editLine.empty())
        return;
    // Only the first word is completed; what follows it is cut off. On a repeated Tab this also
    // removes the space added by the previous step, without which the line would not equal any
    // name below.
    const size_t separator = m_editLine.find_first_of(" .,=");
    if (separator != std::string::npos)
    {
        m_editLine.resize(separator);
        m_cursor = std::min(m_cursor, Length());
        ClearSelection();
    }
    if (m_editLine.empty())
        return;
    const bool shift = IsShiftDown();
    if (!m_completing)
    {
        const std::vector<std::string> matches = CompletionMatches(m_editLine);
        if (matches.empty())
            return;
        const int32_t typed = Length();
        // The name is cut one short of the limit so that the added space still fits. The typed
        // length has to be taken before this line overwrites the text.
        m_editLine = (shift ? matches.back() : matches.front()).substr(0, size_t(kMaxEditLength - 1)) + " ";
        m_cursor = Length();
        ClearSelection();
        // A single match leaves nothing to step through, so the completion ends here and the
        // cursor keys work again at once.
        if (matches.size() == 1)
        {
            ResetCompletion();
            return;
        }
        m_completionPrefixLength = typed;
        m_completing = true;
        return;
    }
    const std::string prefix = m_editLine.substr(0, size_t(std::min(m_completionPrefixLength, Length())));
    const std::vector<std::string> matches = CompletionMatches(prefix);
    // The position in the list is not stored but found again by comparing names, ignoring case.
    // matches.size() stands for not found, in which case the line is left as it is.
    size_t found = matches.size();
    for (size_t i = 0; i < matches.size(); ++i)
        if (platform::CodePageEqualsNoCase(matches[i], m_editLine))
            found = i;
    if (found == matches.size())
        return;
    const bool hasNext = shift ? found > 0 : found + 1 < matches.size();
    if (hasNext)
    {
        const std::string& next = matches[shift ? found - 1 : found + 1];
        m_editLine = next.substr(0, size_t(kMaxEditLength - 1)) + " ";
        m_cursor = Length();
        return;
    }
    m_editLine = prefix;
    m_cursor = Length();
    ResetCompletion();
}

// Puts the text in place of the selection, or at the cursor when there is none. It does not check
// the length: the caller must have made sure that the text fits into kMaxEditLength.
void CGameConsole::Insert(const std::string& text)
{
    RemoveSelection();
    m_editLine.insert(size_t(m_cursor), text);
    m_cursor += int32_t(text.size());
    ResetCompletion();
    ClearSelection();
}

void CGameConsole::OnChar(uint32_t character)
{
    ++s_charsReceived;
    // With Ctrl held nothing is typed: the copy, cut and paste codes are acted on and other
    // characters are dropped.
    if (IsCtrlDown())
    {
        if ((character == kCharCopy || character == kCharCut) && HasSelection())
        {
            const int32_t end = std::min(m_selectionEnd, Length() - 1);
            if (m_selectionStart <= end)
                platform::SetClipboardText(
                    std::string_view(m_editLine)
                        .substr(size_t(m_selectionStart), size_t(end - m_selectionStart + 1)));
            if (character == kCharCut)
                RemoveSelection();
        }
        else if (character == kCharPaste)
        {
            // The selection goes before the room is worked out, so that its characters count as
            // free for the pasted text.
            RemoveSelection();
            std::string pasted;
            if (!platform::GetClipboardText(pasted))
                return;
            // Only what could have been typed, and only as much as the line still takes.
            std::string accepted;
            const size_t room = size_t(kMaxEditLength - Length());
            for (const char c : pasted)
            {
                if (accepted.size() >= room)
                    break;
                if (IsAllowedCharacter(static_cast<unsigned char>(c)))
                    accepted += c;
            }
            if (!accepted.empty())
                Insert(accepted);
        }
        return;
    }
    if (!IsAllowedCharacter(character) || Length() > kMaxEditLength - 1)
        return;
    Insert(std::string(1, char(character)));
}

void CGameConsole::SetBackgroundTexture(const char* name)
{
    if (gTextureManager == nullptr || name == nullptr)
        return;
    // Comes after the checks, so a null name keeps the present texture, and before the index is
    // overwritten, since the old one could not be unloaded afterwards.
    Release();
    m_backgroundTexture = gTextureManager->RegisterTexture(name, kBackgroundTextureKind);
    gTextureManager->LoadTextureIndex(m_backgroundTexture, 0);
    if (CTexture* texture = gTextureManager->GetTexture(m_backgroundTexture))
        texture->Bind(false);
}

// Unbinds the texture before unloading it. The index ends at -1, so a second call does nothing.
void CGameConsole::Release()
{
    if (m_backgroundTexture >= 0 && gTextureManager != nullptr)
    {
        gTextureManager->UnbindTextureIndex(m_backgroundTexture);
        gTextureManager->UnloadTextureIndex(m_backgroundTexture, false);
    }
    m_backgroundTexture = -1;
}

void CGameConsole::DrawBackground(float x0, float y0, float x1, float y1)
{
    platform::RenderDevice* device = GetRenderDevice();
    if (device == nullptr)
        return;
    // u grows by 1 for each 256 units, so a width of 1024 gives 4. v is 0 at the bottom edge and
    // its range depends only on kHeight, so the pattern travels with the sliding window.
    const float uRight = (x1 - x0) / kTexturePeriod;
    const float vTop = float(kHeight) / kTexturePeriod;
    uint8_t quad[4][24];
    MakeColoredTexturedVertex(quad[0], x0, y0 - 1.0f, 0.0f, 255, 255, 255, 255, 0.0f, vTop);
    MakeColoredTexturedVertex(quad[1], x1 + 1.0f, y0 - 1.0f, 0.0f, 255, 255, 255, 255, uRight, vTop);
    MakeColoredTexturedVertex(quad[2], x1 + 1.0f, y1, 0.0f, 255, 255, 255, 255, uRight, 0.0f);
    MakeColoredTexturedVertex(quad[3], x0, y1, 0.0f, 255, 255, 255, 255, 0.0f, 0.0f);
    const CTexture* texture =
        gTextureManager != nullptr ? gTextureManager->GetTexture(m_backgroundTexture) : nullptr;
    rBindTexture(0, texture != nullptr ? texture->GetDeviceTexture() : nullptr);
    rFlushTransforms();
    device->SetRenderState(platform::RenderState::ColorVertex, 1);
    device->SetFvf(platform::FVF_XYZ | platform::FVF_DIFFUSE | (1u << platform::FVF_TEXCOUNT_SHIFT));
    device->DrawPrimitiveUP(platform::RenderPrimitive::TriangleFan, 2, quad, 24);
    device->SetRenderState(platform::RenderState::ColorVertex, 0);
    rBindTexture(0, nullptr);
    gFrameTextureStats.AddPrimitives(2);
}

void CGameConsole::DrawEditLine(float y)
{
    qeuiFont* font = gWindowManager.GetSystemFont();
    float x = 0.0f;
    float caretX = 0.0f;
    if (!m_completing)
    {
        float measure = 0.0f;
        // A measuring pass over the prompt and the text before the cursor gives the caret's place;
        // x itself stays at 0 for the drawing that follows.
        DrawString(font, ">" + m_editLine.substr(0, size_t(m_cursor)), measure, y, kTextColour, false);
        caretX = measure;
        if (!HasSelection())
        {
            DrawString(font, ">" + m_editLine, x, y, kTextColour, true);
        }
        else
        {
            const size_t start = size_t(std::min(m_selectionStart, Length()));
            // Adding 1 turns the inclusive end into an exclusive one, and both ends are clipped to
            // the line. The three pieces share x, so each starts where the one before it stopped.
            const size_t end = size_t(std::min(m_selectionEnd + 1, Length()));
            DrawString(font, ">" + m_editLine.substr(0, start), x, y, kTextColour, true);
            DrawString(font, m_editLine.substr(start, end - start), x, y, kSelectionColour, true);
            DrawString(font, m_editLine.substr(end), x, y, kTextColour, true);
        }
    }
    else
    {
        const size_t typed = size_t(std::min(m_completionPrefixLength, Length()));
        DrawString(font, ">" + m_editLine.substr(0, typed), x, y, kTextColour, true);
        const float restLeft = x;
        std::string rest = m_editLine.substr(typed);
        // The space that completion appended is kept out of the frame. It is measured separately
        // after the frame is drawn, so that the caret stands behind it.
        if (!rest.empty() && rest.back() == ' ')
            rest.pop_back();
        DrawString(font, rest, x, y, kTextColour, true);
        const float lineHeight = font != nullptr ? float(font->GetLineHeight()) : 16.0f;
        const float frame[8][2] = {{restLeft - 1.0f, y - 1.0f},
                                   {x + 1.0f, y - 1.0f},
                                   {x + 1.0f, y - 1.0f},
                                   {x + 1.0f, y + lineHeight + 1.0f},
                                   {x + 1.0f, y + lineHeight + 1.0f},
                                   {restLeft - 1.0f, y + lineHeight + 1.0f},
                                   {restLeft - 1.0f, y + lineHeight + 1.0f},
                                   {restLeft - 1.0f, y - 1.0f}};
        DrawLines(frame, 8, 204, 204, 153);
        DrawString(font, " ", x, y, kTextColour, false);
        caretX = x;
    }
    // The caret changes every fifth of a second: at 0.3 seconds floor(1.5) is 1, odd, and the
    // underscore shows; at 0.5 seconds floor(2.5) is 2 and a space is drawn instead.
    const bool underscore = (int64_t(std::floor(gGlobalTimer.GetUnpausedSeconds() * 5.0)) & 1) != 0;
    float caret = caretX;
    DrawString(font, underscore ? "_" : " ", caret, y, kTextColour, true);
}

void CGameConsole::Draw()
{
    // Keeps the console out of screenshots. The transition is not updated in such a frame either.
    if (gGame.Output.PendingScreenshots > 0)
        return;
    left = 0.0f;
    top = 0.0f;
    // Taken anew for each drawing, so the console follows a change of the display width without a
    // Reset.
    right = float(gGame.DisplayWidth);
    bottom = float(kHeight);
    UpdateTransition();
    const float areaLeft = left + m_offsetX;
    const float areaRight = right + m_offsetX;
    const float areaTop = top + m_offsetY;
    const float areaBottom = bottom + m_offsetY;
    // The window lies wholly above the screen, so there is nothing to draw.
    if (areaBottom <= 0.0f)
        return;
    DrawBackground(areaLeft, areaTop, areaRight, areaBottom);
    const float border[4][2] = {{areaLeft, areaBottom},
                                {areaRight, areaBottom},
                                {areaLeft, areaBottom + 1.0f},
                                {areaRight, areaBottom + 1.0f}};
    DrawLines(border, 4, 204, 204, 153);

    qeuiFont* font = gWindowManager.GetSystemFont();
    // The edit line takes the lowest 16 units and the newest printed line sits right above it.
    // With areaBottom at 100 the edit line is at 84 and the printed lines at 68, 52, 36, 20, 4 and
    // -12; the next, at -28, would end above the screen and stops the loop.
    float y = areaBottom - 32.0f;
    for (size_t i = m_lines.size(); i-- > 0; y -= 16.0f)
    {
        if (y + 16.0f <= 0.0f)
            break;
        float x = 8.0f;
        DrawString(font, m_lines[i], x, y, kTextColour, true);
    }
    DrawEditLine(areaBottom - 16.0f);
}
