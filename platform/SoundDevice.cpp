// The sound device over OpenAL Soft: a real output when there is one, otherwise a loopback
// device that a thread of its own mixes into a discarded buffer at the pace of real time, so
// that sounds still advance and end on a machine without a sound card.
#include "platform/SoundDevice.h"

#include "platform/Log.h"
#include "platform/SoundBuffer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform
{

// Stops the build on a platform where the two types differ in size, since object names stored as
// unsigned int would then be cut short or read with the wrong stride when handed back to the
// mixer.
static_assert(sizeof(ALuint) == sizeof(unsigned int), "mixer object names are kept as unsigned int");

namespace
{

constexpr int kFallbackFrequency = 44100; // the primary buffer format the engine asks for
// The most frames asked of the mixer in one call. It fixes the scratch buffers of RunPump and
// RenderSamples at 4096 * 2 = 8192 floats, however many frames are due.
constexpr int kRenderChunkFrames = 4096;

// OpenAL Soft allows 256 voices by default; the engine keeps every loaded sample as a buffer
// of its own besides the playing ones. Unused voices cost the mixer nothing.
constexpr ALCint kMonoVoices = 1024;
constexpr ALCint kStereoVoices = 256;

// Converts the engine's left-handed coordinates (z forward) to the mixer's right-handed ones.
inline float MixerZ(float z)
{
    return -z;
}

std::atomic<SoundFaultHook> gFaultHook{nullptr};
std::atomic<int> gHardware3DVoices{0};
std::atomic<int> gHardware2DVoices{0};

} // namespace

void SetSoundFaultHook(SoundFaultHook hook)
{
    gFaultHook.store(hook);
}

bool SoundFaultRequested(SoundFault fault)
{
    // The hook is loaded once into a local, so another thread clearing it between the null test
    // and the call cannot turn the call into a jump through null.
    const SoundFaultHook hook = gFaultHook.load();
    return hook != nullptr && hook(fault);
}

void SetSoundHardwareVoices(int free3D, int free2D)
{
    gHardware3DVoices.store(std::max(0, free3D));
    gHardware2DVoices.store(std::max(0, free2D));
}

int GetSoundHardware3DVoices()
{
    return gHardware3DVoices.load();
}

int GetSoundHardware2DVoices()
{
    return gHardware2DVoices.load();
}

// Hundredths of a decibel divided by 100 give decibels, and an amplitude gain is 10^(dB / 20),
// hence the 2000. A volume of -2000 gives 10^-1 = 0.1, and a positive volume such as 500 is
// clamped to 0 and gives 1.0.
float SoundVolumeToGain(int volume)
{
    const int clamped = std::clamp(volume, kSoundVolumeMin, kSoundVolumeMax);
    return std::pow(10.0f, static_cast<float>(clamped) / 2000.0f);
}

// Holds what belongs to one opened device. A non-null device is what IsOpen tests, so a failed
// opening path has to put it back to null after closing it.
struct SoundDevice::State
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    int frequency = 0;
    bool silent = false;
    bool readable = false; // opened by OpenLoopback: RenderSamples hands out the mix
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    std::vector<float> mix;

    // The stand-in for a missing card mixes on this thread.
    std::thread pump;
    // Guards pumpStop and is the mutex the pump's timed wait uses. The pump also holds it while it
    // mixes, so StopPump may have to wait for the current batch to finish.
    std::mutex pumpMutex;
    std::condition_variable pumpWake;
    bool pumpStop = false;

    bool OpenLoopback(int wantedFrequency);
    bool CreateContext(bool loopback);
    void StartPump();
    void StopPump();
    void RunPump();
};

