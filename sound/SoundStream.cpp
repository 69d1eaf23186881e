// Streamed music and speech: creation, refill, end and loop handling, volume and fades,
// the speech level meter and the per-pass 3D, pan and room update of speech.
#include "sound/SoundStream.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "core/TwoSideLock.h"
#include "files/FileSystem.h"
#include "files/GameFeel.h"
#include "files/GlobalFeel.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundOutput.h"
#include "sound/Reverb.h"
#include "sound/SoundDevice.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

namespace
{

// Fades measure their start and end with this clock, so FadeVolume and StepFade must both read it.
float UniversalSeconds()
{
    return static_cast<float>(gGlobalTimer.GetUniversalTime().tonumber());
}

// Cuts an overlong name to kNameSize - 1 characters and always ends it with a zero. A null name
// becomes an empty one, which Finish takes as having no loop file.
void CopyName(char* out, const char* name)
{
    std::snprintf(out, CSoundStream::kNameSize, "%s", name ? name : "");
}

// Looks at the last dot and ignores case: "a.OGG" passes, while "a.ogg.wav" and a name without a
// dot do not.
bool HasOggExtension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && strcasecmp(dot, ".ogg") == 0;
}

// Pan of a position seen from the listener: -3333 full left .. 3333 full right.
int32_t PanTowards(const float* position, const SoundListenerState& listener)
{
    const float r[3] = {position[0] - listener.Position.x, position[1] - listener.Position.y,
                        position[2] - listener.Position.z};
    const Matrix& m = listener.ListenerMatrix;
    float t[3];
    // Row-vector product: row c of the matrix weights component c of the offset, and row 3 is
    // added on top.
    for (int c = 0; c < 3; ++c)
        t[c] = r[0] * m.m[0][c] + r[1] * m.m[1][c] + r[2] * m.m[2][c] + m.m[3][c];
    const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    const float p = length == 0.0f ? 1.0f : std::clamp(t[0] / length, -1.0f, 1.0f);
    // The clamp above keeps rounding from pushing p outside the domain of asin, which would give
    // NaN. Equal parts sideways and ahead give p = 0.707, an angle of a quarter pi and a pan of
    // 1666 after truncation.
    return static_cast<int32_t>(std::asin(p) / (0.5f * kPi) * 3333.0f);
}

} // namespace

// ---------------------------------------------------------------------------------------
// The stub values a stream reads

namespace streamstub
{

// Returns false for a null stub or when the speech settings cannot be read, and leaves out
// untouched then, so a caller must test the result before using the values.
bool GetHearing(const CSoundStub* stub, Hearing* out)
{
    if (stub == nullptr || out == nullptr)
        return false;
    // The range is the stub's own (a test sphere's reach, else its template's); the speech
    // settings come from the template, read under the handles' lock so that a template
    // being deleted on the game thread cannot go away meanwhile.
    float volumeMultiplicator = 0.0f;
    bool speech3D = false;
    if (!stub->GetSpeechSettings(volumeMultiplicator, speech3D))
        return false;
    const float range = stub->Range.load(std::memory_order_relaxed);
    const float smallRange = stub->SmallRangePercent.load(std::memory_order_relaxed);
    // A negative range or percentage on the stub stands for no value of its own: the range becomes
    // 8000 and the inner zone 0.
    out->Range = range < 0.0f ? 8000.0f : range;
    out->SmallRangePercent = smallRange < 0.0f ? 0.0f : smallRange;
    out->SpeechVolumeMultiplicator = volumeMultiplicator;
    out->Speech3D = speech3D;
    return true;
}

// Requires a stub; unlike the two functions beside it, there is no null test here.
void GetPosition(const CSoundStub* stub, float* xyz)
{
    const CVector3 at = stub->GetPosition();
    xyz[0] = at.x;
    xyz[1] = at.y;
    xyz[2] = at.z;
}

// A null stub is accepted because a speech stream can outlive its link to one: DetachStreams
// clears the pointer and Stop still calls this.
void SetSpeechLevel(CSoundStub* stub, float level)
{
    if (stub)
        stub->SpeechLevel.store(level);
}

} // namespace streamstub

