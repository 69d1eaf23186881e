// CCutsceneAction: one timed event of a cutscene (a camera key, a fade, a sound ...). The
// cutscene owns its actions, begins, updates and finishes them on its timeline and stores
// each as its kind name followed by the action's chunks. The registry turns a kind name
// into a new action of that kind.
#pragma once

#include "cutscene/KeyCurve.h"
#include "files/Item.h"
#include "scene/ObjectLink.h"

#include <cstdint>

class CBaseObject;
class CBoundingBox;
class CCamera;
class CCutscene;
class ChunkSaver;

// Kind flags (GetKindFlags): what an action is, and what the player and dialogs do with it.
constexpr int32_t CUTSCENE_KIND_ACTION = 0x01;
constexpr int32_t CUTSCENE_KIND_CAMERA = 0x04;
constexpr int32_t CUTSCENE_KIND_FRAME = 0x08;
constexpr int32_t CUTSCENE_KIND_OBJECT = 0x10;
constexpr int32_t CUTSCENE_KIND_ACTOR = 0x20;
constexpr int32_t CUTSCENE_KIND_USER_INTERFACE = 0x100;
// Exactly these flags: a camera key, placed on its camera track at load.
constexpr int32_t CUTSCENE_KIND_CAMERA_CTRL = CUTSCENE_KIND_ACTION | CUTSCENE_KIND_CAMERA;
// Flags of an action bound to an actor of the scene.
constexpr int32_t CUTSCENE_KIND_ACTOR_ACTION =
    CUTSCENE_KIND_ACTION | CUTSCENE_KIND_OBJECT | CUTSCENE_KIND_ACTOR;

class CCutsceneAction : public CItem
{
public:
    explicit CCutsceneAction(CCutscene* cutscene);
    ~CCutsceneAction() override = default;

    const char* GetClassName() const override { return "CCutsceneAction"; }
    const CPropertyList* GetPropertyList() const override;
    // After an edit: the start time is kept at 0 or later, a kind whose length follows from
    // its content keeps that length, and the cutscene restarts from its first frame.
    void UpdateProperties() override;

    // The empty box.
    virtual void GetBoundingBox(CBoundingBox& box) const;
    virtual int32_t GetKindFlags() const { return CUTSCENE_KIND_ACTION; }
    // Negative times become 0.
    virtual void SetStartTime(float time);
    virtual const char* GetDisplayName() const { return GetTypeName(); }
    virtual bool HasAdjustableLength() const { return true; }
    virtual void SetEditorSelected(uint8_t selected) { EditorSelected = selected; }
    // Both kinds answer the very same registry name.
    virtual bool IsSameKind(const CCutsceneAction& other) const
    {
        return GetTypeName() == other.GetTypeName();
    }
    // Finds the action's targets; Ready tells whether they were found.
    virtual void ResolveTargets() { Ready = 1; }
    // Copies timing, track and curves into target (a new action of the same kind when
    // null, made through the registry); answers the target, null when none could be made.
    virtual CCutsceneAction* Clone(CCutsceneAction* target) const;
    // alreadyOver: the action's end lies behind the cutscene time; Finish follows at once.
    virtual void Begin(bool) {}
    // time: the cutscene time in seconds.
    virtual void Update(float) {}
    virtual void Finish() {}
    // Puts the action's target back as it was before the cutscene (editing mode only).
    virtual void ResetTarget() {}
    // The game starts or ends playing the cutscene.
    virtual void OnCutsceneStart() {}
    virtual void OnCutsceneEnd() {}
    // A scene object the action made and deletes again when it ends; null for none. A
    // savegame taken while the cutscene plays keeps the link, so that the loaded game still
    // deletes the object.
    virtual CBaseObject* GetMadeObject() const { return nullptr; }
    // Loading such a savegame: the object the action had made. False (nothing taken) when
    // the action makes no such object or the object is not of the kind it makes.
    virtual bool AdoptMadeObject(CBaseObject*) { return false; }
    // The kind name: the very text the registry holds.
    virtual const char* GetTypeName() const = 0;
    // The common chunks ("StTm", "LenG", "TrNo", "AcEn", "AcEv") in the chunk file's
    // direction; kinds follow with their own. 0 when read or written whole, else -1 with
    // the reason in GetSerializeError.
    virtual int32_t Serialize(ChunkSaver& saver);
    // Editor commands: null (no error) or an error text in the shared check text.
    virtual const char* PlaceFromEditor(CCamera*) { return nullptr; }
    virtual const char* CheckTargets() { return nullptr; }
    // After loading, when the reader was asked to prepare.
    virtual void Preload() {}
    virtual void RegisterUsedFiles() {}
    // Curve i of the action, or null.
    virtual KeyCurve* GetCurve(int32_t) { return nullptr; }
    virtual const char* GetCurveName(int32_t) const { return nullptr; }
    // The start time or the length changed; curve -1 means all.
    virtual void OnTimingChanged(int32_t) {}
    virtual void SetCurveKey(int32_t, int32_t, float, float, bool) {}
    virtual bool GetCurveRange(int32_t, float&, float&) const { return false; }
    virtual int32_t GetCurveMode(int32_t) const { return 2; }
    virtual bool IsCurveEditable(int32_t) const { return true; }
    virtual bool HasText() const { return false; }
    virtual const char16_t* GetText() const { return nullptr; }
    virtual void SetText(const char16_t*) {}
    // The name of the scene object an actor-bound action works on; null for none.
    virtual const char* GetActorName() const { return nullptr; }
    // Whether the action can work on this scene object (FindActionActor asks).
    virtual bool AcceptsObject(const CBaseObject&) const { return true; }
    // What kind of object the actor must be, for messages ("Mesh", "Character",
    // "BaseObject"); null for an action without an actor.
    virtual const char* GetActorKindName() const { return nullptr; }
    // Names the actor (at most 59 characters are kept); nothing without an actor.
    virtual void SetActorName(const char*) {}

