// Sound buffers over OpenAL Soft: one mixer source per buffer, the PCM in a mixer buffer that
// the voices playing the same data share. Stop pauses, as the engine expects of its buffers.
#include "platform/SoundBuffer.h"

#include <AL/al.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform
{

// Zeroing the name makes a second call harmless, so the destructor may follow an explicit release.
// OpenAL refuses to delete a buffer that a source still holds, so the voices have to let go of it
// first.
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
    // Starting at the rate of the data matches a pitch of 1. The samples pointer must not be null
    // here.
    m_frequency = m_samples->format.samplesPerSecond;
    if (m_is3D && m_source != 0 && m_device != nullptr)
        alSourcef(m_source, AL_ROLLOFF_FACTOR, m_device->GetRolloffFactor());
}

// Detach needs m_device to release the filters, so it runs before the device is told to forget
// this buffer. If the device has already detached it, the call returns at once.
SoundBuffer::~SoundBuffer()
{
    Detach();
    if (m_device)
        m_device->Forget(this);
}

// The order matters: stopping and clearing AL_BUFFER takes the stream's buffers off the source,
// and only then can they be deleted. Afterwards m_source is 0, which the other methods test before
// touching the mixer. The shared samples are kept, so format and size can still be asked for.
void SoundBuffer::Detach()
{
    if (m_source == 0)
        return;
    const ALuint name = m_source;
    alSourceStop(name);
    alSourcei(name, AL_BUFFER, 0);
    alDeleteSources(1, &name);
    m_source = 0;
    if (m_device)
        m_device->ReleaseFilters(*this);
    for (unsigned int segment : m_segmentBuffers)
    {
        const ALuint buffer = segment;
        alDeleteBuffers(1, &buffer);
    }
    m_segmentBuffers.clear();
    m_queued.clear();
    m_free.clear();
    m_wantPlaying = false;
}

void SoundBuffer::ServiceStream() const
{
    if (!m_streaming || m_source == 0)
        return;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    // m_queued lists the parts in the same order as OpenAL's own queue, so its front names the
    // part whose buffer was just taken off. Both have to change together.
    while (processed-- > 0 && !m_queued.empty())
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_free.push_back(m_queued.front());
        m_queued.erase(m_queued.begin());
    }
    // A paused stream still gives back its played parts, but must not be refilled or restarted
    // below.
    if (!m_wantPlaying)
        return;
    if (m_queued.empty() && !m_free.empty())
    {
        // The writer fell behind by a whole ring: play what the ring holds rather than stall.
        ++m_underruns;
        // This method is const so that GetCurrentPosition can call it, while Unlock is not. Every
        // part is free at this point, so the whole ring is queued again.
        const_cast<SoundBuffer*>(this)->Unlock();
    }
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // OpenAL stops a source by itself when its queue runs dry, so it has to be started again once
    // parts are queued. This is also where a stream resumes after Stop.
    if (state != AL_PLAYING && !m_queued.empty())
        alSourcePlay(m_source);
}

bool SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                       uint32_t* bytes2)
{
    // An empty ring is refused, which also keeps the modulo below from dividing by zero.
    if (!part1 || !bytes1 || m_ring.empty() || bytes > m_ring.size() ||
        SoundFaultRequested(SoundFault::LockBuffer))
        return false;
    const auto size = static_cast<uint32_t>(m_ring.size());
    offset %= size;
    // The first part runs at most to the end of the ring and the rest wraps to its start. In a
    // ring of 4000 bytes, 1000 bytes from offset 3500 become 500 at 3500 and 500 at 0.
    const uint32_t first = std::min(bytes, size - offset);
    *part1 = m_ring.data() + offset;
    *bytes1 = first;
    if (part2 && bytes2)
    {
        *part2 = bytes > first ? m_ring.data() : nullptr;
        *bytes2 = bytes - first;
    }
    else if (bytes > first)
    {
        // Without a second part to fill in, a range that wraps cannot be described to the caller.
        return false;
    }
    return true;
}

// Queues everything in m_free, whatever range Lock handed out, so the writer must have refilled
// all the played parts before calling this.
void SoundBuffer::Unlock()
{
    if (!m_streaming || m_source == 0)
        return;
    const SoundFormat& format = m_samples->format;
    // With a ring of 8000 bytes each of the four parts has 2000, and part 2 starts at byte 4000.
    const auto segmentBytes = static_cast<ALsizei>(m_ring.size() / kStreamSegments);
    while (!m_free.empty())
    {
        const int segment = m_free.front();
        m_free.erase(m_free.begin());
        const ALuint buffer = m_segmentBuffers[static_cast<size_t>(segment)];
        // OpenAL copies the data, so the ring may be overwritten straight afterwards. Refilling is
        // allowed because a part enters m_free only when its buffer is off the queue.
        alBufferData(buffer, format.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16,
                     m_ring.data() + static_cast<size_t>(segment) * static_cast<size_t>(segmentBytes),
                     segmentBytes, format.samplesPerSecond);
        alSourceQueueBuffers(m_source, 1, &buffer);
        m_queued.push_back(segment);
    }
}

