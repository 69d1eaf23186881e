// The per-frame step and the scene render: GameUpdate's order, script updates that delete
// objects while the list is walked, the render switch and the debug-view kinds, the
// animation of off-view parents and of lights, and the debug labels.
#include "script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "effects/CombatEffect.h"
#include "effects/EffectElement.h"
#include "effects/PointLightObject.h"
#include "effects/SceneEffects.h"
#include "effects/SpecialEffect.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/RenderingFeel.h"
#include "mesh/SceneCharacters.h"
#include "platform/RecordingRenderDevice.h"
#include "render/EngineCore.h"
#include "render/FrameTextureStats.h"
#include "render/RenderApi.h"
#include "render/RenderContexts.h"
#include "render/RenderQueue.h"
#include "render/WireBoxQueue.h"
#include "scene/FrameClock.h"
#include "scene/TimerCallList.h"
#include "world/CollisionBody.h"
#include "world/CollisionShape.h"
#include "world/Pathfinder.h"
#include "world/SceneWorld.h"
#include "world/Terrain.h"

#include <string>
#include <vector>

namespace objectmanagerframetest
{

// Every hook the render calls, appended to one trace as "<id>:<hook>".
std::vector<std::string> gTrace;

// The overrides only write to the trace and do not call the base, so a traced object shows which
// hooks the render reached and in what order, without drawing anything itself.
class CTracedObject : public CBaseObject
{
public:
    // The id is read when the hook runs, so an object needs its SetID before the render; object 1
    // then leaves "1:render".
    void Note(const char* hook) { gTrace.push_back(std::to_string(id) + ":" + hook); }
    void RenderCallback(int32_t, int32_t) override { Note("callback"); }
    void Render(int32_t, int32_t) override { Note("render"); }
    void Animate(bool) override { Note("animate"); }
    void AlignChildObjectsToMountPositions() override { Note("align"); }
    void DrawSchematic() override { Note("schematic"); }
    // Beside the view camera, in the grid square (0, 0).
    void GetGlobalBB(CBoundingBox& box) override
    {
        // The box is constant and does not follow renderMatrix, so the label tests can put a
        // matrix at x 123.7 while the object keeps its place in the grid.
        box = CBoundingBox(CVector3(100, 0, 100), CVector3(110, 10, 110));
    }
};

// An element of a combat effect: told of the attack by the fire step, updated by the update.
class CTracedElement : public CEffectElement
{
public:
    // The effect classes write into the same Lua string as the script callbacks, which puts C++
    // steps and script steps in one comparable order.
    void OnAttack(const CGameTime&) override { gLua.DoString("log = log .. 'cf;'"); }
    void Update(CCombatEffect*, const CGameTime&) override { gLua.DoString("log = log .. 'cu;'"); }
};

class CTracedSpecialEffect : public CSpecialEffect
{
public:
    // The hook and the update leave different marks because an inactive effect still gets the
    // first but not the second.
    void FrameHook() override { gLua.DoString("log = log .. 'sh;'"); }
    void Update() override { gLua.DoString("log = log .. 'su;'"); }
};

// destroy(id): a script deleting a scene object.
int DestroyObject(lua_State* L)
{
    // An id that finds no object, for instance one deleted earlier in the same walk, gives null
    // and the call does nothing.
    CBaseObject* object =
        gObjectManager ? gObjectManager->FindObjectByID(static_cast<int32_t>(lua_tointeger(L, 1))) : nullptr;
    if (object)
    {
        // The object is taken out of its parent's child list before it is freed, as the fixture's
        // own clean-up does, so that list holds no pointer to freed memory.
        if (object->belongsTo)
            object->belongsTo->RemoveChild(object);
        delete object;
    }
    return 0;
}

std::vector<std::string> gLabels;

// The text is copied into a string, so a recorded place does not depend on the writer's character
// pointer after the call.
struct LabelPlace
{
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
};
std::vector<LabelPlace> gLabelPlaces;

// Installed as the debug label writer by SetUp. It has to be a plain function, which is why the
// captured labels live in namespace variables that SetUp empties.
void CaptureLabel(float x, float y, const char* text, float scale)
{
    // A scale other than 1 marks the text, so "tagged" drawn at scale 2 would be kept as
    // "tagged@scale" and fail a comparison with the bare text.
    gLabels.push_back(std::string(text) + (scale == 1.0f ? "" : "@scale"));
    gLabelPlaces.push_back({text, x, y});
}

} // namespace objectmanagerframetest

