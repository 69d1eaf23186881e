// CSoundStream and CSpeechStream: a music or speech track read from its Ogg Vorbis file of
// the "sounds" mount while it plays, through its own decoder into its own half-second
// streaming buffer. Music streams belong to the engine's music stack; speech streams play on
// a sound stub, sit on the device's speech list and measure the loudness of what they play
// for the speaker's lips. Sound thread only, except the speech reference, which the stream
// lowers under gSoundEngineLock when it stops or ends.
#pragma once

#include "core/GameTime.h"
#include "sound/OggDecoder.h"
#include "sound/SoundSource.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform
{
class SoundBuffer;
}

class CSoundDevice;
class CSoundStub;
struct SoundListenerState;

class CSoundStream
{
public:
    // The file-name fields hold up to 259 characters.
    static constexpr size_t kNameSize = 260;
    static constexpr int32_t kMaxVolume = 63;
    static constexpr int32_t kStatePaused = 2;
    static constexpr int32_t kStatePlaying = 3;

    explicit CSoundStream(CSoundDevice* device);
    virtual ~CSoundStream();
    CSoundStream(const CSoundStream&) = delete;
    CSoundStream& operator=(const CSoundStream&) = delete;

    // Stops the buffer and gives back the speech reference.
    virtual void Stop();
    // (Re)starts from the beginning of the file and plays.
    void Restart();
    // Clamps to 0..63, stores and sends the volume (scaled by the settings volume and the
    // channel scale); nothing is sent without a buffer.
    void SetVolume(int32_t volume);
    void FadeVolume(int32_t volume, float time);
    // Writes new data into the played part of the buffer (all of it with wholeBuffer).
    void Refill(bool wholeBuffer);
    // Once per pass for each music stream: fade, volume, refill, end and loop handling.
    void Finish();
    // Moves a running volume fade to the current universal time; it ends at its end time.
    void StepFade();
    // Closes the decoder, releases the buffer and the 3D placement.
    void ReleaseBuffer();
    bool IsFinished() const;
    void SetFrequencyScale(float scale);
    // Starts or resumes the buffer looping; false without a buffer.
    bool PlayBuffer();
    void StopBuffer();
    // Lowers the stub's pending-speech count once, under gSoundEngineLock.
    void ReleaseSpeechReference();
    // Opens fileName in the "sounds" mount and reads the format; false when it is not an
    // Ogg Vorbis file there.
    bool OpenFile(const char* fileName);
    // Half a second of the format (in whole parts of the platform's ring), silent.
    bool CreateBuffer(bool is3D);
    // Whether the mixer places the buffer in 3D; without a buffer or a placed one the
    // stream plays flat (logged).
    bool Query3DInterface();

    char FileName[kNameSize] = {};
    char LoopFileName[kNameSize] = {};
    char CurrentFileName[kNameSize] = {};
    std::unique_ptr<platform::SoundBuffer> Buffer;
    bool Has3DInterface = false;
    uint32_t WritePosition = 0;
    uint32_t BufferSize = 88200;
    CSoundDevice* Device = nullptr;
    bool LevelMeter = false;
    bool Loops = true;
    bool Ended = false;
    bool Is3D = false;
    bool FollowsTimeScale = true;
    int32_t Channel = 0;
    COggDecoder Decoder;
    bool DecoderOpen = false;
    // Set once the decoder has handed out data since it was opened.
    bool DecoderUsed = false;
    CSoundStub* Stub = nullptr;
    SoundWaveFormat Format;
    bool FadeRunning = false;
    int32_t FadeTarget = 0;
    int32_t FadeStartVolume = 0;
    float FadeStartTime = 0.0f;
    float FadeEndTime = 0.0f;
    int32_t State = 0;
    int32_t Volume = kMaxVolume;
    bool DataLeft = true;
    std::atomic<int32_t>* SpeechReference = nullptr;
    bool SettingsVolumeApplies = true;
    int32_t LastVolumeSent = -1;
    int32_t Rate = 0;
    uint32_t SilenceWritten = 0;

protected:
    // The speech meter's look at each refilled block.
    virtual void MeasureBlock(const uint8_t* block, uint32_t bytes);
    // The volume setting that scales this stream (Music_volume or Speech_volume).
    virtual float SettingsVolume() const;
    float ChannelScale() const;
};

class CSpeechStream : public CSoundStream
{
public:
    static constexpr int32_t kMeterEntries = 80;

    explicit CSpeechStream(CSoundDevice* device);
    ~CSpeechStream() override;

    void Stop() override;
    // Every pass: fade, then volume, 3D position, pan and room of the speaker.
    void Update();
    // Every pass for a stream with a stub: the stub's SpeechLevel from the meter.
    void UpdateLevel(const CGameTime& now);
    void ResetMeter();

    struct MeterEntry
    {
        float Level = 0.0f;
        float Time = 0.0f;
    };
    int32_t WriteIndex = 0;
    int32_t ReadIndex = 0;
    MeterEntry Entries[kMeterEntries];
    float SampleCounter = 0.0f;
    int32_t Smallest = 65536;
    int32_t Largest = -65536;
    float PeakHold = 0.0f;
    CGameTime MeterStart;
    float MeterTime = 0.0f;
    float Smoothed = 0.0f;
    CGameTime LastSmoothing;
    // Entries made since the stream started (the meter's count of 0.1 s steps).
    int32_t EntriesMade = 0;

    // The device's speech list.
    CSpeechStream* Next = nullptr;

protected:
    void MeasureBlock(const uint8_t* block, uint32_t bytes) override;
    float SettingsVolume() const override;
};

// The stub values a stream reads, in one place.
namespace streamstub
{
struct Hearing
{
    float Range = 8000.0f;          // Sound_range, 8000 when negative
    float SmallRangePercent = 0.0f; // Sound_small_range_in_perc, 0 when negative
    bool Speech3D = false;          // the template positions speech in 3D
    float SpeechVolumeMultiplicator = 1.0f;
};
// False when the stub has no template.
bool GetHearing(const CSoundStub* stub, Hearing* out);
void GetPosition(const CSoundStub* stub, float* xyz);
void SetSpeechLevel(CSoundStub* stub, float level);
} // namespace streamstub

// The distance gain of a speaker d away with range M and small range p %: 1 within the small
// range, falling linearly to 0 at M; a small range of 100 % or more is 1 inside M, 0 outside.
float StreamDistanceGain(float distance, float range, float smallRangePercent);
