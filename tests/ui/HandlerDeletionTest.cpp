// Script handlers that delete what raised them: an action's events deleting the action, its
// neighbours or its element (a popup deleted when its fade ends), a click handler deleting
// its button and dialog, screens deleting themselves from their own events and on a
// switch. The engine goes on without touching what was deleted; run under
// AddressSanitizer these cases show any read of freed memory.
#include "UiScriptFixture.h"

#include "ui/UIAction.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace uihandlerdeletion
{
// A screen `s` with the mouse on and an element `e` on it; `a` and `b` are two actions
// of `e` that finish at once, with every event enabled. The element and the actions log
// their events; `gone(x)` runs x's `delete` once.
const char* const kActionStage =
    "s = CLEUserInterfaceScreen:new() "
    "e = CLEUserInterfaceElement:new(0, 0, 50, 50) e:SetTransparent(true) s:Add(e) "
    "a = CLEUIActionScale:new(0, 2, false) a:SetTag('TActionA') a:EnableHandlers(true, true, true) "
    "b = CLEUIActionRotation:new(0, 90, false) b:SetTag('TActionB') b:EnableHandlers(true, true, true) "
    "e:AddUIAction(a) e:AddUIAction(b) "
    "function TActionA:OnStart() note('a start') end function TActionA:OnExecute() end "
    "function TActionA:OnFinish() note('a finish') end "
    "function TActionB:OnStart() note('b start') end function TActionB:OnExecute() end "
    "function TActionB:OnFinish() note('b finish') end ";
} // namespace uihandlerdeletion

// Registers the script classes whose tables the tests fill with handlers. SetTag ties an object to
// one of these tables, so redefining a function there changes what the object does on its next
// event.
class UiHandlerDeletionTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        gLua.RegisterClass("TActionA", "CLEUIActionScale");
        gLua.RegisterClass("TActionB", "CLEUIActionRotation");
        gLua.RegisterClass("TElement", "CLEUserInterfaceElement");
        gLua.RegisterClass("TScreen", "CLEUserInterfaceScreen");
        gLua.RegisterClass("TNext", "CLEUserInterfaceScreen");
    }
    void TearDown() override
    {
        // Cleans up after a test that stopped early at a failed assertion. The scripts set `s` to
        // nil whenever they delete it, so the check prevents a second delete.
        Run("if s then s:delete() s = nil end");
        UiScriptTest::TearDown();
    }
};

TEST_F(UiHandlerDeletionTest, ActionEventsThatDeleteTheirListOrElementEndOrSkipTheWalk)
{
    // One row is a set of handlers laid over the common stage, the way the step is run, and the
    // exact log expected from it.
    struct Case
    {
        const char* what;
        const char* handlers;
        // How the step runs: the element's own step, or the screen's render pass.
        bool throughRender;
        const char* log;
    };
    // The log ends with the screen's element count and the action state. "left 1 nil" means the
    // element lives with no action running, "left 0 nil" that it is gone. When OnExecute deletes
    // action a, its finish is never logged, yet the walk still reaches b.
    const Case cases[] = {
        {"OnFinish empties its element's list",
         "function TActionA:OnFinish() note('a finish') e:RemoveAllUIActions() end", false,
         "a start | a finish | left 1 nil"},
        {"OnFinish deletes the faded-out element",
         "function TActionA:OnFinish() note('a finish') e:delete() e = nil end", false,
         "a start | a finish | left 0 nil"},
        {"the same through the render pass",
         "function TActionA:OnFinish() note('a finish') e:delete() e = nil end", true,
         "a start | a finish | left 0 nil"},
        {"OnFinish deletes the next action", "function TActionA:OnFinish() note('a finish') b:delete() end",
         false, "a start | a finish | left 1 nil"},
        {"OnExecute deletes its own action", "function TActionA:OnExecute() a:delete() end", false,
         "a start | b start | b finish | left 1 nil"},
        {"OnStart deletes the element", "function TActionA:OnStart() note('a start') e:delete() e = nil end",
         true, "a start | left 0 nil"},
        {"OnStart empties the list", "function TActionA:OnStart() note('a start') e:RemoveAllUIActions() end",
         false, "a start | left 1 nil"},
        {"nothing deleted", "", true, "a start | a finish | b start | b finish | left 1 nil"},
    };
    for (const Case& c : cases)
    {
        // The stage defines all six action handlers anew, which wipes the overrides of the
        // previous row. The row's own handlers must therefore be run after it.
        Run(uihandlerdeletion::kActionStage);
        Run(c.handlers);
        CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
        ASSERT_NE(screen, nullptr);
        // The same walk over actions is entered either from the screen's render pass or directly
        // on the element. A deletion during the render pass also has to be survived by the code
        // that is walking the screen's elements.
        if (c.throughRender)
            screen->PureRender();
        else
            Global<CLEUserInterfaceElement>("e")->ProcessUIActions();
        // The trailing `or nil` turns a false answer into nil, so a missing element and an element
        // without running actions print alike; the count in front of it tells them apart.
        Run("note('left', s:GetElementCount(), e and e:IsUIActionActive() or nil)");
        EXPECT_EQ(TakeLog(), c.log) << c.what;
        Run("s:delete() s = nil");
    }
}

