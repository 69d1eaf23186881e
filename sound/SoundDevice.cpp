// The sound engine's device layer: set-up and release, the listener, the scales, the stub
// list and the registry of sample sources and playing duplicates.
#include "sound/SoundDevice.h"

#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "core/GlobalTimer.h"
#include "files/GameDebugFeel.h"
#include "platform/SoundBuffer.h"
#include "platform/SoundOutput.h"
#include "sound/Reverb.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSource.h"
#include "sound/SoundStream.h"
#include "sound/SoundStub.h"

#include <algorithm>
#include <cmath>

namespace
{

// Rate in Hz of the loopback device only; the normal output opens without being given a rate.
constexpr int kOutputFrequency = 44100;
// Both counts must exceed this for hardware 3D and EAX.
constexpr int kMinHardwareVoices = 8;
// Positioned sounds fade ten times faster than the natural 1/distance beyond their minimum
// distance, so they die out well inside their maximum distance.
constexpr float kListenerRolloff = 10.0f;

} // namespace

// Sets up the fade that Update carries out. A new call in mid-fade starts from the Value reached
// so far, so the sound level does not jump.
void CValueFader::Set(float target, float time)
{
    target = std::clamp(target, 0.0f, 1.0f);
    time = std::max(time, 0.0f);
    Duration = time;
    // A timed fade leaves Value alone until the next Update. From 1.0 to 0.25 over 2 s, an Update
    // after 0.5 s gets x = 0.25 and Value = 0.75 * 1.0 + 0.25 * 0.25 = 0.8125.
    if (time > 1e-6f && std::fabs(target - Value) > 1e-6f)
    {
        FadeStart = gGlobalTimer.GetUniversalTime();
        StartValue = Value;
        TargetValue = target;
        return;
    }
    Value = target;
    TargetValue = target;
    FadeStart = CGameTime();
    // Zero marks that no fade is running, so Update leaves the value just set alone.
    Duration = 0.0f;
}

void CValueFader::Update()
{
    if (Duration <= 1e-6f)
        return;
    const double elapsed = gGlobalTimer.GetUniversalTime().TimeDifference(FadeStart);
    if (elapsed >= Duration)
    {
        // Ending on TargetValue itself keeps a late Update from running past the target: with x
        // above 1 the blend below would overshoot.
        Duration = 0.0f;
        Value = TargetValue;
        return;
    }
    const float x = static_cast<float>(elapsed / Duration);
    Value = (1.0f - x) * StartValue + x * TargetValue;
}

void CSoundGroupScale::Set(float value, float time, bool applyTo2D, bool applyTo3D)
{
    ApplyTo2D = applyTo2D;
    ApplyTo3D = applyTo3D;
    CValueFader::Set(value, time);
}

CSoundDevice::CSoundDevice()
{
    GroupScale.Value = 1.0f;
}

CSoundDevice::~CSoundDevice()
{
    // The sources were built with a pointer to this device, so they are deleted while its members
    // still exist.
    Release();
}

bool CSoundDevice::IsOpen() const
{
    return m_device && m_device->IsOpen();
}

bool CSoundDevice::Init(platform::PlatformWindow* window)
{
    // A repeated Init starts from nothing: the old device, its sources and its streams go first.
    // After a failed open m_device is therefore null and IsOpen gives false.
    Release();
    Window = window;
    FadeCount = 0;
    FrequencyScale = 1.0f;
    auto device = std::make_unique<platform::SoundDevice>();
    const bool opened = UseLoopback ? device->OpenLoopback(kOutputFrequency) : device->Open(nullptr);
    if (!opened)
    {
        ConsolePrint(COLOR_RED, "Couldn't create DirectSound. Error %08x",
                     static_cast<unsigned>(platform::DSERR_NODRIVER));
        return false;
    }
    m_device = std::move(device);
    // The window's cooperative level and the primary format (44.1 kHz stereo 16-bit) are
    // what the device opened with.
    const int free3D = m_device->GetFree3DVoices();
    const int free2D = m_device->GetFree2DVoices();
    ConsolePrint(COLOR_YELLOW, "Available 3D HW voices : %d", free3D);
    ConsolePrint(COLOR_YELLOW, "Available 2D HW voices : %d", free2D);
    // Both counts have to pass: 9 and 9 allow hardware 3D, 8 and 20 do not.
    if (Engine && free3D > kMinHardwareVoices && free2D > kMinHardwareVoices)
    {
        Engine->SetHardware3DAllowed(true);
        // --- Reverb: supported with the mixer's effects; the room starts generic.
        const bool reverb = ProbeEAX();
        Engine->SetHardwareEAXAllowed(reverb);
        if (reverb)
        {
            auto manager = std::make_unique<CEAXManager>();
            if (manager->Init() == 0)
                EAXManager = std::move(manager);
            // Runs after the manager is stored, because the reset does nothing without one.
            ResetDeviceEnvironment(*this);
        }
        // --- end Reverb
    }
    // Comes last because it asks the engine whether hardware 3D is in use, which the block above
    // has a say in.
    QueryListener();
    return true;
}

