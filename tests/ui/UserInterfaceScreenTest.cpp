// The screen as scripts and the game object drive it: its element list, the page-to-
// pixel conversions, the UI cursor and its limit, hover, clicks, drags, query events,
// activation with the screen clock, and the faults its bindings refuse.
#include "UiScriptFixture.h"

#include "scene/BaseObject.h"
#include "scene/FrameClock.h"
#include "script/Bindings.h"
#include "ui/UIAction.h"

#include <lua.hpp>

#include <cmath>
#include <string>

namespace
{
// Two named elements A (100, 100) and B (300, 100), 50 by 50, on a screen `s` with the
// UI mouse on; the element events are written to the log.
const char* const kTwoElements =
    "s = CLEUserInterfaceScreen:new() "
    "a = CLEUserInterfaceElement:new(100, 100, 50, 50) a:SetTag('TElement') "
    "b = CLEUserInterfaceElement:new(300, 100, 50, 50) b:SetTag('TElement') "
    "function TElement:Name() return ({[100] = 'A', [300] = 'B'})[self:GetPosition().x] end "
    "s:Add(a) s:Add(b) s:EnableMouse(true) "
    "function TElement:OnLClick() note(self:Name(), 'click') end "
    "function TElement:OnRClick() note(self:Name(), 'rclick') end "
    "function TElement:OnBeginDrag() note(self:Name(), 'begin') end "
    "function TElement:OnEndDrag(...) note(self:Name(), 'end', select('#', ...), named((...))) end "
    "function TElement:OnGetFocus() end function TElement:OnLooseFocus() end "
    "function TElement:OnScreenResolutionChanged() end "
    "function CLEUserInterfaceScreen:OnMouseMove() end";
} // namespace

// Screens and elements get script classes here, TScreen and TElement, so a test can write its
// handlers as methods of those. Most tests drive the C++ screen directly and compare the log their
// handlers leave. As in the element tests, a screen in the global `s` is deleted by TearDown while
// the script state is still open.
class UiScreenTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        gLua.RegisterClass("TScreen", "CLEUserInterfaceScreen");
        gLua.RegisterClass("TElement", "CLEUserInterfaceElement");
    }
    void TearDown() override
    {
        Run("if s then s:delete() s = nil end");
        UiScriptTest::TearDown();
    }

    // Moves the UI cursor as a mouse message would. The motion is worked out from the cursor's
    // present place before the call, so the absolute point and the relative step always agree:
    // from (125, 125) to (200, 125) the step is (75, 0).
    static void MoveTo(CLEUserInterfaceScreen* screen, float x, float y)
    {
        const CVector2 cursor = screen->GetCursorPosition();
        screen->OnMouseMove(0, CVector2(x, y), CVector2(x - cursor.x, y - cursor.y));
    }
};

TEST_F(UiScreenTest, AnEmptyScreenStillCallsItsRenderEventsAndQueriesAnswerFalseWithoutAHandler)
{
    Run("s = CLEUserInterfaceScreen:new() s:SetTag('TScreen') "
        "function TScreen:OnBeforeRender() note('before', self:GetElementCount()) end "
        "function TScreen:OnAfterRender() note('after') end "
        "function TScreen:IsStandardInputDisabled() note('asked') end");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    ASSERT_NE(screen, nullptr);
    // Both render events run although there is nothing to draw between them; the 0 in the log is
    // the element count.
    screen->PureRender();
    EXPECT_EQ(TakeLog(), "before 0 | after");

    EXPECT_FALSE(screen->OnProcessInput()) << "no handler";
    // The handler runs, as the log shows, but it never calls ReturnBool, and that counts as false
    // just like a missing handler.
    EXPECT_FALSE(screen->IsStandardInputDisabled()) << "a handler that does not answer";
    EXPECT_EQ(TakeLog(), "asked");
    Run("function TScreen:OnProcessInput() self:ReturnBool(true) end");
    EXPECT_TRUE(screen->OnProcessInput());
    // The query before this one was answered with true, and this handler still only logs. A result
    // carried over from one query to the next would show up here as true.
    EXPECT_FALSE(screen->IsStandardInputDisabled()) << "every query starts from false";
}

