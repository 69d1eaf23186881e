// The targetter in a running game: characters that gain or lose the player's aim and
// objects that lose the focus hear it through their script handlers, the characters'
// per-frame update runs the targetter outside the vehicle camera, and the scene render
// draws the selected object's box when the Game debug settings ask for it.
#include "../script/ScriptHostFixture.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "core/EngineGlobals.h"
#include "files/GameDebugFeel.h"
#include "files/GlobalFeel.h"
#include "game/Game.h"
#include "game/GameControl.h"
#include "game/Targetter.h"
#include "mesh/SceneCharacters.h"
#include "mesh/WeaponTemplate.h"
#include "render/WireBoxQueue.h"
#include "scene/BaseTemplate.h"
#include "scene/Camera.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "world/PhysicsWorld.h"

#include <vector>

namespace targetterscripttest
{
// Replaces the action sphere query with a hand-made list, so a test decides exactly which objects
// the targetter may consider.
class ListedPlayer : public CBaseCharacterObject
{
public:
    // Both arguments are ignored. The list is copied on each call, so a change to `listed` reaches
    // the targetter at its next fill.
    int32_t FillActionSphereList(int32_t, float) override
    {
        ActionSphereList = listed;
        return static_cast<int32_t>(ActionSphereList.size());
    }

    // Borrowed pointers: the objects hang under the scene root, and TearDown deletes them there.
    std::vector<CBaseObject*> listed;
};

// Gives the usable box a template of its own. It is a member of the fixture, so the box must let
// go of it before the box is deleted.
class UsableTemplate : public CBaseTemplate
{
public:
    UsableTemplate() : CBaseTemplate(72, "box", nullptr) {}
};
} // namespace targetterscripttest

class TargetterScriptTest : public ScriptHostFixture
{
protected:
    // The base fixture goes first because the script host, `root` and `manager` used below come
    // from it. The global settings are then swapped for the fixture's own, with the old pointers
    // kept for TearDown.
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        m_savedGlobals = gEngineGlobals.GlobalFeel;
        gEngineGlobals.GlobalFeel = &m_globals;
        m_savedDebug = gEngineGlobals.GameDebugFeel;
        gEngineGlobals.GameDebugFeel = &m_debug;
        // The identity rotation makes the view run along -z, which puts the box from UsableBox
        // straight ahead.
        if (gCurrentCamera != nullptr)
        {
            m_savedCameraRotation = gCurrentCamera->camRotation;
            gCurrentCamera->camRotation = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        }
        // The three handlers append to one global string, so a test can check which objects were
        // called, how often and in what order.
        gLua.RegisterClass("CAimed", "CBaseObject");
        Run("heard = '' "
            "function CAimed:OnTargettedByPlayer() heard = heard .. 'on ' .. self.Name .. ';' end "
            "function CAimed:OnNoLongerTargettedByPlayer() heard = heard .. 'off ' .. self.Name .. ';' end "
            "function CAimed:OnLooseFocus() heard = heard .. 'lost ' .. self.Name .. ';' end");
        m_weaponTemplate.Range = 100.0f;
        // The scene at the world's origin, so local and world places agree.
        root.SetPosition(0.0f, 0.0f, 0.0f);

