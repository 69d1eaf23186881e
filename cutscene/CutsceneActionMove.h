// CCutsceneActionMove: carries its actor along a path of keys (straight or cubic Bezier
// segments) at a cruising speed with optional acceleration and deceleration phases, turning
// it towards its way at a limited rate. A character actor sneaks, walks or runs with its
// animations meanwhile and sounds its steps on the chosen floor material.
#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneMeshAction.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <vector>

class CBaseCharacterObject;

// One point of the path; the segment that ends at a key belongs to that key.
struct MoveKey
{
    // Interpolation of the segment ending at the key.
    static constexpr int32_t kStraight = 2;
    static constexpr int32_t kBezier = 3;

    // The third control point of the segment ending here.
    CVector3 ControlBefore{0.0f, 0.0f, 0.0f};
    // The second control point of the segment starting here.
    CVector3 ControlAfter{0.0f, 0.0f, 0.0f};
    // Arc lengths of the thirds (by curve parameter) of the Bezier segment ending here.
    float ThirdLengths[3] = {0.0f, 0.0f, 0.0f};
    CVector3 KeyPosition{0.0f, 0.0f, 0.0f};
    // kStraight or kBezier; any other value gives no segment (the actor jumps to the key).
    int32_t Interpolation = kStraight;
    // Editor marks, set and cleared together.
    uint8_t Selected = 0;
    uint8_t Marked = 0;
    // Length of the segment ending here; 0 for the first key.
    float SegmentLength = 0.0f;
};

class CCutsceneActionMove : public CCutsceneMeshAction
{
public:
    // Movement types (the "Move" variable).
    static constexpr int32_t kCustom = 0;
    static constexpr int32_t kSneak = 1;
    static constexpr int32_t kWalk = 2;
    static constexpr int32_t kRun = 3;
    static constexpr int32_t kAutoVelocity = 4;
    // The key tags have room for two digits.
    static constexpr int32_t kMaxKeys = 100;

    explicit CCutsceneActionMove(CCutscene* cutscene);
    ~CCutsceneActionMove() override;

    const char* GetClassName() const override { return "CCutsceneActionMove"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // "Move [<movement type>]@ <actor>".
    const char* GetDisplayName() const override;
    const char* GetActorName() const override { return ActorName; }
    void SetActorName(const char* name) override { CCutsceneMeshAction::CopyActorName(ActorName, name); }
    // The position slot alone, or with the body animation when a character walks.
    int32_t GetConflictCategory() const override;

    // The box around every key (the empty box without keys).
    void GetBoundingBox(CBoundingBox& box) const override;
    // Also clears the marks of every key.
    void SetEditorSelected(uint8_t selected) override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // Measures the path, puts the actor at its start and starts a character walking.
    void Begin(bool alreadyOver) override;
    void Update(float time) override;
    // Puts the actor at the end and lets a character stand.
    void Finish() override;
    void ResetTarget() override;
    // Fails (-1, GetSerializeError) on a key count that is negative, above kMaxKeys or
    // beyond the bytes left, and at the first missing key chunk.
    int32_t Serialize(ChunkSaver& saver) override;
    // Takes the selected actor and lays a two-key path from its position.
    const char* PlaceFromEditor(CCamera* camera) override;
    const char* CheckTargets() override;
    // A character's speed and turning rate follow its movement type; a non-character
    // cannot walk and moves as Custom; the floor material is found by name.
    void Preload() override;
    void UpdateProperties() override;

    // --- The path ---
    // Fills every key's SegmentLength and ThirdLengths; answers the total.
    float ComputeSegmentLengths();
    // The point `distance` along the path (lengths as the last ComputeSegmentLengths left
    // them); the start before it, the last key beyond it, the origin without keys.
    CVector3 PositionAtDistance(float distance) const;
    // Puts the actor `distance` along the path, turned towards its way as Rotate_object
    // and Turn_Speed allow over `elapsed` seconds.
    void PlaceOnPath(float distance, float elapsed);
    // Starts a character's sneaking, walking or running (stop: its standing) animation.
    void StartWalkAnimation(int32_t moveType, bool stop);
    // Control points of keys first .. first + count - 1 (count <= 0: to the last key).
    void RecomputeControlPoints(int32_t first, int32_t count);
    // The distance covered `elapsed` seconds after the start, with the acceleration and
    // deceleration phases.
    float DistanceAt(float elapsed) const;

    // --- Editor operations on the keys ---
    void SetAllKeysSelected(uint8_t value);
    // The only selected key; -1 when none or several are selected.
    int32_t GetSelectedKey() const;
    // A new key after the only selected one; false without one or with kMaxKeys keys.
    bool InsertKeyAfterSelected();
    // Removes every selected key; refused while the path has fewer than three keys.
    bool DeleteSelectedKeys();
    // Switches the only selected key between straight and Bezier.
    bool ToggleSelectedKeyInterpolation();

    // The speed of a character's movement type; negative for the types that keep theirs.
    static float CharacterSpeed(int32_t moveType);
    static bool IsWalkingType(int32_t moveType) { return moveType >= kSneak && moveType <= kRun; }

    // The members the property list describes, in its order.
    char ActorName[CCutsceneMeshAction::kActorNameSize] = {};
    int32_t Move = kWalk;
    float Velocity = 1.0f;
    float Accelerate_time = 0.0f;
    float Decelerate_time = 0.0f;
    // Degrees per second; negative turns at once.
    float Turn_Speed = -1.0f;
    // Position in the environment material list; the name below is what files keep.
    int32_t Floor_material = 0;
    int32_t Rotate_object = 1;
    // Blend-in of the walking animation; negative takes the animation's own.
    float Blend_time = -1.0f;

    std::vector<MoveKey> Keys;
    float TotalLength = 0.0f;
    // The actor the last Begin, PlaceFromEditor, Preload or ResetTarget found; not owned.
    CObjectPointer ActorCache;
    char FloorMaterialName[CCutsceneMeshAction::kActorNameSize] = {};

private:
    void CacheActor(CBaseObject* actor);
    // The actor as a character, or null.
    CBaseCharacterObject* CachedCharacter() const;
    // A character's speed and turning rate for a walking type; a non-character walking
    // type becomes Custom.
    void AdoptActorMovement(CBaseObject* actor);
    // Non-finite values from a damaged file become the defaults (logged).
    void SanitizeLoadedValues();
    bool SerializeKeys(ChunkSaver& saver);

    mutable char m_displayName[96] = {};
};
