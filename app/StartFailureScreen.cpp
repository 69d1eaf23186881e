// The page of a start that failed with the window open.
#include "app/StartFailureScreen.h"

#include "game/Game.h"
#include "ui/FontManager.h"
#include "ui/UserInterfaceElement.h"
#include "ui/UserInterfaceScreen.h"
#include "ui/UserInterfaceText.h"
#include "ui/UserInterfaceTextWindow.h"

namespace
{

// Places in the page's units, 1024 by 768 from the top-left corner.
constexpr float kPageWidth = 1024.0f;
constexpr float kPageHeight = 768.0f;
constexpr float kHeadlineY = 230.0f;
constexpr float kReasonTop = 300.0f;
constexpr float kReasonMargin = 90.0f;
constexpr float kReasonHeight = 220.0f;
constexpr float kPromptY = 560.0f;

// The game's own bundled face; a data folder without it still has the system font.
constexpr const char* kFontName = "start failure";
constexpr const char* kFontFile = "DejaVuSans-Bold.ttf";
constexpr float kFontSize = 22.0f;

// The headline and the prompt in gold, the reason in white, over a dark blue.
constexpr float kBackdrop[4] = {0.06f, 0.07f, 0.13f, 1.0f};
constexpr float kGold[4] = {1.0f, 0.85f, 0.15f, 1.0f};
constexpr float kWhite[4] = {0.95f, 0.95f, 0.95f, 1.0f};

// The failure font when it opened (a text in it has a width), else the system font.
const char* ChooseFont()
{
    if (gFontManager == nullptr)
        return "system";
    gFontManager->AddFont(kFontName, kFontFile, kFontSize, true);
    CLEUserInterfaceText probe;
    probe.SetTag(nullptr);
    probe.SetFont(kFontName);
    probe.SetText("Esc");
    return probe.SizeX() > 0.0f ? kFontName : "system";
}

} // namespace

CStartFailureScreen::CStartFailureScreen() = default;

CStartFailureScreen::~CStartFailureScreen()
{
    Release();
}

void CStartFailureScreen::Show(CGame& game, const std::string& reason)
{
    Release();
    m_screen = std::make_unique<CLEUserInterfaceScreen>();
    // Untagged, the page and its elements hear no script events: the scripts failed.
    m_screen->SetTag(nullptr);
    m_screen->SetFullScreen(true);
    const char* font = ChooseFont();

    auto backdrop = std::make_unique<CLEUserInterfaceElement>(0.0f, 0.0f, kPageWidth, kPageHeight);
    backdrop->SetTag(nullptr);
    backdrop->SetColor(kBackdrop[0], kBackdrop[1], kBackdrop[2], kBackdrop[3]);
    m_screen->Add(backdrop.get());
    m_elements.push_back(std::move(backdrop));

    auto line = [&](const char* text, float y, const float* color)
    {
        auto element = std::make_unique<CLEUserInterfaceText>();
        element->SetTag(nullptr);
        m_screen->Add(element.get());
        element->SetFont(font);
        element->SetAlignment(1, 0);
        element->SetPosition(kPageWidth / 2.0f, y);
        element->SetColor(color[0], color[1], color[2], color[3]);
        element->SetText(text);
        m_elements.push_back(std::move(element));
    };
    line("The game cannot start", kHeadlineY, kGold);

    auto text = std::make_unique<CLEUserInterfaceTextWindow>();
    text->SetTag(nullptr);
    m_screen->Add(text.get());
    text->SetFont(font);
    text->SetPosition(kReasonMargin, kReasonTop);
    text->SetSize(kPageWidth - 2.0f * kReasonMargin, kReasonHeight);
    text->SetAlignment(1, 0);
    text->SetLineSpacing(1.2f);
    text->SetColor(kWhite[0], kWhite[1], kWhite[2], kWhite[3]);
    // The reason also follows "Cannot start game: " in the log; here it opens a sentence.
    std::string sentence = reason;
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = char(sentence[0] - 'a' + 'A');
    text->SetText(sentence.c_str());
    m_elements.push_back(std::move(text));

    line("Esc: quit", kPromptY, kGold);
    game.AddInterfaceScreen(m_screen.get(), true);
    m_game = &game;
}

void CStartFailureScreen::KeepCurrent(CGame& game)
{
    if (m_screen != nullptr && game.CurrentScreen != m_screen.get())
        game.AddInterfaceScreen(m_screen.get(), true);
    m_game = &game;
}

void CStartFailureScreen::Release()
{
    if (m_game != nullptr && m_screen != nullptr && m_game->CurrentScreen == m_screen.get())
        m_game->AddInterfaceScreen(nullptr, true);
    m_game = nullptr;
    m_elements.clear();
    m_screen.reset();
}
