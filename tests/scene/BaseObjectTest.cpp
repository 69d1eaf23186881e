// CBaseObject: naming from templates, renaming within the name field, changing templates,
// group templates, and the teardown order of a dying subtree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../core/ConsoleLogCapture.h"
#include "TestFiles.h"
#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "files/FileSystem.h"
#include "files/PropertyDescriptor.h"
#include "mesh/SceneCharacters.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectLink.h"
#include "scene/ObjectManager.h"
#include "scene/Scene.h"
#include "scene/TemplateManager.h"
#include "scene/TimerCallList.h"
#include "schemas/PropertySchemas.h"
#include "tests/files/ChunkSaverScope.h"
#include "world/TestBoxObject.h"

namespace baseobjecttest
{
// A template with a type chosen by the test. The base constructor takes no type, so it is set
// afterwards; ChangeTemplate compares types, which is why the tests need to choose it.
class TypedTemplate : public CBaseTemplate
{
public:
    TypedTemplate(int32_t id, uint32_t type, const char* name, const char* file)
        : CBaseTemplate(id, name, file)
    {
        Type = type;
    }
    CBaseObject* NewObject() override { return new CBaseObject(); }
};

// A template whose objects are items, which AddChild puts in front of their siblings.
class ItemMakingTemplate : public CBaseTemplate
{
public:
    ItemMakingTemplate(int32_t id, const char* name) : CBaseTemplate(id, name, nullptr) { Type = 1; }
    CBaseObject* NewObject() override
    {
        auto* object = new CBaseObject();
        // Adds the item bit to those the constructor set instead of replacing them.
        object->typeBits |= TYPE_ITEM;
        return object;
    }
};

// A light that notes the replacements its references are given.
class LightProbe : public CBaseObject
{
public:
    LightProbe() { typeBits |= TYPE_LIGHT; }
    void RenumberLightReferences(CBaseObject* oldObject, CBaseObject* newObject) override
    {
        // Keeps the pairs in call order, old object first, and does not pass the call on to the
        // base class.
        replaced.emplace_back(oldObject, newObject);
    }
    std::vector<std::pair<CBaseObject*, CBaseObject*>> replaced;
};

// Records every deletion the object manager tells its listeners of.
class DeletionListener : public IObjectDeletionListener
{
public:
    void OnAllObjectsDeleted() override {}
    // Keeps the ID and not the pointer, because the object is about to be gone when the test reads
    // the list.
    void OnObjectDeleted(CBaseObject* object) override { ids.push_back(object->GetID()); }
    std::vector<int32_t> ids;
};

// A link that notes the order in which a dying object clears the links on it.
class OrderedLink : public CObjectPointer
{
public:
    // Several links write into the same vector by reference, so it must be created before them and
    // outlive them.
    OrderedLink(std::vector<int>& order, int tag) : m_order(order), m_tag(tag) {}
    void OnTargetDeleted() override
    {
        // Notes its tag first and then lets the base class clear the target, so the link still
        // behaves like an ordinary one.
        m_order.push_back(m_tag);
        CObjectPointer::OnTargetDeleted();
    }

private:
    std::vector<int>& m_order;
    int m_tag;
};
} // namespace baseobjecttest

// Gives each test its own template manager, object manager and scene root. The global template
// manager is swapped for the time of the test and given back at the end.
class BaseObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildPropertySchemas();
        m_templates = std::make_unique<CTemplateManager>();
        m_savedTemplates = gTemplateManager;
        // The global is set before the object manager and its root are created, so whatever they
        // look up there finds this test's templates.
        gTemplateManager = m_templates.get();
        m_manager = std::make_unique<CObjectManager>();
        m_manager->CreateRootObject();
        m_root = m_manager->GetScene();
        ASSERT_NE(m_root, nullptr);
    }
    void TearDown() override
    {
        // Objects go first, because each gives its reference back to its template as it dies and
        // the template must still exist then.
        m_manager.reset();
        gTemplateManager = m_savedTemplates;
        m_templates.reset();
    }

    CBaseTemplate* AddTemplate(int32_t id, uint32_t type, const char* name, const char* file)
    {
        // The manager takes ownership and answers with a position in its list, not with the ID, so
        // the pointer has to be fetched by that position.
        const int32_t at = m_templates->AddTemplate(
            std::make_unique<baseobjecttest::TypedTemplate>(id, type, name, file), id);
        return m_templates->GetTemplate(at);
    }

    CBaseObject* Make(CBaseObject* parent, const char* name)
    {
        // Ownership passes to the tree with AddChild. The object is in the scene before it is
        // renamed, so Rename can find clashes with objects that are already there. A null parent
        // means the root.
        auto* object = new CBaseObject();
        (parent ? parent : m_root)->AddChild(object);
        object->Rename(name);
        return object;
    }

    std::unique_ptr<CTemplateManager> m_templates;
    CTemplateManager* m_savedTemplates = nullptr;
    std::unique_ptr<CObjectManager> m_manager;
    CBaseObject* m_root = nullptr;
};

