// Objects entering and leaving the scene through the object manager: the start sequence
// and its order, single-instance templates, the schematic cursor, duplication, deletion
// and the bulk removal of editor objects.
#include "script/ScriptHostFixture.h"

#include "core/Console.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/TemplateManager.h"
#include "schemas/PropertySchemas.h"
#include "script/HostProbe.h"
#include "script/LuaSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace objectcreationtest
{
// An object that marks its start stages, precaching and OnDelete with its name, and
// joins Update at stage -3 when it wants updates.
class ProbeObject : public CBaseObject
{
public:
    // The mark is written before anything else, so a deletion made at this stage shows up after
    // it: `0 P`, then `OnDelete C1`. The base class still runs last, whatever was deleted.
    bool GameStart(const CGameTime& time, int32_t kind, bool flag) override
    {
        HostProbeMark((std::to_string(kind) + " " + Name).c_str());
        if (kind == -3 && wantsUpdate && gObjectManager)
            gObjectManager->AddToUpdateList(this);
        if (kind == 0 && deleteAtStageZero && gObjectManager)
        {
            CBaseObject* victim = deleteAtStageZero;
            // Cleared before the call, so that another stage 0 call cannot delete the same object
            // twice.
            deleteAtStageZero = nullptr;
            gObjectManager->DeleteObject(victim);
        }
        return CBaseObject::GameStart(time, kind, flag);
    }
    void PrecacheRenderData(const CGameTime&) override
    {
        HostProbeMark((std::string("precache ") + Name).c_str());
    }
    void OnDelete() override
    {
        HostProbeMark((std::string("OnDelete ") + Name).c_str());
        CBaseObject::OnDelete();
    }

    bool wantsUpdate = true;
    // Not owned. Null means that stage 0 deletes nothing.
    CBaseObject* deleteAtStageZero = nullptr;
};

// Makes a "P" object with the children "C1" ... named by `children`; a child whose name
// starts with "G" is put under the child before it.
class ProbeTemplate : public CBaseTemplate
{
public:
    ProbeTemplate(const char* name, std::vector<std::string> childNames)
        : CBaseTemplate(0, name, nullptr), m_children(std::move(childNames))
    {
    }

    // With the children C1, G1, C2 the result is P holding C1 and C2, with G1 under C1. The second
    // call builds the same tree as 2P, 2C1, 2G1, 2C2. The caller receives the top object with its
    // children already attached.
    CBaseObject* NewObject() override
    {
        // Later objects of the template get their number in front: names stay unique.
        ++made;
        const std::string prefix = made > 1 ? std::to_string(made) : "";
        auto* object = Make((prefix + "P").c_str());
        CBaseObject* last = object;
        for (const std::string& name : m_children)
        {
            // The test looks at the name without its number, since in `2G1` the first letter would
            // be hidden. A leading G name with no child before it goes under the top object, where
            // `last` starts.
            auto* child = Make((prefix + name).c_str());
            (name[0] == 'G' ? last : object)->AddChild(child);
            if (name[0] != 'G')
                last = child;
        }
        return object;
    }

    // Counts the calls of NewObject, which lets a test see whether a refused request reached the
    // template at all.
    int made = 0;

private:
    // The default name is replaced at once by the name the marks will show. The script class set
    // here is the one SetUp registers, so its Lua handlers answer for these objects.
    ProbeObject* Make(const char* name)
    {
        auto* object = new ProbeObject();
        object->MakeDefaultName(this);
        object->Rename(name);
        CTextProperty::AssignText(object->LUA_class, "CreationProbe");
        return object;
    }

    std::vector<std::string> m_children;
};

// A template that makes nothing.
class BarrenTemplate : public CBaseTemplate
{
public:
    BarrenTemplate() : CBaseTemplate(0, "Barren", nullptr) {}
};
} // namespace objectcreationtest

using namespace objectcreationtest;

