// The character fixture makes characters that are animated mesh objects of their template.
#include "CharacterFixture.h"

#include <gtest/gtest.h>

// Makes one NPC through the fixture's helpers and checks its class, its type bit and its link to
// the template, then the values the template starts with.
TEST_F(CharacterFixture, ACharacterIsAMeshObjectOfItsTemplate)
{
    CBaseCharacterTemplate* npcTemplate = AddCharacterTemplate(70, "npc_int", false);
    CBaseCharacterObject* character = MakeCharacter(npcTemplate);
    EXPECT_NE(dynamic_cast<CMeshObject*>(character), nullptr);
    EXPECT_EQ(character->GetCharacterTemplate(), npcTemplate);
    EXPECT_NE(character->GetType() & TYPE_BASE_CHARACTER, 0u);
    EXPECT_EQ(npcTemplate->PickAnimation(0, 0), -1) << "an empty mapping picks nothing";
    // The test sets none of these values; AddCharacterTemplate calls SetDefaults before it reads
    // the geometry.
    EXPECT_FLOAT_EQ(npcTemplate->Turn_speed, 360.0f);
    EXPECT_FLOAT_EQ(npcTemplate->Jump_B_start_angle, -45.0f);
    ASSERT_NE(npcTemplate->JawsDown_bone_name, nullptr);
    EXPECT_STREQ(npcTemplate->JawsDown_bone_name, "Wlosy");
}
