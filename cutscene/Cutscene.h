// CCutscene: a cutscene in play, its actions and its clock. The game object holds the
// playing one, advances it once per frame, lets it draw its frame overlay and deletes it
// when it ends; the ski path camera reads camera keys out of a temporary one. A cutscene
// without actions has nothing to play: its end is at 0 seconds.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "cutscene/CameraFrame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCamera;

// The cutscene picture is cut to 2:1 with black bars while this is on. On at program
// start; a cutscene sets it from its own flag when it starts.
extern uint8_t gCutsceneWideScreen;

// Kind flags of the camera-key action.
constexpr int32_t CUTSCENE_KIND_CAMERA_CTRL = 5;

// One action of a cutscene's timeline.
class CCutsceneAction
{
public:
    CCutsceneAction() = default;
    virtual ~CCutsceneAction() = default;
    CCutsceneAction(const CCutsceneAction&) = delete;
    CCutsceneAction& operator=(const CCutsceneAction&) = delete;

    virtual int32_t GetKindFlags() const { return 0; }
    virtual const char* GetTypeName() const { return "Action"; }
    // The cutscene stops: whatever the action started ends here.
    virtual void Stop() {}

    // Seconds from the cutscene's start.
    float StartTime = 0.0f;
};

// A camera key: one camera frame, the Bezier handles of the position and target paths
// towards the neighbouring keys, how the camera reaches this key from the previous one,
// and the speed integrals of the segment that ends here.
class CCutsceneActionCameraCtrl : public CCutsceneAction
{
public:
    int32_t GetKindFlags() const override { return CUTSCENE_KIND_CAMERA_CTRL; }
    const char* GetTypeName() const override { return "CameraCtrl"; }

    // The cumulative table of a segment's four speed values: 0, then a quarter of each
    // running sum.
    static void BuildSpeedIntegral(const float speeds[4], float integral[5]);

    // 0 jump, 1 instant jump, 2 linear, 3 Bezier.
    int32_t Interpolation = 2;
    // Non-zero: the speed integrals shape the motion.
    int32_t Speed_control = 0;
    // Field of view in radians, roll in degrees.
    CameraFrame Frame;
    CVector3 PositionHandleBefore{0.0f, 0.0f, 0.0f};
    CVector3 PositionHandleAfter{0.0f, 0.0f, 0.0f};
    CVector3 TargetHandleBefore{0.0f, 0.0f, 0.0f};
    CVector3 TargetHandleAfter{0.0f, 0.0f, 0.0f};
    float PositionSpeedIntegral[5] = {};
    float TargetSpeedIntegral[5] = {};
};

// A speech action: the voice file a character speaks (possibly empty). The dialog player
// takes its play list from these.
class CCutsceneActionSpeech : public CCutsceneAction
{
public:
    const char* GetTypeName() const override { return "Speech"; }

    std::string speech_file;
};

class CCutscene
{
public:
    // Unless notCurrent, the new cutscene becomes the current one until it is destroyed,
    // when the one current before it comes back.
    explicit CCutscene(bool notCurrent = false);
    virtual ~CCutscene();
    CCutscene(const CCutscene&) = delete;
    CCutscene& operator=(const CCutscene&) = delete;

    static CCutscene* GetCurrent();

    // Reads a ".cutscene" file into the action list: none (empty) on success, else the
    // error text. This build does not read cutscene files yet: a missing file answers
    // "Can't open file for reading: %s.", any other one says that the file cannot be read.
    std::string Read(const char* path, const char* data, bool prepare);
    // Test seam: while set, Read hands the path to `reader`, which fills the cutscene and
    // answers the error text. Null restores the built-in behaviour. Returns the previous.
    using Reader = std::string (*)(CCutscene& cutscene, const char* path);
    static Reader SetReader(Reader reader);
    // The error text of a file that cannot be opened; refused names get it too.
    static std::string MissingFileError(const char* path);
    // A script-given name may only name a file below the folder it is looked up in: not
    // empty, not absolute, no drive and no ".." step.
    static bool IsSafeName(const char* name);
    // "<cutscene folder>\<name>", with ".cutscene" appended unless the name is longer
    // than the suffix and ends in it (compared without regard to case).
    static std::string BuildPath(const char* name);

    // The folder cutscene files are named in: "<scenes folder><scene path from its first
    // separator>\cutscenes" while a scene is loaded, else "cutscenes" in the data mounts.
    static std::string GetCutsceneFolder(bool withDataDirectory);

    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }
    // Prepares the scene objects for the cutscene.
    virtual void PrepareScene() {}
    // The clock starts now at 0; the skip is forgotten, the scene sounds are restored and
    // the wide-screen flag follows the cutscene.
    virtual void Start(CCamera* camera);
    // Moves the cutscene to the present moment with the camera; the seconds played. A
    // cutscene that was never started keeps its moment.
    virtual float Advance(CCamera* camera);
    // Moves the cutscene to `time` seconds with the camera.
    virtual void Seek(float time, CCamera* camera, bool monotonic = true, bool atEnd = false);
    // Every action stops.
    virtual void Stop();
    // Draws what the cutscene shows over the frame (bars, fades) with the camera.
    virtual void RenderOverlay(CCamera* camera);

    // The player's skip: the skip time becomes the seconds played (once).
    void MarkSkip();
    // max(min(end, skip time + after-skip time) - t, 0).
    float GetRemainingAfterSkip(float t) const;
    // Marks the scene sounds as faded (logged while cutscene actions are reported).
    void FadeSceneSounds();
    // Seconds before the end at which the scene sounds start to fade.
    static float GetSceneSoundsFadeTime();

    // The end: the explicit end time when above 0, else the duration.
    float GetEndTime() const { return endTime > 0.0f ? endTime : duration; }

    std::vector<std::unique_ptr<CCutsceneAction>> actions;
    float duration = 0.0f;
    float endTime = 0.0f;
    float played = 0.0f;
    // Negative until the player skips.
    float skipTime = -1.0f;
    float afterSkipTime = 1.0f;
    // The user interface stays on screen while the cutscene plays.
    bool showsCutsceneUI = false;
    bool skippable = true;
    // What the end object's "OnCutsceneEndCallback" is told.
    bool endCallbackFlag = true;
    bool sceneSoundsFaded = false;
    // The picture is kept at 2:1 with bars while the cutscene plays.
    bool wideScreen = true;
    // Stored under "PPud"; the ski path camera takes it as its depth-of-field flag.
    uint8_t reservedPlayFlag = 0;
    // Played by the game object (not by a dialog or a tool).
    uint8_t playedInGame = 0;

private:
    CCutscene* m_previous = nullptr;
    bool m_current = false;
    bool m_active = false;
    bool m_started = false;
    CGameTime m_startTime;
};
