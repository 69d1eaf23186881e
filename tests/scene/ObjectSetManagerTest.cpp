// Object sets: naming, membership rules of the Generic and Battle types, deletion of
// emptied sets, walks that lose members, listeners and batches, and the text block and
// the "OSMe" chunk read back.
#include "scene/ObjectSetManager.h"

#include "../TestFiles.h"
#include "core/RandomStreams.h"
#include "files/ChunkSaver.h"
#include "files/InputFile.h"
#include "files/OutputFile.h"
#include "scene/BaseObject.h"
#include "scene/BaseTemplate.h"
#include "scene/ObjectManager.h"
#include "world/TestBoxTemplate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace objectsetmanagertest
{
// Smallest concrete template the tests can build: the instances share one id and name and differ
// in the membership flags that SetUp turns on. Make constructs its objects directly, so a template
// is here to be asked about permission, not to produce objects.
class PlainTemplate : public CBaseTemplate
{
public:
    PlainTemplate() : CBaseTemplate(7, "Plain", nullptr) {}
    CBaseObject* NewObject() override { return new CBaseObject(); }
};

// Counts notifications. A test compares the count before and after a group of calls, which is how
// batching and removal of a listener become visible.
class Listener : public CObjectSetListener
{
public:
    void OnSetManagerDestroyed() override { ++destroyed; }
    void OnSetsChanged() override { ++changes; }
    int destroyed = 0;
    int changes = 0;
};
} // namespace objectsetmanagertest

using namespace objectsetmanagertest;

class ObjectSetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global pointer is saved before the fixture builds its own manager, so that TearDown
        // can put the same value back once that manager is gone.
        m_savedManager = gObjectManager;
        manager = std::make_unique<CObjectManager>();
        manager->CreateRootObject();
        // These flags decide who may join what without force: "generic" objects enter Generic
        // sets, "battle" objects enter Battle sets, and "none" objects enter neither. The box
        // template carries the Battle permission and also marks its objects as the boxes a Battle
        // set depends on.
        generic.Group_membership_allowed = 1;
        battle.Battle_group_membership_allowed = 1;
        box.Battle_box = 1;
        box.Battle_group_membership_allowed = 1;
    }
    void TearDown() override
    {
        // The manager must go here and not wait for the fixture's destructor. Members are
        // destroyed in reverse order of declaration, so the templates would die before the manager
        // while scene objects still pointed at them.
        manager.reset();
        gObjectManager = m_savedManager;
    }

    // Builds an object under the scene root and returns a raw pointer to it; a test that wants it
    // gone earlier than TearDown calls Destroy. The template pointer is assigned directly, so the
    // reference is counted by hand, and a null template skips that step.
    CBaseObject* Make(int32_t id, CBaseTemplate* objectTemplate, uint32_t typeBits = 0)
    {
        auto* object = new CBaseObject();
        object->typeBits = typeBits;
        std::snprintf(object->Name, sizeof(object->Name), "o%d", id);
        object->objectTemplate = objectTemplate;
        if (objectTemplate)
            objectTemplate->AddRef();
        manager->GetScene()->AddChild(object);
        object->SetID(id);
        return object;
    }
    // Unlinks the object before deleting it, so the scene keeps no child pointer to freed memory.
    void Destroy(CBaseObject* object)
    {
        manager->GetScene()->RemoveChild(object);
        delete object;
    }

    CObjectSetManager& Sets() { return *manager->objectSetManager; }
    // Lists the names in index order without sorting them, so a comparison with the result also
    // checks the order the manager keeps.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < Sets().GetSetCount(); ++i)
            names.push_back(Sets().GetSet(i)->GetName());
        return names;
    }

    std::unique_ptr<CObjectManager> manager;
    PlainTemplate generic;
    PlainTemplate battle;
    PlainTemplate none;
    CTestBoxTemplate box{9, "Box", nullptr};

private:
    CObjectManager* m_savedManager = nullptr;
};