TEST_F(BaseObjectTest, DefaultNamesComeFromTheTemplate)
{
    // The internal name and the file name differ on purpose. The default name comes from the file,
    // without folders and extension, followed by the object's ID: "Barrel" and 17 give
    // "Barrel-17".
    CBaseTemplate* barrel = AddTemplate(50, 1, "barrel_internal", "templates\\props\\Barrel.tmpdata");
    ASSERT_NE(barrel, nullptr);
    CBaseObject object;
    object.SetID(17);
    object.MakeDefaultName(barrel);
    EXPECT_STREQ(object.Name, "Barrel-17");
    EXPECT_EQ(object.GetTemplate(), barrel);
    // MakeDefaultName does more than name the object: it also attaches the template and takes a
    // reference on it.
    EXPECT_EQ(barrel->refCount, 1);
    EXPECT_EQ(object.editorColor.w, 1.0f);

    // A unique template needs no number to tell its objects apart, so the ID is left off.
    barrel->Unique = 1;
    CBaseObject unique;
    unique.MakeDefaultName(barrel);
    EXPECT_STREQ(unique.Name, "Barrel");
    // Both objects are still alive here, hence two references.
    EXPECT_EQ(barrel->refCount, 2);

    barrel->Editor_only = 1;
    EXPECT_TRUE(unique.IsEditorObject());
}

TEST_F(BaseObjectTest, RenameCutsAt59AndClashesAreRenamed)
{
    // 75 characters are cut to 59, and the object is then found under the cut name.
    const std::string longName(75, 'x');
    CBaseObject* a = Make(nullptr, longName.c_str());
    EXPECT_EQ(std::strlen(a->Name), 59u);
    EXPECT_EQ(m_manager->FindObjectByName(longName.substr(0, 59).c_str()), a);

    CBaseObject* box = Make(nullptr, "Box");
    // Names are compared without regard to case, so "BOX" clashes with "Box". The newcomer gets
    // another name and the first object keeps its own.
    CBaseObject* clash = Make(nullptr, "BOX");
    EXPECT_STREQ(box->Name, "Box");
    EXPECT_STRNE(clash->Name, "BOX");
    EXPECT_EQ(m_manager->FindObjectByName("box"), box);
    EXPECT_EQ(m_manager->FindObjectByName(clash->Name), clash);

    // A 59-character name ending in digits keeps counting inside its field.
    const std::string numbered = std::string(57, 'n') + "99";
    CBaseObject* first = Make(nullptr, numbered.c_str());
    CBaseObject* second = Make(nullptr, numbered.c_str());
    EXPECT_STREQ(first->Name, numbered.c_str());
    EXPECT_EQ(std::strlen(second->Name), 59u);
    EXPECT_STRNE(second->Name, first->Name);
    EXPECT_EQ(std::string(second->Name).substr(56), "100");
}

