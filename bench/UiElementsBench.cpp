// User-interface element kinds: a text window laying out 2,000 characters of ordinary
// words in a 300-unit window, and one unbreakable 1,000-character word (cut between
// characters, which measures every prefix); 200 live UI actions of mixed kinds over 50
// elements advanced one frame on a fake clock; a timer rebuilding, measuring and drawing
// its clock text. DejaVu Sans Mono on the recording backend with recording off.
// Targets (fixed figures, the work has no natural floor): BM_TextWindowLayout under
// 500 us a layout, BM_TextWindowLayoutLongWord under 20 ms, BM_ProcessUIActions under
// 30 us a frame, BM_TimerDraw under 5 us a frame.
#include "BenchSupport.h"
#include "game/Game.h"
#include "render/EngineCore.h"
#include "scene/FrameClock.h"
#include "ui/FontManager.h"
#include "ui/UIAction.h"
#include "ui/UserInterfacePicture.h"
#include "ui/UserInterfaceText.h"
#include "ui/UserInterfaceTextWindow.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace uielementsbench
{
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A "textures" mount holding ui/DejaVuSansMono.ttf as the font "dialog", a discarding
// device inside a scene, and the game clock, for one benchmark.
struct UiBenchState
{
    UiBenchState()
    {
        savedFonts = gFontManager;
        savedTime = gFrameClock.CurrentFrameTime;
        savedWidth = gGame.DisplayWidth;
        savedHeight = gGame.DisplayHeight;
        gGame.DisplayWidth = 1024;
        gGame.DisplayHeight = 768;
        if (!device.Ready())
            return;
        fonts = std::make_unique<CFontManager>();
        gFontManager = fonts.get();
        fonts->AddFont("dialog", "DejaVuSansMono.ttf", 16.0f, false);
        const std::unique_ptr<qeuiFont>* dialog = fonts->FindFont("dialog");
        ok = dialog != nullptr && *dialog != nullptr && (*dialog)->GetGlyphCount() > 0;
    }
    ~UiBenchState()
    {
        fonts.reset();
        gFontManager = savedFonts;
        gFrameClock.CurrentFrameTime = savedTime;
        gGame.DisplayWidth = savedWidth;
        gGame.DisplayHeight = savedHeight;
    }
    UiBenchState(const UiBenchState&) = delete;
    UiBenchState& operator=(const UiBenchState&) = delete;

    benchsupport::FontBenchDevice device{"uielementsbench", kMono, "DejaVuSansMono.ttf", 1024, 768};
    std::unique_ptr<CFontManager> fonts;
    CFontManager* savedFonts = nullptr;
    CGameTime savedTime;
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;
    bool ok = false;
};

// Words of 2 to 9 letters separated by blanks, `length` characters in all.
std::string OrdinaryWords(size_t length)
{
    std::string text;
    uint32_t seed = 12345;
    while (text.size() < length)
    {
        seed = seed * 1103515245u + 12345u;
        const size_t word = 2 + (seed >> 16) % 8;
        for (size_t i = 0; i < word && text.size() < length; ++i)
            text.push_back(char('a' + (seed >> (i + 3)) % 26));
        if (text.size() < length)
            text.push_back(' ');
    }
    return text;
}

void LayoutBench(benchmark::State& state, const std::string& text)
{
    UiBenchState bench;
    if (!bench.ok)
    {
        state.SkipWithError("no DejaVu Sans Mono or no device");
        return;
    }
    CLEUserInterfaceTextWindow window;
    window.SetSize(300.0f, 2000.0f);
    window.SetText(text.c_str());
    size_t lines = 0;
    for (auto _ : state)
    {
        window.UpdateLayout();
        lines = window.GetLines().size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
}

void BM_TextWindowLayout(benchmark::State& state)
{
    LayoutBench(state, OrdinaryWords(2000));
}
BENCHMARK(BM_TextWindowLayout)->Unit(benchmark::kMicrosecond);

void BM_TextWindowLayoutLongWord(benchmark::State& state)
{
    LayoutBench(state, std::string(1000, 'w'));
}
BENCHMARK(BM_TextWindowLayoutLongWord)->Unit(benchmark::kMillisecond);

void BM_ProcessUIActions(benchmark::State& state)
{
    UiBenchState bench;
    if (!bench.ok)
    {
        state.SkipWithError("no DejaVu Sans Mono or no device");
        return;
    }
    gFrameClock.CurrentFrameTime = CGameTime(10.0);
    std::vector<std::unique_ptr<CLEUserInterfaceProgressBar>> elements;
    std::vector<std::unique_ptr<CLEUIAction>> actions;
    constexpr float kLong = 1.0e6f;
    for (int32_t i = 0; i < 50; ++i)
    {
        elements.push_back(std::make_unique<CLEUserInterfaceProgressBar>());
        CLEUserInterfaceProgressBar* element = elements.back().get();
        element->OverridePictureSize(100.0f, 20.0f);
        for (int32_t k = 0; k < 4; ++k)
        {
            const int32_t curve = (i + k) % 4;
            switch ((i * 4 + k) % 8)
            {
            case 0:
                actions.push_back(
                    std::make_unique<CLEUIActionColor>(kLong, Vector(1, 0, 0, 1), false, curve));
                break;
            case 1:
                actions.push_back(std::make_unique<CLEUIActionScale>(kLong, 2.0f, false, curve));
                break;
            case 2:
                actions.push_back(std::make_unique<CLEUIActionExtraFontXScale>(kLong, 2.0f, false, curve));
                break;
            case 3:
                actions.push_back(std::make_unique<CLEUIActionRotation>(kLong, 400.0f, false, curve));
                break;
            case 4:
                actions.push_back(std::make_unique<CLEUIActionPosition>(kLong, CVector2(300, 200), false,
                                                                        curve, false, 0.0f, 10.0f, 0.0f));
                break;
            case 5:
                actions.push_back(std::make_unique<CLEUIActionSize>(kLong, CVector2(200, 40), false, curve));
                break;
            case 6:
                actions.push_back(std::make_unique<CLEUIActionShowHide>(kLong, true, false, curve));
                break;
            default:
                actions.push_back(std::make_unique<CLEUIActionProgress>(kLong, 100.0f, false, curve));
                break;
            }
            element->AddUIAction(actions.back().get());
        }
    }
    double seconds = 10.0;
    for (auto _ : state)
    {
        seconds += 1.0 / 60.0;
        gFrameClock.CurrentFrameTime = CGameTime(seconds);
        for (auto& element : elements)
            element->ProcessUIActions();
    }
    state.counters["actions"] = double(actions.size());
    // The actions leave their lists before their elements go.
    actions.clear();
}
BENCHMARK(BM_ProcessUIActions)->Unit(benchmark::kMicrosecond);

void BM_TimerDraw(benchmark::State& state)
{
    UiBenchState bench;
    if (!bench.ok)
    {
        state.SkipWithError("no DejaVu Sans Mono or no device");
        return;
    }
    CLEUserInterfaceTimer timer;
    double seconds = 3600.0;
    gFrameClock.CurrentFrameTime = CGameTime(seconds);
    timer.SetGameStartTime(10.0);
    for (auto _ : state)
    {
        seconds += 1.0 / 60.0;
        gFrameClock.CurrentFrameTime = CGameTime(seconds);
        timer.Draw();
    }
    benchmark::DoNotOptimize(timer.SizeX());
}
BENCHMARK(BM_TimerDraw)->Unit(benchmark::kMicrosecond);
} // namespace uielementsbench