TEST_F(ObjectSetManagerTest, NamesAreUniqueSortedAndBlankless)
{
    // Blanks become underscores before the name is tested for uniqueness. The first "a b" is
    // stored as "a_b", the second finds that taken and gets "a_b-0", and the literal "a_b" gets
    // "a_b-1". "B" sorts first because capitals precede small letters in byte order.
    ASSERT_NE(Sets().CreateSet("a b"), nullptr);
    ASSERT_NE(Sets().CreateSet("a b"), nullptr);
    ASSERT_NE(Sets().CreateSet("a_b"), nullptr);
    ASSERT_NE(Sets().CreateSet("B"), nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "a_b", "a_b-0", "a_b-1"}));
    // Lookup takes the stored name exactly: it neither replaces blanks nor ignores case, although
    // creation does replace them.
    EXPECT_EQ(Sets().FindSet("a b"), nullptr);
    EXPECT_EQ(Sets().FindSet("A_B"), nullptr);
    EXPECT_EQ(Sets().CreateSet(""), nullptr);

    // Renaming onto a used name fails and keeps name and position.
    CObjectSet* set = Sets().FindSet("a_b-0");
    const CVector3 before = set->GetPosition();
    EXPECT_FALSE(Sets().RenameSet(set, "B", CVector3(9, 9, 9)));
    EXPECT_EQ(set->name, "a_b-0");
    EXPECT_EQ(set->GetPosition().x, before.x);
    // A rename applies the same blank replacement as creation and moves the set to its new sorted
    // place, while the set object stays the same, so pointers to it remain good.
    EXPECT_TRUE(Sets().RenameSet(set, "z z", CVector3(1, 2, 3)));
    EXPECT_EQ(Sets().FindSet("z_z"), set);
    EXPECT_EQ(Names().back(), "z_z");
    EXPECT_EQ(set->GetPosition().z, 3.0f);

    // The position is three draws of random stream 3: x, y, z.
    const int32_t state = GetRandomState(3);
    // Each draw goes into its own variable because the order matters; as arguments of one call
    // they could be evaluated in any order.
    const float x = RandomFloat(3);
    const float y = RandomFloat(3);
    const float z = RandomFloat(3);
    // Rewinds the stream so that CreateSet repeats the three draws just taken. Without this the
    // new set would receive the fourth to sixth numbers.
    SetRandomState(3, state);
    const CObjectSet* drawn = Sets().CreateSet("drawn");
    EXPECT_EQ(drawn->GetPosition().x, x);
    EXPECT_EQ(drawn->GetPosition().y, y);
    EXPECT_EQ(drawn->GetPosition().z, z);
}

TEST_F(ObjectSetManagerTest, GenericMembershipAndTheLastMemberDeletingTheSet)
{
    Listener listener;
    Sets().AddListener(&listener);
    Sets().AddListener(&listener);
    CBaseObject* a = Make(10, &generic);
    CBaseObject* refused = Make(11, &none);
    CObjectSet* set = Sets().CreateSet("s");
    CObjectSet* other = Sets().CreateSet("t");
    // The listener was added twice, yet two creations give two notifications and not four, so a
    // repeated registration has no effect.
    EXPECT_EQ(listener.changes, 2);

    EXPECT_FALSE(Sets().AddObjectToSet(set, refused, false));
    EXPECT_EQ(refused->objectSets, nullptr);
    EXPECT_TRUE(Sets().AddObjectToSet(set, a, false));
    EXPECT_TRUE(Sets().AddObjectToSet(set, a, false));
    EXPECT_EQ(set->GetMemberCount(), 1);
    EXPECT_TRUE(Sets().AddObjectToSet(other, a, false));
    EXPECT_EQ(a->GetObjectSetsCount(), 2);
    // The four add calls raise the count by three, from 2 to 5, although just two memberships came
    // into being. Notifications therefore do not track memberships one for one.
    EXPECT_EQ(listener.changes, 5);

    // Leaving one of two sets keeps the record; that set, emptied, is deleted.
    EXPECT_TRUE(Sets().RemoveObjectFromSet(set, a, false));
    // The check goes by name because the set was deleted with its last member, and the local
    // pointer must not be used any more.
    EXPECT_EQ(Sets().FindSet("s"), nullptr);
    ASSERT_NE(a->objectSets, nullptr);
    EXPECT_EQ(a->GetObjectSetsCount(), 1);
    EXPECT_FALSE(Sets().RemoveObjectFromSet(nullptr, a, false));
    // Leaving the last set deletes the set and the record.
    EXPECT_TRUE(Sets().RemoveObjectFromSet(other, a, false));
    EXPECT_EQ(Sets().GetSetCount(), 0);
    EXPECT_EQ(a->objectSets, nullptr);

    // A batch holds the notifications back until it closes, then gives one.
    const int before = listener.changes;
    {
        CObjectSetChangeBatch outer(&Sets());
        {
            CObjectSetChangeBatch inner(&Sets());
            Sets().CreateSet("x");
            Sets().CreateSet("y");
        }
        // The inner batch has closed by now but the outer one is still open, so the creation of
        // "x" and "y" is not yet reported.
        EXPECT_EQ(listener.changes, before);
    }
    EXPECT_EQ(listener.changes, before + 1);
    // The listener is a local that dies before TearDown destroys the manager, so it has to leave
    // the list here. One removal is enough in spite of the two registrations.
    Sets().RemoveListener(&listener);
    Sets().CreateSet("z");
    EXPECT_EQ(listener.changes, before + 1);
}