// Adds to the script host a Lua log, a destroy function, a label writer and a debug group of its
// own. What it changes in globals is put back in TearDown, since later tests in the same process
// share them.
class ObjectManagerFrameTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the script run and the function registration below need its
        // Lua state.
        ScriptHostFixture::SetUp();
        objectmanagerframetest::gTrace.clear();
        objectmanagerframetest::gLabels.clear();
        objectmanagerframetest::gLabelPlaces.clear();
        // The previous group is kept because the global will point at a member of this fixture,
        // which dies with the test.
        m_savedDebugFeel = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = &debugFeel;
        gTimerCallList.Clear();
        // The victims table maps an object's id to the ids it destroys in its update: {[2] = {2,
        // 3}} makes object 2 delete itself and object 3. The id is logged before the deletions, so
        // an object that deletes itself still appears in the log.
        Run(R"(
log = ''
victims = {}
function CBaseObject:GameUpdateCallback()
    log = log .. self.id .. ';'
    for _, id in ipairs(victims[self.id] or {}) do destroy(id) end
end
function CBaseObject:Tick() log = log .. 't' .. self.id .. ';' end
function CBaseObject:OnDelete() end
)");
        // Registering after the script has run is early enough, because Lua looks up the global
        // destroy when the callback is called and not when it is defined.
        lua_register(L(), "destroy", objectmanagerframetest::DestroyObject);
        CObjectManager::SetDebugLabelWriter(objectmanagerframetest::CaptureLabel);
    }

    void TearDown() override
    {
        CObjectManager::SetDebugLabelWriter(nullptr);
        gEngineGlobals.GameDebugFeel = m_savedDebugFeel;
        gTimerCallList.Clear();
        // The head is read again on each turn because removing a child changes it. The objects go
        // before the base fixture takes down the script host they were used with.
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        ScriptHostFixture::TearDown();
    }

    // A traced object under the root, drawn when `inGrid`.
    objectmanagerframetest::CTracedObject* Traced(int32_t id, bool inGrid, CBaseObject* parent = nullptr)
    {
        // Without a parent the object goes under the root; with one it is a mounted child, as the
        // animation test needs.
        auto* object = new objectmanagerframetest::CTracedObject();
        (parent ? parent : &root)->AddChild(object);
        object->SetID(id);
        if (inGrid)
        {
            // The square's bounds are updated after the insertion, so that they are worked out
            // with the object already in it. An object made with inGrid false is in the tree but
            // is not found by the grid walk.
            CBoundingBox box;
            object->GetGlobalBB(box);
            manager.InsertObjectIntoGrid(object, box);
            SceneTerrain(manager).UpdateCellBounds(0, 0);
        }
        return object;
    }

    // A plain object in the tree but not in the grid, for the tests that look at script updates
    // and not at drawing.
    CBaseObject* Plain(int32_t id)
    {
        auto* object = new CBaseObject();
        root.AddChild(object);
        object->SetID(id);
        return object;
    }

    // Taking the trace also empties it, so two renders in one test are judged separately.
    std::vector<std::string> TakeTrace() { return std::exchange(objectmanagerframetest::gTrace, {}); }

    // The "Game debug" group in force, whose Display_description picks the label mode.
    CGameDebugFeel debugFeel;

private:
    CGameDebugFeel* m_savedDebugFeel = nullptr;
};

