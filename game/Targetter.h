// CTargetter: what the player aims at. A member of the player control (its script variable
// `Targetter`); saved by it in the "tar1" and "tar2" chunks of the player-control state.
//
// Once per frame (Update, from the player character's game update) it finds the targeted
// object, automatically among the objects around the player (mode 0) or along the aim ray
// through the game object's TargetterPosition (mode 1); it finds the selected object (the
// object in focus for use or pick-up) when object selection is on; it keeps a smoothed aim
// point and its screen position for the aim marker; and it computes the accuracy of the
// player's weapon for the frame.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "scene/LOSData.h"
#include "scene/ObjectLink.h"
#include "scene/TargetterHost.h"

#include <cstddef>
#include <cstdint>

class ChunkSaver;
class CBaseObject;
class CBaseCharacterObject;
class CWeaponObject;
enum class StoredChunkResult;

// Targeting modes.
constexpr int32_t TARGETTER_MODE_AUTOMATIC = 0;
constexpr int32_t TARGETTER_MODE_MANUAL = 1;

// Line-of-sight flags of the automatic search and of the focus search.
constexpr int32_t TARGETTER_LOS_FLAGS_AUTOMATIC = 6;
constexpr int32_t TARGETTER_LOS_FLAGS_FOCUS = 7;

class CTargetter
{
public:
    // Sizes of the two saved blocks: "tar1" holds the record's bytes 0 to 31, "tar2" the
    // bytes 33 to 195.
    static constexpr size_t kBlock1Size = 32;
    static constexpr size_t kBlock2Size = 163;
    static constexpr size_t kBlock2Offset = 33;
    // "No distance" of the searches and of GetDistanceToTargettedPoint: the one the
    // targetter's host answers without a game.
    static constexpr float kNoDistance = TARGETTER_NO_DISTANCE;

    CTargetter();
    // A selected object loses its focus.
    ~CTargetter();
    CTargetter(const CTargetter&) = delete;
    // Copies the fields of the two saved blocks only: never the targeted or selected object
    // nor the line-of-sight record. Assigning a targetter to itself does nothing.
    CTargetter& operator=(const CTargetter& other);

    // Back to the state after construction for the aim: a selected object gets
    // "OnLooseFocus" and is cleared; the line-of-sight record is emptied; the aim start
    // and target-lost times become the zero time; the rag-doll flag is cleared.
    void Reset();
    // The per-frame search, smoothing and accuracy.
    void Update();
    // The aim starts again now, blending from the smoothed point.
    void ResetAimState();
    // The screen aim ray is frozen (camera changes) or follows the screen position again.
    void StoreScreenAim();
    void ClearScreenAimStored();
    void ClearScreenAim() { ClearScreenAimStored(); }
    // The aim ray's ends: the frozen ones, else the current camera's unprojection of the
    // game object's TargetterPosition at depth 0 and 0.9.
    CVector3 GetTargetterStartWorldPosition() const;
    CVector3 GetTargetterEndWorldPosition() const;

    CBaseObject* GetTargettedObject() const { return LOS_data.Target; }
    CBaseObject* GetSelectedObject() const { return m_selected.GetTarget(); }
    // From LOS_data.Point to the object's line-of-sight start; kNoDistance without a
    // targeted object (or without an object).
    float GetDistanceToTargettedPoint(CBaseObject* object) const;
    // The object is deleted or must no longer be aimed at or focused.
    void InvalidateObject(CBaseObject* object);
    // Nothing when both equal the current values; otherwise both are stored and Reset runs.
    void ChangeMode(int32_t mode, bool objectSelection);
    int32_t GetMode() const { return Mode; }
    bool GetObjSel() const { return ObjectSelection; }
    void SetTargetRagDoll(bool on) { TargetRagDoll = on; }
    void SetTargetterLosFlags(bool asBullet, bool second)
    {
        IntersectAsBullet = asBullet;
        SecondLosFlag = second;
    }
    bool IsHitPointSet() const { return HitPointSet; }
    CVector3 GetHitPoint() const { return HitPoint; }
    uint8_t GetTargetedTriangleFlags() const { return LOS_data.TriangleFlags; }
    // The selected object's own box as a green wire box (a debug view of the scene render).
    void DrawSelectedObjectBox() const;

