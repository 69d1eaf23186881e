// UI actions on a fake clock: the eased curves, the finishing rule, what each kind applies
// to its element, chaining of blocking and side-by-side actions, repeats, the script events
// and a missing handler, and kinds whose parent is of the wrong sort.
#include "ui/UIAction.h"
#include "UiScriptFixture.h"
#include "core/ConsoleLogCapture.h"
#include "scene/FrameClock.h"
#include "ui/UserInterfacePicture.h"
#include "ui/UserInterfaceText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Takes seconds from the start of a test and adds 100, so an action's start time is not zero and
// elapsed time has to be a real difference.
void SetClock(double seconds)
{
    gFrameClock.CurrentFrameTime = CGameTime(100.0 + seconds);
}
} // namespace

class UIActionTest : public UiScriptTest
{
protected:
    void SetUp() override
    {
        UiScriptTest::SetUp();
        // Rounds to two decimals for the logs, and %g drops the zeros at the end. 44.9999 is noted
        // as 45, so small float errors do not change the expected strings.
        Run("function r(x) return string.format('%g', math.floor(x * 100 + 0.5) / 100) end");
    }
};

TEST_F(UIActionTest, CurvesShapeTheFactor)
{
    struct Case
    {
        int32_t curve;
        float linearPart;
        float expected;
    };
    // Each action is read at 1 of 2 seconds, so the plain factor is 0.5. Curve 1 gives sin(45
    // degrees) = 0.7071 and curve 2 gives 1 - cos(45 degrees) = 0.2929. Curve 3 passes through 0.5
    // here, and the unknown curve 7 acts as linear. The linear part blends the two: half of 0.5
    // and half of 0.7071 make 0.6036.
    const Case cases[] = {{0, 0.0f, 0.5f}, {1, 0.0f, 0.7071068f}, {2, 0.0f, 0.2928932f},
                          {3, 0.0f, 0.5f}, {1, 1.0f, 0.5f},       {2, 1.0f, 0.5f},
                          {3, 1.0f, 0.5f}, {7, 0.0f, 0.5f},       {1, 0.5f, 0.6035534f}};
    for (const Case& c : cases)
    {
        SetClock(0.0);
        CLEUIAction action(2.0f, true, c.curve, false, c.linearPart);
        action.Start();
        SetClock(1.0);
        EXPECT_FALSE(action.Process()) << c.curve;
        EXPECT_NEAR(action.GetFactor(), c.expected, 1e-5f)
            << "curve " << c.curve << " linear " << c.linearPart;
    }
    // The quarter point tells the curves apart from linear.
    SetClock(0.0);
    // One of 4 seconds gives sin(22.5 degrees), about 0.383, where a linear action would be at
    // 0.25.
    CLEUIAction easeOut(4.0f, true, 1);
    easeOut.Start();
    SetClock(1.0);
    easeOut.Process();
    EXPECT_NEAR(easeOut.GetFactor(), std::sin(kPi * 0.125f), 1e-5f);
}

TEST_F(UIActionTest, ColourReachesItsTargetOneStepBeforeFinishing)
{
    CLEUserInterfaceElement element;
    element.SetColor(0.0f, 0.0f, 0.0f, 0.0f);
    SetClock(0.0);
    CLEUIActionColor action(1.0f, Vector(1.0f, 1.0f, 1.0f, 1.0f));
    action.SetParent(&element);
    action.Start();
    SetClock(0.5);
    EXPECT_FALSE(action.Process());
    EXPECT_NEAR(element.GetColor().x, 0.5f, 1e-5f);
    EXPECT_NEAR(element.GetColor().w, 0.5f, 1e-5f);
    // Reaching factor 1 and finishing are separate steps. This one sets the full colour and still
    // returns false, and the later one at 1.2 returns true. Code that waits for the end must
    // therefore allow for one more step.
    SetClock(1.0);
    EXPECT_FALSE(action.Process()) << "the first step at factor 1 applies the target";
    EXPECT_FLOAT_EQ(element.GetColor().y, 1.0f);
    SetClock(1.2);
    EXPECT_TRUE(action.Process());
    EXPECT_FALSE(action.IsActive());
}