        player = Add(new targetterscripttest::ListedPlayer(), "Player", 0.0f, 0.0f);
        AddToPlayerCharactersList(manager, player);
        weapon = new CWeaponObject();
        weapon->objectTemplate = &m_weaponTemplate;
        player->AddChild(weapon);
        player->SetCurrentWeapon(weapon);
        gPhysicsWorld.SetLOSProvider(
            [this](LOSData& result, const CVector3&, const CVector3& to, int32_t flags, CBaseObject*,
                   CBaseObject*, const CDynArray<void*>*)
            {
                // Lines with other flags leave the result untouched, which counts as a clear line.
                // Nothing therefore blocks the focus search here.
                if (flags != TARGETTER_LOS_FLAGS_AUTOMATIC)
                    return;
                for (CBaseObject* candidate : player->listed)
                {
                    // An automatic line ends 10 units past its candidate, so a limit of 11 accepts
                    // that candidate and rejects those farther from the line's end.
                    if ((candidate->renderMatrix.Mult(CVector3(0.0f, 0.0f, 0.0f)) - to).length() < 11.0f)
                    {
                        result.Type = 3;
                        result.Target = candidate;
                        return;
                    }
                }
            });
        // Each test starts with automatic aim and the object selection off.
        Targetter().ChangeMode(TARGETTER_MODE_AUTOMATIC, false);
    }

    void TearDown() override
    {
        // The targetter belongs to the global game and outlives the test. Assignment copies just
        // the saved fields and leaves the aim's objects and record alone, hence the Reset after
        // it.
        CTargetter fresh;
        Targetter() = fresh;
        Targetter().Reset();
        // One test switches to the vehicle camera, in which the player's frame update skips the
        // targetter.
        gGame.GetControl()->SetCameraMode(CAMERA_MODE_FREE);
        gPhysicsWorld.SetLOSProvider(nullptr);
        // The templates are fixture members that the objects merely point to, so those pointers
        // are cleared before the objects are deleted.
        weapon->objectTemplate = nullptr;
        for (CBaseObject* object : m_templated)
            object->objectTemplate = nullptr;
        // Each child is unlinked before its deletion, so reading `objfirst` again gives the next
        // one and the loop ends at null.
        while (CBaseObject* child = root.objfirst)
        {
            root.RemoveChild(child);
            delete child;
        }
        ClearQueuedWireBoxes();
        if (gCurrentCamera != nullptr)
            gCurrentCamera->camRotation = m_savedCameraRotation;
        gEngineGlobals.GameDebugFeel = m_savedDebug;
        gEngineGlobals.GlobalFeel = m_savedGlobals;
        ScriptHostFixture::TearDown();
    }

    // The same instance that the frame update and the scene render use, so state set here is what
    // they see.
    static CTargetter& Targetter() { return gGame.GetControl()->GetTargetter(); }

    // Puts the object under the root, which hands its deletion to TearDown. The name is what the
    // handlers write as `self.Name`, and the class name ties the object to those handlers.
    template <typename T> T* Add(T* object, const char* name, float x, float z)
    {
        root.AddChild(object);
        object->Rename(name);
        CTextProperty::AssignText(object->LUA_class, "CAimed");
        object->SetPosition(x, 0.0f, z);
        return object;
    }

    // Positive z is ahead of the player for the automatic search, so an enemy at 50 can be aimed
    // at with the weapon range of 100.
    CBaseCharacterObject* Enemy(const char* name, float z)
    {
        CBaseCharacterObject* enemy = Add(new CBaseCharacterObject(), name, 0.0f, z);
        player->listed.push_back(enemy);
        return enemy;
    }

    // Stands at z -10, ahead of the camera but behind the player's aim, so it can take the focus
    // without becoming the target.
    CBaseObject* UsableBox(const char* name)
    {
        CBaseObject* box = Add(new CBaseObject(), name, 0.0f, -10.0f);
        box->objectTemplate = &m_boxTemplate;
        box->SetUsable(true);
        m_templated.push_back(box);
        player->listed.push_back(box);
        return box;
    }

    targetterscripttest::ListedPlayer* player = nullptr;
    CWeaponObject* weapon = nullptr;
    CGlobalFeel m_globals;
    CGameDebugFeel m_debug;
    CWeaponTemplate m_weaponTemplate;
    targetterscripttest::UsableTemplate m_boxTemplate;
    // Objects that point to a template inside this fixture; TearDown clears each pointer.
    std::vector<CBaseObject*> m_templated;

private:
    CGlobalFeel* m_savedGlobals = nullptr;
    CGameDebugFeel* m_savedDebug = nullptr;
    Vector m_savedCameraRotation;
};