TEST_F(ObjectSetManagerTest, BattleSetsKeepTheirBoxesAndGoWithTheLastOne)
{
    CBaseObject* boxObject = Make(20, &box, TYPE_TEST_BOX);
    CBaseObject* soldier = Make(21, &battle);
    CBaseObject* civilian = Make(22, &generic);
    CObjectSet* set = Sets().CreateSet("fight");
    ASSERT_TRUE(Sets().SetSetType(set, CObjectSetType::Create(CObjectSetType::kBattle)));
    EXPECT_STREQ(set->GetType()->GetTypeName(), "Battle");

    // The civilian's template allows Generic membership alone, and that does not count for a
    // Battle set.
    EXPECT_FALSE(Sets().AddObjectToSet(set, civilian, false));
    EXPECT_TRUE(Sets().AddObjectToSet(set, boxObject, false));
    EXPECT_TRUE(Sets().AddObjectToSet(set, soldier, false));
    // A second Battle set refuses a member of the first unless forced.
    CObjectSet* second = Sets().CreateSet("second");
    // Force is needed here because the soldier's template has no Generic permission and the second
    // set is still Generic.
    Sets().AddObjectToSet(second, soldier, true);
    // A refused type stays with the caller, which is why it is deleted below; an accepted one
    // passes to the set. The refusal comes from the soldier, who already belongs to a Battle set,
    // and it leaves the second set Generic.
    CBattleSetType* offered = new CBattleSetType();
    EXPECT_FALSE(Sets().SetSetType(second, offered));
    EXPECT_STREQ(second->GetType()->GetTypeName(), "Generic");
    delete offered;

    // The box stays unless forced; the set cannot be deleted while it holds it.
    EXPECT_FALSE(Sets().RemoveObjectFromSet(set, boxObject, false));
    EXPECT_FALSE(Sets().DeleteSet(set));
    // Still two members: the failed deletion did not drop the soldier on its way to the box that
    // refuses to leave.
    EXPECT_EQ(set->GetMemberCount(), 2);

    // Members hidden by the status bit are not drawn.
    static_cast<CBattleSetType*>(set->GetType())->status = 1;
    // The soldier is also in the Generic set "second", so one set with the hiding bit is enough to
    // hide a member.
    EXPECT_FALSE(soldier->IsVisibleInHierarchy());
    static_cast<CBattleSetType*>(set->GetType())->status = 0;
    EXPECT_TRUE(soldier->IsVisibleInHierarchy());

    // The box destroyed, the set deletes itself; the soldier keeps its other set.
    Destroy(boxObject);
    EXPECT_EQ(Sets().FindSet("fight"), nullptr);
    EXPECT_EQ(soldier->GetObjectSetsCount(), 1);
    EXPECT_EQ(soldier->GetObjectSet(0), second);
}

TEST_F(ObjectSetManagerTest, MergeAndWalksThatOutliveTheirSets)
{
    CBaseObject* a = Make(30, &generic);
    CBaseObject* b = Make(31, &generic);
    CBaseObject* c = Make(32, &generic);
    CObjectSet* left = Sets().CreateSet("left");
    CObjectSet* right = Sets().CreateSet("right");
    Sets().AddObjectToSet(left, a, false);
    Sets().AddObjectToSet(left, b, false);
    Sets().AddObjectToSet(right, b, false);
    Sets().AddObjectToSet(right, c, false);
    EXPECT_EQ(Sets().MergeSets(left, left), nullptr);
    EXPECT_EQ(Sets().MergeSets(left, right), left);
    EXPECT_EQ(Sets().FindSet("right"), nullptr);
    // The first argument survives and takes over the members of the other. Object b was in both
    // sets and is counted once, so two plus two members make three, and its own set count falls
    // from 2 to 1.
    EXPECT_EQ(left->GetMemberCount(), 3);
    EXPECT_EQ(b->GetObjectSetsCount(), 1);

    CObjectSetIteration* kept = nullptr;
    // The manager gets the address of the caller's pointer, not just its value. That lets
    // ClearSets end the walk and write null into "kept", so the variable has to stay in place for
    // as long as the walk is open.
    Sets().StartIterationByName(&kept, "left");
    ASSERT_NE(kept, nullptr);
    Sets().ClearSets();
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(Sets().GetIterationCount(), 0);
    for (CBaseObject* object : {a, b, c})
        EXPECT_EQ(object->objectSets, nullptr);
}

