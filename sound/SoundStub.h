// CSoundStub: an object's 3D sound emitter record, kept on the object manager's
// SoundStubs list by the sound engine. This holds its placement, its two range
// distances, the counts the owner reads and the cached sound entries of its template.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CBaseObject;
class CBaseTemplate;
class CSoundSource;

class CSoundStub
{
public:
    explicit CSoundStub(CBaseObject* owner) : owner(owner) {}

    // Moves the emitter to the owner's new world placement.
    void SetLocation(const Matrix& world) { location = world; }
    // The owner changed template: the cached entries belong to the old one.
    void OnTemplateChanged(CBaseTemplate* oldTemplate, CBaseTemplate* newTemplate);
    // One more speech request on its way to the sound thread.
    // The game thread's side of gSoundEngineLock guards the count.
    void AddSpeechReference();
    bool IsSpeechPlaying() const { return pendingSpeech.load() > 0; }
    bool HasActiveSources() const { return activeSources.load() > 0; }

    CBaseObject* owner = nullptr;
    // The number the SoundStubs lookup compares: the owner's id when the stub was made.
    int32_t serial = -1;
    CBaseTemplate* soundTemplate = nullptr;
    Matrix location = Matrix::IDENTITY;
    // Inner (full loudness) and outer (silent) distances.
    float ranges[2] = {0.0f, 0.0f};
    // Raised by the game thread per speech request, lowered by the sound thread when a
    // stream ends or cannot start.
    std::atomic<int32_t> pendingSpeech{0};
    // Sources the sound thread is playing for this emitter.
    std::atomic<int32_t> activeSources{0};
    // Two values per sound entry, -1 while unresolved.
    std::vector<int32_t> cachedEntries;

    // The sound thread's side: the sources playing for this emitter (linked through their
    // StubPrev and StubNext) and the links of the device's stub list.
    CSoundSource* Sources = nullptr;
    CSoundStub* DeviceListPrev = nullptr;
    CSoundStub* DeviceListNext = nullptr;

    // --- Animation sounds ----------------------------------------------------------------
    // The looping or one-shot sound of an animation slot that a playing animation channel
    // holds, by handle (its index here). The sound thread picks them up from this list.
    struct AnimationSound
    {
        int32_t slotIndex = -1;
        CGameTime startTime;
        bool looped = false;
        float length = 0.0f;
        bool playing = false;
    };
    // The handle of a new playing entry (a stopped entry is reused).
    int32_t StartAnimationSound(int32_t slotIndex, const CGameTime& start, bool looped, float length)
    {
        size_t handle = 0;
        while (handle < animationSounds.size() && animationSounds[handle].playing)
            ++handle;
        if (handle == animationSounds.size())
            animationSounds.emplace_back();
        animationSounds[handle] = {slotIndex, start, looped, length, true};
        return int32_t(handle);
    }
    void StopAnimationSound(int32_t handle)
    {
        if (handle >= 0 && size_t(handle) < animationSounds.size())
            animationSounds[size_t(handle)].playing = false;
    }
    bool IsAnimationSoundPlaying(int32_t handle) const
    {
        return handle >= 0 && size_t(handle) < animationSounds.size() && animationSounds[size_t(handle)].playing;
    }
    std::vector<AnimationSound> animationSounds;

    // --- Room, occlusion and speech level the streams and sources read ---------------------
    // Occlusion applied to the stub's sources: OcclusionOff 0 occludes (1 obstructs, which
    // sets nothing); Occlusion in hundredths of a decibel.
    std::atomic<int32_t> OcclusionOff{0};
    std::atomic<float> Occlusion{0.0f};
    std::atomic<float> OcclusionLFRatio{0.25f};
    std::atomic<float> OcclusionRoomRatio{0.5f};
    // Reverb environment of the room the stub is in.
    std::atomic<int32_t> Environment{0};
    // Smoothed level of the stub's speech, written by its speech stream.
    std::atomic<float> SpeechLevel{0.0f};
    // ------------------------------------------------------------------------------------------

    uint8_t IsOnSoundStubsList = 0;
    CSoundStub* SoundStubs_prev = nullptr;
    CSoundStub* SoundStubs_next = nullptr;
};
