// CStartFailureScreen: the page that tells the player why the game could not start once
// its window is open: the reason, flowed into lines over a dark backdrop, and the one way
// on, Esc. The shell owns it; the game only draws it as its current screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CGame;
class CLEUserInterfaceElement;
class CLEUserInterfaceScreen;

class CStartFailureScreen
{
public:
    CStartFailureScreen();
    // Releases the page if it is still shown.
    ~CStartFailureScreen();
    CStartFailureScreen(const CStartFailureScreen&) = delete;
    CStartFailureScreen& operator=(const CStartFailureScreen&) = delete;

    // Builds the page for the reason and makes it the game's current screen, without
    // the screens' script events: the scripts are what failed.
    void Show(CGame& game, const std::string& reason);
    // Makes the page current again when a script put another screen in its place.
    void KeepCurrent(CGame& game);
    // Frees the page, which stops being the game's screen; due before the fonts and the
    // script state go, and while the game it was shown on lives.
    void Release();
    bool IsShown() const { return m_screen != nullptr; }

private:
    // Elements first: each leaves the page's list as it goes.
    std::vector<std::unique_ptr<CLEUserInterfaceElement>> m_elements;
    std::unique_ptr<CLEUserInterfaceScreen> m_screen;
    // The game the page was shown on.
    CGame* m_game = nullptr;
};
