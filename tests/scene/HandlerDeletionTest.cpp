// Script handlers that delete objects while the engine walks them: hits, total disabling
// and enabling, location updates, deletion itself, render callbacks and device loss. A
// handler deletes the object it runs for, its parent, a sibling or the next child; the
// walk goes on with what is left and never reaches a freed object.
#include "../script/ScriptHostFixture.h"

#include "effects/LightObject.h"
#include "world/CameraObject.h"
#include "world/FlagObject.h"
#include "world/PathObject.h"
#include "world/SceneWorld.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace handlerdeletiontest
{
// An object that draws nothing, so the render walk runs without a device.
class CQuietObject : public CBaseObject
{
public:
    void Render(int32_t, int32_t) override {}
    // In the grid square (0, 0).
    void GetGlobalBB(CBoundingBox& box) override { box = CBoundingBox(CVector3(100, 0, 100), CVector3(110, 10, 110)); }
};

// Which handler deletes which object: the handler of `runsOn` deletes `victim`.
struct Deletion
{
    int32_t runsOn;
    int32_t victim;
};

struct Case
{
    const char* label;
    std::vector<Deletion> plan;
    const char* log;
    const char* left;
};
} // namespace handlerdeletiontest

// The tree of every case: P (10) with the children C1 (11), C2 (12) and C3 (13), C1 with
// the child G (14); S (20) is P's sibling. Every object runs the script class "CDeleter",
// whose handlers append "<event><id> " to `log` ("OnDelete" to `gone`) and then carry out
// the plan.
class HandlerDeletionTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        gLua.RegisterClass("CDeleter", "CBaseObject");
        Run(R"(
log = ''
gone = ''
plan = {}
seen = {}
local function carryOut(key)
    local victim = plan[key]
    if victim then
        plan[key] = nil
        gObjectManager:DeleteObject(gObjectManager:FindObjectByID(victim))
    end
end
local function note(self, event)
    log = log .. event .. self.id .. ' '
    carryOut(event .. self.id)
end
function CDeleter:OnHit() note(self, 'H') end
function CDeleter:OnHitObject(object)
    log = log .. 'O' .. self.id .. '(' .. (object and object.id or 'nil') .. ') '
    carryOut('O' .. self.id)
end
function CDeleter:OnTotalDisable() note(self, 'D') end
function CDeleter:OnTotalEnable() note(self, 'E') end
function CDeleter:LocationUpdateCallback() note(self, 'L') end
function CDeleter:RenderCallback() note(self, 'C') end
function CDeleter:OnRenderingDeviceLost() note(self, 'R') end
-- Deletion raises "OnDelete" more than once on an object; `gone` keeps the first.
function CDeleter:OnDelete()
    if not seen[self.id] then
        seen[self.id] = true
        gone = gone .. 'X' .. self.id .. ' '
    end
    carryOut('X' .. self.id)
end
)");
        Build();
    }

    void TearDown() override
    {
        Run("plan = {}");
        ClearTree();
        ScriptHostFixture::TearDown();
    }

    void Build()
    {
        CBaseObject* parent = Add(10, &root);
        CBaseObject* first = Add(11, parent);
        Add(12, parent);
        Add(13, parent);
        Add(14, first);
        Add(20, &root);
    }

    CBaseObject* Add(int32_t id, CBaseObject* parent)
    {
        auto* object = new handlerdeletiontest::CQuietObject();
        object->SetID(id);
        std::snprintf(object->Name, sizeof(object->Name), "Object%d", id);
        CTextProperty::AssignText(object->LUA_class, "CDeleter");
        parent->AddChild(object);
        return object;
    }

    void ClearTree()
    {
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        manager.ClearUpdateList();
        manager.ClearVisibleList();
    }

    // A fresh tree, log and plan for the next case.
    void Reset(const std::vector<handlerdeletiontest::Deletion>& plan, const char* event)
    {
        Run("plan = {}");
        ClearTree();
        Build();
        std::string text = "log = '' gone = '' seen = {} plan = {";
        for (const handlerdeletiontest::Deletion& deletion : plan)
            text += "['" + std::string(event) + std::to_string(deletion.runsOn) +
                    "'] = " + std::to_string(deletion.victim) + ", ";
        Run(text + "}");
    }

    CBaseObject* Get(int32_t id) { return manager.FindObjectByID(id); }

    // The ids of the objects left in the tree, parent first.
    std::string Left()
    {
        CDynArray<CBaseObject*> all;
        root.CollectHierarchy(all, false);
        std::string text;
        for (int32_t i = 1; i < all.GetCount(); ++i)
            text += (text.empty() ? "" : " ") + std::to_string(all[i]->id);
        return text;
    }
};

