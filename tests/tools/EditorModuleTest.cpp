// The Editor module: present in the editor mode only, its constants, the question box,
// the scene and template operations, the speech-cutscene call, the tool-window hooks and
// their argument checks.
#include "script/BindingTestState.h"

#include "cutscene/SpeechCutscene.h"
#include "files/FileSystem.h"
#include "platform/MessageBox.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "script/Bindings.h"
#include "script/Packages.h"
#include "tools/EditorModule.h"

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace editormoduletest
{
// One call to the message box as RecordBox saw it. The strings are copies, so a test can read them
// after the script call that supplied them has ended.
struct AskedBox
{
    std::string title;
    std::string text;
    // Starts at -1 because 0 is a real style (MB_OK), so a record whose style was not filled in
    // can't pass for an OK box.
    int style = -1;
};

// RecordBox receives only title, text and style, so it shares its records and its answer with the
// tests through these two globals. SetUp empties the list but leaves gBoxAnswer at its last value;
// a test that relies on the answer sets it first.
std::vector<AskedBox> gAskedBoxes;
int gBoxAnswer = 0;

// Stands in for the real box: it notes the request and returns gBoxAnswer at once. Title and text
// must not be null, since each becomes a std::string.
int RecordBox(const char* title, const char* text, int style)
{
    gAskedBoxes.push_back({title, text, style});
    return gBoxAnswer;
}

} // namespace editormoduletest

// Runs scripts in the editor mode with message boxes recorded and no scene loaded. Both replaced
// globals, the responder and gObjectManager, are put back in TearDown.
class EditorModuleTest : public BindingStateTest
{
protected:
    EditorModuleTest() : BindingStateTest(ENGINE_LOCAL_EDITOR) {}

    void SetUp() override
    {
        BindingStateTest::SetUp();
        editormoduletest::gAskedBoxes.clear();
        m_previousResponder = platform::SetMessageBoxResponder(editormoduletest::RecordBox);
        // Editor.LoadScene replaces the scene in memory: the tests get none of their own,
        // and the one they found comes back afterwards.
        m_savedManager = gObjectManager;
        // Only the pointer is cleared. The manager found here stays alive in m_savedManager and
        // must not be deleted by a test.
        gObjectManager = nullptr;
    }

    void TearDown() override
    {
        // Deletes the manager a script such as Editor.LoadScene left behind; with none left this
        // deletes null, which does nothing. A test with its own manager on the stack has to take
        // it out of gObjectManager before this point.
        delete gObjectManager;
        gObjectManager = m_savedManager;
        platform::SetMessageBoxResponder(m_previousResponder);
        BindingStateTest::TearDown();
    }

private:
    platform::MessageBoxResponder m_previousResponder = nullptr;
    CObjectManager* m_savedManager = nullptr;
};

// The game and agent fixtures differ from EditorModuleTest only in the mode passed to the base.
// They replace no globals, because without the module no script can open a box or load a scene
// through it.
class EditorModuleGameModeTest : public BindingStateTest
{
protected:
    EditorModuleGameModeTest() : BindingStateTest(ENGINE_LOCAL_GAME) {}
};

class EditorModuleAgentModeTest : public BindingStateTest
{
protected:
    EditorModuleAgentModeTest() : BindingStateTest(ENGINE_LOCAL_AGENT) {}
};

