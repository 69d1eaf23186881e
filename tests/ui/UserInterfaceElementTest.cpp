// The element base as scripts use it: clicks rising through the parents, the hit test
// with visibility, clip flags and transparency, sizes, show and hide, the writable
// position, deletion of children and actions, the action list's blocking and repeat
// rules, and the faults the element refuses (cycles, stale entries, foreign actions).
#include "UiScriptFixture.h"

#include "ui/UIAction.h"

namespace
{
// A parent P at (100, 100), 200 by 200, with a child C at (10, 20), 50 by 50, on `s`.
const char* const kParentAndChild =
    "s = CLEUserInterfaceScreen:new() "
    "p = CLEUserInterfaceElement:new(100, 100, 200, 200) p:SetTag('TElement') "
    "c = CLEUserInterfaceElement:new(10, 20, 50, 50) c:SetTag('TElement') "
    "p:AddChild(c) s:Add(p) "
    "function TElement:Name() return ({[100] = 'P', [10] = 'C'})[self:GetPosition().x] end "
    "function TElement:OnScreenResolutionChanged() end ";
} // namespace

// Each test starts with script classes that SetTag can name: TElement for elements, TAction and
// TOther for actions. A test builds its objects in Lua globals and reads them back through Global.
// The screen belongs in the global `s`, because TearDown deletes only that one.
class UiElementTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        // The base call comes first because it starts the script state that RegisterClass then
        // works on.
        UiScriptTest::SetUp();
        gLua.RegisterClass("TElement", "CLEUserInterfaceElement");
        gLua.RegisterClass("TAction", "CLEUIAction");
        gLua.RegisterClass("TOther", "CLEUIAction");
    }
    void TearDown() override
    {
        // Runs before the base TearDown closes the state. A test that has deleted its own screen
        // sets `s` to nil, so the screen is not deleted a second time here.
        Run("if s then s:delete() s = nil end");
        UiScriptTest::TearDown();
    }
};

// The point passed to OnLClick is relative to the child. C stands at (10, 20) inside P, so (5, 6)
// on C becomes (10 + 5, 20 + 6) = (15, 26) when the click rises to P.
TEST_F(UiElementTest, AClickRisesThroughTheParentsWithThePointMovedUntilAHandlerAnswers)
{
    struct Case
    {
        const char* childAnswers;
        const char* log;
    };
    const Case cases[] = {
        {"false", "C 5 6 | P 15 26"},
        {"true", "C 5 6"},
    };
    for (const Case& c : cases)
    {
        Run(kParentAndChild);
        // Both elements share this one handler. Only C calls ReturnBool, with the answer of the
        // case spliced into the script; `true` ends the click at C, so P writes no line.
        Run(std::string("function TElement:OnLClick() local p = self.relativeCursorPosition "
                        "note(self:Name(), p.x, p.y) if self:Name() == 'C' then self:ReturnBool(") +
            c.childAnswers + ") end end");
        CLEUserInterfaceElement* child = Global<CLEUserInterfaceElement>("c");
        child->OnLClick(CVector2(5.0f, 6.0f));
        EXPECT_EQ(TakeLog(), c.log) << c.childAnswers;
        Run("s:delete() s = nil");
    }
}

TEST_F(UiElementTest, TheHitTestSkipsHiddenElementsHonoursClipFlagsAndFindsTransparentOnes)
{
    struct Case
    {
        const char* setup;
        float x;
        float y;
        const char* found;
    };
    // On the screen P covers 100 to 300 on both axes and C covers x 110 to 160, y 120 to 170. At x
    // 250 in its parent C starts at 350, outside P, so (355, 125) finds it only once P stops
    // clipping: flags 0 and ClipChildren(false) do that, flags 15 clip again. The point (300, 300)
    // shows that the far corner still belongs to P. With a centre of (100, 100) P also reaches
    // (50, 50), left of and above its position.
    const Case cases[] = {
        {"", 115.0f, 125.0f, "C"},
        {"", 150.0f, 250.0f, "P"},
        {"c:Hide()", 115.0f, 125.0f, "P"},
        {"p:Hide()", 115.0f, 125.0f, "nil"},
        {"c:SetPosition(250, 20)", 355.0f, 125.0f, "nil"},
        {"c:SetPosition(250, 20) p:SetClipFlags(0)", 355.0f, 125.0f, "C"},
        {"c:SetPosition(250, 20) p:ClipChildren(false)", 355.0f, 125.0f, "C"},
        {"c:SetPosition(250, 20) p:SetClipFlags(15)", 355.0f, 125.0f, "nil"},
        {"c:SetTransparent(true)", 115.0f, 125.0f, "C"},
        {"c:SetFocusable(false)", 115.0f, 125.0f, "P"},
        {"c:SetFocusable(false) p:SetFocusable(false)", 115.0f, 125.0f, "nil"},
        {"", 300.0f, 300.0f, "P"},
        {"p:SetCenter(100, 100)", 50.0f, 50.0f, "P"},
    };
    for (const Case& c : cases)
    {
        Run(kParentAndChild);
        Run(c.setup);
        CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
        screen->SetCursorPosition(c.x, c.y);
        Run("function named(e) return e and e:Name() or 'nil' end");
        CLEUserInterfaceElement* found = screen->GetElementUnderCursor();
        // The result is compared by pointer, since TElement:Name looks the name up by x position
        // and would find none for C after SetPosition(250, 20).
        std::string name = "nil";
        if (found == Global<CLEUserInterfaceElement>("p"))
            name = "P";
        else if (found == Global<CLEUserInterfaceElement>("c"))
            name = "C";
        EXPECT_EQ(name, c.found) << c.setup << " at " << c.x << ", " << c.y;
        Run("s:delete() s = nil");
    }
}