// The timer, the scripts and the effects all write to one log, so a step moved in GameUpdate
// changes the string even if every step still runs.
TEST_F(ObjectManagerFrameTest, GameUpdateRunsTimersThenScriptsThenEffects)
{
    CBaseObject* first = Plain(1);
    CBaseObject* second = Plain(2);
    manager.AddToLuaUpdateList(first);
    manager.AddToLuaUpdateList(second);
    // The call is due at tick 10 and the update below runs at tick 100, so it fires in that
    // update. It belongs to the second object, yet "t2;" must come before "1;2;".
    gTimerCallList.AddTimerCall(second, CGameTime::FromTicks(10), "Tick", 0, 1.0f);
    CCombatEffect effect;
    (new objectmanagerframetest::CTracedElement())->Register(&effect);
    objectmanagerframetest::CTracedSpecialEffect special;
    objectmanagerframetest::CTracedSpecialEffect inactive;
    // Both special effects are on the list but one is active, hence two "sh;" and a single "su;"
    // in the expected log.
    special.Active = true;
    SceneEffects(manager).AddToCombatEffectsList(&effect);
    SceneEffects(manager).AddToSpecialEffectsList(&special);
    SceneEffects(manager).AddToSpecialEffectsList(&inactive);

    // Combat fire steps, every special effect's hook, combat updates, then the updates of
    // the active special effects.
    manager.GameUpdate(CGameTime::FromTicks(100));
    EXPECT_EQ(GlobalText("log"), "t2;1;2;cf;sh;sh;cu;su;");
    // The lists hold pointers to effects on this function's stack, so they are emptied before the
    // effects go out of scope.
    SceneEffects(manager).RemoveFromSpecialEffectsList(&inactive);

    SceneEffects(manager).RemoveFromCombatEffectsList(&effect);
    SceneEffects(manager).RemoveFromSpecialEffectsList(&special);
}

// Objects 1 to 4 are updated in list order while one of them deletes members. The walk must go on
// with the next living member, without running a deleted one or skipping a survivor.
TEST_F(ObjectManagerFrameTest, ScriptUpdatesSurviveDeletionsDuringTheWalk)
{
    struct Case
    {
        const char* name;
        const char* victims;
        const char* expected;
    };
    // When 2 deletes both itself and 3, the walk has to continue at 4, giving "1;2;4;". Deleting 1
    // from 3 changes nothing in the log, because 1 has already run.
    const Case cases[] = {
        {"itself", "{[2] = {2}}", "1;2;3;4;"},
        {"its successor", "{[2] = {3}}", "1;2;4;"},
        {"itself and its successor", "{[2] = {2, 3}}", "1;2;4;"},
        {"an earlier member", "{[3] = {1}}", "1;2;3;4;"},
        {"the last member", "{[3] = {4}}", "1;2;3;"},
    };
    for (const Case& test : cases)
    {
        for (int32_t id = 1; id <= 4; ++id)
            manager.AddToLuaUpdateList(Plain(id));
        // Lua needs no separator between two assignments, so the text becomes log = '' victims =
        // {[2] = {2}} and resets both globals in one run.
        Run(std::string("log = '' victims = ") + test.victims);
        manager.GameUpdate(CGameTime::FromTicks(0));
        EXPECT_EQ(GlobalText("log"), test.expected) << test.name;
        // The update list is cleared before the survivors are deleted, so the next case starts
        // from an empty list with no pointer to a freed object.
        manager.ClearLuaUpdateList();
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
    }
}

