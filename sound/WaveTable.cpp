// The wave table: every registered sound by name and 3D flag, its sample source once loaded,
// the mark-and-purge cycle across scene loads, and the statistics.
#include "core/Console.h"
#include "core/EngineGlobals.h"
#include "files/FileSystem.h"
#include "files/GameDebugFeel.h"
#include "sound/OggDecoder.h"
#include "sound/SoundEngine.h"
#include "sound/SoundSceneHost.h"
#include "sound/SoundSource.h"
#include "sound/SoundStub.h"

#include <cstring>
#include <strings.h>

namespace
{

// The index order: names compared without regard to case, then 2D before 3D.
int CompareWaveKey(const char* name, bool is3D, const char* otherName, bool otherIs3D)
{
    const int byName = strcasecmp(name, otherName);
    if (byName != 0)
        return byName;
    // Gives 1 for 3D against 2D, -1 the other way round and 0 for equal flags, so one name may
    // stand in the index twice.
    return static_cast<int>(is3D) - static_cast<int>(otherIs3D);
}

// The name check comes first, so a name it refuses is not looked up in the file system.
bool WaveFileExists(const std::string& name)
{
    return IsSafeSoundFileName(name.c_str()) && gFileSystem.FileExists(name.c_str(), nullptr, "sounds");
}

// Swaps the extension: "step.wav" becomes "step.ogg". A name without a dot just gets the ending,
// so "step" also becomes "step.ogg".
std::string OggTwinName(const char* name)
{
    std::string twin = name;
    const size_t dot = twin.find_last_of('.');
    if (dot != std::string::npos)
        twin.erase(dot);
    return twin + ".ogg";
}

} // namespace

// --- Game-thread side

bool CSoundEngine::RegisterWave(const char* name, bool is3D, int32_t* indexOut, float* lengthOut)
{
    if (!IsRunning() || name == nullptr)
        return false;
    if (std::strlen(name) > kMaxSoundFileName)
    {
        ConsolePrint(COLOR_RED, "CSoundEngine::RegisterWave: names are limited to %d characters: '%.64s...'",
                     static_cast<int>(kMaxSoundFileName), name);
        return false;
    }
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_REGISTER_WAVE);
    bool fits = message.AddText(name);
    fits = message.AddByte(is3D ? 1 : 0) && fits;
    fits = message.AddPointer(indexOut) && fits;
    fits = message.AddPointer(lengthOut) && fits;
    // The sound thread writes through these pointers, which may lead to the caller's locals, so
    // the call has to block until that is done. Without an output there is nothing to wait for.
    if (indexOut != nullptr || lengthOut != nullptr)
        return PostAndWaitChecked(message, fits);
    return PostChecked(message, fits);
}

// The buffer needs room for kMaxSoundFileName + 1 characters, because CopyWaveName puts its
// terminator at that last place whatever the length of the name.
bool CSoundEngine::GetWaveName(int32_t index, char* buffer)
{
    if (buffer == nullptr)
        return false;
    buffer[0] = '\0';
    if (!IsRunning())
        return false;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_GET_WAVE_NAME);
    bool fits = message.AddInt(index);
    fits = message.AddPointer(buffer) && fits;
    // An index out of range leaves the buffer untouched, so the empty string set above is how a
    // bad index shows.
    return PostAndWaitChecked(message, fits) && buffer[0] != '\0';
}

// Returns -1 when the request fails or the index is out of range, and 0 for a wave without a
// loaded source.
float CSoundEngine::GetWaveLength(int32_t index)
{
    float length = -1.0f;
    if (!IsRunning())
        return -1.0f;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_GET_WAVE_LENGTH);
    bool fits = message.AddInt(index);
    // The thread writes into this local variable, so the request must be one that waits; a plain
    // post could return before the write.
    fits = message.AddPointer(&length) && fits;
    if (!PostAndWaitChecked(message, fits))
        return -1.0f;
    return length;
}

// Starts the cycle across a load: waves are marked, those registered again go back to loaded in
// LoadWave, and DeleteUnusedWaves frees the rest. A negative index marks the whole table.
void CSoundEngine::MarkWaveUnused(int32_t index)
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MARK_WAVES);
    // The mode goes in first, 0 to mark and 1 to unmark, then the index, as HandleWaveMessage
    // reads them.
    bool fits = message.AddInt(0);
    PostChecked(message, message.AddInt(index) && fits);
}

