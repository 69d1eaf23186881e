// CGameConsole: the in-game console window, window 0 of the window manager. It slides
// down from the top edge, shows what gcprint printed and edits one command line that Enter
// hands to the command executor of the key bindings. While it is active it takes the
// keyboard: key and character messages go to it and the game keys are not processed.
#pragma once

#include "ui/UIWindow.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class CGameConsole : public CUIWindow
{
public:
    static constexpr int32_t kHeight = 200;
    static constexpr int32_t kMaxLines = 200;
    static constexpr int32_t kMaxLineLength = 297;
    static constexpr int32_t kMaxHistory = 20;
    // The edit line takes characters while it holds at most 200, so it reaches 201.
    static constexpr int32_t kMaxEditLength = 201;
    static constexpr float kToggleSeconds = 0.1f;

    CGameConsole();
    ~CGameConsole() override;

    static bool IsActive() { return s_active; }
    static void SetActive(bool active) { s_active = active; }
    // Slides the console in (offset 0) or out (offset -200) over 0.1 s (the grave key,
    // when the command line enabled it).
    void Toggle();

    // The lines of a gcprint: split at line feeds, empty pieces skipped, each cut to
    // 297 characters; the last 200 lines are kept.
    void Print(const char* text);

    void OnKeyDown(uint32_t virtualKey) override;
    void OnChar(uint32_t character) override;
    // Keys and characters received while active (the routing tests read them).
    static int32_t GetKeysReceived() { return s_keysReceived; }
    static int32_t GetCharsReceived() { return s_charsReceived; }

    void Reset() override;
    // Registers the texture (UI kind 7), loads it and holds a bind reference.
    void SetBackgroundTexture(const char* name);
    // Gives the background texture's references back.
    void Release() override;
    void Draw() override;
    // Frees the printed lines and the history.
    void ClearLines();

    int32_t GetBackgroundTexture() const { return m_backgroundTexture; }
    // Oldest first; a deque, so dropping the oldest of 200 moves nothing.
    const std::deque<std::string>& GetLines() const { return m_lines; }
    const std::vector<std::string>& GetHistory() const { return m_history; }
    int32_t GetHistoryCursor() const { return m_historyCursor; }
    const std::string& GetEditLine() const { return m_editLine; }
    int32_t GetCursor() const { return m_cursor; }
    int32_t GetSelectionStart() const { return m_selectionStart; }
    int32_t GetSelectionEnd() const { return m_selectionEnd; }
    bool IsCompleting() const { return m_completing; }
    // Sets the edit line with the cursor at its end (tests and scripted input).
    void SetEditLine(const std::string& line);

private:
    void ResetFields(float width);
    static bool IsShiftDown();
    static bool IsCtrlDown();
    static bool IsAllowedCharacter(uint32_t character);
    int32_t Length() const { return int32_t(m_editLine.size()); }
    bool HasSelection() const { return m_selectionStart >= 0 && m_selectionEnd >= m_selectionStart; }
    void ClearSelection() { m_selectionStart = m_selectionEnd = -1; }
    void ResetCompletion();
    // Removes the selected characters; the cursor goes to where they began.
    void RemoveSelection();
    void MoveCursorLeft(int32_t target);
    void MoveCursorRight(int32_t target);
    void Complete();
    void Enter();
    void Insert(const std::string& text);
    void DrawBackground(float left, float top, float right, float bottom);
    void DrawEditLine(float y);

    static inline bool s_active = false;
    static inline int32_t s_keysReceived = 0;
    static inline int32_t s_charsReceived = 0;

    int32_t m_backgroundTexture = -1;
    std::deque<std::string> m_lines;
    std::vector<std::string> m_history;
    int32_t m_historyCursor = 0;
    std::string m_editLine;
    int32_t m_completionPrefixLength = 0;
    bool m_completing = false;
    int32_t m_cursor = 0;
    int32_t m_selectionStart = -1;
    int32_t m_selectionEnd = -1;
};
