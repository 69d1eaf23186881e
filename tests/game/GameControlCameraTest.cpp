// The player control's camera side: mode selection and transitions, the effects, the
// third-person camera with its settings, rotation rules, control path, rays and spring,
// and the saved "GAME" block.
#include "game/GameControl.h"

#include "characters/BaseCharacterObject.h"
#include "files/ChunkSaver.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "mesh/SceneCharacters.h"
#include "movement/MovementController.h"
#include "movement/VehicleObject.h"
#include "render/RenderApi.h"
#include "scene/FrameClock.h"
#include "scene/LOSData.h"
#include "scene/PhysicsDoll.h"
#include "ski/SkiCamera.h"
#include "ski/SkiCamera2.h"
#include "world/PhysicsWorld.h"

#include "script/BindingTestState.h"
#include "tests/script/ScriptHostFixture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks the camera side of CGameControl by setting a mode or a settings record, moving a
// hand-driven frame clock and reading the position, rotation and effects that come out. The main
// fixture builds a small scene with a current camera, one player in the character list and a
// script class that counts camera requests. Time moves through AdvanceTime, and a following
// UpdateCamera, UpdatePlayerCamera or base point query makes the control act on it. Later fixtures
// save and load the control through in-memory chunk files and call it from Lua. The last test runs
// the ski follow camera through whole frames.
float Distance(const CVector3& a, const CVector3& b)
{
    const CVector3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// One chunk of a written chunk file: its tag and payload size.
struct ChunkInfo
{
    std::string tag;
    int32_t size;
    // Offset of the first payload byte in the file, just past the 8-byte header of tag and size.
    size_t payload;
};

// Lists the chunks that lie side by side in [start, end) without going into nested ones. A chunk
// at 0 with size 4 has its payload at 8, and the next header is read at 12. Fewer than 8 remaining
// bytes end the walk. The stored sizes are used as they are, so the input must be a well-formed
// chunk file.
std::vector<ChunkInfo> ChildChunks(const std::vector<uint8_t>& bytes, size_t start, size_t end)
{
    std::vector<ChunkInfo> chunks;
    size_t at = start;
    while (at + 8 <= end)
    {
        ChunkInfo info;
        info.tag.assign(reinterpret_cast<const char*>(&bytes[at]), 4);
        // Copied instead of read through a pointer, because a chunk can start at an offset that is
        // not aligned for an int32_t.
        std::memcpy(&info.size, &bytes[at + 4], 4);
        info.payload = at + 8;
        chunks.push_back(info);
        at += 8 + static_cast<size_t>(info.size);
    }
    return chunks;
}
} // namespace

class GameControlCameraTest : public ScriptHostFixture
{
protected:
    void SetUp() override
    {
        ScriptHostFixture::SetUp();
        rCreateMatrixStacks();
        // World placements are the positions the tests give.
        root.Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
        root.locationMatrix = root.renderMatrix = Matrix::IDENTITY;
        root.inverseLocationMatrix = root.inverseRenderMatrix = Matrix::IDENTITY;
        m_savedTime = gFrameClock.CurrentFrameTime;
        m_savedElapsed = gFrameClock.CurrentFrameElapsedTime;
        // The clock starts at a fixed 100 s and moves on only when a test says so, which makes
        // half-way values of eases and blends exact enough to compare.
        gFrameClock.CurrentFrameTime = CGameTime(100.0);
        gFrameClock.CurrentFrameElapsedTime = 0.02f;
        SetCurrentCamera(std::make_unique<TPPGameCamera>(640, 480));
        // The cast holds because the line above installed this very type. The pointer is borrowed:
        // DeleteCurrentCamera in TearDown ends the object's life.
        camera = static_cast<TPPGameCamera*>(gCurrentCamera);
        camera->camPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);

        gLua.RegisterClass("CPlayerProbe", "CBaseObject");
        // The handler records its calls in Lua globals, so a test can read how often the control
        // asked for a camera and which controller name it passed.
        Run("requests = 0 lastRequest = '' "
            "function CPlayerProbe:RequestCamera(name) requests = requests + 1 lastRequest = name end");
        player = new CBaseCharacterObject();
        player->SetID(7);
        std::snprintf(player->Name, sizeof(player->Name), "%s", "Hero");
        // Ties the player to the probe class, so that a RequestCamera call on it reaches the
        // counting handler.
        CTextProperty::AssignText(player->LUA_class, "CPlayerProbe");
        player->belongsTo = &root;
        // Appends the player to the root's child list. The old tail is read here and on the next
        // line, so objlast may be overwritten only after both.
        player->prev = root.objlast;
        (root.objlast ? root.objlast->next : root.objfirst) = player;
        root.objlast = player;
        player->SetPosition(0.0f, 0.0f, 0.0f);
        player->physicsDoll = new CPhysicsDoll(nullptr);
        controller.id = MM_WALK;
        controller.name = "walk";
        player->CurrentMovementController = &controller;
        AddToPlayerCharactersList(manager, player);

        control = std::make_unique<CGameControl>();
    }

    void TearDown() override
    {
        // Providers set by the tests capture locals of the test body by reference. Those are gone
        // by now, so the provider must go before anything can cast another ray.
        gPhysicsWorld.SetLOSProvider(nullptr);
        control.reset();
        // Does nothing when the test, or a script it ran, has already deleted the player.
        DeletePlayer();
        DeleteCurrentCamera();
        gFrameClock.CurrentFrameTime = m_savedTime;
        gFrameClock.CurrentFrameElapsedTime = m_savedElapsed;
        ScriptHostFixture::TearDown();
    }

    // Moves the clock and sets the frame's length to the same amount. Eases and blends are checked
    // against the moved time, the spring's sub-steps against the frame length, so both have to
    // change together. A step of 0 gives a frame in which no time passes.
    void AdvanceTime(float seconds)
    {
        gFrameClock.CurrentFrameTime = gFrameClock.CurrentFrameTime + seconds;
        gFrameClock.CurrentFrameElapsedTime = seconds;
    }

    // Installed at once (the first settings after the reset never blend).
    CCameraSettings InstallSettings(int32_t id)
    {
        // Starts from the control's own target record, so fields not set here keep the values it
        // already has. The record is returned for tests that want to alter it, and they must
        // change its ID before submitting it again, since an equal ID is refused.
        CCameraSettings settings = control->GetTargetSettings();
        settings.ID = id;
        settings.EnableCameraCollisions = true;
        settings.MaxBlendDistance = 20.0f;
        settings.MinBlendDistance = 10.0f;
        EXPECT_TRUE(control->UseNewSettings(settings));
        return settings;
    }

    int Requests() { return std::stoi(GlobalText("requests")); }

    // Takes the player off the character list and out of the scene before deleting it, so neither
    // keeps a dead pointer. Setting player to null makes a second call harmless and lets a test
    // see that the deletion happened.
    void DeletePlayer()
    {
        if (player == nullptr)
            return;
        RemoveFromPlayerCharactersList(manager, player);
        Unlink(player);
        delete player;
        player = nullptr;
    }

    TPPGameCamera* camera = nullptr;
    CBaseCharacterObject* player = nullptr;
    CMovementController controller;
    std::unique_ptr<CGameControl> control;