// Checks that a click rises from the button to the dialog only while the button is alive and has
// not answered it.
TEST_F(UiHandlerDeletionTest, AClickEndsWithTheButtonItsHandlerDeleted)
{
    struct Case
    {
        const char* what;
        const char* handler;
        const char* log;
    };
    // A dialog `d` at (100, 100) holds a button `btn` at (10, 10) within it; both log
    // their clicks. A click at (120, 120) hits the button.
    const Case cases[] = {
        {"unanswered: the click rises", "function TElement:OnLClick() note(self:Name(), 'click') end",
         "button click | dialog click"},
        {"answered: it stays",
         "function TElement:OnLClick() note(self:Name(), 'click') self:ReturnBool(true) end", "button click"},
        {"Close deletes the dialog and the button with it",
         "function TElement:OnLClick() note(self:Name(), 'click') if self:Name() == 'button' then d:delete() "
         "d = nil "
         "end end",
         "button click"},
        {"Close opens a new menu where the dialog was",
         "function TElement:OnLClick() note(self:Name(), 'click') if self:Name() == 'button' then d:delete() "
         "d = nil "
         "m = CLEUserInterfaceElement:new(100, 100, 81, 81) m:SetTag('TElement') "
         "n = CLEUserInterfaceElement:new(0, 0, 40, 40) n:SetTag('TElement') m:AddChild(n) "
         "s:Add(m) end end",
         "button click"},
        {"the button deletes only itself",
         "function TElement:OnLClick() note(self:Name(), 'click') if self:Name() == 'button' then "
         "btn:delete() btn = "
         "nil end end",
         "button click"},
    };
    for (const Case& c : cases)
    {
        // Elements are told apart by width, so each size must stay unique: 80 is the dialog, 30
        // the button, 81 the menu and 40 its item. The screen has no tag, so its OnMouseMove stub
        // goes on the base class table.
        Run("s = CLEUserInterfaceScreen:new() s:EnableMouse(true) "
            "function TElement:OnGetFocus() end function TElement:OnLooseFocus() end "
            "function TElement:OnScreenResolutionChanged() end "
            "function CLEUserInterfaceScreen:OnMouseMove() end "
            "d = CLEUserInterfaceElement:new(100, 100, 80, 80) d:SetTag('TElement') "
            "btn = CLEUserInterfaceElement:new(10, 10, 30, 30) btn:SetTag('TElement') "
            "function TElement:Name() return ({[80] = 'dialog', [30] = 'button', [81] = 'menu', [40] = "
            "'item'})[self:SizeX()] end "
            "d:AddChild(btn) s:Add(d)");
        // Runs after the stage because it replaces the click handler that a previous row left in
        // the shared TElement table.
        Run(c.handler);
        CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
        ASSERT_NE(screen, nullptr);
        // The press below passes a zero vector, so the button is found through this earlier move.
        // The point (120, 120) is (20, 20) inside the dialog, within the button's 10 to 40 range.
        screen->OnMouseMove(0, CVector2(120.0f, 120.0f), CVector2(0.0f, 0.0f));
        // The press counts as handled in every row, even when the element that took it no longer
        // exists.
        EXPECT_TRUE(screen->OnLButtonDown(0, CVector2()));
        EXPECT_EQ(TakeLog(), c.log) << c.what;
        // The release follows on a screen whose pressed button may be gone, and it must still
        // report the event as handled.
        EXPECT_TRUE(screen->OnLButtonUp(0, CVector2()));
        // All the script names are cleared together, so a later row cannot reach an object from
        // this one.
        Run("s:delete() s = nil d = nil m = nil n = nil btn = nil");
    }
}

