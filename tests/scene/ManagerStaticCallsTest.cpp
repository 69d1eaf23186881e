// Static functions of the script classes called both ways ('.' and ':'), and the template
// manager's statistics lines as they stand.
#include "scene/ManagerBindings.h"

#include "script/ObjectScriptFixture.h"

#include "scene/BaseObjectBindings.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectSetManager.h"
#include "scene/TemplateManager.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

// Runs script snippets against the bindings and compares their answers, error texts and console
// lines with fixed expectations. Add puts a named object under the scene root and publishes it as
// a script global of the same name, so snippets can write `a` or `b`. The first test builds each
// call text once with a dot and once with a colon, then uses garbage collection to see when walks
// end. The second points the global template manager at a local one and reads back the lines its
// report prints.
class ManagerStaticCallsTest : public ObjectScriptFixture
{
protected:
    CBaseObject* Add(const char* global)
    {
        auto* object = new CBaseObject();
        owned.emplace_back(object);
        std::snprintf(object->Name, sizeof(object->Name), "%s", global);
        root.AddChild(object);
        object->UpdateLocation(1, 1);
        PushScriptObject(L(), object);
        lua_setglobal(L(), global);
        return object;
    }
};

TEST_F(ManagerStaticCallsTest, InstanceWorksCalledWithADotOrAColon)
{
    CBaseObject* a = Add("a");
    CBaseObject* b = Add("b");
    CObjectSetManager& sets = *manager.objectSetManager;
    CObjectSet* crates = sets.CreateSet("crates");
    sets.AddObjectToSet(crates, a, true);
    sets.AddObjectToSet(crates, b, true);

    // A Lua function that steps a walk until Next answers nil and returns the number of steps. The
    // outer parentheses let an argument list be appended directly to the text.
    const std::string count = "(function(w) local n = 0 while w:Next() do n = n + 1 end return n end)";
    for (const char* call : {".", ":"})
    {
        const std::string c = call;
        // The 2 is not an object count: two objects were added, yet the walk takes three steps,
        // and 0 gives none.
        EXPECT_EQ(Eval(count + "(CSceneIterator" + c + "instance(2))"), "3") << c;
        EXPECT_EQ(Eval(count + "(CSceneIterator" + c + "instance(0))"), "0") << c;
        EXPECT_EQ(Eval("CObjectSetIterator" + c + "instance(a, 0):Next().Name"), "b") << c;
        EXPECT_EQ(Eval("CObjectSetIterator" + c + "instance(a, 1):Next()"), "nil") << c;
        EXPECT_EQ(Eval("CObjectSetIterator" + c + "instance(a):Next().Name"), "b") << c;
        // From a the walk gives b, and from b it gives a, although a was added first. The start
        // object is left out, and members added before it are still reached.
        EXPECT_EQ(Eval("CObjectSetIterator" + c + "instance(b, 'crates'):Next().Name"), "a") << c;
        EXPECT_EQ(Eval(count + "(CObjectSetIterator" + c + "instance('crates'))"), "2") << c;
        EXPECT_EQ(Eval(count + "(CObjectSetIterator" + c + "instance(0))"), "2") << c;
        EXPECT_EQ(ErrorOf("return CSceneIterator" + c + "instance('x')"), "error in function 'instance'.")
            << c;
        // With a colon Lua passes the class table as an extra first argument. The argument check
        // has to allow for it: (2) is accepted in both forms and the surplus 3 is refused in both.
        EXPECT_EQ(ErrorOf("return CSceneIterator" + c + "instance(2, 3)"), "error in function 'instance'.")
            << c;
        EXPECT_EQ(ErrorOf("return CObjectSetIterator" + c + "instance({})"), "error in function 'instance'.")
            << c;
        EXPECT_EQ(ErrorOf("return CObjectSetIterator" + c + "instance()"), "error in function 'instance'.")
            << c;
    }

    // Values made either way belong to the script state: collected, their walks end.
    Run("k1 = CObjectSetIterator.instance('crates') k2 = CObjectSetIterator:instance(a, 0) "
        "w = CSceneIterator.instance(2)");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    // The two set walks held by k1 and k2 remain. The scene walk in w is not counted here, and the
    // temporaries from the loop above are gone.
    EXPECT_EQ(sets.GetIterationCount(), 2);
    Run("k1 = nil k2 = nil w = nil");
    lua_gc(L(), LUA_GCCOLLECT, 0);
    EXPECT_EQ(sets.GetIterationCount(), 0);
}

TEST_F(ManagerStaticCallsTest, TemplateStatisticsPrintTheirLinesAsTheyStand)
{
    CTemplateManager* saved = gTemplateManager;
    auto templates = std::make_unique<CTemplateManager>();
    gTemplateManager = templates.get();
    CBaseTemplate* kept = templates->CreateTemplate(2, "Kept", nullptr);
    CBaseTemplate* passing = templates->CreateTemplate(2, "Passing", nullptr);
    ASSERT_TRUE(kept && passing);
    // One reference makes Kept print refCount 1 and count as referenced; Passing stays at 0 and
    // gets the (temp) mark instead.
    kept->AddRef();
    passing->TemporaryTemplate = 1;
    console.TakeLines();

    Run("gTemplateManager:ReportStatisticsToConsole(true)");
    std::vector<std::string> lines;
    for (const ConsoleLine& line : console.TakeLines())
        lines.push_back(line.text);
    // The space after `refCount 1` belongs to the line and stands even without (temp). The
    // registered count is expected to be the last id plus one, so it is derived from Passing's id.
    const std::vector<std::string> expected = {"Real templates list:",
                                               "Template Kept, refCount 1 ",
                                               "Template Passing, refCount 0 (temp)",
                                               "--------------------------------",
                                               "All registered templates: " +
                                                   std::to_string(passing->GetId() + 1),
                                               "Real templates: 2",
                                               "Loaded templates: 2",
                                               "Temporary templates: 1",
                                               "Referenced templates: 1"};
    EXPECT_EQ(lines, expected);

    // Without the list only the counts.
    Run("gTemplateManager:ReportStatisticsToConsole()");
    lines.clear();
    for (const ConsoleLine& line : console.TakeLines())
        lines.push_back(line.text);
    // Skipping four entries drops the heading, the two template lines and the rule, which leaves
    // the five counts.
    EXPECT_EQ(lines, std::vector<std::string>(expected.begin() + 4, expected.end()));

    kept->Release();
    gTemplateManager = saved;
}
