// The element render pass: on the recording device, which calls each element costs
// (its snapped viewport, its draw, its depth states), the culling of whole subtrees,
// transparency, blend-mode 4 with no alpha, colour links and the 3D mode's texture
// window; on a headless GL device, the pixels of a rotated and of a clipped element.
#include "UiRenderSupport.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "game/Game.h"
#include "platform/RecordingRenderDevice.h"
#include "platform/RenderContext.h"
#include "platform/RenderDevice.h"
#include "render/EngineCore.h"
#include "render/RenderApi.h"
#include "ui/UIAction.h"
#include "ui/UserInterfaceElement.h"
#include "ui/UserInterfaceScreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace elementrendertest
{
// An element that notes what its Draw saw: the colour and the texture window.
class NotingElement : public CLEUserInterfaceElement
{
public:
    NotingElement(float x, float y, float w, float h) : CLEUserInterfaceElement(x, y, w, h) {}
    // Notes the state before the base Draw runs, so the vectors hold what the pass had set up for
    // this call. An element the pass skips gets no entry, so the vector sizes also count the
    // draws.
    void Draw() override
    {
        colours.push_back(GetColor());
        windows.push_back(gUITextureWindow);
        CLEUserInterfaceElement::Draw();
    }
    std::vector<Vector> colours;
    std::vector<UITextureWindow> windows;
};

using RenderGlobals = UiRenderGlobals;
} // namespace elementrendertest

using namespace elementrendertest;

class ElementRenderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(1280, 960)), 0);
        // The engine core has taken the device over, so this is a borrowed pointer, good until
        // CloseEngineCore.
        device = static_cast<platform::RecordingRenderDevice*>(GetRenderDevice());
        gGame.DisplayWidth = 1280;
        gGame.DisplayHeight = 960;
        screen = std::make_unique<CLEUserInterfaceScreen>();
    }
    void TearDown() override
    {
        // The screen holds bare pointers to elements the fixture owns, so they leave it before
        // they are freed. Children go through Remove too, though they hang under a parent and not
        // on the screen.
        for (auto& element : elements)
            screen->Remove(element.get());
        elements.clear();
        screen.reset();
        CloseEngineCore();
        rCreateMatrixStacks();
    }

    // Places an element on the page or, with a parent, at an offset from that parent. The fixture
    // owns it either way, and since the vector holds unique_ptrs, the returned pointer stays valid
    // when later calls make the vector grow.
    NotingElement* Make(float x, float y, float w, float h, CLEUserInterfaceElement* parent = nullptr)
    {
        elements.push_back(std::make_unique<NotingElement>(x, y, w, h));
        NotingElement* element = elements.back().get();
        if (parent != nullptr)
            parent->AddChild(element);
        else
            screen->Add(element);
        return element;
    }

    // Renders the page and answers the calls whose text starts with `prefix`.
    std::vector<std::string> RenderAndTake(const char* prefix)
    {
        // Calls left from setup or an earlier render would otherwise be counted too.
        device->ClearCalls();
        screen->Render();
        std::vector<std::string> calls;
        // An empty prefix matches every call, which gives the depth test the whole sequence in
        // order.
        for (const std::string& call : device->GetCalls())
            if (call.rfind(prefix, 0) == 0)
                calls.push_back(call);
        return calls;
    }

    // Renders a whole frame on every use: actions advance and the elements add to their notes, so
    // it is not a plain query.
    size_t Draws() { return RenderAndTake("DrawPrimitiveUP").size(); }

    RenderGlobals globals;
    platform::RecordingRenderDevice* device = nullptr;
    std::unique_ptr<CLEUserInterfaceScreen> screen;
    std::vector<std::unique_ptr<NotingElement>> elements;
};