TEST_F(UIActionTest, KindsApplyTheirValues)
{
    struct Step
    {
        double time;
        float value;
    };
    CLEUserInterfaceElement element;
    // Start takes the element's present value as the beginning of the change, so each kind below
    // sets that value before calling this. The clock goes back to 0 for every run.
    const auto run = [&](CLEUIAction& action, const std::vector<Step>& steps,
                         float (*read)(CLEUserInterfaceElement&), const char* name)
    {
        SetClock(0.0);
        action.SetParent(&element);
        action.Start();
        for (const Step& step : steps)
        {
            SetClock(step.time);
            action.Process();
            EXPECT_NEAR(read(element), step.value, 1e-3f) << name << " at " << step.time;
        }
    };
    const auto rotation = [](CLEUserInterfaceElement& e) { return e.Rotation(); };

    element.SetRotation(300.0f);
    // From 300 to 420 in 1.2 seconds is 100 degrees a second. At 0.61 the angle is 361 and wraps
    // to 1, and at the end 420 is stored as 60.
    CLEUIActionRotation up(1.2f, 420.0f);
    run(up, {{0.59, 359.0f}, {0.61, 1.0f}, {1.2, 60.0f}}, rotation, "rotation up");

    element.SetRotation(-30.0f);
    // Falling angles wrap as well but keep their sign. At 0.9 the angle is -30 - 333 = -363,
    // stored as -3, and the target of -400 ends as -40.
    CLEUIActionRotation down(1.0f, -400.0f);
    run(down, {{0.5, -215.0f}, {0.8, -326.0f}, {0.9, -3.0f}, {1.0, -40.0f}}, rotation, "rotation down");

    element.SetPosition(0.0f, 0.0f);
    // Each x is rounded to a multiple of 10. At 0.6 it is 15 and goes up to 20. The target of 25
    // is rounded too, so the action ends at 30.
    CLEUIActionPosition grid(1.0f, CVector2(25.0f, 0.0f), true, 0, false, 0.0f, 10.0f, 0.0f);
    run(
        grid, {{0.0, 0.0f}, {0.4, 10.0f}, {0.6, 20.0f}, {1.0, 30.0f}},
        [](CLEUserInterfaceElement& e) { return e.GetPosition().x; }, "position on a grid");

    element.SetScale(1.0f);
    CLEUIActionScale scale(1.0f, 3.0f);
    run(
        scale, {{0.5, 2.0f}, {1.0, 3.0f}}, [](CLEUserInterfaceElement& e) { return e.GetScale(); }, "scale");

    element.SetSize(10.0f, 10.0f);
    // Halfway from 10 to 41 is 25.5, and the size keeps 25, so fractions are cut off.
    CLEUIActionSize size(1.0f, 20.0f, 41.0f);
    run(
        size, {{0.5, 25.0f}, {1.0, 41.0f}}, [](CLEUserInterfaceElement& e) { return e.SizeY(); }, "size");

    element.Show();
    // The change happens in Start, before any Process. The duration only delays the end, and with
    // it any blocking action queued behind.
    CLEUIActionShowHide hide(1.0f, false);
    SetClock(0.0);
    hide.SetParent(&element);
    hide.Start();
    EXPECT_FALSE(element.IsVisible()) << "hidden when it starts";
    SetClock(0.5);
    EXPECT_FALSE(hide.Process()) << "and still waits out its duration";
}

TEST_F(UIActionTest, ProgressAndExtraScaleApplyOnlyToTheirKinds)
{
    CLEUserInterfaceProgressBar bar;
    CLEUserInterfaceText text;
    CLEUserInterfaceElement plain;
    plain.SetColor(0.25f, 0.5f, 0.75f, 1.0f);
    plain.SetScale(1.5f);

    SetClock(0.0);
    // With a duration of 0 the first Process both applies the target and finishes, unlike the
    // timed actions above.
    CLEUIActionProgress progress(0.0f, 80.0f);
    progress.SetParent(&bar);
    progress.Start();
    EXPECT_TRUE(progress.Process());
    EXPECT_FLOAT_EQ(bar.CurrentValue(), 80.0f);

    CLEUIActionExtraFontXScale stretch(0.0f, 2.0f);
    stretch.SetParent(&text);
    stretch.Start();
    stretch.Process();
    EXPECT_FLOAT_EQ(text.GetExtraXScale(), 2.0f);

    // The same two actions are started again on a parent that has neither a progress value nor an
    // extra scale. They must finish as usual and leave it alone. The width of 32 checked below is
    // the size of an element that was never given one.
    for (CLEUIAction* action : std::initializer_list<CLEUIAction*>{&progress, &stretch})
    {
        action->SetParent(&plain);
        action->Start();
        EXPECT_TRUE(action->Process());
    }
    EXPECT_FLOAT_EQ(plain.GetColor().x, 0.25f) << "nothing of a plain element changed";
    EXPECT_FLOAT_EQ(plain.GetScale(), 1.5f);
    EXPECT_FLOAT_EQ(plain.SizeX(), 32.0f);
}

