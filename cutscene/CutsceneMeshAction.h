// CCutsceneMeshAction: the base of the cutscene actions that work on one object of the
// scene, the actor, named by its object name. It finds the actor again on every call (a
// renamed or deleted object only makes the lookup fail), saves the name with the common
// chunks, and tells which actions fight over the same actor (conflict categories).
//
// Every kind holds its own 60-byte ActorName and answers GetActorName/SetActorName for
// it; CopyActorName keeps the copy rule in one place.
#pragma once

#include "core/GameTime.h"
#include "cutscene/CutsceneAction.h"

#include <cstddef>
#include <cstdint>

class CBaseObject;

// Conflict categories: two mesh actions on one actor conflict when theirs share a bit.
constexpr int32_t CUTSCENE_CONFLICT_POSITION = 1;
constexpr int32_t CUTSCENE_CONFLICT_BODY_ANIMATION = 2;
constexpr int32_t CUTSCENE_CONFLICT_SPEECH = 4;
constexpr int32_t CUTSCENE_CONFLICT_MIMICRY = 8;

class CCutsceneMeshAction : public CCutsceneAction
{
public:
    // Room of an actor name: 59 characters and the terminator.
    static constexpr size_t kActorNameSize = 60;

    explicit CCutsceneMeshAction(CCutscene* cutscene);
    ~CCutsceneMeshAction() override = default;

    const char* GetClassName() const override { return "CCutsceneMeshAction"; }
    const CPropertyList* GetPropertyList() const override;
    // The actor's global box when it is found, else the empty box.
    void GetBoundingBox(CBoundingBox& box) const override;
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_ACTOR_ACTION; }
    // The conflict test: both actor-bound, categories sharing a bit, the same actor name.
    bool IsSameKind(const CCutsceneAction& other) const override;
    // Ready when the actor is in the scene.
    void ResolveTargets() override;
    // The base clone, then the actor name; each kind copies its own fields after it.
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The common chunks and "AarN" (the whole 60-byte name field); while reading, a
    // missing actor appends "%s: can't find %s: %s," to the check text.
    int32_t Serialize(ChunkSaver& saver) override;
    // Takes the one selected object as the actor: "%s:Too many selected objects" when more
    // than one object (children included) is selected, "%s: You have to select %s" when
    // none is accepted; null on success.
    const char* PlaceFromEditor(CCamera* camera) override;
    // Null when the actor is found, else "%s:: Unknown %s: %s" in the check text.
    const char* CheckTargets() override;

    // A mesh object (TYPE_MESH); character kinds take characters only.
    bool AcceptsObject(const CBaseObject& object) const override;
    const char* GetActorKindName() const override { return "Mesh"; }
    const char* GetActorName() const override = 0;
    void SetActorName(const char* name) override = 0;
    virtual int32_t GetConflictCategory() const { return 0; }

    // The actor: the first scene object (depth first) this action accepts whose name is
    // the actor name exactly; null without a scene or a match.
    CBaseObject* FindActor() const;
    // Readies an actor for the cutscene: forgets a character's remembered animations,
    // resets the animation mixer, takes the object off the per-frame animated list and
    // brings its pose up to date.
    static void PrepareActor(CBaseObject& object);
    // The game time of cutscene time `offset`; at the cutscene's closing update a moment
    // after now becomes now minus `fallback` seconds.
    CGameTime GameTimeAt(float offset, float fallback) const;

    // The actor operations for any action that names an object, so that the kinds deriving
    // from CCutsceneAction directly (Blend, Lua object script) answer as the mesh kinds do.
    // The actor's global box, or the empty box.
    static void GetActorBoundingBox(const CCutsceneAction& action, CBoundingBox& box);
    // "AarN": the whole 60-byte field GetActorName points at; while reading, a missing
    // actor appends "%s: can't find %s: %s," to the check text.
    static void SerializeActorName(CCutsceneAction& action, ChunkSaver& saver);
    // Names the one selected object (children included) the action accepts; null, or the
    // too-many / you-have-to-select message in the check text.
    static const char* PlaceActorFromEditor(CCutsceneAction& action);
    // Null when the actor is found, else "%s:: Unknown %s: %s" in the check text.
    static const char* CheckActor(const CCutsceneAction& action);

    // Copies at most 59 characters of name (null: empty) into an actor-name field.
    static void CopyActorName(char (&field)[kActorNameSize], const char* name);

    // The shared choice list of the editor's pickers (animation, bone and mimicry
    // names): the checks empty it, fill it and sort it, the kinds keep the position of
    // the chosen name. It holds copies of the texts; the pointers stay valid until the
    // list is emptied.
    static const char* const* GetChoiceList();
    static int32_t GetChoiceCount();
    // Entry index, or null outside the list.
    static const char* GetChoice(int32_t index);
    static void ClearChoiceList();
    // Appends a copy of text (null: the empty text).
    static void AddChoice(const char* text);
    // Sorts the list, whole texts compared byte by byte with A to Z folded to lower case.
    static void SortChoiceList();
    // In the sorted list: the position of the first entry not below name (case folded)
    // when that entry equals name exactly, else -1.
    static int32_t FindChoice(const char* name);

protected:
    // Formats a line (at most 255 characters) and appends it to the check text.
    static void AppendCheckLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