TEST_F(ElementRenderTest, EachDrawnElementGetsOneViewportSnappedToWholePixels)
{
    // 1024 x 768 page on 1280 x 960 pixels: 1.25 pixels a unit.
    Make(10.3f, 20.1f, 100.2f, 50.0f);
    const std::vector<std::string> viewports = RenderAndTake("SetViewport(");
    std::vector<std::string> element;
    // The match is on the element's exact rectangle, whatever else sets a viewport in the frame.
    // Origin and size are rounded separately: rounding the right edge, 138.125, up to 139 would
    // give a width of 127, not 126.
    for (const std::string& call : viewports)
        if (call.rfind("SetViewport(12, 25, 126, 63,", 0) == 0)
            element.push_back(call);
    EXPECT_EQ(element.size(), 1u) << "floor of 12.875 and 25.125, ceiling of 125.25 and 62.5";
    EXPECT_EQ(Draws(), 1u);
}

TEST_F(ElementRenderTest, CullingTransparencyAndVisibilityDecideWhatDraws)
{
    struct Case
    {
        const char* name;
        // Runs after both elements are made and linked, so a case states only how it departs from
        // the first one, where both draw.
        void (*setup)(NotingElement& parent, NotingElement& child);
        size_t draws;
    };
    const Case cases[] = {
        {"both", [](NotingElement&, NotingElement&) {}, 2},
        {"parent outside the page hides its child inside",
         [](NotingElement& parent, NotingElement& child)
         {
             // The child lands at 2000 - 1990 = 10, inside the page, and clipping is off, so what
             // keeps it from drawing is the culling of its parent.
             parent.SetPosition(2000.0f, 10.0f);
             parent.SetClipFlags(0);
             child.SetPosition(-1990.0f, 0.0f);
         },
         0},
        {"transparent parent draws only its child",
         [](NotingElement& parent, NotingElement&) { parent.SetTransparent(true); }, 1},
        {"blend 4 without alpha draws only the child",
         [](NotingElement& parent, NotingElement&) { parent.SetColor(1.0f, 1.0f, 1.0f, 0.0f); }, 1},
        {"blend 2 without colour draws only the child",
         [](NotingElement& parent, NotingElement&)
         {
             // Mode 2 is judged by colour: alpha is 1 here and the parent is still skipped. The
             // case before keeps the default mode and a white colour, and is skipped for its
             // alpha.
             parent.SetBlendMode(2);
             parent.SetColor(0.0f, 0.0f, 0.0f, 1.0f);
         },
         1},
        {"hidden parent hides its child", [](NotingElement& parent, NotingElement&) { parent.Hide(); }, 0},
        {"child outside a clipping parent",
         [](NotingElement&, NotingElement& child) { child.SetPosition(300.0f, 0.0f); }, 1},
        {"child outside a parent that does not clip",
         [](NotingElement& parent, NotingElement& child)
         {
             // The child starts at x 400, past the parent's right edge at 300 but well inside the
             // page. It differs from the case before in the clip flags alone.
             parent.SetClipFlags(0);
             child.SetPosition(300.0f, 0.0f);
         },
         2},
        {"an element listed twice draws twice",
         [](NotingElement& parent, NotingElement&) { parent.GetScreen()->Add(&parent); }, 4},
    };
    for (const Case& c : cases)
    {
        // The parent spans x 100 to 300 and y 100 to 200, the child 110 to 160 both ways, so both
        // are in view until the setup changes them.
        NotingElement* parent = Make(100.0f, 100.0f, 200.0f, 100.0f);
        NotingElement* child = Make(10.0f, 10.0f, 50.0f, 50.0f, parent);
        c.setup(*parent, *child);
        EXPECT_EQ(Draws(), c.draws) << c.name;
        // Both links are undone before the elements are freed, so the next case counts its own
        // draws alone.
        screen->Remove(parent);
        parent->RemoveChild(child);
        elements.clear();
    }
}