void CSoundEngine::MarkWaveUsed(int32_t index)
{
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_MARK_WAVES);
    bool fits = message.AddInt(1);
    PostChecked(message, message.AddInt(index) && fits);
}

void CSoundEngine::DeleteUnusedWaves()
{
    PostCode(SOUND_MESSAGE_DELETE_UNUSED_WAVES);
}

void CSoundEngine::ReleaseAllDuplicates()
{
    PassWaitCode(SOUND_MESSAGE_RELEASE_ALL_DUPLICATES);
}

void CSoundEngine::SuspendUpdates()
{
    PassWaitCode(SOUND_MESSAGE_SUSPEND_UPDATES);
}

void CSoundEngine::ResumeUpdates()
{
    ConsolePrint(COLOR_BLUE, "Resume");
    PostCode(SOUND_MESSAGE_RESUME_UPDATES);
}

void CSoundEngine::PrintStats()
{
    PostCode(SOUND_MESSAGE_PRINT_STATS);
}

void CSoundEngine::_ReportStatistics()
{
    PostCode(SOUND_MESSAGE_REPORT_STATISTICS);
}

void CSoundEngine::_SetSoundsScale(float scale, float fadeTime, bool apply2D, bool apply3D)
{
    if (!Initialised.load())
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SET_SOUNDS_SCALE);
    bool fits = message.AddFloat(scale);
    fits = message.AddFloat(fadeTime) && fits;
    fits = message.AddByte(apply2D ? 1 : 0) && fits;
    fits = message.AddByte(apply3D ? 1 : 0) && fits;
    PostChecked(message, fits);
}

void CSoundEngine::_SetAudioChannelVolumeScale(int32_t channel, float value, float fadeTime)
{
    if (!Initialised.load())
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SET_CHANNEL_SCALE);
    // An unknown channel number is replaced by 0, so the scale then acts on channel 0.
    const bool known = channel >= 0 && channel < CSoundDevice::kChannelCount;
    bool fits = message.AddInt(known ? channel : 0);
    fits = message.AddFloat(value) && fits;
    fits = message.AddFloat(fadeTime) && fits;
    PostChecked(message, fits);
}

void CSoundEngine::_SetEAXGenericRoomLevel(int32_t level)
{
    if (!Initialised.load())
        return;
    CThreadMessage message;
    message.SetCode(SOUND_MESSAGE_SET_EAX_ROOM_LEVEL);
    PostChecked(message, message.AddInt(level));
}

// --- Sound-thread side

int32_t CSoundEngine::FindOrAddWave(const char* name, bool is3D, bool add)
{
    if (name == nullptr)
        name = "";
    // Binary search for the first entry that isn't ordered before the key. With a.wav 2D, b.wav 2D
    // and b.wav 3D in the index, a search for b.wav 3D tests place 1, which is too small, then
    // place 2, which is equal, and ends with low = 2. That place is either the match or the
    // insertion point.
    size_t low = 0;
    size_t high = WaveIndex.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        const WaveIndexEntry& pair = WaveIndex[middle];
        const bool pairIs3D = Waves[static_cast<size_t>(pair.Wave)].Is3D;
        if (CompareWaveKey(name, is3D, pair.FileName, pairIs3D) <= 0)
            high = middle;
        else
            low = middle + 1;
    }
    if (low < WaveIndex.size())
    {
        const WaveIndexEntry& pair = WaveIndex[low];
        if (CompareWaveKey(name, is3D, pair.FileName, Waves[static_cast<size_t>(pair.Wave)].Is3D) == 0)
            return pair.Wave;
    }
    if (!add)
        return -1;
    WaveEntry entry;
    const size_t length = std::strlen(name);
    // The index points at these characters. They sit in their own heap block, so they stay where
    // they are when Waves grows and moves its entries.
    entry.FileName = std::make_unique<char[]>(length + 1);
    std::memcpy(entry.FileName.get(), name, length + 1);
    entry.Is3D = is3D;
    const auto index = static_cast<int32_t>(Waves.size());
    WaveIndexEntry pair;
    pair.FileName = entry.FileName.get();
    pair.Wave = index;
    Waves.push_back(std::move(entry));
    // Inserted where the search ended, which keeps the index sorted. Only the index shifts: the
    // wave itself was appended to Waves, so wave numbers already handed out stay valid.
    WaveIndex.insert(WaveIndex.begin() + static_cast<std::ptrdiff_t>(low), pair);
    return index;
}