TEST_F(UiScreenTest, MotionAndButtonsWithTheUIMouseOffChangeNothing)
{
    Run(kTwoElements);
    Run("s:EnableMouse(false)");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    // Empties the log, so that the final check sees only what the mouse calls below add.
    TakeLog();
    // The point (120, 120) lies on A, so a motion that was accepted would put A under the cursor.
    // Instead the cursor stays at (512, 384), the middle of the 1024 by 768 page.
    EXPECT_FALSE(screen->OnMouseMove(0, CVector2(120.0f, 120.0f), CVector2(5.0f, 5.0f)));
    EXPECT_FALSE(screen->OnLButtonDown(0, CVector2()));
    EXPECT_FALSE(screen->OnLButtonUp(0, CVector2()));
    EXPECT_EQ(screen->GetCursorPosition().x, 512.0f);
    EXPECT_EQ(screen->GetCursorPosition().y, 384.0f);
    EXPECT_EQ(screen->GetElementUnderCursor(), nullptr);
    EXPECT_EQ(screen->GetPressedElement(), nullptr);
    EXPECT_EQ(screen->GetDragKind(), 0);
    EXPECT_EQ(TakeLog(), "");
}

// A covers x 100 to 150 and B x 300 to 350. The click is logged on the press and the drag begins
// only with the move that follows. Releasing at 325 hands B to OnEndDrag; at 700 there is no
// element, and the handler gets no argument at all. The logged argument count tells that apart
// from an explicit nil.
TEST_F(UiScreenTest, APressMoveAndReleaseClicksOnPressAndDropsOnWhatLiesUnderTheCursor)
{
    struct Case
    {
        float releaseX;
        const char* log;
    };
    const Case cases[] = {
        {325.0f, "A click | A begin | A end 1 B"},
        {700.0f, "A click | A begin | A end 0 nil"},
    };
    for (const Case& c : cases)
    {
        Run(kTwoElements);
        CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
        MoveTo(screen, 125.0f, 125.0f);
        EXPECT_TRUE(screen->OnLButtonDown(0, CVector2()));
        MoveTo(screen, 200.0f, 125.0f);
        // Kind 1 is a drag with the left button; the right-button test below expects 2, and 0
        // means that no drag is running.
        EXPECT_EQ(screen->GetDragKind(), 1);
        MoveTo(screen, c.releaseX, 125.0f);
        EXPECT_TRUE(screen->OnLButtonUp(0, CVector2()));
        EXPECT_EQ(TakeLog(), c.log) << c.releaseX;
        // The release clears both the pressed element and the drag, whether or not the drop found
        // a target.
        EXPECT_EQ(screen->GetPressedElement(), nullptr);
        EXPECT_EQ(screen->GetDragKind(), 0);
        Run("s:delete() s = nil");
    }
}

TEST_F(UiScreenTest, ALeftReleaseLeavesARightDragAndEmptySpaceStartsNoDrag)
{
    Run(kTwoElements);
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    MoveTo(screen, 125.0f, 125.0f);
    screen->OnRButtonDown(0, CVector2());
    // The point (150, 150) is the far corner of A, which still counts as inside. The drag
    // therefore ends on the element it started from, and the log closes with "A end 1 A".
    MoveTo(screen, 150.0f, 150.0f);
    EXPECT_EQ(screen->GetDragKind(), 2);
    screen->OnLButtonUp(0, CVector2());
    EXPECT_EQ(screen->GetDragKind(), 2) << "a left release does not end a right drag";
    screen->OnRButtonUp(0, CVector2());
    EXPECT_EQ(screen->GetDragKind(), 0);
    EXPECT_EQ(TakeLog(), "A rclick | A begin | A end 1 A");

    // No element lies here, so the press records none, and the later move has nothing to drag. The
    // left release must then log nothing either.
    MoveTo(screen, 600.0f, 600.0f);
    screen->OnLButtonDown(0, CVector2());
    EXPECT_EQ(screen->GetPressedElement(), nullptr);
    MoveTo(screen, 620.0f, 620.0f);
    EXPECT_EQ(screen->GetDragKind(), 0);
    screen->OnLButtonUp(0, CVector2());
    EXPECT_EQ(TakeLog(), "");
}