TEST_F(ElementRenderTest, ActionsAdvanceOnElementsThatDrawNothing)
{
    NotingElement* hidden = Make(0.0f, 0.0f, 10.0f, 10.0f);
    NotingElement* clear = Make(0.0f, 0.0f, 10.0f, 10.0f);
    hidden->Hide();
    clear->SetColor(1.0f, 1.0f, 1.0f, 0.0f);
    CLEUIAction first(5.0f);
    CLEUIAction second(5.0f);
    hidden->AddUIAction(&first);
    clear->AddUIAction(&second);
    // This render is also what advances the actions, so it has to come before the IsActive checks.
    EXPECT_EQ(Draws(), 0u);
    EXPECT_TRUE(first.IsActive());
    EXPECT_TRUE(second.IsActive());
}

TEST_F(ElementRenderTest, AColourLinkLendsTheParentsAlphaForTheRenderOnly)
{
    NotingElement* parent = Make(100.0f, 100.0f, 200.0f, 100.0f);
    NotingElement* child = Make(10.0f, 10.0f, 50.0f, 50.0f, parent);
    parent->SetColor(1.0f, 0.0f, 0.0f, 0.25f);
    child->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    child->SetDataSource(parent, UI_LINK_COPY_ALPHA, 0);
    Draws();
    ASSERT_EQ(child->colours.size(), 1u);
    // The parent's green is 0, so a 1 here shows that the child kept its own green while its alpha
    // came from the parent.
    EXPECT_FLOAT_EQ(child->colours[0].y, 1.0f);
    EXPECT_FLOAT_EQ(child->colours[0].w, 0.25f);
    EXPECT_FLOAT_EQ(child->GetColor().w, 1.0f) << "the stored colour is back after the render";

    // A dead source leaves no slot behind.
    screen->Remove(parent);
    parent->RemoveChild(child);
    // The parent was made first, so this frees it while the child still names it as its data
    // source.
    elements.erase(elements.begin());
    // The child is off the page here, so this render runs between the death of its source and its
    // return.
    Draws();
    screen->Add(child);
    child->colours.clear();
    Draws();
    ASSERT_EQ(child->colours.size(), 1u);
    EXPECT_FLOAT_EQ(child->colours[0].w, 1.0f);
}

TEST_F(ElementRenderTest, DepthWritesAlwaysAndRestoresLessEqual)
{
    NotingElement* element = Make(10.0f, 10.0f, 50.0f, 50.0f);
    element->SetDepth(0.5f);
    const std::vector<std::string> calls = RenderAndTake("");
    // The size of the list stands for "not found", so a missing call fails the ordering checks
    // below.
    size_t always = calls.size();
    size_t draw = calls.size();
    size_t restored = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        // In Direct3D 9 numbering, state 23 is the depth comparison, where 8 always passes and 4
        // is less-or-equal, and state 14 switches depth writes.
        if (calls[i] == "SetRenderState(23, 8)" && always == calls.size())
            always = i;
        if (calls[i].rfind("DrawPrimitiveUP", 0) == 0)
            draw = i;
        // The same value may also be set earlier in the frame, so it counts as the restore only
        // once a draw has been seen.
        if (calls[i] == "SetRenderState(23, 4)" && draw != calls.size() && restored == calls.size())
            restored = i;
    }
    ASSERT_LT(draw, calls.size());
    EXPECT_LT(always, draw);
    EXPECT_LT(draw, restored);
    // The search stops short of the draw, so reaching its end means depth writes were not switched
    // on in time.
    EXPECT_NE(std::find(calls.begin(), calls.begin() + long(draw), "SetRenderState(14, 1)"),
              calls.begin() + long(draw));
}

