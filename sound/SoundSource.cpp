// Sample loading (WAV and Ogg Vorbis), the PCM decoders of compressed duplicates and the
// per-update work of a playing source: volume chain, distance gain, pan, fades, frequency.
#include "sound/SoundSource.h"

#include "sound/Reverb.h"
#include "sound/SoundStub.h"

#include "core/ByteOrder.h"
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "files/GameFeel.h"
#include "files/InputFile.h"
#include "platform/SoundBuffer.h"
#include "sound/OggDecoder.h"
#include "sound/SoundDevice.h"
#include "sound/SoundEngine.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Stands in for a source's maximum distance while that is negative, which means not set.
constexpr float kDefaultMaxDistance = 8000.0f;
// Gains below this count as silence: Update stops the buffer of such a source but leaves it marked
// as playing, so it can come back.
constexpr float kAudibleGain = 1e-6f;
constexpr int32_t kMaxWaveSeconds = 15;

double SecondsSince(const CGameTime& start)
{
    return gGlobalTimer.GetUniversalTime().TimeDifference(start);
}

// The name with its extension (the text from the last "." of the file part) replaced by ".ogg".
std::string OggTwin(const char* name)
{
    // "music/a.b/theme.wav" gives "music/a.b/theme.ogg". In "music/a.b/theme" the last dot lies
    // before the last slash, so it belongs to a folder and stays: the result is
    // "music/a.b/theme.ogg".
    std::string twin = name;
    const size_t slash = twin.find_last_of("/\\");
    const size_t dot = twin.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        twin.erase(dot);
    return twin + ".ogg";
}

// A name that IsSafeSoundFileName refuses counts as absent, and the file system is not asked about
// it.
bool SoundFileExists(const std::string& name)
{
    return IsSafeSoundFileName(name.c_str()) && gFileSystem.FileExists(name.c_str(), nullptr, "sounds");
}

platform::SoundFormat ToPlatformFormat(const SoundWaveFormat& format)
{
    // The sample width is not carried over; both loaders accept or produce 16-bit samples only.
    platform::SoundFormat out;
    out.channels = format.Channels;
    out.samplesPerSecond = static_cast<int>(format.SamplesPerSec);
    return out;
}

} // namespace

// Maps a linear gain to the logarithmic volume the buffers take, from 0 at full gain down to
// -10000 at 0.001. A gain of 0.5 gives -10000 * 0.301 / 3, cut to -1003, and 0.1 gives -3333.
// Anything under 0.001 is sent to the floor directly, which also keeps zero away from the
// logarithm.
float CSoundEngine::LinearToBufferVolume(float value)
{
    const float v = std::clamp(value, 0.0f, 1.0f);
    if (v < 0.001f)
        return -10000.0f;
    return std::trunc(-10000.0f * std::log10(v) / std::log10(0.001f));
}

// ---------------------------------------------------------------------------------------
// Decoders

CPcmDecoder::~CPcmDecoder() = default;

// Fills a decoder the caller has already made, unlike the Ogg version, which makes its own and
// replaces what out holds. Data is shared, so the bytes themselves are not duplicated.
int32_t CPcmDecoder::Clone(platform::SoundDevice*, std::unique_ptr<CPcmDecoder>& out, bool)
{
    if (!out)
        return platform::DSERR_INVALIDPARAM;
    out->Data = Data;
    out->Format = Format;
    out->DataLeft = true;
    return platform::DS_OK;
}

int32_t CPcmDecoder::ReadFormat()
{
    Format = SoundWaveFormat();
    return 0;
}

void CPcmDecoder::Refill(bool) {}

COggPcmDecoder::COggPcmDecoder() : Ogg(std::make_unique<COggDecoder>()) {}

COggPcmDecoder::~COggPcmDecoder()
{
    CloseStream();
}

void COggPcmDecoder::CloseStream()
{
    if (Ogg)
        Ogg->Close();
}

// Opens the stream from its beginning on the compressed bytes in memory. The stream reads from
// Data, so Data has to stay alive while it is open; each decoder holds its own share of it.
bool COggPcmDecoder::Reopen()
{
    if (!Data)
        return false;
    return Ogg->Open(nullptr, Data->data(), static_cast<uint32_t>(Data->size()));
}