private:
    CGameTime m_savedTime;
    float m_savedElapsed = 0.0f;
};

// ---- Modes and transitions ----------------------------------------------------------------

TEST_F(GameControlCameraTest, ApplyCameraWithATimeTurnsModesIntoTheirTransitions)
{
    // Modes 0, 1, 2, 3 and 15 have a transition mode of their own and change to it. Modes 10, 13
    // and 14 have none and stay, yet the duration is stored for them too.
    const struct
    {
        int32_t mode;
        int32_t expected;
    } cases[] = {{0, 6}, {1, 7}, {2, 4}, {3, 5}, {15, 8}, {10, 10}, {14, 14}, {13, 13}};
    for (const auto& c : cases)
    {
        // Set again for every row, because ApplyCamera may have replaced the mode of the row
        // before.
        control->SetCameraMode(c.mode);
        control->ApplyCamera(1.5f, 2);
        EXPECT_EQ(control->GetCameraMode(), c.expected) << "mode " << c.mode;
        EXPECT_FLOAT_EQ(control->GetTransitionDuration(), 1.5f) << "mode " << c.mode;
    }
}

TEST_F(GameControlCameraTest, LinkedCameraAppliesAtOnceOrBlendsWithTheSineEase)
{
    // The test takes ownership from the unique_ptr here, so it has to unlink and delete the object
    // itself at the end.
    CBaseObject* object = MakeObject(20, "Crane").release();
    object->SetPosition(100.0f, 0.0f, 0.0f);
    // The camera place is given relative to the object: offset (0, 0, 10) on an object at (100, 0,
    // 0) comes out as (100, 0, 10).
    control->UseLinkedCamera(object, Vector(0.0f, 0.0f, 10.0f, 1.0f), Vector(0.0f, 0.0f, 0.0f, 1.0f), 5.0f,
                             60.0f);
    EXPECT_EQ(control->GetCameraMode(), 3);
    // A time of 0 skips the transition, so the position and zoom are in place without any
    // UpdateCamera.
    control->ApplyCamera(0.0f, 1);
    EXPECT_NEAR(Distance(control->GetCameraPosition(), CVector3(100.0f, 0.0f, 10.0f)), 0.0f, 1e-4f)
        << control->GetCameraPosition().x;
    EXPECT_FLOAT_EQ(control->GetCameraZoom(), 5.0f);
    EXPECT_EQ(camera->rotationSource, 2);

    // From a camera at the origin, over two seconds.
    camera->camPosition = Vector(0.0f, 0.0f, 10.0f, 1.0f);
    camera->rotationSource = 2;
    // With a time of two seconds mode 3 changes to its transition mode 5, and the updates below
    // carry the camera from x 0 to x 100.
    control->ApplyCamera(2.0f, 4);
    EXPECT_EQ(control->GetCameraMode(), 5);
    AdvanceTime(1.0f);
    control->UpdateCamera();
    EXPECT_EQ(control->GetCameraMode(), 5);
    EXPECT_NEAR(control->GetCameraPosition().x, 50.0f, 1e-3f); // sine ease at one half
    AdvanceTime(0.5f);
    control->UpdateCamera();
    // The ease is (sin((p - 0.5) * pi) + 1) / 2 for the elapsed share p. At 1.5 of 2 seconds p is
    // 0.75, which gives about 0.854 and so x near 85.4.
    EXPECT_NEAR(control->GetCameraPosition().x, 100.0f * (std::sin(0.25f * kPi) + 1.0f) / 2.0f, 1e-2f);
    AdvanceTime(0.5f);
    control->UpdateCamera();
    // Once the full time has passed, the transition mode gives way to the mode it leads to.
    EXPECT_EQ(control->GetCameraMode(), 3);
    EXPECT_NEAR(control->GetCameraPosition().x, 100.0f, 1e-3f);
    Unlink(object);
    delete object;
}

TEST_F(GameControlCameraTest, BackShockAndQuakeFollowTheirTimes)
{
    // Split 0 starts at full amplitude.
    control->SetCameraMode(1);
    // Starts now, lasts one second and has amplitude 8. The last argument is the split.
    control->StartBackShockEffect(gFrameClock.CurrentFrameTime, 1.0f, 8.0f, 0.0f);
    control->UpdateCamera();
    EXPECT_FLOAT_EQ(camera->extraDistance, 8.0f);
    AdvanceTime(0.5f);
    control->UpdateCamera();
    // The amplitude falls as 1 - sin(p * pi / 2). Half-way that is 1 - 0.707, leaving about 2.34
    // of the 8 units.
    EXPECT_NEAR(camera->extraDistance, 8.0f * (1.0f - std::sin(0.25f * kPi)), 1e-4f);

    // A later back-shock waits while a quake goes on.
    control->StopBackShockEffect();
    // Stopping must also take back the distance already added to the camera, since no update runs
    // in between.
    EXPECT_FLOAT_EQ(camera->extraDistance, 0.0f);
    // This one is due only in five seconds but counts as active from the call on, which is what
    // the check during the quake relies on.
    control->StartBackShockEffect(gFrameClock.CurrentFrameTime + 5.0f, 1.0f, 8.0f, 0.5f);
    control->StartQuakeEffect(gFrameClock.CurrentFrameTime, 1.0f, 1.0f, 1.0f, 0.3f, 0.3f);
    EXPECT_EQ(camera->offCentre, 1);
    AdvanceTime(0.25f);
    control->UpdateCamera();
    EXPECT_FLOAT_EQ(camera->extraDistance, 0.0f);
    EXPECT_TRUE(control->IsBackShockActive());
    EXPECT_NE(camera->offCentreShiftX, 0.0f);
    // Brings the quake to 1.25 s, past its length of one second, so this update has to end it and
    // centre the camera again.
    AdvanceTime(1.0f);
    control->UpdateCamera();
    EXPECT_FALSE(control->IsQuakeActive());
    EXPECT_EQ(camera->offCentre, 0);
}

