// CBaseCharacterObject: the base class of the characters (player and non-player). What the
// world model keeps of a character (list links, state bytes, the path request) lives in its
// base CSceneCharacter (scene/SceneCharacter.h); this adds movement, camera, targeting and
// cutscene state.
#pragma once

#include "core/Vector.h"
#include "scene/ObjectLink.h"
#include "scene/SceneCharacter.h"

#include <vector>

#include <cfloat>
#include <cstdint>

class CMovementController;
template <typename T> class CDynArray;
class CWeaponObject;

class CBaseCharacterObject : public CSceneCharacter
{
public:
    CBaseCharacterObject() = default;

    const char* GetClassName() const override { return "CBaseCharacterObject"; }

    // --- Physics step and surface ---------------------------------------------------------
    // The physics world's hooks: the controlled character's own step, and every character's
    // work after a step. Nothing moves a character in this system.
    virtual void PhysicsStep() {}
    virtual void PostPhysicsStep(bool anotherStepFollows) { (void)anotherStepFollows; }
    // Points the physics world's step hooks at the controlled character (null: none) and
    // the manager's character list; script calls the hooks make wait until the step ends.
    static void InstallStepHooks(CBaseCharacterObject* controlled);
    // The character landed after a fall of `height`: "OnHitGround" with the height, queued
    // while a physics step runs.
    void RaiseHitGround(float height);
    // The character touches a surface of environment material `material`: its sound stub
    // (when it has one) takes the material's sound material from the table when that is 0
    // or more, else the material itself; -1 for 255 (none) or a material outside the table.
    // Returns the value stored (or that would have been).
    int32_t SetSurfaceMaterial(int32_t material, const int32_t* soundMaterials, int32_t tableSize);

    // --- Player control and camera ---------------------------------------------------------
    // A player character only: the frame's movement input (direction vector, two angles in
    // degrees, direction and action flags) goes to its movement handling.
    virtual void ControlPlayerMovement(const CVector3& direction, float firstAngle, float secondAngle,
                                       int32_t flags);
    // Unless the current movement controller is of kind 11, the frame's action code goes to
    // the character's current action.
    virtual void ControlPlayerAction(int32_t code);
    // True when the current movement controller has that kind id.
    bool TestMovementCtrl(int32_t kind) const;
    // The point the game camera aims at: while the physics body is active the centre of the
    // character's own box carried by its render matrix, otherwise its world position; raised
    // 20 units in y.
    virtual CVector3 GetCameraTargetPoint();
    // The objects the camera's rays look through: the character and its descendants.
    virtual void GetObjectsInRadius(float radius, CDynArray<void*>& out);

    // The controller driving the character (none without); the character's controller set
    // owns it.
    CMovementController* CurrentMovementController = nullptr;
    // The movement input handed over last, with its flags, and the last action input.
    CVector3 DesiredMovement{0.0f, 0.0f, 0.0f};
    int32_t MovementInputFlags = 0;
    int32_t ActionInput = 0;
    // Camera values: the distance the third-person camera's forward and back distances reach
    // at most, the exemption from fading when the camera comes close, and the fade state
    // (cleared when the camera settings change whether colliding objects are blended).
    float CameraDistanceLimit = FLT_MAX;
    uint8_t CameraFadeExempt = 0;
    uint8_t CameraFadeState = 0;

    // ---- Targeting: the weapon, action spheres and notifications the player's targetter uses.
    // The weapon the character holds; null without one (or once it was deleted).
    CWeaponObject* GetCurrentWeapon() const;
    void SetCurrentWeapon(CWeaponObject* weapon);
    // Action range of a kind: 0 the larger of the Globals group's
    // Character_early_collision_radius and the template's Action_range_0, 1 Action_range_1,
    // 2 Visibility_range; other kinds 0.
    virtual float GetActionRange(int32_t kind);
    // Fills the action-sphere list with the objects around the character (kind 0: meshes
    // that collide and are characters, usable or noticeable, or targetable or noticeable by
    // their template; kind 1: items lying in the scene) whose box centre lies nearer than
    // range to the character's; answers the count.
    virtual int32_t FillActionSphereList(int32_t kind, float range);
    // An entry of the list (null outside it).
    CBaseObject* GetObjectFromActionShere(int32_t index) const;
    void ResetActionSphereList() { ActionSphereList.clear(); }
    // The script handlers "OnTargettedByPlayer" and "OnNoLongerTargettedByPlayer".
    void OnTargettedByPlayer();
    void OnNoLongerTargettedByPlayer();
    // Whether the current movement controller refuses the object as the character's focus
    // object; without a controller nothing is refused.
    virtual bool RefusesFocusObject(CBaseObject* object) const
    {
        (void)object;
        return false;
    }

    // --- Cutscenes: the game cutscene marks the characters it moves, and disables the others
    // after they remembered where they stood.
    void SetInCutscene(bool inCutscene) { InCutscene = inCutscene ? 1 : 0; }
    bool IsInCutscene() const { return InCutscene != 0; }
    // Stores the position and rotation the character has when a cutscene takes the scene.
    void RememberCutsceneStart();
    // The script events "OnCutsceneBegin" and "OnCutsceneEnd"; at the end the player is
    // blended back to fully visible first.
    virtual void OnCutsceneBegin();
    virtual void OnCutsceneEnd();
    uint8_t InCutscene = 0;
    // The animations the character last chose for its body and its upper body (-1: none);
    // a cutscene that takes the character as an actor makes it choose afresh.
    int32_t RememberedAnimations[2] = {-1, -1};
    CVector3 CutsceneStartPosition{0.0f, 0.0f, 0.0f};
    CVector3 CutsceneStartRotation{0.0f, 0.0f, 0.0f};

    // Set while the player's automatic targeting must pass the character over.
    uint8_t targetingExcluded = 0;
    std::vector<CBaseObject*> ActionSphereList;
    CObjectPointer CurrentWeapon;
    // ---- end of targeting.
};

// The character a list link or path-queue entry of the world model points at: every scene
// character is a CBaseCharacterObject (null stays null).
inline CBaseCharacterObject* AsBaseCharacter(CSceneCharacter* character)
{
    return static_cast<CBaseCharacterObject*>(character);
}
inline const CBaseCharacterObject* AsBaseCharacter(const CSceneCharacter* character)
{
    return static_cast<const CBaseCharacterObject*>(character);
}