// Opens the stream just long enough to learn channels and rate, then describes the decoded output,
// not the compressed file. Stereo at 44100 gives a BlockAlign of 4 and 176400 bytes per second.
int32_t COggPcmDecoder::ReadFormat()
{
    Format = SoundWaveFormat();
    if (!Reopen())
        return -1;
    Format.FormatTag = 1;
    Format.Channels = static_cast<uint16_t>(Ogg->GetChannels());
    Format.SamplesPerSec = static_cast<uint32_t>(Ogg->GetRate());
    Format.BlockAlign = static_cast<uint16_t>(2 * Format.Channels);
    Format.AvgBytesPerSec = Format.BlockAlign * Format.SamplesPerSec;
    Format.BitsPerSample = 16;
    Format.ExtraSize = 18;
    // The loaded sample needs no open stream of its own: every clone opens one for its own play
    // position.
    CloseStream();
    return 0;
}

// Makes an independent player of the same compressed data: own stream, own streaming buffer, own
// write position. The clone is handed to out before the checks, so out holds an incomplete decoder
// when an error is returned.
int32_t COggPcmDecoder::Clone(platform::SoundDevice* device, std::unique_ptr<CPcmDecoder>& out, bool is3D)
{
    auto decoder = std::make_unique<COggPcmDecoder>();
    decoder->Data = Data;
    decoder->Format = Format;
    decoder->DataLeft = true;
    COggPcmDecoder* clone = decoder.get();
    out = std::move(decoder);
    clone->Reopen();
    clone->DataLeft = true;
    if (device == nullptr || Format.BlockAlign == 0)
        return platform::DSERR_INVALIDPARAM;
    // Half a second, in whole frames of every part of the platform's ring.
    const uint32_t align = Format.BlockAlign * platform::SoundBuffer::kStreamSegments;
    // Stereo at 44100 gives 176400 * 500 / 1000 = 88200 bytes, rounded down to a multiple of
    // align. A very low rate could round to zero, so one frame per segment is the minimum.
    uint32_t bytes = Format.AvgBytesPerSec * 500u / 1000u;
    bytes = std::max(align, bytes / align * align);
    clone->BufferSize = bytes;
    clone->Buffer =
        device->CreateStreamingBuffer(ToPlatformFormat(Format), bytes, is3D && Format.Channels == 1);
    if (!clone->Buffer)
        return platform::DSERR_OUTOFMEMORY;
    clone->WritePosition = 0;
    // The whole ring is filled before anything plays, so the first sound heard is real data and
    // not what the new buffer happened to hold.
    clone->Refill(true);
    return platform::DS_OK;
}

// Tells how many bytes have been played since the last write and may be overwritten. With a ring
// of 88200 bytes, a write position of 80000 and a cursor at 2000, the difference of -78000 wraps
// to 10200. Equal positions give 0, so refills have to come more often than once per lap: a full
// lap looks the same as no progress.
uint32_t StreamRefillBytes(platform::SoundBuffer& buffer, uint32_t writePosition, uint32_t bufferSize,
                           bool wholeBuffer, uint32_t& playCursor)
{
    playCursor = 0;
    if (wholeBuffer)
        return bufferSize;
    playCursor = buffer.GetCurrentPosition();
    int64_t delta = static_cast<int64_t>(playCursor) - static_cast<int64_t>(writePosition);
    if (delta < 0)
        delta += bufferSize;
    return static_cast<uint32_t>(delta);
}

void WriteStreamBlock(platform::SoundBuffer& buffer, uint32_t writePosition, const uint8_t* block,
                      uint32_t bytes)
{
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (buffer.Lock(writePosition, bytes, &part1, &bytes1, &part2, &bytes2))
    {
        // A range that runs past the end of the ring comes back in two parts; the second continues
        // the block where the first stopped.
        std::memcpy(part1, block, bytes1);
        if (part2 != nullptr && bytes2 > 0)
            std::memcpy(part2, block + bytes1, bytes2);
        buffer.Unlock();
    }
}