TEST_F(GameControlCameraTest, SpringSimpleAndScreenshotModes)
{
    CBaseObject* target = MakeObject(21, "Car").release();
    // A distance of 3 comes out as 5, the lower bound. The save tests use 12, which is kept.
    control->UseSpringCamera(target, 3.0f, 2.0f, 10.0f);
    EXPECT_EQ(control->GetCameraMode(), 12);
    EXPECT_FLOAT_EQ(control->GetSpringCameraDistance(), 5.0f);
    // Without a target the call is ignored. Otherwise the distance would now read 30.
    control->UseSpringCamera(nullptr, 30.0f, 2.0f, 10.0f);
    EXPECT_FLOAT_EQ(control->GetSpringCameraDistance(), 5.0f);
    // The control holds a plain pointer to the target, so the object has to be forgotten before it
    // is deleted. In spring mode this also sends the camera back to mode 0.
    control->ForgetCameraObject(target);
    EXPECT_EQ(control->GetSpringCameraTarget(), nullptr);
    EXPECT_EQ(control->GetCameraMode(), 0);

    control->UseSimpleCamera(CVector3(10.0f, 0.0f, 0.0f), CVector3(10.0f, 0.0f, -10.0f), 90.0f, 15.0f);
    EXPECT_EQ(control->GetCameraMode(), 13);
    control->UpdateCamera();
    EXPECT_EQ(camera->rotationSource, 0);
    EXPECT_NEAR(Distance(control->GetCameraPosition(), CVector3(10.0f, 0.0f, 0.0f)), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(control->GetCameraRotation().z, 15.0f);
    EXPECT_FLOAT_EQ(camera->camZoom, 0.01f);
    // Field of view is given in degrees and held by the camera in radians, so 90 becomes pi / 2.
    EXPECT_NEAR(camera->camFOV, kPi / 2.0f, 1e-5f);

    // A name no template camera holds answers false and leaves the mode.
    EXPECT_FALSE(control->UseAssociatedCamera(target, "nope"));
    EXPECT_EQ(control->GetCameraMode(), 13);

    // A step larger than the remaining distance stops at 0 and does not turn negative.
    control->AddCameraLenghtDistance(-80.0f);
    EXPECT_FLOAT_EQ(control->GetScreenShotDistance(), 0.0f);
    Unlink(target);
    delete target;
}

TEST_F(GameControlCameraTest, FieldOfViewAnswersDegreesInEveryMode)
{
    control->SetCameraFOV(75.0f);
    EXPECT_FLOAT_EQ(control->GetCameraFOV(), 75.0f);
    control->SetFPSCameraParams(40.0f, 70.0f, 10.0f, 0.2f);
    // The first two parameters above bound the first-person view to 40 to 70 degrees, so a request
    // for 90 gives 70.
    control->UseFPSCamera(90.0f);
    EXPECT_EQ(control->GetCameraMode(), 15);
    EXPECT_FLOAT_EQ(control->GetCameraFOV(), 70.0f);
    // The transition target is held in radians, unlike the getter above: 70 degrees is about
    // 1.222.
    EXPECT_NEAR(control->GetTransitionTargetFOV(), 70.0f * kPi / 180.0f, 1e-5f);
    control->SetCameraMode(10);
    EXPECT_FLOAT_EQ(control->GetCameraFOV(), 0.0f);
    // The 75 set at the start is still there, because the first-person view keeps its angle in a
    // place of its own.
    control->SetCameraMode(2);
    EXPECT_FLOAT_EQ(control->GetCameraFOV(), 75.0f);
}

TEST_F(GameControlCameraTest, FreeCameraKeepsTheCameraAndTargetsThePlayerView)
{
    InstallSettings(1);
    camera->camPosition = Vector(5.0f, 6.0f, 7.0f, 1.0f);
    camera->camRotation = Vector(10.0f, 20.0f, 0.0f, 1.0f);
    control->UseFreeCamera(CVector3(900.0f, 0.0f, 0.0f), 3.0f);
    EXPECT_EQ(control->GetCameraMode(), 0);
    // Free mode begins where the camera already stands, so neither the position nor the yaw of 20
    // may jump.
    EXPECT_NEAR(Distance(control->GetCameraPosition(), CVector3(5.0f, 6.0f, 7.0f)), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(control->GetCameraRotation().y, 20.0f);
    EXPECT_EQ(camera->rotationSource, 2);
    EXPECT_FLOAT_EQ(control->GetTransitionTargetZoom(), 0.0f);
    // The target is the eye point of the player view, behind the player and not at 900.
    EXPECT_LT(std::fabs(control->GetTransitionTargetPosition().x), 100.0f);
}

// ---- Third-person camera ----------------------------------------------------------------

// "RequestCamera" may delete the player or give it another controller: the step ends there
// and the next frame asks again, instead of reading the player or its old controller.
TEST_F(GameControlCameraTest, ACameraRequestThatDeletesThePlayerOrSwitchesItsControllerEndsTheStep)
{
    // Lua takes a plain function pointer, so the lambdas cannot capture anything and reach the
    // fixture and the second controller through statics.
    static decltype(this) fixture = nullptr;
    static CMovementController other;
    fixture = this;
    // The id equals that of the first controller, so comparing ids alone would miss the switch.
    other.id = MM_WALK;
    other.name = "other";
    lua_register(gLua.GetState(), "deletePlayer",
                 [](lua_State*) -> int
                 {
                     fixture->DeletePlayer();
                     return 0;
                 });
    lua_register(gLua.GetState(), "switchController",
                 [](lua_State*) -> int
                 {
                     fixture->player->CurrentMovementController = &other;
                     return 0;
                 });
    struct Case
    {
        const char* handler;
        bool playerKept;
    };
    // The row that deletes the player has to come last, because there is nobody left to request a
    // camera for afterwards.
    const Case cases[] = {
        {"function CPlayerProbe:RequestCamera(name) requests = requests + 1 switchController() end", true},
        {"function CPlayerProbe:RequestCamera(name) requests = requests + 1 deletePlayer() end", false},
    };
    for (const Case& c : cases)
    {
        Run(c.handler);
        const CVector3 before(camera->camPosition.x, camera->camPosition.y, camera->camPosition.z);
        // No settings have been accepted yet, so this update sends a request. Its handler runs in
        // the middle of the step and changes the player under it.
        control->UpdatePlayerCamera();
        EXPECT_EQ(player != nullptr, c.playerKept) << c.handler;
        const CVector3 after(camera->camPosition.x, camera->camPosition.y, camera->camPosition.z);
        // Compared with exactly 0, since a step that ends at the request must not move the camera
        // at all.
        EXPECT_EQ(Distance(before, after), 0.0f) << c.handler << ": the step ended at the request";
    }
    EXPECT_EQ(Requests(), 2);
    // The static would otherwise go on pointing at a fixture that is destroyed after the test.
    fixture = nullptr;
}

TEST_F(GameControlCameraTest, RequestCameraGoesOutUntilTheFirstSettingsApplyAtOnce)
{
    // While no settings have been accepted, an update asks the player's script for a camera and
    // passes the name of the movement controller. Two updates therefore make two requests.
    control->UpdatePlayerCamera();
    control->UpdatePlayerCamera();
    EXPECT_EQ(Requests(), 2);
    EXPECT_EQ(GlobalText("lastRequest"), "walk");

    CCameraSettings settings = control->GetTargetSettings();
    settings.ID = 1;
    // Has no effect on this first record, which applies at once although it asks for a five-second
    // change.
    settings.ChangeCameraTime = 5.0f;
    settings.CameraDistance = 55.0f;
    EXPECT_TRUE(control->UseNewSettings(settings));
    EXPECT_FLOAT_EQ(control->GetActualSettings().CameraDistance, 55.0f);
    EXPECT_FALSE(control->IsSettingsBlending());
    control->UpdatePlayerCamera();
    EXPECT_EQ(Requests(), 2);

    // An equal ID is refused with the cancel line and changes nothing.
    console.TakeLines();
    settings.CameraDistance = 10.0f;
    // The decision rests on the ID alone. The distance differs here, yet the record is refused and
    // 55 stays.
    EXPECT_FALSE(control->UseNewSettings(settings));
    EXPECT_FLOAT_EQ(control->GetTargetSettings().CameraDistance, 55.0f);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(
        ScriptConsole::Count(lines, "UseNewSettings canceled. CameraSettingsActual.ID=1, settings.ID=1"), 1);

    // A later record blends over its change time.
    settings.ID = 2;
    settings.CameraDistance = 75.0f;
    EXPECT_TRUE(control->UseNewSettings(settings));
    EXPECT_TRUE(control->IsSettingsBlending());
    AdvanceTime(2.5f);
    control->UpdatePlayerCamera();
    // 2.5 of 5 seconds is half the blend: 55 + (75 - 55) * 0.5 = 65.
    EXPECT_NEAR(control->GetActualSettings().CameraDistance, 65.0f, 1e-3f);
    AdvanceTime(2.5f);
    control->UpdatePlayerCamera();
    EXPECT_FLOAT_EQ(control->GetActualSettings().CameraDistance, 75.0f);
    EXPECT_FALSE(control->IsSettingsBlending());
}

TEST_F(GameControlCameraTest, YawStaysBehindThePlayerUnlessTheLimitIsBlocked)
{
    player->SetRotation(0.0f, 30.0f, 0.0f);
    CCameraSettings settings = InstallSettings(1);
    control->AddKeyCameraRotation(0.0f, 40.0f);
    control->UpdatePlayerCamera();
    // Behind the player means its yaw plus 180, so 30 gives 210. The 40 degrees of key rotation
    // have no effect under these settings.
    EXPECT_NEAR(control->GetCameraRotation().y, 210.0f, 1e-3f);

    settings.ID = 2;
    settings.BlockRotationLimit = true;
    settings.YRotationRange = 1.0f; // the back-half rule off
    control->UseNewSettings(settings);
    // Drops the 40 degrees entered before, so that just the next 40 count and the result is 210 +
    // 40 = 250.
    control->ClearFrameInput();
    control->AddKeyCameraRotation(0.0f, 40.0f);
    control->UpdatePlayerCamera();
    EXPECT_NEAR(control->GetCameraRotation().y, 250.0f, 1e-3f);
}

TEST_F(GameControlCameraTest, SpringTakesHundredthSecondSubSteps)
{
    InstallSettings(1);
    // The frame is cut into steps of 0.01 s with the remainder as one more: 0.035 gives three
    // whole steps and a rest, so 4. A frame shorter than one step still takes one, and a frame of
    // length 0 takes none.
    const struct
    {
        float frame;
        int32_t steps;
    } cases[] = {{0.035f, 4}, {0.01f, 1}, {0.005f, 1}, {0.0f, 0}, {0.1f, 10}};
    for (const auto& c : cases)
    {
        AdvanceTime(c.frame);
        control->UpdatePlayerCamera();
        EXPECT_EQ(control->GetSpringSubSteps(), c.steps) << c.frame;
    }
}

TEST_F(GameControlCameraTest, TimedRotationTurnsOnlyTheYaw)
{
    InstallSettings(1);
    player->SetRotation(0.0f, 0.0f, 0.0f);
    // Lets the yaw settle behind the player first, so that the turn starts from a known place.
    control->UpdatePlayerCamera();
    const CVector3 before = control->GetCameraRotation();
    control->SetTargetCameraRotation(CVector3(40.0f, 100.0f, 7.0f), 2.0f);
    EXPECT_TRUE(control->IsTimedRotationRunning());
    AdvanceTime(1.0f);
    control->UpdatePlayerCamera();
    // With the player at yaw 0 the camera starts at 180, so half of the two seconds gives 180 +
    // (100 - 180) * 0.5 = 140. The 40 and 7 passed for the other axes are ignored.
    EXPECT_NEAR(control->GetCameraRotation().y, before.y + (100.0f - before.y) * 0.5f, 1e-3f);
    EXPECT_NEAR(control->GetCameraRotation().x, before.x, 1e-3f);
    EXPECT_NEAR(control->GetCameraRotation().z, before.z, 1e-3f);
    AdvanceTime(1.0f);
    control->UpdatePlayerCamera();
    EXPECT_NEAR(control->GetCameraRotation().y, 100.0f, 1e-3f);
    EXPECT_FALSE(control->IsTimedRotationRunning());
}

TEST_F(GameControlCameraTest, ControlPathMovesTheBasePoint)
{
    // Read before any node exists, so it is the resting point from which a path starts.
    const CVector3 start = control->GetCameraBasePoint();
    // A node of zero duration never completes: the base point stays on its target.
    const CVector3 a(50.0f, 0.0f, 0.0f);
    control->AddControlPathNode(1, 0.0f, a);
    for (int i = 0; i < 3; ++i)
    {
        AdvanceTime(1.0f);
        EXPECT_NEAR(Distance(control->GetCameraBasePoint(), a), 0.0f, 1e-4f);
    }
    EXPECT_EQ(control->GetControlPath().GetNodeCount(), 1);

    // Two one-second nodes reach the first target, then move on from it.
    control->ResetControlState();
    const CVector3 b(0.0f, 0.0f, 80.0f);
    control->AddControlPathNode(1, 1.0f, a);
    control->AddControlPathNode(1, 1.0f, b);
    // A node of type 7 is not accepted, so the count stays at two.
    control->AddControlPathNode(7, 1.0f, b);
    EXPECT_EQ(control->GetControlPath().GetNodeCount(), 2);
    EXPECT_NEAR(Distance(control->GetCameraBasePoint(), start), 0.0f, 1e-4f);
    AdvanceTime(1.0f);
    // The first node has run its full second and the point is on its target, but the node itself
    // goes only at the next query.
    EXPECT_NEAR(Distance(control->GetCameraBasePoint(), a), 0.0f, 1e-3f);
    // The first node ends on the first frame past its second; the next starts from there.
    AdvanceTime(0.5f);
    EXPECT_NEAR(Distance(control->GetCameraBasePoint(), a), 0.0f, 1e-3f);
    EXPECT_EQ(control->GetControlPath().GetNodeCount(), 1);
    AdvanceTime(0.25f);
    // A quarter of a second after the first node went, the point still rests on a, and the query
    // after this one finds it moving. The queries themselves carry the path along, so the base
    // point has to be read frame by frame as the clock moves.
    EXPECT_NEAR(Distance(control->GetCameraBasePoint(), a), 0.0f, 1e-3f);
    AdvanceTime(0.5f);
    const CVector3 moving = control->GetCameraBasePoint();
    // Checks bounds instead of an exact place: the point has left a and is nearer to b than a is,
    // which is about 94.3 units away.
    EXPECT_GT(Distance(moving, a), 1.0f);
    EXPECT_LT(Distance(moving, b), Distance(a, b));
}

TEST_F(GameControlCameraTest, FindVisiblePointStopsAtDepthFive)
{
    int rays = 0;
    // Reports every ray as blocked, so the search never finds a clear view and runs to its depth
    // limit.
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3&, const CVector3& to, int32_t, CBaseObject*, CBaseObject*,
            const CDynArray<void*>*)
        {
            ++rays;
            result.Type = 1;
            result.Point = to;
        });
    const CVector3 found = control->FindVisiblePoint(CVector3(0.0f, 0.0f, 0.0f), CVector3(64.0f, 0.0f, 0.0f),
                                                     CVector3(0.0f, 5.0f, 0.0f));
    EXPECT_EQ(rays, 5);
    // The distance is halved after a blocked ray: 64, 32, 16, 8, 4 and then 2 after the fifth,
    // where the search gives up.
    EXPECT_NEAR(found.x, 2.0f, 1e-5f);

    // Nothing in the way: the far end.
    gPhysicsWorld.SetLOSProvider(nullptr);
    // The first ray is already clear, so the point is not moved at all.
    const CVector3 clear = control->FindVisiblePoint(CVector3(0.0f, 0.0f, 0.0f), CVector3(64.0f, 0.0f, 0.0f),
                                                     CVector3(0.0f, 5.0f, 0.0f));
    EXPECT_NEAR(clear.x, 64.0f, 1e-5f);
}