// Opens a device that has no output of its own and produces sound when renderSamples is called.
// The caller decides who does that: Open starts the pump, while SoundDevice::OpenLoopback marks
// the device readable and leaves the calls to RenderSamples.
bool SoundDevice::State::OpenLoopback(int wantedFrequency)
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
    {
        PlatformLog("Sound: the mixer has no loopback devices (ALC_SOFT_loopback)");
        return false;
    }
    auto openDevice = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto isFormatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(
        alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
    // Kept in the state, unlike the two local pointers, because both RunPump and RenderSamples
    // call it long after opening is over.
    renderSamples =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openDevice || !isFormatSupported || !renderSamples)
    {
        PlatformLog("Sound: the mixer's loopback functions are missing");
        return false;
    }
    device = openDevice(nullptr);
    if (!device)
    {
        PlatformLog("Sound: cannot open a loopback device");
        return false;
    }
    // Floats, because the mixer dithers integer output and silence would not stay silent.
    if (!isFormatSupported(device, wantedFrequency, ALC_STEREO_SOFT, ALC_FLOAT_SOFT))
    {
        PlatformLog("Sound: the loopback device cannot mix stereo at %d Hz", wantedFrequency);
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    // Has to be set before CreateContext, which copies the frequency into the attribute list of a
    // loopback context.
    frequency = wantedFrequency;
    if (!CreateContext(true))
    {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    silent = true;
    return true;
}

// Creates the context and makes it current, which the later al* calls depend on since they act on
// the current context. On failure the context is null again, but the device stays open for the
// caller to close.
bool SoundDevice::State::CreateContext(bool loopback)
{
    std::vector<ALCint> attributes = {ALC_MONO_SOURCES, kMonoVoices, ALC_STEREO_SOURCES, kStereoVoices};
    if (loopback)
    {
        // A user's HRTF setting must not change what tests read back.
        attributes.insert(attributes.end(),
                          {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                           ALC_FREQUENCY, frequency, ALC_HRTF_SOFT, ALC_FALSE});
    }
    // The mixer reads key and value pairs until it meets a 0 key, so this terminator must stay
    // last, after the optional loopback pairs.
    attributes.push_back(0);
    context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context))
    {
        PlatformLog("Sound: cannot create a mixing context (error 0x%04x)",
                    static_cast<unsigned>(alcGetError(device)));
        if (context)
            alcDestroyContext(context);
        context = nullptr;
        return false;
    }
    // A real output may run at a rate of its own choosing, so the actual one is read back for
    // GetFrequency. A loopback device already has the rate that was requested of it.
    if (!loopback)
    {
        ALCint value = 0;
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &value);
        frequency = value;
    }
    // DirectSound-style rolloff: full volume inside the minimum distance, then 1/distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return true;
}

// The flag is cleared without the lock because no pump is running yet. Clearing it matters on a
// reopened device, where the true left by the last StopPump would end the new thread at once.
void SoundDevice::State::StartPump()
{
    pumpStop = false;
    pump = std::thread([this] { RunPump(); });
}

// Does nothing when no pump was started, as with a real output or a readable loopback device.
// After join returns, no thread uses the device any more, so Close can go on to destroy it.
void SoundDevice::State::StopPump()
{
    if (!pump.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(pumpMutex);
        pumpStop = true;
    }
    pumpWake.notify_all();
    pump.join();
}

// Wakes about every 10 ms, turns the elapsed time into frames and mixes that many. The time is
// measured rather than assumed, so late wake-ups do not slow the sounds down: 10 ms at 44100 Hz
// owes 441 frames, and 20 ms owes 882.
void SoundDevice::State::RunPump()
{
    using Clock = std::chrono::steady_clock;
    std::vector<float> discard(kRenderChunkFrames * 2);
    Clock::time_point last = Clock::now();
    int64_t owedNanoseconds = 0;
    std::unique_lock<std::mutex> lock(pumpMutex);
    // The wait releases the mutex, which gives StopPump its chance to set the flag. The predicate
    // is tested before sleeping too, so a stop requested during mixing is seen without another 10
    // ms wait.
    while (!pumpWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return pumpStop; }))
    {
        const Clock::time_point now = Clock::now();
        owedNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
        last = now;
        // After a stall (a debugger, a suspended machine) do not mix minutes of sound at once.
        owedNanoseconds = std::min<int64_t>(owedNanoseconds, 250'000'000);
        // The cap of 250 ms allows at most 11025 frames at 44100 Hz, mixed as 4096, 4096 and 2833.
        // It also keeps the product far below the 64-bit limit.
        int64_t frames = owedNanoseconds * frequency / 1'000'000'000;
        // Takes off just the time the whole frames cover and carries the rest over. With
        // 10,010,000 ns owed, 441 frames use up 10,000,000 and 10,000 ns stay for the next round,
        // so rounding down does not build up into drift.
        owedNanoseconds -= frames * 1'000'000'000 / frequency;
        while (frames > 0)
        {
            const int chunk = static_cast<int>(std::min<int64_t>(frames, kRenderChunkFrames));
            renderSamples(device, discard.data(), chunk);
            frames -= chunk;
        }
    }
}