// Tops up the ring with decoded samples, and with silence once the stream has ended. It first uses
// output left from an earlier decode, then decodes more, until the played stretch is covered.
void COggPcmDecoder::Refill(bool wholeBuffer)
{
    if (!Buffer)
        return;
    uint32_t playCursor = 0;
    const uint32_t n = StreamRefillBytes(*Buffer, WritePosition, BufferSize, wholeBuffer, playCursor);
    if (n == 0)
        return;
    // Zeroed up front, so whatever the decoder cannot fill is already silence.
    std::vector<uint8_t> block(n, 0);
    uint32_t filled = 0;
    while (filled < n)
    {
        const int32_t held = Ogg->OutputBytes - Ogg->OutputRead;
        if (held > 0)
        {
            const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(held), n - filled);
            std::memcpy(block.data() + filled, Ogg->GetOutput() + Ogg->OutputRead, take);
            Ogg->OutputRead += static_cast<int32_t>(take);
            filled += take;
            continue;
        }
        if (DataLeft)
        {
            // The end of the stream only clears DataLeft. The loop goes round once more, so output
            // still held is copied before silence is counted.
            if (!Ogg->Decode())
                DataLeft = false;
            continue;
        }
        // IsFinished compares this count with the ring size to tell when the last real samples
        // have been played.
        SilenceWritten += n - filled;
        break;
    }
    WriteStreamBlock(*Buffer, WritePosition, block.data(), n);
    // A whole fill leaves the write position where it was: the ring is full from there round to
    // the same point, and the next call finds as free just what has been played since.
    if (!wholeBuffer)
        WritePosition = playCursor;
}

// ---------------------------------------------------------------------------------------
// Sources

CSoundSource::CSoundSource(CSoundDevice* device, bool is3D) : Device(device), Is3D(is3D)
{
    // Without a device Listener stays null, and the distance and pan code then assumes a listener
    // at the origin with an identity matrix.
    if (device)
        Listener = &device->Listener;
}

CSoundSource::~CSoundSource()
{
    CSoundEngine* engine = Device ? Device->Engine : nullptr;
    // Keeps LoadedBytes in balance: the loaders add DataLength for the sample they load, and a
    // duplicate shares that sample, so its end takes nothing off.
    if (!Duplicate && engine)
        engine->LoadedBytes.fetch_sub(static_cast<int32_t>(DataLength));
    // A source that dies in the middle of a fade has to give back its place in the device's count
    // of running fades.
    if (VolumeFadeRunning && Device)
        --Device->FadeCount;
    Audible = false;
    Buffer.reset();
    Decoder.reset();
    CSoundDevice::UnlinkFromStub(this);
}

// A wave plays from its own buffer, a compressed sound from the streaming buffer of its decoder.
// The result is null for a compressed sample that was loaded but not cloned, since only Clone
// creates that buffer.
platform::SoundBuffer* CSoundSource::GetBuffer() const
{
    if (Buffer)
        return Buffer.get();
    return Decoder ? Decoder->Buffer.get() : nullptr;
}

bool CSoundSource::WantsHardware3D() const
{
    return Is3D && Device && Device->Engine && Device->Engine->IsHardware3d();
}

float CSoundSource::FrequencyScale() const
{
    return FollowsTimeScale && Device ? Device->FrequencyScale : 1.0f;
}

// Prefers an Ogg file of the same base name over the named one, whatever extension was asked for.
// If that Ogg file exists but fails to load, the wave is not tried.
int32_t CSoundSource::LoadSample(const char* fileName)
{
    if (HasBuffer() || Device == nullptr || !Device->IsOpen() || !IsSafeSoundFileName(fileName))
        return -1;
    const std::string twin = OggTwin(fileName);
    if (SoundFileExists(twin))
    {
        // A loaded compressed sample has a decoder but no buffer, so the check for a buffer above
        // does not catch it. Loading it again would count its bytes twice.
        if (Decoder)
            return 0;
        return LoadCompressed(twin.c_str());
    }
    return LoadWave(fileName);
}