bool CSoundDevice::QueryListener()
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    HasListener = IsOpen() && Engine && Engine->IsHardware3d();
    // Marked even when the listener has not moved, so the next CommitListener sends the stored
    // state to a device that has not had it yet.
    m_listenerDirty = true;
    return HasListener;
}

bool CSoundDevice::ReleaseListener()
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    HasListener = false;
    return true;
}

bool CSoundDevice::ProbeEAX() const
{
    return IsOpen() && m_device->SupportsReverb();
}

void CSoundDevice::RemoveFromDecoded(CSoundSource* source)
{
    DecodedSources.erase(std::remove(DecodedSources.begin(), DecodedSources.end(), source),
                         DecodedSources.end());
}

void CSoundDevice::DestroySource(CSoundSource* source)
{
    // UpdateStreams walks DecodedSources, so the pointer has to leave that list before the delete.
    // Sources is not touched here; callers take the entry out themselves or clear the list.
    RemoveFromDecoded(source);
    delete source;
}

void CSoundDevice::Release()
{
    // Streams, reverb manager and source buffers are given up before the platform device that made
    // the buffers is closed.
    DeleteSpeechStreams();
    EAXManager.reset();
    for (CSoundSource* source : Sources)
    {
        source->ReleaseBuffers();
        // DestroySource changes DecodedSources but not Sources, so this loop stays valid. The
        // pointers left in Sources dangle until the clear after it.
        DestroySource(source);
    }
    Sources.clear();
    DecodedSources.clear();
    SampleCount = 0;
    // The stubs belong to their objects until they are removed; the list only forgets them.
    Stubs = nullptr;
    HasListener = false;
    if (m_device)
        m_device->Close();
    m_device.reset();
}

void CSoundDevice::ReleasePlayingSources()
{
    DeleteSpeechStreams();
    ReleaseDuplicates();
}

void CSoundDevice::ReleaseDuplicates()
{
    // Samples hold indices 0 to SampleCount - 1 and duplicates the rest. With 3 samples and 5
    // sources, indices 4 and 3 are removed, and SampleCount needs no change.
    while (static_cast<int32_t>(Sources.size()) > SampleCount)
    {
        CSoundSource* source = Sources.back();
        Sources.pop_back();
        source->ReleaseBuffers();
        DestroySource(source);
    }
}