// The samples may be shared, so new data reaches every voice that plays them. While another voice
// still holds the buffer OpenAL refuses the data, and the result is false.
bool SoundBuffer::Rewrite(const void* data, uint32_t bytes)
{
    if (m_streaming || !data || bytes != m_samples->bytes || m_samples->buffer == 0 ||
        SoundFaultRequested(SoundFault::LockBuffer))
        return false;
    const SoundFormat& format = m_samples->format;
    // The mixer refuses new data for a buffer that voices hold, so the voice lets go first.
    if (m_source != 0)
        alSourcei(m_source, AL_BUFFER, 0);
    alBufferData(m_samples->buffer, format.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data,
                 static_cast<ALsizei>(bytes), format.samplesPerSecond);
    if (m_source != 0)
        alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_samples->buffer));
    return alGetError() == AL_NO_ERROR;
}

bool SoundBuffer::Play(bool looping)
{
    if (m_source == 0)
        return false;
    // The looping flag has no effect on a stream. ServiceStream starts the source, and queues the
    // ring first if nothing is waiting.
    if (m_streaming)
    {
        m_wantPlaying = true;
        ServiceStream();
        return true;
    }
    alSourcei(m_source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    // alSourcePlay on a source that is already playing would restart it from the beginning.
    if (!IsPlaying())
        alSourcePlay(m_source);
    return true;
}

void SoundBuffer::Stop()
{
    // Cleared so that ServiceStream, which GetCurrentPosition also calls, does not start the
    // paused source again.
    m_wantPlaying = false;
    if (m_source != 0)
        alSourcePause(m_source);
}

bool SoundBuffer::IsPlaying() const
{
    if (m_source == 0)
        return false;
    // A stream answers with what was asked of it, since its source can read as stopped for a
    // moment when the queue runs dry.
    if (m_streaming)
        return m_wantPlaying;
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

void SoundBuffer::SetMinDistance(float distance)
{
    // Returning before the value is stored means the getter of a 2D or detached buffer keeps its
    // old distance, unlike volume, pan and frequency, which are stored regardless.
    if (!m_is3D || m_source == 0)
        return;
    m_minDistance = std::max(distance, 0.0f);
    alSourcef(m_source, AL_REFERENCE_DISTANCE, m_minDistance);
}

void SoundBuffer::SetMaxDistance(float distance)
{
    if (!m_is3D || m_source == 0)
        return;
    m_maxDistance = std::max(distance, 0.0f);
    alSourcef(m_source, AL_MAX_DISTANCE, m_maxDistance);
}

void SoundBuffer::SetPan(int pan)
{
    m_pan = std::clamp(pan, -10000, 10000);
    if (m_is3D || m_source == 0)
        return;
    // Stereo data goes to the speakers as it is; a mono voice is placed on a circle around
    // the listener, full right at +10000.
    const float angle = static_cast<float>(m_pan) / 10000.0f * 1.5707963f;
    alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
    // The point lies on a unit circle with -z straight ahead: pan 0 gives (0, 0, -1), and 5000
    // gives 45 degrees, about (0.71, 0, -0.71).
    alSource3f(m_source, AL_POSITION, std::sin(angle), 0.0f, -std::cos(angle));
}

void SoundBuffer::SetFrequency(int frequency)
{
    m_frequency = std::clamp(frequency, kSoundFrequencyMin, kSoundFrequencyMax);
    if (m_source == 0 || m_samples->format.samplesPerSecond <= 0)
        return;
    // Playing 22050 Hz data at 44100 gives a pitch of 2. The clamp limits only the pitch sent to
    // the mixer; GetFrequency still reports the requested rate within its own range.
    const float pitch =
        static_cast<float>(m_frequency) / static_cast<float>(m_samples->format.samplesPerSecond);
    alSourcef(m_source, AL_PITCH, std::clamp(pitch, 0.001f, 4.0f));
}

void SoundBuffer::SetCurrentPosition(uint32_t byteOffset)
{
    if (m_source == 0)
        return;
    if (m_streaming)
    {
        // Everything queued is dropped; the ring is played again from its start once it has
        // been written.
        alSourceStop(m_source);
        // Stopping a playing or paused source marks its queued buffers as processed, which is what
        // allows them to be taken off here.
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0)
        {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
        }
        m_queued.clear();
        m_free.clear();
        // The parts are listed in order from 0, so the next Unlock queues the ring from its start.
        for (int i = 0; i < kStreamSegments; ++i)
            m_free.push_back(i);
        (void)byteOffset;
        return;
    }
    const uint32_t align = static_cast<uint32_t>(m_samples->format.GetBlockAlign());
    // Dividing and multiplying by the block align rounds down to a whole frame: with an align of
    // 4, offset 1003 becomes 1000. An offset past the end is first cut to the size of the data.
    const uint32_t clamped = std::min(byteOffset, m_samples->bytes) / align * align;
    alSourcei(m_source, AL_BYTE_OFFSET, static_cast<ALint>(clamped));
}

uint32_t SoundBuffer::GetCurrentPosition() const
{
    if (m_source == 0)
        return 0;
    if (m_streaming)
    {
        // Played parts are taken off first, so the front of the queue is the part being heard.
        // With parts of 2000 bytes and part 3 in front, the result is 6000. If nothing is queued,
        // the oldest free part, the next to be queued, gives the position.
        ServiceStream();
        const auto segmentBytes = static_cast<uint32_t>(m_ring.size() / kStreamSegments);
        if (!m_queued.empty())
            return static_cast<uint32_t>(m_queued.front()) * segmentBytes;
        return m_free.empty() ? 0u : static_cast<uint32_t>(m_free.front()) * segmentBytes;
    }
    ALint offset = 0;
    alGetSourcei(m_source, AL_BYTE_OFFSET, &offset);
    return static_cast<uint32_t>(std::max(offset, 0));
}

int32_t SoundBuffer::QueryPropertySet() const
{
    if (!m_is3D || m_source == 0 || m_device == nullptr || !m_device->HasEffects() ||
        SoundFaultRequested(SoundFault::QueryInterface))
        return DSERR_NOINTERFACE;
    return DS_OK;
}

int32_t SoundBuffer::SetProperty(SoundPropertySet set, uint32_t id, const void* data, uint32_t bytes)
{
    // Availability is checked before the arguments, so a 2D or detached buffer reports
    // DSERR_NOINTERFACE even for bad data.
    const int32_t query = QueryPropertySet();
    if (query != DS_OK)
        return query;
    if (data == nullptr)
        return DSERR_INVALIDPARAM;
    if (set == SoundPropertySet::Reverb)
    {
        if (id != kSoundReverbAll)
            return DSERR_UNSUPPORTED;
        if (bytes != kSoundReverbRecordBytes)
            return DSERR_INVALIDPARAM;
        SoundReverbProperties properties;
        properties.Read(static_cast<const uint8_t*>(data));
        // Reverb goes to the device, not to this voice; nothing about it is stored in the buffer.
        return m_device->SetReverb(properties);
    }
    if (bytes != 4)
        return DSERR_INVALIDPARAM;
    // Starting from the current values lets one property change while the other two are passed on
    // unchanged. memcpy is used because data may have any alignment.
    int32_t level = m_occlusion;
    float lfRatio = m_occlusionLFRatio;
    float roomRatio = m_occlusionRoomRatio;
    switch (id)
    {
    case kSoundSourceOcclusion:
        std::memcpy(&level, data, 4);
        break;
    case kSoundSourceOcclusionLFRatio:
        std::memcpy(&lfRatio, data, 4);
        break;
    case kSoundSourceOcclusionRoomRatio:
        std::memcpy(&roomRatio, data, 4);
        break;
    default:
        return DSERR_UNSUPPORTED;
    }
    SetOcclusion(level, lfRatio, roomRatio);
    return DS_OK;
}

void SoundBuffer::SetOcclusion(int32_t level, float lfRatio, float roomRatio)
{
    // The clamped values are stored before ApplyOcclusion, which is handed only the buffer and no
    // values. They are kept even when there is no device.
    m_occlusion = std::clamp(level, kSoundVolumeMin, 0);
    m_occlusionLFRatio = std::clamp(lfRatio, 0.0f, 1.0f);
    m_occlusionRoomRatio = std::clamp(roomRatio, 0.0f, 10.0f);
    if (m_device)
        m_device->ApplyOcclusion(*this);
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
    // Length at the data's own rate: 88200 bytes at 44100 bytes per second last 2 seconds.
    // SetFrequency does not change this result.
    return static_cast<float>(m_samples->bytes) / static_cast<float>(m_samples->format.GetBytesPerSecond());
}

} // namespace platform