// Accepts only the plain layout: a 44-byte header with the format at offset 20 and the data chunk
// at 36, 16-bit PCM at 22050 or 44100. A file with further chunks before its data is refused.
// DataLength, Name and LoadedBytes are touched only after the buffer exists, so a failed load adds
// nothing to the count.
int32_t CSoundSource::LoadWave(const char* fileName)
{
    Decoder.reset();
    Duration = 0.0f;
    CInputFile file;
    if (!file.Open(fileName, true, nullptr, "sounds"))
        return -1;
    const int32_t fileSize = file.GetSize();
    constexpr int32_t kHeaderBytes = 44;
    // The header plus 4 bytes, which is one stereo frame.
    if (fileSize < 48)
        return -1;
    uint8_t header[kHeaderBytes];
    if (!file.Read(header, kHeaderBytes))
        return -1;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return -1;
    const uint8_t* format = header + 20;
    const uint16_t tag = GetLe16(format);
    const uint16_t channels = GetLe16(format + 2);
    const uint32_t rate = GetLe32(format + 4);
    const uint32_t bytesPerSecond = GetLe32(format + 8);
    const uint16_t blockAlign = GetLe16(format + 12);
    const uint16_t bits = GetLe16(format + 14);
    if (tag != 1 || (rate != 22050 && rate != 44100) || bits != 16)
        return -1;
    // The header is trusted no further than it is consistent.
    if ((channels != 1 && channels != 2) || blockAlign != channels * 2 || bytesPerSecond != rate * blockAlign)
        return -1;
    if (std::memcmp(header + 36, "data", 4) != 0)
        return -1;
    uint32_t length = GetLe32(header + 40);
    const auto available = static_cast<uint32_t>(fileSize - kHeaderBytes);
    // The length is the smallest of what the header claims, what the file holds and 15 seconds of
    // sound, which is 2646000 bytes for stereo at 44100. Longer waves are cut off there.
    length = std::min({length, available, static_cast<uint32_t>(kMaxWaveSeconds) * bytesPerSecond});
    // Drops a partial frame at the end: 1001 bytes of stereo become 1000.
    length = length / blockAlign * blockAlign;
    if (length == 0)
        return -1;
    std::vector<uint8_t> data(length);
    if (!file.Read(data.data(), length))
        return -1;

    SoundWaveFormat wave;
    wave.FormatTag = 1;
    wave.Channels = channels;
    wave.SamplesPerSec = rate;
    wave.AvgBytesPerSec = bytesPerSecond;
    wave.BlockAlign = blockAlign;
    wave.BitsPerSample = 16;
    platform::SoundDevice* device = Device->GetPlatformDevice();
    // A stereo sound cannot be placed by the mixer; it pans as a 2D buffer.
    Has3DInterface = WantsHardware3D() && channels == 1;
    Buffer = device->CreateBuffer(ToPlatformFormat(wave), data.data(), length, Has3DInterface);
    if (!Buffer)
    {
        Has3DInterface = false;
        return -1;
    }
    if (platform::SoundFaultRequested(platform::SoundFault::QueryInterface) ||
        platform::SoundFaultRequested(platform::SoundFault::LockBuffer))
    {
        // Without the buffer's interface or its data the sound would stay silent for ever.
        Buffer.reset();
        Has3DInterface = false;
        return -1;
    }
    DataLength = length;
    Duration = static_cast<float>(length) / static_cast<float>(bytesPerSecond);
    Frequency = static_cast<int32_t>(rate);
    if (Device->Engine)
        Device->Engine->LoadedBytes.fetch_add(static_cast<int32_t>(length));
    Name = fileName;
    return 0;
}

// Keeps the file compressed in memory and reads only its format and duration; decoding is left to
// the clones. DataLength and LoadedBytes therefore count compressed bytes here, but PCM bytes for
// a wave. Name becomes the Ogg name, not the one LoadSample was given.
int32_t CSoundSource::LoadCompressed(const char* oggName)
{
    CInputFile file;
    if (!file.Open(oggName, true, nullptr, "sounds"))
        return -1;
    Duration = GetOggFileDuration(file);
    // Measuring the duration reads from the same file, so the position has to go back to the start
    // before the whole file is read.
    if (!file.Seek(0, 0))
        return -1;
    const int32_t size = file.GetSize();
    if (size <= 0)
        return -1;
    auto data = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
    if (!file.Read(data->data(), static_cast<uint32_t>(size)))
        return -1;
    auto decoder = std::make_unique<COggPcmDecoder>();
    decoder->Data = data;
    if (decoder->ReadFormat() != 0 || decoder->Format.Channels == 0)
        return -1;
    DataLength = static_cast<uint32_t>(size);
    Frequency = static_cast<int32_t>(decoder->Format.SamplesPerSec);
    Decoder = std::move(decoder);
    if (Device->Engine)
        Device->Engine->LoadedBytes.fetch_add(static_cast<int32_t>(DataLength));
    Name = oggName;
    return 0;
}