// Gives each test its own template manager and a script class whose handlers write to the same
// mark list as the C++ probes. One list therefore shows how native stages and script calls
// interleave. A test adds templates with AddProbe, creates objects through the manager, and reads
// the marks or console lines; both are emptied by reading, so a test takes them beforehand to drop
// what its preparation left.
class ObjectCreationTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        BuildPropertySchemas();
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &templates;
        // The class has to be registered before the handlers below, because `function
        // CreationProbe:...` needs an existing table to store into.
        gLua.RegisterClass("CreationProbe", "CBaseObject");
        root.typeBits = TYPE_SCENE;
        root.UpdateLocation(1, 1);
        // An empty script handler, so `OnDelete` marks come from the C++ override alone.
        Run("function CreationProbe:OnDelete() end");
        for (const char* handler : {"OnInit", "OnInitLevel", "OnLevelReloaded"})
            Run(std::string("function CreationProbe:") + handler + "() HostProbeMark('" + handler +
                " ' .. self.Name) end");
        HostProbeMarks().clear();
        console.TakeLines();
    }

    void TearDown() override
    {
        // Each pass must unlink the first child, or the loop would not end. The objects go before
        // the old template manager is put back, while the templates they were made from are still
        // the current ones.
        while (root.objfirst)
            manager.DeleteObject(root.objfirst);
        gTemplateManager = m_savedTemplates;
        ScriptHostFixture::TearDown();
    }

    // The template manager takes ownership, so the returned pointer is borrowed and is read before
    // the move empties `item`. Names may be reused between tests because each fixture has its own
    // `templates`.
    ProbeTemplate* AddProbe(const char* name, std::vector<std::string> children, bool unique = false)
    {
        auto item = std::make_unique<ProbeTemplate>(name, std::move(children));
        item->Unique = unique ? 1 : 0;
        item->SetLoaded(true);
        ProbeTemplate* raw = item.get();
        // Its first use logs the loading line; the tests look at the lines after it.
        templates.GetTemplate(templates.AddTemplate(std::move(item), -1));
        console.TakeLines();
        return raw;
    }

    std::vector<std::string> TakeMarks()
    {
        // The list is copied first, because clearing it through the returned reference would empty
        // the marks being handed back.
        std::vector<std::string> marks = HostProbeMarks();
        HostProbeMarks().clear();
        return marks;
    }

    CTemplateManager templates;

private:
    CTemplateManager* m_savedTemplates = nullptr;
};

TEST_F(ObjectCreationTest, StartSequenceRunsEachStageOverAllBeforeTheNext)
{
    AddProbe("Crate", {"C1"});
    // The template is registered as `Crate` and asked for as `crate`: the lookup ignores case.
    CBaseObject* object = manager.CreateObject("crate", nullptr, CVector3(1.0f, 2.0f, 3.0f), "red -blue");

    ASSERT_NE(object, nullptr);
    // Stages go across the whole tree, parent before child, before the next stage begins. The
    // script calls between stages 1 and 2 are grouped the other way: all three for P, then all
    // three for C1. Precaching follows the last stage.
    const std::vector<std::string> expected = {
        "-3 P",
        "-3 C1",
        "-1 P",
        "-1 C1",
        "0 P",
        "0 C1",
        "1 P",
        "1 C1",
        "OnInit P",
        "OnInitLevel P",
        "OnLevelReloaded P",
        "OnInit C1",
        "OnInitLevel C1",
        "OnLevelReloaded C1",
        "2 P",
        "2 C1",
        "precache P",
        "precache C1",
    };
    EXPECT_EQ(TakeMarks(), expected);
    EXPECT_EQ(object->belongsTo, &root);
    EXPECT_EQ(object->Position.x, 1.0f);
    EXPECT_EQ(object->Position.z, 3.0f);
    EXPECT_TRUE(object->TestClass("red -blue"));
    EXPECT_TRUE(object->IsSavedInGame());
    // Just the created object is marked as saved; the child that came with it is not.
    EXPECT_FALSE(object->objfirst->IsSavedInGame());
}

