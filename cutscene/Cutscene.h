// CCutscene: one cutscene, its play parameters, its actions ordered by start time, its
// camera tracks and its timeline. It reads and writes ".cutscene" files and turns a time
// into the actions' Begin, Update and Finish calls, choosing a camera track and setting
// the camera from it. The game plays one as its cutscene; dialogs play one beside the
// game (secondary); the ski cameras and the dialog player only read one.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "cutscene/CutsceneAction.h"
#include "cutscene/CutsceneHost.h"
#include "scene/ObjectLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBaseObject;
class CCamera;
class ChunkSaver;
class CMeshObject;

// The magic number of cutscene files.
constexpr int32_t kCutsceneMagic = 34235234;

// Links (TLinkPointer) to a cutscene clear themselves when it is deleted: script events
// raised while it starts, plays or ends may end it.
class CCutscene : public CLinkTarget
{
public:
    // secondary: a dialog's cutscene, which leaves the scene sounds alone at Start.
    explicit CCutscene(bool secondary = false);
    virtual ~CCutscene();
    CCutscene(const CCutscene&) = delete;
    CCutscene& operator=(const CCutscene&) = delete;

    // While skipping, darkens the fade colour towards black by the skip factor; then
    // hands a visible fade colour to the host's screen fade.
    virtual void ApplyScreenFade(CCamera* camera);
    // Reads the file (inside the named mount, or as a plain path without one): none
    // (empty) on success, else the error text. The cutscene then holds what was read up
    // to the error. prepare: resolve the actions' targets and collect the actors.
    virtual std::string Read(const char* path, const char* mount, bool prepare);
    // Writes the file; none (empty) on success, else the error text.
    virtual std::string Write(const char* path, const char* mount);
    // The file's chunks in the chunk file's direction: none, or the error text.
    std::string SerializeFile(ChunkSaver& saver, bool prepare);

    // Test seam: while set, Read hands the path to `reader`, which fills the cutscene and
    // answers the error text. Null restores the file reader. Returns the previous.
    using Reader = std::string (*)(CCutscene& cutscene, const char* path);
    static Reader SetReader(Reader reader);
    // The error text of a file that cannot be opened; refused names get it too.
    static std::string MissingFileError(const char* path);
    // A script-given name may only name a file below the folder it is looked up in: not
    // empty, not absolute, no drive and no ".." step (the rule of every path from data).
    static bool IsSafeName(const char* name);
    // "<cutscene folder>\<name>", with ".cutscene" appended unless the name is longer
    // than the suffix and ends in it (compared without regard to case).
    static std::string BuildPath(const char* name);
    // The folder cutscene files are named in: "<scenes folder><scene path from its first
    // separator>\cutscenes" while a scene is loaded (made with its parents when it lies in
    // a mount and is missing), else "cutscenes" in the data mounts.
    static std::string GetCutsceneFolder(bool withDataDirectory);

    // Starts the timeline at 0 now.
    void Start(CCamera* camera);
    // Updates to the game clock's time; answers that time in seconds.
    float UpdateFromClock(CCamera* camera);
    // The per-frame step: begins, updates and finishes the actions for `time` and sets
    // the camera. With monotonic, an earlier time than the last is ignored; atEnd marks
    // the closing update.
    virtual void Update(float time, CCamera* camera, bool monotonic, bool atEnd);
    // Sets the camera from a camera track at the time.
    void SetCamera(float time, CCamera* camera, int32_t track);

    // The sound and speech actions play only while sounds are enabled; animation sound
    // keys are silenced while they are not.
    void EnableSounds(bool on);
    void FadeOutSceneSounds();
    void RestoreSceneSounds();
    // The Globals setting Cutscene_scene_sounds_volume_fade, 0.3 without the group.
    static float GetSceneSoundsFadeTime();
    // The player's skip: the skip starts now (once).
    void BeginSkip();
    // A skip was begun: the player fades the picture and the sound out by itself.
    bool IsSkipping() const { return SkipStartTime >= 0.0f; }
    // 0 while not skipping, else how far the skip fade has come (0..1).
    float GetSkipFactor() const;
    // 0 while not skipping, else the seconds from now to the skip's end.
    float GetRemainingSkipTime(float now) const;
    // Re-times the cutscene: `time` is now, and the start lies `offset` seconds from now.
    void ModifyStartTime(float offset, float time);
    // In the editing mode only: every enabled and ready action puts its target back. False
    // when a script reached meanwhile deleted the cutscene.
    bool ResetActionTargets();

    // The game cutscene's hold on the scene: disables the characters that do not act,
    // prepares the actors, holsters the player's weapon and tells the scripts.
    virtual void PrepareScene();
    void EndScene();
    void SetSceneState(bool inCutscene);
    // Rebuilds the list of scene objects the actor actions name.
    void CollectActors();
    // A deleted character leaves the list of characters the game cutscene disables.
    static void RemoveFromDisableList(CBaseObject* object);

    // max(n, 1) empty tracks of weight 0.
    void SetCameraTrackCount(int32_t count);
    int32_t GetCameraTrackCount() const { return int32_t(m_cameraTracks.size()); }
    // Weight 1 for track n, 0 for the others.
    void SelectCameraTrack(int32_t track);
    float GetCameraTrackWeight(int32_t track) const;
    // Nothing for a track the cutscene lacks.
    void SetCameraTrackWeight(int32_t track, float weight);
    // The camera keys of a track in file order; null outside the tracks.
    const std::vector<CCutsceneAction*>* GetCameraTrack(int32_t track) const;
    // The neighbours of an action on its camera track (null where there is none).
    void GetNeighbourActions(CCutsceneAction*& previous, CCutsceneAction* action,
                             CCutsceneAction*& next) const;
    // Takes the action off its camera track (nothing when it is on none).
    void RemoveFromCameraTrack(CCutsceneAction* action);