// Stops and drops the buffers but keeps a decoder with its compressed data, so a compressed source
// still reports its duration afterwards.
void CSoundSource::ReleaseBuffers()
{
    if (platform::SoundBuffer* buffer = GetBuffer())
    {
        Audible = false;
        buffer->Stop();
        Playing = false;
    }
    Buffer.reset();
    if (Decoder)
        Decoder->Buffer.reset();
    Has3DInterface = false;
}

float CSoundSource::GetDuration() const
{
    return HasBuffer() || Decoder ? Duration : 0.0f;
}

float CSoundSource::GetMaxDistance() const
{
    return MaxDistance < 0.0f ? kDefaultMaxDistance : MaxDistance;
}

// The minimum is stored as a percentage of the maximum: 25 with the default of 8000 gives 2000. A
// negative percentage counts as 0.
float CSoundSource::GetMinDistance() const
{
    return (MinDistancePercent < 0.0f ? 0.0f : MinDistancePercent) * 0.01f * GetMaxDistance();
}

// Falls off in a straight line from the minimum to the maximum distance. With 2000 and 8000, a
// source 5000 away gets (8000 - 5000) / 6000 = 0.5.
float CSoundSource::GetDistanceGain() const
{
    const float maxDistance = GetMaxDistance();
    const float minDistance = GetMinDistance();
    const Vector listener = Listener ? Listener->Position : Vector(0.0f, 0.0f, 0.0f, 1.0f);
    const float dx = Position.x - listener.x;
    const float dy = Position.y - listener.y;
    const float dz = Position.z - listener.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float span = maxDistance - minDistance;
    // A minimum distance at the maximum leaves no fall-off: full gain inside, none beyond.
    if (span <= 0.0f)
        return d < maxDistance ? 1.0f : 0.0f;
    return std::clamp((maxDistance - d) / span, 0.0f, 1.0f);
}

bool CSoundSource::Start(int32_t playMode)
{
    if (!HasBuffer())
        return false;
    Playing = true;
    PlayMode = playMode;
    // The end by the clock, half a second past the sound's length. IsFinished relies on it while
    // the source is inaudible, when its buffer is stopped and cannot tell.
    if (playMode == SOUND_PLAY_ONCE)
        EndTime = CGameTime::FromTicks(gGlobalTimer.GetUniversalTime().GetTicks() +
                                       CGameTime::TicksFromSeconds(static_cast<double>(Duration) + 0.5));
    // The mixer attenuates a positioned voice between its two distances, which the engine's
    // multipliers scale for every sound.
    CSoundEngine* engine = Device ? Device->Engine : nullptr;
    if (Is3D && Has3DInterface && engine != nullptr)
    {
        platform::SoundBuffer* buffer = GetBuffer();
        buffer->SetMaxDistance(GetMaxDistance() * engine->MaxDistanceMult.load());
        buffer->SetMinDistance(GetMinDistance() * engine->MinDistanceMult.load());
    }
    // Update does the actual start, and only if the source is audible now. Playing and PlayMode
    // have to be set before it, because it reads both.
    return Update();
}

void CSoundSource::Stop()
{
    if (platform::SoundBuffer* buffer = GetBuffer())
    {
        Audible = false;
        buffer->Stop();
        Playing = false;
    }
}

// The mode changes through Start, which also marks the source as playing and, for a single play,
// sets a new end time. Asking for the current mode does nothing, so repeated calls do not postpone
// the end.
void CSoundSource::SetLooping(bool looping)
{
    const int32_t wanted = looping ? SOUND_PLAY_LOOPING : SOUND_PLAY_ONCE;
    if (PlayMode != wanted)
        Start(wanted);
}

