// CSoundSource: one sound buffer of the device. A sample source holds a sound loaded from
// the "sounds" mount (a 16-bit PCM WAV in one static buffer, or an Ogg Vorbis file kept
// compressed) and is never played itself; every play is a duplicate of it with its own
// volume, fades, frequency, placement and play mode. CPcmDecoder gives a duplicate of a
// compressed sample its own half-second streaming buffer.
#pragma once

#include "core/GameTime.h"
#include "core/Vector.h"
#include "platform/SoundOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{
class SoundBuffer;
}

class CSoundDevice;
class CSoundStub;
class COggDecoder;
struct SoundListenerState;

// A streaming buffer's refill: the bytes to write at writePosition (the whole buffer, or the
// part played since the last refill up to the play cursor, returned in playCursor); 0 when
// nothing was played.
uint32_t StreamRefillBytes(platform::SoundBuffer& buffer, uint32_t writePosition, uint32_t bufferSize,
                           bool wholeBuffer, uint32_t& playCursor);
// Copies a refill block into the buffer at writePosition, wrapping at its end.
void WriteStreamBlock(platform::SoundBuffer& buffer, uint32_t writePosition, const uint8_t* block,
                      uint32_t bytes);

constexpr int32_t SOUND_PLAY_LOOPING = 0;
constexpr int32_t SOUND_PLAY_ONCE = 1;

// The format of 16-bit PCM as the buffers take it.
struct SoundWaveFormat
{
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ExtraSize = 0;
};

class CPcmDecoder
{
public:
    virtual ~CPcmDecoder();
    // A decoder for a duplicate: shares the data, opens its own stream and makes its own
    // streaming buffer, filled whole. Negative (a DSERR_ value) when the buffer cannot be made.
    virtual int32_t Clone(platform::SoundDevice* device, std::unique_ptr<CPcmDecoder>& out, bool is3D);
    // Reads the format from the data; 0 on success.
    virtual int32_t ReadFormat();
    // Writes new PCM into the streaming buffer: the whole buffer, or what was played since
    // the last refill.
    virtual void Refill(bool wholeBuffer);
    bool IsFinished() const { return !DataLeft && SilenceWritten > BufferSize; }

    // The whole compressed file, shared by every decoder made from one sample.
    std::shared_ptr<const std::vector<uint8_t>> Data;
    uint32_t WritePosition = 0;
    std::unique_ptr<platform::SoundBuffer> Buffer;
    bool DataLeft = false;
    uint32_t BufferSize = 0;
    bool Ended = false;
    uint32_t SilenceWritten = 0;
    SoundWaveFormat Format;
};

class COggPcmDecoder : public CPcmDecoder
{
public:
    COggPcmDecoder();
    ~COggPcmDecoder() override;
    int32_t Clone(platform::SoundDevice* device, std::unique_ptr<CPcmDecoder>& out, bool is3D) override;
    int32_t ReadFormat() override;
    void Refill(bool wholeBuffer) override;
    // Opens the Ogg stream again on the shared data (looping).
    bool Reopen();
    void CloseStream();

    std::unique_ptr<COggDecoder> Ogg;
};

class CSoundSource
{
public:
    CSoundSource(CSoundDevice* device, bool is3D);
    ~CSoundSource();
    CSoundSource(const CSoundSource&) = delete;
    CSoundSource& operator=(const CSoundSource&) = delete;

    // Loads the sample: the ".ogg" twin when present, else a 16-bit PCM WAV. 0 on success,
    // -1 on failure.
    int32_t LoadSample(const char* fileName);
    int32_t LoadCompressed(const char* oggName);
    void ReleaseBuffers();

    void SetPosition(const Vector& position) { Position = position; }
    bool Start(int32_t playMode);
    void Stop();
    void SetLooping(bool looping);
    bool Update();
    void FadeVolume(float target, float time);
    void StoreVolume();
    void RestoreVolume(float time);
    void SetFrequency(int32_t frequency, float time);
    bool IsFinished(const CGameTime& now) const;
    float GetDuration() const;
    float GetMaxDistance() const;
    float GetMinDistance() const;
    float GetDistanceGain() const;

    // The buffer that plays: its own (WAV) or its decoder's.
    platform::SoundBuffer* GetBuffer() const;
    bool HasBuffer() const { return GetBuffer() != nullptr; }

    std::string Name;
    CSoundDevice* Device;
    std::unique_ptr<platform::SoundBuffer> Buffer;
    // The buffer is placed in 3D by the mixer (hardware 3D in use for a 3D source).
    bool Has3DInterface = false;
    const SoundListenerState* Listener = nullptr;
    std::unique_ptr<CPcmDecoder> Decoder;
    CSoundSource* Sample = nullptr;
    bool Duplicate = false;
    bool Playing = false;
    bool Audible = false;
    uint32_t DataLength = 0;
    float LastVolumeSent = -1.0f;
    float Volume = 1.0f;
    float StoredVolume = -1.0f;
    bool FollowsTimeScale = true;
    int32_t Channel = 0;
    int32_t SoundId = -1;
    int32_t Frequency = 0;
    bool VolumeFadeRunning = false;
    float FadeStartVolume = 0.0f;
    float FadeTargetVolume = 0.0f;
    CGameTime FadeStartTime;
    float FadeDuration = 0.0f;
    bool FrequencyFadeRunning = false;
    int32_t FadeStartFrequency = 0;
    int32_t FadeTargetFrequency = 0;
    CGameTime FrequencyFadeStartTime;
    float FrequencyFadeDuration = 0.0f;
    CSoundStub* EnvironmentStub = nullptr;
    Vector Position{0.0f, 0.0f, 0.0f, 1.0f};
    float Duration = 0.0f;
    CGameTime EndTime;
    int32_t PlayMode = SOUND_PLAY_LOOPING;
    float MaxDistance = -1.0f;
    float MinDistancePercent = -1.0f;
    bool Is3D = true;
    CSoundStub* OwnerStub = nullptr;
    CSoundSource* StubPrev = nullptr;
    CSoundSource* StubNext = nullptr;
    // The pan last computed in software mode (-3333 .. 3333).
    int32_t Pan = 0;

private:
    // Whether a sound buffer of this source is placed by the mixer in 3D.
    bool WantsHardware3D() const;
    int32_t LoadWave(const char* fileName);
    float FrequencyScale() const;
};