TEST_F(HandlerDeletionTest, HitEventsSurviveTheirHandlersDeletingObjects)
{
    // C2 is hit by S: "OnHit" on C2, then "OnHitObject" on S.
    const handlerdeletiontest::Case cases[] = {
        {"nothing deleted", {}, "H12 O20(12) ", "10 11 14 12 13 20"},
        {"the hit object itself", {{12, 12}}, "H12 O20(nil) ", "10 11 14 13 20"},
        {"the hit object's parent", {{12, 10}}, "H12 O20(nil) ", "20"},
        {"the attacker", {{12, 20}}, "H12 ", "10 11 14 12 13"},
        {"the next child", {{12, 13}}, "H12 O20(12) ", "10 11 14 12 20"},
    };
    for (const handlerdeletiontest::Case& test : cases)
    {
        Reset(test.plan, "H");
        Get(12)->OnHit(nullptr, Get(20), nullptr, 0, false);
        EXPECT_EQ(GlobalText("log"), test.log) << test.label;
        EXPECT_EQ(Left(), test.left) << test.label;
    }

    // The attacker deleting itself in "OnHitObject" ends the hit quietly.
    Reset({{20, 20}}, "O");
    Get(12)->OnHit(nullptr, Get(20), nullptr, 0, false);
    EXPECT_EQ(GlobalText("log"), "H12 O20(12) ");
    EXPECT_EQ(Left(), "10 11 14 12 13");
}

TEST_F(HandlerDeletionTest, TotalDisableAndEnableWalkWhatTheirHandlersLeave)
{
    // P is disabled (or enabled) down the tree: P, C1, G, C2, C3 in that order.
    const handlerdeletiontest::Case cases[] = {
        {"nothing deleted", {}, "10 11 14 12 13 ", "10 11 14 12 13 20"},
        {"the object itself", {{10, 10}}, "10 ", "20"},
        {"a child itself", {{11, 11}}, "10 11 12 13 ", "10 12 13 20"},
        {"the next child", {{11, 12}}, "10 11 14 13 ", "10 11 14 13 20"},
        {"a later sibling", {{11, 13}}, "10 11 14 12 ", "10 11 14 12 20"},
        {"an earlier sibling", {{12, 11}}, "10 11 14 12 13 ", "10 12 13 20"},
        {"the parent", {{12, 10}}, "10 11 14 12 ", "20"},
        {"the grandparent", {{14, 10}}, "10 11 14 ", "20"},
        {"the parent's sibling", {{13, 20}}, "10 11 14 12 13 ", "10 11 14 12 13"},
    };
    for (const char* event : {"D", "E"})
    {
        const bool disable = event[0] == 'D';
        for (const handlerdeletiontest::Case& test : cases)
        {
            Reset(test.plan, event);
            if (!disable)
            {
                Get(10)->TotalDisable(true, true);
                Run("log = ''");
            }
            Get(10)->TotalDisable(disable, true);

            std::string expected;
            for (const char* at = test.log; *at;)
            {
                expected += event;
                while (*at && *at != ' ')
                    expected += *at++;
                expected += *at++;
            }
            EXPECT_EQ(GlobalText("log"), expected) << event << ": " << test.label;
            EXPECT_EQ(Left(), test.left) << event << ": " << test.label;
            CDynArray<CBaseObject*> all;
            root.CollectHierarchy(all, false);
            for (int32_t i = 1; i < all.GetCount(); ++i)
            {
                if (all[i]->id != 20)
                {
                    EXPECT_EQ(all[i]->IsTotallyDisabled(), disable) << event << ": " << test.label;
                }
            }
        }
    }
}