// Full gain inside the inner zone, then a straight line down to 0 at the range. With range 1000
// and 20 percent the inner zone is 200 and the span 800, so distance 600 gives 400 / 800 = 0.5.
float StreamDistanceGain(float distance, float range, float smallRangePercent)
{
    const float small = range * smallRangePercent * 0.01f;
    const float span = range - small;
    // An inner zone of 100 percent or more, or a range of 0, leaves no slope to divide by; the
    // gain becomes a plain step at the range.
    if (span <= 0.0f)
        return distance <= range ? 1.0f : 0.0f;
    return std::clamp((range - distance) / span, 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------
// CSoundStream

CSoundStream::CSoundStream(CSoundDevice* device) : Device(device) {}

// Gives back the speech count even when Stop was not called before; after a Stop the reference is
// already null and the first call does nothing.
CSoundStream::~CSoundStream()
{
    ReleaseSpeechReference();
    ReleaseBuffer();
}

void CSoundStream::ReleaseSpeechReference()
{
    std::atomic<int32_t>* reference = SpeechReference;
    // Cleared before the count is touched, so that Stop, DetachStreams and the destructor can all
    // call this and the count still drops once.
    SpeechReference = nullptr;
    if (reference == nullptr)
        return;
    // The decrement is made under the engine lock, although the counter is atomic, so that it
    // cannot fall in the middle of work done by another holder of that lock.
    gSoundEngineLock.LockFirst();
    reference->fetch_sub(1);
    gSoundEngineLock.UnlockFirst();
}

// Ends playback and gives back the speech count, but keeps the buffer and the open decoder, so
// Restart can use the stream again.
void CSoundStream::Stop()
{
    StopBuffer();
    ReleaseSpeechReference();
}

bool CSoundStream::PlayBuffer()
{
    if (!Buffer)
        return false;
    return Buffer->Play(true);
}

void CSoundStream::StopBuffer()
{
    if (Buffer)
        Buffer->Stop();
}

// Replaces whatever the decoder had open and derives Format and Rate from the new file;
// CreateBuffer and SetFrequencyScale depend on both. A refused name leaves the old decoder as it
// was, while a failed open leaves it closed.
bool CSoundStream::OpenFile(const char* fileName)
{
    if (!IsSafeSoundFileName(fileName) || !HasOggExtension(fileName))
        return false;
    Decoder.Close();
    DecoderOpen = false;
    if (!Decoder.Open(fileName, nullptr, 0))
        return false;
    const int32_t channels = Decoder.GetChannels();
    Format = SoundWaveFormat();
    Format.FormatTag = 1;
    Format.Channels = static_cast<uint16_t>(channels);
    Format.SamplesPerSec = static_cast<uint32_t>(Decoder.GetRate());
    // Two bytes per sample and channel: stereo at 44100 Hz gives 4 bytes a frame and 176400 bytes
    // a second.
    Format.BlockAlign = static_cast<uint16_t>(2 * channels);
    Format.AvgBytesPerSec = Format.BlockAlign * Format.SamplesPerSec;
    Format.BitsPerSample = 16;
    Format.ExtraSize = 18;
    Rate = Decoder.GetRate();
    DecoderOpen = true;
    // Tells Restart that nothing has been decoded yet, so a first start right after creation need
    // not open the file a second time.
    DecoderUsed = false;
    return channels > 0 && Rate > 0;
}

// Needs a successful OpenFile first, since a zero BlockAlign is refused. An earlier buffer is
// replaced, and the size, 3D flag and write position change only when the new one was made.
bool CSoundStream::CreateBuffer(bool is3D)
{
    if (Device == nullptr || !Device->IsOpen() || Format.BlockAlign == 0)
        return false;
    // Half a second, in whole frames of every part of the platform's ring.
    const uint32_t align = Format.BlockAlign * platform::SoundBuffer::kStreamSegments;
    uint32_t bytes = Format.AvgBytesPerSec * 500u / 1000u;
    // Rounds down to a multiple of align but never below one: stereo at 44100 Hz asks for 88200
    // bytes, which an align of 16 would turn into 88192. The lower bound matters at very low
    // rates, where the division would give 0.
    bytes = std::max(align, bytes / align * align);
    platform::SoundFormat format;
    format.channels = Format.Channels;
    format.samplesPerSecond = static_cast<int>(Format.SamplesPerSec);
    // The mixer places only mono sound in 3D.
    const bool placed = is3D && Format.Channels == 1;
    Buffer = Device->GetPlatformDevice()->CreateStreamingBuffer(format, bytes, placed);
    if (!Buffer)
        return false;
    BufferSize = bytes;
    Has3DInterface = placed;
    WritePosition = 0;
    return true;
}

// Closes the decoder as well as the buffer and can be called repeatedly, since each part is tested
// first.
void CSoundStream::ReleaseBuffer()
{
    if (DecoderOpen)
    {
        Decoder.Close();
        DecoderOpen = false;
    }
    if (Buffer)
    {
        Buffer->Stop();
        Buffer.reset();
    }
    Has3DInterface = false;
}

bool CSoundStream::Query3DInterface()
{
    // When this comes out false the buffer is kept and can still play; Update then skips placing
    // it.
    Has3DInterface =
        Buffer && Buffer->Is3D() && !platform::SoundFaultRequested(platform::SoundFault::QueryInterface);
    if (!Has3DInterface)
        ConsolePrint(COLOR_YELLOW, "Failed to query for 3D Interface on Direct Sound buffer: error 0x%08x",
                     static_cast<unsigned>(platform::DSERR_NOINTERFACE));
    return Has3DInterface;
}

// The end of the data is not yet the end of the sound, because the last decoded bytes may still
// wait in the ring. More than one full buffer of silence has to follow them before they have
// surely been played.
bool CSoundStream::IsFinished() const
{
    return !DataLeft && SilenceWritten > BufferSize;
}

void CSoundStream::SetFrequencyScale(float scale)
{
    // The scale applies to the file's own rate, not to the last frequency set, so repeated calls
    // do not add up: 44100 with 0.5 gives 22050 each time.
    if (Buffer && FollowsTimeScale && Rate > 0)
        Buffer->SetFrequency(static_cast<int>(static_cast<float>(Rate) * scale));
}

float CSoundStream::SettingsVolume() const
{
    const CGameFeel* game = gEngineGlobals.GameFeel;
    // Without game settings the answer is 63, which SetVolume divides by 63 and so turns into full
    // volume.
    return game ? game->Music_volume : 63.0f;
}

float CSoundStream::ChannelScale() const
{
    // The channel is clamped because it serves as an index into the device's scales; without a
    // device the volume stays unscaled.
    return Device ? Device->GetChannelScale(std::clamp(Channel, 0, CSoundDevice::kChannelCount - 1)) : 1.0f;
}

// Combines the stream's volume with the settings and the channel scale, truncating at each step.
// Volume 63 with a setting of 31.5 and a channel scale of 0.5 gives 31, then 15, and 15 / 63 goes
// to the buffer.
void CSoundStream::SetVolume(int32_t volume)
{
    // Stored before the buffer is tested, so a stream without one keeps the value until Restart
    // sends it.
    Volume = std::clamp(volume, 0, kMaxVolume);
    if (!Buffer)
        return;
    int32_t v = Volume;
    if (SettingsVolumeApplies)
        v = static_cast<int32_t>(static_cast<float>(v) * SettingsVolume() / 63.0f);
    const auto b = static_cast<int32_t>(ChannelScale() * static_cast<float>(v));
    // The mixed value is compared, not Volume, so a change in the settings or the channel scale
    // gets through even when Volume stays the same.
    if (b == LastVolumeSent)
        return;
    Buffer->SetVolume(static_cast<int>(CSoundEngine::LinearToBufferVolume(static_cast<float>(b) / 63.0f)));
    LastVolumeSent = b;
}

// Changes no buffer itself: StepFade moves Volume and the regular pass sends it. Even an immediate
// change, with a time of 0 or less, is heard only after the next send.
void CSoundStream::FadeVolume(int32_t volume, float time)
{
    volume = std::clamp(volume, 0, kMaxVolume);
    if (time <= 0.0f)
    {
        Volume = volume;
        FadeRunning = false;
        return;
    }
    FadeTarget = volume;
    // Starting from the current Volume lets a new fade take over from a running one without a
    // jump.
    FadeStartVolume = Volume;
    FadeStartTime = UniversalSeconds();
    FadeEndTime = FadeStartTime + time;
    FadeRunning = true;
}

// Starts the track from its beginning: reopens the file if needed, clears the end state, fills the
// ring whole and plays. Without a buffer it stops after resetting the state.
void CSoundStream::Restart()
{
    State = kStatePlaying;
    if (DecoderUsed || !DecoderOpen)
    {
        // Played before (or its decoder was closed at the end): the track starts over.
        Decoder.Close();
        DecoderOpen = false;
        // Finish may have switched the current name to the loop file; a restart goes back to the
        // first file.
        CopyName(CurrentFileName, FileName);
        OpenFile(CurrentFileName);
    }
    DataLeft = true;
    Ended = false;
    SilenceWritten = 0;
    // A music stream whose buffer was lost (or never made) makes a new one here; a speech
    // stream without one is ended by the stream pass.
    if (!Buffer && !LevelMeter)
        CreateBuffer(false);
    if (!Buffer)
        return;
    // The ring must be rewound and filled before Play, or what it held earlier would be heard
    // first.
    Buffer->SetCurrentPosition(0);
    WritePosition = 0;
    Refill(true);
    // A value no mix can produce forces the next SetVolume to send, since a newly made buffer has
    // not been given the volume yet.
    LastVolumeSent = -1;
    SetVolume(Volume);
    Buffer->Play(true);
    // A placed speech buffer gets its distances from the stub. Range 8000 with 25 percent gives a
    // minimum distance of 2000 before the engine's multiplier.
    if (Stub != nullptr && Has3DInterface && Device && Device->Engine)
    {
        streamstub::Hearing hearing;
        if (streamstub::GetHearing(Stub, &hearing))
        {
            Buffer->SetMaxDistance(hearing.Range * Device->Engine->MaxDistanceMult.load());
            Buffer->SetMinDistance(hearing.Range * hearing.SmallRangePercent * 0.01f *
                                   Device->Engine->MinDistanceMult.load());
        }
    }
}

// Music has no level meter, so the blocks Refill passes here are ignored; CSpeechStream measures
// them.
void CSoundStream::MeasureBlock(const uint8_t*, uint32_t) {}

// Builds one block from decoded bytes, then silence, and writes it to the ring in one go. It does
// nothing without a buffer or when nothing was played since the last call.
void CSoundStream::Refill(bool wholeBuffer)
{
    if (!Buffer)
        return;
    uint32_t playCursor = 0;
    const uint32_t n = StreamRefillBytes(*Buffer, WritePosition, BufferSize, wholeBuffer, playCursor);
    if (n == 0)
        return;
    // One block per thread serves all streams to save an allocation at each refill. Its contents
    // last for one call only, and the zeros from assign are the silence left where decoding falls
    // short.
    static thread_local std::vector<uint8_t> block;
    block.assign(n, 0);
    uint32_t filled = 0;
    while (filled < n)
    {
        // Bytes left over from the last decode go first. A decoded piece larger than the free
        // space is thus carried into the next refill instead of being lost.
        const int32_t held = Decoder.OutputBytes - Decoder.OutputRead;
        if (held > 0 && DecoderOpen)
        {
            const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(held), n - filled);
            std::memcpy(block.data() + filled, Decoder.GetOutput() + Decoder.OutputRead, take);
            Decoder.OutputRead += static_cast<int32_t>(take);
            filled += take;
            continue;
        }
        if (DecoderOpen && DataLeft && !Ended)
        {
            // From here on the decoder is past the start of the file, so Restart has to open it
            // again.
            DecoderUsed = true;
            if (!Decoder.Decode())
                DataLeft = false;
            // After a failed decode the loop runs once more, so bytes still held are copied before
            // silence takes over.
            continue;
        }
        // Counts the silent tail towards the end test: a block of 4000 bytes with 1000 filled adds
        // 3000.
        SilenceWritten += n - filled;
        break;
    }
    // The meter sees the silent tail too, which keeps its time in step with the amount of sound
    // written.
    MeasureBlock(block.data(), n);
    WriteStreamBlock(*Buffer, WritePosition, block.data(), n);
    // A whole fill ends where it began, at 0; otherwise the block reached up to the play cursor,
    // and the next one starts there.
    WritePosition = wholeBuffer ? 0 : playCursor;
}

// Moves Volume along the fade by the clock, so uneven calls do not change its length. The caller
// still has to send the result.
void CSoundStream::StepFade()
{
    if (!FadeRunning)
        return;
    const float t = UniversalSeconds();
    if (t > FadeEndTime)
    {
        Volume = FadeTarget;
        FadeRunning = false;
        return;
    }
    const float span = FadeEndTime - FadeStartTime;
    const float g = span > 0.0f ? std::clamp((t - FadeStartTime) / span, 0.0f, 1.0f) : 1.0f;
    // Fading from 60 to 20, a quarter of the way gives 0.75 * 60 + 0.25 * 20 = 50.
    Volume = static_cast<int32_t>((1.0f - g) * static_cast<float>(FadeStartVolume) +
                                  g * static_cast<float>(FadeTarget));
    if (g >= 1.0f)
        FadeRunning = false;
}

// One pass for a stream: fade, volume, refill, and at the end of the data the switch to the loop
// file. Fade and volume come first so that they advance on passes that write nothing.
void CSoundStream::Finish()
{
    StepFade();
    if (!Buffer)
        return; // a stream without a buffer waits for its Restart
    SetVolume(Volume);
    Refill(false);
    if (DataLeft || !DecoderOpen)
        return;
    Decoder.Close();
    DecoderOpen = false;
    if (Loops && LoopFileName[0] != '\0')
    {
        CopyName(CurrentFileName, LoopFileName);
        OpenFile(CurrentFileName);
    }
    // Refill decodes only while this is set, so it must be true again before the loop file can
    // supply data.
    DataLeft = true;
    // With no loop file open, Ended takes over the task of keeping Refill away from the closed
    // decoder, and the refills write silence.
    if (!Loops || !DecoderOpen)
        Ended = true;
    Refill(false);
}

// ---------------------------------------------------------------------------------------
// CSpeechStream

CSpeechStream::CSpeechStream(CSoundDevice* device) : CSoundStream(device)
{
    // Besides marking the meter, this keeps Restart from making a missing buffer. Speech without a
    // buffer is ended by RefillStreamedSources instead.
    LevelMeter = true;
    Loops = false;
    ResetMeter();
    // The stream is on the device's list from construction, before a file or buffer exists.
    if (device)
        device->LinkSpeechStream(this);
}

// Unlinking here means every way of deleting a stream, including a failed CreateSpeechStream,
// leaves no dangling entry in the device's list.
CSpeechStream::~CSpeechStream()
{
    if (Device)
        Device->UnlinkSpeechStream(this);
}

void CSpeechStream::Stop()
{
    CSoundStream::Stop();
    // Without this the stub would keep the last level measured, as a stopped stream sends no more.
    streamstub::SetSpeechLevel(Stub, 0.0f);
}

float CSpeechStream::SettingsVolume() const
{
    const CGameFeel* game = gEngineGlobals.GameFeel;
    return game ? game->Speech_volume : 63.0f;
}

void CSpeechStream::ResetMeter()
{
    // Both limits lie outside the 16-bit range, so the first sample replaces each of them.
    Smallest = 65536;
    Largest = -65536;
    SampleCounter = 0.0f;
    WriteIndex = ReadIndex = 0;
    for (MeterEntry& entry : Entries)
        entry = MeterEntry();
    Smoothed = 0.0f;
    PeakHold = 0.0f;
    // Zero point for the entries' times: MeasureBlock stamps them in seconds of sound, and
    // UpdateLevel compares them with the time passed since this moment.
    MeterStart = gGlobalTimer.GetUniversalTime();
    MeterTime = 0.0f;
    LastSmoothing = CGameTime();
    EntriesMade = 0;
}

// Turns the written sound into one level per tenth of a second, stored in a ring that UpdateLevel
// reads later. Extremes and the frame count carry over between blocks, so block sizes do not
// matter.
void CSpeechStream::MeasureBlock(const uint8_t* block, uint32_t bytes)
{
    if (Format.BlockAlign == 0 || Rate <= 0)
        return;
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const float multiplier = globals ? globals->Lips_amplitude_multiplicator : 1.0f;
    const float falloff = globals ? globals->Lips_amplitude_Falloff_time : 0.45f;
    const float step = static_cast<float>(Rate) * 0.1f;
    const uint32_t frames = bytes / Format.BlockAlign;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const uint8_t* frame = block + static_cast<size_t>(i) * Format.BlockAlign;
        // Low byte first, from the first channel alone. The cast to 16 bits restores the sign: FF
        // FF reads as 65535 and becomes -1.
        const auto value = static_cast<int32_t>(static_cast<int16_t>(frame[0] | (frame[1] << 8)));
        Smallest = std::min(Smallest, value);
        Largest = std::max(Largest, value);
        SampleCounter += 1.0f;
        if (SampleCounter < step)
            continue;
        // Keeping the remainder stops the entries from drifting: at 11025 Hz a step is 1102.5
        // frames, so an entry made after 1103 frames leaves 0.5 for the next.
        SampleCounter -= step;
        const int32_t peak = std::max({std::abs(Largest), std::abs(Smallest), 0});
        // With a multiplier of 1 a peak of 16384 gives 0.25, and the loudest possible sample 0.5.
        float level = static_cast<float>(peak) * multiplier / 65536.0f;
        if (level >= PeakHold)
        {
            PeakHold = level;
        }
        else
        {
            // Below the held peak the stored level is the decayed hold, not the measured one. With
            // a falloff of 0.45 each entry lowers it by 0.222, so 0.5 becomes 0.278; a falloff of
            // 0 or less drops it to 0 at once.
            PeakHold = std::max(0.0f, PeakHold - (falloff > 0.0f ? 0.1f / falloff : PeakHold));
            level = PeakHold;
        }
        Entries[WriteIndex] = {level, MeterTime};
        MeterTime += 0.1f;
        Smallest = 65536;
        Largest = -65536;
        WriteIndex = (WriteIndex + 1) % kMeterEntries;
        ++EntriesMade;
    }
}