// A new cursor stands at (512, 384). The limit pulls it back to 300 - 2 = 298 and 200 - 2 = 198 as
// soon as it is set, without waiting for a motion.
TEST_F(UiScreenTest, TheCursorLandsTwoUnitsInsideItsLimitAndAnEmptyLimitIsRefused)
{
    Run("s = CLEUserInterfaceScreen:new() s:EnableMouse(true) s:SetMouseLimit(100, 100, 300, 200)");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    EXPECT_EQ(screen->GetCursorPosition().x, 298.0f) << "the centre lies right of the limit";
    EXPECT_EQ(screen->GetCursorPosition().y, 198.0f);
    // The x target -40 lies left of the limit and lands on 100 + 2 = 102, while y 150 is inside
    // and is kept. Each axis is limited on its own.
    screen->OnMouseMove(0, CVector2(-40.0f, 150.0f), CVector2(-338.0f, -48.0f));
    EXPECT_EQ(screen->GetCursorPosition().x, 102.0f);
    EXPECT_EQ(screen->GetCursorPosition().y, 150.0f);

    // The first call has no width (10 to 10) and the second no height (30 to 30). Both are dropped
    // whole, so the old limit and the cursor stay as they were.
    Run("s:SetMouseLimit(10, 10, 10, 20) s:SetMouseLimit(10, 30, 40, 30) "
        "limit = s:GetMouseLimit() limitText = limit.x .. ' ' .. limit.y .. ' ' .. limit.z .. ' ' .. "
        "limit.w");
    EXPECT_EQ(Text("limitText"), "100 100 300 200");
    EXPECT_EQ(screen->GetCursorPosition().x, 102.0f);
}

TEST_F(UiScreenTest, AnElementAddedTwiceIsListedTwiceAndOneRemoveTakesBoth)
{
    // After the removal the element no longer names `s` as its screen. Reading an index outside
    // the list gives nil, unlike Insert, which raises for one. The element is off the screen by
    // then, so the script deletes it itself.
    Run("s = CLEUserInterfaceScreen:new() e = CLEUserInterfaceElement:new() s:Add(e) s:Add(e) "
        "twice = s:GetElementCount() s:Remove(e) after = s:GetElementCount() "
        "onDefault = e:GetScreen() ~= s "
        "outside = s:GetElementByIndex(0) == nil and s:GetElementByIndex(-1) == nil "
        "e:delete()");
    EXPECT_EQ(Text("twice"), "2");
    EXPECT_EQ(Text("after"), "0");
    EXPECT_EQ(Text("onDefault"), "true");
    EXPECT_EQ(Text("outside"), "true");
}

TEST_F(UiScreenTest, ConvertsBetweenThePageAndThePixelsOfTheDisplay)
{
    // A page point scales by display size over page size: 512 * 1280 / 1024 = 640 and 384 * 960 /
    // 768 = 480. ScreenToUI undoes this in place on the same vector.
    Run("s = CLEUserInterfaceScreen:new() e = CLEUserInterfaceElement:new() e:SetTag('TElement') s:Add(e) "
        "function TElement:OnScreenResolutionChanged() note('resized') end "
        "s:SetDisplayDims(1280, 960) v = CVector2:instance(512, 384) s:UIToScreen(v) "
        "there = v.x .. ' ' .. v.y s:ScreenToUI(v) back = v.x .. ' ' .. v.y "
        "w = s:GetDisplayWidth() .. 'x' .. s:GetDisplayHeight()");
    EXPECT_EQ(Text("there"), "640 480");
    EXPECT_EQ(Text("back"), "512 384");
    EXPECT_EQ(Text("w"), "1280x960");
    // Drops what the first resize logged, so the single "resized" checked below can only come from
    // the second.
    TakeLog();
    gGame.DisplayWidth = 800;
    gGame.DisplayHeight = 600;
    // Dimensions of 0 by 0 make the screen take the game object's display size, here 800 by 600,
    // and the elements are told of it.
    Run("s:SetDisplayDims(0, 0) w = s:GetDisplayWidth() .. 'x' .. s:GetDisplayHeight()");
    EXPECT_EQ(Text("w"), "800x600");
    EXPECT_EQ(TakeLog(), "resized");
    // A smaller page changes the scale while the display stays 800 by 600: 320 * 800 / 640 = 400
    // and 240 * 600 / 480 = 300.
    Run("s:SetSize(640, 480) v = CVector2:instance(320, 240) s:UIToScreen(v) there = v.x .. ' ' .. v.y");
    EXPECT_EQ(Text("there"), "400 300");
}