// Object 1 is in the grid, object 2 is in the tree alone, and object 3 is in the grid but hidden.
// Just the first may reach the draw hooks, the drawn counter and the visible list.
TEST_F(ObjectManagerFrameTest, RenderDrawsTheGridObjectsInItsPasses)
{
    Traced(1, true);
    Traced(2, false);
    Traced(3, true)->Hidden = 1;

    // The drawn-object counter belongs to a frame, so a new frame is opened before the render
    // whose count is checked.
    gFrameTextureStats.BeginFrame();
    manager.RenderScene(12, 0x1C003);
    // Object 1 has no animating flag, so neither "animate" nor "align" stands between its callback
    // and its render.
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"1:callback", "1:render"}));
    EXPECT_EQ(gFrameTextureStats.GetCounter(FRAME_COUNTER_DRAWN_OBJECTS), 1)
        << "the frame counts what it drew";
    EXPECT_TRUE(manager.FindInVisibleList(1));
    EXPECT_FALSE(manager.FindInVisibleList(2));
    EXPECT_FALSE(manager.FindInVisibleList(3));
    // Four fresh values of the 15-bit generator per render.
    for (int32_t value : manager.randomValues)
    {
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 0x7FFF);
    }
}

TEST_F(ObjectManagerFrameTest, TheVisibilityTestsSeeThePassFlags)
{
    // Objects decide by the flags which passes show them (billboards, particles, paths).
    struct CFlagsSeen : public objectmanagerframetest::CTracedObject
    {
        bool IsVisibleInFrustum(const CFrustum* frustum, int32_t pass, int32_t flags) override
        {
            // The flags are noted before the base decides, so the object is still culled by the
            // usual rule.
            seen.push_back(flags);
            return CBaseObject::IsVisibleInFrustum(frustum, pass, flags);
        }
        std::vector<int32_t> seen;
    };
    // The Traced helper makes its own class of object, so its steps are repeated here for the
    // local class.
    auto* object = new CFlagsSeen();
    root.AddChild(object);
    object->SetID(1);
    CBoundingBox box;
    object->GetGlobalBB(box);
    manager.InsertObjectIntoGrid(object, box);
    SceneTerrain(manager).UpdateCellBounds(0, 0);
    // The first two values differ in the single bit 0x20, and zero shows that empty flags arrive
    // unchanged as well.
    for (uint32_t flags : {0x1C003u, 0x1C023u, 0u})
    {
        gFrameTextureStats.BeginFrame();
        object->seen.clear();
        manager.RenderScene(12, flags);
        objectmanagerframetest::gTrace.clear();
        // The object may be asked more than once in a render and the first answer is compared;
        // calling front on an empty vector would be undefined, hence the assertion.
        ASSERT_FALSE(object->seen.empty()) << flags;
        EXPECT_EQ(object->seen.front(), int32_t(flags));
    }
}

// Object 2 is put on the visible list by hand and is not in the grid, while object 1 is in the
// grid. A render that rebuilt the list would drop 2 and add 1, so the two lookups show whether the
// list was touched.
TEST_F(ObjectManagerFrameTest, SwitchAndDebugKindsLeaveVisibleAlone)
{
    auto* drawn = Traced(1, true);
    manager.AddToVisibleList(Traced(2, false));
    struct Case
    {
        const char* name;
        uint8_t enabled;
        int32_t kind;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"rendering off", 0, 12, {}},
        {"schematic", 1, 10, {}},
    };
    for (const Case& test : cases)
    {
        manager.renderingEnabled = test.enabled;
        manager.RenderScene(test.kind, 0);
        EXPECT_EQ(TakeTrace(), test.trace) << test.name;
        EXPECT_TRUE(manager.FindInVisibleList(2)) << test.name;
        EXPECT_FALSE(manager.FindInVisibleList(1)) << test.name;
    }
    (void)drawn;

    // Kind 9 is the pathfinder's debug view: its map bounds as a blue wire box, and no
    // object of the scene.
    manager.renderingEnabled = 1;
    // The wire box queue is global, so it is emptied before the render to make the count below
    // belong to that render.
    ClearQueuedWireBoxes();
    ScenePathfinder(manager)->Bounds.Set(CVector3(1.0f, 2.0f, 3.0f), CVector3(4.0f, 5.0f, 6.0f));
    manager.RenderScene(9, 0);
    EXPECT_TRUE(TakeTrace().empty());
    ASSERT_EQ(GetQueuedWireBoxes().size(), 1u);
    // The top byte is alpha and the lowest is blue, so the value is opaque blue. Vertex 7 carries
    // the largest z of the bounds, which is 6.
    EXPECT_EQ(GetQueuedWireBoxes()[0].colour, 0xFF0000FFu);
    EXPECT_EQ(GetQueuedWireBoxes()[0].vertices[7].z, 6.0f);
    ClearQueuedWireBoxes();
    ScenePathfinder(manager)->Bounds.Reset();

    // The schematic is the root's; a traced root shows it is asked.
    objectmanagerframetest::CTracedObject tracedRoot;
    manager.rootObject = &tracedRoot;
    manager.RenderScene(10, 0);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{std::to_string(tracedRoot.GetID()) + ":schematic"}));
    manager.rootObject = &root;
}

