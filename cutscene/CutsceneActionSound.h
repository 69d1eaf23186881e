// CCutsceneActionSound: a sound file played during a cutscene, in 2D or at a position in
// 3D, on an emitter of its own. Its volume follows an envelope (curve 0, "Volume") whose
// values scale `Volume`; the envelope is played as a chain of fades, each posted when the
// key before it is passed, and a skip fades the sound out with the picture.
#pragma once

#include "core/Vector.h"
#include "cutscene/CutsceneAction.h"

#include <cstdint>
#include <string>

class CSoundStub;

class CCutsceneActionSound : public CCutsceneAction
{
public:
    // Longest file name remembered between two property updates.
    static constexpr size_t kMaxRememberedName = 259;

    // Makes the emitter and hands it to the sound engine.
    explicit CCutsceneActionSound(CCutscene* cutscene);
    // The sound engine takes the emitter back; a wave the action registered is marked
    // unused for the next purge (only that wave: an action without one marks nothing).
    ~CCutsceneActionSound() override;

    const char* GetClassName() const override { return "CCutsceneActionSound"; }
    const CPropertyList* GetPropertyList() const override;
    const char* GetTypeName() const override;
    // "Sound [file] 2D" or "... 3D"; "?" for no file. Valid until the next call.
    const char* GetDisplayName() const override;
    // 3D: ten units around Position; 2D: the empty box.
    void GetBoundingBox(CBoundingBox& box) const override;
    // A looping sound's length is free; otherwise it is the file's.
    bool HasAdjustableLength() const override { return Loop != 0; }
    bool IsSameKind(const CCutsceneAction&) const override { return false; }
    // Ready when the file's length is known (Preload found it).
    void ResolveTargets() override;
    CCutsceneAction* Clone(CCutsceneAction* target) const override;
    // The common chunks, "SouF", "SouM", "SouP", "SouL", "SouR", "Sour", "SouV", then the
    // envelope; -1 when the envelope is damaged.
    int32_t Serialize(ChunkSaver& saver) override;
    // Puts the sound where the camera looks (its pivot).
    const char* PlaceFromEditor(CCamera* camera) override;
    // Finds the file's length (an Ogg file is measured, another wave is registered with
    // the sound engine); without Loop the length becomes the file's. A missing or
    // unreadable file is logged and leaves the length 0: the action is then not ready.
    void Preload() override;
    // Records the file for the "sounds" archive: the name as it is, or with ".ogg" or
    // ".wav" appended, whichever exists first.
    void RegisterUsedFiles() override;
    KeyCurve* GetCurve(int32_t curve) override { return curve == 0 ? &Envelope : nullptr; }
    const char* GetCurveName(int32_t curve) const override { return curve == 0 ? "Volume" : nullptr; }
    // The envelope's last key follows the length.
    void OnTimingChanged(int32_t) override;
    // A new file is measured and played once as a preview; the length follows the file
    // unless the sound loops; Volume is kept within 0..1.
    void UpdateProperties() override;
    // Starts the wave at the first key's volume (nothing when already over, without a
    // file or while the cutscene's sounds are off).
    void Begin(bool alreadyOver) override;
    // Steps the envelope, or fades out once while the cutscene is skipped.
    void Update(float time) override;
    // Stops the wave.
    void Finish() override;
    void ResetTarget() override;

    // Variables, in the order of the property list.
    char* sound_file = nullptr;
    // 0 "2D", 1 "3D".
    int32_t Sound_Mode = 0;
    int32_t Loop = 0;
    float Volume = 1.0f;
    // Far and near hearing distances of the emitter in 3D.
    float WorkingRange = 200.0f;
    float SmallWorkingRange = 20.0f;
    CVector3 Position{0.0f, 0.0f, 0.0f};

    // The action's own emitter, without owner; the sound engine frees it.
    CSoundStub* Stub = nullptr;
    // The wave started by Begin, -1 when none.
    int32_t PlayId = -1;
    // The wave registered by Preload, -1 when none (Ogg files register none).
    int32_t WaveIndex = -1;
    // Volume factors over the action's time: two keys (0, 1) at first.
    KeyCurve Envelope;
    // The envelope key the running fade heads for (0 before the first fade), -1 after the
    // skip fade.
    int32_t CurrentKey = 0;
    // Seconds of the sound file; 0 when unknown.
    float SoundDuration = 0.0f;

private:
    // Measures the file into SoundDuration (and WaveIndex for waves the engine loads).
    void MeasureFile();

    std::string m_seenFile;
    mutable std::string m_displayName;
};