    // The play state "dblk" that savegames keep for dialogs: 27 bytes, then the links to
    // the objects the actions made (their GetMadeObject), by object id.
    void SerializeState(ChunkSaver& saver, int32_t direction);

    // The end: EndTime when above 0, else TimelineLength.
    float GetEndTime() const { return EndTime > 0.0f ? EndTime : TimelineLength; }
    const std::vector<std::unique_ptr<CCutsceneAction>>& GetActions() const { return Actions; }
    // Appends an action the cutscene then owns (a camera key also joins its track).
    void AddAction(std::unique_ptr<CCutsceneAction> action);
    void ClearActions();
    // The scene objects the actor actions name, each once (cleared when deleted).
    const std::vector<TLinkPointer<CBaseObject>>& GetActors() const { return Actors; }
    bool IsSecondary() const { return Secondary != 0; }

    // The next update of any cutscene starts again from the first frame.
    static void RequestRestart();
    // The colour the screen-fade actions set (alpha in w).
    static Vector& ScreenFadeColour();
    // The names of the environment materials (at most 256), refreshed by every new cutscene.
    static const std::vector<std::string>& GetMaterialNames();

    uint8_t Secondary = 0;
    // Set by the game and dialogs before reading.
    uint8_t PlayedInGame = 0;
    uint8_t SoundsEnabled = 0;
    uint8_t SceneSoundsFaded = 0;
    // The play state.
    CGameTime StartGameTime;
    float CurrentTime = -1.0f;
    // The first action not yet begun.
    int32_t ResumeIndex = 0;
    float SkipStartTime = -1.0f;
    uint8_t KeepTime = 0;
    uint8_t RestartPending = 0;
    uint8_t AtEnd = 0;
    CCutsceneAction* ActiveHead = nullptr;
    CCutsceneAction* ActiveTail = nullptr;
    // Kind flags that may run.
    int32_t PlayMask = -1;
    float TimelineLength = 10.0f;
    float EndTime = 0.0f;
    uint8_t ShowUserInterface = 1;
    uint8_t EndCallbackValue = 1;
    uint8_t Skippable = 1;
    uint8_t FadeFullScreen = 1;
    uint8_t Letterbox = 1;
    uint8_t ReservedPlayFlag = 0;
    float SkipFadeDuration = 1.0f;
    uint8_t HideWeapon = 1;

private:
    struct CameraTrack
    {
        float Weight = 0.0f;
        std::vector<CCutsceneAction*> Keys;
    };

    void ResetPlayParameters();
    // Position of the first key of the track whose start is not below the time.
    static size_t FindKeyPosition(const std::vector<CCutsceneAction*>& keys, float time);
    void LinkActive(CCutsceneAction* action);
    void UnlinkActive(CCutsceneAction* action);
    void EmptyActiveList();
    // Finishes the active actions whose end lies behind the time and updates the others.
    // False once a script reached from an action deleted the cutscene.
    bool UpdateActive(float time);
    // Begins the pending actions from `from` on; the first frame counts an action as over
    // only once its end lies strictly behind the time. False once a script reached from an
    // action deleted the cutscene.
    bool BeginPending(int32_t from, float time, bool firstFrame);
    bool ReadActions(ChunkSaver& saver, bool prepare, std::string& error);
    void WriteActions(ChunkSaver& saver);
    void PlaceOnCameraTrack(CCutsceneAction* action);
    // What giving the scene back needs, taken before the first script event of the end:
    // those events may delete the cutscene, and the scene is given back all the same.
    struct SceneHold
    {
        std::vector<TLinkPointer<CBaseObject>> Actors;
        std::vector<TLinkPointer<CBaseObject>> Disabled;
        bool HideWeapon = false;
        TLinkPointer<CBaseObject> SavedWeapon;
    };
    // Ends the hold: what it took, to give back.
    SceneHold TakeSceneHold();
    // SetSceneState(true): stops as soon as a handler deletes the cutscene (whose end has
    // then given back what was taken so far).
    void HoldScene();
    static void GiveSceneBack(const SceneHold& hold);
    // The object as a mesh object whose template has animations; null for any other.
    static CMeshObject* AnimatedMesh(CBaseObject* object);
    // One actor taken for the cutscene and given back: enabled or reset, marked, its
    // weapon holstered and brought back, and prepared for the actions. Taking answers
    // false once a handler deleted the cutscene.
    bool TakeActor(const TLinkPointer<CBaseObject>& link);
    static void ReleaseActor(const TLinkPointer<CBaseObject>& link, const SceneHold& hold);
    // The (action index, object id) records of the made objects: the bytes written.
    size_t WriteMadeObjects(uint8_t* records) const;
    // Hands each stored object found among the scene's to its action; logs the others.
    void ReadMadeObjects(const uint8_t* records, size_t count, int32_t idLimit);
    // The smaller of the end and the skip's start plus the skip fade.
    float SkipEnd() const;

    std::vector<std::unique_ptr<CCutsceneAction>> Actions;
    std::vector<TLinkPointer<CBaseObject>> Actors;
    // The player's weapon taken away by HideWeapon.
    TLinkPointer<CBaseObject> m_savedWeapon;
    // The scene was taken (SetSceneState(true) began) and not yet given back: a cutscene
    // ended before it took the scene gives back nothing.
    bool m_sceneHeld = false;
    std::vector<CameraTrack> m_cameraTracks;
};
