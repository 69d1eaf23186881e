// Ladder segments standing on one another learn, at every game start, the top and bottom
// segment of their ladder through "SetTopLadder" and "SetBottomLadder"; a lone segment and
// models that are no ladders hear nothing; a handler deleting segments meanwhile leaves the
// rest of the calls sound.
#include "script/ScriptHostFixture.h"

#include "mesh/MeshObject.h"
#include "mesh/MeshTemplate.h"
#include "mesh/geometry/MeshGeometry.h"
#include "tests/world/CollisionMeshes.h"
#include "world/FreeSpaceMap.h"
#include "world/SceneWorld.h"

#include <memory>
#include <string>
#include <vector>

namespace
{

int LadderLinkDestroy(lua_State* L)
{
    CBaseObject* object =
        gObjectManager ? gObjectManager->FindObjectByID(static_cast<int32_t>(lua_tointeger(L, 1))) : nullptr;
    if (object)
    {
        if (object->belongsTo)
            object->belongsTo->RemoveChild(object);
        delete object;
    }
    return 0;
}

} // namespace

class LadderLinkTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        Run(R"(
events = ''
victims = {}
local function named(o) return o and tostring(o.id) or 'nil' end
function CBaseObject:SetTopLadder(o)
    events = events .. self.id .. ':top' .. named(o) .. ' '
    for _, id in ipairs(victims[self.id] or {}) do destroy(id) end
    victims[self.id] = nil
end
function CBaseObject:SetBottomLadder(o) events = events .. self.id .. ':bottom' .. named(o) .. ' ' end
)");
        lua_register(L(), "destroy", LadderLinkDestroy);
        // A segment 100 x 100 (mesh units) and 10 deep: two quads 10 apart.
        for (CMeshTemplate* made : {&ladder, &crate, &dynamicLadder})
            BuildCollisionMesh(*made->GetMeshData(), {{-5.0f, 1, 2, 1, 0, 0}, {5.0f, 1, 2, 1, 0, 0}});
        ladder.Is_Ladder = 1;
        ladder.Collision_Type = 5;
        crate.Collision_Type = 5;
        dynamicLadder.Is_Ladder = 1;
        dynamicLadder.Collision_Type = 1;
    }

    void TearDown() override
    {
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        ScriptHostFixture::TearDown();
    }

    CMeshObject* Segment(CMeshTemplate& meshTemplate, int32_t id, float x, float y, float z)
    {
        auto* mesh = new CMeshObject();
        mesh->objectTemplate = &meshTemplate;
        meshTemplate.AddRef();
        root.AddChild(mesh);
        mesh->SetID(id);
        mesh->Position = Vector(x, y, z, 1.0f);
        mesh->UpdateLocation(1, 1);
        return mesh;
    }

    std::string Events()
    {
        Run("e = events events = ''");
        return GlobalText("e");
    }

    // Templates outlive the objects (TearDown deletes them).
    CMeshTemplate ladder{501, "Ladder", nullptr};
    CMeshTemplate crate{502, "Crate", nullptr};
    CMeshTemplate dynamicLadder{503, "LooseLadder", nullptr};
};

// Three stacked segments (made out of order) all hear the highest as top and the lowest as
// bottom, in the order the optimiser groups them; a lone segment, a stack of crates and a
// stack of ladders of a dynamic collision type hear nothing.
TEST_F(LadderLinkTest, StackedSegmentsLearnTheirTopAndBottom)
{
    Segment(ladder, 2, 0.0f, 100.0f, 0.0f);
    Segment(ladder, 3, 0.0f, 200.0f, 0.0f);
    Segment(ladder, 1, 0.0f, 0.0f, 0.0f);
    Segment(ladder, 4, 500.0f, 0.0f, 0.0f);
    Segment(crate, 5, 1000.0f, 0.0f, 0.0f);
    Segment(crate, 6, 1000.0f, 100.0f, 0.0f);
    Segment(dynamicLadder, 7, 1500.0f, 0.0f, 0.0f);
    Segment(dynamicLadder, 8, 1500.0f, 100.0f, 0.0f);

    EXPECT_EQ(SceneFreeSpaceMap(manager).LinkLadders(), 3);
    EXPECT_EQ(Events(), "1:top3 1:bottom1 2:top3 2:bottom1 3:top3 3:bottom1 ");
    EXPECT_EQ(SceneFreeSpaceMap(manager).GetBodyCount(), 0) << "the map itself is left alone";
}

// A handler that deletes segments: a deleted segment hears nothing more, and one deleted
// top is passed on as nil.
TEST_F(LadderLinkTest, HandlersDeletingSegmentsLeaveTheOtherCallsSound)
{
    Segment(ladder, 1, 0.0f, 0.0f, 0.0f);
    Segment(ladder, 2, 0.0f, 100.0f, 0.0f);
    Segment(ladder, 3, 0.0f, 200.0f, 0.0f);
    Run("victims[1] = {2}");
    EXPECT_EQ(SceneFreeSpaceMap(manager).LinkLadders(), 2);
    EXPECT_EQ(Events(), "1:top3 1:bottom1 3:top3 3:bottom1 ");

    Segment(ladder, 2, 0.0f, 100.0f, 0.0f);
    Run("victims[1] = {3}");
    EXPECT_EQ(SceneFreeSpaceMap(manager).LinkLadders(), 2);
    EXPECT_EQ(Events(), "1:top3 1:bottom1 2:topnil 2:bottom1 ");
}

// Every kind of game start links the ladders, after the init handlers (a new game opens a
// fresh script state, whose global script brings the handlers).
TEST_F(LadderLinkTest, EveryGameStartLinksTheLadders)
{
    Segment(ladder, 1, 0.0f, 0.0f, 0.0f);
    Segment(ladder, 2, 0.0f, 100.0f, 0.0f);
    folder.Write("globals/scripts/global.lua", R"(
events = events or ''
local function named(o) return o and tostring(o:GetId()) or 'nil' end
function CBaseObject:SetTopLadder(o) events = events .. named(self) .. ':top' .. named(o) .. ' ' end
function CBaseObject:SetBottomLadder(o) events = events .. named(self) .. ':bottom' .. named(o) .. ' ' end
)");
    for (int32_t kind = 0; kind <= 3; ++kind)
    {
        SCOPED_TRACE(kind);
        Events();
        EXPECT_TRUE(manager.sBeginGame(CGameTime::FromTicks(0), kind));
        const std::string events = Events();
        EXPECT_NE(events.find("1:top2 1:bottom1 2:top2 2:bottom1 "), std::string::npos) << events;
    }
}
