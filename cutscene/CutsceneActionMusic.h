// CCutsceneActionMusic: starts a music track when it begins, shapes its volume with an
// envelope and keeps the cutscene in step with it: until the sound thread reports the
// start the cutscene clock is held at the action's start, and once the track plays the
// clock is re-based so that the action's time is the track's play position. With
// Use_level_music nothing is played and the envelope drives the music already playing.
#pragma once

#include "core/GameTime.h"
#include "cutscene/CutsceneAction.h"

class CCutsceneActionMusic : public CCutsceneAction
{
public:
    // MusicState values.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kWaitingForStart = 1;
    // Following the track (or driving the level music).
    static constexpr int32_t kSynchronised = 2;
    // The skip's fade-out was asked for.
    static constexpr int32_t kSkipFading = 3;
    // Seconds the cutscene clock is held for a track that does not start; then the
    // cutscene follows the game clock without the music.
    static constexpr float kStartWaitLimit = 2.0f;
    // Longest track name kept, in characters.
    static constexpr size_t kMaxFileName = 259;

    explicit CCutsceneActionMusic(CCutscene* cutscene);
    ~CCutsceneActionMusic() override;

    const char* GetClassName() const override { return "CCutsceneActionMusic"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // "Music [<file>]", "Music [LEVEL MUSIC]" or "Music [?]".
    const char* GetDisplayName() const override;
    // Ready when it has a length.
    void ResolveTargets() override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The common chunks, "MUSf", "MUSl", "MUSu" and the envelope.
    int32_t Serialize(ChunkSaver& saver) override;
    // A track that does not loop bounds the action's length.
    void Preload() override;
    void RegisterUsedFiles() override;
    KeyCurve* GetCurve(int32_t curve) override { return curve == 0 ? &VolumeEnvelope : nullptr; }
    const char* GetCurveName(int32_t curve) const override { return curve == 0 ? "Volume" : nullptr; }
    void OnTimingChanged(int32_t) override { FitCurveToLength(0, Length, false); }
    void UpdateProperties() override;
    // Starts the track (games and dialogs only; the editor plays no music).
    void Begin(bool alreadyOver) override;
    // Holds or re-bases the cutscene clock, then follows the envelope; a skip fades out.
    void Update(float time) override;
    void Finish() override;
    void ResetTarget() override;

    // The track's name in the "sounds" mount (an ".ogg" ending is removed when played); a
    // heap text owned by the action, null for none.
    char* music_file = nullptr;
    int32_t Loop = 1;
    int32_t Use_level_music = 0;
    // Volume factors 0..1 over the action's time.
    KeyCurve VolumeEnvelope;
    // Not saved: the track file's length in seconds, the envelope key last reached and
    // the state above.
    float SoundDuration = 0.0f;
    int32_t CurrentKey = -1;
    int32_t MusicState = kIdle;

private:
    static bool IsReporting();
    bool HasFile() const;
    bool IsCutsceneSkipping() const;
    // Seconds the current track has played, by the universal clock.
    float MusicTime() const;
    // Waiting for the start: holds the clock, or gives up. True while still waiting.
    bool WaitForStart();
    // The track started: the cutscene clock is re-based to its play position.
    void Synchronise(float x);
    void FollowEnvelope(float time, float x);

    // The file name seen at the last UpdateProperties.
    char m_seenFile[kMaxFileName + 1] = {};
    mutable char m_displayName[kMaxFileName + 16] = {};
    // When the waiting for the start began (game clock), and when the track started
    // (universal clock; only while m_followsTrack).
    CGameTime m_waitStart;
    CGameTime m_trackStart;
    bool m_followsTrack = false;
};
