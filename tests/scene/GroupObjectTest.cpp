// CGroupObject: its class bits and colour, and its text, which makes it visible in the game
// pass only while the Game debug setting Display_Null_render_names shows it.
#include "scene/GroupObject.h"

#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/PropertyDescriptor.h"
#include "scene/GroupTemplate.h"
#include "schemas/PropertySchemas.h"

#include <gtest/gtest.h>

#include <memory>

class GroupObjectTest : public ::testing::Test
{
protected:
    // Points the global settings at the fixture's own copy, so a test can switch the display
    // setting without touching the real one.
    void SetUp() override
    {
        BuildPropertySchemas();
        m_saved = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = &debug;
    }
    // The settings object dies with the fixture, so the global must stop pointing at it first.
    void TearDown() override { gEngineGlobals.GameDebugFeel = m_saved; }

    CGameDebugFeel debug;

private:
    CGameDebugFeel* m_saved = nullptr;
};

TEST_F(GroupObjectTest, GroupTemplatesMakeGroupObjectsInTheGroupColour)
{
    CGroupTemplate group(1, "Null", nullptr);
    group.SetDefaults();
    EXPECT_TRUE(group.IsLoaded()) << "no file to read";
    // The test owns the new object. It is declared after the template and so destroyed before it,
    // while its template pointer is still valid.
    std::unique_ptr<CBaseObject> made(group.NewObject());
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassName(), "CGroupObject");
    // Masked, so other class bits may be set as well.
    EXPECT_EQ(made->GetType() & TYPE_NULL, TYPE_NULL);
    EXPECT_EQ(made->GetTemplate(), &group);
    const Vector colour = made->displayColor;
    EXPECT_FLOAT_EQ(colour.x, 0.8f);
    EXPECT_FLOAT_EQ(colour.y, 0.2f);
    EXPECT_FLOAT_EQ(colour.z, 0.4f);
}

TEST_F(GroupObjectTest, TheGamePassShowsTheGroupOnlyWithItsTextOn)
{
    struct Case
    {
        const char* text;
        int32_t displayNames;
        bool renderable;
    };
    // A null text hides the group, but an empty one counts as text and shows it.
    const Case cases[] = {
        {nullptr, 1, false},
        {"Spawn point", 1, true},
        {"Spawn point", 0, false},
        {"", 1, true},
    };
    for (const Case& c : cases)
    {
        CGroupObject group;
        if (c.text)
            CTextProperty::AssignText(group.Render_text, c.text);
        // Set after the group is built, so the value must be read at query time.
        debug.Display_Null_render_names = c.displayNames;
        EXPECT_EQ(group.IsRenderable(), c.renderable) << (c.text ? c.text : "(none)") << c.displayNames;
        EXPECT_EQ(group.IsVisibleInFrustum(nullptr, RENDER_PASS_GAME, 0), c.renderable);
    }
    // Without the debug settings nothing is shown.
    gEngineGlobals.GameDebugFeel = nullptr;
    CGroupObject group;
    CTextProperty::AssignText(group.Render_text, "Spawn point");
    // The setting is still 1 from the last row, so only the null pointer can hide this group.
    EXPECT_FALSE(group.IsRenderable());
}