SoundDevice::SoundDevice() : m_state(std::make_unique<State>()) {}

SoundDevice::~SoundDevice()
{
    Close();
}

// Tries the real output first and falls back to the pumped loopback device when either the device
// or its context fails. Closing comes before the fault check, so even a refused Open leaves the
// earlier device closed.
bool SoundDevice::Open(const char* deviceName)
{
    Close();
    if (SoundFaultRequested(SoundFault::OpenDevice))
        return false;
    State& s = *m_state;
    s.device = alcOpenDevice(deviceName);
    if (s.device)
    {
        if (s.CreateContext(false))
            return true;
        alcCloseDevice(s.device);
        s.device = nullptr;
    }
    PlatformLog("Sound: no output device \"%s\"; continuing with a silent device",
                deviceName ? deviceName : "default");
    if (!s.OpenLoopback(kFallbackFrequency))
        return false;
    s.StartPump();
    return true;
}

bool SoundDevice::OpenLoopback(int frequency)
{
    Close();
    if (SoundFaultRequested(SoundFault::OpenDevice))
        return false;
    if (!m_state->OpenLoopback(frequency))
        return false;
    m_state->readable = true;
    return true;
}

// Tears down in the order of use: the pump, the voices, their data, then the context and the
// device. It may be called repeatedly, and surviving SoundBuffer objects remain the property of
// their holders with a null m_device.
void SoundDevice::Close()
{
    State& s = *m_state;
    if (!s.device)
        return;
    s.StopPump();
    // Voices first: the mixer refuses to delete data a voice still plays.
    for (SoundBuffer* buffer : m_buffers)
        buffer->Detach();
    // A second loop is needed because duplicates share one Samples record: every voice on it must
    // be detached before the first Release. Release can be reached more than once for the same
    // record.
    for (SoundBuffer* buffer : m_buffers)
    {
        buffer->m_samples->Release();
        buffer->m_device = nullptr;
    }
    m_buffers.clear();
    // The current context is cleared only when it is this device's, so closing an old device does
    // not silence one that was opened after it.
    if (alcGetCurrentContext() == s.context)
        alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    s.frequency = 0;
    s.silent = false;
    s.readable = false;
    s.mix.clear();
}

bool SoundDevice::IsOpen() const
{
    return m_state->device != nullptr;
}

bool SoundDevice::IsSilent() const
{
    return m_state->silent;
}

int SoundDevice::GetFrequency() const
{
    return m_state->frequency;
}

// Mixes in chunks and converts to 16 bits, so 10000 frames are made as 4096, 4096 and 1808. Zero
// frames succeed and write nothing. The caller's array needs room for frames * 2 values.
bool SoundDevice::RenderSamples(int16_t* interleavedStereo, int frames)
{
    State& s = *m_state;
    if (!s.readable || !interleavedStereo || frames < 0)
        return false;
    s.mix.resize(kRenderChunkFrames * 2);
    while (frames > 0)
    {
        const int chunk = std::min(frames, kRenderChunkFrames);
        s.renderSamples(s.device, s.mix.data(), chunk);
        for (int i = 0; i < chunk * 2; ++i)
        {
            // The mix can exceed full scale when several voices add up, so it is clamped before
            // the cast, which could not hold larger values. Scaling by 32767 keeps both ends in
            // range: 1.5 becomes 32767 and -1.0 becomes -32767.
            const float sample = std::clamp(s.mix[i], -1.0f, 1.0f) * 32767.0f;
            interleavedStereo[i] = static_cast<int16_t>(std::lrint(sample));
        }
        interleavedStereo += chunk * 2;
        frames -= chunk;
    }
    return true;
}