// Checks what the next screen is told about the one before it when handlers delete either of them
// in the middle of the switch.
TEST_F(UiHandlerDeletionTest, AScreenThatDeletesItselfWhenLeftIsNilToTheNext)
{
    struct Case
    {
        const char* what;
        const char* inactive;
        const char* log;
    };
    // The count 1 in "active 1" is read from the previous screen, which proves it is still usable
    // there. Once deleted, it arrives as nil instead. If the next screen is deleted too, its
    // OnBecomeActive does not run at all.
    const Case cases[] = {
        {"kept", "function TScreen:OnBecomeInactive(n) note('inactive') end", "inactive | active 1"},
        {"deleted", "function TScreen:OnBecomeInactive(n) note('inactive') first:delete() first = nil end",
         "inactive | active nil"},
        {"deletes the next too",
         "function TScreen:OnBecomeInactive(n) note('inactive') second:delete() second = nil first:delete() "
         "first "
         "= nil end",
         "inactive"},
    };
    for (const Case& c : cases)
    {
        // The one element added to the first screen is what makes its element count 1 in the log.
        // The events that no row examines get empty handlers.
        Run("first = CLEUserInterfaceScreen:new() first:SetTag('TScreen') first:EnableMouse(true) "
            "second = CLEUserInterfaceScreen:new() second:SetTag('TNext') "
            "x = CLEUserInterfaceElement:new(0, 0, 2000, 2000) first:Add(x) "
            "function TNext:OnBecomeActive(p) note('active', p and p:GetElementCount() or 'nil') end "
            "function TNext:OnBecomeInactive() end function TScreen:OnBecomeActive() end");
        Run(c.inactive);
        CLEUserInterfaceScreen* first = Global<CLEUserInterfaceScreen>("first");
        CLEUserInterfaceScreen* second = Global<CLEUserInterfaceScreen>("second");
        // The first call only makes `first` current, and its OnBecomeActive is empty. The switch
        // to `second` is what raises the logged events.
        gGame.AddInterfaceScreen(first, true);
        gGame.AddInterfaceScreen(second, false);
        EXPECT_EQ(TakeLog(), c.log) << c.what;
        // The script global is read again after the switch, because the pointer taken earlier
        // refers to a deleted screen in the last row.
        EXPECT_EQ(gGame.CurrentScreen, Global<CLEUserInterfaceScreen>("second")) << c.what;
        // The game lets go of its current screen before the script deletes whichever screens are
        // left.
        gGame.AddInterfaceScreen(nullptr, true);
        Run("if first then first:delete() first = nil end if second then second:delete() second = nil end");
        // Discards what the cleanup itself may have logged, so the next row starts with an empty
        // log.
        TakeLog();
    }
}