TEST_F(GameControlCameraTest, RaysShortenTheDistance)
{
    CCameraSettings settings = InstallSettings(1);
    settings.ID = 2;
    settings.ToPlayerDistance = 5.0f;
    control->UseNewSettings(settings);
    // Run without a provider to learn the unobstructed distance. It must exceed 20 so that the hit
    // at 15 below really shortens it.
    control->UpdatePlayerCamera();
    const float free = control->GetCurrentDistance();
    ASSERT_GT(free, 20.0f);

    // The central ray (the first of the frame) hits 15 units out; the others are clear.
    int rays = 0;
    CVector3 lookAt(0.0f, 0.0f, 0.0f);
    gPhysicsWorld.SetLOSProvider(
        [&](LOSData& result, const CVector3& from, const CVector3& to, int32_t flags, CBaseObject* a,
            CBaseObject*, const CDynArray<void*>* ignore)
        {
            EXPECT_EQ(flags, 25);
            EXPECT_EQ(a, player);
            EXPECT_NE(ignore, nullptr);
            // Leaving the result untouched reports a clear ray. The counter covers the whole test,
            // so one ray alone is ever blocked.
            if (rays++ != 0)
                return;
            // The rays start at the look point, which the test keeps to measure the final camera
            // place from.
            lookAt = from;
            const CVector3 d = to - from;
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            result.Type = 1;
            // Scales the ray to 15 units whatever its length: a ray 60 long is multiplied by 0.25.
            result.Point = from + d * (15.0f / length);
        });
    control->UpdatePlayerCamera();
    // One update casts the central ray and four more around it.
    EXPECT_EQ(rays, 5);
    EXPECT_NEAR(control->GetCurrentDistance(), 15.0f, 1e-3f);
    // The spring may bring the camera closer than the hit, but it must not be carried beyond the
    // obstacle.
    EXPECT_LE(Distance(control->GetRotatedCameraPosition(), lookAt), 15.0f + 1e-3f);

    // Without collisions the distance before them holds, still at least ToPlayerDistance.
    settings.ID = 3;
    settings.EnableCameraCollisions = false;
    control->UseNewSettings(settings);
    control->UpdatePlayerCamera();
    EXPECT_NEAR(control->GetCurrentDistance(), free, 1e-2f);
}

