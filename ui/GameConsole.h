// CGameConsole: the in-game console window, window 0 of the window manager. While it is
// active it takes the keyboard: key and character messages go to it and the game keys are
// not processed.
#pragma once

#include "ui/UIWindow.h"

#include <cstdint>
#include <string>

class CGameConsole : public CUIWindow
{
public:
    CGameConsole() = default;
    ~CGameConsole() override = default;

    static bool IsActive() { return s_active; }
    // Slides the console in or out (the grave key, when the command line enabled it).
    static void Toggle() { s_active = !s_active; }
    static void SetActive(bool active) { s_active = active; }
    // Keys and characters typed while it is active; counted until the window edits them.
    void OnKeyDown(uint32_t) override { ++s_keysReceived; }
    void OnChar(uint32_t) override { ++s_charsReceived; }
    static int32_t GetKeysReceived() { return s_keysReceived; }
    static int32_t GetCharsReceived() { return s_charsReceived; }

    void SetBackgroundTexture(const char* name) { m_backgroundTexture = name ? name : ""; }
    const std::string& GetBackgroundTexture() const { return m_backgroundTexture; }

private:
    static inline bool s_active = false;
    static inline int32_t s_keysReceived = 0;
    static inline int32_t s_charsReceived = 0;
    std::string m_backgroundTexture;
};
