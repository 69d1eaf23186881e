// The sound device: one output (a real card, or a silent stand-in when the machine has none),
// the 3D listener and the factory of sound buffers. Shaped like the DirectSound 8 device the
// engine's sound code expects; implemented over OpenAL Soft.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

class SoundBuffer;

// Results of the device and buffer calls in the DirectSound style: 0 success, negative failure.
constexpr int32_t DS_OK = 0;
constexpr int32_t DSERR_OUTOFMEMORY = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t DSERR_INVALIDPARAM = static_cast<int32_t>(0x80070057u);
constexpr int32_t DSERR_INVALIDCALL = static_cast<int32_t>(0x88780032u);
constexpr int32_t DSERR_NODRIVER = static_cast<int32_t>(0x88780078u);
constexpr int32_t DSERR_NOINTERFACE = static_cast<int32_t>(0x800000AAu);
constexpr int32_t DSERR_UNSUPPORTED = static_cast<int32_t>(0x80004001u);
constexpr int32_t DSERR_NOAGGREGATION = static_cast<int32_t>(0x80040110u);
constexpr int32_t DSERR_ALLOCATED = static_cast<int32_t>(0x8878000Au);
constexpr int32_t DSERR_CONTROLUNAVAIL = static_cast<int32_t>(0x8878001Eu);
constexpr int32_t DSERR_BADFORMAT = static_cast<int32_t>(0x88780064u);
constexpr int32_t DSERR_UNINITIALIZED = static_cast<int32_t>(0x887800AAu);
constexpr int32_t DSERR_BUFFERTOOSMALL = static_cast<int32_t>(0x887800B4u);
constexpr int32_t DSERR_DS8_REQUIRED = static_cast<int32_t>(0x887800BEu);

// Calls a test may make fail through the fault hook.
enum class SoundFault
{
    OpenDevice,
    CreateBuffer,
    DuplicateBuffer,
    QueryInterface,
    LockBuffer,
};
// Returns true when the call is to fail. Null removes the hook.
using SoundFaultHook = bool (*)(SoundFault fault);
void SetSoundFaultHook(SoundFaultHook hook);
bool SoundFaultRequested(SoundFault fault);

// Replaces the voice counts every device reports (SoundDevice::GetFree3DVoices), for tests
// that need a machine with few voices; -1 hands a count back to the device.
void SetSoundHardwareVoices(int free3D, int free2D);

// Volumes are hundredths of a decibel of attenuation, as the engine's sound code computes them.
constexpr int kSoundVolumeMin = -10000;
constexpr int kSoundVolumeMax = 0;

// Linear gain of a volume in hundredths of a decibel: 10^(volume / 2000), with the volume
// clamped to kSoundVolumeMin..kSoundVolumeMax (so 0 is 1.0 and the minimum is 1e-5).
float SoundVolumeToGain(int volume);

// Property sets of 3D buffers, shaped like the EAX extension: the reverb set holds the one
// room reverb of the device (property kSoundReverbAll, a kSoundReverbRecordBytes record), the
// source set a buffer's occlusion (properties kSoundSourceOcclusion .. RoomRatio, 4 bytes each).
enum class SoundPropertySet
{
    Reverb,
    Source,
};
constexpr uint32_t kSoundReverbAll = 1;
constexpr uint32_t kSoundSourceOcclusion = 11;          // int32, hundredths of a decibel
constexpr uint32_t kSoundSourceOcclusionLFRatio = 12;   // float
constexpr uint32_t kSoundSourceOcclusionRoomRatio = 13; // float
constexpr uint32_t kSoundReverbRecordBytes = 112;

// The reverb record (little-endian, packed): levels in hundredths of a decibel, times in
// seconds, frequencies in Hz; flag 0x20 limits the high-frequency decay.
struct SoundReverbProperties
{
    uint32_t Environment = 0;
    float EnvironmentSize = 7.5f;
    float EnvironmentDiffusion = 1.0f;
    int32_t Room = -1000;
    int32_t RoomHF = -100;
    int32_t RoomLF = 0;
    float DecayTime = 1.49f;
    float DecayHFRatio = 0.83f;
    float DecayLFRatio = 1.0f;
    int32_t Reflections = -2602;
    float ReflectionsDelay = 0.007f;
    float ReflectionsPan[3] = {0.0f, 0.0f, 0.0f};
    int32_t Reverb = 200;
    float ReverbDelay = 0.011f;
    float ReverbPan[3] = {0.0f, 0.0f, 0.0f};
    float EchoTime = 0.25f;
    float EchoDepth = 0.0f;
    float ModulationTime = 0.25f;
    float ModulationDepth = 0.0f;
    float AirAbsorptionHF = -5.0f;
    float HFReference = 5000.0f;
    float LFReference = 250.0f;
    float RoomRolloffFactor = 0.0f;
    uint32_t Flags = 0x3f;