TEST_F(GameControlCameraTest, EqualBlendDistancesBlendThePlayerOutFully)
{
    CCameraSettings settings = InstallSettings(1);
    settings.ID = 2;
    // With equal limits there is no span to blend over, so the result has to jump between the two
    // ends. The camera is nearer than 1000 here, which means fully blended out.
    settings.MaxBlendDistance = 1000.0f;
    settings.MinBlendDistance = 1000.0f;
    control->UseNewSettings(settings);
    control->UpdatePlayerCamera();
    EXPECT_FLOAT_EQ(player->blend[1].target, 1.0f);

    settings.ID = 3;
    // Now the camera is farther away than both limits, so the player stays fully visible.
    settings.MaxBlendDistance = 0.5f;
    settings.MinBlendDistance = 0.5f;
    control->UseNewSettings(settings);
    control->UpdatePlayerCamera();
    EXPECT_FLOAT_EQ(player->blend[1].target, 0.0f);
}

TEST_F(GameControlCameraTest, ResetCameraToPlayerPutsTheCameraBehindThePlayer)
{
    InstallSettings(1);
    player->SetRotation(0.0f, 90.0f, 0.0f);
    // Leaves mouse movement pending, so the check below can tell that the reset drops it and the
    // next update does not turn the camera away again.
    control->AddMouseCameraRotation(5.0f, 5.0f);
    control->ResetCameraToPlayer();
    // The player's yaw of 90 plus 180.
    EXPECT_FLOAT_EQ(control->GetCameraRotation().y, 270.0f);
    EXPECT_FLOAT_EQ(control->GetMouseYawStep(), 0.0f);
    EXPECT_EQ(camera->rotationSource, 1);
}

// ---- Saved state ------------------------------------------------------------------------

class GameControlSaveTest : public GameControlCameraTest
{
protected:
    // Writes the control inside a "GAME" chunk in memory. Load opens the same chunk pair around
    // the same Serialize method, which reads or writes according to the saver's mode, so both
    // directions have to agree on the order of chunks.
    std::vector<uint8_t> Save(CGameControl& from)
    {
        std::vector<uint8_t> bytes;
        ChunkSaver saver;
        EXPECT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        saver.BeginChunk("GAME");
        EXPECT_TRUE(from.Serialize(saver));
        saver.EndChunk("GAME");
        EXPECT_TRUE(saver.Close());
        return bytes;
    }