// Samples are reloaded first and duplicates remade afterwards, because a duplicate's new buffer is
// made from its sample's.
void CSoundDevice::RebuildBuffers()
{
    ResetDeviceEnvironment(*this);
    ReleaseListener();
    QueryListener();
    // Collected in a list of its own because RedoDuplicate can erase from Sources, which would
    // upset a walk over that vector.
    std::vector<CSoundSource*> duplicates;
    for (int32_t i = 0; i < static_cast<int32_t>(Sources.size()); ++i)
    {
        CSoundSource* source = Sources[static_cast<size_t>(i)];
        if (i >= SampleCount)
        {
            duplicates.push_back(source);
            continue;
        }
        if (source->Decoder)
            continue; // a compressed sample has no buffer of its own
        const bool wasPlaying = source->Playing;
        source->ReleaseBuffers();
        // A copy, so that the text passed to LoadSample does not lie inside the source being
        // reloaded.
        const std::string name = source->Name;
        // The reload counts its bytes again.
        if (Engine)
            Engine->LoadedBytes.fetch_sub(static_cast<int32_t>(source->DataLength));
        // The old length has just been subtracted from LoadedBytes. Zeroing it keeps a failed
        // reload from having the same bytes taken off again at the next rebuild.
        source->DataLength = 0;
        if (source->LoadSample(name.c_str()) == 0 && wasPlaying)
            source->Start(source->PlayMode);
    }
    for (CSoundSource* duplicate : duplicates)
    {
        const bool wasPlaying = duplicate->Playing;
        duplicate->Stop();
        duplicate->ReleaseBuffers();
        // On false the duplicate has already been deleted, so the pointer must not be used again.
        if (!RedoDuplicate(duplicate->Sample, duplicate))
            continue;
        duplicate->Audible = false;
        // The new buffer has been sent no volume yet, so the remembered one is replaced by a value
        // outside the normal range.
        duplicate->LastVolumeSent = -1.0f;
        // A loop restarts even if it was not playing at this moment; a one-shot restarts only if
        // it was.
        if (wasPlaying || duplicate->PlayMode == SOUND_PLAY_LOOPING)
            duplicate->Start(duplicate->PlayMode);
    }
    // Speech streams are not re-created; the stream pass ends them. Music keeps its buffers.
    ReleaseSpeechBuffers();
}

void CSoundDevice::SetListener(const Matrix& matrix, const Vector& position, float timeScale)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    Listener.Position = position;
    Listener.ListenerMatrix = matrix;
    Listener.TimeScale = timeScale;
    // Goes up on each store, even of equal values, so a reader can detect a new listener by
    // comparing counters instead of matrices.
    ++Listener.ChangeCounter;
    m_listenerDirty = true;
}

SoundListenerState CSoundDevice::GetListener() const
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    // Returns a copy made under the lock, so position, matrix and time scale come from the same
    // SetListener call.
    return Listener;
}

void CSoundDevice::CommitListener()
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    // Without a taken listener the dirty flag stays set, so the stored state is still sent once
    // one is available.
    if (!HasListener || !IsOpen() || !m_listenerDirty)
        return;
    m_listenerDirty = false;
    const Matrix& m = Listener.ListenerMatrix;
    m_device->SetRolloffFactor(kListenerRolloff);
    m_device->SetListenerPosition(Listener.Position.x, Listener.Position.y, Listener.Position.z);
    // The six values are the negated third column of the matrix, then its negated second column.
    // The identity matrix gives 0, 0, -1 and 0, -1, 0.
    m_device->SetListenerOrientation(-m.m[0][2], -m.m[1][2], -m.m[2][2], -m.m[0][1], -m.m[1][1], -m.m[2][1]);
}

void CSoundDevice::UpdateTimeScale()
{
    float timeScale;
    {
        std::lock_guard<std::mutex> lock(m_listenerMutex);
        timeScale = Listener.TimeScale;
    }
    // The comparison is with the last accepted scale, not the previous call's, so slow drift still
    // gets through: from 1.0, a scale of 1.005 is ignored and 1.02 is taken.
    if (std::fabs(FrequencyScale - timeScale) > 0.01f)
    {
        FrequencyScale = timeScale;
        FrequencyScaleChanged = true;
    }
    else
    {
        // The flag lasts from one call to the next, so sources have to read it in between.
        FrequencyScaleChanged = false;
    }
}

void CSoundDevice::SetChannelScale(int32_t channel, float value, float time)
{
    if (channel >= 0 && channel < kChannelCount)
        ChannelScales[channel].Set(value, time);
}

float CSoundDevice::GetChannelScale(int32_t channel) const
{
    // An unknown channel gives 1.0, which leaves a volume multiplied by it unchanged.
    return channel >= 0 && channel < kChannelCount ? ChannelScales[channel].Value : 1.0f;
}

void CSoundDevice::UpdateChannelScales()
{
    for (CValueFader& scale : ChannelScales)
        scale.Update();
}