    // The 112 bytes of the record, field by field.
    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);
};

// Uncompressed 16-bit PCM.
struct SoundFormat
{
    int channels = 1; // 1 or 2
    int samplesPerSecond = 44100;

    int GetBlockAlign() const { return channels * 2; }
    int GetBytesPerSecond() const { return samplesPerSecond * GetBlockAlign(); }
};

constexpr int kSoundFrequencyMin = 100;
constexpr int kSoundFrequencyMax = 200000;

// Coordinates of the listener and of 3D buffers are the engine's: x right, y up, z forward
// (left-handed). The device converts them for the mixer. One device is open at a time (the
// mixer's calls go to the one opened last); any thread may call it, as with the engine's
// listener updates from the game thread.
class SoundDevice
{
public:
    SoundDevice();
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Opens the named output device (null: the system default). When it cannot be opened a
    // silent device takes its place, so the game runs on a machine without sound; only when
    // even that fails does Open return false.
    bool Open(const char* deviceName = nullptr);
    // A silent device whose mix is read back with RenderSamples; nothing advances on its own.
    bool OpenLoopback(int frequency);
    // Releases every buffer still made by this device (they play nothing afterwards).
    void Close();

    bool IsOpen() const;
    // True when nothing is heard: the stand-in for a missing card, or a loopback device.
    bool IsSilent() const;
    int GetFrequency() const;

    // Mixes the next frames of a loopback device into interleaved 16-bit stereo (left first).
    // False, leaving the output untouched, on any other device.
    bool RenderSamples(int16_t* interleavedStereo, int frames);

    // A buffer holding a copy of the PCM data (bytes a whole number of frames). A 3D buffer
    // must be mono; a 2D one sits on the listener, a stereo one with its channels going
    // straight to the output. Null, with a logged error, on a bad format or when the mixer
    // refuses.
    std::unique_ptr<SoundBuffer> CreateBuffer(const SoundFormat& format, const void* data, uint32_t bytes,
                                              bool is3D);

    // A streaming buffer of bytes (a whole number of frames, at least kStreamSegments of
    // them) filled through Lock and Unlock while it plays; it starts silent. Always loops
    // over its ring; the writer decides when the sound ends.
    std::unique_ptr<SoundBuffer> CreateStreamingBuffer(const SoundFormat& format, uint32_t bytes, bool is3D);

    // A second voice on the same PCM as buffer (the data is shared, not copied); null when the
    // device is closed, the buffer has no data or the fault hook refuses.
    std::unique_ptr<SoundBuffer> DuplicateBuffer(const SoundBuffer& buffer);

    void SetListenerPosition(float x, float y, float z);
    // front and top need not be normalised; they must not be parallel.
    void SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ);
    // How fast positioned voices fade beyond their minimum distance (1: the natural
    // 1/distance); every 3D buffer, present and future, takes it.
    void SetRolloffFactor(float factor);
    float GetRolloffFactor() const { return m_rolloff; }

    // Positions, orientations and gains set after DeferUpdates reach the mix together at
    // CommitUpdates, so one pass's listener and voices never mix half-moved. Without the
    // mixer's deferral support each value applies at once.
    void DeferUpdates();
    void CommitUpdates();

    // Reverb and occlusion run over the mixer's effects extension: one reverb effect on one
    // auxiliary slot that every 3D buffer feeds.
    bool HasEffects() const;
    // The voices the mixer can play at once: positioned (mono) ones and stereo ones, from
    // the device's source limits; 0 while closed.
    int GetFree3DVoices() const;
    int GetFree2DVoices() const;
    // Reverb counts as supported with the effects extension and more than 8 voices of each
    // kind.
    bool SupportsReverb() const;
    // The room reverb every 3D buffer feeds; until the first call nothing reverberates.
    // DSERR_UNSUPPORTED without the effects extension.
    int32_t SetReverb(const SoundReverbProperties& properties);
    // The last reverb set, for tests; false before any.
    bool GetReverb(SoundReverbProperties* out) const;

private:
    struct State;
    struct EffectCalls;
    friend class SoundBuffer;
    void Forget(SoundBuffer* buffer);
    // One of the device's integer properties as a count.
    int QueryVoices(int what) const;
    // The buffer's direct filter and reverb send from its occlusion values.
    void ApplyOcclusion(SoundBuffer& buffer);
    void ConnectReverbSend(SoundBuffer& buffer);
    void ReleaseFilters(SoundBuffer& buffer);

    std::unique_ptr<State> m_state;
    std::vector<SoundBuffer*> m_buffers; // alive buffers made here; Close releases what they hold
    float m_rolloff = 1.0f;
};

} // namespace platform