TEST_F(UIActionTest, ZeroDurationRunsAllThreeEventsInOneStep)
{
    // Handlers are looked up on the class by name and run only when their flag is on. OnStart
    // still sees factor 0 and OnExecute sees 1. By the end of that single step the action is no
    // longer active, so the last value is nil.
    Run("e = CLEUserInterfaceElement:new() "
        "a = CLEUIActionScale:new(0, 2) "
        "function CLEUIActionScale:OnStart() note('start', self:GetFactor()) end "
        "function CLEUIActionScale:OnExecute() note('execute', self:GetFactor()) end "
        "function CLEUIActionScale:OnFinish() note('finish') end "
        "a:EnableHandlers(true, true, true) e:AddUIAction(a) e:ProcessUIActions() "
        "note('scale', e:GetScale(), e:IsUIActionActive())");
    EXPECT_EQ(TakeLog(), "start 0 | execute 1 | finish | scale 2 nil");
    Run("e:delete()");
}

TEST_F(UIActionTest, EnableHandlersWithOneFlagTurnsOnOnlyOnStart)
{
    // The second call replaces all three flags. Arguments left out count as false, so execute and
    // finish are switched off again.
    Run("e = CLEUserInterfaceElement:new() "
        "a = CLEUIActionScale:new(0, 2) "
        "function CLEUIActionScale:OnStart() note('start') end "
        "function CLEUIActionScale:OnExecute() note('execute') end "
        "function CLEUIActionScale:OnFinish() note('finish') end "
        "a:EnableHandlers(true, true, true) a:EnableHandlers(true) e:AddUIAction(a) e:ProcessUIActions()");
    EXPECT_EQ(TakeLog(), "start");
    Run("e:delete()");
}

TEST_F(UIActionTest, AMissingHandlerIsReportedAndTheActionGoesOn)
{
    // Must exist before the script runs, or the message would not be captured.
    ConsoleLogCapture log;
    // Only the finish flag is on and no OnFinish is defined. The rotation still reaches 90 and the
    // action still ends, so a missing handler costs no more than a message.
    Run("e = CLEUserInterfaceElement:new() "
        "a = CLEUIActionRotation:new(0, 90) a:EnableHandlers(false, false, true) "
        "e:AddUIAction(a) e:ProcessUIActions() note(e:Rotation(), e:IsUIActionActive())");
    EXPECT_EQ(TakeLog(), "90 nil") << "flags reach scripts as 1 or nil";
    const std::string text = log.ReadLog();
    EXPECT_NE(
        text.find(
            "gLua:Play for CLuaElement[class CLEUIActionRotation]: variable \"OnFinish\" is not function "
            "but"),
        std::string::npos)
        << text;
    Run("e:delete()");
}

