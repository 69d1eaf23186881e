// Sound buffers over OpenAL Soft: one mixer source per buffer, the PCM in a mixer buffer that
// the voices playing the same data share. Stop pauses, as the engine expects of its buffers.
#include "platform/SoundBuffer.h"

#include <AL/al.h>

#include <algorithm>

namespace platform
{

void SoundBuffer::Samples::Release()
{
    if (buffer == 0)
        return;
    const ALuint name = buffer;
    alDeleteBuffers(1, &name);
    buffer = 0;
}

SoundBuffer::SoundBuffer(SoundDevice* device, std::shared_ptr<Samples> samples, unsigned int source,
                         bool is3D)
    : m_device(device), m_samples(std::move(samples)), m_source(source), m_is3D(is3D)
{
}

SoundBuffer::~SoundBuffer()
{
    Detach();
    if (m_device)
        m_device->Forget(this);
}

void SoundBuffer::Detach()
{
    if (m_source == 0)
        return;
    const ALuint name = m_source;
    alSourceStop(name);
    alDeleteSources(1, &name);
    m_source = 0;
}

bool SoundBuffer::Play(bool looping)
{
    if (m_source == 0)
        return false;
    alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    if (!IsPlaying())
        alSourcePlay(m_source);
    return true;
}

void SoundBuffer::Stop()
{
    if (m_source != 0)
        alSourcePause(m_source);
}

bool SoundBuffer::IsPlaying() const
{
    if (m_source == 0)
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void SoundBuffer::SetVolume(int volume)
{
    m_volume = std::clamp(volume, kSoundVolumeMin, kSoundVolumeMax);
    if (m_source != 0)
        alSourcef(m_source, AL_GAIN, SoundVolumeToGain(m_volume));
}

void SoundBuffer::SetPosition(float x, float y, float z)
{
    // z flips from the engine's left-handed frame to the mixer's right-handed one.
    if (m_is3D && m_source != 0)
        alSource3f(m_source, AL_POSITION, x, y, -z);
}

const SoundFormat& SoundBuffer::GetFormat() const
{
    return m_samples->format;
}

uint32_t SoundBuffer::GetBytes() const
{
    return m_samples->bytes;
}

float SoundBuffer::GetDuration() const
{
    return static_cast<float>(m_samples->bytes) / static_cast<float>(m_samples->format.GetBytesPerSecond());
}

} // namespace platform