TEST_F(UiHandlerDeletionTest, AScreenThatDeletesItselfFromItsOwnEventsIsLeftAlone)
{
    // The handler is a format string with one %s, the place where the deletion is inserted. The
    // raise member is a plain function pointer, so the lambdas in the table cannot capture
    // anything.
    struct Case
    {
        const char* what;
        const char* handler;
        void (*raise)(CLEUserInterfaceScreen* screen);
    };
    const char* const deleteSelf = "s:delete() s = nil";
    // The rows cover the screen's own events and events of its elements that delete the screen
    // above them. OnProcessInput answers true and then deletes the screen, and the call is still
    // expected to return false.
    const Case cases[] = {
        {"OnMouseMove", "function TScreen:OnMouseMove() note('event') %s end",
         [](CLEUserInterfaceScreen* screen)
         { screen->OnMouseMove(0, CVector2(10.0f, 10.0f), CVector2(1.0f, 1.0f)); }},
        {"OnProcessInput", "function TScreen:OnProcessInput() note('event') self:ReturnBool(true) %s end",
         [](CLEUserInterfaceScreen* screen) { EXPECT_FALSE(screen->OnProcessInput()); }},
        {"OnBeforeRender", "function TScreen:OnBeforeRender() note('event') %s end",
         [](CLEUserInterfaceScreen* screen) { screen->PureRender(); }},
        {"OnSetDialogText", "function TScreen:OnSetDialogText() note('event') %s end",
         [](CLEUserInterfaceScreen* screen)
         { screen->OnSetDialogText(nullptr, u"who", u"what", "line", 1.0f); }},
        {"an element losing the hover", "function TElement:OnLooseFocus() note('event') %s end",
         [](CLEUserInterfaceScreen* screen) { screen->EnableMouse(false); }},
        {"an element's click", "function TElement:OnLClick() note('event') %s end",
         [](CLEUserInterfaceScreen* screen) { screen->OnLButtonDown(0, CVector2()); }},
        {"an element's resolution change",
         "function TElement:OnScreenResolutionChanged() note('event') %s end",
         [](CLEUserInterfaceScreen* screen) { screen->OnScreenResolutionChanged(); }},
        {"an element's drop", "function TElement:OnEndDrag() note('event') %s end",
         [](CLEUserInterfaceScreen* screen)
         {
             // A drop needs the whole sequence: press, a move of 10 pixels in each direction, then
             // release. The deletion happens in the OnEndDrag handler.
             screen->OnLButtonDown(0, CVector2());
             screen->OnMouseMove(0, CVector2(20.0f, 20.0f), CVector2(10.0f, 10.0f));
             screen->OnLButtonUp(0, CVector2());
         }},
        {"a recursive call", "function TElement:Ping() note('event') %s end",
         [](CLEUserInterfaceScreen* screen) { screen->CallScript("Ping", true); }},
    };
    for (const Case& c : cases)
    {
        // Three transparent elements lie on top of each other, so an event that carried on after
        // the first deletion could log "event" again. OnAfterRender logs "after" for the same
        // reason: it would reveal a render pass that continued.
        Run("s = CLEUserInterfaceScreen:new() s:SetTag('TScreen') "
            "function TScreen:OnMouseMove() end function TScreen:OnBeforeRender() end "
            "function TScreen:OnAfterRender() note('after') end function TScreen:Ping() end "
            "function TElement:OnGetFocus() end function TElement:OnLooseFocus() end "
            "function TElement:OnLClick() end function TElement:OnScreenResolutionChanged() end "
            "function TElement:Ping() end function TElement:OnBeginDrag() end function TElement:OnEndDrag() "
            "end "
            "for i = 1, 3 do local x = CLEUserInterfaceElement:new(0, 0, 2000, 2000) x:SetTag('TElement') "
            "x:SetTransparent(true) s:Add(x) end");
        // The buffer has to hold the row's handler with the deletion filled in, since snprintf
        // would cut a longer text and leave Lua with an incomplete function.
        char handler[400];
        std::snprintf(handler, sizeof(handler), c.handler, deleteSelf);
        // The mouse is enabled while the handlers are still empty. Events raised by enabling it
        // would otherwise reach the deleting handler and destroy the screen before the row begins.
        Run("s:EnableMouse(true)");
        Run(handler);
        TakeLog();
        CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
        ASSERT_NE(screen, nullptr) << c.what;
        // The screen is destroyed during this call, so the pointer must not be used afterwards.
        // The checks that follow look only at the log and at the script's global.
        c.raise(screen);
        EXPECT_EQ(TakeLog(), "event") << c.what << ": the events stop with the screen";
        EXPECT_EQ(Text("s"), "nil") << c.what;
    }
}

