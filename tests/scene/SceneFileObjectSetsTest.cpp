// The object-set block of scene files: what is written between "Object-sets-begin" and
// "Object-sets-end", that it reads back whole, and that the reader goes on after it.
#include "SceneFolderFixture.h"

#include "scene/ObjectSetManager.h"

#include <string>

// Checks the object sets by two routes: a scene built through the set manager is saved, loaded and
// saved again, and scene text written by hand is loaded. Each route then compares the text block
// or the sets found in the manager. Sets() goes through gObjectManager on each call, so no test
// keeps a set manager across a load. Sets and objects made before a load are looked up again by
// name afterwards, never through their old pointers.
class SceneFileObjectSetsTest : public SceneFolderFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because the two flags below are written through
        // m_crate, which the base fixture provides.
        SceneFolderFixture::SetUp();
        m_crate->Group_membership_allowed = 1;
        m_crate->Battle_group_membership_allowed = 1;
    }

    static CObjectSetManager& Sets() { return *gObjectManager->objectSetManager; }

    // The member names of a set, in the set's order.
    static std::string Members(const CObjectSet* set)
    {
        // A null set gives an empty string, so a failed lookup shows as a mismatch instead of a
        // crash. Each name ends with a semicolon: a set holding Crate and Lid gives both names,
        // each closed by its own mark.
        std::string names;
        for (int32_t i = 0; set && i < set->GetMemberCount(); ++i)
            names += std::string(set->GetMember(i)->Name) + ";";
        return names;
    }

    // The text from "Object-sets-begin" to "Object-sets-end", both included.
    static std::string Block(const std::string& scene)
    {
        const size_t begin = scene.find("Object-sets-begin\n");
        const size_t end = scene.find("Object-sets-end\n");
        if (begin == std::string::npos || end == std::string::npos || end < begin)
            return "";
        // The 16 is the length of "Object-sets-end" with its line feed, so the end marker is part
        // of the result. A missing marker, or an end before the begin, gives an empty string.
        return scene.substr(begin, end + 16 - begin);
    }
};