    bool Load(CGameControl& into, std::vector<uint8_t>& bytes, int32_t* fixups = nullptr)
    {
        ChunkSaver saver;
        EXPECT_TRUE(saver.OpenMemory(ChunkSaver::MODE_READ, bytes));
        saver.BeginChunk("GAME");
        // The answer of Serialize is kept while the chunk and the saver are closed, so that a
        // failed load is cleaned up in the same way as a good one.
        const bool loaded = into.Serialize(saver);
        saver.EndChunk("GAME");
        saver.Close();
        // Counted before ReleaseLoadState, which lets go of what the load has gathered.
        if (fixups)
            *fixups = saver.GetFixups().GetCount();
        saver.ReleaseLoadState();
        return loaded;
    }
};

TEST_F(GameControlSaveTest, TheGameBlockHoldsEveryChunkInOrder)
{
    std::vector<uint8_t> bytes = Save(*control);
    ASSERT_GE(bytes.size(), 8u);
    const std::vector<ChunkInfo> top = ChildChunks(bytes, 0, bytes.size());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].tag, "GAME");
    // Goes one level down, to the chunks within the payload of "GAME".
    const std::vector<ChunkInfo> chunks = ChildChunks(bytes, top[0].payload, top[0].payload + top[0].size);
    // Tags repeat: "gcon" appears with 376, 1016 and 40 bytes, and "SCDa" and "weig" twice each.
    // Position and size tell them apart, so the lists are compared in order.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"camS", 258}, {"Cmod", 4},  {"gcon", 376},  {"Lobj", 4},  {"LPos", 12}, {"LRot", 12}, {"LZom", 4},
        {"$Vel", 4},   {"$SCT", 4},  {"gcon", 1016}, {"gcon", 40}, {"SCDa", 40}, {"SCDa", 40}, {"tar1", 32},
        {"tar2", 163}, {"weig", 33}, {"weig", 33},   {"$ena", 1},  {"$pos", 12}, {"$blk", 16}};
    std::vector<std::pair<std::string, int32_t>> found;
    for (const ChunkInfo& chunk : chunks)
        found.emplace_back(chunk.tag, chunk.size);
    // The vehicle reference and the targetter's blocks are written by their own code.
    std::vector<std::pair<std::string, int32_t>> own;
    for (const auto& entry : expected)
        if (entry.first != "$Vel" && entry.first != "tar1" && entry.first != "tar2")
            own.push_back(entry);
    std::vector<std::pair<std::string, int32_t>> foundOwn;
    for (const auto& entry : found)
        if (entry.first != "$Vel" && entry.first != "tar1" && entry.first != "tar2")
            foundOwn.push_back(entry);
    EXPECT_EQ(foundOwn, own);

    // Reserved bytes of the first "gcon" block are zero.
    const ChunkInfo& block1 = chunks[2];
    // The pairs are half-open, so {0, 4} covers the bytes 0 to 3. The gaps between the pairs hold
    // stored values.
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 4},
                                                                   {29, 32},
                                                                   {64, 68},
                                                                   {69, 76},
                                                                   {101, 108},
                                                                   {136, 144},
                                                                   {148, 152},
                                                                   {232, 236},
                                                                   {244, 300},
                                                                   {320, 328},
                                                                   {333, 368}})
        for (int i = from; i < to; ++i)
            EXPECT_EQ(bytes[block1.payload + i], 0) << "offset " << i;
    // A value at its offset, little-endian: the first-person field of view at 16.
    float fov = 0.0f;
    std::memcpy(&fov, &bytes[block1.payload + 16], 4);
    EXPECT_FLOAT_EQ(fov, 60.0f);
}

TEST_F(GameControlSaveTest, ReloadingRestoresModeRecordsAndEffects)
{
    CBaseObject* target = MakeObject(22, "Boat").release();
    CBaseObject* look = MakeObject(23, "Buoy").release();
    // Record 4 applies at once, and record 5 then starts a three-second blend. The save thus
    // happens in the middle of a blend, where the start and target records differ.
    CCameraSettings settings = InstallSettings(4);
    settings.ID = 5;
    settings.ChangeCameraTime = 3.0f;
    settings.CameraDistance = 77.0f;
    control->UseNewSettings(settings);
    control->SetFPSCameraParams(30.0f, 80.0f, 5.0f, 0.5f, -45.0f, 45.0f, -60.0f, 60.0f);
    // Due two seconds after the save, so the load has to bring back an effect that is waiting as
    // well as the quake that is running.
    control->StartBackShockEffect(gFrameClock.CurrentFrameTime + 2.0f, 3.0f, 4.0f, 0.25f);
    control->StartQuakeEffect(gFrameClock.CurrentFrameTime, 9.0f, 1.0f, 2.0f, 3.0f, 4.0f);
    control->ChangeCameraFOV(45.0f);
    // Comes after the other camera calls because it sets the mode, 12, that the loaded control
    // must report.
    control->UseSpringCamera(target, 12.0f, 3.0f, 30.0f, look);
    control->AddControlPathNode(1, 5.0f, CVector3(1.0f, 2.0f, 3.0f));
    control->PlayerCameraUseSpring(0.5f, 1.0f);
    std::vector<uint8_t> bytes = Save(*control);

    CGameControl loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_EQ(loaded.GetCameraMode(), 12);
    const CCameraSettings* pairs[][2] = {{&control->GetActualSettings(), &loaded.GetActualSettings()},
                                         {&control->GetTargetSettings(), &loaded.GetTargetSettings()},
                                         {&control->GetStartSettings(), &loaded.GetStartSettings()}};
    for (const auto& pair : pairs)
    {
        uint8_t a[CCameraSettings::kStoredSize];
        uint8_t b[CCameraSettings::kStoredSize];
        // The records are compared in their stored form, which takes in the whole of what a save
        // keeps and leaves out padding in memory.
        pair[0]->ToBytes(a);
        pair[1]->ToBytes(b);
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
    }
    EXPECT_EQ(loaded.GetTargetSettings().CameraDistance, 77.0f);
    EXPECT_TRUE(loaded.IsSettingsBlending());
    EXPECT_TRUE(loaded.IsBackShockActive());
    EXPECT_TRUE(loaded.IsQuakeActive());
    EXPECT_TRUE(loaded.IsBaseSmoothingEnabled());
    EXPECT_FLOAT_EQ(loaded.GetSpringCameraDistance(), 12.0f);
    EXPECT_NEAR(loaded.GetTransitionTargetFOV(), 45.0f * kPi / 180.0f, 1e-6f);
    // Unlike the spring target, the look object does not come back from a save, so a loaded spring
    // camera has none.
    EXPECT_EQ(loaded.GetSpringLookObject(), nullptr);
    EXPECT_NEAR(Distance(loaded.GetControlPath().GetValue(), control->GetControlPath().GetValue()), 0.0f,
                1e-6f);
    // Saving the loaded control again gives the same bytes (the chunk file resolves the
    // spring target's reference after a whole savegame; here it is set by hand).
    loaded.SetSpringCameraTarget(target);
    const std::vector<uint8_t> again = Save(loaded);
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(again[i], bytes[i]) << "byte " << i;
    // Asking for 100 and getting 80 shows that the first-person limits of 30 to 80 were loaded
    // too.
    loaded.UseFPSCamera(100.0f);
    EXPECT_FLOAT_EQ(loaded.GetFPSFieldOfView(), 80.0f);
    Unlink(target);
    Unlink(look);
    delete target;
    delete look;
}

