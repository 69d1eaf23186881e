// The script and user-interface cutscene actions against a real script host: chunks run
// from a copy of the stored text, key lists handed over as a table of strings, screen text
// shown line by line (also in the editing mode), object methods called with self, their
// chunks read back from real bytes, and their kind rules.
#include "script/ScriptHostFixture.h"

#include "CutsceneBytes.h"
#include "CutsceneVariables.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneActionScript.h"
#include "cutscene/CutsceneHost.h"
#include "cutscene/CutsceneSchemas.h"
#include "files/ChunkSaver.h"
#include "files/PropertyDescriptor.h"
#include "files/PropertyList.h"
#include "files/SchemaRegistry.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cutsceneactionscripttest
{
// Records what the actions hand to the screen's dialog text.
class ScreenHost : public ICutsceneHost
{
public:
    void SetCameraFrame(CCamera&, const CameraFrame&) override {}
    void UpdateCameraView(CCamera&) override {}
    void ScreenFade(CCamera&, const Vector&, bool) override {}
    void SilenceAnimationSoundKeys(bool) override {}
    bool SetDialogText(CBaseObject* speaker, const char16_t* speakerName, const char16_t* text,
                       const char* tag, float duration) override
    {
        Line line;
        line.speaker = speaker;
        line.speakerName = speakerName != nullptr;
        line.text = text != nullptr ? std::u16string(text) : u"<none>";
        line.tag = tag != nullptr ? tag : "<none>";
        line.duration = duration;
        lines.push_back(line);
        return hasScreen;
    }
    bool HideDialogText() override { return hasScreen; }

    struct Line
    {
        CBaseObject* speaker = nullptr;
        bool speakerName = false;
        std::u16string text;
        std::string tag;
        float duration = 0.0f;
    };
    std::vector<Line> lines;
    bool hasScreen = true;
};

using cutscenevariables::OwnVariableNames;
} // namespace cutsceneactionscripttest

using namespace cutsceneactionscripttest;

// Puts a recording host in place of the installed one for the length of each test. The host and
// cutscene are members, destroyed only after TearDown has put the old host back, so the global
// pointer never refers to a dead recorder.
class CutsceneActionScriptTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedHost = GetCutsceneHost();
        SetCutsceneHost(&host);
        CCutsceneAction::ClearCheckText();
    }
    void TearDown() override
    {
        // Several tests end in the editing mode, and a failed ASSERT can leave a test early, so
        // the mode is put back here and not at the end of each test.
        gLua.Mode = 0;
        SetCutsceneHost(m_savedHost);
        CCutsceneAction::ClearCheckText();
        ScriptHostFixture::TearDown();
    }

    ScreenHost host;
    CCutscene cutscene{true};

private:
    ICutsceneHost* m_savedHost = nullptr;
};

TEST_F(CutsceneActionScriptTest, ALuaScriptRunsLineBreaksFromACopyAndKeepsItsText)
{
    CCutsceneActionLuaScript action(&cutscene);
    // The doubled backslash puts a backslash and an n into the Lua text, not a line break. Lua
    // does not interpret escapes inside [[ ]], so a real line break in gText shows that the action
    // converted the text before running it. The conversion writes "\r\n", which Lua reads in a
    // long string as a single "\n".
    const char* stored = "gText = [[first\\nsecond]]";
    action.SetScript(stored);
    action.Begin(false);
    EXPECT_EQ(GlobalText("gText"), "first\nsecond");
    // The stored text is what the author wrote, in memory and in the saved chunk.
    EXPECT_STREQ(action.Script, stored);
    auto read = cutscenebytes::RoundTripAction(action, &cutscene);
    EXPECT_STREQ(read->Script, stored);

    // Other backslashes stay; a backslash at the very end too.
    EXPECT_EQ(CCutsceneActionLuaScript::ConvertLineBreaks("a\\tb\\nc\\"), "a\\tb\r\nc\\");
    EXPECT_EQ(CCutsceneActionLuaScript::ConvertLineBreaks(nullptr), "");

    // A script error is the host's to report; the action goes on.
    action.SetScript("this is not lua");
    action.Begin(false);
    EXPECT_GE(ScriptConsole::Count(console.TakeLines(), "LUA: error in 'this is not lua'"), 1);

    // In the editing mode no script runs.
    gLua.Mode = 1;
    action.SetScript("gText = 'edited'");
    action.Begin(true);
    // The global still holds the result of the first Begin, so a script that ran by mistake would
    // show as "edited".
    EXPECT_EQ(GlobalText("gText"), "first\nsecond");
}

