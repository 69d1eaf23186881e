// A sound buffer of the sound device: 16-bit PCM on the mixer and the voice that plays it,
// positioned in 3D or sent straight to the output. Made by SoundDevice::CreateBuffer.
#pragma once

#include "platform/SoundOutput.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform
{

class SoundBuffer
{
public:
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Starts, or resumes from where Stop left it; a buffer that played to its end starts over.
    // Calling it while playing only changes the looping.
    bool Play(bool looping);
    // Pauses at the current position.
    void Stop();
    bool IsPlaying() const;

    // Hundredths of a decibel, clamped to kSoundVolumeMin..kSoundVolumeMax.
    void SetVolume(int volume);
    int GetVolume() const { return m_volume; }

    // 3D buffers only; the engine's coordinates (see SoundDevice).
    void SetPosition(float x, float y, float z);
    // 3D buffers only: full volume within the minimum distance, fading beyond it, and no
    // further fall-off past the maximum distance.
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    float GetMinDistance() const { return m_minDistance; }
    float GetMaxDistance() const { return m_maxDistance; }
    // 2D buffers: -10000 full left .. 10000 full right, placing the voice around the listener.
    void SetPan(int pan);
    int GetPan() const { return m_pan; }
    // Playback rate in Hz (kSoundFrequencyMin..kSoundFrequencyMax), through the pitch.
    void SetFrequency(int frequency);
    int GetFrequency() const { return m_frequency; }
    // Moves the play cursor to a byte offset of the data (rounded down to a frame). A
    // streaming buffer drops what it has queued and plays its ring from the start again
    // once it has been written (the offset is not used).
    void SetCurrentPosition(uint32_t byteOffset);
    uint32_t GetCurrentPosition() const;

    // Streaming buffers: the ring is played in kStreamSegments parts; the play cursor is the
    // start of the part now playing, so [cursor, the last written end) waits to be heard and
    // the parts behind the cursor may be written again. Lock hands out one or two pointers
    // into the ring for bytes from offset (wrapping at its end); Unlock queues every part
    // that was played and has been written again. False when the buffer does not stream,
    // the fault hook refuses, or the range is larger than the ring.
    static constexpr int kStreamSegments = 4;
    bool IsStreaming() const { return m_streaming; }
    // Times the writer fell a whole ring behind and the ring was played again as it stood.
    uint32_t GetUnderruns() const { return m_underruns; }
    bool Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2);
    void Unlock();
    // A static buffer copies the whole of data back in (it must keep its size).
    bool Rewrite(const void* data, uint32_t bytes);

    // The property set of a 3D buffer: DS_OK when the buffer is 3D and the device has the
    // effects extension, else DSERR_NOINTERFACE (and SetProperty sets nothing).
    int32_t QueryPropertySet() const;
    // Sets one property (see SoundPropertySet); DSERR_INVALIDPARAM for a size that does not
    // match, DSERR_UNSUPPORTED for an unknown property.
    int32_t SetProperty(SoundPropertySet set, uint32_t id, const void* data, uint32_t bytes);
    // Occlusion L (hundredths of a decibel, 0 or below): the direct path keeps HF gain
    // 10^(L/2000) and LF gain 10^(L*lfRatio/2000), the reverb send 10^(L*roomRatio/2000).
    void SetOcclusion(int32_t level, float lfRatio, float roomRatio);
    int32_t GetOcclusion() const { return m_occlusion; }
    float GetOcclusionLFRatio() const { return m_occlusionLFRatio; }
    float GetOcclusionRoomRatio() const { return m_occlusionRoomRatio; }

    bool Is3D() const { return m_is3D; }
    const SoundFormat& GetFormat() const;
    uint32_t GetBytes() const;
    float GetDuration() const;

private:
    friend class SoundDevice;

    // The PCM on the mixer, shared by every voice that plays it.
    struct Samples
    {
        SoundFormat format;
        uint32_t bytes = 0;
        unsigned int buffer = 0; // the mixer's buffer; 0 once released

        Samples() = default;
        Samples(const Samples&) = delete;
        Samples& operator=(const Samples&) = delete;
        ~Samples() { Release(); }
        void Release();
    };

    SoundBuffer(SoundDevice* device, std::shared_ptr<Samples> samples, unsigned int source, bool is3D);
    // The device is closing: give back the mixer's objects now, while its context exists.
    void Detach();

    SoundDevice* m_device;
    std::shared_ptr<Samples> m_samples; // shared by the voices that play the same data
    unsigned int m_source;              // the mixer's voice; 0 once detached
    bool m_is3D;
    // Takes played parts off the voice's queue; keeps a starving voice going.
    void ServiceStream() const;

    bool m_streaming = false;
    mutable std::vector<uint8_t> m_ring;
    mutable std::vector<unsigned int> m_segmentBuffers; // one mixer buffer per part
    mutable std::vector<int> m_queued;                  // parts on the voice's queue, oldest first
    mutable std::vector<int> m_free;                    // parts played, oldest first
    bool m_wantPlaying = false;
    mutable uint32_t m_underruns = 0;
    int m_volume = kSoundVolumeMax;
    int m_pan = 0;
    int m_frequency = 0;
    float m_minDistance = 1.0f;
    float m_maxDistance = 1e9f;
    int32_t m_occlusion = 0;
    float m_occlusionLFRatio = 0.25f;
    float m_occlusionRoomRatio = 0.5f;
    unsigned int m_directFilter = 0; // the mixer's filters, made on the first occlusion
    unsigned int m_sendFilter = 0;
};

} // namespace platform
