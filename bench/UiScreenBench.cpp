// A script page of 500 elements four levels deep: one frame's render on a device that
// discards its calls (target under 1 ms a frame, device calls per element reported), and
// the hover hit test over the same tree (target under 10 us a call) beside a flat loop
// testing the same rectangles.
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "game/Game.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "ui/UserInterfaceElement.h"
#include "ui/UserInterfaceScreen.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace uiscreenbench
{

constexpr int kElements = 500;

// The page: 4 panels, 5 rows in each, 5 cells in each row, and 376 leaves spread over the
// cells; every element inside its parent and on the page.
class Page
{
public:
    Page()
    {
        m_saved = gEngineGlobals;
        gEngineGlobals.GameFeel = &m_gameFeel;
        gEngineGlobals.GameDebugFeel = &m_debugFeel;
        gEngineGlobals.RenderingFeel = &m_renderingFeel;
        m_width = gGame.DisplayWidth;
        m_height = gGame.DisplayHeight;
        gGame.DisplayWidth = 1024;
        gGame.DisplayHeight = 768;
        InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(1024, 768));
        device = static_cast<platform::RecordingRenderDevice*>(GetRenderDevice());
        screen = std::make_unique<CLEUserInterfaceScreen>();
        std::vector<CLEUserInterfaceElement*> cells;
        for (int panel = 0; panel < 4; ++panel)
        {
            CLEUserInterfaceElement* p = Make(nullptr, 10.0f + 250.0f * float(panel), 10.0f, 240.0f, 740.0f);
            for (int row = 0; row < 5; ++row)
            {
                CLEUserInterfaceElement* r = Make(p, 5.0f, 5.0f + 145.0f * float(row), 230.0f, 140.0f);
                for (int cell = 0; cell < 5; ++cell)
                    cells.push_back(Make(r, 5.0f + 45.0f * float(cell), 5.0f, 40.0f, 130.0f));
            }
        }
        for (size_t i = 0; m_elements.size() < size_t(kElements); ++i)
            Make(cells[i % cells.size()], 2.0f, 2.0f + 30.0f * float(i / cells.size()), 36.0f, 28.0f);
    }
    ~Page()
    {
        for (auto& element : m_elements)
            screen->Remove(element.get());
        m_elements.clear();
        screen.reset();
        CloseEngineCore();
        rCreateMatrixStacks();
        gGame.DisplayWidth = m_width;
        gGame.DisplayHeight = m_height;
        gEngineGlobals = m_saved;
    }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    platform::RecordingRenderDevice* device = nullptr;
    std::unique_ptr<CLEUserInterfaceScreen> screen;
    // Rectangles of every element in page units, for the flat baseline.
    std::vector<UIClipRect> rects;

private:
    CLEUserInterfaceElement* Make(CLEUserInterfaceElement* parent, float x, float y, float w, float h)
    {
        m_elements.push_back(std::make_unique<CLEUserInterfaceElement>(x, y, w, h));
        CLEUserInterfaceElement* element = m_elements.back().get();
        if (parent != nullptr)
            parent->AddChild(element);
        else
            screen->Add(element);
        CVector2 origin;
        element->GetGlobalPosition(origin);
        rects.push_back(UIClipRect{origin.x, origin.y, origin.x + w, origin.y + h});
        return element;
    }

    CEngineGlobals m_saved;
    CGameFeel m_gameFeel;
    CGameDebugFeel m_debugFeel;
    CRenderingFeel m_renderingFeel;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<std::unique_ptr<CLEUserInterfaceElement>> m_elements;
};

void BM_RenderScreen500(benchmark::State& state)
{
    Page page;
    page.device->ClearCalls();
    page.screen->Render();
    const double callsPerElement = double(page.device->GetCalls().size()) / kElements;
    page.device->SetRecording(false);
    for (auto _ : state)
        page.screen->Render();
    state.counters["device_calls_per_element"] = callsPerElement;
}
BENCHMARK(BM_RenderScreen500)->Unit(benchmark::kMicrosecond);

// The cursor sweeps the page so that hits land at every depth and on empty space.
void BM_HitTest500(benchmark::State& state)
{
    Page page;
    float x = 0.0f;
    for (auto _ : state)
    {
        page.screen->SetCursorPosition(x, 400.0f);
        page.screen->UpdateElementUnderCursor();
        benchmark::DoNotOptimize(page.screen->GetElementUnderCursor());
        x = x >= 1020.0f ? 0.0f : x + 7.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTest500)->Unit(benchmark::kMicrosecond);

// Baseline: the same rectangles in one flat array, the last one containing the point wins.
void BM_HitTest500FlatRects(benchmark::State& state)
{
    Page page;
    float x = 0.0f;
    for (auto _ : state)
    {
        int found = -1;
        for (int i = int(page.rects.size()); i-- > 0;)
        {
            const UIClipRect& r = page.rects[size_t(i)];
            if (x >= r.left && x <= r.right && 400.0f >= r.top && 400.0f <= r.bottom)
            {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        x = x >= 1020.0f ? 0.0f : x + 7.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HitTest500FlatRects)->Unit(benchmark::kMicrosecond);

} // namespace uiscreenbench