// Finds the two meter entries around the present moment, blends them and eases the result before
// the stub gets it. The meter runs ahead of the sound, since blocks are measured when written, not
// when heard.
void CSpeechStream::UpdateLevel(const CGameTime& now)
{
    if (Stub == nullptr)
        return;
    const auto t = static_cast<float>(now.TimeDifference(MeterStart));
    // Stops at the first entry not yet passed, or at the write index when all have been.
    while (ReadIndex != WriteIndex && t > Entries[ReadIndex].Time)
        ReadIndex = (ReadIndex + 1) % kMeterEntries;
    const int32_t u = ReadIndex == 0 ? kMeterEntries - 1 : ReadIndex - 1;
    const float span = Entries[ReadIndex].Time - Entries[u].Time;
    // Levels 0.2 at 1.0 s and 0.6 at 1.1 s give 0.4 at 1.05 s. If the reader has caught up, the
    // slot ahead can hold an older time; the negative span then clamps to 0 and the last level
    // stays.
    const float a = span != 0.0f ? std::clamp((t - Entries[u].Time) / span, 0.0f, 1.0f) : 1.0f;
    const float target = (1.0f - a) * Entries[u].Level + a * Entries[ReadIndex].Level;
    const CGlobalFeel* globals = gEngineGlobals.GlobalFeel;
    const float smoothing = globals ? globals->Lips_smoothing_time : 0.03f;
    const auto sinceLast = static_cast<float>(now.TimeDifference(MeterStart)) -
                           static_cast<float>(LastSmoothing.TimeDifference(MeterStart));
    // With a smoothing time of 0.03, a pass after 0.015 s covers half the gap. The cap at 1
    // prevents overshooting after a long pause.
    const float k = smoothing > 0.0f ? std::min(sinceLast / smoothing, 1.0f) : 1.0f;
    Smoothed += k * (target - Smoothed);
    LastSmoothing = now;
    streamstub::SetSpeechLevel(Stub, Smoothed);
}