// Returns the index as given whether or not the load worked; callers look at State or Source to
// learn the result.
int32_t CSoundEngine::LoadWave(int32_t index)
{
    if (index < 0 || index >= GetWaveCount())
        return index;
    WaveEntry& wave = Waves[static_cast<size_t>(index)];
    // A wave that failed once stays unavailable, so its file isn't looked for again with each
    // request.
    if (wave.State == WaveEntry::kUnavailable || wave.State == WaveEntry::kLoaded)
        return index;
    // A marked wave still has its sample in memory, so taking the mark off is enough and nothing
    // is read from disk.
    if (wave.State == WaveEntry::kMarked)
    {
        wave.State = WaveEntry::kLoaded;
        return index;
    }
    const char* name = wave.FileName.get();
    const ISoundSceneHost* host = GetSoundSceneHost();
    if (host && host->IsGameInPlay())
        ConsolePrint(COLOR_YELLOW, "Runtime sound registration: %s 3D(%d)", name, wave.Is3D ? 1 : 0);
    // Set ahead of the work so that each early return below leaves the wave as failed; the end of
    // the method turns it into loaded.
    wave.State = WaveEntry::kUnavailable;
    wave.Source = nullptr;
    // Either name will do: a wave registered as "step.wav" may exist only as "step.ogg".
    if (!WaveFileExists(name) && !WaveFileExists(OggTwinName(name)))
    {
        ConsolePrint(COLOR_YELLOW, "Wave file '%s' not exists", name);
        return index;
    }
    const CGameDebugFeel* debug = gEngineGlobals.GameDebugFeel;
    if (debug && debug->Report_loading_sounds)
        ConsolePrint("Loading sound <%s>", name);
    CSoundSource* source = nullptr;
    Device.CreateSource(&source, wave.Is3D);
    if (source == nullptr)
    {
        ConsolePrint(COLOR_YELLOW, "Load wave failed <%s> no-original-source", name);
        return index;
    }
    if (source->LoadSample(name) < 0)
    {
        ConsolePrint(COLOR_YELLOW, "Load wave failed <%s> LoadReturned -1", name);
        source->ReleaseBuffers();
        // The failed sample holds nothing; it leaves the device's lists at once.
        Device.ReleaseSource(source);
        return index;
    }
    wave.Source = source;
    wave.State = WaveEntry::kLoaded;
    return index;
}

void CSoundEngine::CopyWaveName(int32_t index, char* buffer) const
{
    if (buffer == nullptr || index < 0 || index >= GetWaveCount())
        return;
    const char* name = Waves[static_cast<size_t>(index)].FileName.get();
    // strncpy writes no terminator when the name fills the limit, so the next line sets one.
    std::strncpy(buffer, name, kMaxSoundFileName);
    buffer[kMaxSoundFileName] = '\0';
}

void CSoundEngine::CopyWaveLength(int32_t index, float* length) const
{
    if (length == nullptr)
        return;
    if (index < 0 || index >= GetWaveCount())
    {
        *length = -1.0f;
        return;
    }
    // A valid index without a source gives 0, which keeps it apart from the -1 of an unknown
    // index.
    const CSoundSource* source = Waves[static_cast<size_t>(index)].Source;
    *length = source ? source->GetDuration() : 0.0f;
}

void CSoundEngine::SetWaveMarks(int32_t mode, int32_t index)
{
    // Returns whether the state changed. Only loaded waves can be marked and only marked ones
    // unmarked, so waves not loaded or unavailable keep their state.
    auto apply = [mode](WaveEntry& wave)
    {
        if (mode == 0 && wave.State == WaveEntry::kLoaded)
        {
            wave.State = WaveEntry::kMarked;
            return true;
        }
        if (mode == 1 && wave.State == WaveEntry::kMarked)
        {
            wave.State = WaveEntry::kLoaded;
            return true;
        }
        return false;
    };
    // A negative index means the whole table, and the count is logged in that case alone.
    if (index < 0)
    {
        int32_t changed = 0;
        for (WaveEntry& wave : Waves)
            changed += apply(wave) ? 1 : 0;
        ConsolePrint(COLOR_YELLOW, "%d sounds marked\n", changed);
        return;
    }
    if (index < GetWaveCount())
        apply(Waves[static_cast<size_t>(index)]);
}