    // "tar1" then "tar2" (whole chunks, every field at its offset, little-endian).
    void Save(ChunkSaver& saver) const;
    // Reads both chunks; only when both are there with their sizes does the record take
    // them. A chunk of another size is logged and the targetter stays as it was (Damaged);
    // a missing chunk leaves it as it was too (Missing).
    StoredChunkResult Load(ChunkSaver& saver);
    // The two blocks' bytes, as saved.
    void PackBlocks(uint8_t (&block1)[kBlock1Size], uint8_t (&block2)[kBlock2Size]) const;
    void UnpackBlocks(const uint8_t (&block1)[kBlock1Size], const uint8_t (&block2)[kBlock2Size]);

    // --- The record (field names as scripts see them) -----------------------------------
    uint8_t Reserved0[4] = {};
    int32_t Mode = TARGETTER_MODE_MANUAL;
    bool ObjectSelection = false;
    // Set to 30 by the constructor and every reset; nothing reads it.
    float Reserved12 = 30.0f;
    bool TargetRagDoll = false;
    bool HitPointSet = false;
    CVector3 HitPoint{0.0f, 0.0f, 0.0f};
    // Bytes 33 to 39 of the record: kept and saved as they are.
    uint8_t Reserved33[7] = {};
    CGameTime TargetLostTime;
    CGameTime AimStartTime;
    CVector3 first{0.0f, 0.0f, 0.0f};
    CVector3 direction{0.0f, 1.0f, 0.0f};
    CVector3 normalizedDirection{0.0f, 0.0f, 0.0f};
    CVector3 TargetPoint{0.0f, 0.0f, 0.0f};
    CVector3 SmoothedTargetPoint{0.0f, 0.0f, 0.0f};
    CVector3 BlendFromPoint{0.0f, 0.0f, 0.0f};
    // Screen position of SmoothedTargetPoint: 0 to 1, x to the right, y downwards.
    CVector2 autotargetterScreenPosition{0.0f, 0.0f};
    float MinAccuracy = 0.0f;
    float MaxAccuracy = 0.0f;
    float CurrentAccuracy = 0.0f;
    bool IntersectDead = false;
    bool IntersectAsBullet = false;
    bool SecondLosFlag = false;
    uint8_t Reserved151 = 0;
    float Reserved152 = 0.0f;
    bool ScreenAimStored = false;
    CVector3 StoredAimStart{0.0f, 0.0f, 0.0f};
    CVector3 StoredAimEnd{0.0f, 0.0f, 0.0f};
    // The world point one unit lower on the screen at depth 0; frozen with the others.
    CVector3 StoredAimBelow{0.0f, 0.0f, 0.0f};
    // The last line-of-sight record: its Target is the targeted object.
    LOSData LOS_data;

private:
    // The player's weapon, or null.
    static CWeaponObject* WeaponOf(CBaseCharacterObject* player);
    void AutomaticSearch(CBaseCharacterObject* player, CWeaponObject* weapon);
    void TestCandidate(CBaseCharacterObject* player, CWeaponObject* weapon, CBaseObject* candidate,
                       const CVector3& losStart, float& best);
    void ManualAim(CBaseCharacterObject* player, CWeaponObject* weapon);
    void NotifyTargetChange(CBaseObject* previous, CBaseObject* current);
    void FocusSearch(CBaseCharacterObject* player, bool boxTest);
    bool TestFocusCandidate(CBaseCharacterObject* player, CBaseObject* candidate, const CVector3& losStart,
                            float& best, bool boxTest);
    void UpdateAccuracy(CBaseCharacterObject* player, CWeaponObject* weapon);
    // The selected object loses its focus ("OnLooseFocus") and is cleared.
    void LoseFocus();
    // Watches LOS_data.Target: when that object is deleted, the record forgets it.
    void GuardTarget();

    class CTargetLink : public CObjectLink
    {
    public:
        explicit CTargetLink(CTargetter& owner) : m_owner(owner) {}
        void OnTargetDeleted() override;

    private:
        CTargetter& m_owner;
    };

    CObjectPointer m_selected;
    CTargetLink m_targetGuard{*this};
};