TEST_F(BaseObjectTest, ChangeTemplateKeepsTheTypeAndTheObject)
{
    // Capturing starts before the refused change, whose message is looked for below.
    ConsoleLogCapture log;
    CBaseTemplate* crate = AddTemplate(60, 1, "crate", nullptr);
    CBaseTemplate* bigCrate = AddTemplate(61, 1, "big_crate", nullptr);
    CBaseTemplate* lamp = AddTemplate(62, 2, "lamp", nullptr);
    CBaseObject* object = Make(nullptr, "Thing");
    object->MakeDefaultName(crate);
    // MakeDefaultName replaced the name, so it is set again for the check that a template change
    // keeps it.
    object->Rename("Thing");
    object->SetPosition(1.0f, 2.0f, 3.0f);

    // The lamp has type 2 and the crate type 1, so the change is refused and the old template
    // stays.
    EXPECT_FALSE(object->ChangeTemplate("lamp"));
    EXPECT_EQ(object->GetTemplate(), crate);
    EXPECT_FALSE(object->ChangeTemplate("no_such_template"));
    EXPECT_NE(log.ReadLog().find("Error! Cannot change the template to the one of a different type"),
              std::string::npos);

    EXPECT_TRUE(object->ChangeTemplate("big_crate"));
    EXPECT_EQ(object->GetTemplate(), bigCrate);
    // The reference moves with the object: one fewer on the old template, one more on the new. The
    // refused attempt left none on the lamp.
    EXPECT_EQ(crate->refCount, 0);
    EXPECT_EQ(bigCrate->refCount, 1);
    EXPECT_EQ(lamp->refCount, 0);
    EXPECT_STREQ(object->Name, "Thing");
    EXPECT_EQ(object->Position.y, 2.0f);
}

TEST_F(BaseObjectTest, RenumberingReachesEveryKindOfReference)
{
    // The timer list is global, so it is emptied first; the counts below then include only this
    // test's call.
    gTimerCallList.Clear();
    auto* other = new CBaseCharacterObject();
    auto* oldPlayer = new CBaseCharacterObject();
    auto* newPlayer = new CBaseCharacterObject();
    auto* box = new CTestBoxObject();
    auto* oldBox = new CTestBoxObject();
    auto* newBox = new CTestBoxObject();
    auto* light = new baseobjecttest::LightProbe();
    for (CBaseObject* object :
         std::initializer_list<CBaseObject*>{other, oldPlayer, newPlayer, box, oldBox, newBox, light})
        m_root->AddChild(object);
    AddToPlayerCharactersList(*m_manager, other);
    AddToPlayerCharactersList(*m_manager, oldPlayer);
    // New entries go to the end. The old player is therefore known to both its neighbour and the
    // manager's last pointer, and both have to be changed.
    ASSERT_EQ(other->PlayerCharacters_next, oldPlayer);
    ASSERT_EQ(m_manager->PlayerCharacters_last, oldPlayer);
    box->SetEventReceiver(oldBox);
    gTimerCallList.AddTimerCall(oldPlayer, CGameTime(), "Tick", 0, 5.0f);
    ASSERT_EQ(gTimerCallList.GetActiveCount(), 1);

    const auto renumberAll = [&](CBaseObject* oldObject, CBaseObject* newObject)
    {
        // The tree is gathered into an array first. Each object then repairs the references it
        // holds itself; the old and new objects stay where they are in the tree.
        CDynArray<CBaseObject*> all;
        m_root->CollectHierarchy(all, false);
        for (CBaseObject* object : all)
            object->RenumberReferences(oldObject, newObject);
    };
    renumberAll(oldPlayer, newPlayer);
    EXPECT_EQ(other->PlayerCharacters_next, newPlayer);
    EXPECT_EQ(m_manager->PlayerCharacters_last, newPlayer);
    EXPECT_EQ(m_manager->PlayerCharacters_first, other);
    // The call was added for the old player, so removing it by the new one works only if its owner
    // was changed.
    gTimerCallList.RemoveTimerCalls(newPlayer, "Tick");
    EXPECT_EQ(gTimerCallList.GetActiveCount(), 0) << "the timer call now belongs to the new object";
    ASSERT_EQ(light->replaced.size(), 1u);
    EXPECT_EQ(light->replaced[0].first, oldPlayer);
    EXPECT_EQ(light->replaced[0].second, newPlayer);
    // The box refers to neither player, so the first replacement leaves its receiver alone.
    EXPECT_EQ(box->GetEventReceiver(), oldBox);

    renumberAll(oldBox, newBox);
    EXPECT_EQ(box->GetEventReceiver(), newBox);
    // The light is told of every replacement, also one between boxes that it has no reference to.
    EXPECT_EQ(light->replaced.size(), 2u);

    // The new player holds the old one's place, as a carried player replacing a scene's
    // own does; the old one is off the list before anyone dies.
    oldPlayer->IsOnPlayerCharactersList = 0;
    // The old player's flag and links are cleared by hand, and the new one is linked back to its
    // neighbour, so the list is consistent in both directions before it is cleared.
    oldPlayer->PlayerCharacters_prev = nullptr;
    oldPlayer->PlayerCharacters_next = nullptr;
    newPlayer->IsOnPlayerCharactersList = 1;
    newPlayer->PlayerCharacters_prev = other;
    ClearPlayerCharactersList(*m_manager);
    EXPECT_EQ(m_manager->PlayerCharacters_first, nullptr);
    gTimerCallList.Clear();
}