TEST_F(ObjectCreationTest, SecondObjectOfAUniqueTemplateNeedsTheInactiveFlag)
{
    ProbeTemplate* boss = AddProbe("Boss", {"C1"}, true);
    ASSERT_NE(manager.CreateObject("Boss", nullptr, CVector3()), nullptr);
    TakeMarks();
    console.TakeLines();

    EXPECT_EQ(manager.CreateObject("Boss", nullptr, CVector3()), nullptr);
    const std::vector<ConsoleLine> refused = {
        {COLOR_RED, "Error: Cannot create object in game (probable reasons: duplicated unique object or "
                    "template not found)."},
        {COLOR_RED, "Template Boss"},
    };
    EXPECT_EQ(console.TakeLines(), refused);
    EXPECT_EQ(boss->made, 1) << "the template is not asked for a refused object";

    // Inactive: made, kept off Update, no late stages or init calls for itself; its
    // child still gets them.
    CBaseObject* second = manager.CreateObject("Boss", nullptr, CVector3(), nullptr, nullptr, true);
    ASSERT_NE(second, nullptr);
    // The probe asks for updates itself at stage -3, as wantsUpdate is true, so being inactive has
    // to outweigh the object's own request.
    EXPECT_FALSE(second->IsOnUpdateList);
    // Read `-3 2P` as stage -3 of the object 2P, the second one this template made. 2P itself
    // appears just at stage -3 and at precaching.
    const std::vector<std::string> expected = {
        "-3 2P", "-3 2C1",      "-1 2C1",          "0 2C1",
        "1 2C1", "OnInit 2C1",  "OnInitLevel 2C1", "OnLevelReloaded 2C1",
        "2 2C1", "precache 2P", "precache 2C1",
    };
    EXPECT_EQ(TakeMarks(), expected);
}

TEST_F(ObjectCreationTest, FailuresAnswerNullWithTheirLines)
{
    // This template exists and counts as loaded but yields no object, so it takes the same
    // two-line error as a refused unique object. An unknown name fails earlier, with the single
    // missing-template line.
    auto barren = std::make_unique<BarrenTemplate>();
    barren->SetLoaded(true);
    templates.GetTemplate(templates.AddTemplate(std::move(barren), -1));
    console.TakeLines();
    struct Case
    {
        const char* name;
        std::vector<ConsoleLine> lines;
    } cases[] = {
        {"nothing", {{COLOR_RED, "Missing Template nothing"}}},
        {"Barren",
         {{COLOR_RED, "Error: Cannot create object in game (probable reasons: duplicated unique object or "
                      "template not found)."},
          {COLOR_RED, "Template Barren"}}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(manager.CreateObject(c.name, nullptr, CVector3()), nullptr) << c.name;
        EXPECT_EQ(console.TakeLines(), c.lines) << c.name;
    }
    EXPECT_EQ(manager.CreateObjectByName("nothing", nullptr), nullptr);
    EXPECT_EQ(root.objfirst, nullptr);
}

TEST_F(ObjectCreationTest, SchematicCursorFillsRowsOfSix)
{
    AddProbe("Crate", {});
    // Columns are 60 apart and rows 30 down. Counting from zero, object 5 stands at 300 in the
    // first row; object 6 wraps to column 0 of row 1, giving (0, -30), and object 7 follows at
    // (60, -30). Each creation moves the cursor on by one place.
    const float expected[][2] = {{0, 0},   {60, 0},  {120, 0}, {180, 0},
                                 {240, 0}, {300, 0}, {0, -30}, {60, -30}};
    for (const auto& place : expected)
    {
        CBaseObject* object = manager.CreateObjectByName("Crate", nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->Schematic_position_X, place[0]);
        EXPECT_EQ(object->Schematic_position_Y, place[1]);
    }
}

TEST_F(ObjectCreationTest, UnderAnotherParentTheObjectStartsAtTheParentsOrigin)
{
    AddProbe("Crate", {});
    CBaseObject* parent = manager.CreateObject("Crate", nullptr, CVector3(10.0f, 0.0f, 0.0f));
    CBaseObject* placed = manager.CreateObjectByName("Crate", parent);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->belongsTo, parent);
    // Position is relative to the parent, while row 3 of renderMatrix carries the resulting place
    // in the scene. A local 0 under a parent at 10 therefore gives 10 in the matrix.
    EXPECT_EQ(placed->Position.x, 0.0f);
    EXPECT_EQ(placed->renderMatrix.m[3][0], parent->renderMatrix.m[3][0]);
    EXPECT_EQ(parent->renderMatrix.m[3][0], 10.0f);

    CBaseObject* started = manager.CreateObject("Crate", parent, CVector3(1.0f, 2.0f, 3.0f));
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->belongsTo, parent);
    // A position that is passed in is kept as the local one and is not converted from scene
    // coordinates.
    EXPECT_EQ(started->Position.y, 2.0f);
}