TEST_F(UIActionTest, BlockingActionsRunInTurnAndOthersTogether)
{
    for (const char* blocking : {"true", "false"})
    {
        SetClock(0.0);
        Run(std::string("e = CLEUserInterfaceElement:new() e:SetPosition(0, 0) e:SetScale(1) "
                        "e:AddUIAction(CLEUIActionPosition:new(1, 10, 0, ") +
            blocking +
            ")) "
            "e:AddUIAction(CLEUIActionScale:new(1, 3, " +
            blocking +
            ")) "
            "e:AddUIAction(CLEUIActionRotation:new(1, 90, " +
            blocking + ")) ");
        // The steps at 1.01, 2.02 and 3.03 come just after each second has run out. A blocking
        // action ends in such a step and the next one starts at that time, so the scale is halfway
        // at 1.51 and the rotation at 2.52. Without blocking, all three are halfway at 0.5 and
        // complete at 1.0.
        for (double t : {0.0, 0.5, 1.0, 1.01, 1.51, 2.01, 2.02, 2.52, 3.02, 3.03})
        {
            SetClock(t);
            Run("e:ProcessUIActions() note(r(e:GetPosition().x), r(e:GetScale()), r(e:Rotation()))");
        }
        // Taking the log also empties it, so the check after the loop sees only its own note.
        const std::string log = TakeLog();
        if (std::string(blocking) == "true")
            EXPECT_EQ(log, "0 1 0 | 5 1 0 | 10 1 0 | 10 1 0 | 10 2 0 | 10 3 0 | 10 3 0 | 10 3 45 | 10 3 90 | "
                           "10 3 90");
        else
            EXPECT_EQ(
                log, "0 1 0 | 5 2 45 | 10 3 90 | 10 3 90 | 10 3 90 | 10 3 90 | 10 3 90 | 10 3 90 | 10 3 90 | "
                     "10 3 90");
        Run("note(e:IsUIActionActive()) e:delete()");
        EXPECT_EQ(TakeLog(), "nil");
    }
}

TEST_F(UIActionTest, ARepeatingScaleStaysAtItsTargetAfterTheFirstRound)
{
    SetClock(0.0);
    // The arguments are duration, target, blocking, curve and repeat. Each round begins at the
    // scale it finds: the first goes from 1 to 2, and the following ones from 2 to 2, so nothing
    // moves any more. The action stays active until the element is deleted.
    Run("e = CLEUserInterfaceElement:new() e:SetScale(1) "
        "e:AddUIAction(CLEUIActionScale:new(1, 2, true, 0, true))");
    for (double t : {0.0, 0.5, 1.0, 1.01, 1.5, 2.2, 2.5})
    {
        SetClock(t);
        Run("e:ProcessUIActions() note(r(e:GetScale()), e:IsUIActionActive())");
    }
    EXPECT_EQ(TakeLog(), "1 1 | 1.5 1 | 2 1 | 2 1 | 2 1 | 2 1 | 2 1");
    Run("e:delete()");
}

TEST_F(UIActionTest, DeletingAnActionStillListedLeavesTheListWhole)
{
    // b is deleted while the element still lists it, and a is taken off the list first. Both ways
    // must leave only c, so the element reports an active action and can step through its list
    // without meeting a deleted one.
    Run("e = CLEUserInterfaceElement:new() a = CLEUIActionScale:new(5, 2) b = CLEUIActionScale:new(5, 3) "
        "c = CLEUIActionScale:new(5, 4) e:AddUIAction(a) e:AddUIAction(b) e:AddUIAction(c) b:delete() "
        "e:RemoveUIAction(a) a:delete() note(e:IsUIActionActive()) e:ProcessUIActions() "
        "e:RemoveAllUIActions() note(e:IsUIActionActive()) e:delete()");
    EXPECT_EQ(TakeLog(), "1 | nil");
}

TEST_F(UIActionTest, ScriptConstructorsTakeTheirForms)
{
    // A position takes a vector in place of two numbers, and the width of 40.7 is cut to 40. One
    // call to ProcessUIActions completes all three actions, since none of them has a duration. The
    // constructor that must fail is passed with its class as the first argument, which the colon
    // form would otherwise supply.
    Run("o = CLEUserInterfaceElement:new() o:SetPosition(7, 9) v = o:GetPosition() "
        "e = CLEUserInterfaceElement:new() "
        "e:AddUIAction(CLEUIActionPosition:new(0, v)) e:AddUIAction(CLEUIActionSize:new(0, 40.7, 50)) "
        "e:AddUIAction(CLEUIActionColor:new(0, 0.5, 0.25, 1, 1)) e:ProcessUIActions() "
        "note(e:GetPosition().x, e:GetPosition().y, e:SizeX(), e:SizeY(), e:GetColor().x) "
        "note(fails(CLEUIActionPosition.new, CLEUIActionPosition, 1, nil)) e:delete() o:delete()");
    const std::string log = TakeLog();
    // Only the first note is compared whole. The second holds an error message, of which just the
    // telling part is searched for.
    EXPECT_EQ(log.substr(0, log.find(" | ")), "7 9 40 50 0.5");
    EXPECT_NE(log.find("error (nil passed as reference)"), std::string::npos) << log;
}
