// A sound buffer of the sound device: 16-bit PCM on the mixer and the voice that plays it,
// positioned in 3D or sent straight to the output. Made by SoundDevice::CreateBuffer.
#pragma once

#include "platform/SoundDevice.h"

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
    // Moves the play cursor to a byte offset of the data (rounded down to a frame).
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
    bool Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
              uint32_t* bytes2);
    void Unlock();
    // A static buffer copies the whole of data back in (it must keep its size).
    bool Rewrite(const void* data, uint32_t bytes);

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
    int m_volume = kSoundVolumeMax;
    int m_pan = 0;
    int m_frequency = 0;
    float m_minDistance = 1.0f;
    float m_maxDistance = 1e9f;
};

} // namespace platform