// Kind 8 is the free-space map's debug view: every body of the map draws itself (a box body
// as its solid box with a black wire box around it), and no object of the scene is drawn.
TEST_F(ObjectManagerFrameTest, TheFreeSpaceMapKindDrawsTheMapsBodies)
{
    Traced(1, true);
    manager.AddToVisibleList(Traced(2, false));
    // The frustum planes are global state, so the current ones are copied and put back at the end.
    Vector savedPlanes[kFrustumPlaneCount];
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
        savedPlanes[i] = GetFrustumPlanes()[i];
    // Six axis planes ten million units out: a body at x 300 gives -300 + 1e7 on the second plane,
    // far inside, so culling cannot take a body away.
    static const Vector kOpen[kFrustumPlaneCount] = {{1, 0, 0, 1e7f},  {-1, 0, 0, 1e7f}, {0, 1, 0, 1e7f},
                                                     {0, -1, 0, 1e7f}, {0, 0, 1, 1e7f},  {0, 0, -1, 1e7f}};
    SetFrustumPlanes(kOpen);

    auto bounds = std::make_unique<CBoundsShape>();
    bounds->id = 1;
    bounds->SetBounds(CBoundingBox(CVector3(-2, 0, -3), CVector3(2, 6, 3)));
    // The map takes ownership of the shape and answers a plain pointer, which both bodies share;
    // it is not used after the map is cleared.
    CCollisionShape* shape = SceneFreeSpaceMap(manager).AddShape(std::move(bounds));
    for (float x : {100.0f, 300.0f})
    {
        auto body = std::make_unique<CBoxCollisionBody>();
        body->SetShape(shape);
        // The translation sits in the fourth row of the matrix, so m[3][0] moves the body along x.
        Matrix at = Matrix::IDENTITY;
        at.m[3][0] = x;
        body->SetTransform(at);
        SceneFreeSpaceMap(manager).AddBody(std::move(body));
    }
    ClearQueuedWireBoxes();
    // The first render runs with the bodies already in the map, so the empty queue is due to the
    // switch and not to an empty map.
    manager.renderingEnabled = 0;
    manager.RenderScene(8, 0);
    EXPECT_TRUE(GetQueuedWireBoxes().empty()) << "rendering off";
    manager.renderingEnabled = 1;
    manager.RenderScene(8, 0);
    EXPECT_TRUE(TakeTrace().empty());
    EXPECT_TRUE(manager.FindInVisibleList(2));
    EXPECT_FALSE(manager.FindInVisibleList(1));
    ASSERT_EQ(GetQueuedWireBoxes().size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        // The vertices stay in the shape's own space, from -2 in x to 6 in y, and the world matrix
        // places the box. The boxes come in the order the bodies were added, first x 100 and then
        // x 300.
        const WireBoxRecord& box = GetQueuedWireBoxes()[i];
        EXPECT_EQ(box.colour, 0xFF000000u) << "black edges";
        EXPECT_EQ(box.vertices[0].x, -2.0f);
        EXPECT_EQ(box.vertices[7].y, 6.0f);
        EXPECT_EQ(box.world.m[3][0], i == 0 ? 100.0f : 300.0f);
    }
    ClearQueuedWireBoxes();
    SceneFreeSpaceMap(manager).Clear();
    SetFrustumPlanes(savedPlanes);
}