// Chooses between three cases: unplaced speech at plain volume, placement by the mixer, and
// distance and pan computed here for software mode.
void CSpeechStream::Update()
{
    StepFade();
    if (!Buffer)
        return; // nothing to place or send without a buffer
    CSoundEngine* engine = Device ? Device->Engine : nullptr;
    const SoundListenerState listener = Device ? Device->GetListener() : SoundListenerState();
    streamstub::Hearing hearing;
    const bool hasHearing = Stub != nullptr && streamstub::GetHearing(Stub, &hearing);
    if (!Is3D || Stub == nullptr || !hasHearing || !hearing.Speech3D)
    {
        SetVolume(Volume);
        // A buffer made for 3D is still subject to distance, so speech that should not be placed
        // is put at the listener.
        if (Is3D && Has3DInterface && Stub != nullptr)
            Buffer->SetPosition(listener.Position.x, listener.Position.y, listener.Position.z);
        return;
    }
    float position[3];
    streamstub::GetPosition(Stub, position);
    const bool hardware3D = engine != nullptr && engine->IsHardware3d();
    if (hardware3D)
    {
        if (Has3DInterface)
            Buffer->SetPosition(position[0], position[1], position[2]);
        if (engine->IsEAXOn())
        {
            ApplyReverbToStream(this, Stub->Environment.load());
            if (engine->IsWallOcclusionOn())
                SetStreamOcclusion(this, Stub->OcclusionOff.load(), Stub->Occlusion.load(),
                                   Stub->OcclusionLFRatio.load(), Stub->OcclusionRoomRatio.load());
            else
                SetStreamOcclusion(this, 0, 0.0f, 0.25f, 0.5f);
        }
        return;
    }
    const float dx = position[0] - listener.Position.x;
    const float dy = position[1] - listener.Position.y;
    const float dz = position[2] - listener.Position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float gain = StreamDistanceGain(distance, hearing.Range, hearing.SmallRangePercent);
    const CGameFeel* game = gEngineGlobals.GameFeel;
    const float speechVolume = game ? game->Speech_volume : 63.0f;
    const float v = ChannelScale() * gain * hearing.SpeechVolumeMultiplicator * speechVolume *
                    std::clamp(static_cast<float>(Volume) / 63.0f, 0.0f, 1.0f);
    if (static_cast<int32_t>(v) != LastVolumeSent)
    {
        Buffer->SetVolume(static_cast<int>(CSoundEngine::LinearToBufferVolume(v / 63.0f)));
        LastVolumeSent = static_cast<int32_t>(v);
    }
    Buffer->SetPan(PanTowards(position, listener));
}