TEST_F(EditorModuleTest, ConstantsCarryTheMessageBoxValues)
{
    // Values are strings because Eval returns its result as text. Styles (MB_) and answers (ID)
    // are separate number sets, so the same number may occur in both: 3 is MB_YESNOCANCEL as well
    // as IDABORT.
    struct Case
    {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"MB_OK", "0"},          {"MB_OKCANCEL", "1"}, {"MB_RETRYCANCEL", "5"}, {"MB_YESNO", "4"},
        {"MB_YESNOCANCEL", "3"}, {"IDABORT", "3"},     {"IDCANCEL", "2"},       {"IDIGNORE", "5"},
        {"IDNO", "7"},           {"IDOK", "1"},        {"IDRETRY", "4"},        {"IDYES", "6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("Editor.") + c.name), c.value) << c.name;
    // Module members only: nothing leaks into the global table.
    EXPECT_EQ(Eval("MB_OK"), "nil");
    EXPECT_EQ(Eval("IDOK"), "nil");
    EXPECT_EQ(Eval("MessageBox"), "nil");
}

TEST_F(EditorModuleGameModeTest, EditorIsNilInTheGameMode)
{
    EXPECT_EQ(Eval("Editor"), "nil");
    // This is Lua's own error for indexing a nil global, so the call fails before any function of
    // the module could check its arguments.
    EXPECT_EQ(ErrorOf("Editor.MessageBox('x')"), "attempt to index global 'Editor' (a nil value)");
}

TEST_F(EditorModuleAgentModeTest, EditorIsNilInTheAgentMode)
{
    EXPECT_EQ(Eval("Editor"), "nil");
}

TEST_F(EditorModuleTest, CloseSetsTheModuleToNil)
{
    ASSERT_EQ(Eval("type(Editor)"), "table");
    CloseBindingPackage(L, "editor");
    EXPECT_EQ(Eval("Editor"), "nil");
    // Closing one package must leave the other bindings of the same state in place; gConsole
    // stands for them.
    EXPECT_EQ(Eval("type(gConsole)"), "userdata");
}

TEST_F(EditorModuleTest, MessageBoxAsksWithTheDefaultsAndAnswersTheButton)
{
    using editormoduletest::gAskedBoxes;
    // The answers 2, 1 and 6 are IDCANCEL, IDOK and IDYES. They differ from call to call, so a
    // fixed return value in the binding would fail.
    editormoduletest::gBoxAnswer = 2;
    EXPECT_EQ(Eval("Editor.MessageBox('x')"), "2");
    editormoduletest::gBoxAnswer = 1;
    // An explicit nil title counts as a missing one: the second record below carries the default
    // title.
    EXPECT_EQ(Eval("Editor.MessageBox('x', nil)"), "1");
    editormoduletest::gBoxAnswer = 6;
    EXPECT_EQ(Eval("Editor.MessageBox('Sure?', 'Title', Editor.MB_YESNO)"), "6");
    // An assertion, not an expectation, because the lines below index three records and would read
    // past the end of a shorter list.
    ASSERT_EQ(gAskedBoxes.size(), 3u);
    EXPECT_EQ(gAskedBoxes[0].title, "Brondavel Editor Script");
    EXPECT_EQ(gAskedBoxes[0].text, "x");
    EXPECT_EQ(gAskedBoxes[0].style, platform::MESSAGEBOX_OKCANCEL);
    EXPECT_EQ(gAskedBoxes[1].title, "Brondavel Editor Script");
    EXPECT_EQ(gAskedBoxes[2].title, "Title");
    EXPECT_EQ(gAskedBoxes[2].text, "Sure?");
    EXPECT_EQ(gAskedBoxes[2].style, platform::MESSAGEBOX_YESNO);
}

TEST_F(EditorModuleTest, MessageBoxWithoutADisplayDismissesAtOnce)
{
    platform::SetMessageBoxResponder(nullptr);
    // The test runner has no display: a box nobody sees is dismissed, never confirmed.
    EXPECT_EQ(Eval("Editor.MessageBox('x')"), "2");
    // The dismissing answer depends on the buttons the style offers: an OK box has only IDOK (1),
    // and a yes/no box has no cancel button, so it gives IDNO (7).
    EXPECT_EQ(Eval("Editor.MessageBox('x', 'c', Editor.MB_OK)"), "1");
    EXPECT_EQ(Eval("Editor.MessageBox('x', 'c', Editor.MB_YESNO)"), "7");
}

TEST_F(EditorModuleTest, LuaParamHooksAnswerOneNil)
{
    // select('#') counts the results, which tells one returned nil from no result at all; a plain
    // comparison with nil would not show the difference.
    EXPECT_EQ(Eval("select('#', Editor.AddLuaParam('name', 'value'))"), "1");
    EXPECT_EQ(Eval("Editor.AddLuaParam('name', 'value')"), "nil");
    EXPECT_EQ(Eval("select('#', Editor.GetLuaParamsDef())"), "1");
    EXPECT_EQ(Eval("Editor.GetLuaParamsVal()"), "nil");
    EXPECT_EQ(Eval("Editor.SetLuaParamProp('a', 'b', 'c')"), "nil");
    EXPECT_EQ(ErrorOf("Editor.AddLuaParam('name')"),
              "error in function 'AddLuaParam'.\n     argument #2 is '[no object]'; 'string' expected.\n");
}

TEST_F(EditorModuleTest, EveryFunctionChecksItsArguments)
{
    // The calls cover missing arguments, wrong types and surplus arguments. Some have valid
    // leading arguments, such as MessageBox('x', 'c', 1, 2), so the whole list has to be checked
    // before the function acts.
    struct Case
    {
        const char* call;
        const char* function;
    };
    const Case cases[] = {
        {"Editor.MessageBox()", "MessageBox"},
        {"Editor.MessageBox({})", "MessageBox"},
        {"Editor.MessageBox('x', 'c', 'style')", "MessageBox"},
        {"Editor.MessageBox('x', 'c', 1, 2)", "MessageBox"},
        {"Editor.AutoFillAnimations()", "AutoFillAnimations"},
        {"Editor.AutoFillAnimations({})", "AutoFillAnimations"},
        {"Editor.RedrawAllViewports(1)", "RedrawAllViewports"},
        {"Editor.Debug('a', 'b')", "Debug"},
        {"Editor.Debug({})", "Debug"},
        {"Editor.ObjectProperties(5)", "ObjectProperties"},
        {"Editor.ObjectProperties()", "ObjectProperties"},
        {"Editor.ObjectProperties(gConsole)", "ObjectProperties"},
        {"Editor.Properties()", "Properties"},
        {"Editor.RemoveEditorObjects('x')", "RemoveEditorObjects"},
        {"Editor.GenerateAIMap('x')", "GenerateAIMap"},
        {"Editor.ComputeAllLightmaps(1)", "ComputeAllLightmaps"},
        {"Editor.ComputeSelectedLightmaps('yes')", "ComputeSelectedLightmaps"},
        {"Editor.ComputeSelectedLightmaps(true, 1)", "ComputeSelectedLightmaps"},
        {"Editor.StartLightmapFarm('all')", "StartLightmapFarm"},
        {"Editor.SaveScene()", "SaveScene"},
        {"Editor.LoadScene({})", "LoadScene"},
        {"Editor.CreateSpeechCutscene('a', 'b', 'c', 'd')", "CreateSpeechCutscene"},
        {"Editor.CreateSpeechCutscene('a', 'b', 'c', 'd', 'e', 'f')", "CreateSpeechCutscene"},
        {"Editor.GetLuaParamsDef(1)", "GetLuaParamsDef"},
        {"Editor.GetLuaParamsVal(1)", "GetLuaParamsVal"},
        {"Editor.AddLuaParam('a', {})", "AddLuaParam"},
        {"Editor.SetLuaParamProp('a', 'b')", "SetLuaParamProp"},
    };
    for (const Case& c : cases)
    {
        // Only the start of the message is compared, up to the function name and full stop. The
        // detail after it depends on which argument failed.
        const std::string expected = std::string("error in function '") + c.function + "'.";
        EXPECT_EQ(ErrorOf(c.call).substr(0, expected.size()), expected) << c.call;
    }
    // Nothing in the loop may have had an effect: no box was asked for and no line about a speech
    // cutscene was printed.
    EXPECT_TRUE(editormoduletest::gAskedBoxes.empty());
    EXPECT_EQ(ScriptConsole::Count(console.TakeLines(), "speech cutscene"), 0);
}

TEST_F(EditorModuleTest, ToolWindowHooksDoNothing)
{
    // ObjectProperties accepts an explicit nil, while leaving the argument out is an error, as the
    // argument-check table shows.
    Run("Editor.RedrawAllViewports()\n"
        "Editor.Debug()\n"
        "Editor.Debug('text')\n"
        "Editor.ObjectProperties(nil)\n"
        "Editor.Properties('text')");
    CBaseObject object;
    BindingPushUserType(L, &object, "CBaseObject");
    lua_setglobal(L, "probeObject");
    Run("Editor.ObjectProperties(probeObject)\n"
        "probeObject = nil");
    // The object lives in this function's stack frame, so its Lua side is released here, before
    // the object is destroyed.
    BindingRemoveMate(L, &object, "CBaseObject");
    // These hooks return no value at all, unlike the Lua parameter hooks, which return one nil.
    EXPECT_EQ(Eval("select('#', Editor.Debug('x'))"), "0");
    EXPECT_TRUE(console.TakeLines().empty());
}

TEST_F(EditorModuleTest, RemoveEditorObjectsDropsTheEditorOnlyObjectsOfTheScene)
{
    // Without a scene there is nothing to drop and nothing is said.
    CObjectManager* const saved = gObjectManager;
    gObjectManager = nullptr;
    Run("Editor.RemoveEditorObjects()");
    EXPECT_TRUE(console.TakeLines().empty());

    // Both templates are declared outside the inner block, so they outlive the manager and the
    // objects that refer to them.
    CBaseTemplate marker(1u, "marker", nullptr);
    marker.Editor_only = 1;
    CBaseTemplate crate(2u, "crate", nullptr);
    {
        CObjectManager manager;
        manager.CreateRootObject();
        CBaseObject* const root = manager.GetScene();
        ASSERT_NE(root, nullptr);
        auto* hidden = new CBaseObject();
        hidden->MakeDefaultName(&marker);
        root->AddChild(hidden);
        // This child has no template of its own, so it can go only because its parent goes.
        hidden->AddChild(new CBaseObject());
        auto* kept = new CBaseObject();
        kept->MakeDefaultName(&crate);
        root->AddChild(kept);
        // Throws away whatever building the scene printed, so the comparison below sees only the
        // output of the script call.
        console.TakeLines();

        Run("Editor.RemoveEditorObjects()");
        // First and last child are both the kept object, so the sibling list was relinked at both
        // ends. The counts include the root: hidden and its child are the 2 removed, root and kept
        // the 2 left.
        EXPECT_EQ(root->objfirst, kept);
        EXPECT_EQ(root->objlast, kept);
        const std::vector<ConsoleLine> expected = {{COLOR_WHITE, "Removing 2 objects, 2 left."}};
        EXPECT_EQ(console.TakeLines(), expected);
    }
    // The manager of the block above is gone by now. TearDown deletes whatever gObjectManager
    // points to, so the earlier value has to be back before then.
    gObjectManager = saved;
}

TEST_F(EditorModuleTest, AutoFillAnimationsWithAnUnknownTemplateDoesNothing)
{
    CTemplateManager* const saved = gTemplateManager;
    gTemplateManager = nullptr;
    // With no template manager at all the call must return quietly too; Run comes before any
    // manager is installed.
    Run("Editor.AutoFillAnimations('Nothing')");

    CTemplateManager manager;
    auto jumper = std::make_unique<CBaseTemplate>(1u, "jumper", "templates\\Jumper.tmpdata");
    // Loaded already, so finding it reads no file and logs nothing.
    jumper->SetLoaded(true);
    manager.AddTemplate(std::move(jumper), -1);
    gTemplateManager = &manager;
    Run("Editor.AutoFillAnimations('Nothing')\n"
        "Editor.AutoFillAnimations('')\n"
        "Editor.AutoFillAnimations(nil)\n"
        "Editor.AutoFillAnimations('Jumper')");
    // Restored before the local manager goes out of scope, so the global never points at a
    // destroyed one.
    gTemplateManager = saved;
    EXPECT_TRUE(console.TakeLines().empty());
    EXPECT_NE(manager.GetTemplate(0), nullptr);
}

// The script names the list, the table, the output path, the input mount and the output
// mount; the line names the input mount.
TEST_F(EditorModuleTest, CreateSpeechCutsceneBuildsFromTheInputMountAndReports)
{
    const TempFolder input("editor-speech-in");
    const TempFolder output("editor-speech-out");
    ASSERT_TRUE(gFileSystem.MountDirectory("speechin", input.String().c_str()));
    ASSERT_TRUE(gFileSystem.MountDirectory("speechout", output.String().c_str()));
    WriteFileBytes(input.Path() / "list.txt", "\"Guard\" \"Halt\" \"guard_01\"\n");
    // UTF-16 little-endian text: a two-byte order mark and eight characters of two bytes each, 18
    // bytes in all. The length is given explicitly because the string would otherwise end at the
    // first zero byte.
    WriteFileBytes(input.Path() / "table.txt", std::string("\xFF\xFE\"\0H\0i\0\"\0 \0g\0\r\0\n\0", 18));

    Run("Editor.CreateSpeechCutscene('list.txt', 'table.txt', 'talk.cutscene', 'speechin', 'speechout')");
    EXPECT_TRUE(std::filesystem::exists(output.Path() / "talk.cutscene"));
    // No "sounds" mount here: the line's sample is missing (a line of length 0, passed over
    // when played), and the cutscene is made all the same.
    const std::vector<ConsoleLine> created = {{COLOR_WHITE, "Speech cutscene speechin created."}};
    EXPECT_EQ(console.TakeLines(), created);

    // The mounts are swapped, so list.txt is looked for in the output folder, where it doesn't
    // exist. The next call finds its input but names an output path that climbs out of the mount.
    Run("Editor.CreateSpeechCutscene('list.txt', 'table.txt', 'again.cutscene', 'speechout', 'speechin')");
    Run("Editor.CreateSpeechCutscene('list.txt', 'table.txt', '../out.cutscene', 'speechin', 'speechout')");
    // Takes the lines of both failed calls together. Each call gives a red line with the reason,
    // then a white one naming its input mount: speechout for the first, speechin for the second.
    const std::vector<ConsoleLine> lines = console.TakeLines();
    gFileSystem.UnmountDirectory("speechin");
    gFileSystem.UnmountDirectory("speechout");
    EXPECT_FALSE(std::filesystem::exists(input.Path() / "again.cutscene"));
    EXPECT_FALSE(std::filesystem::exists(input.Path().parent_path() / "out.cutscene"));
    const std::vector<ConsoleLine> expected = {
        {COLOR_RED, "Can't open speech list list.txt."},
        {COLOR_WHITE, "Error while creating speech cutscene speechout."},
        {COLOR_RED, "Speech cutscene file ../out.cutscene is not a file of its mount."},
        {COLOR_WHITE, "Error while creating speech cutscene speechin."}};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(CreateSpeechCutscene(nullptr, "b", "c", "d", "e"));
}

TEST_F(EditorModuleTest, SceneNamesThatLeaveTheSceneAreaAreRefused)
{
    // The names pass through two rounds of escapes, C++ first and Lua second: "a\\001b" reaches
    // Lua as a\001b and becomes a, character 1, b. Two dots are refused even at the end of a
    // longer name, as in "x..".
    const char* const refused[] = {
        "", "..", "../x", "a/../../b", "x..", "/abs", "\\abs", "C:\\x", "c:x", "a\\001b", "a\\nb", "a\\127",
    };
    for (const char* name : refused)
    {
        for (const char* function : {"SaveScene", "LoadScene"})
        {
            const std::string call = std::string("Editor.") + function + "('" + name + "')";
            EXPECT_EQ(ErrorOf(call), std::string("invalid scene name in function '") + function + "'")
                << call;
        }
    }
    // A nil name gets past the argument check and is refused by the name check, with the same
    // message as an empty one.
    EXPECT_EQ(ErrorOf("Editor.LoadScene(nil)"), "invalid scene name in function 'LoadScene'");
    // A refused name prints nothing, so the check comes before the loader, which announces the
    // scene it loads.
    EXPECT_TRUE(console.TakeLines().empty());

    // Sub-folders are fine, and the loader gets the name as it is.
    Run("Editor.LoadScene('hills/Large Hill')");
    const std::vector<ConsoleLine> lines = console.TakeLines();
    // The second line is read below, so there must be at least two. What else the loader prints is
    // left open, and TearDown deletes any manager it leaves in gObjectManager.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, "--------- Loading scene hills/Large Hill");
}

TEST(EditorSceneNameTest, SafeNamesStayInsideTheSceneArea)
{
    // Calling the check directly allows a null name and needs no Lua escapes. A colon is refused
    // after a single leading letter, as in "Z:Hill", but passes further on, as in "hill:b"; a
    // single dot passes, as in "Large.v2".
    struct Case
    {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"Hill", true},      {"hills/Large", true}, {"hills\\Large.v2", true},
        {"hill:b", true},    {nullptr, false},      {"", false},
        {"..", false},       {"a/..", false},       {"/Hill", false},
        {"\\Hill", false},   {"Z:Hill", false},     {"Hill\t", false},
        {"Hill\x7f", false},
    };
    // The null case needs its own label, because streaming a null character pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeEditorSceneName(c.name), c.safe) << (c.name ? c.name : "(null)");
}