    float GetStartTime() const { return StartTime; }
    float GetLength() const { return Length; }
    CCutscene* GetCutscene() const { return Cutscene; }
    // Nothing unless the length is adjustable; negative lengths become 0.
    void SetLength(float length);
    // Length and SavedLength become max(length, 0).
    void SetLengthAndSaved(float length);
    // Rescales curve i to newLength (negative: the action's length): the first key to 0,
    // the last to newLength, the keys between in proportion (kept, clamped to the new
    // length, when the last key stood at 0).
    void FitCurveToLength(int32_t curve, float newLength, bool refresh);
    // What went wrong in the last Serialize that answered -1.
    const char* GetSerializeError() const { return m_serializeError; }

    // The shared text of the editor checks (at most 4095 characters).
    static const char* GetCheckText();
    static void ClearCheckText();
    // Appends when the result stays below 4096 characters.
    static void AppendCheckText(const char* text);

    float StartTime = 0.0f;
    float Length = 0.0f;
    // For camera keys: the index of the camera track that holds the key.
    int32_t Track = 0;
    uint8_t EditorSelected = 0;
    // Set by ResolveTargets; the player runs only ready actions.
    uint8_t Ready = 0;
    // The player's list of active actions.
    CCutsceneAction* NextActive = nullptr;
    CCutsceneAction* PrevActive = nullptr;
    uint8_t InActiveList = 0;
    CCutscene* Cutscene = nullptr;
    // The player passes over disabled actions; camera evaluation looks past them.
    uint8_t Enabled = 1;
    // Read only by the editor's curve view.
    uint8_t CurvesShown = 0;
    // Length as loaded (and as set with SetLengthAndSaved).
    float SavedLength = 0.0f;

protected:
    // Records why a kind's Serialize failed.
    void SetSerializeError(const char* error) { m_serializeError = error; }

private:
    const char* m_serializeError = nullptr;
};

// Held by an action across a call that may reach scripts: a handler may end the action's
// cutscene, which deletes its actions with it. It is the cutscene's self-clearing link; an
// action of no cutscene is never deleted that way.
class CCutsceneActionAlive
{
public:
    explicit CCutsceneActionAlive(const CCutsceneAction& action);
    ~CCutsceneActionAlive();
    CCutsceneActionAlive(const CCutsceneActionAlive&) = delete;
    CCutsceneActionAlive& operator=(const CCutsceneActionAlive&) = delete;

    // False once the action's cutscene, and with it the action, is gone.
    bool Alive() const { return !m_owned || m_cutscene.Get() != nullptr; }

private:
    TLinkPointer<CCutscene> m_cutscene;
    bool m_owned = false;
};

// The kind names in registry order.
constexpr int32_t kCutsceneKindCount = 19;
const char* const* GetCutsceneKindNames();
// A new action of the kind (names compare byte for byte) for the cutscene; null for a
// name that is no kind or a kind this build cannot make.
CCutsceneAction* CreateCutsceneAction(const char* kindName, CCutscene* cutscene);
// The registry's own text of a kind name (what GetTypeName answers); null for none.
const char* FindCutsceneKindName(const char* kindName);

// Readies a scene object that a game cutscene takes as an actor, so that the cutscene's
// actions start it from a known pose: a character forgets its remembered animations, a
// mesh object's mixer goes back to its bare "root" node and drops its skinned vertices, the
// object leaves the objects the scene animates every frame, and its pose is brought up to
// date.
void PrepareCutsceneActor(CBaseObject& object);
