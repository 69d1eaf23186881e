// A sound buffer of the sound device: 16-bit PCM on the mixer and the voice that plays it,
// positioned in 3D or sent straight to the output. Made by SoundDevice::CreateBuffer.
#pragma once

#include "platform/SoundDevice.h"

#include <cstdint>
#include <memory>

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
    int m_volume = kSoundVolumeMax;
};

} // namespace platform
