// A player character for the wall-cover and place-object tests: the basic kinds, the roll,
// the wall and both place kinds; clips for every wall pose and place animation (their
// lengths set per test); a "PlayerWallHelper" template; a world double whose answers the
// test chooses (a wall ahead, a low wall, an obstacle at the wall's end, the wall behind);
// the game control's input lock recorded; the script events noted as "name:argument".
#pragma once

#include "MovementKindFixture.h"

#include "characters/weapons/WeaponAction.h"
#include "scene/BaseTemplate.h"
#include "scene/LOSData.h"
#include "scene/ObjectManager.h"
#include "scene/ObjectsBindings.h"
#include "scene/TemplateManager.h"
#include "world/CollisionQuery.h"
#include "world/PhysicsWorld.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wallcoverfixture
{
// Makes plain scene objects under its name.
class HelperTemplate : public CBaseTemplate
{
public:
    HelperTemplate(int32_t id, const char* name) : CBaseTemplate(id, name, nullptr) { Version = 3; }
    CBaseObject* NewObject() override
    {
        auto* object = new CBaseObject();
        object->MakeDefaultName(this);
        return object;
    }
};

// Records the player control's input lock.
class LockHost : public CharacterGameHost
{
public:
    void SetPlayerInputLocked(bool locked) const override
    {
        locks.push_back(locked);
        inputLocked = locked;
    }
    mutable std::vector<bool> locks;
    mutable bool inputLocked = false;
};

// What the world answers.
struct WorldDouble
{
    // Lines of sight hit a wall (type 1) with this normal.
    bool wallAhead = true;
    CVector3 wallNormal{0.0f, 0.0f, 1.0f};
    // Lines of sight from at least this height hit this object (type 3) instead.
    CBaseObject* lowWallObject = nullptr;
    float lowWallFrom = 8.0f;
    // The capsule ahead touches something: the character stands at the wall's end.
    bool obstacleAhead = false;
    // The free-space map has the wall behind the character.
    bool wallBehind = true;
    // What was asked.
    std::vector<CVector3> capsulePoints;
    std::vector<float> capsuleSizes;
    std::vector<int32_t> capsuleMasks;
    std::vector<float> capsuleExtras;
    std::vector<CVector3> pointsAsked;
    std::vector<int32_t> pointMasks;
    std::vector<CVector3> lineStarts;
};
} // namespace wallcoverfixture

class WallCoverFixture : public MovementKindFixture
{
protected:
    using Wall = CWallWalkController;

    void SetUp() override
    {
        MovementKindFixture::SetUp();
        Run("local function note(name) return function(self, a) events = events .. name .. ':' .. "
            "tostring(a) .. ' ' end end "
            "for _, n in ipairs({'SetIdleMimicry', 'StopGoogleObject', 'ShowTargetter', 'HideTargetter', "
            "'DropPlaceableObject', 'OnFinishShooting', 'BlockInventory', 'UnBlockInventory'}) do "
            "CBaseObject[n] = note(n) end "
            "function CBaseObject:DropPlaceableObject(o) events = events .. 'DropPlaceableObject:' .. "
            "tostring(o ~= nil) .. ' ' end");
        m_savedTemplates = gTemplateManager;
        gTemplateManager = &templates;
        character.SetID(7);
        std::snprintf(character.Name, sizeof(character.Name), "%s", "Player");

        run = character.Add<CRunController>();
        walk = character.Add<CWalkController>();
        sneak = character.Add<CSneakController>();
        roll = character.Add<CRollController>();
        wall = character.Add<CWallWalkController>();
        place = character.Add<CPlaceObjectController>();
        placeLow = character.Add<CPlaceObjectLowController>();
        character.CurrentMovementController = walk;
        character.CurrentWeaponAction = &freeAction;

        // Every wall pose and place animation has a clip; idles and slides 1 s, the others
        // 0.5 s unless a test says otherwise.
        for (int32_t kind = 99; kind <= 201; ++kind)
        {
            const bool loops =
                kind == 107 || kind == 126 || kind == 101 || kind == 102 || kind == 120 || kind == 121;
            AddPose(kind, loops ? 1.0f : 0.5f);
        }
        InstallWorld();
    }

    void TearDown() override
    {
        gPhysicsWorld.Reset();
        character.CurrentWeaponAction = nullptr;
        // Objects the controllers made are gone with the manager's scene.
        wall->Reset();
        gTemplateManager = m_savedTemplates;
        MovementKindFixture::TearDown();
    }

    static CGameTime Now() { return gGlobalTimer.GetGameTime(); }

    // The character at the point, facing the yaw (degrees).
    void Place(const CVector3& at, float yawDegrees)
    {
        const float a = yawDegrees * kPi / 180.0f;
        Matrix m = Matrix::IDENTITY;
        m.m[0][0] = std::cos(a);
        m.m[0][2] = -std::sin(a);
        m.m[2][0] = std::sin(a);
        m.m[2][2] = std::cos(a);
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        character.renderMatrix = m;
        character.locationMatrix = m;
    }