// ---------------------------------------------------------------------------------------
// The device's streams

CSoundStream* CSoundDevice::CreateMusicStream(const char* fileName)
{
    if (!IsOpen() || fileName == nullptr || std::strlen(fileName) >= CSoundStream::kNameSize ||
        !IsSafeSoundFileName(fileName) || !gFileSystem.FileExists(fileName, nullptr, "sounds"))
        return nullptr;
    auto stream = std::make_unique<CSoundStream>(this);
    CopyName(stream->FileName, fileName);
    CopyName(stream->LoopFileName, fileName);
    CopyName(stream->CurrentFileName, fileName);
    if (!stream->OpenFile(fileName))
        return nullptr;
    // A music stream whose buffer cannot be made is kept: its Restart tries again.
    stream->CreateBuffer(false);
    return stream.release();
}

CSpeechStream* CSoundDevice::CreateSpeechStream(const char* fileName, bool is3D, bool followsTimeScale)
{
    if (!IsOpen() || fileName == nullptr || std::strlen(fileName) >= CSoundStream::kNameSize ||
        !IsSafeSoundFileName(fileName) || !gFileSystem.FileExists(fileName, nullptr, "sounds"))
        return nullptr;
    auto stream = std::make_unique<CSpeechStream>(this);
    CopyName(stream->FileName, fileName);
    CopyName(stream->LoopFileName, fileName);
    CopyName(stream->CurrentFileName, fileName);
    stream->Is3D = is3D;
    stream->FollowsTimeScale = followsTimeScale;
    if (!stream->OpenFile(fileName))
        return nullptr;
    const bool hardware3D = Engine != nullptr && Engine->IsHardware3d();
    if (!stream->CreateBuffer(is3D && hardware3D))
        return nullptr; // a speech stream without a buffer would never end
    if (is3D && hardware3D && !stream->Has3DInterface)
        ConsolePrint(COLOR_YELLOW, "Failed to query for 3D Interface on Direct Sound buffer: error 0x%08x",
                     static_cast<unsigned>(platform::DSERR_NOINTERFACE));
    if (followsTimeScale)
        stream->SetFrequencyScale(FrequencyScale);
    return stream.release();
}