TEST_F(GameControlSaveTest, ThePlayerControlsFieldsComeBackFromTheGameBlock)
{
    // The control's own fields share the second and third "gcon" blocks with the camera's.
    control->SetPlayerFacing(33.0f);
    control->ForceObjectBlending = true;
    control->LockInput();
    control->SetMouseWheelValue(-2.0f);
    control->SetMouseSensitivityMultiplier(1.5f);
    control->SetSpecialCameraMode(true, true);
    control->SetDoubleTapDirection(8);
    control->SetVehicleView(3);
    control->LockVehicleControl(true, true, false);
    CCameraSettingsMod modification;
    modification.ActivateTime = 1.25f;
    modification.DeactivateTime = 2.5f;
    control->UseCameraModification(modification);
    std::unique_ptr<CBaseObject> target = MakeObject(22, "Boat");
    control->UseSpringCamera(target.get(), 12.0f, 3.0f, 30.0f);
    std::vector<uint8_t> bytes = Save(*control);

    CGameControl loaded;
    ASSERT_TRUE(Load(loaded, bytes));
    EXPECT_FLOAT_EQ(loaded.GetPlayerFacing(), 33.0f);
    EXPECT_TRUE(loaded.ForceObjectBlending);
    EXPECT_TRUE(loaded.IsInputLocked());
    EXPECT_FLOAT_EQ(loaded.GetMouseWheelValue(), -2.0f);
    EXPECT_FLOAT_EQ(loaded.GetMouseSensitivityMultiplier(), 1.5f);
    EXPECT_TRUE(loaded.IsSpecialCameraMode());
    EXPECT_TRUE(loaded.GetSpecialCameraModeParam());
    EXPECT_EQ(loaded.GetDoubleTapDirection(), 8u);
    EXPECT_EQ(loaded.GetVehicleView(), 3);
    // UseCameraModification put its record into slot 2, so that is where the two times are looked
    // for after the load.
    EXPECT_FLOAT_EQ(loaded.GetCameraModification().Slots[2].ActivateTime, 1.25f);
    EXPECT_FLOAT_EQ(loaded.GetCameraModification().Slots[2].DeactivateTime, 2.5f);
    EXPECT_EQ(loaded.GetCameraMode(), 12);
    EXPECT_FLOAT_EQ(loaded.GetSpringCameraDistance(), 12.0f);
    EXPECT_EQ(loaded.GetPlayerVehicle(), nullptr) << "no vehicle was driven";
    // Neither side's fields overwrite the other's: saving again gives the same bytes (the
    // spring target's reference is resolved by hand here).
    loaded.SetSpringCameraTarget(target.get());
    const std::vector<uint8_t> again = Save(loaded);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
    Unlink(target.get());
}

TEST_F(GameControlSaveTest, AChunkOfAnotherSizeFailsTheLoadAndKeepsTheControl)
{
    // A block whose first "gcon" is one byte short.
    std::vector<uint8_t> bytes;
    {
        ChunkSaver saver;
        ASSERT_TRUE(saver.OpenMemory(ChunkSaver::MODE_WRITE, bytes));
        saver.BeginChunk("GAME");
        uint8_t settings[258] = {};
        saver.Process(ChunkSaver::OP_WHOLE, "camS", 258, settings);
        // Differs from the mode 2 set on the control below, so a mode taken over from the damaged
        // file would show.
        int32_t mode = 12;
        saver.Process(ChunkSaver::OP_WHOLE, "Cmod", 4, &mode);
        uint8_t block[375] = {};
        saver.Process(ChunkSaver::OP_WHOLE, "gcon", 375, block);
        // A reference behind the damaged block. It must not be queued for later resolving, which
        // the fixup count of 0 confirms.
        int32_t none = 9;
        saver.Process(ChunkSaver::OP_WHOLE, "Lobj", 4, &none);
        saver.EndChunk("GAME");
        ASSERT_TRUE(saver.Close());
    }
    // The driven vehicle stays driven although the vehicle reference was read before the
    // damaged block was met.
    auto vehicle = std::make_unique<CVehicleObject>();
    vehicle->SetID(30);
    vehicle->GrantPlayerControl(false);
    control->SetPlayerVehicle(vehicle.get());
    ASSERT_EQ(control->GetPlayerVehicle(), vehicle.get());
    control->SetCameraMode(2);
    control->SetCameraFOV(66.0f);
    console.TakeLines();
    // Starts at -1 so that a 0 afterwards must have come from Load.
    int32_t fixups = -1;
    EXPECT_FALSE(Load(*control, bytes, &fixups));
    EXPECT_EQ(fixups, 0);
    EXPECT_EQ(control->GetPlayerVehicle(), vehicle.get());
    EXPECT_EQ(control->GetCameraMode(), 2);
    EXPECT_FLOAT_EQ(control->GetActualSettings().CurrentFOV, 66.0f);
    // The "camS" chunk of zeros had the right size and came before the damaged block, yet the
    // control keeps the ID it has before settings are accepted. What is read may therefore be
    // taken over only once the whole block has proved good.
    EXPECT_EQ(control->GetActualSettings().ID, -99);
    const std::vector<ConsoleLine> lines = console.TakeLines();
    EXPECT_EQ(ScriptConsole::Count(lines, "gcon chunk has size 375, expected 376"), 1);
    control->SetPlayerVehicle(nullptr); // leaves the vehicle before it goes
}

// ---- Script functions -------------------------------------------------------------------

class GameControlCameraBindingsTest : public BindingStateTest
{
protected:
    void TearDown() override
    {
        // The control belongs to gGame and outlives the test, so modes and settings made by the
        // script must not reach the next one. The reset runs before the base class tears down the
        // script state.
        if (CGameControl* control = gGame.GetControl())
            control->ResetControlState();
        BindingStateTest::TearDown();
    }
};