std::unique_ptr<SoundBuffer> SoundDevice::CreateBuffer(const SoundFormat& format, const void* data,
                                                       uint32_t bytes, bool is3D)
{
    if (!IsOpen())
    {
        PlatformLog("Sound: cannot create a buffer without an open device");
        return nullptr;
    }
    if (format.channels < 1 || format.channels > 2 || format.samplesPerSecond < kSoundFrequencyMin ||
        format.samplesPerSecond > kSoundFrequencyMax)
    {
        PlatformLog("Sound: unsupported buffer format (%d channels, %d Hz)", format.channels,
                    format.samplesPerSecond);
        return nullptr;
    }
    // A frame is 2 bytes in mono and 4 in stereo, so 10 bytes pass as mono and fail as stereo. The
    // upper bound is there because the size is handed over as a signed ALsizei.
    if (!data || bytes == 0 || bytes % static_cast<uint32_t>(format.GetBlockAlign()) != 0 ||
        bytes > 0x7fffffffu)
    {
        PlatformLog("Sound: buffer data of %u bytes is not a whole number of %d-byte frames", bytes,
                    format.GetBlockAlign());
        return nullptr;
    }
    if (is3D && format.channels != 1)
    {
        PlatformLog("Sound: a 3D buffer must be mono (got %d channels)", format.channels);
        return nullptr;
    }

    if (SoundFaultRequested(SoundFault::CreateBuffer))
        return nullptr;
    // Reading the error also clears it. Without this call an error left by some earlier operation
    // would be taken for a failure of alGenBuffers below.
    alGetError();
    auto samples = std::make_shared<SoundBuffer::Samples>();
    samples->format = format;
    samples->bytes = bytes;
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (alGetError() != AL_NO_ERROR)
    {
        PlatformLog("Sound: the mixer cannot make another buffer");
        return nullptr;
    }
    samples->buffer = name;
    alBufferData(name, format.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, data,
                 static_cast<ALsizei>(bytes), format.samplesPerSecond);
    if (alGetError() != AL_NO_ERROR)
    {
        PlatformLog("Sound: the mixer refused %u bytes of sound data", bytes);
        return nullptr;
    }

    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
    {
        PlatformLog("Sound: the mixer has no voice left for another buffer");
        return nullptr;
    }
    alSourcei(source, AL_BUFFER, static_cast<ALint>(name));
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (!is3D)
    {
        // A 2D buffer sits on the listener; its channels reach the speakers unpanned.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        if (format.channels == 2 && alIsExtensionPresent("AL_SOFT_direct_channels"))
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }

    std::unique_ptr<SoundBuffer> buffer(new SoundBuffer(this, std::move(samples), source, is3D));
    // The list holds plain pointers for Close and SetRolloffFactor, while the caller owns the
    // buffer. A buffer therefore has to be taken out through Forget before it is destroyed.
    m_buffers.push_back(buffer.get());
    return buffer;
}

std::unique_ptr<SoundBuffer> SoundDevice::CreateStreamingBuffer(const SoundFormat& format, uint32_t bytes,
                                                                bool is3D)
{
    if (!IsOpen() || format.channels < 1 || format.channels > 2 ||
        format.samplesPerSecond < kSoundFrequencyMin || format.samplesPerSecond > kSoundFrequencyMax)
        return nullptr;
    // The ring must split into equal segments that each hold whole frames, so its size has to be a
    // multiple of the frame size times the segment count.
    const auto segmentAlign = static_cast<uint32_t>(format.GetBlockAlign() * SoundBuffer::kStreamSegments);
    if (bytes < segmentAlign || bytes % segmentAlign != 0 || bytes > 0x10000000u ||
        (is3D && format.channels != 1) || SoundFaultRequested(SoundFault::CreateBuffer))
        return nullptr;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
    {
        PlatformLog("Sound: the mixer has no voice left for a streaming buffer");
        return nullptr;
    }
    ALuint segments[SoundBuffer::kStreamSegments] = {};
    alGenBuffers(SoundBuffer::kStreamSegments, segments);
    if (alGetError() != AL_NO_ERROR)
    {
        // The voice was made first, so it must be given back when the segments cannot be made;
        // nothing else holds its name yet.
        alDeleteSources(1, &source);
        return nullptr;
    }
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (!is3D)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        if (format.channels == 2 && alIsExtensionPresent("AL_SOFT_direct_channels"))
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    auto samples = std::make_shared<SoundBuffer::Samples>();
    samples->format = format;
    samples->bytes = bytes;
    std::unique_ptr<SoundBuffer> buffer(new SoundBuffer(this, std::move(samples), source, is3D));
    buffer->m_streaming = true;
    // Zero is silence in signed 16-bit PCM, so whatever is played before the first write is quiet.
    buffer->m_ring.assign(bytes, 0);
    for (int i = 0; i < SoundBuffer::kStreamSegments; ++i)
    {
        buffer->m_segmentBuffers.push_back(segments[i]);
        buffer->m_free.push_back(i);
    }
    m_buffers.push_back(buffer.get());
    return buffer;
}

