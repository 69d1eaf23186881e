// CSceneCharacter: the animated mesh object every character is (CBaseCharacterObject in
// characters/ is the one class built on it), with what the world model keeps of a character:
// the links on the object manager's Characters and PlayerCharacters lists, the state bytes
// the lookups read, the path request the pathfinder's queue runs through, and the calls the
// scene, the pathfinder and the collision filters make on a character, so the world model
// reaches every character through this class alone. The request is made and the map asked
// by the character class above, which knows the pathfinder.
#pragma once

#include "core/Vector.h"
#include "mesh/MeshObject.h"
#include "scene/ObjectLink.h"
#include "scene/PathPoint.h"

#include <cstdint>
#include <vector>

class CItemObject;
struct CCollisionContacts;
struct CCollisionProxy;

class CSceneCharacter : public CMeshObject
{
public:
    ~CSceneCharacter() override;

    virtual bool IsDead() const { return Dead != 0; }
    virtual bool IsDeaf() const { return Deaf != 0; }
    // A noise of kind at point, heard with weight 0..1; loudest marks the character that
    // heard it best.
    virtual void HearNoise(int32_t kind, const CVector3& point, float radius, float weight,
                           CBaseObject* source, bool loudest);
    // Another object is being deleted: every reference the character keeps to it goes.
    virtual void OnObjectDeleted(CBaseObject* object);
    // This character's PlayerCharacters links and the list's ends that point at oldObject
    // point at newObject instead (cleared when newObject is no character).
    void RenumberPlayerLinks(CBaseObject* oldObject, CBaseObject* newObject) override;
    bool IsPlayerCharacter() const override;

    // The per-frame update the object manager runs for every character: nothing for a dead
    // character or one off the update list, nothing else during a cutscene; for the player
    // character the player control's targetter takes its step unless the camera follows a
    // vehicle. `self` holds this character: it reads null once a script the update runs
    // deleted it, so the update reads it instead of attaching a link of its own.
    virtual void GameUpdate(bool cutsceneActive, const CObjectLink& self);
    // The same for a caller that holds no link to the character.
    void GameUpdate(bool cutsceneActive);

    // Collision contacts: the pair filters hand a character that is not in ragdoll use its
    // contacts with static geometry (the other proxy owned by a collision body) and with
    // scene objects (owned by an object), with the contact points seen from the character;
    // the answer is whether the pair collides.
    virtual bool OnStaticContact(const CCollisionProxy& other, CCollisionContacts& points)
    {
        (void)other;
        (void)points;
        return true;
    }
    virtual bool OnObjectContact(const CCollisionProxy& other, CCollisionContacts& points)
    {
        (void)other;
        (void)points;
        return true;
    }

    // --- Held items: what an item asks of the character it belongs to.
    // The hand reference of the mount (SFXM_HAND_L or SFXM_HAND_R) points at the item.
    virtual void SetHandItem(int32_t hand, CBaseObject* item)
    {
        (void)hand;
        (void)item;
    }
    // The hand references that point at the item are cleared.
    virtual void ClearHandItem(CBaseObject* item) { (void)item; }
    // The item leaves the character: out of its hands and, when it is the current weapon,
    // the character holds none from now on.
    virtual void LetGoOfItem(CBaseObject* item) { (void)item; }
    // The character takes the item into its inventory (held, in the backpack) and tells
    // it so, silently with force; seconds is the game time of the taking.
    virtual void TakeItem(CItemObject* item, bool force, float seconds)
    {
        (void)item;
        (void)force;
        (void)seconds;
    }

    // --- Combat effects: after a shot of the character's weapon, the character starts a
    // reload when the shot emptied the weapon's loaded module.
    virtual void ReloadAfterEmptyShot() {}

    // --- Effects: what a sword trail asks of the character that swings it. The length of an
    // animation of the kind (0 when it has none) and the world matrices of the current
    // weapon's tip and head mounts (the character's own world matrix without a weapon).
    virtual float GetAnimationTimeByUniid(int32_t kind)
    {
        (void)kind;
        return 0.0f;
    }
    virtual Matrix GetWeaponMount4Matrix() { return renderMatrix; }
    virtual Matrix GetWeaponMount5Matrix() { return renderMatrix; }

    // --- Path requests: the pathfinder's queue runs through the characters themselves. The
    // pathfinder reports the end of a search: PATHFINDER_PATH_READY and "OnPathFound";
    // PATHFINDER_NO_PATH and "OnNoPath".
    virtual void CallOnPathFound();
    virtual void CallOnNoPath();
    CVector3 GetWorldPosition() const
    {
        return CVector3(renderMatrix.m[3][0], renderMatrix.m[3][1], renderMatrix.m[3][2]);
    }

    // Set while the character must not be found by FindCharacterByClass.
    uint8_t excluded = 0;
    uint8_t Dead = 0;
    uint8_t Deaf = 0;

    uint8_t IsOnCharactersList = 0;
    CSceneCharacter* Characters_prev = nullptr;
    CSceneCharacter* Characters_next = nullptr;
    uint8_t IsOnPlayerCharactersList = 0;
    CSceneCharacter* PlayerCharacters_prev = nullptr;
    CSceneCharacter* PlayerCharacters_next = nullptr;

    uint8_t IsOnPathfinderQueue = 0;
    CSceneCharacter* PathRequest_prev = nullptr;
    CSceneCharacter* PathRequest_next = nullptr;
    // The request: its target, the pathfinder's flags (parameter 1) and range (parameter
    // 2), and its PATHFINDER_* status. The character saves them in its member block.
    CVector3 PathTarget{0.0f, 0.0f, 0.0f};
    int32_t PathfinderStatus = 0;
    int32_t PathRequestParam1 = 0;
    int32_t PathRequestParam2 = 0;
    std::vector<PathPoint> PathPoints;
    // AI-map blocking groups (wall paths) this character's searches honour.
    std::vector<int32_t> AIWallPaths;

private:
    // CBaseCharacterObject is the one class built on this, so the character a list link or
    // a queue entry points at is always one (the upper tiers cast to it without a check).
    friend class CBaseCharacterObject;
    CSceneCharacter();
};
