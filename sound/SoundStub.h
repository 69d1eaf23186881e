// CSoundStub: the emitter through which an object, a cutscene, the dialog player or an
// effect plays sounds; an object's own follows it (scenesound/ObjectSoundStub.h). It holds the world position
// and hearing range of everything it plays, the list of its playing sources, the occlusion and room values
// its sources use, four slots that tie running animations to their sound keys, and its speech count and
// level.
//
// Two threads share a stub. The game thread writes the placement, range, material,
// occlusion, room, owner and the animation slots; the sound thread reads them during its
// pass and owns the source list, the device-list links and the last placement. Every
// shared field is an atomic (the position sits behind a small lock), and the sound thread
// never follows `Owner` or the template without protection: it reads the copy of the
// owner's name, and reaches the template only through the object stub's locks.
#pragma once

#include "core/GameTime.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class CBaseObject;
class CSoundSource;

class CSoundStub
{
public:
    static constexpr int32_t kAnimationSlots = 4;
    static constexpr size_t kOwnerNameSize = 64;

    // One running animation whose sound keys the sound thread plays.
    struct AnimationSoundSlot
    {
        // Template animation slot whose sound keys are played; -1 when free.
        std::atomic<int32_t> KeysSlot{-1};
        // Template animation slot that runs (its Start and End map the keys); -1 when free.
        std::atomic<int32_t> Slot{-1};
        // Length of one run and the engine time the run started, in counter ticks.
        std::atomic<int64_t> Length{0};
        std::atomic<int64_t> StartTime{0};
        std::atomic<bool> Looping{false};
        // The next pass starts the key range at the beginning of the animation.
        std::atomic<bool> Restart{false};
    };

    // An emitter without owner (effects, interface sounds, dialogs).
    CSoundStub();
    virtual ~CSoundStub();
    CSoundStub(const CSoundStub&) = delete;
    CSoundStub& operator=(const CSoundStub&) = delete;

    void SetPosition(const CVector3& position);
    CVector3 GetPosition() const;
    void SetOcclusion(int32_t off, float occlusion, float lfRatio, float roomRatio);
    // Sets the reverb environment of the room the stub is in; a change reaches the sources
    // in the next pass.
    void SetEnvironment(int32_t environment);

    // Frees the stub slot when it still holds that animation slot.
    void ClearAnimationSound(int32_t stubSlot, int32_t slotIndex);
    void ClearAnimationSounds();

    // The stub is going away from its owner: the owner pointer is cleared (the name copy
    // stays for the log lines).
    void ClearOwner();
    const char* GetOwnerName() const { return OwnerName; }
    // Sound thread: the speech settings of the owner's template, read under the template
    // handles' lock; false without a template (an emitter without owner has none).
    virtual bool GetSpeechSettings(float& volumeMultiplicator, bool& speech3D) const;

    // One more speech request on its way to the sound thread.
    // The game thread's side of gSoundEngineLock guards the count.
    void AddSpeechReference();
    bool IsSpeechPlaying() const { return PendingSpeech.load() > 0; }
    bool HasActiveSources() const { return ActiveSources.load() > 0; }
    int32_t GetSerial() const { return Serial; }
    // Puts a source at the head of Sources, and takes one off (sound thread).
    void AddSource(CSoundSource* source);
    void RemoveSource(CSoundSource* source);

    // --- Object manager's list (game thread) ---
    uint8_t IsOnSoundStubsList = 0;
    CSoundStub* SoundStubs_prev = nullptr;
    CSoundStub* SoundStubs_next = nullptr;
    CGameTime LastOcclusionTest;
    // 0: the occlusion values are applied to the sources.
    std::atomic<int32_t> OcclusionOff{0};
    // Occlusion in hundredths of a decibel (0 or negative), and its two ratios.
    std::atomic<float> Occlusion{0.0f};
    std::atomic<float> OcclusionLFRatio{0.25f};
    std::atomic<float> OcclusionRoomRatio{0.5f};
    int32_t Serial = 0;
    bool HasOwner = false;
    std::atomic<CBaseObject*> Owner{nullptr};
    char OwnerName[kOwnerNameSize] = {};
    // Sound material of the surface under the owner, -1 for none; the sound keys choose
    // their material group by it.
    std::atomic<int32_t> Material{-1};
    // Hearing range (the sources' maximum distance) and the minimum distance as a
    // percentage of it.
    std::atomic<float> Range{0.0f};
    std::atomic<float> SmallRangePercent{0.0f};
    // Speech requests not yet finished, and the smoothed level of the stub's speech.
    std::atomic<int32_t> PendingSpeech{0};
    std::atomic<float> SpeechLevel{0.0f};
    // Reverb environment of the room the stub is in.
    std::atomic<int32_t> Environment{0};
    // Raised by the game thread when the occlusion or the room changed, taken by the sound
    // thread's next pass, which then applies them to the sources even of a still stub.
    std::atomic<bool> RoomChanged{false};
    AnimationSoundSlot AnimationSounds[kAnimationSlots];

    // --- Sound thread ---
    CSoundStub* DeviceListPrev = nullptr;
    CSoundStub* DeviceListNext = nullptr;
    // Head of the playing sources, linked through their StubPrev and StubNext.
    CSoundSource* Sources = nullptr;
    // Number of sources on Sources, read by the game thread to tell an idle emitter.
    std::atomic<int32_t> ActiveSources{0};
    CVector3 LastUpdatedPosition{0.0f, 0.0f, 0.0f};

private:
    mutable std::mutex m_positionLock;
    CVector3 m_position{0.0f, 0.0f, 0.0f};
};

// The stub counter Serial values are taken from.
extern std::atomic<int32_t> gSoundStubSerial;