TEST_F(ElementRenderTest, TheThreeDModeShowsOnlyTheVisibleFractionOfItsRectangle)
{
    // In pixels the element spans (-62.5, 875) to (187.5, 1000) of the 1280 x 960 target.
    NotingElement* element = Make(-50.0f, 700.0f, 200.0f, 100.0f);
    element->SetDrawsIn3D(true);
    const std::vector<std::string> viewports = RenderAndTake("SetViewport(0, 875, 187, 85,");
    EXPECT_EQ(viewports.size(), 1u);

    ASSERT_EQ(element->windows.size(), 1u);
    // The element is 250 x 125 pixels and the viewport shows x 0 to 187, y 875 to 960. So left is
    // 62.5 / 250 = 0.25, right is (62.5 + 187) / 250 = 0.998, from the whole-pixel edge and not
    // 187.5, and bottom is 85 / 125 = 0.68.
    EXPECT_FLOAT_EQ(element->windows[0].left, 0.25f);
    EXPECT_FLOAT_EQ(element->windows[0].right, 0.998f);
    EXPECT_FLOAT_EQ(element->windows[0].top, 0.0f);
    EXPECT_FLOAT_EQ(element->windows[0].bottom, 0.68f);

    // Half a unit of it lies on the page, no whole pixel.
    element->SetPosition(-199.5f, 0.0f);
    // At -199.5 + 290 = 90.5 the child is on the page but right of its parent, which ends at 0.5,
    // so the parent's clipping has to be off for it to show.
    NotingElement* child = Make(290.0f, 10.0f, 20.0f, 20.0f, element);
    element->SetClipFlags(0);
    element->windows.clear();
    Draws();
    EXPECT_EQ(element->windows.size(), 0u) << "nothing of it is visible";
    EXPECT_EQ(child->colours.size(), 1u) << "its children still draw";
    element->RemoveChild(child);
}

// --- Pixels -----------------------------------------------------------------------------

class ElementPixelTest : public UiPixelTest
{
};

TEST_F(ElementPixelTest, ARotatedElementTurnsClockwiseAboutItsOrigin)
{
    // The bar is a local that the screen points to, so the test removes it before it goes out of
    // scope.
    CLEUserInterfaceElement bar(100.0f, 100.0f, 40.0f, 10.0f);
    bar.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    bar.SetClipFlags(0);
    screen->Add(&bar);
    RenderFrame();
    EXPECT_EQ(Pixel(120, 105), 'r');
    EXPECT_EQ(Pixel(95, 120), '.');

    bar.SetRotation(90.0f);
    RenderFrame();
    EXPECT_EQ(Pixel(95, 120), 'r') << "+x turned to +y";
    // The turned bar covers x 90 to 100 and y 100 to 140. Turned about its centre (120, 105) it
    // would cover x 115 to 125 and y 85 to 125, and this pixel would still be red.
    EXPECT_EQ(Pixel(120, 105), '.');
    EXPECT_EQ(Pixel(105, 120), '.') << "about the origin, not the centre";
    screen->Remove(&bar);
}

TEST_F(ElementPixelTest, AChildIsCutAtItsClippingParentsEdge)
{
    struct Case
    {
        int32_t clipFlags;
        char outside;
    };
    for (const Case& c : {Case{UI_CLIP_ALL, '.'}, Case{0, 'g'}})
    {
        // On the page the parent spans x 50 to 110 and the child x 90 to 130, y 60 to 80. The
        // probes at x 70, 100 and 115 hit the parent alone, the overlap, and the part of the child
        // beyond the parent's edge.
        CLEUserInterfaceElement parent(50.0f, 50.0f, 60.0f, 60.0f);
        CLEUserInterfaceElement child(40.0f, 10.0f, 40.0f, 20.0f);
        parent.SetColor(1.0f, 0.0f, 0.0f, 1.0f);
        child.SetColor(0.0f, 1.0f, 0.0f, 1.0f);
        parent.SetClipFlags(c.clipFlags);
        parent.AddChild(&child);
        screen->Add(&parent);
        RenderFrame();
        EXPECT_EQ(Pixel(70, 70), 'r') << c.clipFlags;
        EXPECT_EQ(Pixel(100, 70), 'g') << c.clipFlags;
        EXPECT_EQ(Pixel(115, 70), c.outside) << c.clipFlags;
        screen->Remove(&parent);
        parent.RemoveChild(&child);
    }
}
