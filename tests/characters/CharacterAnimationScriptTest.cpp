// The animation channel methods scripts call on a character: the kind queries, the length
// of a kind and the mimicry, with their argument conversions.
#include "../script/ObjectScriptFixture.h"

#include "characters/BaseCharacterObject.h"
#include "characters/CharacterMimicry.h"
#include "files/PropertyDescriptor.h"
#include "scene/BaseObjectBindings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

// Runs the character's animation methods from Lua text and compares the printed answers. SetUp
// publishes a character without a template as the global c. The tests write its channel fields
// straight from C++ and then evaluate expressions on c, so no clip or mixer is needed.
class CharacterAnimationScriptTest : public ObjectScriptFixture
{
protected:
    void SetUp() override
    {
        ObjectScriptFixture::SetUp();
        character = std::make_unique<CBaseCharacterObject>();
        CTextProperty::AssignText(character->LUA_class, "CBaseCharacterObject");
        PushScriptObject(L(), character.get());
        lua_setglobal(L(), "c");
    }

    void TearDown() override
    {
        // The character goes before the base teardown; c in the Lua state must not be used after
        // this.
        character.reset();
        ObjectScriptFixture::TearDown();
    }

    std::unique_ptr<CBaseCharacterObject> character;
};

TEST_F(CharacterAnimationScriptTest, KindQueriesTakeTheUpperOnlyFlag)
{
    struct Case
    {
        // With 0 above and 5 below, the plain idle query fails on the 5, while the flag leaves
        // just the upper 0 to judge.
        int32_t upper, lower;
        const char* expression;
        const char* answer;
    };
    // A true result is 1, a false one nil; the flag reads nil and 0 as false.
    const Case cases[] = {
        {0, 5, "c:IsIdleAnimation()", "nil"},        {0, 5, "c:IsIdleAnimation(1)", "1"},
        {0, 5, "c:IsIdleAnimation(0)", "nil"},       {72, 0, "c:IsIdleAnimation(nil)", "1"},
        {3, -1, "c:IsSystemAnimation()", "nil"},     {3, -1, "c:IsSystemAnimation(true)", "1"},
        {-1, 3, "c:IsSystemAnimation(true)", "nil"}, {4, 4, "c:IsSystemAnimation()", "1"},
    };
    for (const Case& c : cases)
    {
        character->ChannelAnimKind[0] = c.upper;
        character->ChannelAnimKind[1] = c.lower;
        // tostring makes a nil result comparable as the text "nil".
        EXPECT_EQ(Eval("tostring(" + std::string(c.expression) + ")"), c.answer) << c.expression;
    }
}

TEST_F(CharacterAnimationScriptTest, KindLengthAndMimicryWithoutATemplate)
{
    EXPECT_EQ(Eval("c:GetAnimationTimeByUniid(3)"), "0");
    Run("c:ChangeMimicry('smile')");
    ASSERT_NE(character->Mimicry, nullptr) << "a name makes the record";
    EXPECT_FLOAT_EQ(character->Mimicry->weight, 1.0f) << "the default weight";
    EXPECT_EQ(character->Mimicry->mouthKey, -1) << "no template, no slot";
    // A nil name still updates the weight, because the earlier call has already made the record.
    Run("c:ChangeMimicry(nil, 0.5, 'angry')");
    EXPECT_FLOAT_EQ(character->Mimicry->weight, 0.5f);
}