TEST_F(UiElementTest, SizesShowHideAndTheWritablePosition)
{
    // A new element is visible, so the first Show and the second Hide change nothing and log
    // nothing. Hide logs 1 because the element can still be seen while its handler runs; the last
    // Show logs nil because it is still hidden at that moment.
    Run("function TElement:OnBeforeShow() note('show', self:IsVisible()) end "
        "function TElement:OnBeforeHide() note('hide', self:IsVisible()) end "
        "e = CLEUserInterfaceElement:new(0, 0, 10.7, 20.2) e:SetTag('TElement') "
        "made = e:SizeX() .. ' ' .. e:SizeY() e:SetSize(10.7, 20.2) set = e:SizeX() .. ' ' .. e:SizeY() "
        "d = CLEUserInterfaceElement:new() default = d:SizeX() .. ' ' .. d:SizeY() d:delete() "
        "e:Show() e:Hide() e:Hide() e:Show() "
        "readOnly = fails(function() e:GetPosition().x = 1 end) "
        "v = e:GetTargetPosition() v.x = 42 v.y = 7 moved = e:GetPosition().x .. ' ' .. e:GetPosition().y");
    // The constructor keeps the fraction. The long digits are the single-precision values nearest
    // to 10.7 and 20.2, printed by Lua as doubles. SetSize with the same numbers drops the
    // fraction, which gives 10 and 20 below.
    EXPECT_EQ(Text("made"), "10.699999809265 20.200000762939");
    EXPECT_EQ(Text("set"), "10 20");
    EXPECT_EQ(Text("default"), "32 32");
    EXPECT_EQ(TakeLog(), "hide 1 | show nil") << "events run before the change, and only on a change";
    // The vector from GetTargetPosition writes through to the element, while the attempt to assign
    // to the result of GetPosition raises, as the next check expects.
    EXPECT_EQ(Text("moved"), "42 7");
    EXPECT_NE(Text("readOnly"), "no error");

    // After the element is gone the vector raises instead of writing freed memory.
    Run("e:delete() afterDelete = fails(function() v.x = 3 end)");
    EXPECT_NE(Text("afterDelete").find("invalid 'self'"), std::string::npos) << Text("afterDelete");
}

// The table `alive` holds its values weakly and the local `e` ends with its block, so after the
// collections only `v` can still keep the element. Reading x = 9 back through `alive[1]` shows
// that `v` writes into that same element and not into a copy.
TEST_F(UiElementTest, TheWritablePositionKeepsACollectedElementAlive)
{
    Run("alive = setmetatable({}, {__mode = 'v'}) "
        "do local e = CLEUserInterfaceElement:instance(5, 6, 10, 10) alive[1] = e v = e:GetTargetPosition() "
        "end "
        "collectgarbage() collectgarbage() kept = alive[1] ~= nil v.x = 9 x = alive[1]:GetPosition().x");
    EXPECT_EQ(Text("kept"), "true");
    EXPECT_EQ(Text("x"), "9");
}

TEST_F(UiElementTest, DeletingAnElementDeletesItsChildrenAndActionsThroughTheirScriptClasses)
{
    // The overrides log first and then call the base delete, which does the real work. The parent
    // has no tag, so its own deletion writes no line. The expected log fixes the order: actions go
    // before children, and children go in list order. The action's factor is 0 because it was
    // never processed.
    Run("function TElement:delete() note('element', self:GetPosition().x) "
        "CLEUserInterfaceElement.delete(self) end "
        "function TAction:delete() note('action', self:GetFactor()) CLEUIAction.delete(self) end "
        "p = CLEUserInterfaceElement:new(1, 0, 1, 1) "
        "for i = 2, 3 do local c = CLEUserInterfaceElement:new(i, 0, 1, 1) c:SetTag('TElement') "
        "p:AddChild(c) end "
        "a = CLEUIAction:new(1) a:SetTag('TAction') p:AddUIAction(a) p:delete()");
    EXPECT_EQ(TakeLog(), "action 0 | element 2 | element 3");
}