TEST_F(HandlerDeletionTest, LocationUpdatesWalkWhatTheirCallbacksLeave)
{
    // Children update before their parent, each raising its callback last: G, C1, C2, C3, P.
    const handlerdeletiontest::Case cases[] = {
        {"nothing deleted", {}, "L14 L11 L12 L13 L10 ", "10 11 14 12 13 20"},
        {"a leaf itself", {{14, 14}}, "L14 L11 L12 L13 L10 ", "10 11 12 13 20"},
        {"a child itself", {{11, 11}}, "L14 L11 L12 L13 L10 ", "10 12 13 20"},
        {"the next child", {{11, 12}}, "L14 L11 L13 L10 ", "10 11 14 13 20"},
        {"a later sibling", {{11, 13}}, "L14 L11 L12 L10 ", "10 11 14 12 20"},
        {"the parent", {{14, 11}}, "L14 L12 L13 L10 ", "10 12 13 20"},
        {"the grandparent", {{14, 10}}, "L14 ", "20"},
        {"the top object itself", {{10, 10}}, "L14 L11 L12 L13 L10 ", "20"},
    };
    for (const handlerdeletiontest::Case& test : cases)
    {
        Reset(test.plan, "L");
        for (int32_t id : {10, 11, 12, 13, 14})
            Get(id)->EnableLUALocationUpdateCallback(true);
        Get(10)->SetPosition(1.0f, 2.0f, 3.0f);
        EXPECT_EQ(GlobalText("log"), test.log) << test.label;
        EXPECT_EQ(Left(), test.left) << test.label;
    }
}

// Kinds whose location update goes on after the base's callback: a light places and
// registers its light, a camera and a flag mark their path. A callback that deletes the
// object ends the update there (a poisoning allocator shows the freed object touched).
TEST_F(HandlerDeletionTest, KindsThatGoOnAfterTheLocationCallbackStopWhenItDeletesThem)
{
    struct Kind
    {
        const char* label;
        std::function<CBaseObject*()> make;
    };
    const Kind kinds[] = {
        {"light", [] { return new CLightObject(); }},
        {"camera", [] { return new CCameraObject(); }},
        {"flag", [] { return new CFlagObject(); }},
    };
    for (const Kind& kind : kinds)
    {
        Run("plan = {}");
        ClearTree();
        auto* path = new CPathObject();
        path->SetID(30);
        root.AddChild(path);
        CBaseObject* object = kind.make();
        object->SetID(31);
        CTextProperty::AssignText(object->LUA_class, "CDeleter");
        path->AddChild(object);
        object->EnableLUALocationUpdateCallback(true);
        Run("log = '' gone = '' seen = {} plan = {['L31'] = 31}");

        object->SetPosition(1.0f, 2.0f, 3.0f);
        EXPECT_EQ(GlobalText("log"), "L31 ") << kind.label;
        EXPECT_EQ(Get(31), nullptr) << kind.label;
        EXPECT_EQ(Get(30), path) << kind.label;
        EXPECT_EQ(path->objfirst, nullptr) << kind.label;
    }
}