void CSoundDevice::AddStub(CSoundStub* stub)
{
    if (stub == nullptr)
        return;
    // Inserts at the head. The stub must not be on the list already: adding the current head again
    // would make it its own successor, and a walk would never end.
    stub->DeviceListNext = Stubs;
    stub->DeviceListPrev = nullptr;
    if (Stubs)
        Stubs->DeviceListPrev = stub;
    Stubs = stub;
}

void CSoundDevice::RemoveStub(CSoundStub* stub)
{
    if (stub == nullptr)
        return;
    DetachStreams(stub);
    // A stub that was never added has no predecessor and is not the head, so neither branch
    // changes the list.
    if (stub->DeviceListPrev)
        stub->DeviceListPrev->DeviceListNext = stub->DeviceListNext;
    else if (Stubs == stub)
        Stubs = stub->DeviceListNext;
    if (stub->DeviceListNext)
        stub->DeviceListNext->DeviceListPrev = stub->DeviceListPrev;
    stub->DeviceListPrev = stub->DeviceListNext = nullptr;
    while (CSoundSource* source = stub->Sources)
    {
        // Unlinking comes first because ReleaseSource may delete the source, and it is also what
        // moves this loop on to the stub's next source.
        UnlinkFromStub(source);
        // Looping sounds end with their emitter; one-shots play on until they finish.
        if (source->PlayMode != SOUND_PLAY_ONCE)
            ReleaseSource(source);
    }
    // No source keeps reading the freed stub, whichever list it is on now.
    for (CSoundSource* source : Sources)
    {
        if (source->EnvironmentStub == stub)
            source->EnvironmentStub = nullptr;
    }
    // The device takes ownership here: the caller's pointer is dead after RemoveStub.
    delete stub;
}

void CSoundDevice::LinkToStub(CSoundSource* source, CSoundStub* stub)
{
    // Leaving the old stub first keeps a source on one stub's list at a time. A null stub just
    // unlinks it.
    UnlinkFromStub(source);
    if (stub)
        stub->AddSource(source);
}

void CSoundDevice::UnlinkFromStub(CSoundSource* source)
{
    if (source->OwnerStub)
        source->OwnerStub->RemoveSource(source);
}

void CSoundDevice::CreateSource(CSoundSource** out, bool is3D)
{
    if (out == nullptr || !IsOpen())
        return;
    auto* source = new CSoundSource(this, is3D);
    *out = source;
    // Inserted behind the last sample to keep samples ahead of duplicates. With 3 samples and 2
    // duplicates the new one gets index 3 and the duplicates move to 4 and 5.
    Sources.insert(Sources.begin() + SampleCount, source);
    ++SampleCount;
}

void CSoundDevice::DuplicateSource(CSoundSource* sample, CSoundSource** out)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    if (sample == nullptr || (!sample->HasBuffer() && !sample->Decoder) || !IsOpen())
        return;
    auto* duplicate = new CSoundSource(this, sample->Is3D);
    duplicate->DataLength = sample->DataLength;
    duplicate->MaxDistance = sample->MaxDistance;
    duplicate->Duration = sample->Duration;
    duplicate->Frequency = sample->Frequency;
    duplicate->Duplicate = true;
    duplicate->Sample = sample;
    // Listed before its buffer is made, because the failure path in RedoDuplicate takes it off
    // Sources and deletes it.
    Sources.push_back(duplicate);
    if (!RedoDuplicate(sample, duplicate))
        return; // taken off the list and deleted
    // Only duplicates are entered here; the sample's own decoder serves as the source for clones
    // and is not refilled by UpdateStreams.
    if (duplicate->Decoder)
        DecodedSources.push_back(duplicate);
    *out = duplicate;
}