TEST_F(CutsceneActionScriptTest, ShowKeysHandsATableOfNamesAndItsLengthToTheScript)
{
    Run("function showKeyDescription(keys, length) "
        "  gKeys = table.concat(keys, '|'); gCount = #keys; gLength = length; gKind = type(length) "
        "end");
    CCutsceneActionShowKeyDesc action(&cutscene);
    EXPECT_FLOAT_EQ(action.Length, 5.0f);
    action.SetScript("\"KEY_FIRE\", 'KEY_JUMP' ");
    action.Begin(false);
    EXPECT_EQ(GlobalText("gKeys"), "KEY_FIRE|KEY_JUMP");
    EXPECT_EQ(GlobalText("gCount"), "2");
    EXPECT_EQ(GlobalText("gLength"), "5");
    EXPECT_EQ(GlobalText("gKind"), "number");

    // The list is data: text that would close the table and run code arrives as a name.
    action.SetScript("KEY_USE}, 1) gInjected = 1 --");
    action.Begin(false);
    EXPECT_EQ(GlobalText("gInjected"), "<nil>");
    // The text is only split at its comma, giving "KEY_USE}" and "1) gInjected = 1 --", and both
    // halves reach the function as plain strings.
    EXPECT_EQ(GlobalText("gKeys"), "KEY_USE}|1) gInjected = 1 --");

    struct Case
    {
        const char* list;
        std::vector<std::string> names;
    };
    // Blanks and quotes are taken off both ends of a piece, and a piece with nothing left is
    // dropped, so ",," gives an empty list. Quotes inside stay: "Say "hi"" with its outer quotes
    // loses one in front and two at the end, leaving Say "hi with its inner quote.
    const Case cases[] = {
        {"A,B", {"A", "B"}}, {" \"A\" ,\t'B' , ", {"A", "B"}}, {"", {}},
        {",,", {}},          {"\"Say \"hi\"\"", {"Say \"hi"}}, {"single", {"single"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCutsceneActionShowKeyDesc::SplitKeyList(c.list), c.names) << c.list;

    // In the editing mode the script function is not called.
    gLua.Mode = 1;
    action.SetScript("OTHER");
    // Begin gets false here, so it is gLua.Mode that holds the call back and not the argument.
    action.Begin(false);
    EXPECT_EQ(GlobalText("gKeys"), "KEY_USE}|1) gInjected = 1 --");
}

TEST_F(CutsceneActionScriptTest, ShowUITextShowsEveryLineAndTheLastOneApart)
{
    struct Case
    {
        const char16_t* text;
        std::vector<std::pair<std::string, std::u16string>> shown;
    };
    // A text with n line breaks is shown as n + 1 lines, and the last always carries the tag
    // "LastUIText", even when it is empty: "ends\n" gives "ends" and then an empty last line.
    const Case cases[] = {
        {u"one\ntwo\nthree", {{"UIText", u"one"}, {"UIText", u"two"}, {"LastUIText", u"three"}}},
        {u"ends\n", {{"UIText", u"ends"}, {"LastUIText", u""}}},
        {u"alone", {{"LastUIText", u"alone"}}},
        {u"", {{"LastUIText", u""}}},
    };
    // Both modes must show the same lines: unlike scripts, screen text is not held back while
    // editing.
    for (int32_t mode : {0, 1})
    {
        gLua.Mode = mode;
        for (const Case& c : cases)
        {
            host.lines.clear();
            CCutsceneActionShowUIText action(&cutscene);
            action.SetText(c.text);
            action.Begin(false);
            // The count is asserted, not just expected, because the loop below indexes the
            // recorded lines by the expected ones.
            ASSERT_EQ(host.lines.size(), c.shown.size()) << "mode " << mode;
            for (size_t i = 0; i < c.shown.size(); ++i)
            {
                EXPECT_EQ(host.lines[i].tag, c.shown[i].first);
                EXPECT_TRUE(host.lines[i].text == c.shown[i].second) << "line " << i;
                EXPECT_EQ(host.lines[i].speaker, nullptr);
                EXPECT_FALSE(host.lines[i].speakerName);
                // Every line is given the action's whole default length; the three lines of the
                // first case get 5 seconds each, not a share of it.
                EXPECT_FLOAT_EQ(host.lines[i].duration, 5.0f);
            }
        }
    }

    // The script runs first (only in the game's mode); without text nothing is shown.
    gLua.Mode = 0;
    host.lines.clear();
    CCutsceneActionShowUIText action(&cutscene);
    action.SetScript("gShown = 'yes'");
    action.Begin(false);
    EXPECT_EQ(GlobalText("gShown"), "yes");
    EXPECT_TRUE(host.lines.empty());
    // HasText is true although no text is set, so a caller still has to check GetText for null.
    EXPECT_TRUE(action.HasText());
    EXPECT_EQ(action.GetText(), nullptr);

    // The text and the script travel in "LSsc" and "SUIT".
    action.SetText(u"\u010Cau\nsv\u011Bte");
    // Differs from the default 5, so a length lost on the way through the chunks would be noticed.
    action.Length = 2.5f;
    auto read = cutscenebytes::RoundTripAction(action, &cutscene);
    EXPECT_STREQ(read->Script, "gShown = 'yes'");
    ASSERT_NE(read->GetText(), nullptr);
    EXPECT_TRUE(std::u16string(read->GetText()) == u"\u010Cau\nsv\u011Bte");
    EXPECT_FLOAT_EQ(read->Length, 2.5f);
    read->SetText(nullptr);
    EXPECT_EQ(read->GetText(), nullptr);

    // Without a host nothing is shown.
    SetCutsceneHost(nullptr);
    // The action has a text by now, so the missing host is the only thing that keeps the list
    // empty.
    action.Begin(false);
    SetCutsceneHost(&host);
    EXPECT_TRUE(host.lines.empty());
}

TEST_F(CutsceneActionScriptTest, ALuaObjectScriptCallsTheObjectsMethodWithSelf)
{
    auto door = MakeObject(12, "Door");
    // The method is defined on CBaseObject, and storing self.id tells which object it was called
    // on.
    Run("function CBaseObject:Open() gOpenedBy = self.id end");
    CCutsceneActionLuaObjectScript action(&cutscene);
    action.SetActorName("Door");
    CTextProperty::AssignText(action.Script, "Open");
    // The actor is known only by name until this call finds the object; Ready then says whether it
    // did, and Begin relies on it.
    action.ResolveTargets();
    EXPECT_EQ(action.Ready, 1);
    action.Begin(false);
    EXPECT_EQ(GlobalText("gOpenedBy"), "12");

    // Text holding "=" runs as a chunk with self bound to the object.
    CTextProperty::AssignText(action.Script, "gChunkSelf = self.id + 1");
    action.Begin(false);
    // self.id is 12, so the chunk stores 12 + 1 = 13. The later checks compare against this same
    // value to show that no other script has run.
    EXPECT_EQ(GlobalText("gChunkSelf"), "13");

    // No script in the editing mode.
    gLua.Mode = 1;
    CTextProperty::AssignText(action.Script, "gChunkSelf = 0");
    action.Begin(false);
    EXPECT_EQ(GlobalText("gChunkSelf"), "13");
    gLua.Mode = 0;

    // Saved with "AarN" and "LOSs"; read back against a scene without the object, it
    // reports it and is never ready.
    auto read = cutscenebytes::RoundTripAction(action, &cutscene);
    EXPECT_STREQ(read->GetActorName(), "Door");
    EXPECT_STREQ(read->Script, "gChunkSelf = 0");
    EXPECT_STREQ(CCutsceneAction::GetCheckText(), "");
    // Takes the object out of the scene while the test still owns it, so the next read cannot find
    // "Door" by name.
    Unlink(door.get());
    auto missing = cutscenebytes::RoundTripAction(action, &cutscene);
    EXPECT_STREQ(CCutsceneAction::GetCheckText(), "Lua object script: can't find BaseObject: Door,");
    missing->ResolveTargets();
    EXPECT_EQ(missing->Ready, 0);
    EXPECT_STREQ(missing->CheckTargets(), "Lua object script:: Unknown BaseObject: Door");
    // The stored script is now "gChunkSelf = 0" and the mode is back to 0, so running it without
    // an object would replace the 13.
    missing->Begin(false);
    EXPECT_EQ(GlobalText("gChunkSelf"), "13");
}

TEST_F(CutsceneActionScriptTest, KindsAnswerTheirFlagsLengthsConflictsAndClones)
{
    // Whichever test built the schemas first, these lists are built once.
    RegisterCutsceneSchemas();
    BuildPropertySchemas();
    BuildCutsceneLuaScriptSchema();
    BuildCutsceneLuaObjectScriptSchema();
    CCutsceneActionLuaScript lua(&cutscene);
    CCutsceneActionShowKeyDesc keys(&cutscene);
    CCutsceneActionShowKeyDesc otherKeys(&cutscene);
    CCutsceneActionShowUIText text(&cutscene);
    CCutsceneActionShowUIText otherText(&cutscene);
    CCutsceneActionLuaObjectScript object(&cutscene);

    // The four kinds share 0x01. The two user-interface kinds also share 0x100 and differ in 0x200
    // against 0x400, while the object script adds 0x10.
    EXPECT_EQ(lua.GetKindFlags(), 0x01);
    EXPECT_EQ(keys.GetKindFlags(), 0x301);
    EXPECT_EQ(text.GetKindFlags(), 0x501);
    EXPECT_EQ(object.GetKindFlags(), 0x11);
    EXPECT_FALSE(lua.HasAdjustableLength());
    EXPECT_TRUE(keys.HasAdjustableLength());
    EXPECT_TRUE(text.HasAdjustableLength());
    EXPECT_FALSE(object.HasAdjustableLength());
    EXPECT_FLOAT_EQ(lua.Length, 0.0f);
    EXPECT_FLOAT_EQ(text.Length, 5.0f);
    EXPECT_FLOAT_EQ(object.Length, 0.0f);
    EXPECT_STREQ(object.GetActorKindName(), "BaseObject");

    // The user-interface rule: the same kind conflicts, the other one does not.
    EXPECT_TRUE(keys.IsSameKind(otherKeys));
    EXPECT_TRUE(text.IsSameKind(otherText));
    EXPECT_FALSE(keys.IsSameKind(text));
    EXPECT_FALSE(text.IsSameKind(keys));
    // IsSameKind answers whether two actions conflict, not whether their classes match: a Lua
    // script is not the same kind even as itself.
    EXPECT_FALSE(lua.IsSameKind(lua));
    EXPECT_FALSE(object.IsSameKind(object));

    // The Lua script's list follows the common one: StartTime and Length come first.
    const CPropertyList* luaList = lua.GetPropertyList();
    ASSERT_NE(luaList, nullptr);
    EXPECT_EQ(OwnVariableNames(luaList), std::vector<std::string>{"Script"});
    EXPECT_EQ(luaList->GetParent(), GetClassPropertyList(SchemaClass::CCutsceneAction));
    EXPECT_EQ(cutscenevariables::VariableNames(keys),
              (std::vector<std::string>{"StartTime", "Length", "Script"}));
    EXPECT_EQ(OwnVariableNames(object.GetPropertyList()), (std::vector<std::string>{"ObjectName", "Script"}));
    // The key list has no variables of its own; the Script in its full list above comes from a
    // list further up its chain of parents.
    EXPECT_TRUE(OwnVariableNames(keys.GetPropertyList()).empty());

    // Clones copy the texts; empty texts become none.
    text.SetScript("gX = 1");
    text.SetText(u"hello");
    text.StartTime = 3.0f;
    std::unique_ptr<CCutsceneAction> clone(text.Clone(nullptr));
    auto* textClone = dynamic_cast<CCutsceneActionShowUIText*>(clone.get());
    ASSERT_NE(textClone, nullptr);
    EXPECT_STREQ(textClone->Script, "gX = 1");
    // Compares the pointers, not the characters. The clone must hold its own copy, or a change to
    // one action's script would reach the other.
    EXPECT_NE(textClone->Script, text.Script);
    EXPECT_TRUE(std::u16string(textClone->GetText()) == u"hello");
    EXPECT_FLOAT_EQ(textClone->StartTime, 3.0f);
    text.SetText(u"");
    CTextProperty::AssignText(text.Script, "");
    // The source now has texts that are present but empty, and the clone is expected to hold null
    // for both.
    std::unique_ptr<CCutsceneAction> emptyClone(text.Clone(nullptr));
    auto* emptyText = dynamic_cast<CCutsceneActionShowUIText*>(emptyClone.get());
    ASSERT_NE(emptyText, nullptr);
    EXPECT_EQ(emptyText->Script, nullptr);
    EXPECT_EQ(emptyText->GetText(), nullptr);

    object.SetActorName("Lever");
    CTextProperty::AssignText(object.Script, "Pull");
    std::unique_ptr<CCutsceneAction> objectClone(object.Clone(nullptr));
    auto* objectCopy = dynamic_cast<CCutsceneActionLuaObjectScript*>(objectClone.get());
    ASSERT_NE(objectCopy, nullptr);
    EXPECT_STREQ(objectCopy->GetActorName(), "Lever");
    EXPECT_STREQ(objectCopy->Script, "Pull");

    // An emptied script is kept as none; the Lua script keeps its saved length.
    CTextProperty::AssignText(lua.Script, "");
    // The two lengths differ so that the result shows which one wins: UpdateProperties puts 1 back
    // over 4, in keeping with a kind whose length is not adjustable.
    lua.SavedLength = 1.0f;
    lua.Length = 4.0f;
    lua.UpdateProperties();
    EXPECT_EQ(lua.Script, nullptr);
    EXPECT_FLOAT_EQ(lua.Length, 1.0f);
}

TEST_F(CutsceneActionScriptTest, CutChunksReadAsWholeValuesOrDefaults)
{
    CCutsceneActionShowUIText text(&cutscene);
    text.SetScript("gCut = 1");
    text.SetText(u"first\nsecond");
    text.Length = 2.0f;
    // Reads the action back from its bytes cut short at many lengths. At each cut a field may hold
    // its default or its whole stored value but nothing between, so "gCut" or a text ending at
    // "first" would fail.
    cutscenebytes::ReadEveryActionCut(text, &cutscene,
                                      [](CCutsceneActionShowUIText& read, size_t kept)
                                      {
                                          if (read.Script != nullptr)
                                          {
                                              EXPECT_STREQ(read.Script, "gCut = 1") << kept;
                                          }
                                          if (read.GetText() != nullptr)
                                          {
                                              EXPECT_TRUE(std::u16string(read.GetText()) == u"first\nsecond")
                                                  << kept;
                                          }
                                          // An exact comparison is right here, since the length is
                                          // either the default or the stored value and is never
                                          // calculated.
                                          EXPECT_TRUE(read.Length == 5.0f || read.Length == 2.0f) << kept;
                                      });

    CCutsceneActionLuaObjectScript object(&cutscene);
    object.SetActorName("Door");
    CTextProperty::AssignText(object.Script, "Open");
    cutscenebytes::ReadEveryActionCut(object, &cutscene,
                                      [](CCutsceneActionLuaObjectScript& read, size_t kept)
                                      {
                                          // An actor name that was not read is an empty string,
                                          // not null as with Script, so it can be made into a
                                          // std::string without a check.
                                          EXPECT_TRUE(std::string(read.GetActorName()).empty() ||
                                                      std::string(read.GetActorName()) == "Door")
                                              << kept;
                                          if (read.Script != nullptr)
                                          {
                                              EXPECT_STREQ(read.Script, "Open") << kept;
                                          }
                                      });
}

TEST_F(CutsceneActionScriptTest, ALuaObjectScriptTakesTheOneSelectedObject)
{
    auto lever = MakeObject(20, "Lever");
    auto gate = MakeObject(21, "Gate");
    CCutsceneActionLuaObjectScript action(&cutscene);
    EXPECT_STREQ(action.PlaceFromEditor(nullptr), "Lua object script: You have to select BaseObject");

    // Selection is one bit of the object's flags, so it is added with an or that leaves the others
    // as they were.
    lever->flagByte2 |= OBJFLAG2_SELECTED;
    // Null means success; otherwise the answer is the message to show, as in the calls before and
    // after.
    EXPECT_EQ(action.PlaceFromEditor(nullptr), nullptr);
    EXPECT_STREQ(action.GetActorName(), "Lever");

    gate->flagByte2 |= OBJFLAG2_SELECTED;
    // The name is cleared first, so the last check shows that a refused placement picks neither of
    // the two selected objects.
    action.SetActorName("");
    EXPECT_STREQ(action.PlaceFromEditor(nullptr), "Lua object script:Too many selected objects");
    EXPECT_STREQ(action.GetActorName(), "");
}