// Works out the gain, decides whether the source can be heard, and starts or stops the buffer only
// when that answer changes. Playing says the sound should run, Audible that its buffer does; a
// distant source keeps the first and loses the second. True means there is a buffer to drive, not
// that anything is heard.
bool CSoundSource::Update()
{
    platform::SoundBuffer* buffer = GetBuffer();
    if (buffer == nullptr)
        return false;
    CSoundEngine* engine = Device ? Device->Engine : nullptr;
    if (VolumeFadeRunning && FadeDuration > 0.0f)
    {
        // The volume follows the clock and not the number of calls. Going from 1.0 to 0.2 in 2
        // seconds, after half a second x is 0.25 and the volume 0.75 * 1.0 + 0.25 * 0.2 = 0.8.
        // Past the end x is held at 1, so the volume lands on the target.
        double x = SecondsSince(FadeStartTime) / FadeDuration;
        if (x > 0.0)
        {
            if (x > 1.0)
            {
                VolumeFadeRunning = false;
                if (Device)
                    --Device->FadeCount;
                x = 1.0;
            }
            Volume = std::clamp(static_cast<float>((1.0 - x) * FadeStartVolume + x * FadeTargetVolume), 0.0f,
                                1.0f);
        }
    }
    float gain = 1.0f;
    bool audible = false;
    if (Playing)
    {
        const CGameFeel* game = gEngineGlobals.GameFeel;
        // The setting runs from 0 to 64; without GameFeel 63 is used, a gain of about 0.98.
        const float master = std::clamp((game ? game->Sounds_volume : 63.0f) / 64.0f, 0.0f, 1.0f);
        float group = 1.0f;
        float channel = 1.0f;
        if (Device)
        {
            const bool applies = Is3D ? Device->GroupScale.ApplyTo3D : Device->GroupScale.ApplyTo2D;
            if (applies)
                group = Device->GroupScale.Value;
            channel = Device->ChannelScales[std::clamp(Channel, 0, CSoundDevice::kChannelCount - 1)].Value;
        }
        gain = master * Volume * group * channel;
        audible = gain >= kAudibleGain;
    }
    const bool hardware3D = engine && engine->IsHardware3d();
    if (Is3D && audible)
    {
        // With hardware 3D this only decides whether the source is cut off, and the gain stays
        // free of it because the mixer attenuates by distance itself. Otherwise it is multiplied
        // into the gain below.
        const float distanceGain = GetDistanceGain();
        if (hardware3D)
        {
            if (distanceGain < kAudibleGain)
                audible = false;
            else
            {
                if (Has3DInterface)
                    buffer->SetPosition(Position.x, Position.y, Position.z);
                // --- Room reverb and occlusion of the stub.
                if (engine->IsEAXOn() && EnvironmentStub != nullptr)
                {
                    const CSoundStub& room = *EnvironmentStub;
                    ApplyReverbToSource(this, room.Environment.load());
                    // When wall occlusion is off, fixed values with zero occlusion are sent, so an
                    // occlusion applied earlier does not linger.
                    if (engine->IsWallOcclusionOn())
                        SetSourceOcclusion(this, room.OcclusionOff.load(), room.Occlusion.load(),
                                           room.OcclusionLFRatio.load(), room.OcclusionRoomRatio.load());
                    else
                        SetSourceOcclusion(this, 0, 0.0f, 0.25f, 0.5f);
                }
                // --- end Room reverb and occlusion
            }
        }
        else
        {
            gain *= distanceGain;
            if (gain < kAudibleGain)
            {
                audible = false;
            }
            else
            {
                const Vector listenerPosition =
                    Listener ? Listener->Position : Vector(0.0f, 0.0f, 0.0f, 1.0f);
                const Matrix m = Listener ? Listener->ListenerMatrix : Matrix::IDENTITY;
                const float r[4] = {Position.x - listenerPosition.x, Position.y - listenerPosition.y,
                                    Position.z - listenerPosition.z, Position.w - listenerPosition.w};
                float t[3];
                // Turns the offset into the listener's space as a row vector times the matrix.
                // With equal w in both positions r[3] is 0, and the matrix's translation drops
                // out.
                for (int c = 0; c < 3; ++c)
                    t[c] = r[0] * m.m[0][c] + r[1] * m.m[1][c] + r[2] * m.m[2][c] + r[3] * m.m[3][c];
                const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                const float p = length == 0.0f ? 1.0f : std::clamp(t[0] / length, -1.0f, 1.0f);
                // The angle to the side is scaled so that straight to one side gives 3333 and 45
                // degrees gives 1666, half of it. The clamp above keeps rounding from taking asin
                // out of its range.
                Pan = static_cast<int32_t>(std::asin(p) / (0.5f * kPi) * 3333.0f);
                buffer->SetPan(Pan);
            }
        }
    }
    // The start is put off to the end of the method, so that volume, pan and any changed frequency
    // are set before the first sample is heard. A stop takes effect at once.
    bool startNow = false;
    if (audible != Audible)
    {
        Audible = audible;
        if (audible)
            startNow = true;
        else
            buffer->Stop();
    }
    if (!audible)
        return true;
    if (gain != LastVolumeSent)
    {
        LastVolumeSent = gain;
        buffer->SetVolume(static_cast<int>(CSoundEngine::LinearToBufferVolume(gain)));
    }
    if (FrequencyFadeRunning)
    {
        // Nothing is updated here while the source is inaudible, but x comes from the clock, so
        // the fade is at the right point when the source returns. A duration of zero gives 2,
        // which finishes the fade at once.
        double x =
            FrequencyFadeDuration > 0.0f ? SecondsSince(FrequencyFadeStartTime) / FrequencyFadeDuration : 2.0;
        if (x > 0.0)
        {
            if (x > 1.0)
            {
                FrequencyFadeRunning = false;
                x = 1.0;
            }
            Frequency = static_cast<int32_t>((1.0 - x) * FadeStartFrequency + x * FadeTargetFrequency);
        }
        // Frequency holds the unscaled value, and the time scale is applied only on sending: 22050
        // at a scale of 0.5 is sent as 11025.
        buffer->SetFrequency(static_cast<int>(static_cast<float>(Frequency) * FrequencyScale()));
    }
    else if (Device && Device->FrequencyScaleChanged && FollowsTimeScale && Frequency > 0)
    {
        buffer->SetFrequency(static_cast<int>(static_cast<float>(Frequency) * Device->FrequencyScale));
    }
    // A stream has to loop even for a single play, because its buffer is a ring that is refilled
    // as it runs. Its end is found in IsFinished.
    if (startNow)
        buffer->Play(Decoder != nullptr || PlayMode != SOUND_PLAY_ONCE);
    return true;
}