TEST_F(ObjectSetManagerTest, TextBlockAndChunkReadBack)
{
    // Object a must be in a Battle set and a Generic set at once, so its template needs both
    // permissions.
    battle.Group_membership_allowed = 1;
    CBaseObject* a = Make(40, &battle);
    CBaseObject* b = Make(41, &generic);
    Make(42, &none);
    CObjectSet* fight = Sets().CreateSet("fight");
    ASSERT_TRUE(Sets().SetSetType(fight, new CBattleSetType()));
    static_cast<CBattleSetType*>(fight->GetType())->status = 3;
    Sets().AddObjectToSet(fight, a, false);
    CObjectSet* crowd = Sets().CreateSet("crowd");
    // Renaming a set to the name it already has is accepted. It is used here to replace the random
    // position with values that print exactly with three decimals.
    Sets().RenameSet(crowd, "crowd", CVector3(1.5f, -2.25f, 3.0f));
    Sets().AddObjectToSet(crowd, b, false);
    Sets().AddObjectToSet(crowd, a, false);

    const std::filesystem::path folder = MakeTempFolder("object-sets");
    const std::string path = (folder / "sets.txt").string();
    {
        // Binary mode keeps each newline a single byte on every platform, as the text comparison
        // below expects.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        COutputFile out;
        out.Attach(file, true);
        Sets().WriteText(out);
        out.Close();
        std::fclose(file);
    }
    const std::string text = ReadFileBytes(path);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "crowd" comes before "fight" by name although it was created later, and the 5 is the length
    // of its name. The expected text ends at the member count and leaves the order of the ids
    // open.
    EXPECT_EQ(
        text.rfind("version 1\n2\n5 crowd 1.500 -2.250 3.000\nGeneric\ntype_data_begin\ntype_data_end\n2\n",
                   0),
        0u)
        << text;
    EXPECT_NE(text.find("Battle\ntype_data_begin\nStatus 3\ntype_data_end\n1\n40\n"), std::string::npos)
        << text;

    // The chunk is written now, while the sets still exist; they are cleared before each of the
    // two read-backs.
    std::vector<uint8_t> chunks;
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_WRITE, chunks));
    Sets().Serialize(0);
    ASSERT_TRUE(gChunkSaver.Close());

    // A failed ASSERT inside the lambda leaves the lambda and not the test. The label tells which
    // of the two formats was being read.
    const auto expectRestored = [&](const char* label)
    {
        ASSERT_EQ(Sets().GetSetCount(), 2) << label;
        const CObjectSet* readCrowd = Sets().FindSet("crowd");
        const CObjectSet* readFight = Sets().FindSet("fight");
        ASSERT_TRUE(readCrowd && readFight) << label;
        EXPECT_EQ(readCrowd->GetMemberCount(), 2) << label;
        EXPECT_FLOAT_EQ(readCrowd->GetPosition().y, -2.25f) << label;
        ASSERT_EQ(readFight->GetType()->GetTypeId(), CObjectSetType::kBattle) << label;
        EXPECT_EQ(static_cast<const CBattleSetType*>(readFight->GetType())->status, 3) << label;
        EXPECT_EQ(readFight->GetMember(0), a) << label;
    };

    Sets().ClearSets();
    {
        CInputFile in(path.c_str(), false);
        ASSERT_TRUE(in.IsOpen());
        Sets().ReadText(in);
    }
    expectRestored("text");

    Sets().ClearSets();
    ASSERT_TRUE(gChunkSaver.OpenMemory(ChunkSaver::MODE_READ, chunks));
    Sets().Serialize(1);
    gChunkSaver.Close();
    expectRestored("chunk");

    // Without "version": Generic sets and no type lines. A duplicate name and an unknown
    // id are read safely; an overlong name word is read whole.
    WriteFileBytes(path, "3\n3 old 0 0 0\n1\n41\n3 old 1 1 1\n2\n42\n999\n2 much_longer_than_two 0 0 0\n0\n");
    {
        CInputFile in(path.c_str(), false);
        // No ClearSets comes before this read, yet the names below no longer include "crowd" and
        // "fight": reading text replaces the sets that exist.
        Sets().ReadText(in);
    }
    // The second "old" passes through the same uniqueness rule as CreateSet and becomes "old-0".
    // The stated length of 2 does not cut the long name.
    EXPECT_EQ(Names(), (std::vector<std::string>{"much_longer_than_two", "old", "old-0"}));
    EXPECT_STREQ(Sets().FindSet("old")->GetType()->GetTypeName(), "Generic");
    EXPECT_EQ(Sets().FindSet("old-0")->GetMemberCount(), 0); // 42's template refuses, 999 is no one
    EXPECT_EQ(Sets().FindSet("old")->GetMember(0), b);
    std::filesystem::remove_all(folder);
}