void CSoundDevice::LinkSpeechStream(CSpeechStream* stream)
{
    stream->Next = SpeechStreams;
    SpeechStreams = stream;
}

void CSoundDevice::UnlinkSpeechStream(CSpeechStream* stream)
{
    for (CSpeechStream** link = &SpeechStreams; *link; link = &(*link)->Next)
    {
        if (*link == stream)
        {
            *link = stream->Next;
            stream->Next = nullptr;
            return;
        }
    }
}

void CSoundDevice::StopSpeechStreams(CSoundStub* stub)
{
    for (CSpeechStream* stream = SpeechStreams; stream;)
    {
        CSpeechStream* next = stream->Next;
        if (stub == nullptr || stream->Stub == stub)
        {
            stream->Stop();
            delete stream;
        }
        stream = next;
    }
}

void CSoundDevice::FadeSpeechStreams(int32_t volume, float time, CSoundStub* stub)
{
    for (CSpeechStream* stream = SpeechStreams; stream; stream = stream->Next)
    {
        if (stub == nullptr || stream->Stub == stub)
            stream->FadeVolume(volume, time);
    }
}

void CSoundDevice::UpdateSpeechStreams(const CGameTime& now)
{
    for (CSpeechStream* stream = SpeechStreams; stream; stream = stream->Next)
    {
        stream->Update();
        stream->UpdateLevel(now);
    }
}