// The character is outside the grid and its two children are inside. The animating weapon is
// animated first and its parent follows, both before any drawing; the parent gets no callback or
// render of its own, and the child without the flag is drawn without being animated.
TEST_F(ObjectManagerFrameTest, OffViewParentIsAnimatedOnceForItsMountedChild)
{
    auto* character = Traced(1, false);
    auto* weapon = Traced(2, true, character);
    auto* still = Traced(3, true, character);
    character->flagByte1 |= OBJFLAG1_ANIMATING;
    weapon->flagByte1 |= OBJFLAG1_ANIMATING;
    (void)still;

    manager.RenderScene(12, 0);
    const std::vector<std::string> expected = {"2:callback", "3:callback", "2:animate", "2:align",
                                               "1:animate",  "1:align",    "2:render",  "3:render"};
    EXPECT_EQ(TakeTrace(), expected);
    // The list of temporary entries must be empty again after the render, or the next frame would
    // start with stale ones.
    EXPECT_EQ(manager.Temporary_first, nullptr);

    // A parent in view animates once, in its own turn.
    manager.InsertObjectIntoGrid(character, CBoundingBox(CVector3(100, 0, 100), CVector3(110, 10, 110)));
    SceneTerrain(manager).UpdateCellBounds(0, 0);
    manager.RenderScene(12, 0);
    // The character can now be reached both through its own place in the grid and through its
    // child, so the animations are counted and the order is left open.
    int animations = 0;
    for (const std::string& entry : TakeTrace())
        animations += entry == "1:animate" ? 1 : 0;
    EXPECT_EQ(animations, 1);
}

// RenderScene gathers the labels according to the mode and DrawDebugLabels writes them, so the
// mode has to be set before the render.
TEST_F(ObjectManagerFrameTest, DebugLabelsFollowTheirMode)
{
    auto* player = new CBaseCharacterObject();
    root.AddChild(player);
    player->SetID(10);
    // The identity matrix puts the player at the origin, the point from which the distances in
    // mode 1 are measured.
    player->renderMatrix = Matrix::IDENTITY;
    AddToPlayerCharactersList(manager, player);
    auto* far = Traced(1, true);
    far->renderMatrix[3] = Vector(123.7f, 0.0f, 0.0f, 1.0f);
    auto* tagged = Traced(2, true);
    CTextProperty::AssignText(tagged->debugString, "tagged");
    tagged->renderMatrix[3] = Vector(5.0f, 0.0f, 0.0f, 1.0f);

    struct Case
    {
        int32_t mode;
        std::vector<std::string> labels;
    };
    // Distances are divided by ten and cut to one decimal: 123.7 gives 12.37 and "12.3m", and 5
    // gives "0.5m". Modes 2 and 4 show the debug string, which object 2 alone has.
    const Case cases[] = {
        {1, {"12.3m", "0.5m"}}, {2, {"tagged"}}, {3, {}}, {4, {"tagged"}}, {5, {}}, {0, {}},
    };
    for (const Case& test : cases)
    {
        debugFeel.Display_description = test.mode;
        manager.RenderScene(12, 0);
        manager.DrawDebugLabels();
        EXPECT_EQ(objectmanagerframetest::gLabels, test.labels) << test.mode;
        objectmanagerframetest::gLabels.clear();
    }

    // A labelled object that dies before the labels are drawn is left out.
    debugFeel.Display_description = 1;
    manager.RenderScene(12, 0);
    // The object dies between gathering and drawing, so its label has to be dropped without
    // reading the freed object.
    root.RemoveChild(far);
    delete far;
    manager.DrawDebugLabels();
    EXPECT_EQ(objectmanagerframetest::gLabels, (std::vector<std::string>{"0.5m"}));
    // The player is taken off the character list before TearDown deletes it.
    RemoveFromPlayerCharactersList(manager, player);
}