// C is listed in two places at once, under P and on the screen `other`, and its deletion has to
// empty both. The element `e` is on `s` twice; deleting it takes out both entries, so only P is
// left and the count is 1.
TEST_F(UiElementTest, AnElementDeletedWhileListedLeavesItsParentAndItsScreen)
{
    Run(kParentAndChild);
    Run("other = CLEUserInterfaceScreen:new() other:Add(c) "
        "c:delete() children = p:GetElementCount() inOther = other:GetElementCount() other:delete() "
        "e = CLEUserInterfaceElement:new() s:Add(e) s:Add(e) e:delete() listed = s:GetElementCount()");
    EXPECT_EQ(Text("children"), "0");
    EXPECT_EQ(Text("inOther"), "0");
    EXPECT_EQ(Text("listed"), "1");
}

TEST_F(UiElementTest, CyclesAreRefusedAndIndicesOutOfRangeRaise)
{
    Run(kParentAndChild);
    // The chain is P, then C, then G. Each of the five calls on the second line would make an
    // element its own ancestor, by way of AddChild, InsertChild or SetParent. They are refused
    // without raising: otherwise the script would stop before it set `counts`.
    Run("g = CLEUserInterfaceElement:new() c:AddChild(g) "
        "c:AddChild(p) p:AddChild(p) g:AddChild(p) c:InsertChild(c, 0) c:SetParent(g) "
        "counts = p:GetElementCount() .. c:GetElementCount() .. g:GetElementCount() "
        "parentOfC = c:GetParent() == p "
        "insertChild = fails(c.InsertChild, c, g, 5) vertex = fails(c.SetVertexColor, c, 4, 1, 1, 1, 1) "
        "vertexVector = fails(c.SetVertexColor, c, -1, Vector:instance(1, 1, 1, 1)) "
        "displacement = fails(c.SetVertexDisplacement, c, 4, 0, 0) pad = fails(c.SetPadNeighbour, c, 4, p) "
        "fine = fails(c.SetVertexColor, c, 3, 1, 0, 0, 1)");
    // The digits are the child counts of P, C and G: one, one and none, just as before the refused
    // calls.
    EXPECT_EQ(Text("counts"), "110");
    EXPECT_EQ(Text("parentOfC"), "true");
    // Indices out of range raise instead. Corners run from 0 to 3, so 4 and -1 fail while 3 passes
    // below; InsertChild gets 5 on an element with one child.
    for (const char* name : {"insertChild", "vertex", "vertexVector", "displacement", "pad"})
        EXPECT_NE(Text(name).find("error in function '"), std::string::npos) << name << ": " << Text(name);
    EXPECT_EQ(Text("fine"), "no error");
}

// The clocks stand still, so a ten-second action cannot finish during the single ProcessUIActions
// call. A blocking action that is still running ends the walk, which leaves the second and third
// unstarted; without blocking the walk goes on and starts all three.
TEST_F(UiElementTest, BlockingActionsPlayInTurnAndNonBlockingOnesTogether)
{
    struct Case
    {
        const char* blocking;
        const char* active;
    };
    const Case cases[] = {{"true", "1 0 0"}, {"false", "1 1 1"}};
    for (const Case& c : cases)
    {
        Run(std::string("e = CLEUserInterfaceElement:new() acts = {} for i = 1, 3 do "
                        "acts[i] = CLEUIAction:new(10, ") +
            c.blocking + ") e:AddUIAction(acts[i]) end");
        Global<CLEUserInterfaceElement>("e")->ProcessUIActions();
        std::string active;
        for (const char* name : {"acts[1]", "acts[2]", "acts[3]"})
        {
            // Global looks up a plain global name and cannot evaluate `acts[1]`, so the entry is
            // first copied into the global `current`.
            Run(std::string("current = ") + name);
            active += std::string(active.empty() ? "" : " ") +
                      (Global<CLEUIAction>("current")->IsActive() ? "1" : "0");
        }
        EXPECT_EQ(active, c.active) << c.blocking;
        Run("e:delete()");
    }
}