TEST_F(ObjectCreationTest, DuplicateTakesTheTemplateDefaultsAndCopyTakesTheSourceValues)
{
    AddProbe("Crate", {});
    CBaseObject* source = manager.CreateObject("Crate", nullptr, CVector3());
    ASSERT_NE(source, nullptr);
    CTextProperty::AssignText(source->LUA_params, "speed 3");

    CBaseObject* duplicate = manager.DuplicateObject(source, CVector3(5.0f, 0.0f, 0.0f));
    ASSERT_NE(duplicate, nullptr);
    // The text set on the source is missing here, since a duplicate shares the source's template
    // and not its edited values.
    EXPECT_EQ(duplicate->LUA_params, nullptr);
    EXPECT_EQ(duplicate->GetTemplate(), source->GetTemplate());
    EXPECT_EQ(duplicate->Position.x, 5.0f);

    // Passing the source as the fifth argument is what copies its values. The name is left out of
    // the copy, as the check below shows.
    CBaseObject* copy = manager.CreateObject("Crate", nullptr, CVector3(), nullptr, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->LUA_params, "speed 3");
    EXPECT_STRNE(copy->Name, source->Name);

    console.TakeLines();
    // This object has no template to make a duplicate from, so the call answers null and prints
    // two lines.
    CBaseObject orphan;
    EXPECT_EQ(manager.DuplicateObject(&orphan, CVector3()), nullptr);
    EXPECT_EQ(console.TakeLines().size(), 2u);
}

TEST_F(ObjectCreationTest, DeleteTellsTheObjectAndItsChildrenAndDestroysTheSubtree)
{
    AddProbe("Crate", {"C1", "G1", "C2"});
    CBaseObject* object = manager.CreateObject("Crate", nullptr, CVector3());
    ASSERT_NE(object, nullptr);
    CObjectPointer grandchild;
    // The link watches G1, which sits two levels down. It turning null after the deletion proves
    // that the whole subtree was destroyed, even though G1 is not among the first three objects
    // told.
    grandchild.Attach(object->objfirst->objfirst);
    ASSERT_NE(grandchild.GetTarget(), nullptr);
    TakeMarks();

    manager.DeleteObject(object);
    const std::vector<std::string> told = TakeMarks();
    // A lower bound, because destroying the subtree may add further marks after the three checked
    // here.
    ASSERT_GE(told.size(), 3u);
    // The manager's calls come first: children in sibling order, then the object.
    EXPECT_EQ(told[0], "OnDelete C1");
    EXPECT_EQ(told[1], "OnDelete C2");
    EXPECT_EQ(told[2], "OnDelete P");
    EXPECT_EQ(grandchild.GetTarget(), nullptr);
    EXPECT_EQ(root.objfirst, nullptr);

    // Null is accepted and does nothing that the test has to handle.
    manager.DeleteObject(nullptr);
}

TEST_F(ObjectCreationTest, AnObjectDeletedDuringTheStartGetsNoFurtherCalls)
{
    // The object deletes its own child at stage 0.
    struct Deleter : ProbeTemplate
    {
        using ProbeTemplate::ProbeTemplate;
        CBaseObject* NewObject() override
        {
            // The cast holds because the base method builds its objects as ProbeObject.
            auto* object = static_cast<ProbeObject*>(ProbeTemplate::NewObject());
            // The victim is the first child, C1. P reaches stage 0 before C1 does, so the child is
            // deleted while its own stage 0 call is still due.
            object->deleteAtStageZero = object->objfirst;
            return object;
        }
    };
    auto item = std::make_unique<Deleter>("Shedding", std::vector<std::string>{"C1"});
    templates.AddTemplate(std::move(item), -1);

    CBaseObject* object = manager.CreateObject("Shedding", nullptr, CVector3());
    ASSERT_NE(object, nullptr);
    // C1 has run stages -3 and -1. Where `0 C1` would stand comes `OnDelete C1`, and C1 is absent
    // from everything after that, while P finishes its full sequence.
    const std::vector<std::string> expected = {
        "-3 P",        "-3 C1",      "-1 P",     "-1 C1",         "0 P",
        "OnDelete C1", "1 P",        "OnInit P", "OnInitLevel P", "OnLevelReloaded P",
        "2 P",         "precache P",
    };
    EXPECT_EQ(TakeMarks(), expected);
    EXPECT_EQ(object->objfirst, nullptr);
}