TEST_F(ObjectManagerFrameTest, LabelsSitOverTheScreenPointOfTheirObjects)
{
    // The mode is the "Game debug" group's: off there, nothing is labelled.
    auto* left = Traced(1, true);
    CTextProperty::AssignText(left->debugString, "left");
    // The fourth row is the position. With identity view and projection it is already in the -1 to
    // 1 range of the screen.
    left->renderMatrix[3] = Vector(-0.5f, 0.5f, 0.0f, 1.0f);
    auto* right = Traced(2, true);
    CTextProperty::AssignText(right->debugString, "right");
    right->renderMatrix[3] = Vector(0.5f, -0.25f, 0.0f, 1.0f);
    debugFeel.Display_description = 0;
    manager.RenderScene(12, 0);
    EXPECT_EQ(CObjectManager::GetDebugLabelCount(), 0);

    debugFeel.Display_description = 2;
    manager.RenderScene(12, 0);
    EXPECT_EQ(CObjectManager::GetDebugLabelCount(), 2);
    // Identity view and projection over a 200 x 100 viewport of a recording device: x runs
    // -1..1 to 0..200, y runs 1..-1 to 0..100.
    CGameFeel gameFeel;
    CRenderingFeel renderingFeel;
    CGameFeel* const savedGameFeel = gEngineGlobals.GameFeel;
    CRenderingFeel* const savedRenderingFeel = gEngineGlobals.RenderingFeel;
    // Both groups are in place before the engine core starts, and the old pointers return
    // afterwards because these two are locals.
    gEngineGlobals.GameFeel = &gameFeel;
    gEngineGlobals.RenderingFeel = &renderingFeel;
    ASSERT_EQ(InitEngineCoreWithDevice(std::make_unique<platform::RecordingRenderDevice>(200, 100)), 0);
    SetViewport(0, 0, 200, 100);
    rMatrixMode(R_VIEW);
    rLoadIdentity();
    rMatrixMode(R_PROJECTION);
    rLoadIdentity();
    manager.DrawDebugLabels();
    CloseEngineCore();
    // Closing the core is followed by new matrix stacks, so the tests that run after this one find
    // them in place.
    rCreateMatrixStacks();
    gEngineGlobals.GameFeel = savedGameFeel;
    gEngineGlobals.RenderingFeel = savedRenderingFeel;

    ASSERT_EQ(objectmanagerframetest::gLabelPlaces.size(), 2u);
    for (const objectmanagerframetest::LabelPlace& place : objectmanagerframetest::gLabelPlaces)
    {
        const bool isLeft = place.text == "left";
        // For x, (-0.5 + 1) / 2 * 200 is 50 and (0.5 + 1) / 2 * 200 is 150. For y, (1 - 0.5) / 2 *
        // 100 is 25 and (1 + 0.25) / 2 * 100 is 62.5. The text picks the values, so the order of
        // the labels does not matter.
        EXPECT_FLOAT_EQ(place.x, isLeft ? 50.0f : 150.0f) << place.text;
        EXPECT_FLOAT_EQ(place.y, isLeft ? 25.0f : 62.5f) << place.text;
    }
}