TEST_F(TargetterScriptTest, AimedCharactersAndLostFocusHearTheirHandlers)
{
    CBaseCharacterObject* first = Enemy("First", 50.0f);
    Targetter().Update();
    EXPECT_EQ(GlobalText("heard"), "on First;");
    Targetter().Update();
    EXPECT_EQ(GlobalText("heard"), "on First;") << "an unchanged target hears nothing";

    player->listed.clear();
    Enemy("Second", 30.0f);
    first->targetingExcluded = 1;
    Targetter().Update();
    // The old target hears its loss before the new one hears its gain, and the string's order
    // proves it.
    EXPECT_EQ(GlobalText("heard"), "on First;off First;on Second;");

    Run("heard = ''");
    player->listed.clear();
    UsableBox("Box");
    // The mode stays automatic, but the selection flag goes from false to true. That difference
    // alone is enough to drop the state, so Second gets no "off" call.
    Targetter().ChangeMode(TARGETTER_MODE_AUTOMATIC, true);
    EXPECT_EQ(GlobalText("heard"), "") << "the mode change forgets the target quietly";
    Targetter().Update();
    ASSERT_NE(Targetter().GetSelectedObject(), nullptr);
    EXPECT_EQ(GlobalText("heard"), "");
    // Here the mode itself changes while a box has the focus. Unlike a forgotten target, a dropped
    // selection does call its handler.
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, true);
    EXPECT_EQ(GlobalText("heard"), "lost Box;");
    EXPECT_EQ(Targetter().GetSelectedObject(), nullptr);

    Targetter().Update();
    ASSERT_NE(Targetter().GetSelectedObject(), nullptr);
    // Set directly instead of through ChangeMode, so nothing happens until the next Update finds
    // the selection switched off and releases the box.
    Targetter().ObjectSelection = false;
    Targetter().Update();
    EXPECT_EQ(GlobalText("heard"), "lost Box;lost Box;");
    // With nothing selected any more, a further update must not call the handler again.
    Targetter().Update();
    EXPECT_EQ(GlobalText("heard"), "lost Box;lost Box;");
}

// The object manager's frame runs every character's update; the player's runs the
// targetter unless the camera follows a vehicle, and a dead player's does not.
TEST_F(TargetterScriptTest, ThePlayersFrameUpdateRunsTheTargetterOutsideTheVehicleCamera)
{
    AddToCharactersList(manager, player);
    manager.AddToUpdateList(player);
    CBaseCharacterObject* enemy = Enemy("Enemy", 50.0f);
    AddToCharactersList(manager, enemy);

    gGame.GetControl()->SetCameraMode(CAMERA_MODE_VEHICLE);
    manager.GameUpdate(gFrameClock.CurrentFrameTime);
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);

    gGame.GetControl()->SetCameraMode(CAMERA_MODE_FREE);
    // The camera is free again, so the player's death is the one thing left that can stop the
    // targetter.
    player->Dead = 1;
    manager.GameUpdate(gFrameClock.CurrentFrameTime);
    EXPECT_EQ(Targetter().GetTargettedObject(), nullptr);

    player->Dead = 0;
    // The same scene now yields the target, which shows that the two empty results before came
    // from the camera and the death, not from the setup.
    manager.GameUpdate(gFrameClock.CurrentFrameTime);
    EXPECT_EQ(Targetter().GetTargettedObject(), enemy);
    EXPECT_EQ(GlobalText("heard"), "on Enemy;");
}

TEST_F(TargetterScriptTest, TheSceneRenderDrawsTheSelectedBoxWhenAsked)
{
    UsableBox("Box");
    Targetter().ChangeMode(TARGETTER_MODE_MANUAL, true);
    Targetter().Update();
    ASSERT_NE(Targetter().GetSelectedObject(), nullptr);
    // Counts by colour and material flag, so other boxes queued during the render do not disturb
    // the result.
    const auto greenBoxes = []
    {
        int32_t count = 0;
        for (const WireBoxRecord& box : GetQueuedWireBoxes())
            count += box.colour == 0xFF00FF00u && box.materialFlag == 2.0f ? 1 : 0;
        return count;
    };
    // The loop value is both the setting and the expected count: 0 gives no green box, 1 gives
    // one.
    for (int32_t on : {0, 1})
    {
        m_debug.Display_Selected_object = on;
        // Emptied on each pass, or the count would include boxes from an earlier render.
        ClearQueuedWireBoxes();
        manager.RenderScene(12, 0);
        EXPECT_EQ(greenBoxes(), on) << on;
    }
}
