// CFlagObject: a waypoint of a path. Flags are children of a CPathObject, and their order
// among the path's children is the order of the route. A flag knows its neighbours on the
// route and the distances to them (cached), its number on the path and three direction
// options (up, left, right) that scripts read when they steer along the path. A flag whose
// parent is not a path has no neighbours.
#pragma once

#include "scene/GroupObject.h"

#include <cstdint>

class CPathObject;

class CFlagObject : public CGroupObject
{
public:
    // Option bits of `Flags`.
    static constexpr int32_t kOptionUp = 1;
    static constexpr int32_t kOptionLeft = 2;
    static constexpr int32_t kOptionRight = 4;

    CFlagObject();
    ~CFlagObject() override;

    using CBaseObject::SetRotation;
    using CBaseObject::SetScale;

    const char* GetClassName() const override { return "CFlagObject"; }
    const CPropertyList* GetPropertyList() const override;
    void UpdateLocation(int32_t rebuild, int32_t children) override;
    void MakeDefaultName(CBaseTemplate* newTemplate) override;
    void ChangeParent(CBaseObject* newParent, bool force, bool keepLocal) override;
    CBaseObject* DuplicateMeAndChildren(CBaseObject* parent) override;
    void OnDelete() override;
    void SetRotation(const CVector3& rotation) override;
    void SetScale(const CVector3& scale) override;
    bool IsVisibleInFrustum(const CFrustum* frustum, int32_t passKind, int32_t flags) override;
    bool HasVisibleGeometry() const override { return false; }
    void Render(int32_t passKind, int32_t flags) override;
    int32_t GetSizeOf() const override { return static_cast<int32_t>(sizeof(CFlagObject)); }
    void Serialize(int32_t phase) override;
    void RestoreAfterLoad() override;

    // The parent when it is a path, else null.
    CPathObject* GetMyPath() const;
    // Uncached walks: the next (previous) flag among the path's children, continuing from
    // the first (last) child on a looped path; null past the end of an open path.
    CFlagObject* GetNextFlag() const;
    CFlagObject* GetPrevFlag() const;
    // A flag of the path other than this one, chosen by rand(); null when there is none.
    CFlagObject* GetNextRandomFlag() const;
    // Cached walks (a null answer is walked again next time).
    CFlagObject* FindNextFlag();
    CFlagObject* FindPrevFlag();
    // Cached distances to the neighbours; 0 without the neighbour.
    float GetDistanceToNextFlag();
    float GetDistanceToPrevFlag();
    // Walks on until the summed distances reach `distance`; this flag for 0 or less, the
    // last flag reached when the path ends. A looped walk skips whole laps at once and
    // stops on a lap that adds nothing.
    CFlagObject* GetNextFlagAtMinDistance(float distance);
    CFlagObject* GetPrevFlagAtMinDistance(float distance);
    int32_t GetNumberOnPath() const { return numberOnPath; }
    bool IsUp() const { return (Flags & kOptionUp) != 0; }
    bool IsLeft() const { return (Flags & kOptionLeft) != 0; }
    bool IsRight() const { return (Flags & kOptionRight) != 0; }
    void SetUp(bool on) { SetOption(kOptionUp, on); }
    void SetLeft(bool on) { SetOption(kOptionLeft, on); }
    void SetRight(bool on) { SetOption(kOptionRight, on); }
    // The template of the first character in the path's object sets; null when none.
    CBaseTemplate* GetAssignedCharacterTemplate() const;

    // Forgets the neighbours and distances (the path calls it for each of its flags).
    void ClearCaches();

    // --- Variables ---
    // A script text kept with the flag and saved with it.
    char* Play_script = nullptr;
    // Option bits: 1 up, 2 left, 4 right.
    int32_t Flags = 0;

    // --- State ---
    uint8_t IsOnFlagsList = 0;
    CFlagObject* Flags_prev = nullptr;
    CFlagObject* Flags_next = nullptr;
    CFlagObject* nextFlag = nullptr;
    CFlagObject* prevFlag = nullptr;
    float distanceToNext = -1.0f;
    float distanceToPrev = -1.0f;
    // Set by the path's numbering; -1 before it.
    int32_t numberOnPath = -1;

private:
    void SetOption(int32_t bit, bool on) { Flags = on ? (Flags | bit) : (Flags & ~bit); }
    CFlagObject* WalkAtMinDistance(float distance, bool forward);
    // The uncached walk, the cached neighbour and the cached distance, forward (next) or
    // backward (previous).
    CFlagObject* WalkToNeighbour(bool forward) const;
    CFlagObject* FindNeighbour(bool forward);
    float DistanceToNeighbour(bool forward);
    // Tells the path that its cached walks no longer hold.
    void InvalidatePath() const;
};