namespace objectmanagerframetest
{
TEST_F(ObjectManagerFrameTest, TerrainIsDrawnWhenTheFlagAndTheSwitchAsk)
{
    Vector savedPlanes[kFrustumPlaneCount];
    for (int32_t i = 0; i < kFrustumPlaneCount; ++i)
        savedPlanes[i] = GetFrustumPlanes()[i];
    // Wide open planes again, so whether the tile is drawn depends on the flag and the switch and
    // not on the view.
    const Vector planes[kFrustumPlaneCount] = {{1, 0, 0, 1e7f},  {-1, 0, 0, 1e7f}, {0, 1, 0, 1e7f},
                                               {0, -1, 0, 1e7f}, {0, 0, 1, 1e7f},  {0, 0, -1, 1e7f}};
    SetFrustumPlanes(planes);
    ASSERT_TRUE(SceneTerrain(manager).CreateTile(0, 0));
    CTerrainTile* tile = SceneTerrain(manager).GetTile(0, 0);
    tile->UpdateHeightBounds();
    struct Case
    {
        uint32_t flags;
        bool terrainSwitch;
        bool drawn;
    };
    // 0x1C002 and 0x1C003 differ in the lowest bit. The tile is drawn in the last case alone,
    // where both that bit and the switch are set.
    const Case cases[] = {{0x1C002, true, false}, {0x1C003, false, false}, {0x1C003, true, true}};
    for (const Case& c : cases)
    {
        // Releasing the render data first makes the validity check tell about this render and not
        // about an earlier case.
        tile->ReleaseRenderData();
        gRenderTerrain = c.terrainSwitch;
        manager.RenderScene(3, c.flags);
        // A tile builds its render data on its first draw.
        EXPECT_EQ(tile->IsGeometryValid(), c.drawn) << std::hex << c.flags << " " << c.terrainSwitch;
        // The queue is emptied while the tile still has its data, so no queued draw is left over
        // when the data is released or the tile is deleted.
        ClearRenderQueue();
    }
    gRenderTerrain = true;
    SceneTerrain(manager).DeleteTile(0, 0);
    SetFrustumPlanes(savedPlanes);
}
} // namespace objectmanagerframetest

// What a light shows is what it lights: a fading light out of view takes its next value in
// the game's view pass, once per frame; other passes and lights that ask for nothing are
// left alone.
TEST_F(ObjectManagerFrameTest, LightsThatAskAreAnimatedInTheGameViewInSightOrNot)
{
    auto* fading = new CPointLightObject();
    root.AddChild(fading);
    auto* still = new CPointLightObject();
    root.AddChild(still);
    manager.AddToUpdateList(still);
    // The colour is changed but the current colour must stay at 1, which shows that this light was
    // not animated although it is on the update list.
    still->Color = Vector(0.5f, 0.5f, 0.5f, 1.0f);

    // The pause holds the game time still, so the elapsed part of the fade is exact however long
    // the test takes.
    gGlobalTimer.SetPauseState(1);
    const CGameTime now = gGlobalTimer.GetGameTime();
    const CGameTime savedFrame = gFrameClock.CurrentFrameTime;
    // The frame clock is set back one second just for the Fade call, so the fade counts as started
    // a second ago. Halfway through a two-second fade from 1 to 0 the intensity is 0.5.
    gFrameClock.CurrentFrameTime = CGameTime::FromTicks(now.GetTicks() - CGameTime::TicksFromSeconds(1.0));
    fading->Fade(2.0f, 0.0f);
    gFrameClock.CurrentFrameTime = savedFrame;
    // Fade put the light on the update list by itself; the test did not add it.
    ASSERT_TRUE(manager.IsOnUpdateList(fading));

    manager.RenderScene(12, 0);
    EXPECT_FLOAT_EQ(fading->GetIntensity(), 1.0f) << "a secondary pass leaves lights alone";
    manager.RenderScene(11, 0);
    EXPECT_NEAR(fading->GetIntensity(), 0.5f, 1e-5f);
    EXPECT_FALSE(manager.FindInVisibleList(fading->GetID()));
    EXPECT_FLOAT_EQ(still->GetCurrentColor().x, 1.0f) << "a light asking for nothing is not animated";
    gGlobalTimer.SetPauseState(0);
}