void CSoundDevice::RefillStreamedSources()
{
    if (Engine)
        Engine->FinishMusicStreams();
    for (CSpeechStream* stream = SpeechStreams; stream;)
    {
        CSpeechStream* next = stream->Next;
        if (!stream->Buffer)
        {
            // Its buffer went with a rebuild: the speech ends here and gives back its count.
            stream->Stop();
            delete stream;
            stream = next;
            continue;
        }
        if (FrequencyScaleChanged)
            stream->SetFrequencyScale(FrequencyScale);
        if (!stream->DataLeft)
        {
            stream->Refill(false);
            if (!stream->DataLeft && stream->SilenceWritten > stream->BufferSize)
            {
                stream->Stop();
                delete stream;
            }
        }
        else
        {
            stream->Refill(false);
        }
        stream = next;
    }
}

void CSoundDevice::DetachStreams(CSoundStub* stub)
{
    for (CSpeechStream* stream = SpeechStreams; stream; stream = stream->Next)
    {
        if (stream->Stub != stub)
            continue;
        stream->Stub = nullptr;
        stream->ReleaseSpeechReference();
    }
}

void CSoundDevice::DeleteSpeechStreams()
{
    while (CSpeechStream* stream = SpeechStreams)
    {
        stream->Stop();
        delete stream; // unlinks itself
    }
}

void CSoundDevice::ReleaseSpeechBuffers()
{
    for (CSpeechStream* stream = SpeechStreams; stream; stream = stream->Next)
    {
        if (stream->Buffer)
            stream->Buffer->Stop();
        stream->Buffer.reset();
        stream->Has3DInterface = false;
    }
}

uint32_t CSoundDevice::GetStreamUnderruns() const
{
    uint32_t total = 0;
    for (const CSpeechStream* stream = SpeechStreams; stream; stream = stream->Next)
    {
        if (stream->Buffer)
            total += stream->Buffer->GetUnderruns();
    }
    if (Engine)
        total += Engine->GetMusicUnderruns();
    return total;
}