// Checks that a recursive call skips a deleted child but goes on to the next one, and that it
// stops entirely once the parent is gone.
TEST_F(UiHandlerDeletionTest, BroadcastsToChildrenSurviveHandlersDeletingTheirSiblingsOrParent)
{
    struct Case
    {
        const char* what;
        const char* handler;
        const char* log;
    };
    // A parent `p` with children c1, c2, c3; Ping runs on the parent, then its children.
    const Case cases[] = {
        {"nothing deleted", "", "p | c1 | c2 | c3"},
        {"the first child deletes the second",
         "function TElement:Ping() note(self:Name()) if self:Name() == 'c1' then "
         "c2:delete() c2 = nil end end",
         "p | c1 | c3"},
        {"the first child deletes the parent",
         "function TElement:Ping() note(self:Name()) if self:Name() == 'c1' then "
         "p:delete() p = nil end end",
         "p | c1"},
        {"the parent deletes itself",
         "function TElement:Ping() note(self:Name()) if self:Name() == 'p' then "
         "p:delete() p = nil end end",
         "p"},
    };
    for (const Case& c : cases)
    {
        // The x position serves as the name: 0 is the parent and 1 to 3 are the children. Storing
        // each child in _G as c1, c2 or c3 lets a handler delete a sibling by name. The plain Ping
        // defined here replaces the previous row's version.
        Run("p = CLEUserInterfaceElement:new(0, 0, 5, 5) p:SetTag('TElement') "
            "function TElement:Name() return ({[0] = 'p', [1] = 'c1', [2] = 'c2', [3] = "
            "'c3'})[self:GetPosition().x] "
            "end function TElement:Ping() note(self:Name()) end "
            "for i = 1, 3 do local x = CLEUserInterfaceElement:new(i, 0, 5, 5) x:SetTag('TElement') "
            "p:AddChild(x) _G['c' .. i] = x end");
        Run(c.handler);
        // The call is made from Lua on `p` itself, so in two rows the object is deleted before its
        // own method returns.
        Run("p:CallScript('Ping', true)");
        EXPECT_EQ(TakeLog(), c.log) << c.what;
        // In the rows where the parent was deleted, `p` is already nil and this does nothing.
        Run("if p then p:delete() p = nil end");
    }
}

TEST_F(UiHandlerDeletionTest, AnElementDeletedBeforeItIsShownOrHiddenStaysDeleted)
{
    // Show must come first. Its setup calls Hide, and an OnBeforeHide left in the TElement table
    // by the other row would delete the element before the test begins.
    for (const char* call : {"Show", "Hide"})
    {
        // The element is hidden beforehand so that Show has something to change. Both handlers are
        // defined only after that, and the final note(e) logs nil if the deletion went through.
        Run(std::string("e = CLEUserInterfaceElement:new() e:SetTag('TElement') ") +
            (std::string(call) == "Show" ? "e:Hide() " : "") +
            "function TElement:OnBeforeShow() note('show') e:delete() e = nil end "
            "function TElement:OnBeforeHide() note('hide') e:delete() e = nil end "
            "e:" +
            call + "() note(e)");
        EXPECT_EQ(TakeLog(), std::string(call) == "Show" ? "show | nil" : "hide | nil") << call;
    }
}

TEST_F(UiHandlerDeletionTest, APadNeighbourThatIsDeletedIsForgotten)
{
    // Two slots are filled with different elements, so that clearing one can be told apart from
    // clearing both.
    Run("a = CLEUserInterfaceElement:new() b = CLEUserInterfaceElement:new() c = "
        "CLEUserInterfaceElement:new() "
        "a:SetPadNeighbour(0, b) a:SetPadNeighbour(1, c)");
    CLEUserInterfaceElement* a = Global<CLEUserInterfaceElement>("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetPadNeighbour(0), Global<CLEUserInterfaceElement>("b"));
    // Only `b` is deleted; the C++ pointer to `a` stays valid for the checks below.
    Run("b:delete() b = nil");
    EXPECT_EQ(a->GetPadNeighbour(0), nullptr);
    EXPECT_EQ(a->GetPadNeighbour(1), Global<CLEUserInterfaceElement>("c"));
    // Deleting `a` first means that `c` is destroyed after the element that had it as a neighbour,
    // so the opposite order of the link is exercised too.
    Run("a:delete() c:delete()");
}