// The action lasts 20 seconds. It starts at 130 and at 135 has played 5 / 20 = 0.25. The screen is
// inactive from 135 to 145; counting that span would give 0.75 on return, but the factor stays at
// 0.25. Five more seconds bring it to 10 / 20 = 0.5 at 150.
TEST_F(UiScreenTest, AnActionOfAnElementThatIsNotPauseAwareResumesWhereItStoodAfterAnInactiveSpan)
{
    Run("s = CLEUserInterfaceScreen:new() e = CLEUserInterfaceElement:new() s:Add(e) s:PauseAware(false) "
        "act = CLEUIAction:new(20)");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    CLEUserInterfaceElement* element = Global<CLEUserInterfaceElement>("e");
    CLEUIAction* action = Global<CLEUIAction>("act");
    // The screen was told PauseAware(false) after the element was added, so the setting must have
    // been passed on to it. The rest of the test depends on this: the first steps advance only the
    // system time and leave the frame time at 100.
    ASSERT_FALSE(element->IsPauseAware());
    gFrameClock.CurrentSystemTime = CGameTime(130.0);
    screen->OnBecomeActive(nullptr);
    Run("e:AddUIAction(act)");
    element->ProcessUIActions();
    EXPECT_FLOAT_EQ(action->GetFactor(), 0.0f);
    gFrameClock.CurrentSystemTime = CGameTime(135.0);
    element->ProcessUIActions();
    EXPECT_NEAR(action->GetFactor(), 0.25f, 1e-4f);

    screen->OnBecomeInactive(nullptr);
    gFrameClock.CurrentSystemTime = CGameTime(145.0);
    gFrameClock.CurrentFrameTime = CGameTime(145.0);
    screen->OnBecomeActive(nullptr);
    element->ProcessUIActions();
    EXPECT_NEAR(action->GetFactor(), 0.25f, 1e-4f) << "ten inactive seconds do not count";
    gFrameClock.CurrentSystemTime = CGameTime(150.0);
    element->ProcessUIActions();
    EXPECT_NEAR(action->GetFactor(), 0.5f, 1e-4f);
}