// The action `r` has length 0 and finishes as soon as it starts, with factor 1. It is put behind
// `n`, and because `n` does not block, the same walk reaches `r` again and starts it with the
// factor still at 1. That gives "start 0", then "start 1", and leaves `n` at the head of the list.
TEST_F(UiElementTest, AFinishedRepeatingActionIsProcessedOnceMoreInTheSameWalk)
{
    Run("function TAction:OnStart() note('start', self:GetFactor()) end "
        "e = CLEUserInterfaceElement:new() r = CLEUIAction:new(0, true, 0, true) r:SetTag('TAction') "
        "r:EnableHandlers(true) n = CLEUIAction:new(5, false) e:AddUIAction(r) e:AddUIAction(n)");
    CLEUserInterfaceElement* element = Global<CLEUserInterfaceElement>("e");
    element->ProcessUIActions();
    EXPECT_EQ(TakeLog(), "start 0 | start 1") << "re-appended behind the other action";
    EXPECT_EQ(element->GetFirstAction(), Global<CLEUIAction>("n"));
    Run("e:delete()");
}

// Action `b` belongs to `f`, so removing it through `e` must do nothing. Adding `a` to `f` while
// it is still listed in `e` moves it: `f` then reads `b`, `a`, end, and `e` is empty. Every link
// is checked, because a half-done unlink would show in GetNext or GetList.
TEST_F(UiElementTest, RemovingAnActionOfAnotherListLeavesBothListsWhole)
{
    Run("e = CLEUserInterfaceElement:new() f = CLEUserInterfaceElement:new() "
        "a = CLEUIAction:new(1) b = CLEUIAction:new(1) e:AddUIAction(a) f:AddUIAction(b) "
        "e:RemoveUIAction(b) f:AddUIAction(a) ");
    CLEUserInterfaceElement* e = Global<CLEUserInterfaceElement>("e");
    CLEUserInterfaceElement* f = Global<CLEUserInterfaceElement>("f");
    CLEUIAction* a = Global<CLEUIAction>("a");
    CLEUIAction* b = Global<CLEUIAction>("b");
    EXPECT_EQ(e->GetFirstAction(), nullptr) << "moving a to f took it out of e";
    ASSERT_EQ(f->GetFirstAction(), b);
    EXPECT_EQ(b->GetNext(), a);
    EXPECT_EQ(a->GetNext(), nullptr);
    EXPECT_EQ(b->GetList(), f);
    Run("e:delete() f:delete()");
}

TEST_F(UiElementTest, RemoveUIActionsByClassTakesTheFirstOrEveryActionOfThatClass)
{
    struct Case
    {
        const char* firstOnly;
        const char* left;
    };
    // The list starts as TAction, TOther, TAction, TAction. With `true` only the leading TAction
    // goes; with `false` all three go. The actions that stay keep their order.
    const Case cases[] = {{"true", "TOther TAction TAction"}, {"false", "TOther"}};
    for (const Case& c : cases)
    {
        Run(std::string(
                "e = CLEUserInterfaceElement:new() for i, tag in ipairs({'TAction', 'TOther', 'TAction', "
                "'TAction'}) do local a = CLEUIAction:new(1) a:SetTag(tag) e:AddUIAction(a) end "
                "e:RemoveUIActionsByClass('TAction', ") +
            c.firstOnly + ")");
        std::string left;
        for (CLEUIAction* a = Global<CLEUserInterfaceElement>("e")->GetFirstAction(); a != nullptr;
             a = a->GetNext())
            left += std::string(left.empty() ? "" : " ") + a->GetTag();
        EXPECT_EQ(left, c.left) << c.firstOnly;
        Run("e:delete()");
    }
}

TEST_F(UiElementTest, TheWindowUnderTheLastClickAndFreeRendersUseTheLastClickAndRender)
{
    Run(kParentAndChild);
    // The query reads relativeCursorPosition, which the script sets by hand in P's own
    // coordinates. There C covers x 10 to 60 and y 20 to 70, so (15, 25) finds C, while (150, 150)
    // lies in no child and gives P itself. Once C is not focusable, (15, 25) gives P as well.
    Run("function TElement:OnLClick() end "
        "p.relativeCursorPosition = CVector2:instance(15, 25) w = p:GetWindowUnderCursor() "
        "under = w and w:Name() or 'nil' p.relativeCursorPosition = CVector2:instance(150, 150) "
        "w = p:GetWindowUnderCursor() under2 = w and w:Name() or 'nil' "
        "c:SetFocusable(false) w = p:GetWindowUnderCursor(true) under3 = w and w:Name() or 'nil' "
        "p.relativeCursorPosition = CVector2:instance(15, 25) w = p:GetWindowUnderCursor(false) "
        "under4 = w and w:Name() or 'nil'");
    EXPECT_EQ(Text("under"), "C");
    EXPECT_EQ(Text("under2"), "P");
    EXPECT_EQ(Text("under3"), "P");
    EXPECT_EQ(Text("under4"), "P") << "an element that is not focusable is passed over";
}
