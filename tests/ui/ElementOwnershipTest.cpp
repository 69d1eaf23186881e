// Who frees what the scripts make: every element kind and screen made with `new` is the
// scripts' to delete; a screen or a parent deletes what it holds; and the close of the
// script state frees whatever no script deleted, each object once, whether the host runs
// or is paused.
#include "UiScriptFixture.h"

#include "script/Bindings.h"

#include <lua.hpp>

#include <string>

class UiOwnershipTest : public UiScriptTest
{
protected:
    // Makes `element` the script global `name` (borrowed: the test owns it).
    static void Lend(CLEUserInterfaceElement& element, const char* name)
    {
        lua_State* L = gLua.GetState();
        BindingPushUserType(L, &element, "CLEUserInterfaceElement");
        lua_setglobal(L, name);
    }
};

TEST_F(UiOwnershipTest, EveryKindMadeWithNewIsTheScriptsToDelete)
{
    for (const char* kind : {"CLEUserInterfaceElement", "CLEUserInterfaceText", "CLEUserInterfacePicture",
                             "CLEUserInterfaceBioRadar", "CLEUserInterfaceCharacterWindow",
                             "CLEUserInterfaceHWMapWindow", "CLEUserInterfaceElementShader"})
    {
        Run(std::string("x = ") + kind + ":new() deleted = fails(x.delete, x) after = fails(x.SizeX, x)");
        EXPECT_EQ(Text("deleted"), "no error") << kind;
        // Refused as a freed object, whichever path the call took.
        const std::string after = Text("after");
        EXPECT_TRUE(after.find("live object") != std::string::npos ||
                    after.find("invalid 'self' in function 'SizeX'") != std::string::npos)
            << kind << ": " << after;
    }
}

TEST_F(UiOwnershipTest, TheCloseFreesTheScreensAndElementsNoScriptDeleted)
{
    struct Case
    {
        bool running;
        // Where the held element's "delete" left its mark: only a running host runs it.
        float markedX;
    };
    const Case cases[] = {{true, 7.0f}, {false, 0.0f}};
    for (const Case& c : cases)
    {
        if (gLua.GetState() == nullptr)
            gLua.Start(0);
        gLua.RegisterClass("TMarked", "CLEUserInterfaceElement");
        CLEUserInterfaceElement holder;
        CLEUserInterfaceElement mark;
        Lend(mark, "mark");
        // Made first, the screen frees its elements through their "delete".
        Run("s = CLEUserInterfaceScreen:new() "
            "function TMarked:delete() mark:SetPosition(7, 0) CLEUserInterfaceElement.delete(self) end "
            "held = CLEUserInterfaceElement:new() held:SetTag('TMarked') s:Add(held) "
            "for i = 1, 2 do s:Add(CLEUserInterfaceText:new('t' .. i)) end "
            "kept = CLEUserInterfaceElement:instance() s:Add(kept) "
            "loose = CLEUserInterfaceBioRadar:new() loose:AddChild(CLEUserInterfaceText:new('child')) "
            "loose:AddUIAction(CLEUIAction:new(5)) "
            "gone = CLEUserInterfaceElement:new() s:Add(gone) gone:delete() "
            "goneScreen = CLEUserInterfaceScreen:new() goneScreen:Add(CLEUserInterfaceElement:new()) "
            "goneScreen:delete()");
        auto* screen = Global<CLEUserInterfaceScreen>("s");
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->GetElementCount(), 4);
        gGame.CurrentScreen = screen;
        holder.AddChild(Global<CLEUserInterfaceElement>("loose"));
        ASSERT_EQ(holder.GetElementCount(), 1);

        gLua.SetRunning(c.running);
        gLua.Close();
        gLua.SetRunning(true);
        EXPECT_EQ(gGame.CurrentScreen, nullptr) << c.running;
        EXPECT_EQ(holder.GetElementCount(), 0) << c.running;
        EXPECT_EQ(mark.GetPosition().x, c.markedX) << c.running;
    }
}

TEST_F(UiOwnershipTest, AScreenOwnedByTheEngineDeletesTheScriptsElementsAndTheCloseSkipsThem)
{
    CLEUserInterfaceScreen screen;
    CLEUserInterfaceElement holder;
    Run("e = CLEUserInterfaceText:new('x') d = CLEUserInterfaceElement:new()");
    auto* element = Global<CLEUserInterfaceElement>("e");
    screen.Add(element);
    screen.Add(Global<CLEUserInterfaceElement>("d"));
    holder.AddChild(element);
    screen.DeleteContent();
    EXPECT_EQ(screen.GetElementCount(), 0);
    EXPECT_EQ(holder.GetElementCount(), 0);
    EXPECT_EQ(Text("fails(e.SizeX, e) ~= 'no error' and fails(d.SizeX, d) ~= 'no error'"), "true");
    gLua.Close();
}