void CSoundEngine::PurgeMarkedWaves()
{
    int32_t deleted = 0;
    int32_t left = 0;
    for (WaveEntry& wave : Waves)
    {
        if (wave.State == WaveEntry::kMarked)
        {
            // The entry stays in the table with its name, since indices held elsewhere must keep
            // their meaning. In this state the next LoadWave reads the file again.
            wave.State = WaveEntry::kNotLoaded;
            Device.ReleaseSource(wave.Source);
            wave.Source = nullptr;
            ++deleted;
        }
        else if (wave.State == WaveEntry::kLoaded)
        {
            ++left;
        }
    }
    // With one marked, one loaded and one unavailable wave this prints 1 deleted, 1 left and an
    // array size of 3.
    ConsolePrint(COLOR_YELLOW, "%d sounds deleted, %d left, %d array size\n", deleted, left, GetWaveCount());
}

void CSoundEngine::ReportStatistics()
{
    // Adds up the table's own sources, not the duplicates that play from them.
    int32_t total = 0;
    for (const WaveEntry& wave : Waves)
        if (wave.Source)
            total += static_cast<int32_t>(wave.Source->DataLength);
    if (!gConsole)
        return;
    ConsolePrint("Sound engine statistics");
    ConsolePrint(" ");
    ConsolePrint("Number of binded waves: %d", GetWaveCount());
    ConsolePrint("Total data length: %d", total);
    ConsolePrint("--------------------------");
    ConsolePrint("Currently processed stubs and sources:");
    int32_t stubs = 0;
    int32_t sources = 0;
    // Walks the sources through their stubs, so a wave played without a stub is neither listed nor
    // counted.
    for (CSoundStub* stub = Device.Stubs; stub; stub = stub->DeviceListNext)
    {
        ++stubs;
        ConsolePrint("%s", stub->HasOwner ? stub->GetOwnerName() : "unknown");
        for (CSoundSource* source = stub->Sources; source; source = source->StubNext)
        {
            ++sources;
            const char* name = source->Sample && !source->Sample->Name.empty() ? source->Sample->Name.c_str()
                               : !source->Name.empty()                         ? source->Name.c_str()
                                                                               : "unknown";
            ConsolePrint("-> %s (%.2f)", name, static_cast<double>(source->Volume));
        }
    }
    ConsolePrint("Stubs %d, sources %d", stubs, sources);
}

void CSoundEngine::HandleWaveMessage(int32_t code, CThreadMessage& message)
{
    switch (code)
    {
    case SOUND_MESSAGE_REGISTER_WAVE:
    {
        const char* name = message.ReadText();
        const bool is3D = message.ReadByte() != 0;
        auto* indexOut = static_cast<int32_t*>(message.ReadPointer());
        auto* lengthOut = static_cast<float*>(message.ReadPointer());
        // With add set, the search returns a valid index, new or known, and LoadWave hands it
        // back. That is why Waves can be indexed below without a range check.
        const int32_t index = LoadWave(FindOrAddWave(name, is3D, true));
        if (indexOut)
            *indexOut = index;
        if (lengthOut)
        {
            const CSoundSource* source = Waves[static_cast<size_t>(index)].Source;
            *lengthOut = source ? source->GetDuration() : 0.0f;
        }
        break;
    }
    case SOUND_MESSAGE_GET_WAVE_NAME:
    {
        const int32_t index = message.ReadInt();
        CopyWaveName(index, static_cast<char*>(message.ReadPointer()));
        break;
    }
    case SOUND_MESSAGE_GET_WAVE_LENGTH:
    {
        const int32_t index = message.ReadInt();
        CopyWaveLength(index, static_cast<float*>(message.ReadPointer()));
        break;
    }
    case SOUND_MESSAGE_RELEASE_ALL_DUPLICATES:
        // Speech streams play on across a load: a dialog line is not cut by it.
        if (Initialised.load())
            Device.ReleaseDuplicates();
        break;
    case SOUND_MESSAGE_MARK_WAVES:
    {
        // Read into a variable first: with both reads as arguments of one call, C++ would not fix
        // which of them runs first, and mode and index could change places.
        const int32_t mode = message.ReadInt();
        SetWaveMarks(mode, message.ReadInt());
        break;
    }
    case SOUND_MESSAGE_DELETE_UNUSED_WAVES:
        PurgeMarkedWaves();
        break;
    case SOUND_MESSAGE_REPORT_STATISTICS:
        ReportStatistics();
        break;
    default:
        break;
    }
}