TEST_F(BaseObjectTest, DeletingAParentDestroysTheSubtreeEverywhere)
{
    baseobjecttest::DeletionListener listener;
    m_manager->RegisterDeletionListener(&listener);

    CBaseObject* parent = Make(nullptr, "Parent");
    CBaseObject* child = Make(parent, "Child");
    CBaseObject* grandchild = Make(child, "Grandchild");
    // The IDs are saved now because the objects no longer exist when the checks need them.
    const int32_t ids[3] = {parent->GetID(), child->GetID(), grandchild->GetID()};
    for (CBaseObject* object : {parent, child, grandchild})
    {
        // Every object is put on all five lists, so one that was not taken off would show up as a
        // list head that is not null.
        m_manager->AddToUpdateList(object);
        m_manager->AddToVisibleList(object);
        m_manager->AddToTemporaryList(object);
        m_manager->AddToFadedList(object);
        m_manager->AddToLuaUpdateList(object);
    }
    std::vector<int> order;
    baseobjecttest::OrderedLink first(order, 1);
    baseobjecttest::OrderedLink second(order, 2);
    baseobjecttest::OrderedLink third(order, 3);
    // The links are on the child, not on the object that is deleted, so they are cleared only if
    // the teardown goes down the tree.
    first.Attach(child);
    second.Attach(child);
    third.Attach(child);

    // RemoveChild only detaches the parent and does not destroy it; the delete that follows takes
    // the whole subtree along.
    m_root->RemoveChild(parent);
    delete parent;

    // Deletions are reported from the top down: parent, child, grandchild.
    EXPECT_EQ(listener.ids, (std::vector<int32_t>{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1})) << "newest link first";
    EXPECT_EQ(first.GetTarget(), nullptr);
    EXPECT_EQ(third.GetTarget(), nullptr);
    for (int32_t id : ids)
        EXPECT_EQ(m_manager->FindObjectByID(id), nullptr);
    for (const char* name : {"Parent", "Child", "Grandchild"})
        EXPECT_EQ(m_manager->FindObjectByName(name), nullptr);
    EXPECT_EQ(m_manager->Update_first, nullptr);
    EXPECT_EQ(m_manager->Visible_first, nullptr);
    EXPECT_EQ(m_manager->Temporary_first, nullptr);
    EXPECT_EQ(m_manager->Faded_first, nullptr);
    EXPECT_EQ(m_manager->LuaUpdate_first, nullptr);
    EXPECT_EQ(m_root->objfirst, nullptr);

    // The listener is local to the test and the manager lives on until TearDown, so it must be
    // taken out here.
    m_manager->UnregisterDeletionListener(&listener);
}

TEST_F(BaseObjectTest, TemplateReferencesAreReleasedWithTheObject)
{
    CBaseTemplate* crate = AddTemplate(70, 1, "crate70", nullptr);
    CBaseObject* object = Make(nullptr, "Held");
    object->MakeDefaultName(crate);
    // Raises the template's disabled count. The object is then deleted without being enabled
    // first, and its destruction has to give back both counts.
    object->TotalDisable(true, false);
    EXPECT_EQ(crate->refCount, 1);
    EXPECT_EQ(crate->disabledRefCount, 1);
    m_root->RemoveChild(object);
    delete object;
    EXPECT_EQ(crate->refCount, 0);
    EXPECT_EQ(crate->disabledRefCount, 0);
}