TEST_F(GameControlCameraBindingsTest, CameraFunctionsCheckTheirArgumentsAndAnswer)
{
    ASSERT_NE(gGame.GetControl(), nullptr);
    Run("gGame.Control:SetCameraFOV(80)");
    EXPECT_EQ(Eval("gGame.Control:GetCameraFOV()"), "80");
    Run("gGame.Control:UseScreenShotCamera()");
    EXPECT_EQ(gGame.GetControl()->GetCameraMode(), 14);
    // Without an argument the camera applies at once, so nothing is interpolating and the flag
    // answers nil.
    Run("gGame.Control:ApplyCamera()");
    EXPECT_EQ(Eval("gGame.Control:IsInterpolating()"), "nil");
    Run("gGame.Control:ApplyCamera(2)");
    // Mode 14 has no transition mode, so even a time of 2 leaves it unchanged.
    EXPECT_EQ(gGame.GetControl()->GetCameraMode(), 14);
    Run("gGame.Control:UseFreeCamera()");
    EXPECT_EQ(Eval("gGame.Control:IsFreeCamera()"), "1");
    Run("gGame.Control:UseLockedCamera(CVector3:instance(1, 2, 3), CVector3:instance(0, 0, 0))");
    EXPECT_EQ(gGame.GetControl()->GetCameraMode(), 1);
    EXPECT_FLOAT_EQ(gGame.GetControl()->GetTransitionTargetPosition().y, 2.0f);
    Run("gGame.Control:UseFPSCamera()");
    EXPECT_EQ(Eval("gGame.Control:IsFPSCamera()"), "1");
    // The first-person view answers with its own 60 and not with the 80 set for the ordinary
    // camera above.
    EXPECT_EQ(Eval("gGame.Control:GetCameraFOV()"), "60");
    EXPECT_EQ(Eval("gGame.Control:UseNewSettings(CCameraSettings:instance())"), "1");

    auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    EXPECT_EQ(firstLine(ErrorOf("gGame.Control:UseFreeCamera(1)")), "error in function 'UseFreeCamera'.");
    EXPECT_EQ(firstLine(ErrorOf("gGame.Control:SetCameraFOV('wide')")), "error in function 'SetCameraFOV'.");
    EXPECT_EQ(ErrorOf("gGame.Control.ApplyCamera(nil, 1)"), "invalid 'self' in function 'ApplyCamera'");
}

// The ski follow camera in the order of a game frame, at forced frame steps: the player
// control's camera pass, then the scripts' update (the jumper moves in fixed 0.01 s steps
// of game time, then the follow camera takes its place behind it), then the frame's view
// matrices. Fast frames or slow, the drawn frame looks at the jumper: nothing in the
// chain counts frames or lags a frame behind.
TEST_F(GameControlCameraTest, TheSkiFollowCameraKeepsTheJumperCentredAtAnyFrameStep)
{
    // The sink lambda captures nothing and finds the control through this static. The sink has to
    // be put back before the fixture destroys the control.
    static CGameControl* sinkControl = nullptr;
    sinkControl = control.get();
    const SkiCamera::SimpleCameraSink savedSink = SkiCamera::GetSimpleCameraSink();
    SkiCamera::SetSimpleCameraSink(
        [](const CVector3& from, const CVector3& to, float fov, float roll, float distance)
        { sinkControl->UseSimpleCamera(from, to, fov, roll, distance); });
    // The bundled game's follow camera: behind, left of and above the jumper, looking 0.8 m
    // over its feet.
    const CVector3 start(100.0f, 500.0f, 200.0f);
    SkiCamera2 ski;
    const int32_t follow =
        ski.CreateCamera(start + CVector3(-40.0f, 80.0f, -100.0f), start, 55.0f, 0.0f, true, true);
    ASSERT_TRUE(ski.SetLookAtOffset(follow, 0, CVector3(0.0f, 8.0f, 0.0f)));
    ski.SetCamera(follow, 0.0f, start);
    // A flight in world units (tenths of metres): 25 m/s forward, 2 m/s up, gravity.
    const auto jumperAt = [&](float t)
    { return start + CVector3(0.0f, 20.0f * t - 49.05f * t * t, 250.0f * t); };

    struct Case
    {
        const char* name;
        float frameStep;
    };
    const Case cases[] = {
        {"60 frames a second", 1.0f / 60.0f},
        {"10 frames a second", 0.1f},
        {"4 frames a second, clamped to 0.1 s of game time", 0.25f},
    };
    constexpr float kMaxFrameTime = 0.1f;
    constexpr float kSimulationStep = 0.01f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float time = 0.0f;
        float accumulator = 0.0f;
        float simulated = 0.0f;
        CVector3 jumper = start;
        int32_t frames = 0;
        while (time < 0.6f)
        {
            control->UpdateCamera();
            // A frame of 0.25 s counts as 0.1 s of game time, so the third case moves the jumper
            // just as far per frame as the second.
            const float step = std::min(c.frameStep, kMaxFrameTime);
            time += step;
            accumulator += step;
            // The remainder is carried to the next frame. At 60 frames a second the first frame
            // makes one step and keeps about 0.0067 s, so the second makes two.
            while (accumulator >= kSimulationStep)
            {
                accumulator -= kSimulationStep;
                simulated += kSimulationStep;
                jumper = jumperAt(simulated);
            }
            // Uses the jumper's new place and hands the camera to the control through the sink.
            // UpdateMatrices has to follow it: a view built earlier would lag by up to 25 units in
            // a 0.1 s frame, far outside the tolerance below.
            ski.UpdateCamera(time, jumper);
            camera->UpdateMatrices();
            ++frames;

            const Matrix& view = camera->GetModelView();
            const CVector3 look = view.Mult(jumper + CVector3(0.0f, 8.0f, 0.0f));
            const CVector3 feet = view.Mult(jumper);
            // Guards the divisions below, and stops the test when the look point is almost level
            // with the camera.
            ASSERT_GT(std::fabs(look.z), 10.0f) << frames;
            // Sideways offset over depth is the tangent of the angle from the view axis, so 1e-3
            // allows about 0.06 degrees.
            EXPECT_LT(std::hypot(look.x, look.y) / std::fabs(look.z), 1e-3f)
                << "the look point on the axis, frame " << frames;
            // The feet 0.8 m below it: inside a few degrees of the centre.
            EXPECT_LT(std::hypot(feet.x, feet.y) / std::fabs(feet.z), 0.06f) << frames;
            // The ratios use absolute depth and would also accept a point behind the camera. Equal
            // signs show that the feet and the look point lie on the same side, whichever way the
            // view's z axis runs.
            EXPECT_GT(feet.z * look.z, 0.0f) << "both in front of the camera";
        }
        // After the last frame the camera stands at its original offset from the jumper, so no lag
        // has built up over the run.
        EXPECT_NEAR(Distance(control->GetCameraPosition(), jumper + CVector3(-40.0f, 80.0f, -100.0f)), 0.0f,
                    0.01f);
    }
    SkiCamera::SetSimpleCameraSink(savedSink);
}