    // A clip for the action id; an event at a time in seconds when given.
    void AddPose(int32_t kind, float length, const char* event = nullptr, float eventAt = 0.0f)
    {
        const std::string name = "pose" + std::to_string(kind);
        const int32_t slot =
            AddKind(kind, name.c_str(), length, 1.0f, event, length > 0.0f ? eventAt / length : 0.0f);
        slotKinds[slot] = kind;
    }

    // Changes the length of the clip of an action id.
    void SetPoseLength(int32_t kind, float length)
    {
        for (const auto& [slot, k] : slotKinds)
            if (k == kind)
                characterTemplate.GetAnimationSlots()[slot]->time = length;
    }

    void AddHelperTemplate()
    {
        templates.AddTemplate(std::make_unique<wallcoverfixture::HelperTemplate>(60, "PlayerWallHelper"), 60);
    }

    void InstallWorld()
    {
        wallcoverfixture::WorldDouble& w = world;
        gPhysicsWorld.SetLOSProvider(
            [&w](LOSData& result, const CVector3& from, const CVector3& to, int32_t, CBaseObject*,
                 CBaseObject*, const CDynArray<void*>*)
            {
                (void)to;
                w.lineStarts.push_back(from);
                if (w.lowWallObject != nullptr && from.y >= w.lowWallFrom)
                {
                    result.Type = 3;
                    result.Target = w.lowWallObject;
                    result.Normal = w.wallNormal;
                    return;
                }
                if (w.wallAhead)
                {
                    result.Type = 1;
                    result.Normal = w.wallNormal;
                }
            });
        gPhysicsWorld.SetLineBlockedProvider([&w](const LOSData& line)
                                             { return w.wallAhead && line.Type != 0; });
        gPhysicsWorld.SetCapsuleProvider(
            [&w](const CVector3& at, float radius, float height, int32_t mask, int32_t,
                 CCollisionQuery& query)
            {
                w.capsulePoints.push_back(at);
                w.capsuleSizes.push_back(radius);
                w.capsuleSizes.push_back(height);
                w.capsuleMasks.push_back(mask);
                w.capsuleExtras.push_back(query.capsuleExtra);
                return w.obstacleAhead;
            });
        gPhysicsWorld.SetPointBlockedProvider(
            [&w](const CVector3& at, CBaseObject*, int32_t mask)
            {
                w.pointsAsked.push_back(at);
                w.pointMasks.push_back(mask);
                return w.wallBehind;
            });
    }

    // The action ids started on the legs since the last call.
    std::vector<int32_t> Poses()
    {
        std::vector<int32_t> kinds;
        for (const auto& started : character.started)
        {
            if ((started.mask & CBaseCharacterObject::kLowerBodyMask) == 0)
                continue;
            const auto it = slotKinds.find(started.slot);
            kinds.push_back(it != slotKinds.end() ? it->second : -1);
        }
        character.started.clear();
        return kinds;
    }

    std::vector<bool> Locks() { return std::exchange(lockHost.locks, {}); }

    // Switches to the wall from the controller and runs the visit's first frame.
    void EnterFrom(CMovementController* from)
    {
        character.CurrentMovementController = from;
        ASSERT_EQ(from->ChangeMovementController(MM_WALL_WALK, true), wall);
        ASSERT_TRUE(wall->HandleInput(0));
    }

    // On the wall in phase 1 with the pose given playing, as after the entry.
    void OnWallWith(int32_t pose, int32_t stanceId = Wall::kStanding)
    {
        character.CurrentMovementController = walk;
        ASSERT_EQ(walk->ChangeMovementController(MM_WALL_WALK, true), wall);
        wall->phase = 1;
        wall->firstUpdate = 0;
        wall->stance = stanceId;
        wall->wantedStance = stanceId;
        wall->cameraState = stanceId == Wall::kCrouched ? 10 : 0;
        wall->targetterShown = 0;
        character.PlayAnimationKind(CBaseCharacterObject::kLowerBodyMask, pose, 0, gNoneNameId, -1, nullptr,
                                    0.0f, 1.0f, -1.0f, -1.0f);
        wall->animationId = pose;
        wall->poseEndTime = CGameTime::ZERO;
        Poses();
        Events();
    }

    wallcoverfixture::LockHost lockHost;
    wallcoverfixture::WorldDouble world;
    CTemplateManager templates;
    CWeaponAction freeAction{&character, AM_FREE, "free"};
    std::map<int32_t, int32_t> slotKinds;
    CRunController* run = nullptr;
    CWalkController* walk = nullptr;
    CSneakController* sneak = nullptr;
    CRollController* roll = nullptr;
    CWallWalkController* wall = nullptr;
    CPlaceObjectController* place = nullptr;
    CPlaceObjectLowController* placeLow = nullptr;

private:
    CTemplateManager* m_savedTemplates = nullptr;
};