TEST_F(ObjectCreationTest, AnObjectItsOwnStartHandlerDeletesIsAnsweredAsNull)
{
    // Callers attach links to what they are given: a deleted object must not come back.
    AddProbe("Fleeting", {"C1"});
    // The handler deletes by name, so the child C1 does not trigger it. The deletion falls in the
    // middle of the start, between OnInit and OnLevelReloaded, and creation must notice it before
    // answering.
    Run("function CreationProbe:OnInitLevel() if self.Name == 'P' or self.Name == '2P' then "
        "gObjectManager:DeleteObject(self) end end");
    EXPECT_EQ(manager.CreateObject("Fleeting", nullptr, CVector3()), nullptr);
    EXPECT_EQ(root.objfirst, nullptr);

    AddProbe("Crate", {});
    // The deleting handler is replaced first: the new template's first object is also called P and
    // would otherwise be removed.
    Run("function CreationProbe:OnInitLevel() end");
    CBaseObject* source = manager.CreateObject("Crate", nullptr, CVector3());
    ASSERT_NE(source, nullptr);
    // Now the condition is reversed. The source P survives, and the duplicate, made as 2P, deletes
    // itself during its start.
    Run("function CreationProbe:OnInitLevel() if self.Name ~= 'P' then "
        "gObjectManager:DeleteObject(self) end end");
    EXPECT_EQ(manager.DuplicateObject(source, CVector3()), nullptr);
    EXPECT_EQ(root.objfirst, source);
    // Checking both ends of the child list shows that the removed duplicate left no link behind.
    EXPECT_EQ(root.objlast, source);
}

TEST_F(ObjectCreationTest, EditorObjectsAreRemovedWithTheirDescendants)
{
    ProbeTemplate* marker = AddProbe("Marker", {"C1"});
    // The flag is set on the template, before any of its objects exist.
    marker->Editor_only = 1;
    AddProbe("Crate", {});
    manager.CreateObject("Marker", nullptr, CVector3());
    manager.CreateObject("Marker", nullptr, CVector3());
    CBaseObject* kept = manager.CreateObject("Crate", nullptr, CVector3());
    console.TakeLines();

    manager.RemoveEditorObjects();
    // Each marker and its child; the root and the crate stay.
    const std::vector<ConsoleLine> expected = {{COLOR_WHITE, "Removing 4 objects, 2 left."}};
    EXPECT_EQ(console.TakeLines(), expected);
    EXPECT_EQ(root.objfirst, kept);
    // The markers stood in front of the crate. With them gone the crate must be both the first and
    // the last child.
    EXPECT_EQ(root.objlast, kept);
}

TEST_F(ObjectCreationTest, EditorFormsTakeTheCurrentLayer)
{
    AddProbe("Crate", {});
    manager.currentLayer = 2;
    CBaseObject* object = manager.CreateEditorObject("Crate", nullptr, false);
    ASSERT_NE(object, nullptr);
    // The layer comes from the manager's current one, as the call itself names no layer.
    EXPECT_EQ(object->Layer, 2);
    EXPECT_EQ(manager.CreateEditorObject("nothing", nullptr, true), nullptr);
    manager.currentLayer = 0;
}

TEST_F(ObjectCreationTest, TemplatesOfFlagsPathsAndTestBoxesMakeTheirObjects)
{
    // Pairs a template type with the class its objects must report. These templates come from
    // CreateTemplate and not from AddProbe, so the manager's own template classes build the
    // objects.
    struct Case
    {
        uint32_t type;
        const char* name;
        const char* objectClass;
    } cases[] = {
        {0x800, "Flag1", "CFlagObject"},
        {0x4000, "Path1", "CPathObject"},
        {0x200, "Box1", "CTestBoxObject"},
    };
    for (const Case& c : cases)
    {
        CBaseTemplate* made = templates.CreateTemplate(c.type, c.name, nullptr);
        ASSERT_NE(made, nullptr) << c.name;
        made->SetLoaded(true);
        CBaseObject* object = manager.CreateObject(c.name, nullptr, CVector3());
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_STREQ(object->GetClassName(), c.objectClass);
        EXPECT_EQ(object->GetTemplate(), made);
    }
}