TEST_F(UiScreenTest, TheGameObjectActivatesScreensWithTheirNeighboursAndForgetsADeletedCurrentScreen)
{
    // The two screens are told apart by their width, 1001 or 1002, which Name turns into S or T.
    // The handlers log the argument count as well, since a missing neighbour and a nil one would
    // both print as "nil".
    Run("s = CLEUserInterfaceScreen:new() s:SetTag('TScreen') s:SetSize(1001, 768) "
        "t = CLEUserInterfaceScreen:new() t:SetTag('TScreen') t:SetSize(1002, 768) "
        "function TScreen:Name() return ({[1001] = 'S', [1002] = 'T'})[self:GetSizeX()] end "
        "function TScreen:OnBecomeActive(...) note(self:Name(), 'active', select('#', ...), named((...))) "
        "end "
        "function TScreen:OnBecomeInactive(...) note(self:Name(), 'inactive', select('#', ...), "
        "named((...))) end");
    CLEUserInterfaceScreen* first = Global<CLEUserInterfaceScreen>("s");
    CLEUserInterfaceScreen* second = Global<CLEUserInterfaceScreen>("t");
    // The first screen has no predecessor, so its event carries no argument. On the second change
    // the old screen is told first, with the new one as its argument, and then the new screen with
    // the old one.
    gGame.AddInterfaceScreen(first, false);
    gGame.AddInterfaceScreen(second, false);
    EXPECT_EQ(TakeLog(), "S active 0 nil | S inactive 1 T | T active 1 S");
    // This quiet call still makes the first screen current, which is why deleting `s` next has to
    // clear CurrentScreen.
    gGame.AddInterfaceScreen(first, true);
    EXPECT_EQ(TakeLog(), "") << "a quiet change sends nothing";

    Run("s:delete() s = nil");
    EXPECT_EQ(gGame.CurrentScreen, nullptr);
    EXPECT_EQ(TakeLog(), "") << "the deletion sends no events";
    // TearDown looks only at `s`, so the second screen is deleted here.
    Run("t:delete() t = nil");
}

TEST_F(UiScreenTest, IndicesAndCursorSlotsOutOfRangeRaiseTheFunctionsErrorAndChangeNothing)
{
    // With one element listed, Insert accepts 0 and 1, so 2 and -1 raise. The count is read after
    // the failed calls and before the valid Insert, to show that they added nothing.
    Run("s = CLEUserInterfaceScreen:new() e = CLEUserInterfaceElement:new() s:Add(e) "
        "insertHigh = fails(s.Insert, s, e, 2) insertLow = fails(s.Insert, s, e, -1) "
        "loadCursor = fails(s.LoadMouseCursor, s, 8, 'cursor') removeCursor = fails(s.RemoveMouseCursor, s, "
        "-1) "
        "count = s:GetElementCount() s:Insert(e, 1) count2 = s:GetElementCount()");
    EXPECT_NE(Text("insertHigh").find("error in function 'Insert'."), std::string::npos)
        << Text("insertHigh");
    EXPECT_NE(Text("insertLow").find("error in function 'Insert'."), std::string::npos);
    EXPECT_NE(Text("loadCursor").find("error in function 'LoadMouseCursor'."), std::string::npos);
    EXPECT_NE(Text("removeCursor").find("error in function 'RemoveMouseCursor'."), std::string::npos);
    EXPECT_EQ(Text("count"), "1");
    EXPECT_EQ(Text("count2"), "2") << "an index equal to the count appends";

    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    struct Case
    {
        int32_t slot;
        int32_t selected;
    };
    // The slots run in this order on purpose: 8 follows 3 and 100 follows 0. A bad slot therefore
    // has to drop the earlier selection to -1; if it were merely ignored, 3 or 0 would still be
    // selected.
    for (const Case& c : {Case{3, 3}, Case{8, -1}, Case{-2, -1}, Case{0, 0}, Case{100, -1}})
    {
        screen->SetCurrentCursor(c.slot);
        EXPECT_EQ(screen->GetCurrentCursor(), c.selected) << c.slot;
    }
    // No cursor was loaded, and the refused LoadMouseCursor for slot 8 must not have filled
    // another slot.
    for (int32_t slot = 0; slot < UI_CURSOR_SLOTS; ++slot)
        EXPECT_EQ(screen->GetCursorTexture(slot), -1);
    // The element is listed twice by now; one Remove takes both entries before it is deleted.
    Run("s:Remove(e) e:delete()");
}

