// A dust quad's location update raises "LocationUpdateCallback" last; a handler that
// deletes the quad (or its parent) ends the update there, and the projection box of the
// freed quad is never touched.
#include "../script/ScriptHostFixture.h"

#include "tools/LightmapDustObject.h"

#include <cstdio>
#include <string>

class LightmapDustDeletionTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The base fixture has to be up first, since the next calls use its script host. The class
        // must also be registered before the chunk runs, because a Lua method definition indexes
        // the table CDustDeleter, which has to exist by then.
        ScriptHostFixture::SetUp();
        gLua.RegisterClass("CDustDeleter", "CBaseObject");
        // The handler copies victim to a local and zeroes it before deleting, so a callback raised
        // again during the deletion would only count and not delete twice. With victim at 0 it
        // just counts.
        Run("calls = 0\n"
            "victim = 0\n"
            "function CDustDeleter:LocationUpdateCallback()\n"
            "    calls = calls + 1\n"
            "    if victim ~= 0 then\n"
            "        local id = victim\n"
            "        victim = 0\n"
            "        gObjectManager:DeleteObject(gObjectManager:FindObjectByID(id))\n"
            "    end\n"
            "end\n");
    }

    void TearDown() override
    {
        // RemoveChild changes root.objfirst, so the loop reads it afresh each time and ends on
        // null. Each child is unlinked before its delete.
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        manager.ClearUpdateList();
        manager.ClearVisibleList();
        ScriptHostFixture::TearDown();
    }

    // A self-projecting dust quad (so it holds a projection box) under the parent.
    CLightmapDustObject* AddDust(int32_t id, CBaseObject* parent)
    {
        auto* dust = new CLightmapDustObject();
        dust->SetID(id);
        std::snprintf(dust->Name, sizeof(dust->Name), "Dust%d", id);
        CTextProperty::AssignText(dust->LUA_class, "CDustDeleter");
        dust->Self_projection_enabled = 1;
        parent->AddChild(dust);
        // Passing true makes the projection box now; the flag set above is what entitles the quad
        // to one.
        dust->UpdateProjectionVolume(true);
        dust->EnableLUALocationUpdateCallback(true);
        return dust;
    }
};

TEST_F(LightmapDustDeletionTest, AHandlerThatDeletesTheDustEndsItsLocationUpdate)
{
    struct Case
    {
        const char* name;
        bool deleteParent;
    };
    const Case cases[] = {{"the dust itself", false}, {"its parent", true}};
    for (const Case& c : cases)
    {
        auto* parent = new CBaseObject();
        parent->SetID(40);
        root.AddChild(parent);
        CLightmapDustObject* dust = AddDust(41, parent);
        ASSERT_NE(dust->GetProjectionVolume(), nullptr);
        // A living dust's box follows it.
        dust->SetPosition(3.0f, 4.0f, 5.0f);
        ASSERT_NE(dust->GetProjectionVolume(), nullptr) << c.name;
        // The move above already raised the callback once, so the count starts again from 0.
        Run("calls = 0");

        Run(c.deleteParent ? "victim = 40" : "victim = 41");
        // Moving the parent must carry the update down to the dust, whose handler then deletes the
        // object that started the move. Neither pointer may be used after that.
        if (c.deleteParent)
            parent->SetPosition(1.0f, 2.0f, 3.0f);
        else
            dust->SetPosition(1.0f, 2.0f, 3.0f);
        EXPECT_EQ(GlobalText("calls"), "1") << c.name;
        EXPECT_EQ(manager.FindObjectByID(41), nullptr) << c.name;
        if (!c.deleteParent)
        {
            EXPECT_NE(manager.FindObjectByID(40), nullptr) << c.name;
            // Here the parent outlived its dust, so it is unlinked and freed by hand. That leaves
            // IDs 40 and 41 free for the next case and the root empty for the check below.
            root.RemoveChild(parent);
            delete parent;
        }
        EXPECT_EQ(root.objfirst, nullptr) << c.name;
    }
}