bool CSoundDevice::RedoDuplicate(CSoundSource* sample, CSoundSource* duplicate)
{
    bool made = false;
    if (sample != nullptr && IsOpen())
    {
        const bool hardware3D = duplicate->Is3D && Engine && Engine->IsHardware3d();
        if (sample->Decoder)
        {
            std::unique_ptr<CPcmDecoder> decoder;
            // Each duplicate gets its own decoder and buffer, so several can play the same
            // compressed sample at different positions.
            const int32_t result = sample->Decoder->Clone(m_device.get(), decoder, hardware3D);
            if (result >= 0 && decoder && decoder->Buffer)
            {
                duplicate->Decoder = std::move(decoder);
                duplicate->Has3DInterface = hardware3D && duplicate->Decoder->Buffer->Is3D();
                made = true;
            }
        }
        else if (sample->Buffer)
        {
            duplicate->Buffer = m_device->DuplicateBuffer(*sample->Buffer);
            if (duplicate->Buffer)
            {
                duplicate->Buffer->Stop();
                duplicate->Has3DInterface = sample->Has3DInterface;
                if (duplicate->Has3DInterface &&
                    platform::SoundFaultRequested(platform::SoundFault::QueryInterface))
                {
                    ConsolePrint(COLOR_YELLOW,
                                 "Failed to query for 3D Interface on Direct Sound duplicated buffer: error "
                                 "0x%08x",
                                 static_cast<unsigned>(platform::DSERR_NOINTERFACE));
                    // The duplicate keeps its buffer and still counts as made; it only goes on
                    // without the 3D interface.
                    duplicate->Has3DInterface = false;
                }
                made = true;
            }
        }
    }
    if (made)
        return true;
    // A duplicate without a buffer would sit on the lists for ever.
    Sources.erase(std::remove(Sources.begin(), Sources.end(), duplicate), Sources.end());
    DestroySource(duplicate);
    return false;
}

void CSoundDevice::ReleaseSource(CSoundSource* source)
{
    // The pointer is only compared until it is found, so a source that has already left the list
    // is ignored without being read.
    const auto it = std::find(Sources.begin(), Sources.end(), source);
    if (it == Sources.end())
        return;
    const auto index = static_cast<int32_t>(it - Sources.begin());
    source->ReleaseBuffers();
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug && debug->Report_all_played_sounds)
        ConsolePrint("ReleaseSource [%s]", source->Name.empty() ? "duplicated" : source->Name.c_str());
    Sources.erase(it);
    // The boundary moves only when a sample goes: with SampleCount 3, releasing index 1 leaves 2,
    // while releasing index 3 changes nothing.
    if (index < SampleCount)
        --SampleCount;
    DestroySource(source);
}

void CSoundDevice::ReleaseFinishedSources()
{
    const CGameTime now = gGlobalTimer.GetUniversalTime();
    for (size_t i = static_cast<size_t>(SampleCount); i < Sources.size();)
    {
        CSoundSource* source = Sources[i];
        if (source->PlayMode == SOUND_PLAY_ONCE && source->IsFinished(now))
        {
            source->Stop();
            Sources.erase(Sources.begin() + static_cast<std::ptrdiff_t>(i));
            source->ReleaseBuffers();
            DestroySource(source);
            // The erase moved the next source to index i, so i must not advance or that source
            // would be skipped.
            continue;
        }
        ++i;
    }
}

void CSoundDevice::UpdateStreams()
{
    StreamCounter.Begin();
    // Runs before the loop below, since it deletes sources and takes them out of DecodedSources,
    // which must not change while it is being walked.
    ReleaseFinishedSources();
    for (CSoundSource* source : DecodedSources)
    {
        // The cast is unchecked: each decoder in DecodedSources has to be a COggPcmDecoder.
        auto* decoder = static_cast<COggPcmDecoder*>(source->Decoder.get());
        if (decoder == nullptr || !decoder->Buffer)
            continue;
        if (source->Playing)
            decoder->Refill(false);
        if (!decoder->DataLeft && !decoder->Ended)
        {
            decoder->CloseStream();
            if (source->PlayMode == SOUND_PLAY_ONCE)
            {
                // Keeps later passes from closing the stream again. The source itself stays until
                // ReleaseFinishedSources finds it finished.
                decoder->Ended = true;
            }
            else
            {
                decoder->Reopen();
                // Lets the next pass refill from the reopened stream; left false, the stream would
                // be closed and reopened again.
                decoder->DataLeft = true;
            }
        }
    }
    RefillStreamedSources();
    StreamCounter.End();
}