TEST_F(UiScreenTest, ElementsComeBackUnderTheirOwnScriptClassAndDeleteContentDeletesThroughIt)
{
    // The script keeps no reference to the elements it makes. What GetElementByIndex returns must
    // find its class again through the tag, or Hello and Name would be missing. Index 1 is the
    // second element, whose x of 2 stands for "y".
    Run("s = CLEUserInterfaceScreen:new() "
        "function TElement:Hello() return 'hello ' .. self:Name() end "
        "function TElement:delete() note('delete', self:Name()) CLEUserInterfaceElement.delete(self) end "
        "function TElement:OnScreenResolutionChanged() end "
        "function TElement:Name() return ({[1] = 'x', [2] = 'y'})[self:GetPosition().x] end "
        "for i = 1, 2 do local e = CLEUserInterfaceElement:new(i, 0, 10, 10) e:SetTag('TElement') s:Add(e) "
        "end "
        "greeting = s:GetElementByIndex(1):Hello() parentScreen = s:GetElementByIndex(0):GetScreen() == s");
    EXPECT_EQ(Text("greeting"), "hello y");
    EXPECT_EQ(Text("parentScreen"), "true");
    Run("s:DeleteContent() count = s:GetElementCount()");
    // DeleteContent goes through TElement:delete for each element in list order, so a script class
    // can add its own clean-up.
    EXPECT_EQ(TakeLog(), "delete x | delete y");
    EXPECT_EQ(Text("count"), "0");

    // A tag naming an unrelated class does not make the element one.
    Run("e = CLEUserInterfaceElement:new(7, 8, 9, 10) e:SetTag('CVector2') s:Add(e) "
        "back = s:GetElementByIndex(0) size = back:SizeX() .. ' ' .. back:SizeY() "
        "s:Remove(e) e:SetTag('TElement') e:delete()");
    // SizeX and SizeY still work on the returned object and give the size from the constructor, so
    // it was handed back as an element in spite of its tag.
    EXPECT_EQ(Text("size"), "9 10");
}

TEST_F(UiScreenTest, KeyZeroIsNeverPressedOrReleasedAndAReleaseIsSeenOnce)
{
    // The key state is planted by hand in the game object's input. The fixture does not save these
    // fields, so the test clears them again at its end; the checks are all EXPECTs, which let it
    // run on to that point after a failure.
    gGame.Input.GameKeyLatch[1] = 1;
    gGame.Input.PrevKeyState[GameKeyScanCode(1)] = 0x80;
    // Key 0 answers nil to all three questions, and 500, far beyond the keys, is answered in the
    // same way instead of raising.
    Run("s = CLEUserInterfaceScreen:new() released = s:KeyReleasedForTheFirstTime(1) "
        "keys = tostring(s:KeyPressed(0)) .. tostring(s:KeyPressedForTheFirstTime(0)) .. "
        "tostring(s:KeyReleasedForTheFirstTime(0)) .. tostring(s:KeyReleasedForTheFirstTime(500))");
    // Flags reach the scripts as 1 or nil.
    EXPECT_EQ(Text("keys"), "nilnilnilnil");
    EXPECT_EQ(Text("released"), "1") << "up now, down in the frame before";
    gGame.Input.GameKeyLatch[1] = 0;
    gGame.Input.PrevKeyState[GameKeyScanCode(1)] = 0;
}

