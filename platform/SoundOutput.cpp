// The sound device over OpenAL Soft: a real output when there is one, otherwise a loopback
// device that a thread of its own mixes into a discarded buffer at the pace of real time, so
// that sounds still advance and end on a machine without a sound card.
#include "platform/SoundOutput.h"

#include "platform/Log.h"
#include "platform/SoundBuffer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform
{

// Names are passed to the mixer by address and in arrays, so a size mismatch would corrupt them
// without any warning at run time. This turns it into a build error.
static_assert(sizeof(ALuint) == sizeof(unsigned int), "mixer object names are kept as unsigned int");

namespace
{

constexpr int kFallbackFrequency = 44100; // the primary buffer format the engine asks for
// Bounds one call into the mixer, so the pump and RenderSamples can reuse a scratch buffer of 8192
// floats (two per stereo frame) for any amount of sound.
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
// Overrides of the device's own voice counts; negative: none.
std::atomic<int> gHardware3DVoices{-1};
// The negative start value matters: 0 is a legal override meaning no voices at all, so only a
// negative number can stand for asking the device.
std::atomic<int> gHardware2DVoices{-1};

// ALSA prints every failed probe of a card on standard error itself ("cannot find card
// '0'"); a machine without a sound card would see a screenful at every start. The engine
// says once in its own words what the probe found.
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Before the mixer's first call, which reads its logging settings once: OpenAL Soft writes
// its own errors on standard error unless told otherwise. A level the user set is kept.
void QuietSoundLibraries()
{
    // The settings changed here belong to the whole process, so they are made once however many
    // SoundDevice objects are constructed, even from several threads.
    static std::once_flag quieted;
    std::call_once(quieted,
                   []()
                   {
                       // The final 0 tells setenv not to overwrite, and that is how a level
                       // already in the environment survives.
                       setenv("ALSOFT_LOGLEVEL", "0", 0);
                       snd_lib_error_set_handler(DropAlsaMessage);
                   });
}

} // namespace

void SetSoundFaultHook(SoundFaultHook hook)
{
    gFaultHook.store(hook);
}

bool SoundFaultRequested(SoundFault fault)
{
    // Works on a local copy, so the pointer that was tested is the one that is called even if
    // SetSoundFaultHook runs on another thread in between.
    const SoundFaultHook hook = gFaultHook.load();
    return hook != nullptr && hook(fault);
}

// Anything below -1 is stored as -1, which restores the device's own count, while 0 and up are
// taken literally. The two counts are independent: (4, -1) forces four 3D voices and leaves the 2D
// count to the device.
void SetSoundHardwareVoices(int free3D, int free2D)
{
    gHardware3DVoices.store(std::max(-1, free3D));
    gHardware2DVoices.store(std::max(-1, free2D));
}

// The divisor is 100 hundredths times the 20 of the amplitude decibel formula. A volume of -600
// gives 10^-0.3, about 0.5, and values below the minimum stop at 1e-5 rather than reaching zero.
float SoundVolumeToGain(int volume)
{
    const int clamped = std::clamp(volume, kSoundVolumeMin, kSoundVolumeMax);
    return std::pow(10.0f, static_cast<float>(clamped) / 2000.0f);
}

// The effects extension's entry points, found once a context is current.
struct SoundDevice::EffectCalls
{
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI sloti = nullptr;
    LPALGENFILTERS genFilters = nullptr;
    LPALDELETEFILTERS deleteFilters = nullptr;
    LPALFILTERI filteri = nullptr;
    LPALFILTERF filterf = nullptr;

    // Succeeds only when all twelve functions were found, so code that runs with hasEffects set
    // can call any of them without testing for null.
    bool Load()
    {
        genEffects = reinterpret_cast<LPALGENEFFECTS>(alGetProcAddress("alGenEffects"));
        deleteEffects = reinterpret_cast<LPALDELETEEFFECTS>(alGetProcAddress("alDeleteEffects"));
        effecti = reinterpret_cast<LPALEFFECTI>(alGetProcAddress("alEffecti"));
        effectf = reinterpret_cast<LPALEFFECTF>(alGetProcAddress("alEffectf"));
        effectfv = reinterpret_cast<LPALEFFECTFV>(alGetProcAddress("alEffectfv"));
        genSlots =
            reinterpret_cast<LPALGENAUXILIARYEFFECTSLOTS>(alGetProcAddress("alGenAuxiliaryEffectSlots"));
        deleteSlots = reinterpret_cast<LPALDELETEAUXILIARYEFFECTSLOTS>(
            alGetProcAddress("alDeleteAuxiliaryEffectSlots"));
        sloti = reinterpret_cast<LPALAUXILIARYEFFECTSLOTI>(alGetProcAddress("alAuxiliaryEffectSloti"));
        genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
        deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
        filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
        filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
        return genEffects && deleteEffects && effecti && effectf && effectfv && genSlots && deleteSlots &&
               sloti && genFilters && deleteFilters && filteri && filterf;
    }
};

namespace
{
// Hundredths of a decibel as a linear gain, without the volume clamp of SoundVolumeToGain.
float LevelToGain(float level)
{
    return std::pow(10.0f, level / 2000.0f);
}

// Writes the lowest byte first by shifting, so the result does not depend on the machine's byte
// order: 0x3f becomes 3f 00 00 00. The pointer is taken by reference and moves on 4 bytes, which
// lets calls be chained field after field.
void PutU32(uint8_t*& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        *out++ = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t*& in)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(*in++) << (8 * i);
    return value;
}

// Copies the bit pattern with memcpy, because reading a float through an integer pointer would
// break the aliasing rules. The value travels unchanged, with no rounding.
void PutF(uint8_t*& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutU32(out, bits);
}

float GetF(const uint8_t*& in)
{
    const uint32_t bits = GetU32(in);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace

// The order of the calls is the record's layout and has to match Read exactly. There are 28 values
// of 4 bytes, counting each pan vector as three, which makes the 112 bytes that out must have room
// for.
void SoundReverbProperties::Write(uint8_t* out) const
{
    PutU32(out, Environment);
    PutF(out, EnvironmentSize);
    PutF(out, EnvironmentDiffusion);
    PutU32(out, static_cast<uint32_t>(Room));
    PutU32(out, static_cast<uint32_t>(RoomHF));
    PutU32(out, static_cast<uint32_t>(RoomLF));
    PutF(out, DecayTime);
    PutF(out, DecayHFRatio);
    PutF(out, DecayLFRatio);
    PutU32(out, static_cast<uint32_t>(Reflections));
    PutF(out, ReflectionsDelay);
    for (float v : ReflectionsPan)
        PutF(out, v);
    PutU32(out, static_cast<uint32_t>(Reverb));
    PutF(out, ReverbDelay);
    for (float v : ReverbPan)
        PutF(out, v);
    PutF(out, EchoTime);
    PutF(out, EchoDepth);
    PutF(out, ModulationTime);
    PutF(out, ModulationDepth);
    PutF(out, AirAbsorptionHF);
    PutF(out, HFReference);
    PutF(out, LFReference);
    PutF(out, RoomRolloffFactor);
    PutU32(out, Flags);
}

// Takes in the values as they stand, with no range check; SetReverb clamps them when it passes
// them to the mixer. The buffer must hold the full 112 bytes, since no length is passed in.
void SoundReverbProperties::Read(const uint8_t* in)
{
    Environment = GetU32(in);
    EnvironmentSize = GetF(in);
    EnvironmentDiffusion = GetF(in);
    Room = static_cast<int32_t>(GetU32(in));
    RoomHF = static_cast<int32_t>(GetU32(in));
    RoomLF = static_cast<int32_t>(GetU32(in));
    DecayTime = GetF(in);
    DecayHFRatio = GetF(in);
    DecayLFRatio = GetF(in);
    Reflections = static_cast<int32_t>(GetU32(in));
    ReflectionsDelay = GetF(in);
    for (float& v : ReflectionsPan)
        v = GetF(in);
    Reverb = static_cast<int32_t>(GetU32(in));
    ReverbDelay = GetF(in);
    for (float& v : ReverbPan)
        v = GetF(in);
    EchoTime = GetF(in);
    EchoDepth = GetF(in);
    ModulationTime = GetF(in);
    ModulationDepth = GetF(in);
    AirAbsorptionHF = GetF(in);
    HFReference = GetF(in);
    LFReference = GetF(in);
    RoomRolloffFactor = GetF(in);
    Flags = GetU32(in);
}

// Everything tied to one opened device, effects included. Close resets the members that describe
// the device, so the same object can serve a later Open.
struct SoundDevice::State
{
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    int frequency = 0;
    bool silent = false;
    bool readable = false; // opened by OpenLoopback: RenderSamples hands out the mix
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    std::vector<float> mix;

    // The effects extension: one reverb effect on one auxiliary slot.
    EffectCalls efx;
    bool hasEffects = false;
    // Zero means no object here and in reverbSlot. ReleaseEffects relies on that to clean up after
    // a setup that got only part of the way.
    ALuint reverbEffect = 0;
    ALuint reverbSlot = 0;
    bool reverbSet = false;
    SoundReverbProperties reverb;

    void SetUpEffects();
    void ReleaseEffects();

    // The stand-in for a missing card mixes on this thread.
    std::thread pump;
    std::mutex pumpMutex;
    std::condition_variable pumpWake;
    // Written under pumpMutex by StopPump and read under it by the pump's wait, so the request
    // cannot slip in between the pump's test and its sleep.
    bool pumpStop = false;

    bool OpenLoopback(int wantedFrequency);
    bool CreateContext(bool loopback);
    void StartPump();
    void StopPump();
    void RunPump();
};

// Each failure after the device is opened closes it and sets the pointer to null, so IsOpen stays
// false. The silent flag is set last, once both device and context exist.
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
    // CreateContext takes this value as the mixing rate of the loopback context, so it must be in
    // place before the call.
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

// Effects are optional: every failure here ends with hasEffects false and the device still plays,
// only without reverb and occlusion. It needs the context to be current, because the effect and
// the slot are created in it.
void SoundDevice::State::SetUpEffects()
{
    hasEffects = false;
    if (!alcIsExtensionPresent(device, "ALC_EXT_EFX") || !efx.Load())
        return;
    // Clears any older error, so the check after the two calls speaks for these alone. One check
    // covers both, as the error is kept until it is read.
    alGetError();
    efx.genEffects(1, &reverbEffect);
    efx.genSlots(1, &reverbSlot);
    if (alGetError() != AL_NO_ERROR)
    {
        PlatformLog("Sound: the mixer has effects but cannot make the reverb");
        ReleaseEffects();
        return;
    }
    // A mixer can offer the effects extension without this reverb type, so the type is set and
    // checked at once. If it is refused, the effect and the slot are given back.
    efx.effecti(reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    hasEffects = alGetError() == AL_NO_ERROR;
    if (!hasEffects)
        ReleaseEffects();
}

// Works from any stage of the setup, since each object is deleted only if its name is not zero.
// The slot is emptied and deleted before the effect, and calling this a second time does nothing
// to the mixer.
void SoundDevice::State::ReleaseEffects()
{
    if (reverbSlot != 0)
    {
        efx.sloti(reverbSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        efx.deleteSlots(1, &reverbSlot);
    }
    if (reverbEffect != 0)
        efx.deleteEffects(1, &reverbEffect);
    reverbSlot = reverbEffect = 0;
    hasEffects = false;
    reverbSet = false;
}

// The tail of the opening sequence for both kinds of device. When it fails the context is null and
// the caller still has to close the device.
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
    // Ends the attribute list. The mixer stops at a 0 in the key position, so pairs added later
    // must go in before this line.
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
    // For a real output the mixer settles the rate, and it is read back so that GetFrequency tells
    // the truth. For loopback the requested rate was already part of the attributes.
    if (!loopback)
    {
        ALCint value = 0;
        alcGetIntegerv(device, ALC_FREQUENCY, 1, &value);
        frequency = value;
    }
    // DirectSound-style rolloff: full volume inside the minimum distance, then 1/distance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Placed after the context was made current, without which the effect calls would have nothing
    // to act on. Its outcome does not affect the return value.
    SetUpEffects();
    return true;
}

// Runs after the device and its context are ready, because the thread uses device, frequency and
// renderSamples from its first round on. The stop flag is reset first, or a reopened device would
// inherit the old request.
void SoundDevice::State::StartPump()
{
    pumpStop = false;
    pump = std::thread([this] { RunPump(); });
}

// Must finish before the device is closed, as the pump renders from it. The lock is dropped before
// notifying, so the woken thread can take it at once and leave its loop.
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

// Mixes as many frames as real time has passed and throws them away; the point is that voices move
// forward and reach their ends. The scratch buffer is the thread's own, so it shares no memory
// with RenderSamples.
void SoundDevice::State::RunPump()
{
    using Clock = std::chrono::steady_clock;
    std::vector<float> discard(kRenderChunkFrames * 2);
    Clock::time_point last = Clock::now();
    int64_t owedNanoseconds = 0;
    std::unique_lock<std::mutex> lock(pumpMutex);
    while (!pumpWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return pumpStop; }))
    {
        const Clock::time_point now = Clock::now();
        owedNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
        last = now;
        // After a stall (a debugger, a suspended machine) do not mix minutes of sound at once.
        owedNanoseconds = std::min<int64_t>(owedNanoseconds, 250'000'000);
        // Rounds down to whole frames. At 44100 Hz, 10 ms give 441 frames and the longest allowed
        // debt of 250 ms gives 11025, which the loop below splits into three calls.
        int64_t frames = owedNanoseconds * frequency / 1'000'000'000;
        owedNanoseconds -= frames * 1'000'000'000 / frequency;
        while (frames > 0)
        {
            const int chunk = static_cast<int>(std::min<int64_t>(frames, kRenderChunkFrames));
            renderSamples(device, discard.data(), chunk);
            frames -= chunk;
        }
    }
}

SoundDevice::SoundDevice() : m_state(std::make_unique<State>())
{
    // Done in the constructor because Open makes the first mixer calls, and by then the log level
    // has to be in the environment.
    QuietSoundLibraries();
}

SoundDevice::~SoundDevice()
{
    Close();
}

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
    PlatformLog("Sound: no sound device was found (\"%s\"); the game runs silent",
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

// Returns at once on a closed device, which lets Open, OpenLoopback and the destructor call it
// unconditionally. Buffers that outlive the device lose their voice and data here and have
// m_device cleared.
void SoundDevice::Close()
{
    State& s = *m_state;
    if (!s.device)
        return;
    s.StopPump();
    // Voices first: the mixer refuses to delete data a voice still plays.
    for (SoundBuffer* buffer : m_buffers)
        buffer->Detach();
    // Kept apart from the loop above because several buffers can share one Samples record through
    // DuplicateBuffer, and the data can go only when the last voice on it is detached.
    for (SoundBuffer* buffer : m_buffers)
    {
        buffer->m_samples->Release();
        buffer->m_device = nullptr;
    }
    m_buffers.clear();
    // Comes after the voices are detached, since the mixer will not delete a slot that a source
    // still feeds, and before the context goes, since the effect calls need it.
    s.ReleaseEffects();
    // Another device opened later may have made its own context current. The comparison leaves
    // that one in place.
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

// Advances the loopback device by exactly the frames asked for, so a test controls time by how
// much it reads. The interleaved array receives frames * 2 values, and a request for 0 frames
// returns true with nothing written.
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
            // Loud voices can sum past 1.0, and an unclamped value would not fit into 16 bits.
            // After clamping, the result lies between -32767 and 32767, so 0.25 becomes 8192.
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
    // Rejects empty data and partial frames: 6 bytes are three mono frames but one and a half
    // stereo ones. Sizes above 0x7fffffff would turn negative in the signed size the mixer takes.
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

    // Asked after the arguments were checked, so the hook sees only requests that would otherwise
    // have gone to the mixer.
    if (SoundFaultRequested(SoundFault::CreateBuffer))
        return nullptr;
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
    // The record that duplicates will share holds the mixer's name from here on; DuplicateBuffer
    // reads it from there.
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
    m_buffers.push_back(buffer.get());
    // Needs the finished buffer, because it looks at the voice and the 3D flag. It does nothing
    // for a 2D buffer or a device without effects.
    ConnectReverbSend(*buffer);
    return buffer;
}

// Builds a voice with no data attached, a zeroed ring and a set of mixer buffers, one for each
// segment. Unlike CreateBuffer it refuses a bad format or size without a log line.
std::unique_ptr<SoundBuffer> SoundDevice::CreateStreamingBuffer(const SoundFormat& format, uint32_t bytes,
                                                                bool is3D)
{
    if (!IsOpen() || format.channels < 1 || format.channels > 2 ||
        format.samplesPerSecond < kSoundFrequencyMin || format.samplesPerSecond > kSoundFrequencyMax)
        return nullptr;
    // Guarantees that every segment is the same size and ends on a frame boundary. For stereo the
    // ring must be a multiple of 4 bytes times the number of segments.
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
        // Nothing owns the voice yet at this point, so it has to be deleted by hand or it would be
        // lost until the context is destroyed.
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
    buffer->m_ring.assign(bytes, 0);
    for (int i = 0; i < SoundBuffer::kStreamSegments; ++i)
    {
        buffer->m_segmentBuffers.push_back(segments[i]);
        // The free list holds indexes into m_segmentBuffers, not mixer names. At the start every
        // segment is free.
        buffer->m_free.push_back(i);
    }
    m_buffers.push_back(buffer.get());
    ConnectReverbSend(*buffer);
    return buffer;
}

std::unique_ptr<SoundBuffer> SoundDevice::DuplicateBuffer(const SoundBuffer& original)
{
    // A mixer buffer name of 0 means there is no PCM to share. The tests run from left to right,
    // so the null check protects the one after it, and the hook is asked last.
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
    alSourcei(source, AL_BUFFER, static_cast<ALint>(original.m_samples->buffer));
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    if (!original.m_is3D)
    {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        if (original.m_samples->format.channels == 2 && alIsExtensionPresent("AL_SOFT_direct_channels"))
            alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    }
    // Passing m_samples shares the ownership of the record with the original, so either buffer can
    // be destroyed first. The 3D flag is taken over, but the position set above starts at the
    // origin.
    std::unique_ptr<SoundBuffer> buffer(new SoundBuffer(this, original.m_samples, source, original.m_is3D));
    m_buffers.push_back(buffer.get());
    ConnectReverbSend(*buffer);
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
    // Front and top are directions, yet they need the same z flip as positions; flipping only one
    // of them would tilt or mirror the listener.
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
        // If one of the two is missing, both are dropped. DeferUpdates and CommitUpdates then do
        // nothing, and each value takes effect as it is set.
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
    // Resolved after the open check, because asking for an extension requires a current context.
    // CommitUpdates has a static of its own filled by the same lookup, so it does not matter which
    // of the two runs first.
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
    // A negative factor would make voices grow louder with distance, so it is raised to 0. The
    // value is kept even while no device is open.
    m_rolloff = std::max(factor, 0.0f);
    if (!IsOpen())
        return;
    for (SoundBuffer* buffer : m_buffers)
    {
        if (buffer->m_is3D && buffer->m_source != 0)
            alSourcef(buffer->m_source, AL_ROLLOFF_FACTOR, m_rolloff);
    }
}

bool SoundDevice::HasEffects() const
{
    return IsOpen() && m_state->hasEffects;
}

// The counts include any override from SetSoundHardwareVoices, so a test can switch the answer:
// with effects present, 8 voices of either kind give false, and 9 of both give true.
bool SoundDevice::SupportsReverb() const
{
    return HasEffects() && GetFree3DVoices() > 8 && GetFree2DVoices() > 8;
}

int SoundDevice::QueryVoices(int what) const
{
    if (!IsOpen())
        return 0;
    ALCint value = 0;
    alcGetIntegerv(m_state->device, what, 1, &value);
    return std::max(0, static_cast<int>(value));
}

// An override of 0 or more is returned without asking the device. Otherwise the count is the
// device's limit on mono sources, not the number of voices still unused.
int SoundDevice::GetFree3DVoices() const
{
    const int forced = gHardware3DVoices.load();
    return forced >= 0 ? forced : QueryVoices(ALC_MONO_SOURCES);
}

int SoundDevice::GetFree2DVoices() const
{
    const int forced = gHardware2DVoices.load();
    return forced >= 0 ? forced : QueryVoices(ALC_STEREO_SOURCES);
}

// Translates the record into the mixer's reverb parameters, clamping each scalar because the mixer
// rejects a value outside its range and would keep the old one. Levels go through LevelToGain
// first: a Room of -1000 becomes about 0.316.
int32_t SoundDevice::SetReverb(const SoundReverbProperties& p)
{
    State& s = *m_state;
    if (!HasEffects())
        return DSERR_UNSUPPORTED;
    const EffectCalls& e = s.efx;
    const ALuint fx = s.reverbEffect;
    auto set = [&](ALenum parameter, float value, float low, float high)
    { e.effectf(fx, parameter, std::clamp(value, low, high)); };
    // Density is derived from the cube of the size: 2 gives 8 / 16 = 0.5, while the default 7.5
    // gives about 26.4 and is clamped to the maximum of 1. A negative size counts as 0.
    const float size = std::max(p.EnvironmentSize, 0.0f);
    set(AL_EAXREVERB_DENSITY, size * size * size / 16.0f, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY);
    set(AL_EAXREVERB_DIFFUSION, p.EnvironmentDiffusion, AL_EAXREVERB_MIN_DIFFUSION,
        AL_EAXREVERB_MAX_DIFFUSION);
    set(AL_EAXREVERB_GAIN, LevelToGain(float(p.Room)), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
    set(AL_EAXREVERB_GAINHF, LevelToGain(float(p.RoomHF)), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
    set(AL_EAXREVERB_GAINLF, LevelToGain(float(p.RoomLF)), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
    set(AL_EAXREVERB_DECAY_TIME, p.DecayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
    set(AL_EAXREVERB_DECAY_HFRATIO, p.DecayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO,
        AL_EAXREVERB_MAX_DECAY_HFRATIO);
    set(AL_EAXREVERB_DECAY_LFRATIO, p.DecayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO,
        AL_EAXREVERB_MAX_DECAY_LFRATIO);
    set(AL_EAXREVERB_REFLECTIONS_GAIN, LevelToGain(float(p.Reflections)), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
        AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
    set(AL_EAXREVERB_REFLECTIONS_DELAY, p.ReflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
        AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
    // The mixer's frame is right-handed: z flips as for positions.
    const ALfloat reflectionsPan[3] = {p.ReflectionsPan[0], p.ReflectionsPan[1], MixerZ(p.ReflectionsPan[2])};
    e.effectfv(fx, AL_EAXREVERB_REFLECTIONS_PAN, reflectionsPan);
    set(AL_EAXREVERB_LATE_REVERB_GAIN, LevelToGain(float(p.Reverb)), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
        AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
    set(AL_EAXREVERB_LATE_REVERB_DELAY, p.ReverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
        AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
    // This vector also needs the z flip, or late reverb meant to come from the front would come
    // from behind.
    const ALfloat reverbPan[3] = {p.ReverbPan[0], p.ReverbPan[1], MixerZ(p.ReverbPan[2])};
    e.effectfv(fx, AL_EAXREVERB_LATE_REVERB_PAN, reverbPan);
    set(AL_EAXREVERB_ECHO_TIME, p.EchoTime, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
    set(AL_EAXREVERB_ECHO_DEPTH, p.EchoDepth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
    set(AL_EAXREVERB_MODULATION_TIME, p.ModulationTime, AL_EAXREVERB_MIN_MODULATION_TIME,
        AL_EAXREVERB_MAX_MODULATION_TIME);
    set(AL_EAXREVERB_MODULATION_DEPTH, p.ModulationDepth, AL_EAXREVERB_MIN_MODULATION_DEPTH,
        AL_EAXREVERB_MAX_MODULATION_DEPTH);
    set(AL_EAXREVERB_AIR_ABSORPTION_GAINHF, LevelToGain(p.AirAbsorptionHF),
        AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF, AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
    set(AL_EAXREVERB_HFREFERENCE, p.HFReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
    set(AL_EAXREVERB_LFREFERENCE, p.LFReference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
    set(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.RoomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
        AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
    e.effecti(fx, AL_EAXREVERB_DECAY_HFLIMIT, (p.Flags & 0x20u) != 0 ? AL_TRUE : AL_FALSE);
    // The slot takes a copy of the effect: it is loaded again after every change.
    e.sloti(s.reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(fx));
    // Keeps the record as it was passed in, before clamping, so GetReverb returns the caller's own
    // values and not those the mixer was given.
    s.reverb = p;
    s.reverbSet = true;
    return DS_OK;
}

bool SoundDevice::GetReverb(SoundReverbProperties* out) const
{
    if (!m_state->reverbSet || out == nullptr)
        return false;
    *out = m_state->reverb;
    return true;
}

// Routes the voice's first auxiliary send into the shared reverb slot, through the send filter if
// occlusion has made one. The slot exists from the moment the device opens, so a buffer can be
// connected before any reverb is set.
void SoundDevice::ConnectReverbSend(SoundBuffer& buffer)
{
    State& s = *m_state;
    if (!s.hasEffects || !buffer.m_is3D || buffer.m_source == 0)
        return;
    alSource3i(buffer.m_source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(s.reverbSlot), 0,
               static_cast<ALint>(buffer.m_sendFilter != 0 ? buffer.m_sendFilter : AL_FILTER_NULL));
}

// Occlusion muffles a voice on two paths: the direct filter dampens what is heard straight from
// it, and the send filter dampens what it feeds to the reverb. The filters are made on first use,
// so buffers without occlusion have none.
void SoundDevice::ApplyOcclusion(SoundBuffer& buffer)
{
    State& s = *m_state;
    if (!s.hasEffects || buffer.m_source == 0)
        return;
    const EffectCalls& e = s.efx;
    // Both filters are made and released as a pair, so testing the direct one is enough. If the
    // mixer cannot make them, the voice goes on playing unfiltered and the next call tries again.
    if (buffer.m_directFilter == 0)
    {
        ALuint filters[2] = {0, 0};
        alGetError();
        e.genFilters(2, filters);
        if (alGetError() != AL_NO_ERROR)
            return;
        buffer.m_directFilter = filters[0];
        buffer.m_sendFilter = filters[1];
        e.filteri(filters[0], AL_FILTER_TYPE, AL_FILTER_BANDPASS);
        e.filteri(filters[1], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    // Occlusion can only weaken, so positive values count as 0. With -2000 and an LF ratio of
    // 0.25, the high gain is 10^-1 = 0.1 and the low gain is 10^-0.25, about 0.56, so low tones
    // pass more easily.
    const float level = static_cast<float>(std::min(buffer.m_occlusion, 0));
    e.filterf(buffer.m_directFilter, AL_BANDPASS_GAIN, 1.0f);
    e.filterf(buffer.m_directFilter, AL_BANDPASS_GAINHF, std::clamp(LevelToGain(level), 0.0f, 1.0f));
    e.filterf(buffer.m_directFilter, AL_BANDPASS_GAINLF,
              std::clamp(LevelToGain(level * buffer.m_occlusionLFRatio), 0.0f, 1.0f));
    // The reverb path uses a single overall gain with the high end left open below. An occlusion
    // of -2000 with a room ratio of 0.5 gives 10^-0.5, about 0.32.
    e.filterf(buffer.m_sendFilter, AL_LOWPASS_GAIN,
              std::clamp(LevelToGain(level * buffer.m_occlusionRoomRatio), 0.0f, 1.0f));
    e.filterf(buffer.m_sendFilter, AL_LOWPASS_GAINHF, 1.0f);
    // A source takes a copy of its filters: they are attached again after every change.
    alSourcei(buffer.m_source, AL_DIRECT_FILTER, static_cast<ALint>(buffer.m_directFilter));
    // Attaching the send again is what carries the new send filter values to the voice; a 2D
    // buffer is skipped inside and gets just the direct filter.
    ConnectReverbSend(buffer);
}

// The names are zeroed even when the effects are already gone, and a later ApplyOcclusion will
// then make new ones. A buffer that never had occlusion returns at the first test.
void SoundDevice::ReleaseFilters(SoundBuffer& buffer)
{
    State& s = *m_state;
    if (buffer.m_directFilter == 0)
        return;
    if (s.hasEffects)
    {
        const ALuint filters[2] = {buffer.m_directFilter, buffer.m_sendFilter};
        s.efx.deleteFilters(2, filters);
    }
    buffer.m_directFilter = buffer.m_sendFilter = 0;
}

// Close and SetRolloffFactor walk this list and follow every pointer in it, so a buffer must be
// removed before its memory is freed. A pointer that is not in the list changes nothing.
void SoundDevice::Forget(SoundBuffer* buffer)
{
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), buffer), m_buffers.end());
}

} // namespace platform