TEST_F(SceneFileObjectSetsTest, SetsRoundTripThroughTheSceneText)
{
    CBaseObject* crate = Make(m_crate, nullptr, "Crate", 1.0f);
    CBaseObject* lid = Make(m_crate, crate, "Lid", 2.0f);
    CBaseObject* barrel = Make(m_crate, nullptr, "Barrel", 3.0f);
    // The name goes in with a space, but the saved line and the lookup after the load both use
    // "Group_a".
    CObjectSet* group = Sets().CreateSet("Group a");
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(Sets().AddObjectToSet(group, crate, false));
    ASSERT_TRUE(Sets().AddObjectToSet(group, lid, false));
    CObjectSet* battle = Sets().CreateSet("Front");
    ASSERT_NE(battle, nullptr);
    ASSERT_TRUE(Sets().AddObjectToSet(battle, barrel, false));
    auto* type = new CBattleSetType();
    type->status = 1;
    ASSERT_TRUE(Sets().SetSetType(battle, type));
    // The set keeps its name here; the call serves to give it a known position, so that its whole
    // line can be compared below.
    ASSERT_TRUE(Sets().RenameSet(battle, "Front", CVector3(1.5f, -2.0f, 0.25f)));
    // The ids are kept as text before the load, because the file names the members by id.
    const std::string crateId = std::to_string(crate->GetID());
    const std::string lidId = std::to_string(lid->GetID());
    const std::string barrelId = std::to_string(barrel->GetID());

    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\sets.scene", 0));
    const std::string text = ReadFile(Scene("sets.scene") / "scene.sce");
    const std::string block = Block(text);
    // Sets in name order, members in identity order: compare the set lines and the ids.
    EXPECT_NE(block.find("Object-sets-begin\nversion 1\n2\n"), std::string::npos) << text;
    // The 5 is the length of "Front", and the position has three decimals. The type name and its
    // data follow, then the member count 1 and the barrel's id.
    EXPECT_NE(block.find("5 Front 1.500 -2.000 0.250\nBattle\ntype_data_begin\nStatus 1\ntype_data_end\n1\n" +
                         barrelId + "\n"),
              std::string::npos)
        << block;
    // A new set's position is drawn at random; a Generic set writes an empty type block.
    const size_t groupLine = block.find("\n7 Group_a ");
    ASSERT_NE(groupLine, std::string::npos) << block;
    // The search starts at the group's own line, so the type and the member count 2 are those that
    // follow this set's name.
    EXPECT_NE(block.find("\nGeneric\ntype_data_begin\ntype_data_end\n2\n", groupLine), std::string::npos)
        << block;
    EXPECT_NE(block.find("\n" + crateId + "\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\n" + lidId + "\n"), std::string::npos) << block;
    EXPECT_NE(text.find("Object-sets-end\ncameras\n"), std::string::npos) << text;

    ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\sets.scene", 0));
    ASSERT_EQ(Sets().GetSetCount(), 2);
    const CObjectSet* front = Sets().FindSet("Front");
    const CObjectSet* group2 = Sets().FindSet("Group_a");
    ASSERT_NE(front, nullptr);
    ASSERT_NE(group2, nullptr);
    EXPECT_STREQ(front->GetType()->GetTypeName(), "Battle");
    EXPECT_EQ(static_cast<const CBattleSetType*>(front->GetType())->status, 1);
    EXPECT_FLOAT_EQ(front->GetPosition().x, 1.5f);
    EXPECT_FLOAT_EQ(front->GetPosition().y, -2.0f);
    EXPECT_FLOAT_EQ(front->GetPosition().z, 0.25f);
    EXPECT_EQ(Members(front), "Barrel;");
    EXPECT_STREQ(group2->GetType()->GetTypeName(), "Generic");
    EXPECT_EQ(group2->GetMemberCount(), 2);
    EXPECT_NE(Members(group2).find("Crate;"), std::string::npos);
    EXPECT_NE(Members(group2).find("Lid;"), std::string::npos);
    ASSERT_NE(Find("Crate"), nullptr);
    // The load restores the membership on the object's side too, not just in the set's member
    // list.
    EXPECT_EQ(Find("Crate")->GetObjectSetsCount(), 1);

    // Saved again, the same block.
    ASSERT_TRUE(gSceneLoader.SaveScene("scenes\\sets.scene", 0));
    // Equality here also covers the randomly placed group: its three written decimals must read
    // back and print as the same digits.
    EXPECT_EQ(Block(ReadFile(Scene("sets.scene") / "scene.sce")), block);
}

// Older files carry an empty block or one without "version"; what follows the block is
// still read.
TEST_F(SceneFileObjectSetsTest, EmptyAndUnversionedBlocksLeaveTheRestReadable)
{
    // The object has id 4, which is the member id named by the second case below.
    const char* const objects = "scene\n"
                                "object 4\n"
                                "  based-on-template crate_int\n"
                                "  parent 0\n"
                                "  variables\n"
                                "    Name Kept\n"
                                "  end-variables\n";
    struct Case
    {
        const char* block;
        int32_t sets;
    };
    // The second block reads as one set, a name of 4 letters, "Pile", the position 0 1 2, one
    // member and its id 4. It has neither a version line nor a type block, so the set comes in as
    // Generic.
    const Case cases[] = {
        {"Object-sets-begin\nObject-sets-end\n", 0},
        {"Object-sets-begin\n1\n4 Pile 0 1 2\n1\n4\nObject-sets-end\n", 1},
    };
    for (const Case& test : cases)
    {
        WriteFile(Scene("old.scene") / "scene.sce",
                  std::string(objects) + test.block + "layer Extra 1 0 0\n");
        ASSERT_TRUE(gSceneLoader.LoadScene("scenes\\old.scene", 0)) << test.block;
        EXPECT_EQ(Sets().GetSetCount(), test.sets) << test.block;
        // A count of 2 is the layer at index 0 plus "Extra" at index 1, whose line stands after
        // the set block. The assertion guards the name lookup that follows.
        ASSERT_EQ(gObjectManager->GetLayerCount(), 2) << test.block;
        EXPECT_STREQ(gObjectManager->GetLayerName(1), "Extra");
        if (test.sets == 1)
        {
            const CObjectSet* pile = Sets().FindSet("Pile");
            ASSERT_NE(pile, nullptr);
            EXPECT_STREQ(pile->GetType()->GetTypeName(), "Generic");
            EXPECT_EQ(Members(pile), "Kept;");
        }
    }
}