std::unique_ptr<SoundBuffer> SoundDevice::DuplicateBuffer(const SoundBuffer& original)
{
    if (!IsOpen() || !original.m_samples || original.m_samples->buffer == 0 ||
        SoundFaultRequested(SoundFault::DuplicateBuffer))
        return nullptr;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
    {
        PlatformLog("Sound: the mixer has no voice left for a duplicate");
        return nullptr;
    }
    // Only the voice is new. It is attached to the mixer buffer the original uses, and the shared
    // Samples record is passed on below, so the PCM lives as long as either of the two needs it.
    alSourcei(source, AL_BUFFER, static_cast<ALint>(original.m_samples->buffer));
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (!original.m_is3D)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        if (original.m_samples->format.channels == 2 && alIsExtensionPresent("AL_SOFT_direct_channels"))
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    std::unique_ptr<SoundBuffer> buffer(new SoundBuffer(this, original.m_samples, source, original.m_is3D));
    m_buffers.push_back(buffer.get());
    return buffer;
}

void SoundDevice::SetListenerPosition(float x, float y, float z)
{
    if (!IsOpen())
        return;
    alListener3f(AL_POSITION, x, y, MixerZ(z));
}

void SoundDevice::SetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY,
                                         float topZ)
{
    if (!IsOpen())
        return;
    // Both vectors must be flipped the same way as positions. An engine listener facing (0, 0, 1)
    // becomes (0, 0, -1), which is straight ahead in the mixer's frame.
    const ALfloat orientation[6] = {frontX, frontY, MixerZ(frontZ), topX, topY, MixerZ(topZ)};
    alListenerfv(AL_ORIENTATION, orientation);
}

namespace
{
// The mixer's deferral entry points, where the library offers them.
struct DeferralCalls
{
    void (*defer)() = nullptr;
    void (*process)() = nullptr;
};

DeferralCalls FindDeferralCalls()
{
    DeferralCalls calls;
    if (alIsExtensionPresent("AL_SOFT_deferred_updates"))
    {
        calls.defer = reinterpret_cast<void (*)()>(alGetProcAddress("alDeferUpdatesSOFT"));
        calls.process = reinterpret_cast<void (*)()>(alGetProcAddress("alProcessUpdatesSOFT"));
        // Keeps both calls or neither. Deferring without a way to process would hold the updates
        // back with nothing to release them.
        if (!calls.defer || !calls.process)
            calls = DeferralCalls();
    }
    return calls;
}
} // namespace

void SoundDevice::DeferUpdates()
{
    if (!IsOpen())
        return;
    // Looked up once, on the first call with a device open, because the extension query needs a
    // current context. The result is kept for devices opened later.
    static const DeferralCalls calls = FindDeferralCalls();
    if (calls.defer)
        calls.defer();
}

void SoundDevice::CommitUpdates()
{
    if (!IsOpen())
        return;
    static const DeferralCalls calls = FindDeferralCalls();
    if (calls.process)
        calls.process();
}

void SoundDevice::SetRolloffFactor(float factor)
{
    // Negative factors become 0, which means no fading with distance. The value is stored before
    // the open check, so GetRolloffFactor reports it on a closed device too.
    m_rolloff = std::max(factor, 0.0f);
    if (!IsOpen())
        return;
    for (SoundBuffer* buffer : m_buffers)
    {
        if (buffer->m_is3D && buffer->m_source != 0)
            alSourcef(buffer->m_source, AL_ROLLOFF_FACTOR, m_rolloff);
    }
}

// Removes the pointer without touching the buffer itself. A buffer that is no longer listed, as
// after Close has emptied the list, is simply not found.
void SoundDevice::Forget(SoundBuffer* buffer)
{
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
}

} // namespace platform