void CSoundSource::FadeVolume(float target, float time)
{
    target = std::clamp(target, 0.0f, 1.0f);
    // A running fade is taken off the count before the new one is added, so a source never counts
    // twice in FadeCount.
    if (VolumeFadeRunning)
    {
        VolumeFadeRunning = false;
        if (Device)
            --Device->FadeCount;
    }
    if (time <= 0.0f)
    {
        Volume = target;
        return;
    }
    if (Device)
        ++Device->FadeCount;
    VolumeFadeRunning = true;
    // Starts from the volume reached so far, so a fade that replaces another continues without a
    // jump.
    FadeStartVolume = std::clamp(Volume, 0.0f, 1.0f);
    FadeTargetVolume = target;
    FadeStartTime = gGlobalTimer.GetUniversalTime();
    FadeDuration = time;
}

void CSoundSource::StoreVolume()
{
    // During a fade the target is stored, so a later restore goes to the volume that was intended
    // and not to a value on the way.
    StoredVolume = VolumeFadeRunning ? FadeTargetVolume : Volume;
}

void CSoundSource::RestoreVolume(float time)
{
    // A negative value means nothing is stored. Restoring resets it, so a second call without a
    // new store has no effect.
    if (StoredVolume >= 0.0f)
    {
        FadeVolume(StoredVolume, time);
        StoredVolume = -1.0f;
    }
}

void CSoundSource::SetFrequency(int32_t frequency, float time)
{
    // Values of 100 or less are ignored, and the current frequency stays.
    if (frequency <= 100)
        return;
    if (time > 0.0f)
    {
        FrequencyFadeRunning = true;
        FadeStartFrequency = Frequency;
        FadeTargetFrequency = frequency;
        FrequencyFadeStartTime = gGlobalTimer.GetUniversalTime();
        FrequencyFadeDuration = time;
        return;
    }
    Frequency = frequency;
    if (platform::SoundBuffer* buffer = GetBuffer())
        buffer->SetFrequency(static_cast<int>(static_cast<float>(frequency) * FrequencyScale()));
}

// Tells whether a single play is over; other modes never finish by themselves.
bool CSoundSource::IsFinished(const CGameTime& now) const
{
    if (PlayMode != SOUND_PLAY_ONCE)
        return false;
    if (Audible)
    {
        // The end of the data is not enough, as the ring still holds samples to be played. Once
        // more silence than the ring holds has been written, the cursor has passed the last of
        // them.
        if (Decoder)
            return !Decoder->DataLeft && Decoder->SilenceWritten > Decoder->BufferSize;
        const platform::SoundBuffer* buffer = GetBuffer();
        return buffer == nullptr || !buffer->IsPlaying();
    }
    return now.GetTicks() >= EndTime.GetTicks();
}