TEST_F(BaseObjectTest, GroupTemplatesCreateTheirMembers)
{
    const std::string folder = MakeTempFolder("groupfile").string();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(gFileSystem.MountDirectory("grouptest", folder.c_str()));
    // Three members are described. The second has its keyword in capitals, to show that case does
    // not matter, and an empty list of variables.
    std::ofstream(folder + "/trio.group", std::ios::binary)
        << "\n  based-on-template member_a\n  variables\n    Position 1 2 3 1\n  end-variables\n"
        << "\n  BASED-ON-TEMPLATE member_b\n  variables\n  end-variables\n"
        << "\n  based-on-template member_a\n  variables\n    Hidden 1\n  end-variables\n";
    AddTemplate(80, 1, "member_a", nullptr);
    // The middle member is an item, which AddChild would put in front. That makes the check of the
    // order below meaningful.
    m_templates->AddTemplate(std::make_unique<baseobjecttest::ItemMakingTemplate>(81, "member_b"), 81);
    CBaseTemplate* group = AddTemplate(82, 1, "trio", nullptr);
    CTextProperty::AssignText(group->groupFile, "grouptest\\trio.group");

    CBaseObject* object = Make(nullptr, "Trio");
    object->MakeDefaultName(group);
    object->Rename("Trio");
    // Creates the members from the group file. The root was renamed first, since members take its
    // name followed by a plus and their number in the file: "Trio+0".
    object->BindToTemplate();
    std::vector<std::string> names;
    for (CBaseObject* child = object->objfirst; child; child = child->next)
    {
        names.push_back(child->Name);
        EXPECT_NE(child->flagByte1 & OBJFLAG1_GROUP_MEMBER, 0);
    }
    // In the file's order, the item among them too.
    EXPECT_EQ(names, (std::vector<std::string>{"Trio+0", "Trio+1", "Trio+2"}));
    EXPECT_NE(object->flagByte1 & OBJFLAG1_GROUP_ROOT, 0);
    ASSERT_NE(object->objfirst, nullptr);
    // The 2 is the second number of the first block's "Position 1 2 3 1".
    EXPECT_EQ(object->objfirst->Position.y, 2.0f);
    // Hidden is set only in the third block, which must therefore belong to the last child.
    EXPECT_EQ(object->objlast->Hidden, 1);

    // While a chunk file is open (a savegame being read) the members come from the file.
    CBaseObject* loading = Make(nullptr, "Loading");
    loading->MakeDefaultName(group);
    const ChunkSaverScope chunks;
    // What counts is that the saver is open for reading before BindToTemplate runs. The group is
    // then left empty.
    gChunkSaver.Open(ChunkSaver::MODE_READ, "grouptest\\absent", "sav", nullptr);
    loading->BindToTemplate();
    gChunkSaver.Close();
    EXPECT_EQ(loading->objfirst, nullptr);

    // The folder is unmounted before it is removed from disk.
    gFileSystem.UnmountDirectory("grouptest");
    std::filesystem::remove_all(folder);
}

TEST(BaseObjectClassTest, ClassExpressions)
{
    CBaseObject object;
    // Spaces and a semicolon both separate class names here, so the object has three classes.
    CTextProperty::AssignText(object.CurrentClass, " Enemy Heavy;Armed ");
    struct Case
    {
        const char* expression;
        bool expected;
    };
    // No expression, an empty one and a star accept any object. A plus may stand before a wanted
    // class and a minus rules one out: "Enemy -Armed" is false because the object is also Armed.
    // Class names mind case, unlike object names, so "enemy" does not match.
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"*", true},
        {"Enemy", true},
        {"+Heavy Armed", true},
        {"Enemy -Armed", false},
        {"-CutsceneOnly", true},
        {"Friend", false},
        {"enemy", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(object.TestClass(c.expression), c.expected) << (c.expression ? c.expression : "(null)");
}