TEST_F(HandlerDeletionTest, DeletionSurvivesItsOnDeleteHandlers)
{
    // P is deleted: "OnDelete" on C1, C2, C3 and P, then on each as it is destroyed (G
    // first there). The log keeps each object's first "OnDelete".
    const handlerdeletiontest::Case cases[] = {
        {"nothing deleted", {}, "X11 X12 X13 X10 X14 ", "20"},
        {"a child itself", {{11, 11}}, "X11 X14 X12 X13 X10 ", "20"},
        {"the next child", {{11, 12}}, "X11 X12 X13 X10 X14 ", "20"},
        {"a later sibling", {{11, 13}}, "X11 X13 X12 X10 X14 ", "20"},
        {"the object being deleted", {{11, 10}}, "X11 X12 X13 X10 X14 ", "20"},
        {"itself again", {{10, 10}}, "X11 X12 X13 X10 X14 ", "20"},
        {"a grandchild itself while it is destroyed", {{14, 14}}, "X11 X12 X13 X10 X14 ", "20"},
        {"the grandparent from a grandchild", {{14, 10}}, "X11 X12 X13 X10 X14 ", "20"},
        {"the object's sibling", {{12, 20}}, "X11 X12 X20 X13 X10 X14 ", ""},
    };
    for (const handlerdeletiontest::Case& test : cases)
    {
        Reset(test.plan, "X");
        CObjectPointer watched[5];
        int32_t at = 0;
        for (int32_t id : {10, 11, 12, 13, 14})
            watched[at++].Attach(Get(id));
        manager.DeleteObject(Get(10));
        EXPECT_EQ(GlobalText("gone"), test.log) << test.label;
        EXPECT_EQ(Left(), test.left) << test.label;
        for (const CObjectPointer& link : watched)
            EXPECT_EQ(link.GetTarget(), nullptr) << test.label;
    }

    // A script deleting the object from its own "OnDelete" while it is destroyed.
    Reset({{20, 20}}, "X");
    CBaseObject* sibling = Get(20);
    root.RemoveChild(sibling);
    delete sibling;
    EXPECT_EQ(GlobalText("gone"), "X20 ");
    EXPECT_EQ(Get(20), nullptr);
}

TEST_F(HandlerDeletionTest, DeviceLossWalksWhatItsHandlersLeave)
{
    // Device loss reaches the Update members C1, C2, C3 in their order.
    const handlerdeletiontest::Case lost[] = {
        {"itself", {{11, 11}}, "R11 R12 R13 ", "10 12 13 20"},
        {"the next member", {{11, 12}}, "R11 R13 ", "10 11 14 13 20"},
        {"the parent of all", {{12, 10}}, "R11 R12 ", "20"},
    };
    for (const handlerdeletiontest::Case& test : lost)
    {
        Reset(test.plan, "R");
        for (int32_t id : {11, 12, 13})
            manager.AddToUpdateList(Get(id));
        manager.NotifyDeviceLost();
        EXPECT_EQ(GlobalText("log"), test.log) << test.label;
        EXPECT_EQ(Left(), test.left) << test.label;
    }
}

TEST_F(HandlerDeletionTest, RenderCallbacksWalkWhatTheirHandlersLeave)
{
    // The game render pass raises "RenderCallback" on every visible object in order.
    const handlerdeletiontest::Case rendered[] = {
        {"nothing deleted", {}, "C11 C12 C13 ", "10 11 14 12 13 20"},
        {"itself", {{11, 11}}, "C11 C12 C13 ", "10 12 13 20"},
        {"the next visible object", {{11, 12}}, "C11 C13 ", "10 11 14 13 20"},
        {"the parent of all", {{11, 10}}, "C11 ", "20"},
    };
    for (const handlerdeletiontest::Case& test : rendered)
    {
        Reset(test.plan, "C");
        for (int32_t id : {11, 12, 13})
        {
            Get(id)->EnableLUARenderCallback(true);
            CBaseObject* object = Get(id);
            CBoundingBox box;
            object->GetGlobalBB(box);
            manager.InsertObjectIntoGrid(object, box);
            // The loader refreshes the bounds of the squares the objects landed in.
            SceneTerrain(manager).UpdateCellBounds(0, 0);
        }
        manager.RenderScene(RENDER_PASS_GAME_SECONDARY, 0);
        EXPECT_EQ(GlobalText("log"), test.log) << test.label;
        EXPECT_EQ(Left(), test.left) << test.label;
    }
}