TEST_F(UiScreenTest, BroadcastsGoDepthFirstInListOrderAndDialogLinesPassTheirArguments)
{
    // The x position picks the name: 1 to 4 are P, C1, C2 and Q. The first call reaches the
    // screen, then P with its children, then Q. With `false` a call stays with the object it is
    // made on, which adds only "S" and then "P".
    Run("s = CLEUserInterfaceScreen:new() s:SetTag('TScreen') "
        "function TElement:Name() return ({'P', 'C1', 'C2', 'Q'})[self:GetPosition().x] end "
        "function TElement:OnScreenResolutionChanged() end "
        "function TElement:Ping() note(self:Name()) end function TScreen:Ping() note('S') end "
        "local function make(x) local e = CLEUserInterfaceElement:new(x, 0, 5, 5) e:SetTag('TElement') "
        "return e end "
        "p = make(1) p:AddChild(make(2)) p:AddChild(make(3)) s:Add(p) s:Add(make(4)) "
        "s:CallScript('Ping') s:CallScript('Ping', false) p:CallScript('Ping', false)");
    EXPECT_EQ(TakeLog(), "S | P | C1 | C2 | Q | S | P");
    // The setting goes down the whole tree: C2 is a child of P and is not itself in the screen's
    // list.
    Run("s:PauseAware(false) c2 = p:GetElementByIndex(1)");
    EXPECT_FALSE(Global<CLEUserInterfaceElement>("c2")->IsPauseAware());
    // Under P the new element takes the setting of a tree that is no longer pause aware. Moving it
    // to `e`, which still has the default, must turn it back.
    Run("q = CLEUserInterfaceElement:new() p:AddChild(q) e = CLEUserInterfaceElement:new() e:AddChild(q)");
    EXPECT_TRUE(Global<CLEUserInterfaceElement>("q")->IsPauseAware()) << "a subtree takes its new parent's";
    Run("e:RemoveChild(q) p:RemoveChild(q) q:delete() e:delete()");

    // The hook's lambda captures nothing, so it reaches the collected text through a static. A
    // static outlives one run of the test, hence the clear.
    static std::u16string appended;
    appended.clear();
    CLEUserInterfaceScreen::s_appendTextHook = [](CLEUserInterfaceText*, const char16_t* value)
    { appended += value; };
    // A bare script element is enough here, because the hook ignores the pointer it is given. It
    // is pushed under the text class name and stored as the global `line` for the handler to use.
    CLuaElement text;
    BindingPushUserType(gLua.GetState(), &text, "CLEUserInterfaceText");
    lua_setfield(gLua.GetState(), LUA_GLOBALSINDEX, "line");
    Run("function TScreen:OnSetDialogText(...) note(select('#', ...), ...) "
        "self:AppendSpeakerName(line) self:AppendDialogText(line) end");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    // Without a speaker the handler gets the tag and the length, so the count is 2. The second
    // call has a null tag, which arrives as an empty string, and no length, so the count is 1. Its
    // null name and text append nothing.
    screen->OnSetDialogText(nullptr, u"Ann", u": hello", "LastUIText", 2.5f);
    screen->OnSetDialogText(nullptr, nullptr, nullptr, nullptr, 0.0f);
    EXPECT_EQ(TakeLog(), "2 LastUIText 2.5 | 1 ");
    EXPECT_EQ(appended, u"Ann: hello") << "the strings are held only while the event runs";
    // Called outside the event, this must leave the collected text as it was.
    screen->AppendSpeakerName(reinterpret_cast<CLEUserInterfaceText*>(&text));
    EXPECT_EQ(appended, u"Ann: hello");
    // The hook is a static member and would stay set for later tests. The global `line` is cleared
    // too, because it refers to a local object that ends with this function.
    CLEUserInterfaceScreen::s_appendTextHook = nullptr;
    Run("line = nil");
}

TEST_F(UiScreenTest, ASpokenLinePassesItsSpeakerAndOnlyALengthAboveZero)
{
    // The second argument is logged by its type, as the text of a userdata holds an address that
    // changes from run to run. The extra parentheses cut select down to one value.
    Run("s = CLEUserInterfaceScreen:new() s:SetTag('TScreen') "
        "function TScreen:OnSetDialogText(...) note(select('#', ...), (...), type((select(2, ...)))) end");
    CLEUserInterfaceScreen* screen = Global<CLEUserInterfaceScreen>("s");
    CBaseObject speaker;
    // Lengths of -1 and 0 are both left out, so these two calls pass two arguments; 1.5 makes it
    // three in the last one. The null tag still takes its place in front, which keeps the speaker
    // second.
    screen->OnSetDialogText(&speaker, u"Bob", u"hi", nullptr, -1.0f);
    screen->OnSetDialogText(&speaker, u"Bob", u"hi", "Line", 0.0f);
    screen->OnSetDialogText(&speaker, nullptr, nullptr, "Line", 1.5f);
    EXPECT_EQ(TakeLog(), "2  userdata | 2 Line userdata | 3 Line userdata")
        << "the tag (empty for none), the speaker, then the length only when above 0";
}
